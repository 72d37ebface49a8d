// What the SMS user interface needs of the main application: its device-action machine, which runs
// one device action of the process at a time, and its icon loader.
#pragma once

#include <QImage>
#include <QString>

#include <memory>

class QXDevice;

// Result codes of a device action's start.
namespace qxsms {
constexpr int kActionStarted = 0;
constexpr int kActionNothingToDo = 704514;
constexpr int kActionReadCannotStart = 44033;
constexpr int kActionStopped = 704516;
}  // namespace qxsms

class DeviceActionProtocol {
public:
    virtual ~DeviceActionProtocol() = default;
    // 0 when the action runs on and ends itself; 704514, 704516 or 44033 when it ended at once.
    virtual int startAction() = 0;
    virtual void endAction(int code) = 0;
    virtual void stopCommand() = 0;
};

class DeviceActionMachine {
public:
    virtual ~DeviceActionMachine() = default;
    // Queues the action (not owned); it runs when every earlier action has removed itself.
    virtual bool addAction(DeviceActionProtocol* action) = 0;
    // Every action calls this exactly once when it is finished.
    virtual bool removeAction(DeviceActionProtocol* action) = 0;
    // The device of the last device change; null before any.
    virtual std::shared_ptr<QXDevice> device() const = 0;
};

class IconLoaderProtocol {
public:
    virtual ~IconLoaderProtocol() = default;
    virtual QImage imageForIdentifer(const QString& identifier, const QString& module) = 0;
};
