// A snapshot of one device of the device tree (normally a USB device) with the facts that device
// detection needs. A fresh snapshot is made for every notification; isEqual() finds the same
// physical device again.
#pragma once

#include "QXDeviceRegistry.h"

#include <corvilo/clock.h>

#include <QList>

#include <memory>

class QXIODevice {
public:
    QXIODevice(std::shared_ptr<QXDeviceRegistry> registry, corvilo::Clock& clock, const QString& syspath);
    // A new snapshot, read at once.
    static std::shared_ptr<QXIODevice> deviceWithServiceEntry(std::shared_ptr<QXDeviceRegistry> registry,
                                                              corvilo::Clock& clock, const QString& syspath);

    const QString& syspath() const { return m_syspath; }
    const QString& subsystem() const { return m_subsystem; }
    const QString& sysname() const { return m_sysname; }
    const QString& name() const { return m_name; }
    const QString& vendor() const { return m_vendor; }
    int vendorID() const { return m_vendorID; }
    int productID() const { return m_productID; }
    const QString& locationId() const { return m_locationId; }
    const QStringList& ports() const { return m_ports; }
    const QStringList& portPaths() const { return m_portsPaths; }
    const QList<int>& portInterfaceNumbers() const { return m_portInterfaces; }
    const QString& ethernetInterfaceName() const { return m_ethernetInterfaceName; }
    const QString& driverDiskName() const { return m_driverDiskName; }
    corvilo::Millis timeItWasAdded() const { return m_timeItWasAdded; }
    double timeIntervalSinceItWasAdded() const;

    // A snapshot with facts read earlier (a device that has left the tree).
    static std::shared_ptr<QXIODevice> deviceWithFacts(std::shared_ptr<QXDeviceRegistry> registry,
                                                       corvilo::Clock& clock, const QXDeviceFacts& facts);

    // Re-reads every fact. A device that is gone keeps its earlier ports.
    void updateFromIORegistry();
    bool isMissingSerialAndEthernetInterfaces() const
    {
        return m_portsPaths.isEmpty() && m_ethernetInterfaceName.isEmpty();
    }
    bool hasDriverVolume() const { return !m_driverDiskName.isEmpty(); }
    // Same ids and the same location.
    bool isEqual(const QXIODevice& other) const;
    QString description() const;
    void dumpUnderlyingIOKitEntryToConsole() const;

private:
    void applyFacts(const QXDeviceFacts& f);

    std::shared_ptr<QXDeviceRegistry> m_registry;
    corvilo::Clock& m_clock;
    QString m_syspath;
    corvilo::Millis m_timeItWasAdded;
    QString m_subsystem;
    QString m_sysname;
    QString m_name;
    QString m_vendor;
    int m_vendorID = 0;
    int m_productID = 0;
    QString m_locationId;
    QStringList m_ports;
    QStringList m_portsPaths;
    QList<int> m_portInterfaces;
    QString m_ethernetInterfaceName;
    QString m_driverDiskName;
};

using QXIODevicePtr = std::shared_ptr<QXIODevice>;
using QXIODeviceList = QList<QXIODevicePtr>;
