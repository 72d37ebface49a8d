/*
 * Finds a port path by walking the devices in the registry and comparing each with one id-table
 * row. The matching dictionary serves only as a gate for the search: an empty one ends it, while
 * the comparison itself uses the subsystem and the two ids. Nothing is kept between searches, so a
 * path found earlier may no longer exist.
 */
#include "QXDeviceGen.h"

#include "QXDeviceRegistry.h"

#include <cstdio>

namespace cvl {

QXDeviceGen::QXDeviceGen(DevPropertyMatch match, std::shared_ptr<QXDeviceRegistry> registry)
    : m_modelNumber(match.tessaroID), m_vendorId(match.vendorID), m_productId(match.productID),
      m_unused(match.reserved), m_description(QString::fromUtf8(match.description ? match.description : "")),
      m_className(QString::fromUtf8(match.ioService ? match.ioService : "")), m_registry(std::move(registry))
{
}

QVariantMap QXDeviceGen::getMatchingDict() const
{
    if (m_className.isEmpty()) {
        std::fprintf(stderr, "Can't create a matching dictionary\n");
        return {};
    }
    // Only this class name is compared without regard to case; the two below must match exactly.
    if (m_className.compare(QLatin1String("IOUSBDevice"), Qt::CaseInsensitive) == 0)
        return {{QStringLiteral("idVendor"), qint32(m_vendorId)}, {QStringLiteral("idProduct"), qint32(m_productId)}};
    // Hex without padding: vendor 0x0af0 and product 0x6971 give "af0,6971".
    const QString ids = QStringLiteral("%1,%2").arg(m_vendorId, 0, 16).arg(m_productId, 0, 16);
    if (m_className == QLatin1String("IOPCCard16Device"))
        return {{QStringLiteral("IONameMatch"), QStringLiteral("pccard") + ids}};
    if (m_className == QLatin1String("IOPCIDevice"))
        return {{QStringLiteral("IONameMatch"), QStringLiteral("pci") + ids}};
    return {};
}

QString QXDeviceGen::getDeviceBSDPathWithPattern(const QString& pattern) const
{
    const QVariantMap matching = getMatchingDict();
    if (matching.isEmpty())
        return QString();
    std::shared_ptr<QXDeviceRegistry> registry = m_registry ? m_registry : QXDeviceRegistry::udev();
    if (!registry) {
        std::fprintf(stderr, "getDeviceBSDPath: could not create master port, err = %08x\n", 0u);
        return QString();
    }
    const QString subsystem = qxSubsystemForIOService(m_className);
    for (const QString& syspath : registry->presentDevices()) {
        const QXDeviceFacts facts = registry->readFacts(syspath, true);
        // An empty subsystem switches that one test off, and the ids alone decide.
        if (!facts.present || (!subsystem.isEmpty() && facts.subsystem != subsystem) ||
            std::uint32_t(facts.vendorID) != m_vendorId || std::uint32_t(facts.productID) != m_productId)
            continue;
        // A matching device without a fitting port does not end the search; the next device is
        // tried.
        for (const QString& path : facts.portPaths) {
            if (path.contains(pattern, Qt::CaseInsensitive))
                return path;
        }
    }
    return QString();
}

QString QXDeviceGen::getDeviceBSDPath() const
{
    // The registry is walked a second time only when no path contains "MODEM".
    const QString modem = getDeviceBSDPathWithPattern(QStringLiteral("MODEM"));
    return modem.isEmpty() ? getDeviceBSDPathWithPattern(QStringLiteral("control")) : modem;
}

}  // namespace cvl
