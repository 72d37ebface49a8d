// Watches the USB devices of the id table, examines each newly plugged-in device once a second
// until it is identified (model number, database entry, classified ports), refused, or timed
// out, keeps the list of identified devices and reports every step to its delegate.
#pragma once

#include "QXDevice.h"
#include "QXDeviceDatabase.h"
#include "QXDeviceNotificationReceiver.h"
#include "QXDriverDiskEjector.h"
#include "devicesInfo.h"

#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <span>

namespace qxgsm {
class QXGsmKit;
}

class QXDeviceEventCallbacks {
public:
    virtual ~QXDeviceEventCallbacks() = default;
    virtual void noteDeviceIdentificationStarted() = 0;
    virtual void noteStartedIdentifyingDevice(const QXUSBDevicePtr& device) = 0;
    virtual void noteDeviceBecameAvailable(const QXUSBDevicePtr& device) = 0;
    virtual void noteCouldNotIdentifyDevice(const QXUSBDevicePtr& device) = 0;
    virtual void noteDeviceBecameMissing(const QXUSBDevicePtr& device) = 0;
    virtual void noteDeviceIdentificationStopped() = 0;
};

class QXDeviceMonitor : public QXDeviceNotificationReceiver {
public:
    struct Options {
        // The database text; unset: the shipped database.
        std::optional<QByteArray> databaseText = std::nullopt;
        // The id table's rows; empty: the built-in table.
        std::span<const DevPropertyMatch> table = {};
        QXCommandRunner* runner = nullptr;
    };

    // kit: the GSM device kit that identifies models by AT commands (none: such devices wait
    // and time out).
    QXDeviceMonitor(QXDeviceNotificationCenter& center, qxgsm::QXGsmKit* kit, Options options);
    QXDeviceMonitor(QXDeviceNotificationCenter& center, qxgsm::QXGsmKit* kit);
    // The process-wide monitor, on the process's GSM device kit (QXGsmKit::instance()).
    static QXDeviceMonitor& getInstance();

    // The text of the shipped database ("DeviceDatabase.plist" among the library's resources).
    static QByteArray shippedDatabaseText();

    void setDelegate(QXDeviceEventCallbacks* delegate) { m_delegate = delegate; }
    QXDeviceEventCallbacks* delegate() const { return m_delegate; }
    void setAllowedDevicesRules(const QVariantList& rules) { m_allowedDevicesRules = rules; }
    void setNameMappingTable(const QVariantMap& mappings) { m_nameMappings = mappings; }
    void setGsmKit(qxgsm::QXGsmKit* kit) { m_kit = kit; }
    qxgsm::QXGsmKit* gsmKit() const { return m_kit; }

    void start();
    void teardown() {}

    QList<QXUSBDevicePtr> identifiedDevices() const { return m_identifiedDevices; }
    bool hasIdentifiedAllDevices() const { return hasHandledAllDevices(); }
    const QXDeviceDatabase& deviceDatabase() const { return *m_deviceDatabase; }
    QXDriverDiskEjector& diskSupressor() { return *m_diskSupressor; }

    const DevPropertyMatch* tableEntryForVendorID(int vendorID, int productID) const;
    static QVariantMap ioRegistryMatchingDictForTableEntry(const DevPropertyMatch& row);
    void listenForNotificationsForTableEntry(const DevPropertyMatch& row);
    int tessaroIDFromIODevice(const QXIODevice& io) const;
    // True when the table decides the model. Throws for a row with -1.
    bool canDecideTessaroIDFromIODevice(const QXIODevice& io) const;
    bool isAllowedDevice(const QXUSBDevice& device) const;
    void renameDeviceIfNeccessary(QXUSBDevice& device) const;
    QXUSBDevicePtr identifiedDeviceForIODevice(const QXIODevice& io) const;
    bool hasRecognizedDeviceForIODevice(const QXIODevice& io) const { return identifiedDeviceForIODevice(io) != nullptr; }
    void removeRecognizedDeviceForIODevice(const QXIODevice& io);

    bool didIdentifyIODevice(const QXIODevicePtr& io);
    void tryToIdentifyDevice(const QXIODevicePtr& io);
    void notifyApplicationOfUnidentifiableDevice(const QXIODevicePtr& io);

    void devicesRemoved(const QXIODeviceList& devices) override;

protected:
    void handleDevice(const QXIODevicePtr& device) override { tryToIdentifyDevice(device); }
    void timeoutHandlingDevice(const QXIODevicePtr& device) override;
    void didStartScheduler() override;
    void didStopScheduler() override;

private:
    void refuse(const QXUSBDevicePtr& device, const QXIODevicePtr& io);

    QList<QXUSBDevicePtr> m_identifiedDevices;
    QXDeviceEventCallbacks* m_delegate = nullptr;
    std::shared_ptr<QXDeviceDatabase> m_deviceDatabase;
    std::unique_ptr<QXDriverDiskEjector> m_diskSupressor;
    QVariantList m_allowedDevicesRules;
    QVariantMap m_nameMappings;
    qxgsm::QXGsmKit* m_kit;
    std::span<const DevPropertyMatch> m_table;
};
