// Arbitrary bytes from a client: the server reads, dispatches and answers without faults.
#include "QXCommandManager.h"
#include "QXNetSessionMgrEnv.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qxnetmgr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so they are static and live as long as
    // the application.
    static QCoreApplication* app = [] {
        static int argc = 1;
        static char name[] = "qxnetmgrd_fuzz";
        static char* argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    static corvilo::FakeClock clock;
    static QXNoSessions sessions;
    static QXNoNetCore core;
    static QXNoCrashReporter reporter;
    // One manager serves every input, so what one input changes is still there for the next.
    // start() is not called: clients come in through newClient() alone, without the front thread.
    static QXCommandManager* manager = [] {
        auto* m = new QXCommandManager(clock, sessions, core, reporter);
        auto c = std::make_shared<QXNetConnection>();
        c->serviceId = QStringLiteral("S1");
        c->deviceName = QStringLiteral("ttyUSB0");
        m->addConnection(c);
        return m;
    }();
    // The whole input is sent before anyone reads, on a blocking socket, so it has to fit in the
    // socket buffers enlarged below.
    if (size > 100000)
        return 0;

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    int buffer = 1 << 20;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (size && ::send(sv[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        ::close(sv[0]);
        ::close(sv[1]);
        return 0;
    }
    ::shutdown(sv[0], SHUT_WR);
    ::fcntl(sv[1], F_SETFL, ::fcntl(sv[1], F_GETFL) | O_NONBLOCK);
    manager->newClient(sv[1]);  // owns sv[1] from here
    // One wake-up handles a limited number of requests, so a long input needs several turns of the
    // loop. The bound turns a client that never leaves into the abort below instead of a hang.
    for (int i = 0; i < 100000 && manager->clientCount() > 0; ++i)
        QCoreApplication::processEvents();
    // Replies: drain whatever was written.
    uint8_t sink[4096];
    ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    while (::read(sv[0], sink, sizeof sink) > 0) {
    }
    ::close(sv[0]);
    if (manager->clientCount() > 0)
        std::abort();  // a client at end of stream must be gone
    return 0;
}
