// What the command server needs of the sessions, the network core and the crash reporter.
// Each has a small stand-in here until its own implementation is wired in.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace qxnetmgr {

class QXNetConnection;

// Interface sessions of the sessions manager.
class QXSessionsQuery {
public:
    virtual ~QXSessionsQuery() = default;
    // True when an interface session exists for the service.
    virtual bool hasSessionForService(const QString& serviceId) = 0;
    virtual std::optional<QString> sessionGUIDByService(const QString& serviceId) = 0;
    // Restarts the limit counts of the service's session (flags: 1 bytes, 2 time).
    virtual void takeSessionSnapshotByService(const QString& serviceId, unsigned changedLimits) = 0;
    // Writes every session to the statistics store now.
    virtual void storeAllSessions() = 0;
};

// Reactions of the network configuration core to connection status changes.
class QXNetCoreHooks {
public:
    virtual ~QXNetCoreHooks() = default;
    // The connection ended: restore its network service.
    virtual void restoreService(const QString& serviceId) = 0;
    // The connection is up: post-configuration, update the services and rebuild the sessions.
    virtual void connectionEstablished(QXNetConnection& connection) = 0;
};

class QXCrashReporterIf {
public:
    virtual ~QXCrashReporterIf() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Records a process on behalf of a user (its crash watch runs beside it as that user); false
    // when it is refused (not the user's own process, a set-uid one, or the user's or the
    // daemon's limit of recorded processes). When taken, done runs on the caller's thread once
    // it is recorded or failed (perhaps before this returns).
    virtual bool registerClient(pid_t pid, uid_t requester, std::function<void(bool watched)> done) = 0;
};

// Stand-ins: no sessions, nothing to restore, no crash watching.
class QXNoSessions final : public QXSessionsQuery {
public:
    bool hasSessionForService(const QString&) override { return false; }
    std::optional<QString> sessionGUIDByService(const QString&) override { return std::nullopt; }
    void takeSessionSnapshotByService(const QString&, unsigned) override {}
    void storeAllSessions() override {}
};

class QXNoNetCore final : public QXNetCoreHooks {
public:
    void restoreService(const QString&) override {}
    void connectionEstablished(QXNetConnection&) override {}
};

class QXNoCrashReporter final : public QXCrashReporterIf {
public:
    void start() override {}
    void stop() override {}
    bool registerClient(pid_t, uid_t, std::function<void(bool)> done) override
    {
        if (done)
            done(false);
        return true;
    }
};

}  // namespace qxnetmgr
