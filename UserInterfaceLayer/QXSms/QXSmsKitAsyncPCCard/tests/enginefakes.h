// Stand-ins for the command engine's tests: a port that records what the machine asks of it, a
// machine that the test moves by hand, and a GSM device kit whose lock the test controls.
#pragma once

#include "smskit/MultiCommDevice.h"
#include "smskit/SXRStateMachine.h"

#include "testsupport/null_gsm_kit.h"

#include <QStringList>

#include <vector>

namespace enginetest {

struct FakePort final : smskit::MultiCommDevice {
    // What the port was asked, in order: "open", "send:<text>", "data:<hex>", "read", "reset", "close".
    QStringList calls;
    QString text;
    QByteArray raw;
    smskit::MultiCommDeviceDelegate* delegate = nullptr;
    QString family;
    std::optional<QString> init;
    bool* destroyed = nullptr;

    ~FakePort() override
    {
        if (destroyed)
            *destroyed = true;
    }
    void openConnection() override { calls << QStringLiteral("open"); }
    void clearBufferAndGoOnReading() override { text.clear(); calls << QStringLiteral("read"); }
    void goOnReading() override { calls << QStringLiteral("read"); }
    void close() override { calls << QStringLiteral("close"); }
    bool reset() override
    {
        text.clear();
        calls << QStringLiteral("reset");
        return true;
    }
    void sendDataCommand(const QByteArray& data) override { calls << QStringLiteral("data:") + QString::fromLatin1(data.toHex()); }
    void sendCommand(const QString& t) override
    {
        text.clear();
        calls << QStringLiteral("send:") + t;
    }
    std::optional<QString> initString() const override { return init; }
    QByteArray rawBuffer() const override { return raw; }
    void setBuffer(const QString& b) override { text = b; }
    QString buffer() const override { return text; }
    void setDelegate(smskit::MultiCommDeviceDelegate* d) override { delegate = d; }
    void setFamily(const QString& f) override { family = f; }
    void setWillCloseCallback(smskit::SmsKitWillCloseCallback*) override {}

    // The device answers: appended to the buffer and reported.
    void arrive(const QString& t)
    {
        text += t;
        delegate->sxrGeneralCommDeviceBufferFilled(t);
    }
};

struct FakeMachine final : smskit::RequestMachine {
    struct Request {
        int number;
        QVariant custom;
    };
    std::vector<Request> requests;
    int current = 0;
    QString text;
    int fullStops = 0;
    smskit::StateMachineDelegate* delegate = nullptr;

    void setDelegate(smskit::StateMachineDelegate* d) override { delegate = d; }
    void setDeviceType(int) override {}
    void setTessaroID(int) override {}
    void setFilename(const QString&) override {}
    void setDeviceAddress(const QString&) override {}
    void setWillCloseCallback(smskit::SmsKitWillCloseCallback*) override {}
    void setFamily(const QString&) override {}
    void requestState(int n, const QVariant& custom) override { requests.push_back({n, custom}); }
    int state() const override { return current; }
    QString buffer() const override { return text; }
    QByteArray rawBuffer() const override { return {}; }
    void fullStop() override
    {
        ++fullStops;
        current = 0;
    }
    // The machine reaches a state and tells the queue.
    void report(int s)
    {
        current = s;
        delegate->machineStateChanged();
    }
    int lastRequest() const { return requests.empty() ? -100 : requests.back().number; }
};

// Only the external lock is real here: `lockFree` decides, every ask is counted.
class FakeKit final : public testsupport::NullGsmKit {
public:
    bool lockFree = true;
    QStringList lockAsks;   // "<name> <timeout>"
    QStringList unlocks;
    int held = 0;
    int mainWindowCalls = 0;

    bool acquireExternalDeviceLockWithTimeout(const QString& name, double timeout) override
    {
        lockAsks << QStringLiteral("%1 %2").arg(name).arg(timeout);
        if (lockFree)
            ++held;
        return lockFree;
    }
    bool unlockExternalDeviceLock(const QString& name) override
    {
        unlocks << name;
        if (held == 0)
            return false;
        --held;
        return true;
    }
    void setMainWindow(QWidget*) override { ++mainWindowCalls; }

};

// Runs the queued calls of this thread's event loop (the machine's and the queue's reports).
void drainEvents();

}  // namespace enginetest
