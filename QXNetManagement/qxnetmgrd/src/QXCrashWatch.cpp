/*
 * Watches one process of the calling user and, when it crashes, writes a crash log and starts the
 * crash dump tool. Control runs from qxcrashwatchMain(), which checks the arguments, to
 * runCrashWatch(), which checks ownership and starts the watcher. The watcher calls back into
 * reportCrash(), which writes the log before it launches the tool. Meanwhile runCrashWatch() waits
 * on a pidfd until the process ends or the watcher has finished. processUids() also serves the
 * daemon's crash reporter, for the same ownership check.
 */
#include "QXCrashWatch.h"

#include "QXCrashWatcher.h"

#include <QDateTime>
#include <QDir>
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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

// Handed to execve() below, so the crash dump tool gets this program's environment.
extern char** environ;

namespace qxnetmgr {
namespace {

// The version in the log lines: the build's, as the daemon's.
constexpr char kVersion[] = QXCRASHWATCH_VERSION;

// The daemon's log form, to the system log (local5) and to standard error.
void logLine(int priority, const char* title, const char* format, ...)
{
    // Longer messages are cut to 2047 characters. The finished text is passed on as an argument
    // and not as a format, so a percent sign in a process name stays harmless.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The initialisation of a local static runs once even when several threads log, so the log is
    // opened a single time, on first use.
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
        // The arguments in cmdline are separated by NUL bytes: "/usr/bin/foo", NUL, "-x" gives
        // "foo". It can be empty, as for a zombie; then comm is used, and if that cannot be
        // opened, a text such as "process 42".
        const QByteArray arg0 = f.readAll().split('\0').value(0);
        if (!arg0.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(arg0)).fileName();
    }
    QFile comm(QStringLiteral("%1/%2/comm").arg(procDir).arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll().trimmed());
    return QStringLiteral("process %1").arg(pid);
}

// Takes any signal number; those without a case of their own, SIGTRAP for example, get the last
// line.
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

// Runs in forked children, so it keeps to async-signal-safe calls. An int is far below PIPE_BUF,
// so the pipe takes it whole; only an interrupted write is repeated.
void writeErrno(int fd, int err)
{
    while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Yields the real, effective, saved and file system uid, in that order. A missing file or line, a
// wrong field count or a field that is not a number gives nullopt, so callers never see a partly
// filled set.
std::optional<std::array<uid_t, 4>> processUids(const QString& procDir, pid_t pid)
{
    QFile f(QStringLiteral("%1/%2/status").arg(procDir).arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The fields are separated by tabs; simplified() turns them into single spaces, so "Uid:"
        // followed by 1000 four times splits into exactly four fields.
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

// Success is learnt from a close-on-exec pipe: a successful execve() closes the last write end and
// the read returns 0 bytes, while a failure sends its errno through. True therefore means that the
// tool was started, not that it has finished its work.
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
        // Saved first, since close() may change errno before it is logged.
        const int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        logLine(LOG_ERR, "DAEMON", "Fatal system error: %d. %s", err, std::strerror(err));
        return false;
    }
    // The descriptors from 3 up are only marked close-on-exec, not closed: the write end of the
    // pipe must work until execve() succeeds. The new session detaches the tool from this
    // program's session and terminal.
    if (child == 0) {
        ::close(pipeFds[0]);
        ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
        ::setsid();
        // _Fork() runs no fork handlers and is async-signal-safe, as needed in a child forked from
        // a process with several threads.
        const pid_t tool = ::_Fork();
        if (tool < 0)
            writeErrno(pipeFds[1], errno);
        // The intermediate process ends here both when the second fork failed and when it worked;
        // only the new grandchild goes on to execve().
        if (tool != 0)
            ::_exit(0);
        ::execve(path.constData(), argv, environ);
        // Reached only when execve() failed, as it does not return on success.
        writeErrno(pipeFds[1], errno);
        ::_exit(0);
    }
    // Reaps the intermediate process, which exits right after its fork, so the wait is short and
    // no zombie stays behind.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(pipeFds[1]);
    // The parent's own write end had to be closed before this read; while it was open, the end of
    // the pipe would never be seen and the read would block.
    int err = 0;
    ssize_t n;
    do {
        n = ::read(pipeFds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    // A full int is an errno from a child, for instance 2 (ENOENT) when the tool's file does not
    // exist.
    if (n == static_cast<ssize_t>(sizeof err)) {
        logLine(LOG_ERR, "DAEMON", "Error exec qxcrashdump utility. Fatal system error: %d. %s", err, std::strerror(err));
        return false;
    }
    return true;
}

// With CORVILO_ROOT "/tmp/r/" and XDG_DATA_HOME "/home/u/data" the result is
// "/tmp/r/home/u/data/corvilo/logs/CrashReporter".
QString crashLogFolder()
{
    // The user's log folder as the other programs find it (CORVILO_ROOT, XDG_DATA_HOME).
    QString root = qEnvironmentVariable("CORVILO_ROOT");
    // The data path begins with a slash, so trailing ones are cut from the root. The loop leaves a
    // lone "/", which the next test turns into no prefix at all.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    if (root == QLatin1String("/"))
        root.clear();
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated like an unset one, as joining it to the root would give
    // a wrong path.
    if (data.isEmpty() || !data.startsWith(u'/')) {
        const QString home = qEnvironmentVariable("HOME");
        data = (home.isEmpty() ? QStringLiteral("/root") : home) + QStringLiteral("/.local/share");
    }
    return root + data + QStringLiteral("/corvilo/logs/CrashReporter");
}

// Returns the path only if the whole text was written, otherwise an empty string. The process's
// exe link is read here, so the process folder should still exist when this is called.
QString writeCrashLog(const QString& folder, const QString& name, pid_t pid, pid_t tid, int signo,
                      const QString& procDir)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Names sort by program, then by time: the newest of a program is its last.
    const QString path = QStringLiteral("%1/%2_%3_%4.crash.log")
                             .arg(folder, QString(name).replace(u'/', u'_'),
                                  now.toString(QStringLiteral("yyyy-MM-dd-HHmmss-zzz")))
                             .arg(pid);
    // The text is composed completely before the file is opened, so the file is open only for the
    // writing.
    QByteArray text;
    text += "Process:         " + name.toUtf8() + " [" + QByteArray::number(pid) + "]\n";
    text += "Path:            " +
            QFile::encodeName(QFileInfo(QStringLiteral("%1/%2/exe").arg(procDir).arg(pid)).symLinkTarget()) + '\n';
    text += "Date/Time:       " + now.toString(Qt::ISODate).toUtf8() + '\n';
    text += "Version:         " + QByteArray(kVersion) + '\n';
    text += "Crashed Thread:  " + QByteArray::number(tid) + '\n';
    // sigabbrev_np() gives the name without its prefix, so signal 11 on x86 reads "11 (SEGV)"; for
    // an unknown number it returns null and "?" is written.
    text += "Signal:          " + QByteArray::number(signo) + " (" + QByteArray(::sigabbrev_np(signo) ? ::sigabbrev_np(signo) : "?") + ")\n\n";
    text += "*QXCrashReporter: " + name.toUtf8() + " crashed\n";
    text += QByteArray(exceptionLine(signo)) + '\n';
    // The folder's mode is set to 0700 on each report, also when it existed before, so that only
    // its owner can list the logs.
    const QByteArray nativeFolder = QFile::encodeName(folder);
    QDir().mkpath(folder);
    ::chmod(nativeFolder.constData(), 0700);
    // O_EXCL makes an existing file or link of this name an error, so no earlier log is
    // overwritten and nothing is written through a link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Error write crash log %s: %s", qPrintable(path), std::strerror(errno));
        return QString();
    }
    // write() may take only part of the text, so the loop goes on from the byte reached. An
    // interrupted call is repeated; any other error ends the loop and shows in the result below.
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, std::size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    // The newest few of a program are kept.
    constexpr int kKept = 10;
    const QString prefix = QString(name).replace(u'/', u'_') + u'_';
    QStringList mine;
    for (const QString& entry : QDir(folder).entryList({QStringLiteral("*.crash.log")}, QDir::Files, QDir::Name)) {
        // The prefix alone is not enough: "foo_" also begins the logs of a program "foo_bar".
        // Dropping the last two fields, time and pid, leaves the program name, here "foo_bar",
        // which differs from "foo". This works because the time format holds no underscore.
        if (entry.startsWith(prefix) && entry.section(u'_', 0, -3) + u'_' == prefix)
            mine << entry;
    }
    // The list runs from oldest to newest and includes the log just written. With 12 entries,
    // indexes 0 and 1 are removed and 10 remain; with 10 or fewer nothing is.
    for (qsizetype i = 0; i + kKept < mine.size(); ++i)
        QFile::remove(folder + u'/' + mine[i]);
    return done == text.size() ? path : QString();
}

// The watcher's callback for a crash. The results of writing the log and starting the tool are not
// needed here: the tool is started even when no log could be written.
void reportCrash(pid_t pid, pid_t tid, int signo, const QString& toolPath, const QString& procDir)
{
    const QString name = processName(procDir, pid);
    logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Exception(crash) report...");
    logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: %s crashed", qPrintable(name));
    logLine(LOG_ERR, "DAEMON", "%s", exceptionLine(signo));
    // The record the support report lists, there before the crash dump tool offers the report.
    writeCrashLog(crashLogFolder(), name, pid, tid, signo, procDir);
    logLine(LOG_INFO, "DEBUG", "*QXCrashReporter: Thread %d got signal %d", static_cast<int>(tid), signo);
    logLine(LOG_INFO, "DEBUG", "*QXCrashReporter: Start qxcrashdump utility...");
    startCrashDumpTool(pid, toolPath);
}

// Returns 2 for an unusable pid, 1 when the process cannot be watched, and 0 after a watch that
// ended. The process itself is refused because it cannot trace itself.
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
    // With no uids read, own is already false, so the array of zeros that stands in for them
    // cannot turn the answer to true, not even for root.
    bool own = ids.has_value();
    for (uid_t id : ids.value_or(std::array<uid_t, 4>{}))
        own = own && id == ::getuid();
    if (!own) {
        logLine(LOG_ERR, "DAEMON", "*QXCrashReporter: Process %d is not watched: it is not the user's own", static_cast<int>(pid));
        ::close(pidfd);
        return 1;
    }
    // The callback refers to toolPath and procDir by reference; both are parameters of this
    // function and so outlive the watcher.
    QXCrashWatcher watcher(pid, [&](pid_t p, pid_t tid, int signo) { reportCrash(p, tid, signo, toolPath, procDir); });
    // The pidfd and the process folder are handed over before start(), from which point the
    // watcher is at work.
    watcher.setPidfd(pidfd);
    watcher.setProcDir(procDir);
    if (!watcher.start()) {
        // Linux allows one tracer per process, so a debugger that is already attached gets a
        // message of its own, naming its pid.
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
        // The pidfd wakes the loop at the end of the process. The timeout of one second is there
        // for the other condition, a watcher that finished while the process lives on, which does
        // not wake the poll.
        const int r = ::poll(&p, 1, 1000);
        if (r > 0 || (r < 0 && errno != EINTR) || watcher.finished())
            break;
    }
    logLine(LOG_INFO, "DAEMON", "*QXCrashReporter: Client terminated: %d", static_cast<int>(pid));
    ::close(pidfd);
    return 0;
}

// A wrong command line gives 2, as an unusable pid does in runCrashWatch().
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
    // The order of the tests protects the later ones: argv[2] is looked at only when the count is
    // right. "12x" fails because the number does not end the text, an empty argument because it
    // gives 0, and the upper bound keeps the cast to pid_t exact. Both paths must be absolute.
    if (!args || !end || *end || pid <= 0 || pid > 0x7fffffffL || argv[2][0] != '/' || (argc == 4 && argv[3][0] != '/')) {
        std::fprintf(stderr, "Usage: qxcrashwatch <pid> <crash dump tool> [<process folder>]\n");
        return 2;
    }
    // A write to a closed pipe, such as standard error whose reader has gone, then fails with an
    // error and does not end the watch.
    std::signal(SIGPIPE, SIG_IGN);
    return runCrashWatch(static_cast<pid_t>(pid), QFile::decodeName(argv[2]),
                         argc == 4 ? QFile::decodeName(argv[3]) : QStringLiteral("/proc"));
}

}  // namespace qxnetmgr
