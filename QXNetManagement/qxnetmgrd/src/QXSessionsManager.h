// The sessions manager: one interface session per accepted interface, rebuilt when the network
// configuration changes, checked against the limits of their connections on the check timer,
// written to the users' statistics stores on the store timer (aligned to local midnight).
#pragma once

#include "QXDaemonServices.h"
#include "QXIfSession.h"

#include "QXNetCore/QXNetCfgHandler.h"
#include "corvilo/clock.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qxnetmgr {

class QXCommandManager;
class QXNetConnection;
class QXIfSource;
struct QXNetSessionMgrEnv;

class QXSessionsManager final : public QXSessionsQuery, public QXNetCfgHandler {
public:
    using SessionMap = std::map<QString, std::unique_ptr<QXIfSession>>;  // by GUID
    // Stops the connection of a service with forced disconnection; true on success.
    using ConnectionStopper = std::function<bool(const QString& serviceId)>;

    // The command server is attached afterwards: it is built with this object as its sessions.
    QXSessionsManager(corvilo::Clock& clock, QXIfSource& source);
    ~QXSessionsManager() override;
    QXSessionsManager(const QXSessionsManager&) = delete;
    QXSessionsManager& operator=(const QXSessionsManager&) = delete;

    // Takes the connection table of the command server and registers the statistics request.
    void attach(QXCommandManager& manager);
    void setEnv(QXNetSessionMgrEnv* env) { m_env = env; }
    // By default a stop request through the command server.
    void setConnectionStopper(ConnectionStopper stopper) { m_stopper = std::move(stopper); }

    // Builds the sessions; the check and store timers run while there are any.
    void start();
    // Removes the timers, closes every session (each writes its last row) and forgets them.
    void stop();

    // Timer work; failures are logged and the tick skipped.
    void update();
    void store();

    // QXSessionsQuery
    bool hasSessionForService(const QString& serviceId) override;
    std::optional<QString> sessionGUIDByService(const QString& serviceId) override;
    void takeSessionSnapshotByService(const QString& serviceId, unsigned parts) override;
    void storeAllSessions() override { store(); }

    // QXNetCfgHandler: each rebuilds the sessions.
    void fireConfigChanged() override;
    void fireIfChanged(QXIfNet** interfaceRef) override;
    void fireIfStatusChanged(QXIfNet** interfaceRef) override;

    QXIfSession* findSessionByServiceId(const QString& serviceId) const;
    QXIfSession* findSessionByDeviceName(const QString& deviceName) const;
    std::optional<QXNetIfSessionData> getSessionDataByService(const QString& serviceId) const;
    std::optional<QXNetIfSessionData> getSessionDataByDevice(const QString& deviceName) const;
    std::optional<QXNetIfSessionData> getLastSnapshotDataByService(const QString& serviceId) const;
    std::optional<QXNetIfSessionData> getLastSnapshotDataByDevice(const QString& deviceName) const;

    const SessionMap& sessions() const { return m_sessions; }
    QXCommandManager& commandManager() { return *m_manager; }

    // Milliseconds from now (local time) to the first store: the next multiple of the interval
    // after local midnight that is not before now.
    static corvilo::Millis firstStoreDelay(const QDateTime& now, double intervalSeconds);

private:
    void updateSessions();
    void startNetListen();
    void stopNetListen();
    void createNewSession(SessionMap& map, const QString& serviceId);
    void closeSessions(SessionMap& map);
    void rebuild(const char* why);
    // The check and store timers run while there are sessions.
    void armTimers();
    bool rowsEnabled() const;
    template <typename F> void guarded(const char* what, F&& work);
    bool stopByRequest(const QString& serviceId);

    QXNetConnection* findConnection(const QString& serviceId) const;

    QXCommandManager* m_manager = nullptr;
    QXIfSource& m_source;
    corvilo::Clock& m_clock;
    QXNetSessionMgrEnv* m_env = nullptr;
    ConnectionStopper m_stopper;
    SessionMap m_sessions;
    std::unique_ptr<QXIfSessionDB> m_defaultStore;
    std::unique_ptr<corvilo::Timer> m_checkTimer;
    std::unique_ptr<corvilo::Timer> m_storeTimer;
    bool m_checkRepeating = false;
    bool m_storeRepeating = false;
    bool m_started = false;
};

}  // namespace qxnetmgr
