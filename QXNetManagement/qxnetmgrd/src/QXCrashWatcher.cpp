#include "QXCrashWatcher.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef P_PIDFD
#define P_PIDFD 3  // waiting on a pidfd (Linux 5.4)
#endif

namespace qxnetmgr {
namespace {

constexpr unsigned kTraceOptions = PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC;

// Wakes a watcher out of its blocking wait; the handler does nothing.
int wakeSignal()
{
    return SIGRTMIN + 4;
}

void onWake(int) {}

void installWakeHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = onWake;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the wait must return EINTR
        ::sigaction(wakeSignal(), &sa, nullptr);
    });
}

pid_t tracerOf(const QString& procDir, pid_t pid, pid_t tid)
{
    QFile f(QStringLiteral("%1/%2/task/%3/status").arg(procDir).arg(pid).arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("TracerPid:"))
            return static_cast<pid_t>(line.mid(10).trimmed().toInt());
    }
    return 0;
}

bool isStopSignal(int signo)
{
    return signo == SIGSTOP || signo == SIGTSTP || signo == SIGTTIN || signo == SIGTTOU;
}

}  // namespace

QXCrashWatcher::QXCrashWatcher(pid_t pid, CrashHandler onCrash) : m_pid(pid), m_onCrash(std::move(onCrash))
{
    installWakeHandler();
}

QXCrashWatcher::~QXCrashWatcher()
{
    if (!m_thread.joinable())
        return;
    m_cancel = true;
    std::unique_lock lock(m_mutex);
    while (!m_finished) {
        ::pthread_kill(m_thread.native_handle(), wakeSignal());
        m_cond.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    m_thread.join();
}

bool QXCrashWatcher::isCrashSignal(int signo, int siCode)
{
    switch (signo) {
    case SIGABRT:
        return true;
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
        return siCode > 0;  // raised by the kernel for a fault, not sent by kill()
    default:
        return false;
    }
}

bool QXCrashWatcher::start()
{
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_seizeDone; });
    return m_seized;
}

void QXCrashWatcher::startDetached(std::function<void(bool)> onSeized)
{
    m_onSeized = std::move(onSeized);
    m_thread = std::thread([this] { run(); });
}

void QXCrashWatcher::run()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, wakeSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

    // A stack for the daemon's fatal-signal handler, should this thread overflow its own
    // (unless the thread has one already).
    std::vector<char> altStack;
    stack_t ss{};
    stack_t old{};
    const bool ownStack = ::sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE);
    if (ownStack) {
        altStack.resize(64 * 1024);
        ss.ss_sp = altStack.data();
        ss.ss_size = altStack.size();
        ::sigaltstack(&ss, nullptr);
    }

    const bool ok = seize();
    {
        std::lock_guard lock(m_mutex);
        m_seized = ok;
        m_seizeDone = true;
    }
    m_cond.notify_all();
    if (m_onSeized)
        m_onSeized(ok);
    if (ok)
        serve();
    if (ownStack) {
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
    }
    finish();
}

void QXCrashWatcher::finish()
{
    // Returning from the thread detaches every tracee that is left; it carries on untraced.
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_cond.notify_all();
}

bool QXCrashWatcher::seizeThread(pid_t tid)
{
    if (::ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(kTraceOptions))) == 0) {
        m_threads.insert(tid);
        return true;
    }
    const int err = errno;
    if (err == EPERM && tracerOf(m_procDir, m_pid, tid) == static_cast<pid_t>(::syscall(SYS_gettid))) {
        // Already ours: started by a seized thread and attached through the clone option.
        m_threads.insert(tid);
        return true;
    }
    errno = err;
    return false;
}

bool QXCrashWatcher::seize()
{
    if (!seizeThread(m_pid)) {
        const int err = errno;
        m_otherTracer = err == EPERM ? tracerOf(m_procDir, m_pid, m_pid) : 0;
        m_error = std::strerror(err);
        return false;
    }
    // Threads that exist already; those they start from now on are attached by the clone option.
    for (int pass = 0; pass < 100; ++pass) {
        bool added = false;
        const QStringList tids = QDir(QStringLiteral("%1/%2/task").arg(m_procDir).arg(m_pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : tids) {
            const pid_t tid = static_cast<pid_t>(name.toInt());
            if (tid <= 0 || m_threads.count(tid))
                continue;
            if (seizeThread(tid)) {
                added = true;
            } else if (errno != ESRCH) {
                m_error = std::string("thread ") + std::to_string(tid) + ": " + std::strerror(errno);
                return false;
            }
        }
        if (!added) {
            pollfd p{m_pidfd, POLLIN, 0};
            if (m_pidfd >= 0 && ::poll(&p, 1, 0) != 0) {
                // The process has ended. If it ended after it was seized, it is ours to wait
                // for, and serve() reports its end; otherwise its pid may be another's now.
                siginfo_t info{};
                if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd), &info,
                             WEXITED | WNOWAIT | WNOHANG | __WALL) != 0 ||
                    info.si_pid == 0) {
                    m_error = "the process ended before it was watched";
                    return false;
                }
            }
            return true;
        }
    }
    m_error = "threads keep appearing";
    return false;
}

void QXCrashWatcher::serve()
{
    constexpr int kWaitFlags = __WALL | __WNOTHREAD;
    while (!m_cancel) {
        // Look first, so that the end of the process is left to its parent to collect.
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | WNOWAIT | kWaitFlags) < 0) {
            if (errno == EINTR)
                continue;
            return;  // ECHILD: nothing left to trace
        }
        const pid_t who = info.si_pid;
        const bool ended = info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        if (ended && who == m_pid)
            return;
        int status = 0;
        const pid_t tid = ::waitpid(who, &status, kWaitFlags | WNOHANG);
        if (tid <= 0)
            continue;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            m_threads.erase(tid);
            continue;
        }
        if (WIFSTOPPED(status))
            handleStop(tid, status);
    }
}

void QXCrashWatcher::handleStop(pid_t tid, int status)
{
    m_threads.insert(tid);
    const int signo = WSTOPSIG(status);
    const int event = static_cast<unsigned>(status) >> 16;
    switch (event) {
    case PTRACE_EVENT_CLONE: {
        unsigned long child = 0;
        if (::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child) == 0)
            m_threads.insert(static_cast<pid_t>(child));
        ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        return;
    }
    case PTRACE_EVENT_STOP:
        // A group stop stays a stop (as without a tracer) until SIGCONT; any other event stop
        // (a new thread, an interrupt, the end of a group stop) just goes on.
        if (isStopSignal(signo))
            ::ptrace(PTRACE_LISTEN, tid, nullptr, nullptr);
        else
            ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        return;
    case 0:
        break;
    default:
        ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        return;
    }
    // A signal on its way to the thread.
    if (!m_crashed) {
        siginfo_t si{};
        const int code = ::ptrace(PTRACE_GETSIGINFO, tid, nullptr, &si) == 0 ? si.si_code : 0;
        if (isCrashSignal(signo, code)) {
            m_crashed = true;
            if (m_onCrash)
                m_onCrash(m_pid, tid, signo);
        }
    }
    // Every signal goes on to the process: the fault too, so that it dies as it would have.
    ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(signo)));
}

}  // namespace qxnetmgr
