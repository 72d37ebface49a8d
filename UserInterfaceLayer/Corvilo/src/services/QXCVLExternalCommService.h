// The application's service to the programs around it, on the session bus at
// /org/corvilo/QXCVLProfileModulName_sorvelat: org.corvilo.QXCVLExternalCommProtocol (readiness,
// the connect action, the configuration dialog) and org.corvilo.QXCVL_TlvmComunicationProtokol
// (profile hand-over, configurator errors).
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace cvl {

class QXCVLServiceCore;

// The D-Bus error the unimplemented client registration answers with.
inline constexpr char kNSExceptionError[] = "org.corvilo.NSException";

// The object registered at the service path; the two adaptors are its children.
class QXCVLExternalCommService : public QObject {
    Q_OBJECT
public:
    QXCVLExternalCommService(QXCVLServiceCore& core, QDBusConnection bus);
    QXCVLServiceCore& core() const { return m_core; }
    QDBusConnection& bus() { return m_bus; }

private:
    QXCVLServiceCore& m_core;
    QDBusConnection m_bus;
};

class QXCVLExternalCommAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.QXCVLExternalCommProtocol")
public:
    explicit QXCVLExternalCommAdaptor(QXCVLExternalCommService* service);

public Q_SLOTS:
    void invokeProcess();
    bool cvlIsBusy();
    bool cvlIsReadyForInvocation();
    Q_NOREPLY void invokeConfiguration();

private:
    QXCVLExternalCommService* m_service;
};

class QXCVLTlvmCommAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.QXCVL_TlvmComunicationProtokol")
public:
    explicit QXCVLTlvmCommAdaptor(QXCVLExternalCommService* service);

public Q_SLOTS:
    // Signature ssssssssuusssussbsssbss: the values as the sender decoded them.
    bool addProfileName(const QString& profileName, const QString& providerName, const QString& deviceName,
                        const QString& protocol, const QString& userName, const QString& password,
                        const QString& dnsAddresses, const QString& dialNumber, uint readSpeed, uint writeSpeed,
                        const QString& modemName, const QString& coreInitString, const QString& connectInitString,
                        uint deviceId, const QString& gprsSetup, const QString& operatorId, bool roaming,
                        const QString& homeProviderName, const QString& homeOperatorId, const QString& pin,
                        bool manualSelectedNetwork, const QString& imsi, const QString& imei);
    bool sendLastErrorCode(uint code, const QString& description);
    bool registerClient(const QString& client, const QString& name, const QDBusMessage& message);
    bool unregisterClientWithName(const QString& name, const QDBusMessage& message);

private:
    bool fail(const QDBusMessage& message, const QString& reason);
    QXCVLExternalCommService* m_service;
};

}  // namespace cvl
