/*
 * Keeps one record for each watched client process, with a pidfd that tells when the process ends.
 * Requests enter through registerClient(), which checks ownership and limits before record()
 * stores the client and its notifier. A client leaves through unregisterClient(), called by the
 * notifier, by the periodic cleaner or by removeClient(), or all leave together in stop(). The map
 * is guarded by m_clientsMutex, which is not recursive: functions that take it, armCleaner() among
 * them, must be called with it released.
 */
#include "QXCrashReporter.h"

#include "QXCrashWatch.h"

#include "QXNetSessionMgrEnv.h"

#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <optional>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

namespace qxnetmgr {
namespace {

// In milliseconds: one pass a minute. The notifiers normally report an end at once; the pass
// catches what they did not.
constexpr corvilo::Millis kCleanInterval{60000};

// Returns a negative value with errno set when the process does not exist or the kernel refuses.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// A pidfd becomes readable when its process terminates. The zero timeout makes this a pure query,
// and a failing poll (-1) counts as not ended.
bool pidfdEnded(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}


}  // namespace

struct QXCrashReporter::Client {
    // The notifier goes first: closing the descriptor under it would leave it watching a closed
    // number, or one already reused for another file.
    ~Client()
    {
        notifier.reset();
        if (pidfd >= 0)
            ::close(pidfd);
    }
    pid_t pid = 0;
    int pidfd = -1;
    // The user whose request recorded the client, counted against the limit per user; addClient()
    // stores 0.
    uid_t owner = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

QXCrashReporter::QXCrashReporter(corvilo::Clock& clock) : QXCrashReporter(clock, Options{}) {}

QXCrashReporter::QXCrashReporter(corvilo::Clock& clock, Options options)
    : m_clock(clock),
      m_toolPath(options.toolPath.isEmpty() ? corvilo::paths::crashDumpTool() : options.toolPath),
      m_watchOwnProcess(options.watchOwnProcess)
{
}

QXCrashReporter::~QXCrashReporter()
{
    stop();
}

// The cleaner pointer doubles as the running flag, so a repeated call returns before it installs
// the crash handler again.
void QXCrashReporter::start()
{
    if (m_cleaner)
        return;
    if (m_watchOwnProcess)
        installOwnCrashHandler(m_toolPath);
    m_cleaner = m_clock.createTimer();
    m_cleaner->setCallback([this] { cleanDeadClients(); });
    cleanDeadClients();
    armCleaner();
}

// Called on this object's thread, the check runs at once; from another thread it is queued there.
// By then stop() may have removed the cleaner, hence the null test inside.
void QXCrashReporter::armCleaner()
{
    // The cleaner runs while there are clients to clean; on the thread of its timer.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_cleaner)
            return;
        const bool any = clientCount() > 0;
        if (any && !m_cleaner->isActive())
            m_cleaner->start(kCleanInterval, true);
        else if (!any)
            m_cleaner->stop();
    });
}

void QXCrashReporter::stop()
{
    m_cleaner.reset();
    // The clients are swapped out under the lock and destroyed after it, so notifiers and
    // descriptors are torn down without holding the mutex.
    std::map<pid_t, std::unique_ptr<Client>> clients;
    {
        std::lock_guard lock(m_clientsMutex);
        clients.swap(m_clients);
    }
    clients.clear();
}

// Applies neither the uid check nor the limits of registerClient().
void QXCrashReporter::addClient(pid_t pid)
{
    if (pid <= 0) {
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Error set exception handle for process: %d", static_cast<int>(pid));
        return;
    }
    // The daemon itself is watched from the start by its own fatal-signal handler.
    if (pid == ::getpid() || isRegistered(pid)) {
        logEx(LOG_INFO, kLogDebug, "*QXCrashReporter: Client %d is registered already", static_cast<int>(pid));
        return;
    }
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Fatal error!!! Error get process reference from process pid: %s",
              std::strerror(errno));
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Error set exception handle for process: %d", static_cast<int>(pid));
        return;
    }
    record(pid, pidfd, 0);
}

// The return value tells whether the request was accepted, done whether the process is recorded,
// and the two can differ: pid 0 gives true with done(false). When false is returned, done is not
// called.
bool QXCrashReporter::registerClient(pid_t pid, uid_t requester, std::function<void(bool)> done)
{
    if (pid <= 0 || pid == ::getpid() || isRegistered(pid)) {
        addClient(pid);
        if (done)
            done(pid > 0 && isRegistered(pid));
        return true;
    }
    // The pidfd first: what is read of the process below is about this process, not about a
    // later one that got its number.
    const int pidfd = openPidfd(pid);
    // For root a process that cannot be referenced is an accepted request with a negative outcome;
    // for other users it is a refusal.
    if (pidfd < 0) {
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Error set exception handle for process: %d", static_cast<int>(pid));
        if (requester == 0 && done)
            done(false);
        return requester == 0;
    }
    // Until record() takes it over, the pidfd belongs to this function, so each refusal has to
    // close it.
    const auto refuse = [&](const char* why) {
        ::close(pidfd);
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Process %d of user %u is not watched: %s", static_cast<int>(pid),
              static_cast<unsigned>(requester), why);
        return false;
    };
    // Root and the daemon's own user skip the uid check and the limit per user, but not the total
    // limit.
    const bool privileged = requester == 0 || requester == ::geteuid();
    if (!privileged) {
        // The uids are read by number, then the pidfd is asked: if the process has not ended after
        // the read, its number cannot have been reused, so the uids are its own.
        const auto ids = processUids(QStringLiteral("/proc"), pid);
        if (!ids || pidfdEnded(pidfd))
            return refuse("the process is gone");
        // All four must match: for requester 1000, the set 1000, 0, 0, 0 of a set-uid root program
        // is refused.
        for (uid_t id : *ids) {
            if (id != requester)
                return refuse("the process is not the user's own or runs a set-uid program");
        }
    }
    size_t mine = 0, all = 0;
    {
        std::lock_guard lock(m_clientsMutex);
        all = m_clients.size();
        for (const auto& [p, c] : m_clients)
            mine += c->owner == requester ? 1 : 0;
    }
    // The counts exclude the new client: a user with 15 records may add one more, with 16 not.
    if (all >= kMaxClients || (!privileged && mine >= kMaxClientsPerUser))
        return refuse("too many watched processes");
    record(pid, pidfd, requester, std::move(done));
    return true;
}

// Takes ownership of the pidfd; the client closes it when destroyed.
void QXCrashReporter::record(pid_t pid, int pidfd, uid_t owner, std::function<void(bool)> done)
{
    auto client = std::make_unique<Client>();
    client->pid = pid;
    client->pidfd = pidfd;
    client->owner = owner;
    client->notifier = std::make_unique<QSocketNotifier>(client->pidfd, QSocketNotifier::Read);
    QObject::connect(client->notifier.get(), &QSocketNotifier::activated, this, [this, pid] {
        {
            std::lock_guard lock(m_clientsMutex);
            auto it = m_clients.find(pid);
            if (it == m_clients.end())
                return;
            // The pidfd stays readable after the end, so the notifier would fire again and again
            // until the queued removal runs.
            it->second->notifier->setEnabled(false);
        }
        logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: Client terminated: %d", static_cast<int>(pid));
        // Not from inside the notifier's own signal: it is destroyed with the client.
        QMetaObject::invokeMethod(this, [this, pid] { unregisterClient(pid); }, Qt::QueuedConnection);
    });
    {
        std::lock_guard lock(m_clientsMutex);
        // A pid that is already in the map keeps its first entry; the new client is then dropped
        // and closes its own descriptor.
        m_clients.emplace(pid, std::move(client));
    }
    armCleaner();
    logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: New client is registered: %d", static_cast<int>(pid));
    // Queued, so done(true) runs after registerClient() has returned, whereas its done(false)
    // calls come before the return.
    if (done)
        QMetaObject::invokeMethod(this, [done] { done(true); }, Qt::QueuedConnection);
}

void QXCrashReporter::removeClient(pid_t pid)
{
    unregisterClient(pid);
}

// An unknown pid is ignored, since the notifier and the cleaner may both come for the same
// process.
void QXCrashReporter::unregisterClient(pid_t pid)
{
    std::unique_ptr<Client> client;
    {
        std::lock_guard lock(m_clientsMutex);
        auto it = m_clients.find(pid);
        if (it == m_clients.end())
            return;
        client = std::move(it->second);
        m_clients.erase(it);
    }
    // Destroyed outside the lock; armCleaner() then stops the timer if this was the last client.
    client.reset();
    armCleaner();
    logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: Client unregistered: %d", static_cast<int>(pid));
}

bool QXCrashReporter::isRegistered(pid_t pid) const
{
    std::lock_guard lock(m_clientsMutex);
    return m_clients.count(pid) != 0;
}

int QXCrashReporter::clientCount() const
{
    std::lock_guard lock(m_clientsMutex);
    return static_cast<int>(m_clients.size());
}

void QXCrashReporter::cleanDeadClients()
{
    logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: Clean dead clients...");
    // Collected first and removed after the lock is released: unregisterClient() takes the same
    // mutex and erases from the map being walked here.
    std::vector<pid_t> dead;
    {
        std::lock_guard lock(m_clientsMutex);
        for (const auto& [pid, client] : m_clients) {
            if (pidfdEnded(client->pidfd)) {
                logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: Client '%d' is dead.", static_cast<int>(pid));
                dead.push_back(pid);
            }
        }
    }
    for (pid_t pid : dead) {
        logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: Unregister client %d.", static_cast<int>(pid));
        unregisterClient(pid);
    }
}

}  // namespace qxnetmgr
