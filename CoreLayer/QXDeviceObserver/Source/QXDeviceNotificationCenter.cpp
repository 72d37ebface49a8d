/*
 * Registers observers for device arrivals and removals and calls them with snapshots of the
 * devices that match. addObserver checks its arguments, starts the one registry watch, lists the
 * buses the match can name into m_present, stores the registration and delivers what is already
 * there. Later events enter through onEvent, which keeps m_present current and tests the device
 * against the registrations. Removals depend on m_present, because a device that has gone can no
 * longer be read.
 */
#include "QXDeviceNotificationCenter.h"

#include "DeviceRecognitionLog.h"

#include <corvilo/error.h>

#include <QRegularExpression>

namespace {
const QString kAdded = QStringLiteral("DeviceAdded");
const QString kRemoved = QStringLiteral("DeviceRemoved");

QString valueText(const QVariantMap& map, const char* key)
{
    const QVariant v = map.value(QLatin1String(key));
    return v.isValid() ? v.toString() : QStringLiteral("(null)");
}
}  // namespace

QXDeviceNotificationCenter::QXDeviceNotificationCenter(std::shared_ptr<QXDeviceRegistry> registry,
                                                       corvilo::Clock& clock)
    : m_registry(std::move(registry)), m_clock(clock)
{
}

QXDeviceNotificationCenter& QXDeviceNotificationCenter::defaultDeviceNotificationCenter()
{
    // Allocated once and not deleted, so the center still exists while static objects are
    // destroyed at exit.
    static QXDeviceNotificationCenter* center =
        new QXDeviceNotificationCenter(QXDeviceRegistry::udev(), corvilo::Clock::system());
    return *center;
}

// Under "DeviceAdded", a dictionary with idVendor 100 and no idProduct gives
// "DeviceAdded_100_(null)", and the text "1-1.2" gives "DeviceAdded_1-1.2". The key selects the
// observer in m_notificationsDict, so registration and delivery must use the same string.
QString QXDeviceNotificationCenter::registrationKey(const QString& name, const QVariant& matchInfo)
{
    if (matchInfo.typeId() == QMetaType::QString)
        return QStringLiteral("%1_%2").arg(name, matchInfo.toString());
    const QVariantMap map = matchInfo.toMap();
    return QStringLiteral("%1_%2_%3").arg(name, valueText(map, "idVendor"), valueText(map, "idProduct"));
}

bool QXDeviceNotificationCenter::matches(const QVariant& match, const QXDeviceFacts& facts)
{
    // A text must equal the product name or the kernel name exactly; case counts, and part of a
    // name does not match.
    if (match.typeId() == QMetaType::QString) {
        const QString s = match.toString();
        return s == facts.name || s == facts.sysname;
    }
    // Each key below narrows the match when present and accepts any value when absent, so an empty
    // dictionary matches every device.
    const QVariantMap map = match.toMap();
    const QVariant cls = map.value(QStringLiteral("IOProviderClass"));
    if (cls.isValid() && qxSubsystemForIOService(cls.toString()) != facts.subsystem)
        return false;
    const QVariant vendor = map.value(QStringLiteral("idVendor"));
    if (vendor.isValid() && vendor.toLongLong() != facts.vendorID)
        return false;
    const QVariant product = map.value(QStringLiteral("idProduct"));
    if (product.isValid() && product.toLongLong() != facts.productID)
        return false;
    // "pci1931,c" or "pccard314,4": the bus, then vendor and product in hexadecimal.
    const QVariant nameMatch = map.value(QStringLiteral("IONameMatch"));
    if (nameMatch.isValid()) {
        // For "pci1931,c" the captures are pci, 1931 and c, giving vendor 0x1931 = 6449 and
        // product 0xc = 12 on the pci bus; "pccard314,4" gives 788 and 4 on pcmcia. Capital hex
        // digits fail the pattern and a number too large for qlonglong fails the conversion;
        // either rejects the device.
        static const QRegularExpression pattern(QStringLiteral("^(pci|pccard)([0-9a-f]+),([0-9a-f]+)$"));
        const QRegularExpressionMatch m = pattern.match(nameMatch.toString());
        if (!m.hasMatch())
            return false;
        const QString bus = m.captured(1) == QLatin1String("pci") ? QStringLiteral("pci") : QStringLiteral("pcmcia");
        bool vendorOk = false;
        bool productOk = false;
        const qlonglong v = m.captured(2).toLongLong(&vendorOk, 16);
        const qlonglong p = m.captured(3).toLongLong(&productOk, 16);
        if (!vendorOk || !productOk || bus != facts.subsystem || v != facts.vendorID || p != facts.productID)
            return false;
    }
    return true;
}

void QXDeviceNotificationCenter::addObserver(Observer observer, const QString& name, const QVariant& matchInfo)
{
    // The argument checks come before the first change of state, so a call they reject leaves no
    // watch, listing or registration behind.
    if (!matchInfo.isValid() || matchInfo.isNull())
        QX_THROW("Invalid match info");
    if (matchInfo.typeId() != QMetaType::QString && matchInfo.typeId() != QMetaType::QVariantMap)
        QX_THROW("Invalid format of match info");
    if (name != kAdded && name != kRemoved)
        QX_THROW("Invalid notification name");

    startWatching();
    listPresent(matchInfo);
    const QString key = registrationKey(name, matchInfo);
    m_registrations.append({key, name, matchInfo});
    m_notificationsDict.insert(key, std::move(observer));

    // Hand over what already matches (nothing for removals).
    QXIODeviceList devices;
    if (name == kAdded) {
        for (const QXDeviceFacts& f : std::as_const(m_present)) {
            if (matches(matchInfo, f))
                devices.append(QXIODevice::deviceWithServiceEntry(m_registry, m_clock, f.syspath));
        }
    }
    // The observer is called even with an empty list, and before addObserver returns, so it must
    // be ready for both.
    sendDeviceNotification(key, devices);
}

void QXDeviceNotificationCenter::startWatching()
{
    if (m_watching)
        return;
    m_watching = true;
    // Watch first, then list, so that nothing plugged in between is lost.
    m_registry->watch([this](const QString& action, const QString& syspath) { onEvent(action, syspath); });
}

// Lists what is plugged in on the buses a match can name, each bus once: the monitor's USB
// registrations need no walk through the machine's PCI functions.
void QXDeviceNotificationCenter::listPresent(const QVariant& match)
{
    // A text match names no bus, and neither does a dictionary whose class maps to nothing; both
    // end up listing every subsystem.
    QStringList subsystems;
    if (match.typeId() == QMetaType::QVariantMap) {
        const QString subsystem =
            qxSubsystemForIOService(match.toMap().value(QStringLiteral("IOProviderClass")).toString());
        if (!subsystem.isEmpty())
            subsystems.append(subsystem);
    }
    if (subsystems.isEmpty())
        subsystems = QXDeviceRegistry::deviceSubsystems();
    for (const QString& subsystem : std::as_const(subsystems)) {
        // A bus listed earlier is kept up to date by onEvent, so it is not read again.
        if (m_listed.contains(subsystem))
            continue;
        m_listed.insert(subsystem);
        for (const QString& syspath : m_registry->presentDevicesOf(subsystem)) {
            // Only what matching needs; snapshots read the rest.
            const QXDeviceFacts f = m_registry->readFacts(syspath, false);
            if (f.present)
                m_present.insert(syspath, f);
        }
    }
}

void QXDeviceNotificationCenter::onEvent(const QString& action, const QString& syspath)
{
    QXDeviceFacts facts;
    QString name;
    if (action == QLatin1String("add")) {
        facts = m_registry->readFacts(syspath, false);
        if (!facts.present)
            return;
        // Stored before anyone is told, so an observer that registers another from inside its
        // callback has this device delivered through addObserver.
        m_present.insert(syspath, facts);
        name = kAdded;
        qxRecognitionLog(QStringLiteral("Device Added Notification from udev"));
    } else if (action == QLatin1String("remove")) {
        // The device is gone from the tree: match it by what was read while it was there.
        auto it = m_present.find(syspath);
        // Without stored facts there is nothing to match a removal against, so it is dropped.
        if (it == m_present.end())
            return;
        facts = it.value();
        m_present.erase(it);
        name = kRemoved;
        qxRecognitionLog(QStringLiteral("Device Removed Notification from udev"));
    } else {
        return;
    }
    // A copy: an observer may register further observers.
    const QList<Registration> registrations = m_registrations;
    for (const Registration& r : registrations) {
        if (r.name != name || !matches(r.match, facts))
            continue;
        // A snapshot of a removed device carries the facts it had.
        sendDeviceNotification(r.key, {name == kAdded ? QXIODevice::deviceWithServiceEntry(m_registry, m_clock, syspath)
                                                      : QXIODevice::deviceWithFacts(m_registry, m_clock, facts)});
    }
}

void QXDeviceNotificationCenter::sendDeviceNotification(const QString& key, const QXIODeviceList& devices)
{
    auto it = m_notificationsDict.constFind(key);
    if (it == m_notificationsDict.constEnd())
        return;
    // Held as a copy because the call may come back into addObserver, whose insert can rehash the
    // table or replace this entry while the observer is running.
    const Observer observer = it.value();
    observer(devices);
}
