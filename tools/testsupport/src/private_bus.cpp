#include "testsupport/private_bus.h"

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

PrivateBus::PrivateBus(int exports, int startMs)
{
    // A test that crashes or is killed takes its daemon along: a leftover daemon keeps its
    // inotify instance, and the user's few of those run out for the programs tested after.
    const pid_t parent = ::getpid();
    m_daemon.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(startMs) || !m_daemon.waitForReadyRead(startMs))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    const QByteArray address = m_address.toUtf8();
    if (exports & AsSystemBus)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);
    if (exports & AsSessionBus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
}

PrivateBus::~PrivateBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

}  // namespace testsupport
