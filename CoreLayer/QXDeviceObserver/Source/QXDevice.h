// An identified modem: its model number, its UUID (the location of its USB port), its names and
// ids, its database entry and its classified interfaces.
#pragma once

#include "QXDeviceDatabase.h"
#include "QXIODevice.h"
#include "QXInterface.h"
#include "corvilo/serial/lock.h"

#include <QList>

#include <memory>

namespace qxgsm {
class QXGsmKit;
}
class SerialIOEngine;

// A device's UUID. Devices compare their UUID objects by identity: a copy shares its
// original's, a device built from another snapshot of the same port has its own.
using QXUUID = std::shared_ptr<const QString>;

class QXDevice {
public:
    QXDevice() = default;
    virtual ~QXDevice() = default;

    // A new device with the same interfaces, names, model number, UUID object and availability
    // (not the database entry).
    virtual std::shared_ptr<QXDevice> copy() const;

    bool isAvailable() const { return m_available; }
    void setAvailable(bool available) { m_available = available; }
    int tessaroID() const { return m_tessaroID; }
    void setTessaroID(int id) { m_tessaroID = id; }
    int qxDeviceId() const { return m_tessaroID; }
    bool isMissingTessaroID() const { return m_tessaroID == 0 || m_tessaroID == -1; }
    bool hasTessaroID() const { return !isMissingTessaroID(); }

    const QString& productName() const { return m_productName; }
    void setProductName(const QString& name) { m_productName = name; }
    const QString& vendorName() const { return m_vendorName; }
    void setVendorName(const QString& name) { m_vendorName = name; }
    const QXUUID& getUUID() const { return m_locationID; }
    void setUUID(const QXUUID& uuid) { m_locationID = uuid; }
    const QXDeviceDatabaseEntryPtr& databaseEntry() const { return m_databaseEntry; }
    void setDatabaseEntry(const QXDeviceDatabaseEntryPtr& entry) { m_databaseEntry = entry; }
    const QList<QXInterfacePtr>& interfaces() const { return m_interfaces; }
    void addInterface(const QXInterfacePtr& interface) { m_interfaces.append(interface); }

    QList<QXInterfacePtr> serialPorts() const;
    QList<QXInterfacePtr> ethernetInterfaces() const;
    static QList<QXInterfacePtr> filterInterfaces(const QList<QXInterfacePtr>& list, const QString& capability);
    static QList<QXInterfacePtr> filterInterfaces(const QList<QXInterfacePtr>& list, const QStringList& capabilities);
    // The first serial port with the capability, or nullptr.
    std::shared_ptr<const QXSerialInterface> portWithCapability(const QString& capability) const;
    // Name and path of the first serial port; empty without one.
    QString deviceName() const;
    QString getDevicePath() const;
    // The path of the first serial port with "SMS", or empty.
    QString getMessageDevicePath() const;
    QString getMessageDeviceFamily() const { return QStringLiteral("ardeno"); }
    int getMessageDeviceType() const { return 2; }
    QString ethernetInterfaceName() const;
    QString getDisplayName(qxgsm::QXGsmKit& kit) const;

    size_t hash() const;
    // Same class or a subclass of this one, both with a model number, equal numbers and the
    // same UUID object.
    bool isEqual(const QXDevice& other) const;
    QString description(qxgsm::QXGsmKit* kit = nullptr) const;

    // Keyed archive (a property-list dictionary with a version); the database entry is not kept.
    virtual QVariantMap archive() const;
    // nullptr for a malformed archive.
    static std::shared_ptr<QXDevice> unarchive(const QVariantMap& archive);

protected:
    virtual bool acceptsClassOf(const QXDevice&) const { return true; }
    void copyInto(QXDevice& target) const;
    bool unarchiveInto(const QVariantMap& archive);

    QXDeviceDatabaseEntryPtr m_databaseEntry;
    int m_tessaroID = 0;
    QXUUID m_locationID;
    QList<QXInterfacePtr> m_interfaces;
    QString m_productName;
    QString m_vendorName;
    bool m_available = false;
};

class QXUSBDevice : public QXDevice {
public:
    QXUSBDevice();
    // Ends the engine (finit) with the device.
    ~QXUSBDevice() override;
    QXUSBDevice(const QXUSBDevice&) = delete;
    QXUSBDevice& operator=(const QXUSBDevice&) = delete;

    // A copy has no engine of its own until it is asked for one.
    std::shared_ptr<QXDevice> copy() const override;

    int vendorID() const { return m_vendorID; }
    void setVendorID(int id) { m_vendorID = id; }
    int productID() const { return m_productID; }
    void setProductID(int id) { m_productID = id; }
    void removeAllInterfaces() { m_interfaces.clear(); }
    void setCurrentIMSI(const QString& imsi) { m_currentIMSI = imsi; }
    const QString& currentIMSI() const { return m_currentIMSI; }
    // The AT channel on the device's first port, made (not opened) on first use and kept with the
    // device; nullptr when the first interface is not a serial port. Used on the device's thread.
    SerialIOEngine* engine();

    // The first port path that contains the pattern anywhere; empty when none does.
    static QString portFromIODevice(const QXIODevice& io, const QString& pattern);
    // The port path at that index; empty when there is none.
    static QString portFromIODevice(const QXIODevice& io, int index);
    // The port path of the USB interface with that number; empty when there is none.
    static QString portFromIODeviceWithInterfaceNumber(const QXIODevice& io, int interfaceNumber);

    // Throws for a strategy other than the known ones.
    void assertIsSerialClassificationByFileEnding() const;
    bool couldInitializeFromIODevice(const QXIODevice& io);
    bool couldIdentifyWithATCommandsFromIODevice(const QXIODevice& io, qxgsm::QXGsmKit& kit);
    bool couldClassifyPortsFromIODevice(const QXIODevice& io);
    bool couldIdentifySerialPortsFromIODevice(const QXIODevice& io);

    QVariantMap archive() const override;

protected:
    bool acceptsClassOf(const QXDevice& other) const override
    {
        return dynamic_cast<const QXUSBDevice*>(&other) != nullptr;
    }

private:
    friend class QXDevice;
    int m_vendorID = 0;
    int m_productID = 0;
    corvilo::serial::PortOwner m_portOwner{QStringLiteral("device detection")};  // its engine's claims
    std::unique_ptr<SerialIOEngine> m_engine;
    QString m_currentIMSI;
};

using QXDevicePtr = std::shared_ptr<QXDevice>;
using QXUSBDevicePtr = std::shared_ptr<QXUSBDevice>;
