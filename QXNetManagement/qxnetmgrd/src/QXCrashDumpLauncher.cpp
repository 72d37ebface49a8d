// Starting the crash dump tool for the daemon itself, from its fatal-signal handler.
#include "QXCrashReporter.h"
#include "QXNetSessionMgrEnv.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace qxnetmgr {
namespace {

constexpr const char* kToolPathEnv = "PATH=/usr/local/bin:/usr/bin:/bin";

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
