// The AT command front end of the attached devices: the device monitor's delegate, which builds
// the device-info dictionary of each identified Halvik modem, runs its initialisation list and
// hands the result to the core, and which runs the core's device operations (network search and
// choice, reset with a technology, SMS memory usage, a single AT command) as device commands from
// the built-in AT command table.
#pragma once

#include "DeviceCommand.h"
#include "QXDeviceMonitor.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

struct QXNotification;
class QXDeviceNotificationCenter;
class QXDeviceRegistry;
namespace corvilo {
class Clock;
class Timer;
}
namespace qxgsm {
class QXGsmKit;
}

namespace cvl {

class CVLDeviceActionMachine;

// Notification names of the commands (sender: the device info).
inline constexpr char kProfileDataNotification[] = "profileDataNotification";
inline constexpr char kAvailableNetworksNotification[] = "profileDataAvailableNetworks";
inline constexpr char kSetNetworkNotification[] = "profileDataSetNetwork";
inline constexpr char kMemoryUsageNotification[] = "profileDataMemoryUsage";
inline constexpr char kDeviceResetNotification[] = "deviceResetNotification";

// What the controller tells the core; a core overrides what it answers.
class QXCVLDeviceCore {
public:
    virtual ~QXCVLDeviceCore() = default;
    virtual void noteDeviceBecameAvailable2(const CVLDeviceInfoPtr&) {}
    virtual void noteDeviceBecameMissing2(const QXUSBDevicePtr&) {}
    virtual void setNetworks(const CVLDeviceInfoPtr&) {}
    virtual void setNetworkFinished(const CVLDeviceInfoPtr&) {}
    virtual void memoryUsageForDevice(const CVLDeviceInfoPtr&) {}
};

// What the controller runs on; empty parts: the process's kit, the system clock, udev.
struct QXCVLDeviceControllerEnvironment {
    qxgsm::QXGsmKit* kit = nullptr;
    corvilo::Clock* clock = nullptr;
    std::shared_ptr<QXDeviceRegistry> registry;
    QXDeviceMonitor::Options monitorOptions;
};

// True for the model numbers of the Halvik devices.
bool isHalvikDevice(unsigned modelNumber);

class QXCVLDeviceController : public QXDeviceEventCallbacks {
public:
    using Callback = void (QXCVLDeviceController::*)(const CVLDeviceInfoPtr&);

    QXCVLDeviceController();
    explicit QXCVLDeviceController(QXCVLDeviceControllerEnvironment environment);
    ~QXCVLDeviceController() override;

    void setActionMachine(CVLDeviceActionMachine* machine) { m_actionMachine = machine; }
    CVLDeviceActionMachine* actionMachine() const { return m_actionMachine; }
    void setCore(QXCVLDeviceCore* core) { m_core = core; }
    // Starts the device monitor (made on first start) / tears it down.
    void start();
    void stop();
    bool isStarted() const { return m_started; }
    QXDeviceMonitor* deviceManager() const { return m_deviceManager.get(); }

    // Queues the command; with a callback, that callback runs once when the command's
    // notification comes for its device.
    void addAction(const std::shared_ptr<DeviceCommand>& command, Callback callback);

    // The core's operations (device: the device info).
    void searchNetworks(const CVLDeviceInfoPtr& device);
    void setNetwork(const QString& operatorCode, const CVLDeviceInfoPtr& device);
    void setAutomaticNetwork(const CVLDeviceInfoPtr& device, const QString& technology);
    void resetDevice(const CVLDeviceInfoPtr& device, const QString& technology, bool wait);
    void memoryUsageForDevice(const CVLDeviceInfoPtr& device);
    void command(const QString& atCommand, const CVLDeviceInfoPtr& device);
    void abort(const CVLDeviceInfoPtr& device, const QString& message);

    // The data and message port names (kernel tty names) of the known device one of whose ports
    // is the given tty name; empty when no known device has it.
    QStringList portNamesOwning(const QString& ttyName) const;

    // The firmware revision of the device reported last; empty without one.
    QString getRevisionForCurrentDevice() const;

    // A modem's ports can go while its USB device stays (its driver lets them go, its firmware
    // restarts): the data and message ports of every known device are looked at once a second.
    // A device whose ports have gone is reported missing; when they are back it is taken up
    // again as at plug-in.
    static constexpr int kPortWatchMs = 1000;
    // The device's data and message port nodes are there.
    bool portsPresent(const CVLDeviceInfoPtr& device) const;
    // Looks at the ports now (also when an engine has found its port lost).
    void checkPorts();
    bool portsLost(const QXUSBDevicePtr& device) const;
    bool hasDeviceWithPortsLost() const { return !m_portsLost.isEmpty(); }

    // Monitor delegate.
    void noteDeviceBecameAvailable(const QXUSBDevicePtr& device) override;
    void noteDeviceBecameMissing(const QXUSBDevicePtr& device) override;
    void noteStartedIdentifyingDevice(const QXUSBDevicePtr&) override {}
    void noteCouldNotIdentifyDevice(const QXUSBDevicePtr&) override {}
    void noteDeviceIdentificationStarted() override {}
    void noteDeviceIdentificationStopped() override {}

    // Callbacks of the commands.
    void profileDataFinished(const CVLDeviceInfoPtr& device);
    void finishedSearchNetworks(const CVLDeviceInfoPtr& device);
    void finishedSetNetwork(const CVLDeviceInfoPtr& device);
    void finishedMemoryUsageForDevice(const CVLDeviceInfoPtr& device);
    void finishedResetDevice(const CVLDeviceInfoPtr& device);

    // The AT command table (built once per process with the parser table).
    static void initDictionaries();
    static const QVariantMap& commandTable();
    // The model number -> display name table handed to the monitor.
    static QVariantMap nameMappingTable();
    // A key path ("15330/ATCommands/Init") in the AT command table; "__link__ = <path>" values
    // resolve from the table's root. Null for an empty path or a missing key.
    static QVariant get(const QString& keyPath);
    static QVariant get(const QVariantMap& dictionary, const QString& keyPath, const QVariantMap& root);

private:
    void queueList(const CVLDeviceInfoPtr& device, const QString& keyPath, const char* notification, Callback callback);
    void watchPorts();

    QXCVLDeviceControllerEnvironment m_env;
    qxgsm::QXGsmKit* m_kit;
    corvilo::Clock* m_clock;
    std::unique_ptr<QXDeviceNotificationCenter> m_center;
    std::unique_ptr<QXDeviceMonitor> m_deviceManager;
    CVLDeviceActionMachine* m_actionMachine = nullptr;
    QXCVLDeviceCore* m_core = nullptr;
    bool m_started = false;
    QSet<const void*> m_callbackKeys;
    QHash<const QXUSBDevice*, CVLDeviceInfoPtr> m_devices;
    // Devices whose ports have gone, with their last device info (the paths to wait for).
    QHash<const QXUSBDevice*, CVLDeviceInfoPtr> m_portsLost;
    // Devices the core was told of.
    QSet<const QXUSBDevice*> m_reported;
    std::unique_ptr<corvilo::Timer> m_portWatch;
    QString m_revision;
};

}  // namespace cvl
