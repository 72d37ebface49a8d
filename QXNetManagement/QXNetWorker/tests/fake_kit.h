// A GSM device kit that only reports a fixed list of attached devices.
#pragma once

#include "QXGsmKit/QXGsmKit.h"

#include <QList>
#include <QVariantList>

// A kit that reports a fixed list of attached devices (each a list of callback values).
class FakeKit : public qxgsm::QXGsmKit {
public:
    QList<QVariantList> devices;

    int devicesIteration(qxgsm::QXGsmDeviceCallback callback, void* context) override
    {
        for (const QVariantList& values : devices)
            callback(context, values);
        return static_cast<int>(devices.size());
    }

    bool startGroundInitEx(int, const QString&, const QString&, qxgsm::QXGsmListener, void*) override { return false; }
    bool continueGroundInit(const QString&) override { return false; }
    bool startConnectInitEx(int, const QString&, const QString&, const QMap<QString, QString>&, qxgsm::QXGsmListener,
                            void*, QString*) override
    {
        return false;
    }
    bool startGetNetworkInfoEx(int, const QString&, qxgsm::QXGsmListener, void*) override { return false; }
    bool getTheDeviceInfo(int, const QString&, qxgsm::QXGsmListener, void*) override { return false; }
    bool startPowerOffDeviceEx(int, const QString&, qxgsm::QXGsmListener, void*) override { return false; }
    bool terminateOperation(qxgsm::QXGsmOperationId) override { return false; }
    bool setPin(const std::optional<QString>&) override { return false; }
    bool isDeviceReady(const QString&) override { return false; }
    void setMainWindow(QWidget*) override {}
    bool acquireDeviceLockEx(const QString&, double, bool) override { return false; }
    bool isDeviceLocked(const QString&) override { return false; }
    bool unlockDeviceLock(const QString&) override { return false; }
    bool acquireExternalDeviceLockWithTimeout(const QString&, double) override { return false; }
    bool unlockExternalDeviceLock(const QString&) override { return false; }
    QString qxGsmGetDeviceTypeImage(int) override { return {}; }
    QString qxGsmGetDeviceTypeDescr(int) override { return {}; }
    std::unique_ptr<qxgsm::QXGsmCommand> createCmd(int) override { return nullptr; }
    QString getDeviceName(int) override { return {}; }
    QString getDeviceType(int) override { return {}; }
    void dump_at_cmd(const char*, const QString&) override {}
    int numberOfPorts() override { return 0; }
};
