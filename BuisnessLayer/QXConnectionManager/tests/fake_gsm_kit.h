// A GSM device kit that records what the connection asks of it and holds one device lock.
#pragma once

#include "testsupport/null_gsm_kit.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

// Start calls note their arguments and return a preset answer. No operation runs and no listener
// is called from here; a test plays the kit's part by calling lastListener itself, with the
// context from the matching Start record.
class FakeGsmKit : public testsupport::NullGsmKit {
public:
    // Answers.
    bool deviceReady = true;
    // Shared by the ground init and its continuation, the connect init and the network info query.
    bool startResult = true;
    QString scriptToHandBack;

    // Records.
    std::vector<std::optional<QString>> pins;
    QString readyAsked;
    // One shape for the three kinds of start; what an operation does not take stays empty.
    struct Start {
        int deviceId = 0;
        QString device;
        QString initString;
        QMap<QString, QString> replacements;
        void* context = nullptr;
    };
    std::vector<Start> groundInits, connectInits, networkInfos;
    qxgsm::QXGsmListener lastListener;
    bool locked = false;
    int acquires = 0;
    int unlocks = 0;

    // No PIN at all is accepted; a given one must pass the kit's own format check. Rejected PINs
    // are recorded too.
    bool setPin(const std::optional<QString>& pin) override
    {
        pins.push_back(pin);
        return !pin || qxgsm::isValidPin(*pin);
    }
    bool isDeviceReady(const QString& device) override
    {
        readyAsked = device;
        return deviceReady;
    }
    bool startGroundInitEx(int id, const QString& device, const QString& init, qxgsm::QXGsmListener listener,
                           void* context) override
    {
        groundInits.push_back({id, device, init, {}, context});
        lastListener = std::move(listener);
        return startResult;
    }
    bool continueGroundInit(const QString&) override { return startResult; }
    bool startConnectInitEx(int id, const QString& device, const QString& init, const QMap<QString, QString>& repl,
                            qxgsm::QXGsmListener listener, void* context, QString* script) override
    {
        connectInits.push_back({id, device, init, repl, context});
        lastListener = std::move(listener);
        // The script is handed back even when startResult is false; the out parameter may be null.
        if (script)
            *script = scriptToHandBack;
        return startResult;
    }
    bool startGetNetworkInfoEx(int id, const QString& device, qxgsm::QXGsmListener listener, void* context) override
    {
        networkInfos.push_back({id, device, {}, {}, context});
        lastListener = std::move(listener);
        return startResult;
    }
    bool terminateOperation(qxgsm::QXGsmOperationId) override { return true; }
    bool acquireDeviceLockEx(const QString&, double, bool) override
    {
        // Counts attempts, including those refused because the lock is held. The device name is
        // ignored, so one lock stands for all devices.
        ++acquires;
        if (locked)
            return false;
        locked = true;
        return true;
    }
    bool isDeviceLocked(const QString&) override { return locked; }
    bool unlockDeviceLock(const QString&) override
    {
        // Counts and succeeds even when nothing was locked.
        ++unlocks;
        locked = false;
        return true;
    }
};
