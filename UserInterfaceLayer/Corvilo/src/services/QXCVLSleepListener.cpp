/*
 * Relays logind's sleep signal to a callback and holds the sleep back through a delay lock. The
 * signal arrives at prepareForSleep, which passes it on; the lock is an open file descriptor kept
 * in m_lock. Taking and releasing it is left to the caller, who needs a new lock after a release
 * to delay the next sleep.
 */
#include "QXCVLSleepListener.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace cvl {

QXCVLSleepListener::QXCVLSleepListener(const QDBusConnection& systemBus, std::function<void(bool)> onSleep,
                                       QObject* parent)
    : QObject(parent), m_bus(systemBus), m_onSleep(std::move(onSleep))
{
    m_listening = m_bus.isConnected() &&
                  m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (!m_listening)
        qWarning("Sleep and wake cannot be followed: no system bus");
}

QXCVLSleepListener::~QXCVLSleepListener()
{
    if (m_listening)
        m_bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

bool QXCVLSleepListener::takeDelayLock()
{
    // A second take keeps the first descriptor, so one release is enough.
    if (m_lock.isValid())
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Corvilo")
         << QStringLiteral("The device is switched off before the computer sleeps") << QStringLiteral("delay");
    // Blocks until logind answers or the call fails.
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call);
    if (!reply.isValid() || !reply.value().isValid()) {
        qWarning().noquote() << QStringLiteral("No sleep delay lock: %1").arg(reply.error().message());
        return false;
    }
    m_lock = reply.value();
    return true;
}

// logind ends the inhibition once the last copy of the descriptor is closed; overwriting m_lock
// drops the copy held here.
void QXCVLSleepListener::releaseDelayLock() { m_lock = QDBusUnixFileDescriptor(); }

void QXCVLSleepListener::prepareForSleep(bool start)
{
    if (m_onSleep)
        m_onSleep(start);
}

}  // namespace cvl
