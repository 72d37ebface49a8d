/*
 * Brings a modem's PPP link up and takes it down for a client request. To start, addParam checks
 * the device and the requester, then fills two objects from the parameters: a network service that
 * is not yet registered and a connection record. exec registers the service, creates and starts
 * the link under the new service id, and puts the link into the record, which the caller then
 * takes with getReturnValue. To stop, a service id is found, directly or from a device name, and
 * the controller is asked for a link object on which to call stop. addParam must succeed before
 * the start command's exec.
 */
#include "QXNetConnectCommandSrv.h"

#include "QXCommandManager.h"
#include "QXConnectScript.h"
#include "QXNetClient.h"
#include "QXPppLogs.h"
#include "QXRequester.h"
#include "QXNetSessionMgrEnv.h"

#include "QXNetCore/QXNetPrefs.h"
#include "QXNetCore/QXNetService.h"

#include "corvilo/error.h"
#include "corvilo/sysconfig/devices.h"

#include <syslog.h>

namespace qxnetmgr {

using corvilo::sysconfig::PppConnection;
using corvilo::sysconfig::PppController;

QXNetConnectCommandSrv::QXNetConnectCommandSrv(QXCommandManager& manager, PppController& controller,
                                               PppConnection::Callback callback)
    : m_manager(manager), m_controller(controller), m_callback(std::move(callback))
{
}

// Defined here because the header only forward-declares QXNetService, and the unique_ptr holding
// one needs the complete type to destroy it.
QXNetConnectCommandSrv::~QXNetConnectCommandSrv() = default;

// The two references must be bound even though the body refuses the copy; the service, record,
// callback and script are not carried over.
QXNetConnectCommandSrv::QXNetConnectCommandSrv(const QXNetConnectCommandSrv& other)
    : QXNetAbstractCommandSrv(other), m_manager(other.m_manager), m_controller(other.m_controller)
{
    QX_THROW("Copy constructor not supported");
}

QXNetConnectCommandSrv& QXNetConnectCommandSrv::operator=(const QXNetConnectCommandSrv&)
{
    QX_THROW("Operator = not supported");
}

int QXNetConnectCommandSrv::addParam(QXNetClient& client)
{
    // Runs first because the parameter getters used below read the map it fills.
    QXNetAbstractCommandSrv::addParam(client);
    // The requesting user: the peer, or the user a root peer acts for (parameter 18).
    m_requester = client.peerUid;
    // Parameter 18 counts only from root: a root peer naming 501 makes m_requester 501, while peer
    // 501 naming 0 stays 501. The device check, the script check and ownerUid all use this value,
    // so it has to be settled before them.
    if (const auto uid = getNumberParam(QXNetParamUserID); uid && client.peerUid == 0)
        m_requester = static_cast<uid_t>(static_cast<uint32_t>(*uid));
    m_connection = std::make_shared<QXNetConnection>();
    // A non-root peer's sessions always go to its own store, whatever it names.
    if (client.peerUid != 0)
        m_connection->userId = client.peerUid;
    // The steps from here go from cheap checks to real work, and a refusal returns before
    // m_service exists. After such a status exec must not be called, since it dereferences
    // m_service.
    const auto device = getStringParam(QXNetParamDeviceName);
    if (!device)
        return QXNetStatusNoDeviceName;
    // The name reaches paths and the PPP controller: only a plain device name is taken.
    if (!corvilo::sysconfig::isValidDeviceName(*device)) {
        log(LOG_ERR, kLogError, "Invalid device name in the start request");
        return QXNetStatusServiceNotCreated;
    }
    // The line must be a serial line that the requester may open alone (as pppd asks of an
    // unprivileged caller): no console, terminal or other device, no modem port closed to them.
    QString refusal;
    if (!requesterMayUseTty(*device, m_requester, &refusal)) {
        logEx(LOG_ERR, kLogError, "Device refused in the start request: %s", refusal.toUtf8().constData());
        return QXNetStatusStartFailed;
    }
    // ownerUid is the user the request acts for and later selects the PPP log, while userId names
    // the session's user and may be set separately by restoreSessionUID.
    m_connection->ownerUid = m_requester;
    m_service = QXNetPrefs::getInstance()->createServiceForDevice(*device);

    // These run in order once both m_service and m_connection exist, as each writes into one of
    // them without a null check. Absent parameters are skipped with status 0; of this list only
    // updateConnectScriptPath can return a failure.
    static constexpr Updater kUpdaters[] = {
        &QXNetConnectCommandSrv::updateProviderName,     &QXNetConnectCommandSrv::updateAuthName,
        &QXNetConnectCommandSrv::updatePassword,         &QXNetConnectCommandSrv::updateDNSAddrs,
        &QXNetConnectCommandSrv::updateDialNumber,       &QXNetConnectCommandSrv::updateTimeLimit,
        &QXNetConnectCommandSrv::updateBytesLimit,       &QXNetConnectCommandSrv::updateIdleTime,
        &QXNetConnectCommandSrv::updateConnectScriptPath, &QXNetConnectCommandSrv::restoreSessionId,
        &QXNetConnectCommandSrv::restoreSessionUID,      &QXNetConnectCommandSrv::restoreUserName,
        &QXNetConnectCommandSrv::updateAdditionalInfo,   &QXNetConnectCommandSrv::updateIdleReminderTime,
        &QXNetConnectCommandSrv::updateDeviceDescription};
    for (Updater u : kUpdaters) {
        if (const int status = (this->*u)())
            return status;
    }
    m_connection->requestWord = requestWord();
    // Taken from the service rather than the request, so that the record and the registration in
    // exec use the same name.
    m_connection->deviceName = m_service->getDeviceName();
    return 0;
}

int QXNetConnectCommandSrv::updateStringParamForService(uint32_t id, void (QXNetService::*setter)(const QString&))
{
    // Without the parameter the setter is not called, and the service keeps what
    // createServiceForDevice gave it. The plain pointer is needed because unique_ptr has no ->*
    // operator.
    if (const auto v = getStringParam(id))
        (m_service.get()->*setter)(*v);
    return 0;
}

int QXNetConnectCommandSrv::updateProviderName()
{
    return updateStringParamForService(QXNetParamProviderName, &QXNetService::setProviderName);
}

int QXNetConnectCommandSrv::updateAuthName()
{
    return updateStringParamForService(QXNetParamAuthName, &QXNetService::setAuthName);
}

int QXNetConnectCommandSrv::updatePassword()
{
    return updateStringParamForService(QXNetParamAuthPassword, &QXNetService::setPassword);
}

int QXNetConnectCommandSrv::updateDNSAddrs()
{
    // The whole list is handed over in one call; an absent parameter leaves the service's
    // addresses alone.
    if (const auto v = getStringArrayParam(QXNetParamDNSAddresses))
        m_service->setDNSAddrs(*v);
    return 0;
}

int QXNetConnectCommandSrv::updateDialNumber()
{
    return updateStringParamForService(QXNetParamDialNumber, &QXNetService::setDialNumber);
}

int QXNetConnectCommandSrv::updateTimeLimit()
{
    // The number is read as unsigned, so -1 on the wire means 4294967295 seconds' worth of count
    // rather than a negative limit.
    if (const auto v = getNumberParam(QXNetParamTimeLimit))
        m_connection->timeLimit = static_cast<double>(static_cast<uint32_t>(*v));
    return 0;
}

int QXNetConnectCommandSrv::updateBytesLimit()
{
    if (const auto v = getNumberParam(QXNetParamBytesLimit))
        m_connection->bytesLimit = static_cast<uint32_t>(*v);
    return 0;
}

int QXNetConnectCommandSrv::updateIdleTime()
{
    if (const auto v = getNumberParam(QXNetParamIdleTime))
        m_connection->idleLimit = static_cast<double>(static_cast<uint32_t>(*v));
    return 0;
}

int QXNetConnectCommandSrv::updateConnectScriptPath()
{
    const auto path = getStringParam(QXNetParamConnectScript);
    if (!path)
        return 0;
    QString reason;
    // The script is read now, with the requester's uid and not the daemon's, and exec passes this
    // text to the link. A change to the file after this point does not alter m_script. A refusal
    // ends the start request, whereas a request without a script goes on with m_script empty.
    const auto text = readConnectScript(*path, m_requester, &reason);
    if (!text) {
        logEx(LOG_ERR, kLogError, "Connect script refused: %s", reason.toUtf8().constData());
        return QXNetStatusStartFailed;
    }
    m_service->setConnectScriptPath(*path);
    m_script = *text;
    return 0;
}

int QXNetConnectCommandSrv::restoreSessionId()
{
    if (const auto v = getNumberParam(QXNetParamLoginSessionID)) {
        m_connection->loginSessionId = static_cast<uint32_t>(*v);
        // Printed as signed, so an id above 2147483647 appears negative in the log although the
        // stored value is right.
        logEx(LOG_INFO, kLogDebug, "QXNetConnnectCommandSrv: Login Session ID: %d", static_cast<int>(*v));
    }
    return 0;
}

int QXNetConnectCommandSrv::restoreSessionUID()
{
    // addParam has already set userId to the peer's uid for a non-root client; returning here
    // keeps parameter 18 from overwriting it.
    if (client() && client()->peerUid != 0)
        return 0;
    if (const auto v = getNumberParam(QXNetParamUserID)) {
        m_connection->userId = static_cast<uid_t>(static_cast<uint32_t>(*v));
        logEx(LOG_INFO, kLogDebug, "QXNetConnnectCommandSrv: Login Session UID: %d", static_cast<int>(*v));
    }
    return 0;
}

int QXNetConnectCommandSrv::restoreUserName()
{
    // The user's name comes from the account of the checked uid, not from the client's text.
    if (!getStringParam(QXNetParamUserName))
        return 0;
    if (const auto user = requestUser()) {
        m_connection->userName = user->name;
        logEx(LOG_INFO, kLogDebug, "QXNetConnnectCommandSrv: Login Session User Name: %s",
              user->name.toUtf8().constData());
    }
    return 0;
}

int QXNetConnectCommandSrv::updateAdditionalInfo()
{
    if (const auto v = getStringParam(QXNetParamAdditionalInfo))
        m_connection->additionalInfo = *v;
    return 0;
}

int QXNetConnectCommandSrv::updateIdleReminderTime()
{
    // The 64-bit argument holds the full unsigned range, so 4294967295 stays positive.
    if (const auto v = getNumberParam(QXNetParamIdleReminder))
        m_service->setIdleReminderTimer(static_cast<qint64>(static_cast<uint32_t>(*v)));
    return 0;
}

int QXNetConnectCommandSrv::updateDeviceDescription()
{
    return updateStringParamForService(QXNetParamDeviceDescription, &QXNetService::setUserDefinedName);
}

int QXNetConnectCommandSrv::exec()
{
    log(LOG_INFO, kLogManager, "Start new connection...");
    // Registers the service and yields the id that ties together the record, the link and later
    // stop requests. An empty id means that registration failed, and nothing is dialled.
    const QString sid =
        QXNetPrefs::getInstance()->addActiveServiceForDevice(m_service->getDeviceName(), m_service->getUserDefinedName());
    if (sid.isEmpty()) {
        log(LOG_ERR, kLogError, "Error create network service for device.");
        return QXNetStatusServiceNotCreated;
    }
    m_connection->serviceId = sid;
    logEx(LOG_INFO, kLogManager, "Try to create connection for service: %s", sid.toUtf8().constData());
    // The link is held locally until start succeeds, so on a failure the link object is destroyed
    // on return and the record never holds one that did not start.
    std::unique_ptr<PppConnection> link = m_controller.createConnection(sid, m_callback);
    if (!link) {
        log(LOG_ERR, kLogError, "Error create new connection!!!");
        return QXNetStatusConnectionNotCreated;
    }
    // pppd's log of this connection replaces the owner's earlier one; the link goes up without it
    // when root's folder cannot take it.
    QString why;
    const QString logFile = preparePppLog(m_connection->ownerUid, &why);
    if (logFile.isEmpty())
        logEx(LOG_ERR, kLogError, "No log file for pppd: %s", why.toUtf8().constData());
    // m_script is empty when the request named no script, and logFile is empty when no log could
    // be prepared; neither stops the start.
    if (!link->start(m_service->scGetPreferences(), m_script, logFile)) {
        logEx(LOG_ERR, kLogError, "Error start new connection: %s", link->errorString().toUtf8().constData());
        return QXNetStatusStartFailed;
    }
    // Tests the bit of value 2 in the request's properties: 3 or 2 records the client as waiting,
    // 1 does not.
    if ((requestProperties() & 2) && client())
        m_connection->waitingClient = client();
    // From here the record owns the link, and it lives on after this command once the handler has
    // taken the record.
    m_connection->link = std::move(link);
    return 0;
}

// ---- stop ----

QXNetDisconnectCommandSrv::QXNetDisconnectCommandSrv(QXCommandManager& manager, PppController& controller)
    : m_manager(manager), m_controller(controller)
{
}

QXNetDisconnectCommandSrv::QXNetDisconnectCommandSrv(QXCommandManager& manager, PppController& controller,
                                                     const QString& serviceId)
    : m_manager(manager), m_controller(controller), m_serviceId(serviceId)
{
}

int QXNetDisconnectCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractCommandSrv::addParam(client);
    // Overwrites an id given to the constructor only when the message carries one.
    if (const auto sid = getStringParam(QXNetParamServiceID))
        m_serviceId = *sid;
    if (const auto device = getStringParam(QXNetParamDeviceName))
        m_deviceName = *device;
    return 0;
}

int QXNetDisconnectCommandSrv::exec()
{
    // A service id wins over a device name, which is then not looked at. The device path stores
    // the id it finds in m_serviceId, so getReturnValue can report it afterwards.
    if (m_serviceId.isEmpty()) {
        if (m_deviceName.isEmpty() || !corvilo::sysconfig::isValidDeviceName(m_deviceName))
            return QXNetStatusNoServiceOrDevice;
        QXNetPrefs* registry = QXNetPrefs::getInstance();
        QXNetService* service = registry->findServiceByDeviceName(m_deviceName);
        if (!service) {
            // The registry's list may be out of date, so it is refreshed once and searched again
            // before falling back to the manager's own connections.
            registry->updateServices();
            service = registry->findServiceByDeviceName(m_deviceName);
        }
        if (service)
            m_serviceId = service->getUUID();
        else if (const auto sid = m_manager.findServiceIdByDeviceName(m_deviceName))
            m_serviceId = *sid;
        else
            return QXNetStatusNoServiceOrDevice;
    }
    // Checked after the id is resolved, so that naming a device is held to the same rule as naming
    // a service. A command built with just a service id has no client and skips the check.
    if (client() && !m_manager.mayControl(*client(), m_manager.findConnectionByServiceId(m_serviceId)))
        return QXNetStatusCommandFailed;
    // This object serves only to stop the service with this id and is destroyed on return; the
    // empty callback means that this command asks for no status reports.
    std::unique_ptr<PppConnection> link = m_controller.createConnection(m_serviceId, {});
    if (!link)
        return QXNetStatusConnectionNotCreated;
    if (!link->stop(true)) {
        log(LOG_ERR, kLogError, "Error close connection");
        return QXNetStatusStopFailed;
    }
    log(LOG_INFO, kLogManager, "Connection closed successfully");
    return 0;
}

}  // namespace qxnetmgr
