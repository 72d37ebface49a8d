#include "QXCrashWatch.h"

#include "QXCrashWatcher.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

extern char** environ;

namespace qxnetmgr {
namespace {

// The version in the log lines: the build's, as the daemon's.
constexpr char kVersion[] = QXCRASHWATCH_VERSION;

// The daemon's log form, to the system log (local5) and to standard error.
void logLine(int priority, const char* title, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    static const bool opened = [] {
        ::openlog("qxcrashwatch", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL5);
        return true;
    }();
    (void)opened;
    ::syslog(priority, "(Ver: %s) [%s] -> %s", kVersion, title, text);
    std::fprintf(stderr, "(Ver: %s) [%s] -> %s\n", kVersion, title, text);
}


// The process name: the base name of argv[0].
QString processName(const QString& procDir, pid_t pid)
{
    QFile f(QStringLiteral("%1/%2/cmdline").arg(procDir).arg(pid));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray arg0 = f.readAll().split('\0').value(0);
        if (!arg0.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(arg0)).fileName();
    }
    QFile comm(QStringLiteral("%1/%2/comm").arg(procDir).arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll().trimmed());
    return QStringLiteral("process %1").arg(pid);
}

const char* exceptionLine(int signo)
{
    switch (signo) {
    case SIGSEGV:
    case SIGBUS:
        return "*QXCrashReporter: [EXC_BAD_ACCESS] Could not access memory. Bad memory address.";
    case SIGILL:
        return "*QXCrashReporter: [EXC_BAD_INSTRUCTION] Instruction failed. Illegal or undefined instruction or operand.";
    case SIGFPE:
        return "*QXCrashReporter: [EXC_ARITHMETIC] Arithmetic exception.";
    case SIGABRT:
        return "*QXCrashReporter: [EXC_SOFTWARE] Software generated exception.";
    default:
        return "*QXCrashReporter: UNDEFINED EXCEPTION";
    }
}

void writeErrno(int fd, int err)
{
    while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<std::array<uid_t, 4>> processUids(const QString& procDir, pid_t pid)
{
    QFile f(QStringLiteral("%1/%2/status").arg(procDir).arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields.size() != 4)
            return std::nullopt;
        std::array<uid_t, 4> ids{};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            ids[static_cast<size_t>(i)] = static_cast<uid_t>(fields[i].toUInt(&ok));
            if (!ok)
                return std::nullopt;
        }
        return ids;
    }
    return std::nullopt;
}

bool startCrashDumpTool(pid_t pid, const QString& toolPath)
{
    // Everything the children need is made here: after fork only async-signal-safe calls follow.
    const QByteArray path = QFile::encodeName(toolPath);
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%d", static_cast<int>(pid));
    char arg0[] = "qxcrashdump";
    char* argv[] = {arg0, pidText, nullptr};
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) < 0) {
        logLine(LOG_ERR, "DAEMON", "Fatal system error: %d. %s", errno, std::strerror(errno));
        return false;
    }
    // The tool is started by a short-lived intermediate process, so that it is nobody's child
    // here: the watcher thread waits only for its tracees.
    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        logLine(LOG_ERR, "DAEMON", "Fatal system error: %d. %s", err, std::strerror(err));
        return false;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
        ::setsid();
        const pid_t tool = ::_Fork();
        if (tool < 0)
            writeErrno(pipeFds[1], errno);
        if (tool != 0)
            ::_exit(0);
        ::execve(path.constData(), argv, environ);
        writeErrno(pipeFds[1], errno);
        ::_exit(0);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(pipeFds[1]);
    int err = 0;
    ssize_t n;
    do {
        n = ::read(pipeFds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        logLine(LOG_ERR, "DAEMON", "Error exec qxcrashdump utility. Fatal system error: %d. %s", err, std::strerror(err));
        return false;
    }
    return true;
}

void reportCrash(pid_t pid, pid_t tid, int signo, const QString& toolPath, const QString& procDir)
{
    logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Exception(crash) report...");
    logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: %s crashed", qPrintable(processName(procDir, pid)));
    logLine(LOG_ERR, "DAEMON", "%s", exceptionLine(signo));
    logLine(LOG_INFO, "DEBUG", "*QXCrashReporter: Thread %d got signal %d", static_cast<int>(tid), signo);
    logLine(LOG_INFO, "DEBUG", "*QXCrashReporter: Start qxcrashdump utility...");
    startCrashDumpTool(pid, toolPath);
}

int runCrashWatch(pid_t pid, const QString& toolPath, const QString& procDir)
{
    if (pid <= 0 || pid == ::getpid())
        return 2;
    // The pidfd first: what is read of the process below is about this process.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Error set exception handle for process: %d", static_cast<int>(pid));
        return 1;
    }
    // Only this user's own processes, none that runs a set-uid program.
    const auto ids = processUids(procDir, pid);
    bool own = ids.has_value();
    for (uid_t id : ids.value_or(std::array<uid_t, 4>{}))
        own = own && id == ::getuid();
    if (!own) {
        logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Process %d is not watched: it is not the user's own", static_cast<int>(pid));
        ::close(pidfd);
        return 1;
    }
    QXCrashWatcher watcher(pid, [&](pid_t p, pid_t tid, int signo) { reportCrash(p, tid, signo, toolPath, procDir); });
    watcher.setPidfd(pidfd);
    watcher.setProcDir(procDir);
    if (!watcher.start()) {
        if (watcher.otherTracer() > 0)
            logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Process %d is traced by process %d already. It is not watched",
                    static_cast<int>(pid), static_cast<int>(watcher.otherTracer()));
        else
            logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Fatal error!!! Error attach to the process: %s", watcher.error().c_str());
        logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Error set exception handle for process: %d", static_cast<int>(pid));
        ::close(pidfd);
        return 1;
    }
    logLine(LOG_INFO, "DAEMON", "*QXCrashReporter: New client is registered: %d", static_cast<int>(pid));
    // The watcher thread serves the process; this one waits for its end.
    for (;;) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = ::poll(&p, 1, 1000);
        if (r > 0 || (r < 0 && errno != EINTR) || watcher.finished())
            break;
    }
    logLine(LOG_INFO, "DAEMON", "*QXCrashReporter: Client terminated: %d", static_cast<int>(pid));
    ::close(pidfd);
    return 0;
}

int qxcrashwatchMain(int argc, char** argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("Usage: qxcrashwatch <pid> <crash dump tool> [<process folder>]\n"
                    "Watches a process of this user and starts the crash dump tool when it crashes.\n");
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("qxcrashwatch %s\n", QXCRASHWATCH_VERSION);
        return 0;
    }
    char* end = nullptr;
    const bool args = argc == 3 || argc == 4;
    const long pid = args ? std::strtol(argv[1], &end, 10) : 0;
    if (!args || !end || *end || pid <= 0 || pid > 0x7fffffffL || argv[2][0] != '/' || (argc == 4 && argv[3][0] != '/')) {
        std::fprintf(stderr, "Usage: qxcrashwatch <pid> <crash dump tool> [<process folder>]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return runCrashWatch(static_cast<pid_t>(pid), QFile::decodeName(argv[2]),
                         argc == 4 ? QFile::decodeName(argv[3]) : QStringLiteral("/proc"));
}

}  // namespace qxnetmgr
