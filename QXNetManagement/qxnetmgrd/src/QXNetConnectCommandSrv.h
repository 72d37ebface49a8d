// The start and stop requests: a modem network service for the device, its PPP link through the
// PPP controller, and taking the link down again.
#pragma once

#include "QXNetCommandsSrv.h"
#include "QXNetConnection.h"

#include "corvilo/sysconfig/pppcontroller.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QXNetService;

namespace qxnetmgr {

class QXCommandManager;

class QXNetConnectCommandSrv final : public QXNetAbstractCommandSrv {
public:
    QXNetConnectCommandSrv(QXCommandManager& manager, corvilo::sysconfig::PppController& controller,
                           corvilo::sysconfig::PppConnection::Callback callback);
    ~QXNetConnectCommandSrv() override;
    QXNetConnectCommandSrv(const QXNetConnectCommandSrv&);
    QXNetConnectCommandSrv& operator=(const QXNetConnectCommandSrv&);

    // Reads the request into an unsaved service and a new connection record; a status on failure
    // (2 without a device name, 3 for a device name that is not valid, 6 for a refused script).
    int addParam(QXNetClient& client) override;
    int exec() override;
    // The connection (the handler takes it over).
    std::shared_ptr<QXNetConnection> getReturnValue() { return std::move(m_connection); }
    const std::shared_ptr<QXNetConnection>& connection() const { return m_connection; }

private:
    using Updater = int (QXNetConnectCommandSrv::*)();
    int updateStringParamForService(uint32_t id, void (QXNetService::*setter)(const QString&));
    int updateProviderName();
    int updateAuthName();
    int updatePassword();
    int updateDNSAddrs();
    int updateDialNumber();
    int updateTimeLimit();
    int updateBytesLimit();
    int updateIdleTime();
    int updateConnectScriptPath();
    int restoreSessionId();
    int restoreSessionUID();
    int restoreUserName();
    int updateAdditionalInfo();
    int updateIdleReminderTime();
    int updateDeviceDescription();

    QXCommandManager& m_manager;
    corvilo::sysconfig::PppController& m_controller;
    corvilo::sysconfig::PppConnection::Callback m_callback;
    std::shared_ptr<QXNetConnection> m_connection;
    std::unique_ptr<QXNetService> m_service;
    QByteArray m_script;
    uid_t m_requester = 0;
};

class QXNetDisconnectCommandSrv final : public QXNetAbstractCommandSrv {
public:
    QXNetDisconnectCommandSrv(QXCommandManager& manager, corvilo::sysconfig::PppController& controller);
    QXNetDisconnectCommandSrv(QXCommandManager& manager, corvilo::sysconfig::PppController& controller,
                              const QString& serviceId);
    // Reads parameter 11 (service id) and parameter 2 (device name).
    int addParam(QXNetClient& client) override;
    int exec() override;
    // The device name and the service id (given or found).
    std::pair<QString, QString> getReturnValue() const { return {m_deviceName, m_serviceId}; }

private:
    QXCommandManager& m_manager;
    corvilo::sysconfig::PppController& m_controller;
    QString m_deviceName;
    QString m_serviceId;
};

}  // namespace qxnetmgr
