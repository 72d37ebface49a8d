// Spaces out requests to the device: tasks wait in three lists by priority (0 most urgent), and a
// timer runs one task per second, always the oldest of the most urgent non-empty list.
#pragma once

#include <corvilo/clock.h>

#include <QList>

#include <array>
#include <memory>

class QXPrioQueue;

class QXPrioTask {
public:
    virtual ~QXPrioTask() = default;
    // Runs on the queue's thread.
    virtual void executeInBackground(QXPrioQueue& queue) = 0;
};

class QXPrioQueue {
public:
    explicit QXPrioQueue(corvilo::Clock& clock = corvilo::Clock::system());
    ~QXPrioQueue();
    QXPrioQueue(const QXPrioQueue&) = delete;
    QXPrioQueue& operator=(const QXPrioQueue&) = delete;

    // The process-wide queue (made on first use, on the calling thread).
    static QXPrioQueue& getInstance();

    // Starts the one-second timer on the calling thread. A running queue keeps its timer.
    void startExecution();
    void stopExecution();
    bool isRunning() const { return m_schedulerTimer && m_schedulerTimer->isActive(); }

    // Appends the task (priority 0 to 2; anything else throws).
    void addTaskDelayed(QXPrioTask* task, int prio);
    // Appends the task and, when the queue runs, runs one step at once.
    void addTask(QXPrioTask* task, int prio);
    void removeTask(QXPrioTask* task, int prio);
    void removeAllTasks();
    // One step.
    void scheduler();

    int pendingTasks() const;

private:
    QList<QXPrioTask*>& list(int prio);

    corvilo::Clock& m_clock;
    std::array<QList<QXPrioTask*>, 3> m_tasksByPrio;
    std::unique_ptr<corvilo::Timer> m_schedulerTimer;
};
