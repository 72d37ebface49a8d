#include "ConnectionStatusListener.h"

#include "QXNetWorker/QXNetMgrStarter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <algorithm>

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
    if (!m_connected)
        return;
    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kConnectionService), bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { daemonOwnerChanged(newOwner); });
    m_knock.setSingleShot(true);
    connect(&m_knock, &QTimer::timeout, this, [this] { knock(); });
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

void ConnectionStatusListener::daemonOwnerChanged(const QString& newOwner)
{
    if (newOwner.isEmpty()) {
        // The daemon ended, and no link outlives it (its successor ends what is left). The
        // record may not have heard of the link yet: the end is told whatever it holds.
        m_knockMs = kFirstKnockMs;
        m_knock.start(m_knockMs);
        tell(0, 0, true);
        return;
    }
    m_knock.stop();
    readStatusAgain();
}

void ConnectionStatusListener::knock()
{
    // A connection to the socket starts the daemon where systemd listens on it; the bus name
    // that the daemon then takes ends the knocking.
    QXNetMgrStarter::daemonAnswers();
    m_knockMs = std::min(m_knockMs * 2, kLongestKnockMs);
    m_knock.start(m_knockMs);
}

void ConnectionStatusListener::readStatusAgain()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kConnectionService),
                                                       QString::fromLatin1(kConnectionPath),
                                                       QString::fromLatin1(kConnectionInterface), QStringLiteral("GetStatus"));
    call << m_serviceId;
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusMessage reply = pending->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return;
        tell(reply.arguments().at(0).toInt(), reply.arguments().at(1).toInt(), false);
    });
}

void ConnectionStatusListener::tell(int status, int pppStatus, bool always)
{
    // From the event loop, not inside the bus's signal: the record's owner may drop this
    // listener in its callback.
    QMetaObject::invokeMethod(
        this,
        [this, status, pppStatus, always] {
            if (!m_record || (!always && m_record->status == status && m_record->pppStatus == pppStatus))
                return;
            statusChanged(m_serviceId, status, pppStatus);
        },
        Qt::QueuedConnection);
}

}  // namespace qxnetworker
