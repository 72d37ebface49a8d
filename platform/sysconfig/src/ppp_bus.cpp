/*
 * Shows the state of PPP links on D-Bus. An observer on the controller turns each announced phase
 * into the StatusChanged signal, and GetStatus() answers queries straight from the controller.
 * publish() has to succeed before clients can reach either.
 */
#include "corvilo/sysconfig/pppbus.h"

#include "corvilo/sysconfig/pppcontroller.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QPointer>

namespace corvilo::sysconfig {

PppStatusBus::PppStatusBus(PppController& controller, QObject* parent) : QObject(parent), m_controller(controller)
{
    // The observer is not taken back on destruction; the guarded pointer makes it do nothing once
    // this object is gone.
    QPointer<PppStatusBus> self(this);
    m_controller.addObserver([self](const QString& sid, int status, int phase) {
        if (self)
            Q_EMIT self->StatusChanged(sid, status, phase);
    });
}

PppStatusBus::~PppStatusBus()
{
    if (m_published) {
        QDBusConnection bus(m_connectionName);
        bus.unregisterObject(QString::fromLatin1(kPath));
        bus.unregisterService(QString::fromLatin1(kService));
    }
}

bool PppStatusBus::publish(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        m_error = bus.lastError().message();
        if (m_error.isEmpty())
            m_error = QStringLiteral("not connected to the bus");
        return false;
    }
    // The object is registered before the name, so a client that sees the name finds the object
    // there.
    if (!bus.registerObject(QString::fromLatin1(kPath), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        m_error = QStringLiteral("cannot register the object: ") + bus.lastError().message();
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(kService))) {
        m_error = QStringLiteral("cannot own the name: ") + bus.lastError().message();
        bus.unregisterObject(QString::fromLatin1(kPath));
        return false;
    }
    m_connectionName = bus.name();
    m_published = true;
    return true;
}

int PppStatusBus::GetStatus(const QString& serviceId, int& pppStatus)
{
    pppStatus = 0;
    if (!PppController::isValidServiceId(serviceId))
        return kPppInvalid;
    // A valid id without a link reads as a default PppLinkState.
    const PppLinkState s = m_controller.linkState(serviceId);
    pppStatus = s.phase;
    return s.status;
}

}  // namespace corvilo::sysconfig
