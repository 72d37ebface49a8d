#include "ConnectionStatusListener.h"

#include <QDBusConnection>

namespace qxnetworker {

ConnectionStatusListener::ConnectionStatusListener(const QString& serviceId, QXNetBaseListener* record)
    : m_serviceId(serviceId), m_record(record)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Only the owner of the daemon's bus name is listened to.
    m_connected = bus.isConnected()
        && bus.connect(QString::fromLatin1(kConnectionService), QString::fromLatin1(kConnectionPath),
                       QString::fromLatin1(kConnectionInterface), QStringLiteral("StatusChanged"), this,
                       SLOT(statusChanged(QString, int, int)));
}

ConnectionStatusListener::~ConnectionStatusListener()
{
    if (m_connected) {
        QDBusConnection::systemBus().disconnect(QString::fromLatin1(kConnectionService), QString::fromLatin1(kConnectionPath),
                                                QString::fromLatin1(kConnectionInterface), QStringLiteral("StatusChanged"),
                                                this, SLOT(statusChanged(QString, int, int)));
    }
}

void ConnectionStatusListener::statusChanged(const QString& serviceId, int status, int pppStatus)
{
    if (serviceId != m_serviceId || !m_record)
        return;
    m_record->status = status;
    m_record->pppStatus = pppStatus;
    if (m_record->callback)
        m_record->callback(m_record);
}

}  // namespace qxnetworker
