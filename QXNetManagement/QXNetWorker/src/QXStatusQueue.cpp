/*
 * Holds status values and tells a delegate about new ones on a timer rather than at once.
 * addStatus appends, and updateStatus calls the delegate when the queue has grown since the last
 * tick, then drops the oldest entry but keeps the last.
 */
#include "QXNetWorker/QXStatusQueue.h"

#include "corvilo/clock.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qxnetworker {

QXStatusQueue::QXStatusQueue(double updateIntervalSeconds) : QXStatusQueue(updateIntervalSeconds, corvilo::Clock::system())
{
}

QXStatusQueue::QXStatusQueue(double updateIntervalSeconds, corvilo::Clock& clock) : m_timer(clock.createTimer())
{
    // 0.25 gives 250 ms, 0 is raised to 1 ms, and NaN or infinity gives 1000 ms.
    const double ms = std::isfinite(updateIntervalSeconds) ? std::max(1.0, updateIntervalSeconds * 1000.0) : 1000.0;
    m_timer->setCallback([this] { updateStatus(); });
    m_timer->start(corvilo::Millis(static_cast<qint64>(ms)), true);
}

QXStatusQueue::~QXStatusQueue()
{
    m_timer->stop();
}

void QXStatusQueue::addStatus(const QVariant& status)
{
    if (!status.isValid())
        return;
    // Just neighbours are compared: A, A, B, A is stored as A, B, A.
    if (!m_queue.isEmpty() && m_queue.last() == status)
        return;
    m_queue.append(status);
}

QVariant QXStatusQueue::status() const
{
    return m_queue.isEmpty() ? QVariant() : m_queue.last();
}

void QXStatusQueue::updateStatus()
{
    if (m_queue.size() > m_seenLength && m_delegate && !m_action.isEmpty())
        QMetaObject::invokeMethod(m_delegate.data(), m_action.constData(), Qt::DirectConnection);
    if (m_queue.size() > 1)
        m_queue.removeFirst();
    m_seenLength = m_queue.size();
}

}  // namespace qxnetworker
