// The SMS user interface's actions on the application's machine: each is queued inside an entry
// that passes the machine's calls on, and found again by the action when it removes itself.
#include "CVLDeviceActionMachine.h"

namespace cvl {

namespace {

class SMSActionEntry : public DeviceActionProtocol {
public:
    explicit SMSActionEntry(::DeviceActionProtocol* action) : m_action(action) {}
    ::DeviceActionProtocol* action() const { return m_action; }
    int startAction() override { return m_action->startAction(); }
    void endAction(int code) override { m_action->endAction(code); }
    void stopCommand() override { m_action->stopCommand(); }
    QString className() const override { return QStringLiteral("QXSMSAsyncCallbackProvider"); }

private:
    ::DeviceActionProtocol* m_action;
};

}  // namespace

bool CVLDeviceActionMachine::addAction(::DeviceActionProtocol* action)
{
    if (!action)
        return true;
    return addAction(std::static_pointer_cast<DeviceActionProtocol>(std::make_shared<SMSActionEntry>(action)));
}

bool CVLDeviceActionMachine::removeAction(::DeviceActionProtocol* action)
{
    DeviceActionProtocol* entry = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& queued : m_queue) {
            const auto* sms = dynamic_cast<const SMSActionEntry*>(queued.get());
            if (sms && sms->action() == action) {
                entry = queued.get();
                break;
            }
        }
    }
    // An action no longer queued (stopped by an abort) changes nothing.
    if (!entry)
        return true;
    return removeAction(entry);
}

}  // namespace cvl
