/*
 * Passes D-Bus calls on to the service core and returns its answers. The service object holds the
 * core and the bus connection, and its two adaptors, one per interface, reach both through it. The
 * core is held by reference, so it must outlive the service. Client registration is not passed on
 * but answered with a D-Bus error.
 */
#include "QXCVLExternalCommService.h"

#include "QXCVLServiceCore.h"

namespace cvl {

QXCVLExternalCommService::QXCVLExternalCommService(QXCVLServiceCore& core, QDBusConnection bus)
    : m_core(core), m_bus(std::move(bus))
{
    // The adaptors are children of the service, which deletes them; QtDBus finds them as such when
    // the object is exported.
    new QXCVLExternalCommAdaptor(this);
    new QXCVLTlvmCommAdaptor(this);
}

QXCVLExternalCommAdaptor::QXCVLExternalCommAdaptor(QXCVLExternalCommService* service)
    : QDBusAbstractAdaptor(service), m_service(service)
{
}

void QXCVLExternalCommAdaptor::invokeProcess() { m_service->core().invokeProcess(); }
bool QXCVLExternalCommAdaptor::cvlIsBusy() { return m_service->core().cvlIsBusy(); }
bool QXCVLExternalCommAdaptor::cvlIsReadyForInvocation() { return m_service->core().cvlIsReadyForInvocation(); }
// The slot is declared Q_NOREPLY, so the caller does not wait for the configuration call to
// finish.
void QXCVLExternalCommAdaptor::invokeConfiguration() { m_service->core().invokeConfiguration(); }

QXCVLTlvmCommAdaptor::QXCVLTlvmCommAdaptor(QXCVLExternalCommService* service)
    : QDBusAbstractAdaptor(service), m_service(service)
{
}

bool QXCVLTlvmCommAdaptor::addProfileName(
    const QString& profileName, const QString& providerName, const QString& deviceName, const QString& protocol,
    const QString& userName, const QString& password, const QString& dnsAddresses, const QString& dialNumber,
    uint readSpeed, uint writeSpeed, const QString& modemName, const QString& coreInitString,
    const QString& connectInitString, uint deviceId, const QString& gprsSetup, const QString& operatorId,
    bool roaming, const QString& homeProviderName, const QString& homeOperatorId, const QString& pin,
    bool manualSelectedNetwork, const QString& imsi, const QString& imei)
{
    // Filled field by field because many neighbouring arguments share a type, and a swapped pair
    // would still compile. The parameter order defines the D-Bus signature, so changing it breaks
    // existing senders.
    QXCVLProfileHandOver v;
    v.profileName = profileName;
    v.providerName = providerName;
    v.deviceName = deviceName;
    v.protocol = protocol;
    v.userName = userName;
    v.password = password;
    v.dnsAddresses = dnsAddresses;
    v.dialNumber = dialNumber;
    v.readSpeed = readSpeed;
    v.writeSpeed = writeSpeed;
    v.modemName = modemName;
    v.coreInitString = coreInitString;
    v.connectInitString = connectInitString;
    v.deviceId = deviceId;
    v.gprsSetup = gprsSetup;
    v.operatorId = operatorId;
    v.roaming = roaming;
    v.homeProviderName = homeProviderName;
    v.homeOperatorId = homeOperatorId;
    v.pin = pin;
    v.manualSelectedNetwork = manualSelectedNetwork;
    v.imsi = imsi;
    v.imei = imei;
    return m_service->core().addProfileName(v);
}

bool QXCVLTlvmCommAdaptor::sendLastErrorCode(uint code, const QString& description)
{
    return m_service->core().sendLastErrorCode(code, description);
}

// QtDBus fills in the trailing QDBusMessage itself; it is not part of the signature that callers
// see.
bool QXCVLTlvmCommAdaptor::registerClient(const QString&, const QString&, const QDBusMessage& message)
{
    return fail(message, QStringLiteral("registerClient not implemented and not used"));
}

bool QXCVLTlvmCommAdaptor::unregisterClientWithName(const QString&, const QDBusMessage& message)
{
    return fail(message, QStringLiteral("unregisterClientWithName not implemented and not used"));
}

bool QXCVLTlvmCommAdaptor::fail(const QDBusMessage& message, const QString& reason)
{
    // Stops QtDBus from sending the return value as a normal reply, so the error is the call's
    // only answer and the false below never reaches the caller.
    message.setDelayedReply(true);
    m_service->bus().send(message.createErrorReply(QLatin1String(kNSExceptionError), reason));
    return false;
}

}  // namespace cvl
