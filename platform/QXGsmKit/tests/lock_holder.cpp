// Takes a kit lock in a process of its own: "lock_holder device|external <name> <timeout s>".
// Prints "held" (or "busy") and keeps the lock until its standard input closes.
#include "QXGsmKit/SerialGsmKit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    qxgsm::SerialGsmKit kit;
    const QString name = QString::fromLocal8Bit(argv[2]);
    const double timeout = std::atof(argv[3]);
    const bool device = std::strcmp(argv[1], "device") == 0;
    const bool held = device ? kit.acquireDeviceLockEx(name, timeout, true)
                             : kit.acquireExternalDeviceLockWithTimeout(name, timeout);
    std::printf("%s\n", held ? "held" : "busy");
    std::fflush(stdout);
    if (!held)
        return 1;
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}
