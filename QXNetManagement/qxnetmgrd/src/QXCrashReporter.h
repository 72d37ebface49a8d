// Crash reporter of the daemon: keeps the record of the registered client processes (each is
// watched for its crash by the crash watch that runs beside it as its own user, see
// QXCrashWatch.h) until they end. The daemon's own crash is caught by a fatal-signal handler on
// an alternate stack, which starts the crash dump tool.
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
    // Stops the cleaner and unregisters every client.
    void stop() override;
    // Records the process until it ends. A pid already registered keeps its first registration;
    // a failure is logged and leaves the process unrecorded.
    void addClient(pid_t pid);
    // As addClient, for a request: the process must be the requester's own in every uid (real,
    // effective, saved, file system: no set-uid program), checked through a pidfd taken first;
    // a user may have kMaxClientsPerUser recorded, the daemon kMaxClients.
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

    QString toolPath() const { return m_toolPath; }

private:
    struct Client;
    void unregisterClient(pid_t pid);
    void record(pid_t pid, int pidfd, uid_t owner, std::function<void(bool)> done = {});

    corvilo::Clock& m_clock;
    QString m_toolPath;
    bool m_watchOwnProcess;
    std::unique_ptr<corvilo::Timer> m_cleaner;
    mutable std::mutex m_clientsMutex;
    std::map<pid_t, std::unique_ptr<Client>> m_clients;
};

// Installs the fatal-signal handler (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) for this process:
// on an alternate stack it starts the tool with this process's id, then dies by the same signal.
void installOwnCrashHandler(const QString& toolPath);

}  // namespace qxnetmgr
