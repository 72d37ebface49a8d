#include "QXPrioQueue.h"

#include <corvilo/error.h>

QXPrioQueue::QXPrioQueue(corvilo::Clock& clock) : m_clock(clock) {}

QXPrioQueue::~QXPrioQueue()
{
    stopExecution();
}

QXPrioQueue& QXPrioQueue::getInstance()
{
    static QXPrioQueue* queue = new QXPrioQueue();
    return *queue;
}

void QXPrioQueue::startExecution()
{
    // Two timers would run the queue twice as fast and the second could never be stopped.
    if (isRunning())
        return;
    if (!m_schedulerTimer) {
        m_schedulerTimer = m_clock.createTimer();
        m_schedulerTimer->setCallback([this] { scheduler(); });
    }
    m_schedulerTimer->start(corvilo::Millis(1000), true);
}

void QXPrioQueue::stopExecution()
{
    if (m_schedulerTimer)
        m_schedulerTimer->stop();
}

QList<QXPrioTask*>& QXPrioQueue::list(int prio)
{
    if (prio < 0 || prio > 2)
        QX_THROW(QStringLiteral("Priority %1 out of range 0 to 2").arg(prio).toStdString());
    return m_tasksByPrio[static_cast<size_t>(prio)];
}

void QXPrioQueue::addTaskDelayed(QXPrioTask* task, int prio)
{
    list(prio).append(task);
}

void QXPrioQueue::addTask(QXPrioTask* task, int prio)
{
    list(prio).append(task);
    if (isRunning())
        scheduler();
}

void QXPrioQueue::removeTask(QXPrioTask* task, int prio)
{
    list(prio).removeAll(task);
}

void QXPrioQueue::removeAllTasks()
{
    for (auto& l : m_tasksByPrio)
        l.clear();
}

void QXPrioQueue::scheduler()
{
    for (auto& l : m_tasksByPrio) {
        if (l.isEmpty())
            continue;
        // Taken off before it runs, so that a task may queue itself again or clear the queue.
        QXPrioTask* task = l.takeFirst();
        task->executeInBackground(*this);
        return;
    }
}

int QXPrioQueue::pendingTasks() const
{
    int n = 0;
    for (const auto& l : m_tasksByPrio)
        n += static_cast<int>(l.size());
    return n;
}
