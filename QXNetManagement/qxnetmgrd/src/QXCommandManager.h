// The daemon's command server: the listening socket and its accepting thread, the clients and the
// reading of their messages on the event loop, the dispatch of requests, the map of started connections and
// the one status event that a waiting client gets.
#pragma once

#include "QXDaemonServices.h"
#include "QXNetClient.h"
#include "QXNetConnection.h"

#include "corvilo/clock.h"
#include "qxnetmgr/QXNetProtocol.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

class QEventLoop;

namespace qxnetmgr {

struct QXNetSessionMgrEnv;

class QXCommandManager : public QObject {
public:
    using Handler = std::function<void(QXNetClient&)>;

    static constexpr uint32_t kMaxPayload = qxnetmgr_command::kQXNetMaxPayloadLength;
    static constexpr int kBacklog = 128;
    // Limits of one user other than root (and the daemon's own user): open connections, and
    // bytes of half-received messages; and the bytes of half-received messages of all users.
    static constexpr size_t kMaxClientsPerUser = 64;
    static constexpr size_t kMaxBufferedPerUser = 1024 * 1024;
    static constexpr size_t kMaxBufferedTotal = 32 * 1024 * 1024;
    // Shares kept from many users at their caps: the console user's last kMaxClientsPerUser
    // connections and kMaxBufferedPerUser bytes of the totals; and descriptors that users other
    // than root never take, for root's clients and the daemon's own files.
    static constexpr size_t kConsoleClientsShare = kMaxClientsPerUser;
    static constexpr size_t kConsoleBufferedShare = kMaxBufferedPerUser;
    static constexpr size_t kReservedDescriptors = 128;

    QXCommandManager(corvilo::Clock& clock, QXSessionsQuery& sessions, QXNetCoreHooks& core,
                     QXCrashReporterIf& crashReporter);
    ~QXCommandManager() override;
    QXCommandManager(const QXCommandManager&) = delete;
    QXCommandManager& operator=(const QXCommandManager&) = delete;

    void setEnv(QXNetSessionMgrEnv* env) { m_env = env; }

    // Takes the listening socket that systemd passes (socket activation), else opens
    // "/var/run/qxnetmgr"; throws on failure. Only a socket of its own is unlinked by
    // stopListen(). Clients are accepted by the front thread, which answers is-connected checks
    // while no connection is started and hands every other client to the event loop.
    void startListen();
    void stopListen();

    // Starts listening; signals wake the loop, and the idle sweep runs while there are clients.
    // run() returns when a termination signal has been seen.
    void start();
    void run();
    void stop();
    // Acts on the signal flags; false once termination was requested.
    bool checkStatus();

    // Takes an accepted, non-blocking client socket and reads from it on the event loop.
    void newClient(int fd);
    // Silent clients of the front thread are handed to the event loop after this long.
    static constexpr std::chrono::milliseconds kFrontHold{20};

    // Request handlers by message type (later commands register theirs here).
    void setHandler(uint16_t type, Handler handler);

    // Connection map.
    void addConnection(std::shared_ptr<QXNetConnection> connection);
    QXNetConnection* findConnectionByServiceId(const QString& serviceId) const;
    QXNetConnection* findConnectionByDeviceName(const QString& deviceName) const;
    std::optional<QString> findServiceIdByDeviceName(const QString& deviceName) const;
    size_t connectionCount() const { return m_connections.size(); }
    // Status change of a started connection (status as the connection reports it: -1 invalid,
    // 0 disconnected, 1 connecting, 2 connected, 3 disconnecting; PPP status 0..13).
    void connectionChanged(const QString& serviceId, int status, int pppStatus);
    // Makes a client wait for the connection's one status event (each waiting client gets one).
    void addWaitingClient(QXNetConnection& connection, QXNetClient* client);

    // Whether the peer may start (connection null), stop or change a connection: root, the
    // daemon's own user, the connection's owner, or the user of the active local session.
    bool mayControl(const QXNetClient& client, const QXNetConnection* connection) const;

    QXSessionsQuery& sessions() { return m_sessions; }
    QXCrashReporterIf& crashReporter() { return m_crashReporter; }
    corvilo::Clock& clock() { return m_clock; }

    // Clients held by the event loop (not the front thread's short-lived ones).
    size_t clientCount() const { return m_clients.size(); }
    bool isListening() const { return m_listenFd >= 0; }
    // A message not complete this long after its first byte drops its client, and so does a
    // client that sends nothing this long while it waits for no status event.
    void setIdleTimeout(corvilo::Millis timeout) { m_idleTimeout = timeout; }
    corvilo::Millis idleTimeout() const { return m_idleTimeout; }

private:
    // A client the front thread passes on; counted when its place under the per-user cap is taken.
    struct HandOver {
        int fd;
        uid_t uid;
        pid_t pid;
        bool counted;
        std::vector<uint8_t> early;  // bytes read from it, not yet handled
    };
    struct FrontClient;

    void startFrontLater();
    void startFront();
    void stopFront();
    void frontLoop();
    // Takes the peer's credentials and its place under the cap; false when it went to the loop or closed.
    bool frontAdmit(int fd, std::vector<FrontClient>& held);
    // Answers what the front thread may answer; false once the client is closed or handed over.
    bool frontServe(FrontClient& c, uint8_t* buffer, size_t size);
    void frontRelease(const FrontClient& c);
    void handOver(const HandOver& h);
    void adoptHandedOver();
    // Takes the client's place under its user's cap, or closes it.
    void admit(int fd, uid_t uid, pid_t pid, std::vector<uint8_t> early = {});
    void adoptClient(int fd, uid_t uid, pid_t pid, std::vector<uint8_t> early = {});
    // Takes a place for a client of a user other than root; false (logged) when there is none.
    bool admitUser(uid_t uid);
    void publishConnections();
    void processMsg(int fd);
    void processRequest(QXNetClient& client);
    bool identityAllowed(const QXNetClient& client, uint16_t type, uint32_t extendedCode) const;
    void disposeClient(QXNetClient* client);
    // Drops the user's clients (with none given, those of every user other than root) whose peers
    // have hung up, after reading what they sent.
    void releaseClosed(std::optional<uid_t> uid);
    void sweepIdleClients();
    corvilo::Millis sweepInterval() const;
    // Reads the wake-up pipe and acts on the signal flags.
    void wakeUp();
    void buryNotifiers();
    bool isPrivileged(uid_t uid) const;
    bool isConsoleUser(uid_t uid) const;
    // Takes a place under the user's cap and under the users' total (with the console user's
    // share when console is set); false when either is full. Called with m_shared held.
    bool takePlace(uid_t uid, bool console);
    void givePlace(uid_t uid);
    // Counts a client's half-received message as size bytes; false when that breaks a cap.
    bool account(QXNetClient& client, size_t size);

    void isConnected(QXNetClient& client);
    void setProperties(QXNetClient& client);
    void getProperty(QXNetClient& client);
    void registerClient(QXNetClient& client);

    corvilo::Clock& m_clock;
    QXSessionsQuery& m_sessions;
    QXNetCoreHooks& m_core;
    QXCrashReporterIf& m_crashReporter;
    QXNetSessionMgrEnv* m_env = nullptr;

    int m_listenFd = -1;
    QByteArray m_socketPath;
    std::thread m_front;
    std::atomic<bool> m_frontStopping{false};
    std::mutex m_shared;     // guards the places (m_clientsPerUser, m_usersClients, the refusals) and m_handOvers
    std::vector<HandOver> m_handOvers;
    std::atomic<size_t> m_connectionCount{0};  // m_connections.size(), for the front thread
    std::atomic<bool> m_frontAnswers{true};    // the is-connected check is the built-in one
    bool m_frontTraces = false;                // set before the front thread starts
    std::unordered_map<int, std::unique_ptr<QXNetClient>> m_clients;
    std::vector<std::unique_ptr<QSocketNotifier>> m_deadNotifiers;
    std::map<QByteArray, std::shared_ptr<QXNetConnection>> m_connections;  // by service id (UTF-8)
    std::map<uint16_t, Handler> m_handlers;
    std::unordered_map<uid_t, size_t> m_clientsPerUser;
    std::unordered_map<uid_t, size_t> m_refusedPerUser;  // connections refused since the cap was reached
    size_t m_usersClients = 0;    // connections of users other than root, counted in m_clientsPerUser
    size_t m_refusedShared = 0;   // connections refused for the users' total, since the start
    size_t m_usersClientLimit = 0;  // connections of users other than root, from the limit of open files
    std::unordered_map<uid_t, size_t> m_bufferedPerUser;
    size_t m_bufferedTotal = 0;
    uint64_t m_nextSerial = 1;
    const uid_t m_euid = ::geteuid();  // the daemon's own user

    int m_wakePipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_wakeNotifier;
    std::unique_ptr<corvilo::Timer> m_idleTimer;
    corvilo::Millis m_idleTimeout{60000};
    QEventLoop* m_loop = nullptr;
    bool m_running = false;
};

}  // namespace qxnetmgr
