// Starting the crash dump tool: for a crashed client as its user in its graphical session, and
// for the daemon itself from its fatal-signal handler.
#include "QXCrashReporter.h"
#include "QXNetSessionMgrEnv.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace qxnetmgr {
namespace {

constexpr const char* kToolPathEnv = "PATH=/usr/local/bin:/usr/bin:/bin";

struct ProcessUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Real user and group of a process from /proc/<pid>/status.
bool processUser(pid_t pid, ProcessUser& out)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool haveUid = false, haveGid = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        bool ok = false;
        if (line.startsWith("Uid:")) {
            out.uid = static_cast<uid_t>(line.mid(4).simplified().split(' ').value(0).toUInt(&ok));
            haveUid = ok;
        } else if (line.startsWith("Gid:")) {
            out.gid = static_cast<gid_t>(line.mid(4).simplified().split(' ').value(0).toUInt(&ok));
            haveGid = ok;
        }
    }
    return haveUid && haveGid;
}

// Closes every descriptor from 3 up at exec; resets what the daemon changed in signal handling.
void prepareChildProcess()
{
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void writeErrno(int fd, int err)
{
    ssize_t n;
    do {
        n = ::write(fd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
}

// ---- the daemon's own crash ----

char g_ownToolPath[PATH_MAX];
char g_ownPid[16];
char* g_ownArgv[3];
char g_ownPathEnv[64];
char* g_ownEnvp[2];
std::vector<char> g_altStack;

void onOwnCrash(int signo)
{
    const int saved = errno;
    const pid_t child = ::_Fork();
    if (child == 0) {
        prepareChildProcess();
        ::setsid();
        ::execve(g_ownToolPath, g_ownArgv, g_ownEnvp);
        ::_exit(0);
    }
    // The handler was reset on entry: the signal, raised now and delivered on return, ends the
    // process as it would have without the handler (a fault also repeats on return).
    ::raise(signo);
    errno = saved;
}

}  // namespace

QStringList sessionEnvironment(const QByteArray& environBlock)
{
    // Whole-value matches: "$" alone would also pass a value that ends in a line feed.
    static const QRegularExpression display(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._/-]*:[0-9]{1,5}(\\.[0-9]{1,3})?")));
    static const QRegularExpression wayland(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+|/[A-Za-z0-9._/-]+")));
    static const QRegularExpression bus(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_:=,;/.%*-]+")));
    static const QRegularExpression runtimeDir(QRegularExpression::anchoredPattern(QStringLiteral("/[A-Za-z0-9._/-]+")));
    const std::pair<const char*, const QRegularExpression*> accepted[] = {
        {"DISPLAY", &display},
        {"WAYLAND_DISPLAY", &wayland},
        {"DBUS_SESSION_BUS_ADDRESS", &bus},
        {"XDG_RUNTIME_DIR", &runtimeDir},
    };
    QStringList out;
    for (const auto& [name, pattern] : accepted) {
        const QByteArray prefix = QByteArray(name) + '=';
        for (const QByteArray& entry : environBlock.split('\0')) {
            if (!entry.startsWith(prefix))
                continue;
            const QString value = QString::fromUtf8(entry.mid(prefix.size()));
            if (value.size() <= 512 && pattern->match(value).hasMatch() && !value.contains(QLatin1String("..")))
                out << QString::fromLatin1(name) + u'=' + value;
            break;  // the first entry of a name is the one a process reads
        }
    }
    return out;
}

bool qxCallCrashDumpUtil(pid_t pid, const QString& toolPath)
{
    ProcessUser user;
    if (!processUser(pid, user)) {
        logEx(LOG_ERR, kLogDaemon, "Error exec qxcrashdump utility. Process %d not found", static_cast<int>(pid));
        return false;
    }
    QByteArray environBlock;
    {
        QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
        if (f.open(QIODevice::ReadOnly))
            environBlock = f.read(1 << 20);
    }
    // Everything the child needs is made here: after fork only async-signal-safe calls follow.
    std::vector<std::string> env;
    for (const QString& entry : sessionEnvironment(environBlock))
        env.push_back(entry.toStdString());
    env.emplace_back(kToolPathEnv);
    std::vector<gid_t> groups{user.gid};
    {
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(user.uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
            env.push_back(std::string("HOME=") + pw.pw_dir);
            env.push_back(std::string("USER=") + pw.pw_name);
            env.push_back(std::string("LOGNAME=") + pw.pw_name);
            int count = 64;
            groups.assign(static_cast<size_t>(count), 0);
            if (::getgrouplist(pw.pw_name, user.gid, groups.data(), &count) < 0) {
                groups.assign(static_cast<size_t>(count), 0);
                ::getgrouplist(pw.pw_name, user.gid, groups.data(), &count);
            }
            groups.resize(static_cast<size_t>(count > 0 ? count : 0));
        }
    }
    const QByteArray path = QFile::encodeName(toolPath);
    std::string pidText = std::to_string(pid);
    std::string arg0 = "qxcrashdump";
    char* argv[] = {arg0.data(), pidText.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) < 0) {
        const int err = errno;
        logEx(LOG_ERR, kLogDaemon, "Fatal system error: %d. %s", err, std::strerror(err));
        return false;
    }
    // The tool is started by a short-lived intermediate process, so that it is nobody's child
    // here: a watcher thread waits only for its tracees, and no zombie is left behind.
    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        logEx(LOG_ERR, kLogDaemon, "Fatal system error: %d. %s", err, std::strerror(err));
        return false;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        prepareChildProcess();
        ::setsid();
        const pid_t tool = ::_Fork();
        if (tool < 0)
            writeErrno(pipeFds[1], errno);
        if (tool != 0)
            ::_exit(0);
        if (::chdir("/") < 0 || ::setgroups(groups.size(), groups.data()) < 0 || ::setgid(user.gid) < 0 ||
            ::setuid(user.uid) < 0) {
            writeErrno(pipeFds[1], errno);
            ::_exit(0);
        }
        ::execve(path.constData(), argv, envp.data());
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
        logEx(LOG_ERR, kLogDaemon, "Error exec qxcrashdump utility. Fatal system error: %d. %s", err, std::strerror(err));
        return false;
    }
    return true;
}

void installOwnCrashHandler(const QString& toolPath)
{
    const QByteArray path = QFile::encodeName(toolPath);
    std::snprintf(g_ownToolPath, sizeof g_ownToolPath, "%s", path.constData());
    std::snprintf(g_ownPid, sizeof g_ownPid, "%d", static_cast<int>(::getpid()));
    static char arg0[] = "qxcrashdump";
    g_ownArgv[0] = arg0;
    g_ownArgv[1] = g_ownPid;
    g_ownArgv[2] = nullptr;
    std::snprintf(g_ownPathEnv, sizeof g_ownPathEnv, "%s", kToolPathEnv);
    g_ownEnvp[0] = g_ownPathEnv;
    g_ownEnvp[1] = nullptr;

    stack_t current{};
    if (g_altStack.empty() && ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        g_altStack.resize(256 * 1024);
        stack_t ss{};
        ss.ss_sp = g_altStack.data();
        ss.ss_size = g_altStack.size();
        if (::sigaltstack(&ss, nullptr) < 0)
            logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Error set alternate signal stack: %s", std::strerror(errno));
    }
    struct sigaction sa {};
    sa.sa_handler = onOwnCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        if (::sigaction(s, &sa, nullptr) < 0)
            logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Error set handler for signal %d: %s", s, std::strerror(errno));
    }
}

}  // namespace qxnetmgr
