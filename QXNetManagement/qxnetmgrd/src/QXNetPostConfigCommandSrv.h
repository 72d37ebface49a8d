// What the daemon applies to a link it started once the link reports "connected": DNS servers
// from the request when the peer gave none, and the MTU of the PPP interface.
#pragma once

#include "QXNetCommandsSrv.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qxnetmgr {

inline constexpr uint32_t QXNetStatusMTUFailed = 22;

class QXNetSetupDNSCommandSrv final : public QXNetAbstractCommandSrv {
public:
    explicit QXNetSetupDNSCommandSrv(const QString& serviceId) : m_serviceId(serviceId) {}
    QXNetSetupDNSCommandSrv(const QXNetSetupDNSCommandSrv&);
    QXNetSetupDNSCommandSrv& operator=(const QXNetSetupDNSCommandSrv&);
    // Copies parameter 5 (the request message is gone by the time exec runs).
    int addParam(QXNetClient& client) override;
    int exec() override;

private:
    QString m_serviceId;
    std::optional<QStringList> m_addresses;
};

class QXNetInterfaceTuneCommandSrv final : public QXNetAbstractCommandSrv {
public:
    explicit QXNetInterfaceTuneCommandSrv(const QString& serviceId) : m_serviceId(serviceId) {}
    QXNetInterfaceTuneCommandSrv(const QXNetInterfaceTuneCommandSrv&);
    QXNetInterfaceTuneCommandSrv& operator=(const QXNetInterfaceTuneCommandSrv&);
    // Copies parameter 25.
    int addParam(QXNetClient& client) override;
    int exec() override;

private:
    QString m_serviceId;
    std::optional<uint32_t> m_mtu;
};

class QXNetPostConfigCommandSrv final : public QXNetAbstractCommandSrv {
public:
    explicit QXNetPostConfigCommandSrv(const QString& serviceId);
    QXNetPostConfigCommandSrv(const QXNetPostConfigCommandSrv&);
    QXNetPostConfigCommandSrv& operator=(const QXNetPostConfigCommandSrv&);
    int addParam(QXNetClient& client) override;
    // DNS first, then MTU; the DNS status when it is not 0, else the MTU status.
    int exec() override;

private:
    QString m_serviceId;
    QXNetSetupDNSCommandSrv m_dns;
    QXNetInterfaceTuneCommandSrv m_tune;
};

}  // namespace qxnetmgr
