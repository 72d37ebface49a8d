/*
 * Turns start and stop requests into PPP links and carries a link's life back to the network core.
 * attach() registers handlers with the manager. A start request goes from the permission check
 * through the connect command to a record kept by the manager, which carries the
 * post-configuration that connectionEstablished() later runs. Both handlers leave their answer in
 * client.reply. The controller is the shared state: handlers, bus publication, shutdown and the
 * replacement check all use it, so the command manager must not dispatch these requests once the
 * QXConnections object is gone.
 */
#include "QXConnections.h"

#include "QXCommandManager.h"
#include "QXNetClient.h"
#include "QXNetCommandsSrv.h"
#include "QXNetConnectCommandSrv.h"
#include "QXNetPostConfigCommandSrv.h"
#include "QXNetSessionMgrEnv.h"
#include "QXPppLogs.h"

#include "QXNetCore/QXNetPrefs.h"
#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/sysconfig/pppbus.h"
#include "corvilo/sysconfig/ppplink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <climits>
#include <syslog.h>
#include <unistd.h>

namespace qxnetmgr {

using corvilo::sysconfig::PppController;

namespace {

// Without a registered network events handler there is nobody to tell, and the call does nothing.
void tellSessions()
{
    if (QXNetCfgHandler* h = QXSystemConfiguration::getInstance()->getNetEventsHandler())
        h->fireIfStatusChanged(nullptr);
}

}  // namespace

// The lookup by service id may find nothing, for instance for a service no longer in the
// preferences; that is logged and nothing is restored.
void QXNetCoreConnections::restoreService(const QString& serviceId)
{
    QXNetService* service = (*QXNetPrefs::getInstance())[serviceId];
    if (!service) {
        logEx(LOG_ERR, kLogError, "qxnetmgr error: %s. In %s, line %d.\n", "Connection failed. Service not found",
              __FILE__, __LINE__);
        return;
    }
    service->restore();
}

// The order matters: the post-configuration runs first, so that the service update and then the
// sessions see the link with its settings applied. A connection without a post-configuration
// object skips only that step.
void QXNetCoreConnections::connectionEstablished(QXNetConnection& connection)
{
    if (connection.postConfig)
        connection.postConfig->exec();
    QXNetPrefs::getInstance()->updateServices();
    tellSessions();
}

// Every path sets client.reply exactly once: a status message on refusal or failure, the service
// id on success. The connection is handed to the manager only after the command has succeeded.
void startConnection(QXCommandManager& manager, PppController& controller, QXNetClient& client)
{
    log(LOG_INFO, kLogManager, "Start new connection...");
    if (!manager.mayControl(client, nullptr)) {
        client.reply = std::make_unique<QXNetReturnStatusCommandSrv>(client.descriptor, QXNetMsgReturnStatus,
                                                                     QXNetStatusCommandFailed, 0);
        return;
    }
    // The callback captures the manager by reference and passes on the changes of the link, so the
    // manager has to outlive whatever keeps the callback.
    QXNetConnectCommandSrv command(manager, controller, [&manager](const QString& sid, int status, int phase) {
        log(LOG_INFO, kLogManager, "Network connection changed...");
        manager.connectionChanged(sid, status, phase);
    });
    // The parameters come first because the duplicate check needs the device name they yield. A
    // device that already has a connection is answered with QXNetStatusAlreadyConnected and exec()
    // is not called, so the running link is left alone.
    int status = command.addParam(client);
    if (status == 0 && manager.findConnectionByDeviceName(command.connection()->deviceName)) {
        log(LOG_INFO, kLogManager, "We already have this connection");
        status = QXNetStatusAlreadyConnected;
    } else if (status == 0) {
        status = command.exec();
    }
    // One exit serves three cases: parameters refused, device already connected, and a failed
    // exec().
    if (status != 0) {
        client.reply = std::make_unique<QXNetReturnStatusCommandSrv>(client.descriptor, QXNetMsgReturnStatus,
                                                                     static_cast<uint32_t>(status), 0);
        return;
    }
    std::shared_ptr<QXNetConnection> connection = command.getReturnValue();
    // Attached before the manager gets the connection, so that a connection found through the
    // manager already has the post-configuration that connectionEstablished() looks for.
    connection->postConfig = std::make_shared<QXNetPostConfigCommandSrv>(connection->serviceId);
    connection->postConfig->addParam(client);
    manager.addConnection(connection);
    const QByteArray sid = connection->serviceId.toUtf8();
    // What the sessions check will hold the link to (0: no limit).
    logEx(LOG_INFO, kLogManager, "Limits of the connection for the service %s: time %.0f s, bytes %u, idle time %.0f s",
          sid.constData(), connection->timeLimit, connection->bytesLimit, connection->idleLimit);
    // The service id is the success answer; the client gets no separate status message.
    auto reply = std::make_unique<QXNetReturnSIDCommandSrv>(client.descriptor, 0);
    reply->addParam(sid);
    client.reply = std::move(reply);
    logEx(LOG_INFO, kLogManager, "Send '%s' to client", sid.constData());
}

void stopConnection(QXCommandManager& manager, PppController& controller, QXNetClient& client)
{
    QXNetDisconnectCommandSrv command(manager, controller);
    command.addParam(client);
    // The sessions are brought up to date before the link goes.
    tellSessions();
    const int status = command.exec();
    // Only the bit of value 2 counts: properties 2 or 3 make the client wait, 1 or 4 do not. The
    // client is added only if the stop succeeded and the manager still knows the connection of
    // that service.
    if (status == 0 && (command.requestProperties() & 2)) {
        if (QXNetConnection* c = manager.findConnectionByServiceId(command.getReturnValue().second))
            manager.addWaitingClient(*c, &client);
    }
    client.reply = std::make_unique<QXNetReturnStatusCommandSrv>(client.descriptor, QXNetMsgReturnStatus,
                                                                 static_cast<uint32_t>(status), 0);
}

// A null backend selects the factory named by the environment. The controller is held by a shared
// pointer because attach() also hands it to the process-wide link source.
QXConnections::QXConnections(std::unique_ptr<corvilo::sysconfig::PppBackendFactory> backend)
    : m_controller(std::make_shared<PppController>(backend ? std::move(backend) : PppController::factoryFromEnvironment()))
{
}

QXConnections::~QXConnections()
{
    // The timer's callback uses this object and the bus object was built on the controller, so
    // both go before the controller. The link source is cleared only while it is still this
    // controller; one set later by someone else stays.
    m_replacedCheck.reset();
    m_bus.reset();
    if (corvilo::sysconfig::pppLinkSource() == m_controller)
        corvilo::sysconfig::setPppLinkSource(nullptr);
}

// The handlers keep plain references to the manager and the controller and do not extend the life
// of either.
void QXConnections::attach(QXCommandManager& manager)
{
    PppController& controller = *m_controller;
    manager.setHandler(QXNetMsgStartConnection,
                       [&manager, &controller](QXNetClient& c) { startConnection(manager, controller, c); });
    manager.setHandler(QXNetMsgStopConnection,
                       [&manager, &controller](QXNetClient& c) { stopConnection(manager, controller, c); });
    manager.setHandler(QXNetMsgPppLog, [](QXNetClient& c) { handOutPppLog(c); });
    corvilo::sysconfig::setPppLinkSource(m_controller);
    logEx(LOG_INFO, kLogManager, "PPP controller backend: %s", controller.backendName().toUtf8().constData());
}

// Asks every running link to stop, then waits for all of them together, so the limit covers the
// whole set and not each link.
void QXConnections::shutdown(int limitMs)
{
    const QStringList running = m_controller->activeServices();
    if (running.isEmpty())
        return;
    logEx(LOG_INFO, kLogManager, "Stop %d running connection(s)", static_cast<int>(running.size()));
    for (const QString& sid : running)
        m_controller->stopLink(sid, true);
    QElapsedTimer timer;
    timer.start();
    // Events are processed here because the caller's event loop is blocked meanwhile. The limit is
    // tested between rounds of up to about 60 ms plus the work of the handlers, so the wait can
    // run slightly over it.
    while (!m_controller->activeServices().isEmpty() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

bool QXConnections::programReplaced(const QString& exeLink)
{
    char target[PATH_MAX];
    // readlink() adds no terminating NUL, so its result is used as the length. An unreadable or
    // empty link counts as not replaced, which keeps the daemon running.
    const ssize_t n = ::readlink(QFile::encodeName(exeLink).constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    // The kernel marks the link of a file that was unlinked (dpkg renames the new one over it).
    return QByteArray(target, static_cast<qsizetype>(n)).endsWith(" (deleted)");
}

// A second call replaces the timer, and with it the earlier callback. Deleting the timer also ends
// the connection, so the captured object pointer is not used after the destructor.
void QXConnections::leaveWhenReplaced(std::function<void()> leave, int checkMs, const QString& exeLink)
{
    m_replacedCheck = std::make_unique<QTimer>();
    m_replacedCheck->setInterval(checkMs);
    QObject::connect(m_replacedCheck.get(), &QTimer::timeout, [this, leave = std::move(leave), exeLink] {
        // Both conditions are looked at afresh on each tick: a replacement noticed while a link
        // runs is simply found again on a later tick, once no link is left.
        if (!m_controller->activeServices().isEmpty() || !programReplaced(exeLink))
            return;
        log(LOG_NOTICE, kLogDaemon, "The program was replaced and no link runs: leaving for the new one");
        // Stopped before leave() so that another tick cannot call it a second time while the
        // daemon is winding down.
        m_replacedCheck->stop();
        leave();
    });
    m_replacedCheck->start();
}

// The status object is built on the controller and must not outlive it; the destructor keeps to
// that order.
bool QXConnections::publish(QDBusConnection bus)
{
    m_bus = std::make_unique<corvilo::sysconfig::PppStatusBus>(*m_controller);
    if (!m_bus->publish(bus)) {
        logEx(LOG_ERR, kLogError, "Connection status not published on the bus: %s",
              m_bus->errorString().toUtf8().constData());
        return false;
    }
    return true;
}

}  // namespace qxnetmgr
