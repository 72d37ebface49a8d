// Hand-offs from worker threads to the main thread. While the application runs, a worker can
// wait until the main thread has done the work; once shutdown has begun every hand-off is
// queued without waiting, so that a worker never blocks on a main thread that has stopped
// serving events.
#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QXMainThreadGate {
public:
    QXMainThreadGate();
    QXMainThreadGate(const QXMainThreadGate&) = delete;
    QXMainThreadGate& operator=(const QXMainThreadGate&) = delete;

    // The gate of the process; it begins its shutdown when the application is about to quit.
    static QXMainThreadGate& instance();

    // Runs `work` on the thread of `context`: at once when called there, else queued to its event
    // loop. With `wait`, blocks until the work has run, the queued call has been dropped (the
    // context was destroyed) or shutdown begins. True when the work ran before returning.
    bool perform(QObject* context, std::function<void()> work, bool wait);

    // From now on perform() never blocks; callers blocked in it are released.
    void beginShutdown();
    bool isShuttingDown() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool shuttingDown = false;
    };
    std::shared_ptr<State> m_state;
};
