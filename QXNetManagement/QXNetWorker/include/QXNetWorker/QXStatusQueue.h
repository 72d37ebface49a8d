// Collects status values that arrive in bursts and tells a delegate, once per tick of a steady
// timer, that the queue grew; a burst is worked off one status per tick and the newest status
// always stays.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>

namespace corvilo {
class Clock;
class Timer;
}  // namespace corvilo

namespace qxnetworker {

class QXNETWORKER_EXPORT QXStatusQueue {
public:
    // Starts a repeating timer of that interval on the clock (the system clock by default).
    explicit QXStatusQueue(double updateIntervalSeconds);
    QXStatusQueue(double updateIntervalSeconds, corvilo::Clock& clock);
    ~QXStatusQueue();
    QXStatusQueue(const QXStatusQueue&) = delete;
    QXStatusQueue& operator=(const QXStatusQueue&) = delete;

    // Who is told (not owned; forgotten when it is destroyed) and the name of the slot or
    // invokable method that is called on it without arguments.
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    void setAction(const QByteArray& method) { m_action = method; }

    // Appends status unless it is invalid or equal to the newest queued one.
    void addStatus(const QVariant& status);
    // The newest status, or an invalid value.
    QVariant status() const;
    qsizetype count() const { return m_queue.size(); }

    // One tick of the timer.
    void updateStatus();

private:
    QPointer<QObject> m_delegate;
    QByteArray m_action;
    std::unique_ptr<corvilo::Timer> m_timer;
    QList<QVariant> m_queue;
    qsizetype m_seenLength = 0;
};

}  // namespace qxnetworker
