/*
 * Runs queued device actions one at a time, started from timers and not from the caller's stack.
 * Adding or removing an action schedules a timer whose callback starts the head of the queue if
 * the machine is idle. The head stays queued while it runs; ending it removes it, idles the
 * machine and schedules the next. The lock guards the queue and the state, and is released before
 * startAction, endAction or stopCommand is called, since these may call back into the machine.
 */
#include "CVLDeviceActionMachine.h"

#include "corvilo/clock.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace cvl {

void CVLDeviceAction::endAction(int)
{
    if (m_actionMachine)
        m_actionMachine->removeAction(this);
}

CVLDeviceActionMachine::CVLDeviceActionMachine(corvilo::Clock* clock)
    : m_clock(clock ? clock : &corvilo::Clock::system())
{
}

CVLDeviceActionMachine::~CVLDeviceActionMachine() = default;

void CVLDeviceActionMachine::schedule(int ms)
{
    // Timers that have fired are dropped here, but never the one whose callback is running: an
    // action that ends inside its start schedules from there.
    m_timers.remove_if([this](const std::unique_ptr<corvilo::Timer>& t) {
        return !t->isActive() && t.get() != m_firing;
    });
    auto timer = m_clock->createTimer();
    corvilo::Timer* raw = timer.get();
    timer->setCallback([this, raw] {
        corvilo::Timer* outer = std::exchange(m_firing, raw);
        runEngine();
        m_firing = outer;
    });
    timer->start(corvilo::Millis(ms), false);
    m_timers.push_back(std::move(timer));
}

bool CVLDeviceActionMachine::addAction(const std::shared_ptr<DeviceActionProtocol>& action)
{
    if (!action)
        return true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(action);
    }
    // endAction reaches the machine through this pointer. Without it a finished action would stay
    // at the head and block those behind it.
    if (auto* own = dynamic_cast<CVLDeviceAction*>(action.get()))
        own->setMachine(this);
    schedule(100);
    return true;
}

bool CVLDeviceActionMachine::removeAction(DeviceActionProtocol* action)
{
    // The entries leave the lock before they are released: an action's destructor may queue.
    std::list<std::shared_ptr<DeviceActionProtocol>> removed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Worked out before the erase, when the head is still in place. With A running and B
        // waiting, removing B leaves the state at Running, while removing A makes it Idle so that
        // B can start.
        const bool wasRunningHead = m_state == Running && !m_queue.empty() && m_queue.front().get() == action;
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->get() == action) {
                removed.push_back(*it);
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
        if (wasRunningHead)
            m_state = Idle;
    }
    // Scheduled even when nothing was removed; the engine does nothing if an action still runs or
    // the queue is empty.
    schedule(0);
    return true;
}

bool CVLDeviceActionMachine::runEngine()
{
    std::shared_ptr<DeviceActionProtocol> action;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Choosing the head and marking it Running happen under one lock, so a second timer cannot
        // start it again. The local shared pointer keeps the action alive if it removes itself
        // inside startAction.
        if (!m_queue.empty() && m_state == Idle) {
            m_state = Running;
            action = m_queue.front();
        }
    }
    if (!action)
        return false;
    int code = kDeviceActionNotStarted;
    try {
        code = action->startAction();
    } catch (const std::exception& e) {
        qWarning().noquote() << "exception:" << e.what();
        code = kDeviceActionAborted;
    }
    // These three codes mean the action will not end itself, so it is ended here and makes way for
    // the next. After any other code the machine stays Running until the action calls endAction.
    if (code == kDeviceActionNotStarted || code == kDeviceActionAborted || code == kDeviceActionStartFailed) {
        action->endAction(code);
        return false;
    }
    return true;
}

std::shared_ptr<DeviceActionProtocol> CVLDeviceActionMachine::findFirst(const QString& className)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& action : m_queue) {
        if (action->className() == className)
            return action;
    }
    return nullptr;
}

void CVLDeviceActionMachine::abortAll()
{
    std::list<std::shared_ptr<DeviceActionProtocol>> actions;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        actions.swap(m_queue);
        // Nothing is left to run: a later action may start.
        m_state = Idle;
    }
    // An action that ends itself here finds its entry already gone, so its removal leaves the
    // queue and state as they are.
    for (const auto& action : actions)
        action->stopCommand();
}

bool CVLDeviceActionMachine::isRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state == Running;
}

int CVLDeviceActionMachine::queueLength() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_queue.size());
}

}  // namespace cvl
