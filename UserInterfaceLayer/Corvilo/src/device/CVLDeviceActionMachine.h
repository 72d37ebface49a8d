// Device actions and the machine that runs them strictly one after another: every piece of modem
// work outside the connection itself (AT command lists, network-information reads, the SMS
// reads, sends and deletes) is queued here, and an action, once started, owns the device until
// it ends itself.
#pragma once

#include "QXDevice.h"
#include "qxsms/DeviceActionProtocol.h"

#include <QString>

#include <list>
#include <memory>
#include <mutex>

namespace corvilo {
class Clock;
class Timer;
}  // namespace corvilo

namespace cvl {

// Result codes of startAction, carried by endAction.
enum CVLDeviceActionResult : int {
    kDeviceActionNotStarted = 704514,   // nothing to do, or the same work is already under way
    kDeviceActionAborted = 704516,      // failed or stopped
    kDeviceActionStartFailed = 44033,   // the device operation the action needs failed to start
};

class DeviceActionMachine;

// What every action answers; the SMS actions adopt it without deriving from CVLDeviceAction.
class DeviceActionProtocol {
public:
    virtual ~DeviceActionProtocol() = default;
    // 0 (or any code but the three above): running, ends itself later with endAction.
    virtual int startAction() = 0;
    // Must send removeAction with the action to the machine.
    virtual void endAction(int code) = 0;
    virtual void processAction(float) {}
    virtual void stopCommand() {}
    // The class name findFirst compares.
    virtual QString className() const = 0;
};

class DeviceActionMachine {
public:
    virtual ~DeviceActionMachine() = default;
    virtual bool addAction(const std::shared_ptr<DeviceActionProtocol>& action) = 0;
    virtual bool removeAction(DeviceActionProtocol* action) = 0;
    virtual QXDevicePtr device() const = 0;
};

class CVLDeviceActionMachine;

// Base of the application's own actions.
class CVLDeviceAction : public DeviceActionProtocol {
public:
    void setMachine(DeviceActionMachine* machine) { m_actionMachine = machine; }
    DeviceActionMachine* machine() const { return m_actionMachine; }
    int startAction() override { return 0; }
    // Removes the action from its machine.
    void endAction(int code) override;
    QString className() const override { return QStringLiteral("CVLDeviceAction"); }

protected:
    DeviceActionMachine* m_actionMachine = nullptr;
};

// The machine also runs the SMS user interface's actions, in the same queue.
class CVLDeviceActionMachine : public DeviceActionMachine, public ::DeviceActionMachine {
public:
    // clock: the run-loop timers that start the actions (the system clock when none).
    explicit CVLDeviceActionMachine(corvilo::Clock* clock = nullptr);
    ~CVLDeviceActionMachine() override;

    void setDevice(const QXDevicePtr& device) { m_device = device; }
    QXDevicePtr device() const override { return m_device; }

    // An SMS action (not owned) queued behind the others; it removes itself when it ends.
    bool addAction(::DeviceActionProtocol* action) override;
    bool removeAction(::DeviceActionProtocol* action) override;

    // Appends the action; its start comes 0.1 s later, on a later turn of the event loop.
    bool addAction(const std::shared_ptr<DeviceActionProtocol>& action) override;
    // Removes every entry of the action; when it was the running head the machine goes idle and
    // the next action starts on the next turn. Removing an action that is no longer queued, or a
    // waiting one, leaves the running one running.
    bool removeAction(DeviceActionProtocol* action) override;
    // Starts the head when idle; true when it runs.
    bool runEngine();
    // The first queued action (running or waiting) of that class name.
    std::shared_ptr<DeviceActionProtocol> findFirst(const QString& className);
    // Empties the queue and idles the machine, then stops each action that was in it (outside
    // the lock, so an action that ends itself in stopCommand can).
    void abortAll();

    bool isRunning() const;
    int queueLength() const;

private:
    enum State : unsigned char { Idle = 1, Running = 2 };
    void schedule(int ms);

    corvilo::Clock* m_clock;
    QXDevicePtr m_device;
    mutable std::mutex m_lock;
    std::list<std::shared_ptr<DeviceActionProtocol>> m_queue;
    State m_state = Idle;
    std::list<std::unique_ptr<corvilo::Timer>> m_timers;
    corvilo::Timer* m_firing = nullptr;  // the timer whose callback runs now
};

}  // namespace cvl
