// One watcher thread per client process: it seizes every thread of the process with ptrace,
// continues them after each stop, reports the first fault to the reporter and passes every
// signal on, so the process behaves (and dies) as it would without a tracer.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <sys/types.h>

namespace qxnetmgr {

class QXCrashWatcher {
public:
    // Called on the watcher thread for the first fault of the process (pid, faulting thread, signal).
    using CrashHandler = std::function<void(pid_t, pid_t, int)>;

    QXCrashWatcher(pid_t pid, CrashHandler onCrash);
    // Ends the thread; the kernel detaches whatever it still traces.
    ~QXCrashWatcher();
    QXCrashWatcher(const QXCrashWatcher&) = delete;
    QXCrashWatcher& operator=(const QXCrashWatcher&) = delete;

    // Starts the thread and waits until it has seized the process; false (with the reason in
    // error()) when it could not.
    bool start();
    // Starts the thread without waiting; onSeized learns on the watcher thread whether the
    // process was seized (a failure also shows as finished(), with error() and otherTracer()).
    void startDetached(std::function<void(bool)> onSeized);
    // The process's pidfd (not owned): a process that ended before it was seized, its pid
    // perhaps reused, is let go again.
    void setPidfd(int pidfd) { m_pidfd = pidfd; }
    // The process file system that shows the process's numbers ("/proc" unless the process
    // lives in a PID namespace with a /proc of its own elsewhere).
    void setProcDir(const QString& dir) { m_procDir = dir; }
    const std::string& error() const { return m_error; }
    // The process that already traces the client, 0 when none (set after a failed start()).
    pid_t otherTracer() const { return m_otherTracer; }
    bool finished() const { return m_finished.load(); }

    // A fault of one of these signals is a crash (SIGABRT from any source, the others when the
    // kernel raised them for a fault).
    static bool isCrashSignal(int signo, int siCode);

private:
    void run();
    bool seize();
    bool seizeThread(pid_t tid);
    void serve();
    void handleStop(pid_t tid, int status);
    void finish();

    const pid_t m_pid;
    CrashHandler m_onCrash;
    std::thread m_thread;
    std::set<pid_t> m_threads;
    bool m_crashed = false;
    std::string m_error;
    pid_t m_otherTracer = 0;
    int m_pidfd = -1;
    QString m_procDir = QStringLiteral("/proc");
    std::function<void(bool)> m_onSeized;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_seizeDone = false;
    bool m_seized = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace qxnetmgr
