// The GSM device kit: drives the modem over its serial ports (ground initialisation with PIN,
// connect initialisation writing the connect script, network and device information, power off,
// device locks) and reports progress to a listener on the kit's own threads.
//
// This header is the kit's whole public interface. Device = the modem's serial device name
// ("ttyUSB0"); id = the device-model number (0 and -1: not known yet).
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qxgsm {

// Status events passed to a listener.
enum QXGsmStatusEvents : int {
    QXGsmEventInitializing = 1,       // initialising the device
    QXGsmEventAntennaOn = 2,
    QXGsmEventSearching = 3,          // searching the network
    QXGsmEventRoaming = 4,            // registered, roaming
    QXGsmEventHome = 5,               // registered, home network
    QXGsmEventCheckRegistration = 6,  // GSM network error: check the network registration
    QXGsmEventFinished = 7,           // operation finished; network or device information: values[0]
    QXGsmEventIntermediate = 8,
    QXGsmEventNetworkNotFound = 9,
    QXGsmEventGroundInitFinished = 10,
    QXGsmEventTimeout = 11,
    QXGsmEventError = 12,             // undefined error
    QXGsmEventAccessingSim = 14,
    QXGsmEventOperationStarted = 16,  // values[0]: the operation id (QXGsmOperationId)
    QXGsmEventSimNotFound = 18,
    QXGsmEventDeviceBusy = 19,
    // The application must quit: sent only when the device can no longer be used by this
    // process, never as the routine end of an operation.
    QXGsmEventMustQuit = 20,
};

// Every operation that was started ends with exactly one of these events (a finishing event or an
// error); event 20 is not one of them.
constexpr bool isOperationEndEvent(int event)
{
    return event == QXGsmEventFinished || event == QXGsmEventGroundInitFinished
        || event == QXGsmEventNetworkNotFound || event == QXGsmEventTimeout || event == QXGsmEventError
        || event == QXGsmEventSimNotFound || event == QXGsmEventDeviceBusy;
}

// Identifies a running operation (event 16) for terminateOperation.
using QXGsmOperationId = std::uint64_t;

// Called on a kit thread, after the operation was started: the event, the context given at the
// start, and the event's values (their count is values.size()). Receivers that touch the user
// interface or the application's state hand the event to the main thread, in order.
using QXGsmListener = std::function<void(QXGsmStatusEvents event, void* context, const QVariantList& values)>;

// Called once per attached device, synchronously: the context and the values (values[0]: the
// device name).
using QXGsmDeviceCallback = std::function<void(void* context, const QVariantList& values)>;

// Keys of the network-information dictionary (event 7 of startGetNetworkInfoEx). The same
// dictionary is stored in the user repository under "/Application Info/GSM Network Info".
namespace netinfo {
inline constexpr const char NetworkStatus[] = "NetworkStatus";         // int: 0, 3 not registered or denied; 1 home; 5 roaming
inline constexpr const char DeviceMode[] = "DeviceMode";               // int: network selection mode, 1 manual
inline constexpr const char OperatorID[] = "OperatorID";               // text: MCC followed by MNC ("26201"), never a number
inline constexpr const char OperatorShortName[] = "OperatorShortName"; // text
inline constexpr const char HomeOperatorID[] = "HomeOperatorID";       // text: MCC and MNC of the SIM's home network
inline constexpr const char HomeOperatorShortName[] = "HomeOperatorShortName"; // text
inline constexpr const char SimNumber[] = "SimNumber";                 // text: the IMSI
inline constexpr const char SignalStrength[] = "SignalStrength";       // int: percent 0 to 100
inline constexpr const char BeareType[] = "BeareType";                 // int: 0 a 2G bearer, 2 a 3G bearer
inline constexpr const char Opt2GCellType[] = "Opt2GCellType";         // int: 1 for an EDGE cell
inline constexpr const char OptHSDPAProgr[] = "OptHSDPAProgr";         // int: 1 while HSDPA is in progress
}  // namespace netinfo

// Values of netinfo::NetworkStatus.
enum QXGsmNetworkStatus : int {
    QXGsmNetworkNotRegistered = 0,
    QXGsmNetworkHome = 1,
    QXGsmNetworkDenied = 3,
    QXGsmNetworkRoaming = 5,
};

// Keys of the device-information dictionary (event 7 of getTheDeviceInfo).
namespace devinfo {
inline constexpr const char FirmwareVersion[] = "SerDevArdenoOidFWV"; // text
inline constexpr const char SerialNumber[] = "SerDevArdenoSerial";    // text
inline constexpr const char Manufacturer[] = "SerDevArdenoManufacturer"; // text (+CGMI)
inline constexpr const char Model[] = "SerDevArdenoModel";            // text (+CGMM)
inline constexpr const char DeviceId[] = "SerDevArdenoDeviceId";      // int: the model's device id
}  // namespace devinfo

// The text that startConnectInitEx replaces in the connect init string (by the profile's
// data-context set-up string).
inline constexpr const char kApnLineLabel[] = "[LABEL_APN_LINE]";

// A PIN reaches the SIM only as 4 to 8 digits.
inline bool isValidPin(const QString& pin)
{
    if (pin.size() < 4 || pin.size() > 8)
        return false;
    for (QChar c : pin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A command made by QXGsmKit::createCmd.
class QXGsmCommand {
public:
    virtual ~QXGsmCommand() = default;
    // Runs the command on a port; deviceId -1 lets the kit find the model; parameter may be empty.
    virtual void executeCommand(const QString& port, int deviceId, const QVariant& parameter) = 0;
    // 0 after success.
    virtual int error() const = 0;
    // The model number found by the command.
    virtual int getDeviceId() const = 0;
};

// Command kinds of createCmd.
enum QXGsmCommandKind : int {
    QXGsmCommandGps = 1,            // made by the GPS window; its result is not used
    QXGsmCommandIdentifyDevice = 3, // identifies the modem on a port (getDeviceId)
};

// The kit. One instance serves the process (instance(), provided by the kit library); callers
// that are tested take a QXGsmKit& so that a fake can stand in.
class QXGsmKit {
public:
    virtual ~QXGsmKit() = default;

    static QXGsmKit& instance();

    // ---- operations reporting to a listener; true = started ----

    // Ground initialisation: open the device, send the init string, unlock the SIM with the PIN
    // given by setPin, wait for registration. Events 16, 1, 14, 2, 3, 5 or 4, then 7; or an error.
    virtual bool startGroundInitEx(int deviceId, const QString& device, const QString& initString,
                                   QXGsmListener listener, void* context) = 0;
    // Lets a ground initialisation that timed out (event 11) go on.
    virtual bool continueGroundInit(const QString& device) = 0;
    // Connect initialisation: sends the connect init string, with each key of replacements
    // (kApnLineLabel) replaced by its value, and writes the modem connect script for the daemon.
    // On success *connectScriptPath receives the script's absolute path (sent to the daemon with
    // the start request).
    virtual bool startConnectInitEx(int deviceId, const QString& device, const QString& connectInitString,
                                    const QMap<QString, QString>& replacements, QXGsmListener listener,
                                    void* context, QString* connectScriptPath) = 0;
    // Network information: event 7 with one value, the network dictionary (netinfo keys).
    virtual bool startGetNetworkInfoEx(int deviceId, const QString& device, QXGsmListener listener,
                                       void* context) = 0;
    // Device information: event 7 with one value, the device dictionary (devinfo keys).
    virtual bool getTheDeviceInfo(int deviceId, const QString& device, QXGsmListener listener, void* context) = 0;
    // Powers the device off; it drops its ports. The listener may be empty.
    virtual bool startPowerOffDeviceEx(int deviceId, const QString& device, QXGsmListener listener,
                                       void* context) = 0;
    // Stops a running operation; true = stopped.
    virtual bool terminateOperation(QXGsmOperationId operation) = 0;

    // ---- state ----

    // The PIN used by the next initialisation, or none. A PIN that is not 4 to 8 digits is refused
    // (false) and no PIN is kept. The PIN is never logged.
    virtual bool setPin(const std::optional<QString>& pin) = 0;
    // True when the device is present and usable.
    virtual bool isDeviceReady(const QString& device) = 0;
    // The window the kit's own dialogs belong to (none: no parent).
    virtual void setMainWindow(QWidget* window) = 0;

    // ---- locks (one owner per tty, within the process and across processes) ----

    // The device lock held by the current connection; exclusive is what callers pass (true).
    virtual bool acquireDeviceLockEx(const QString& device, double timeoutSeconds, bool exclusive) = 0;
    virtual bool isDeviceLocked(const QString& device) = 0;
    virtual bool unlockDeviceLock(const QString& device) = 0;
    // Lends the held device lock to a program that locks the port itself while it runs (the
    // dial-up link): other owners stay refused; the kit's next operation on the port takes it back.
    virtual bool lendDeviceLock(const QString& device, const QString& to)
    {
        (void)device;
        (void)to;
        return false;
    }
    // The external lock of a port (the same lock as the device lock of that tty).
    virtual bool acquireExternalDeviceLockWithTimeout(const QString& lockName, double timeoutSeconds) = 0;
    virtual bool unlockExternalDeviceLock(const QString& lockName) = 0;

    // ---- devices ----

    // Calls back once per attached device, before returning; returns the number of devices.
    virtual int devicesIteration(QXGsmDeviceCallback callback, void* context) = 0;
    // Image of the device model: a file path, empty when there is none.
    virtual QString qxGsmGetDeviceTypeImage(int deviceId) = 0;
    // Text naming the device model's image (used as an image name).
    virtual QString qxGsmGetDeviceTypeDescr(int deviceId) = 0;
    // A new command (QXGsmCommandKind).
    virtual std::unique_ptr<QXGsmCommand> createCmd(int kind) = 0;

    // ---- device tools ----

    virtual QString getDeviceName(int deviceId) = 0;
    virtual QString getDeviceType(int deviceId) = 0;
    // AT trace: direction ">>>" (sent) or "<<<" (received) and the text.
    virtual void dump_at_cmd(const char* direction, const QString& text) = 0;
    // Number of ports the kit's port server still holds.
    virtual int numberOfPorts() = 0;
};

}  // namespace qxgsm
