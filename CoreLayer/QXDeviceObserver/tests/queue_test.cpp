/*
 * Runs a priority queue on a fake clock and checks which task runs when, without real waiting. The
 * tasks append their names to a list owned by the test, and that list is compared after the clock
 * steps. A queue stays idle until startExecution; from then on a timer runs one task per second,
 * lowest number first, while addTask also runs one step at once and addTaskDelayed leaves the work
 * to the timer.
 */
#include "QXPrioQueue.h"

#include <corvilo/error.h>

#include <gtest/gtest.h>

namespace {

struct Task : QXPrioTask {
    Task(QString n, QStringList* log) : name(std::move(n)), log(log) {}
    void executeInBackground(QXPrioQueue&) override { log->append(name); }
    QString name;
    QStringList* log;
};

}  // namespace

TEST(PrioQueue, MostUrgentFirstOnePerSecond)
{
    corvilo::FakeClock clock;
    QXPrioQueue queue(clock);
    QStringList log;
    Task a("A", &log), b("B", &log), c("C", &log);
    queue.addTask(&a, 2);   // idle: nothing runs
    queue.addTask(&b, 0);
    queue.addTask(&c, 2);
    clock.advance(corvilo::Millis(3000));
    EXPECT_TRUE(log.isEmpty());
    queue.startExecution();
    queue.startExecution();   // still one timer
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(log, QStringList{"B"});
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(log, (QStringList{"B", "A"}));
    // A and C share priority 2, so they run in the order they were added, after B with 0.
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(log, (QStringList{"B", "A", "C"}));
    clock.advance(corvilo::Millis(5000));
    EXPECT_EQ(log.size(), 3);
}

TEST(PrioQueue, AddTaskRunsAtOnceWhileRunningAndTwiceQueuedRunsTwice)
{
    corvilo::FakeClock clock;
    QXPrioQueue queue(clock);
    QStringList log;
    Task a("A", &log), b("B", &log);
    queue.startExecution();
    queue.addTaskDelayed(&a, 1);
    queue.addTaskDelayed(&a, 1);
    EXPECT_TRUE(log.isEmpty());
    queue.addTask(&b, 1);   // one step at once: the oldest of the list
    EXPECT_EQ(log, QStringList{"A"});
    // The second entry of A and then B are left, one for each of the two seconds.
    clock.advance(corvilo::Millis(2000));
    EXPECT_EQ(log, (QStringList{"A", "A", "B"}));
    queue.addTaskDelayed(&a, 0);
    queue.addTaskDelayed(&b, 0);
    queue.removeTask(&a, 0);
    queue.stopExecution();
    // The stop holds B back for these two seconds, so one entry is still pending.
    clock.advance(corvilo::Millis(2000));
    EXPECT_EQ(queue.pendingTasks(), 1);
    queue.removeAllTasks();
    EXPECT_EQ(queue.pendingTasks(), 0);
    EXPECT_THROW(queue.addTask(&a, 3), corvilo::QXException);
    EXPECT_THROW(queue.addTask(&a, -1), corvilo::QXException);
}

TEST(PrioQueue, ATaskMayQueueItselfAgain)
{
    corvilo::FakeClock clock;
    QXPrioQueue queue(clock);
    struct Again : QXPrioTask {
        int runs = 0;
        void executeInBackground(QXPrioQueue& q) override
        {
            // Run 1 happens inside addTask, runs 2 and 3 on the timer; run 3 queues nothing, which
            // ends the chain.
            if (++runs < 3)
                q.addTaskDelayed(this, 0);
        }
    } task;
    queue.startExecution();
    queue.addTask(&task, 0);
    EXPECT_EQ(task.runs, 1);
    clock.advance(corvilo::Millis(5000));
    EXPECT_EQ(task.runs, 3);
    EXPECT_EQ(queue.pendingTasks(), 0);
}
