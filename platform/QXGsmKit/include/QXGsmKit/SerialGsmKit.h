// The kit on Linux: its own AT channel over the device's tty ("/dev/<device>" through the path
// helper), one worker thread per operation, device locks as claims of the serial-port core.
//
// Operations and their events (each operation's listener runs on that operation's thread):
// - ground init: 16 (operation id), 1, 14, 2, 3, then 5 (home) or 4 (roaming), then 7. Failures end
//   with one of 9 (registration denied), 11 (time-out), 12 (error, wrong or missing PIN, vanished
//   port), 18 (no SIM), 19 (port busy). After 11 the operation waits: continueGroundInit retries the
//   step that timed out and the run ends with one more end event; terminateOperation releases it.
// - connect init, network information, device information, power off: 16, then 7 (with the
//   dictionary where there is one) or one of 11, 12, 18, 19.
// A terminated operation stops without further events. Event 20 is never sent: nothing here makes
// the application quit.
#pragma once

#include "QXGsmKit/QXGsmKit.h"

#include <QString>

#include <memory>

namespace qxgsm {

struct SerialGsmKitOptions {
    int commandTimeoutMs = 10000;       // the reply to one command
    int registrationTimeoutMs = 60000;  // waiting for registration before event 11
    int pollIntervalMs = 1000;          // registration polling
    int simBusyRetries = 10;            // "+CME ERROR: 14" (SIM busy) is asked again this often
};

// One model of the identify command's table.
struct QXGsmModel {
    int deviceId;
    const char* manufacturer;  // +CGMI, compared case-insensitively as a prefix
    const char* model;         // +CGMM, compared case-insensitively
    const char* name;          // getDeviceName
    const char* type;          // getDeviceType and qxGsmGetDeviceTypeDescr
};
// The device id of a generic phone or modem: what the identify command gives for a model that is
// not in the table.
inline constexpr int kGenericDeviceId = 5000;
// The table, ended by a row with deviceId 0.
const QXGsmModel* modelTable();
// The device id of a +CGMI / +CGMM pair (kGenericDeviceId when unknown).
int deviceIdForModel(const QString& manufacturer, const QString& model);

class SerialGsmKit : public QXGsmKit {
public:
    explicit SerialGsmKit(SerialGsmKitOptions options = {});
    ~SerialGsmKit() override;

    bool startGroundInitEx(int deviceId, const QString& device, const QString& initString, QXGsmListener listener,
                           void* context) override;
    bool continueGroundInit(const QString& device) override;
    bool startConnectInitEx(int deviceId, const QString& device, const QString& connectInitString,
                            const QMap<QString, QString>& replacements, QXGsmListener listener, void* context,
                            QString* connectScriptPath) override;
    bool startGetNetworkInfoEx(int deviceId, const QString& device, QXGsmListener listener, void* context) override;
    bool getTheDeviceInfo(int deviceId, const QString& device, QXGsmListener listener, void* context) override;
    bool startPowerOffDeviceEx(int deviceId, const QString& device, QXGsmListener listener, void* context) override;
    bool terminateOperation(QXGsmOperationId operation) override;

    bool setPin(const std::optional<QString>& pin) override;
    bool isDeviceReady(const QString& device) override;
    void setMainWindow(QWidget* window) override;

    bool acquireDeviceLockEx(const QString& device, double timeoutSeconds, bool exclusive) override;
    bool isDeviceLocked(const QString& device) override;
    bool unlockDeviceLock(const QString& device) override;
    bool lendDeviceLock(const QString& device, const QString& to) override;
    bool acquireExternalDeviceLockWithTimeout(const QString& lockName, double timeoutSeconds) override;
    bool unlockExternalDeviceLock(const QString& lockName) override;

    int devicesIteration(QXGsmDeviceCallback callback, void* context) override;
    QString qxGsmGetDeviceTypeImage(int deviceId) override;
    QString qxGsmGetDeviceTypeDescr(int deviceId) override;
    std::unique_ptr<QXGsmCommand> createCmd(int kind) override;

    QString getDeviceName(int deviceId) override;
    QString getDeviceType(int deviceId) override;
    void dump_at_cmd(const char* direction, const QString& text) override;
    int numberOfPorts() override;

    // The connect script a connect init writes for a device (in the user's folder,
    // corvilo::paths::userConnectScriptDir()).
    static QString connectScriptPath(const QString& device);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

}  // namespace qxgsm
