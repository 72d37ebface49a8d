// The daemon's connections: the PPP controller with its bus publication, the start and stop
// request handlers, and the network core's reactions to a link coming up or ending.
#pragma once

#include "QXDaemonServices.h"

#include "corvilo/sysconfig/pppcontroller.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace corvilo::sysconfig {
class PppStatusBus;
}

namespace qxnetmgr {

class QXCommandManager;
struct QXNetClient;

// A link came up: post-configuration (DNS, MTU), the services rebound to the live interfaces and
// the sessions told; a link ended: its network service restored.
class QXNetCoreConnections final : public QXNetCoreHooks {
public:
    void restoreService(const QString& serviceId) override;
    void connectionEstablished(QXNetConnection& connection) override;
};

// The handlers of the start (1) and stop (2) requests.
void startConnection(QXCommandManager& manager, corvilo::sysconfig::PppController& controller, QXNetClient& client);
void stopConnection(QXCommandManager& manager, corvilo::sysconfig::PppController& controller, QXNetClient& client);

class QXConnections {
public:
    // The controller's backend from the environment (CORVILO_PPP_BACKEND), or the given one.
    explicit QXConnections(std::unique_ptr<corvilo::sysconfig::PppBackendFactory> backend = nullptr);
    ~QXConnections();
    QXConnections(const QXConnections&) = delete;
    QXConnections& operator=(const QXConnections&) = delete;

    QXNetCoreHooks& hooks() { return m_hooks; }
    corvilo::sysconfig::PppController& controller() { return *m_controller; }

    // Registers the start and stop handlers and makes the controller the process's PPP link
    // source; publishes the link status on the bus (false, logged, when the bus refuses).
    void attach(QXCommandManager& manager);
    bool publish(QDBusConnection bus);
    // Takes every running link down and waits (at most the limit) until they have ended; the
    // daemon's shut-down leaves no PPP process behind.
    void shutdown(int limitMs = 8000);

    // Once the file of this program was replaced (a package upgrade), calls leave as soon as no
    // link runs: under systemd's socket the next client then starts the new program, and a
    // running link is never cut for it. Checked every checkMs, on exeLink.
    void leaveWhenReplaced(std::function<void()> leave, int checkMs = 2000,
                           const QString& exeLink = QStringLiteral("/proc/self/exe"));
    // The program file that exeLink (a process's "exe" link) names was replaced or removed.
    static bool programReplaced(const QString& exeLink = QStringLiteral("/proc/self/exe"));

private:
    QXNetCoreConnections m_hooks;
    std::shared_ptr<corvilo::sysconfig::PppController> m_controller;
    std::unique_ptr<corvilo::sysconfig::PppStatusBus> m_bus;
    std::unique_ptr<QTimer> m_replacedCheck;
};

}  // namespace qxnetmgr
