/*
 * Builds and refreshes snapshots of one device from facts supplied by the registry. Both factories
 * and the refresh go through applyFacts(), which copies the facts into the members. Facts marked
 * as not present are not applied, so the snapshot of a vanished device keeps what it knew, apart
 * from the driver disk name. The registry is shared, while the clock is held by reference and must
 * outlive the snapshot.
 */
#include "QXIODevice.h"

#include "DeviceRecognitionLog.h"

#include <corvilo/plist.h>

#include <cmath>

QXIODevice::QXIODevice(std::shared_ptr<QXDeviceRegistry> registry, corvilo::Clock& clock, const QString& syspath)
    : m_registry(std::move(registry)), m_clock(clock), m_syspath(syspath), m_timeItWasAdded(clock.monotonic())
{
}

std::shared_ptr<QXIODevice> QXIODevice::deviceWithServiceEntry(std::shared_ptr<QXDeviceRegistry> registry,
                                                               corvilo::Clock& clock, const QString& syspath)
{
    auto d = std::make_shared<QXIODevice>(std::move(registry), clock, syspath);
    d->updateFromIORegistry();
    return d;
}

std::shared_ptr<QXIODevice> QXIODevice::deviceWithFacts(std::shared_ptr<QXDeviceRegistry> registry,
                                                        corvilo::Clock& clock, const QXDeviceFacts& facts)
{
    auto d = std::make_shared<QXIODevice>(std::move(registry), clock, facts.syspath);
    if (facts.present)
        d->applyFacts(facts);
    return d;
}

double QXIODevice::timeIntervalSinceItWasAdded() const
{
    // The difference is in milliseconds; 2500 becomes 2.5 seconds.
    return std::fabs(static_cast<double>((m_clock.monotonic() - m_timeItWasAdded).count()) / 1000.0);
}

void QXIODevice::updateFromIORegistry()
{
    // Cleared before the read, so that hasDriverVolume() turns false when the device has gone,
    // while the other facts stay.
    m_driverDiskName.clear();
    const QXDeviceFacts f = m_registry->readFacts(m_syspath);
    if (f.present)
        applyFacts(f);
}

void QXIODevice::applyFacts(const QXDeviceFacts& f)
{
    m_subsystem = f.subsystem;
    m_sysname = f.sysname;
    m_name = f.name;
    m_vendor = f.vendor;
    m_vendorID = f.vendorID;
    m_productID = f.productID;
    m_locationId = f.location;
    m_ports = f.ports;
    m_portsPaths = f.portPaths;
    m_portInterfaces = f.portInterfaces;
    // A read that finds no network interface keeps the name found earlier, so a refresh cannot
    // empty it again.
    if (!f.ethernetInterfaceName.isEmpty())
        m_ethernetInterfaceName = f.ethernetInterfaceName;
    m_driverDiskName = f.driverDiskName;
}

bool QXIODevice::isEqual(const QXIODevice& other) const
{
    // The syspath and the time of adding are left out, so snapshots made at different moments can
    // compare equal.
    return m_productID == other.m_productID && m_vendorID == other.m_vendorID && m_locationId == other.m_locationId;
}

QString QXIODevice::description() const
{
    // arg() fills the lowest numbered markers left, so the calls must follow the order of %1 to
    // %9.
    return QStringLiteral("Represented Device: %1\nName: %2\tVendor: %3\nVendorID: %4\tProductID: %5\t locationID: %6\n"
                          "Ports: %7\nPortPaths: %8\nEthernetInterfaceName: %9")
        .arg(m_syspath, m_name, m_vendor)
        .arg(m_vendorID)
        .arg(m_productID)
        .arg(m_locationId, m_ports.join(QStringLiteral(", ")), m_portsPaths.join(QStringLiteral(", ")),
             m_ethernetInterfaceName);
}

void QXIODevice::dumpUnderlyingIOKitEntryToConsole() const
{
    qxRecognitionLog(QStringLiteral("[ %1 ]").arg(m_syspath));
    const QVariantMap dump = m_registry->dump(m_syspath);
    if (dump.isEmpty())
        return;
    qxRecognitionLog(QString::fromUtf8(corvilo::plist::toXml(dump)) + QLatin1Char('\n'));
}
