// A GSM device kit that does nothing: every operation refuses to start, every question answers
// no, nothing is attached. Test doubles derive from it and override what their test needs.
#pragma once

#include "QXGsmKit/QXGsmKit.h"

namespace testsupport {

class NullGsmKit : public qxgsm::QXGsmKit {
public:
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
    int devicesIteration(qxgsm::QXGsmDeviceCallback, void*) override { return 0; }
    QString qxGsmGetDeviceTypeImage(int) override { return {}; }
    QString qxGsmGetDeviceTypeDescr(int) override { return {}; }
    std::unique_ptr<qxgsm::QXGsmCommand> createCmd(int) override { return nullptr; }
    QString getDeviceName(int) override { return {}; }
    QString getDeviceType(int) override { return {}; }
    void dump_at_cmd(const char*, const QString&) override {}
    int numberOfPorts() override { return 0; }
};

}  // namespace testsupport
