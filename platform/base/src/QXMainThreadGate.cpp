/*
 * Runs work on the thread of a given object and lets the caller wait for it without hanging when
 * the application quits. perform() calls the work directly when it is already on that thread, and
 * queues it otherwise. A waiting caller sleeps on the condition variable in the shared State until
 * the work has run, the queued call is destroyed, or beginShutdown() sets the flag.
 */
#include "corvilo/QXMainThreadGate.h"

#include <QCoreApplication>
#include <QThread>

QXMainThreadGate::QXMainThreadGate() : m_state(std::make_shared<State>()) {}

QXMainThreadGate& QXMainThreadGate::instance()
{
    static QXMainThreadGate* gate = [] {
        auto* g = new QXMainThreadGate;
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [g] { g->beginShutdown(); },
                             Qt::DirectConnection);
        return g;
    }();
    return *gate;
}

// True only when the work has run by the time of the return.
bool QXMainThreadGate::perform(QObject* context, std::function<void()> work, bool wait)
{
    if (!context || QThread::currentThread() == context->thread()) {
        work();
        return true;
    }
    if (!wait || isShuttingDown()) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        return false;
    }

    // The queued call owns the signal; it fires when the work has run or when the queued call is
    // destroyed without running (its context was destroyed).
    struct Result {
        bool done = false;
        bool ran = false;
    };
    struct Signal {
        std::shared_ptr<State> state;
        std::shared_ptr<Result> result;
        void finish(bool ran)
        {
            {
                std::lock_guard lock(state->mutex);
                // The first result stands: after finish(true), the finish(false) of the destructor
                // changes nothing.
                if (result->done)
                    return;
                result->done = true;
                result->ran = ran;
            }
            state->changed.notify_all();
        }
        ~Signal() { finish(false); }
    };
    auto result = std::make_shared<Result>();
    auto signal = std::make_shared<Signal>();
    signal->state = m_state;
    signal->result = result;
    QMetaObject::invokeMethod(
        context,
        [signal, work = std::move(work)] {
            work();
            signal->finish(true);
        },
        Qt::QueuedConnection);
    // Leaves the queued call as the only owner. Were this reference kept, destroying the call
    // unrun would not reach ~Signal(), and the wait below would go on.
    signal.reset();

    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return result->done || m_state->shuttingDown; });
    return result->ran;
}

void QXMainThreadGate::beginShutdown()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->shuttingDown = true;
    }
    m_state->changed.notify_all();
}

bool QXMainThreadGate::isShuttingDown() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->shuttingDown;
}
