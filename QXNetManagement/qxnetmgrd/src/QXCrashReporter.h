// Crash reporter of the daemon: watches registered client processes with ptrace and, when one of
// them faults, logs the crash, starts the crash dump tool for it and lets the process die as it
// would have. The daemon's own crash is caught by a fatal-signal handler on an alternate stack.
#pragma once

#include "QXDaemonServices.h"

#include "corvilo/clock.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace qxnetmgr {

class QXCrashWatcher;

class QXCrashReporter final : public QObject, public QXCrashReporterIf {
public:
    struct Options {
        // The crash dump tool; empty: the system's "/usr/sbin/qxcrashdump".
        QString toolPath;
        // Install the fatal-signal handler for the daemon's own process in start().
        bool watchOwnProcess = true;
    };

    // The reporter's cleaner runs on the clock's timers, on the thread that calls start().
    explicit QXCrashReporter(corvilo::Clock& clock = corvilo::Clock::system());
    QXCrashReporter(corvilo::Clock& clock, Options options);
    ~QXCrashReporter() override;

    // Starts the cleaner (first run now, then every 60 s while there are clients); no effect
    // when running.
    void start() override;
    // Stops the cleaner and unregisters every client (their threads are left running untraced).
    void stop() override;
    // Seizes every thread of the process on a watcher thread of its own. A pid already registered
    // keeps its first registration; a failure is logged and leaves the process unwatched.
    void addClient(pid_t pid);
    // As addClient, for a request: the process must be the requester's own in every uid (real,
    // effective, saved, file system: no set-uid program), checked through a pidfd taken first;
    // a user may have kMaxClientsPerUser watched, the daemon kMaxClients. The seizing happens on
    // the watcher's thread, off the caller's event loop.
    bool registerClient(pid_t pid, uid_t requester, std::function<void(bool)> done = {}) override;
    static constexpr size_t kMaxClientsPerUser = 16;
    static constexpr size_t kMaxClients = 256;
    void removeClient(pid_t pid);

    bool isRunning() const { return m_cleaner != nullptr; }
    bool isRegistered(pid_t pid) const;
    int clientCount() const;

    // Removes the clients whose process has ended.
    void cleanDeadClients();
    // Runs the cleaner's timer while clients are registered, stops it when none is.
    void armCleaner();

    // Called on a watcher thread when a client faults: logs the crash and starts the tool.
    void reportCrash(pid_t pid, pid_t tid, int signo);

    QString toolPath() const { return m_toolPath; }

private:
    struct Client;
    void unregisterClient(pid_t pid);
    bool watch(pid_t pid, int pidfd, uid_t owner, bool wait, std::function<void(bool)> done = {});

    corvilo::Clock& m_clock;
    QString m_toolPath;
    bool m_watchOwnProcess;
    std::unique_ptr<corvilo::Timer> m_cleaner;
    mutable std::mutex m_clientsMutex;
    std::map<pid_t, std::unique_ptr<Client>> m_clients;
};

// Starts the crash dump tool for a crashed process, with the process's user, groups and the
// graphical-session variables of its environment; false when the tool could not be started.
bool qxCallCrashDumpUtil(pid_t pid, const QString& toolPath);

// The session variables that the tool takes over from a crashed process's environment block
// (NUL-separated "NAME=value" entries), each only when its value is well-formed.
QStringList sessionEnvironment(const QByteArray& environBlock);

// Installs the fatal-signal handler (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) for this process:
// on an alternate stack it starts the tool with this process's id, then dies by the same signal.
void installOwnCrashHandler(const QString& toolPath);

}  // namespace qxnetmgr
