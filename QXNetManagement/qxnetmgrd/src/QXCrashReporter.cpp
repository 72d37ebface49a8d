#include "QXCrashReporter.h"

#include "QXCrashWatcher.h"
#include "QXNetSessionMgrEnv.h"

#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

namespace qxnetmgr {
namespace {

constexpr corvilo::Millis kCleanInterval{60000};

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdEnded(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// The process name: the base name of argv[0].
QString processName(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray arg0 = f.readAll().split('\0').value(0);
        if (!arg0.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(arg0)).fileName();
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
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

}  // namespace

struct QXCrashReporter::Client {
    ~Client()
    {
        notifier.reset();
        watcher.reset();
        if (pidfd >= 0)
            ::close(pidfd);
    }
    pid_t pid = 0;
    int pidfd = -1;
    std::unique_ptr<QXCrashWatcher> watcher;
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

void QXCrashReporter::start()
{
    if (m_cleaner)
        return;
    if (m_watchOwnProcess)
        installOwnCrashHandler(m_toolPath);
    m_cleaner = m_clock.createTimer();
    m_cleaner->setCallback([this] { cleanDeadClients(); });
    m_cleaner->start(kCleanInterval, true);
    cleanDeadClients();
}

void QXCrashReporter::stop()
{
    m_cleaner.reset();
    std::map<pid_t, std::unique_ptr<Client>> clients;
    {
        std::lock_guard lock(m_clientsMutex);
        clients.swap(m_clients);
    }
    clients.clear();
}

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
    auto client = std::make_unique<Client>();
    client->pid = pid;
    client->pidfd = openPidfd(pid);
    if (client->pidfd < 0) {
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Fatal error!!! Error get process reference from process pid: %s",
              std::strerror(errno));
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Error set exception handle for process: %d", static_cast<int>(pid));
        return;
    }
    client->watcher = std::make_unique<QXCrashWatcher>(pid, [this](pid_t p, pid_t tid, int signo) { reportCrash(p, tid, signo); });
    if (!client->watcher->start()) {
        if (client->watcher->otherTracer() > 0)
            logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Process %d is traced by process %d already. It is not watched",
                  static_cast<int>(pid), static_cast<int>(client->watcher->otherTracer()));
        else
            logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Fatal error!!! Error attach to the process: %s",
                  client->watcher->error().c_str());
        logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: Error set exception handle for process: %d", static_cast<int>(pid));
        return;
    }
    client->notifier = std::make_unique<QSocketNotifier>(client->pidfd, QSocketNotifier::Read);
    QObject::connect(client->notifier.get(), &QSocketNotifier::activated, this, [this, pid] {
        {
            std::lock_guard lock(m_clientsMutex);
            auto it = m_clients.find(pid);
            if (it == m_clients.end())
                return;
            it->second->notifier->setEnabled(false);
        }
        logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: Client terminated: %d", static_cast<int>(pid));
        // Not from inside the notifier's own signal: it is destroyed with the client.
        QMetaObject::invokeMethod(this, [this, pid] { unregisterClient(pid); }, Qt::QueuedConnection);
    });
    {
        std::lock_guard lock(m_clientsMutex);
        m_clients.emplace(pid, std::move(client));
    }
    logEx(LOG_INFO, kLogDaemon, "*QXCrashReporter: New client is registered: %d", static_cast<int>(pid));
}

void QXCrashReporter::removeClient(pid_t pid)
{
    unregisterClient(pid);
}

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
    client.reset();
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

void QXCrashReporter::reportCrash(pid_t pid, pid_t tid, int signo)
{
    log(LOG_ERR, kLogDaemon, "*QXCrashReporter: Exception(crash) report...");
    logEx(LOG_ERR, kLogDaemon, "*QXCrashReporter: %s crashed", qPrintable(processName(pid)));
    log(LOG_ERR, kLogDaemon, exceptionLine(signo));
    logEx(LOG_INFO, kLogDebug, "*QXCrashReporter: Thread %d got signal %d", static_cast<int>(tid), signo);
    log(LOG_INFO, kLogDebug, "*QXCrashReporter: Start qxcrashdump utility...");
    qxCallCrashDumpUtil(pid, m_toolPath);
}

}  // namespace qxnetmgr
