/*
 * Carries notifications between processes as D-Bus signals on one fixed path, interface and signal
 * name. post() sends name, object and user info as the signal's three arguments. addObserver()
 * subscribes to that signal when the first observer comes and records the handler, and onPost()
 * hands an arriving signal to the entries whose filters fit. The filtering happens in this
 * process, not on the bus.
 */
#include "corvilo/QXDistributedNotificationCenter.h"

#include <QDBusMessage>
#include <QDebug>

QXDistributedNotificationCenter::QXDistributedNotificationCenter(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
}

QXDistributedNotificationCenter::~QXDistributedNotificationCenter()
{
    if (m_listening)
        m_bus.disconnect(QString(), kPath, kInterface, kSignal, this,
                         SLOT(onPost(QString, QString, QVariantMap)));
}

QXDistributedNotificationCenter& QXDistributedNotificationCenter::defaultCenter()
{
    // Made on first use and not deleted, so its destructor, which talks to the bus, does not run
    // at program exit.
    static auto* center = new QXDistributedNotificationCenter(QDBusConnection::sessionBus());
    return *center;
}

bool QXDistributedNotificationCenter::post(const QString& name, const QString& object, const QVariantMap& userInfo)
{
    if (!m_bus.isConnected()) {
        qWarning().noquote() << "DistributedNotification: no session bus for" << name;
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kSignal);
    signal << name << object << userInfo;
    if (!m_bus.send(signal)) {
        qWarning().noquote() << "DistributedNotification: could not post" << name << ":"
                             << m_bus.lastError().message();
        return false;
    }
    // True means that the message was handed to the bus, not that anyone received it.
    return true;
}

void QXDistributedNotificationCenter::addObserver(const void* observer, const QString& name,
                                                  const QString& object, Handler handler)
{
    if (!m_listening && m_bus.isConnected()) {
        // The empty service name accepts the signal from any sender. When this fails the entry is
        // still recorded, and the next addObserver() tries again.
        m_listening = m_bus.connect(QString(), kPath, kInterface, kSignal, this,
                                    SLOT(onPost(QString, QString, QVariantMap)));
        if (!m_listening)
            qWarning().noquote() << "DistributedNotification: cannot listen:" << m_bus.lastError().message();
    }
    m_entries.push_back({observer, name, object, std::move(handler)});
}

void QXDistributedNotificationCenter::removeObserver(const void* observer, const QString& name)
{
    std::erase_if(m_entries, [&](const Entry& e) {
        return e.observer == observer && (name.isEmpty() || e.name == name);
    });
}

void QXDistributedNotificationCenter::onPost(const QString& name, const QString& object, const QVariantMap& userInfo)
{
    // A handler may add or remove observers: walk a copy.
    const auto entries = m_entries;
    // An empty filter fits everything. Changes made by a handler count from the next signal on.
    for (const auto& e : entries) {
        if ((e.name.isEmpty() || e.name == name) && (e.object.isEmpty() || e.object == object))
            e.handler(name, object, userInfo);
    }
}
