/*
 * Applies DNS servers and an MTU to the service of a link, in two phases that may lie far apart.
 * addParam copies the values out of the client's request, and exec later works from those copies
 * alone. The combined command owns one DNS part and one MTU part for the same service id and
 * passes both phases on to them. The service is looked up by id in QXNetPrefs at exec time, so no
 * service pointer is held between the phases. A status of 0 means success.
 */
#include "QXNetPostConfigCommandSrv.h"

#include "QXNetSessionMgrEnv.h"

#include "QXNetCore/QXIfNet.h"
#include "QXNetCore/QXNetPrefs.h"

#include "corvilo/error.h"

#include <syslog.h>

namespace qxnetmgr {

namespace {

// The caller passes __LINE__ because the macro would otherwise expand to the line of this helper.
// __FILE__ can stay here, as the callers are in the same source file.
void logFailure(const char* text, int line)
{
    logEx(LOG_ERR, kLogError, "qxnetmgr error: %s. In %s, line %d.\n", text, __FILE__, line);
}

}  // namespace

// ---- DNS ----

QXNetSetupDNSCommandSrv::QXNetSetupDNSCommandSrv(const QXNetSetupDNSCommandSrv& other)
    : QXNetAbstractCommandSrv(other)
{
    // Copying compiles but ends in this exception at run time. The same holds for the assignment
    // below and for the other two commands.
    QX_THROW("Copy constructor not supported by QXNetSetupDNSCommandSrv class");
}

QXNetSetupDNSCommandSrv& QXNetSetupDNSCommandSrv::operator=(const QXNetSetupDNSCommandSrv&)
{
    QX_THROW("Operator '=' not supported by QXNetSetupDNSCommandSrv class");
}

int QXNetSetupDNSCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractCommandSrv::addParam(client);
    m_addresses = getStringArrayParam(QXNetParamDNSAddresses);
    // With the addresses copied, the parsed parameters and the client pointer are dropped, so exec
    // cannot reach a client that has gone in the meantime.
    m_params = QXNetParamMap();
    m_client = nullptr;
    return 0;
}

int QXNetSetupDNSCommandSrv::exec()
{
    log(LOG_INFO, kLogManager, "Check DNS Configuration...");
    QXNetService* service = (*QXNetPrefs::getInstance())[m_serviceId];
    if (!service) {
        logFailure("Error get service object by service UUID", __LINE__);
        return QXNetStatusCommandFailed;
    }
    const auto current = service->copyDNSAddrsFromDynamicStore();
    // Servers from the peer win: if the dynamic store already lists one address and the request
    // brought two, nothing is written. The request's list is used only when the store has none and
    // the list is not empty.
    if ((!current || current->isEmpty()) && m_addresses && !m_addresses->isEmpty()) {
        logEx(LOG_INFO, kLogManager,
              "Invalid DNS configuration for service '%s'. Install additional DNS addresses from client parameters.",
              m_serviceId.toUtf8().constData());
        if (!service->setDNSAddrsInDynamicStore(*m_addresses))
            logFailure("Error install additional DNS Servers", __LINE__);
    } else {
        log(LOG_INFO, kLogManager, "DNS configuration is valid.");
    }
    return 0;
}

// ---- MTU ----

QXNetInterfaceTuneCommandSrv::QXNetInterfaceTuneCommandSrv(const QXNetInterfaceTuneCommandSrv& other)
    : QXNetAbstractCommandSrv(other)
{
    QX_THROW("Copy constructor not supported by QXNetInterfaceTuneCommandSrv class");
}

QXNetInterfaceTuneCommandSrv& QXNetInterfaceTuneCommandSrv::operator=(const QXNetInterfaceTuneCommandSrv&)
{
    QX_THROW("Operator '=' not supported by QXNetInterfaceTuneCommandSrv class");
}

int QXNetInterfaceTuneCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractCommandSrv::addParam(client);
    // Without the parameter m_mtu stays unset, which exec tells apart from a value of 0.
    if (const auto v = getNumberParam(QXNetParamMTU))
        m_mtu = static_cast<uint32_t>(*v);
    m_params = QXNetParamMap();
    m_client = nullptr;
    return 0;
}

int QXNetInterfaceTuneCommandSrv::exec()
{
    log(LOG_INFO, kLogManager, "Tune Network Interface...");
    // This tests for presence, not for zero: no MTU in the request means nothing to do and
    // success, while a requested 0 would go on to setMTU.
    if (!m_mtu)
        return 0;
    QXNetPrefs* registry = QXNetPrefs::getInstance();
    QXNetService* service = (*registry)[m_serviceId];
    // The PPP interface appears with the link: bind the services to the live interfaces first.
    if (!service || !service->getNetInterface()) {
        registry->updateServices();
        // The pointer from before the refresh is not reused. Looking up again also covers a
        // service that the registry did not know the first time.
        service = (*registry)[m_serviceId];
    }
    if (!service) {
        logFailure("Error get service object by service UUID", __LINE__);
        return QXNetStatusCommandFailed;
    }
    QXIfNet* interface = service->getNetInterface();
    if (!interface) {
        logFailure("Network interface object not valid for service", __LINE__);
        return QXNetStatusCommandFailed;
    }
    logEx(LOG_INFO, kLogDebug, "Setting new MTU value: %d for interface: %s", static_cast<int>(*m_mtu),
          interface->getIfName());
    // A refused MTU has its own status, 22, so the caller can tell it from a missing service or
    // interface.
    if (!interface->setMTU(*m_mtu)) {
        logFailure("Error setup new MTU value", __LINE__);
        return QXNetStatusMTUFailed;
    }
    logEx(LOG_INFO, kLogManager, "Successful update MTU value for interface: %s", interface->getIfName());
    return 0;
}

// ---- both ----

QXNetPostConfigCommandSrv::QXNetPostConfigCommandSrv(const QString& serviceId)
    : m_serviceId(serviceId), m_dns(serviceId), m_tune(serviceId)
{
}

QXNetPostConfigCommandSrv::QXNetPostConfigCommandSrv(const QXNetPostConfigCommandSrv& other)
    : QXNetAbstractCommandSrv(other), m_dns(other.m_serviceId), m_tune(other.m_serviceId)
{
    QX_THROW("Copy constructor not supported by QXNetPostConfigCommandSrv class");
}

QXNetPostConfigCommandSrv& QXNetPostConfigCommandSrv::operator=(const QXNetPostConfigCommandSrv&)
{
    QX_THROW("Operator '=' not supported by QXNetPostConfigCommandSrv class");
}

int QXNetPostConfigCommandSrv::addParam(QXNetClient& client)
{
    m_dns.addParam(client);
    m_tune.addParam(client);
    return 0;
}

int QXNetPostConfigCommandSrv::exec()
{
    // Both parts run whatever the first one returns, so a DNS failure does not keep the MTU from
    // being set. With DNS 0 and MTU 22 the result is 22.
    const int dns = m_dns.exec();
    const int tune = m_tune.exec();
    return dns != 0 ? dns : tune;
}

}  // namespace qxnetmgr
