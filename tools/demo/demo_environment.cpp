/*
 * Brings up the processes a demo run needs and takes them down again: an X server, a modem
 * simulator, a private D-Bus bus and the connection daemon. The steps build on each other:
 * makeRoot() provides the folder whose path the simulator and the daemon are given, and startBus()
 * the address that startDaemon() passes on. Each step starts a program and then polls through
 * waitFor(), which keeps the Qt event loop turning, until the program shows that it is usable, has
 * ended or runs out of time. An interrupt only sets a flag that waitFor() notices, so control
 * returns to the caller, who still gets to shutDown().
 */
#include "demo_environment.h"

#include "privatenet.h"

#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace demo {

// Lines of a file that contain every one of the words (case ignored).
QStringList linesWith(const QString& path, const QStringList& words)
{
    QStringList out;
    QFile f(path);
    // An unreadable file gives the same empty list as one without a match; the caller cannot tell
    // them apart.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Starts true, so an empty word list lets each line through, blank ones too.
        bool all = true;
        for (const QString& w : words)
            all = all && line.contains(w, Qt::CaseInsensitive);
        if (all)
            out << line;
    }
    return out;
}

// Starts Xvfb with fork and exec, then blocks on a pipe until the server writes its display
// number: "99" and a newline become ":99". Call it only while no server is held, since it
// overwrites m_pid.
bool XServer::start(const char* size, QString* error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Put together before the fork, so the child has no memory to allocate: "1280x1024" becomes
    // "1280x1024x24", the last number being the colour depth.
    const QByteArray screen = QByteArray(size) + "x24";
    m_pid = ::fork();
    if (m_pid < 0) {
        *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // The child asks for SIGTERM at its parent's end, a setting that lasts across the exec.
    // execlp() returns only when it fails; _exit() then leaves without flushing output buffers
    // copied from the parent.
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(fds[1], 3);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.constData(), "-nolisten", "tcp", "-noreset",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now. Otherwise the loop below would wait forever
    // for a child that died without writing, as the pipe would never reach its end.
    QByteArray number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    // Nothing came before the pipe closed. stop() also collects the ended child, so no zombie
    // stays behind.
    if (number.isEmpty()) {
        *error = QStringLiteral("Xvfb did not start (package xvfb)");
        stop();
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

void XServer::stop()
{
    // The test is essential: kill() with -1 would signal every process this user may reach.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        // Makes a second call do nothing, such as the destructor's after an explicit stop(), and
        // keeps a reused process number from being signalled.
        m_pid = -1;
    }
}


namespace {

// Set in the signal handler and never cleared: after an interrupt, each later waitFor() gives up
// unless its condition already holds.
std::atomic<bool> g_interrupted{false};

void onInterrupt(int)
{
    g_interrupted = true;
}

// Limits a single wait, not a whole step: startModem() waits once for the process and once for its
// ready line, so it can take up to 120 seconds.
constexpr int kStartMs = 60000;

// The programs the demo starts end with it, also when it is killed.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}
// The time between SIGTERM and SIGKILL for one process. At worst shutDown() waits 30 + 5 seconds
// each for the daemon and the simulator and 5 for the bus, 75 in all.
constexpr int kStopMs = 30000;

}  // namespace

void step(const QString& text)
{
    std::printf("[demo] %s\n", qPrintable(text));
    // Output to a pipe or file is buffered in blocks; without the flush, these lines would appear
    // after those of child programs that write to the same place.
    std::fflush(stdout);
}

void detail(const QString& text)
{
    std::printf("         %s\n", qPrintable(text));
    std::fflush(stdout);
}

void failure(const QString& text)
{
    // Brings out the steps that led here before the error, when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "[demo] FAILED: %s\n", qPrintable(text));
    std::fflush(stderr);
}

bool interrupted()
{
    return g_interrupted;
}

// From here on SIGINT and SIGTERM no longer end the process. Code that waits has to ask
// interrupted(), as waitFor() does about every 20 ms.
void installInterruptHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A closed output (corvilo-demo | head) must not skip the shut-down.
    std::signal(SIGPIPE, SIG_IGN);
}

// The condition is tested before the deadline and the interrupt flag, so one that already holds
// gives true even with no time left. A condition that blocks can stretch the wait beyond ms.
bool waitFor(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired() || interrupted())
            return false;
        // Running a loop, rather than sleeping, lets QProcess deliver output and notice ended
        // children; conditions that look at state() depend on it. It needs an existing
        // QCoreApplication.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

SimulatedEnvironment::SimulatedEnvironment(EnvironmentOptions options) : m_options(std::move(options)) {}

SimulatedEnvironment::~SimulatedEnvironment()
{
    // Runs before the members are destroyed, so the programs end while the root folder is still
    // there; m_root removes it afterwards.
    shutDown();
}

// Stores the text for error() without printing it. The constant false lets a step end with "return
// fail(...)".
bool SimulatedEnvironment::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool SimulatedEnvironment::makeRoot()
{
    // The X's are replaced to make a unique name. The folder lives as long as this object, and the
    // later steps use m_root without testing it, so this step comes first.
    m_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvilo-demo-XXXXXX"));
    if (!m_root->isValid())
        return fail(QStringLiteral("cannot make a temporary folder: %1").arg(m_root->errorString()));
    // This process and every program started from here on live in the root.
    qputenv("CORVILO_ROOT", QFile::encodeName(m_root->path()));
    if (!QDir().mkpath(m_root->path() + QStringLiteral("/dev")))
        return fail(QStringLiteral("cannot make %1/dev").arg(m_root->path()));
    step(QStringLiteral("Temporary root %1 (CORVILO_ROOT: every system path of the run lies below it)").arg(m_root->path()));
    return true;
}

bool SimulatedEnvironment::startModem()
{
    step(QStringLiteral("Starting the modem simulator with %1").arg(QFileInfo(m_options.scenarioFile).fileName()));
    // Standard output carries the lines parsed below, so error text goes to a file of its own,
    // read back only for the failure message.
    m_modem.setProcessChannelMode(QProcess::SeparateChannels);
    m_modem.setChildProcessModifier(endWithParent);
    m_modem.setStandardErrorFile(m_root->path() + QStringLiteral("/modemsim.err"));
    m_modem.start(QStringLiteral(CORVILO_DEMO_MODEMSIM),
                  {QStringLiteral("--scenario"), m_options.scenarioFile, QStringLiteral("--link-dir"),
                   m_root->path() + QStringLiteral("/dev"), QStringLiteral("--transcript"),
                   m_root->path() + QStringLiteral("/modemsim.log"), QStringLiteral("--control"), modemControl()});
    if (!m_modem.waitForStarted(kStartMs))
        return fail(QStringLiteral("cannot start %1: %2").arg(QStringLiteral(CORVILO_DEMO_MODEMSIM), m_modem.errorString()));
    // "port <name> <role> <pty> <link>" for each port, then "ready <socket>".
    bool ready = false;
    // Keeps an unfinished line between polls: after "port ...\nrea" the first line is handled and
    // "rea" waits for the rest.
    QByteArray pending;
    const bool done = waitFor(
        [&] {
            pending += m_modem.readAllStandardOutput();
            while (pending.contains('\n')) {
                const qsizetype end = pending.indexOf('\n');
                const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
                pending.remove(0, end + 1);
                if (words.value(0) == "ready")
                    ready = true;
                else if (words.value(0) == "port" && words.size() >= 5) {
                    detail(QStringLiteral("port %1 (%2) on %3, seen as %4")
                               .arg(QString::fromUtf8(words[1]), QString::fromUtf8(words[2]),
                                    QString::fromUtf8(words[3]), QString::fromUtf8(words[4])));
                    // The first port with the role "at" wins, and only the last part of its link
                    // is kept: "/tmp/x/dev/ttyUSB0" gives "ttyUSB0".
                    if (words[2] == "at" && m_modemPort.isEmpty())
                        m_modemPort = QFileInfo(QString::fromUtf8(words[4])).fileName();
                }
            }
            // A simulator that has ended also stops the wait, so success needs the test of ready
            // below as well.
            return ready || m_modem.state() == QProcess::NotRunning;
        },
        kStartMs);
    if (!done || !ready) {
        QFile err(m_root->path() + QStringLiteral("/modemsim.err"));
        const QString why = err.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(err.readAll()).trimmed() : QString();
        return fail(QStringLiteral("the modem simulator did not come up%1").arg(why.isEmpty() ? QString() : ": " + why));
    }
    if (m_modemPort.isEmpty())
        return fail(QStringLiteral("the scenario has no AT port"));
    return true;
}

bool SimulatedEnvironment::startBus()
{
    step(QStringLiteral("Starting a private D-Bus bus (it stands for the system bus: the daemon publishes the "
                        "connection status there)"));
    m_bus.setChildProcessModifier(endWithParent);
    // With --nofork the bus stays a direct child that QProcess can watch and kill;
    // --print-address=1 writes its address to standard output as one line.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(kStartMs))
        return fail(QStringLiteral("cannot start dbus-daemon (package dbus): %1").arg(m_bus.errorString()));
    // The wait also ends when the bus exits, hence the second look for a full line.
    if (!waitFor([&] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, kStartMs)
        || !m_bus.canReadLine())
        return fail(QStringLiteral("dbus-daemon printed no address"));
    m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toUtf8());
    if (m_options.busAsSessionBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    detail(m_busAddress);
    return true;
}

bool SimulatedEnvironment::startDaemon()
{
    const QString program = m_options.daemonProgram.isEmpty() ? QStringLiteral(CORVILO_DEMO_DAEMON) : m_options.daemonProgram;
    step(QStringLiteral("Starting the connection daemon in the foreground (%1 -f) with the simulated PPP backend")
             .arg(QFileInfo(program).fileName()));
    // A copy of the current environment: the entries added here reach the daemon alone, while
    // variables set earlier with qputenv() are passed on too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVILO_ROOT"), m_root->path());
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("CORVILO_PPP_BACKEND"), QStringLiteral("sim"));
    // The interface the simulated link is reported on; it exists in the daemon's private network.
    env.insert(QStringLiteral("CORVILO_PPP_SIM_INTERFACE"), QStringLiteral("ppp0"));
    // DNS servers are recorded in the root, not given to the machine's resolver.
    env.insert(QStringLiteral("CORVILO_RESOLVER"), QStringLiteral("recorded"));
    env.insert(QStringLiteral("CORVILO_CONSOLE_USER"), QString());
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // Connected before the start, so that early output is not missed. The text collected here
    // feeds daemonTail() and the private network's failure message.
    QObject::connect(&m_daemon, &QProcess::readyRead, [this] {
        const QByteArray bytes = m_daemon.readAll();
        m_daemonOutput += bytes;
        // Above 256 KiB only the newest 128 KiB stay: at 260 KiB the first 132 are dropped.
        // Cutting to half keeps this from happening at each read.
        if (m_daemonOutput.size() > 256 * 1024)
            m_daemonOutput.remove(0, m_daemonOutput.size() - 128 * 1024);
        if (m_options.verbose) {
            for (const QByteArray& line : bytes.split('\n')) {
                if (!line.trimmed().isEmpty())
                    std::printf("         | %s\n", line.constData());
            }
            std::fflush(stdout);
        }
    });
    QStringList args{QStringLiteral("-f"), QStringLiteral("-t"), QStringLiteral("0.5")};
    if (m_options.verbose)
        args << QStringLiteral("-M") << QStringLiteral("-S") << QStringLiteral("-d");  // its manager, session and debug lines
    else if (m_options.managerLog)
        args << QStringLiteral("-M");
    m_privateNetwork = ::geteuid() == 0;
    if (m_privateNetwork) {
        // A new modifier replaces an earlier one, so this one has to call endWithParent() itself.
        // It runs in the child between fork and exec, and only the child changes its network.
        m_daemon.setChildProcessModifier([] {
            endWithParent();
            corvilo::demo::enterPrivateNetwork("ppp0");
        });
    } else {
        m_daemon.setChildProcessModifier(endWithParent);
    }
    m_daemon.start(program, args);
    if (!m_daemon.waitForStarted(kStartMs))
        return fail(QStringLiteral("cannot start %1: %2").arg(program, m_daemon.errorString()));
    detail(QStringLiteral("pid %1; PPP links are simulated on the modem's port").arg(m_daemon.processId()));
    if (m_privateNetwork)
        detail(QStringLiteral("in a network namespace of its own, where the simulated link is reported on a "
                              "point-to-point interface ppp0"));
    else
        detail(QStringLiteral("not root: no private network, so the simulated link has no interface (no interface "
                              "session, is-connected stays 21, no statistics)"));
    const QString socketPath = corvilo::paths::daemonSocket();
    const bool up = waitFor(
        [&] {
            // Gives up early on a daemon that has ended. That makes up true as well, so the state
            // is tested again after the wait.
            if (m_daemon.state() == QProcess::NotRunning)
                return true;
            // A connection shows that something listens, which a socket file alone would not.
            QLocalSocket probe;
            probe.connectToServer(socketPath);
            return probe.waitForConnected(200);
        },
        kStartMs);
    // Tested before the general case, which would only report a missing socket and hide the
    // reason.
    if (m_daemon.state() == QProcess::NotRunning && m_daemon.exitCode() == corvilo::demo::kPrivateNetworkFailed)
        return fail(QStringLiteral("cannot make the daemon's private network: %1")
                        .arg(QString::fromLocal8Bit(m_daemonOutput).trimmed()));
    if (!up || m_daemon.state() == QProcess::NotRunning)
        return fail(QStringLiteral("the daemon did not open its socket %1").arg(socketPath));
    detail(QStringLiteral("listening on %1").arg(socketPath));
    return true;
}

QString SimulatedEnvironment::daemonTail(int lines) const
{
    QList<QByteArray> all = m_daemonOutput.trimmed().split('\n');
    // With 40 lines collected and 15 asked for, the list is cut from index 25 on. No output gives
    // an empty string.
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return QString::fromLocal8Bit(all.join('\n'));
}

// A process that has already ended counts as stopped, whatever its exit code. One that SIGTERM
// itself kills counts as a crash for QProcess, so a program has to handle the signal and exit
// normally to pass.
bool SimulatedEnvironment::stopProcess(QProcess& process, const QString& name, bool expectZero)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    process.terminate();
    if (!process.waitForFinished(kStopMs)) {
        failure(QStringLiteral("%1 did not end on SIGTERM; killed").arg(name));
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    const bool clean = process.exitStatus() == QProcess::NormalExit && (!expectZero || process.exitCode() == 0);
    if (clean)
        detail(QStringLiteral("%1 ended").arg(name));
    else
        failure(QStringLiteral("%1 ended with %2").arg(name, process.exitStatus() == QProcess::NormalExit
                                                                  ? QStringLiteral("code %1").arg(process.exitCode())
                                                                  : QStringLiteral("a crash")));
    return clean;
}

bool SimulatedEnvironment::shutDown()
{
    if (m_daemon.state() == QProcess::NotRunning && m_modem.state() == QProcess::NotRunning
        && m_bus.state() == QProcess::NotRunning)
        return true;
    step(QStringLiteral("Shutting down"));
    // The daemon goes first, while the modem ports and the bus it works with still exist.
    bool ok = stopProcess(m_daemon, QStringLiteral("the daemon"), true);
    if (m_daemon.state() == QProcess::NotRunning && !QFileInfo::exists(corvilo::paths::daemonSocket()))
        detail(QStringLiteral("the daemon's socket is gone"));
    // The call stands left of &&, so the simulator is stopped even when the daemon failed.
    ok = stopProcess(m_modem, QStringLiteral("the modem simulator"), true) && ok;
    // The bus has no state worth keeping: it is simply ended.
    if (m_bus.state() != QProcess::NotRunning) {
        // Not done through stopProcess(), which would report this forced end as a failure; the
        // result stays as it was.
        m_bus.kill();
        m_bus.waitForFinished(5000);
        detail(QStringLiteral("the private bus ended"));
    }
    return ok;
}

}  // namespace demo
