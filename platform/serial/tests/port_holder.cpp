// Claims a port in a process of its own: "port_holder <tty> [open]". Prints "held" (then "open"
// or "failed <errno>") or "busy <holder>", and keeps the port until its standard input closes.
#include "corvilo/serial/port.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace corvilo::serial;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    PortOwner owner(QStringLiteral("port holder"));
    Holder busy;
    PortClaim claim = PortLock::tryClaim(QString::fromLocal8Bit(argv[1]), owner, &busy);
    if (!claim) {
        std::printf("busy %s\n", qPrintable(busy.text()));
        return 1;
    }
    std::printf("held\n");
    std::unique_ptr<Port> port;
    if (argc > 2 && std::strcmp(argv[2], "open") == 0) {
        int error = 0;
        port = Port::open(claim, LineSettings{}, &error);
        if (port)
            std::printf("open\n");
        else
            std::printf("failed %d\n", error);
    }
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}
