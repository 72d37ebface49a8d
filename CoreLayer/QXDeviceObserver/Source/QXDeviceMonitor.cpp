/*
 * Takes plugged-in USB devices through identification, one pass at a time. After start has
 * subscribed for the table's USB rows, handleDevice passes a device to didIdentifyIODevice, which
 * settles the model, finds the database entry, checks the allow rules and classifies the ports, in
 * that order. A pass ends in success, in refusal, or in a plain false that leaves the device in
 * place for another pass. Success and refusal both take it out of handling with removeDevice. The
 * delegate is a raw pointer that may be null, so it is tested before each call.
 */
#include "QXDeviceMonitor.h"

#include "DeviceRecognitionLog.h"

#include <QXGsmKit/QXGsmKit.h>

#include <corvilo/error.h>

#include <QFile>

static void initDeviceObserverResources()
{
    // Registers the compiled-in resource explicitly, because the automatic registration can be
    // lost when resources are linked from a static library.
    Q_INIT_RESOURCE(devicedb);
}

QXDeviceMonitor::QXDeviceMonitor(QXDeviceNotificationCenter& center, qxgsm::QXGsmKit* kit)
    : QXDeviceMonitor(center, kit, Options{})
{
}

// The table is held as a span, not copied, so rows passed in the options must outlive the monitor;
// start and each id lookup read them later.
QXDeviceMonitor::QXDeviceMonitor(QXDeviceNotificationCenter& center, qxgsm::QXGsmKit* kit, Options options)
    : QXDeviceNotificationReceiver(center), m_kit(kit),
      m_table(options.table.empty() ? devicesInfoRows() : options.table)
{
    // A text that is set but empty is still used and gives an empty database; only an unset one
    // brings in the shipped text.
    const QByteArray text = options.databaseText ? *options.databaseText : shippedDatabaseText();
    try {
        m_deviceDatabase = QXDeviceDatabase::databaseFromPropertyListString(text);
    } catch (const std::exception& e) {
        // Every device is then refused as not in the database.
        qxRecognitionLog(QStringLiteral("ERROR: device database not loaded: %1").arg(QString::fromUtf8(e.what())));
        // An empty database stands in, so that m_deviceDatabase is never null for the lookups that
        // dereference it.
        m_deviceDatabase = QXDeviceDatabase::create();
    }
    m_diskSupressor = options.runner ? std::make_unique<QXDriverDiskEjector>(center, *options.runner)
                                     : std::make_unique<QXDriverDiskEjector>(center);
}

QXDeviceMonitor& QXDeviceMonitor::getInstance()
{
    // Built on the first call and never deleted, so its destructor does not run at process exit,
    // when other static objects may already be gone.
    static QXDeviceMonitor* monitor = new QXDeviceMonitor(QXDeviceNotificationCenter::defaultDeviceNotificationCenter(),
                                                          &qxgsm::QXGsmKit::instance());
    return *monitor;
}

QByteArray QXDeviceMonitor::shippedDatabaseText()
{
    initDeviceObserverResources();
    QFile file(QStringLiteral(":/QXDeviceObserver/DeviceDatabase.plist"));
    // An unreadable resource gives empty text, which the parser accepts as an empty database, so
    // the constructor logs no load error for it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void QXDeviceMonitor::start()
{
    qxRecognitionLog(QStringLiteral("Registering for device notifications"));
    // The list is emptied without noteDeviceBecameMissing, so the delegate is not told about
    // devices dropped by a restart.
    m_identifiedDevices.clear();
    for (const DevPropertyMatch& row : m_table) {
        // Rows for other services get no subscription but stay in the table, where the id lookup
        // can still find them.
        if (qstrcmp(row.ioService, "IOUSBDevice") == 0)
            listenForNotificationsForTableEntry(row);
    }
}

const DevPropertyMatch* QXDeviceMonitor::tableEntryForVendorID(int vendorID, int productID) const
{
    return devicesInfoRowFor(m_table, static_cast<std::uint32_t>(vendorID), static_cast<std::uint32_t>(productID));
}

QVariantMap QXDeviceMonitor::ioRegistryMatchingDictForTableEntry(const DevPropertyMatch& row)
{
    return ioRegistryMatchingDictForVendorID(static_cast<int>(row.vendorID), static_cast<int>(row.productID),
                                             QString::fromLatin1(row.ioService));
}

void QXDeviceMonitor::listenForNotificationsForTableEntry(const DevPropertyMatch& row)
{
    listenForNotificationsForMatchingDictionary(ioRegistryMatchingDictForTableEntry(row));
}

int QXDeviceMonitor::tessaroIDFromIODevice(const QXIODevice& io) const
{
    const DevPropertyMatch* row = tableEntryForVendorID(io.vendorID(), io.productID());
    // The result has three meanings: -1 marks a device that is known but not supported, 0 means
    // the table cannot tell, and another value is the model number. A row holding 0 and a missing
    // row look the same to callers.
    return row ? row->tessaroID : 0;
}

bool QXDeviceMonitor::canDecideTessaroIDFromIODevice(const QXIODevice& io) const
{
    const int id = tessaroIDFromIODevice(io);
    if (id == -1) {
        QX_THROW(QStringLiteral("Found a device which is not integrated into the AT-Device-Identification yet: %1")
                     .arg(io.description())
                     .toStdString());
    }
    return id != 0;
}

// The rules are alternatives, while the keys inside one rule must all match. With {VendorID: 4505}
// and {VendorID: 4817, ProductID: 4100}, device 4817/4100 passes by the second rule and 4817/4101
// fails both. Keys absent from a rule are not checked, so a rule with none of the three allows
// every device.
bool QXDeviceMonitor::isAllowedDevice(const QXUSBDevice& device) const
{
    if (m_allowedDevicesRules.isEmpty())
        return true;
    for (const QVariant& r : m_allowedDevicesRules) {
        const QVariantMap rule = r.toMap();
        bool match = true;
        const std::pair<const char*, int> keys[] = {
            {"TessaroID", device.tessaroID()}, {"VendorID", device.vendorID()}, {"ProductID", device.productID()}};
        for (const auto& [key, value] : keys) {
            if (!rule.contains(QLatin1String(key)))
                continue;
            // Numbers may also be given as text, so "4505" matches 4505; a value that is no
            // integer makes the rule fail.
            const auto wanted = qxIntegerValue(rule.value(QLatin1String(key)));
            if (!wanted || *wanted != value)
                match = false;
        }
        if (match)
            return true;
    }
    return false;
}

void QXDeviceMonitor::renameDeviceIfNeccessary(QXUSBDevice& device) const
{
    // The mapping is keyed by the model number as decimal text, for example "12".
    const QString key = QString::number(device.tessaroID());
    if (m_nameMappings.contains(key))
        device.setProductName(m_nameMappings.value(key).toString());
}

QXUSBDevicePtr QXDeviceMonitor::identifiedDeviceForIODevice(const QXIODevice& io) const
{
    for (const auto& d : m_identifiedDevices) {
        // An identified device is matched by its USB location, held as its UUID, and not by vendor
        // or product id, so two equal sticks stay distinct.
        if (d->getUUID() && *d->getUUID() == io.locationId())
            return d;
    }
    return nullptr;
}

void QXDeviceMonitor::removeRecognizedDeviceForIODevice(const QXIODevice& io)
{
    const QXUSBDevicePtr device = identifiedDeviceForIODevice(io);
    if (!device)
        return;
    // Marked unavailable before the delegate hears of it, so the callback sees the final state.
    // The device is still in identifiedDevices() during that callback and leaves the list
    // afterwards.
    device->setAvailable(false);
    if (m_delegate)
        m_delegate->noteDeviceBecameMissing(device);
    m_identifiedDevices.removeAll(device);
}

// Makes a failure final: the delegate is told, and the device is taken out of handling so that
// later passes do not examine it again.
void QXDeviceMonitor::refuse(const QXUSBDevicePtr& device, const QXIODevicePtr& io)
{
    if (m_delegate)
        m_delegate->noteCouldNotIdentifyDevice(device);
    removeDevice(io);
}

bool QXDeviceMonitor::didIdentifyIODevice(const QXIODevicePtr& io)
{
    // Read anew on each pass, since the serial and Ethernet interfaces may turn up later than the
    // device itself; until then the pass just returns false.
    io->updateFromIORegistry();
    if (io->isMissingSerialAndEthernetInterfaces())
        return false;

    auto device = std::make_shared<QXUSBDevice>();
    const int rowModel = tessaroIDFromIODevice(*io);
    if (rowModel == -1) {
        // Known but not supported: refused once, not on every pass.
        qxRecognitionLog(QStringLiteral("Found a device which is not integrated into the AT-Device-Identification yet: %1")
                             .arg(io->description()));
        // The result is ignored here, because the device is filled in only to be reported to the
        // delegate.
        device->couldInitializeFromIODevice(*io);
        refuse(device, io);
        return false;
    }
    // This call throws for -1, which the branch above has already handled.
    if (canDecideTessaroIDFromIODevice(*io))
        device->setTessaroID(rowModel);
    if (!device->couldInitializeFromIODevice(*io))
        return false;
    // Comes before the steps that may fail and be repeated, so the delegate can get this call more
    // than once for the same plugged-in device, each time with a new object.
    if (m_delegate)
        m_delegate->noteStartedIdentifyingDevice(device);

    if (device->isMissingTessaroID()) {
        // Without a kit, or while the AT commands give no answer, the device stays for another
        // pass. The last test catches an exchange that succeeded but still left the model unset.
        if (!m_kit || !device->couldIdentifyWithATCommandsFromIODevice(*io, *m_kit) || device->isMissingTessaroID())
            return false;
    }
    // Asked first because entryForTessaroID throws for an unknown number.
    if (!m_deviceDatabase->hasEntryForTessaroID(device->tessaroID())) {
        qxRecognitionLog(QStringLiteral("Device is recognized, but not in database. Throwing it away!"));
        refuse(device, io);
        return false;
    }
    const QXDeviceDatabaseEntryPtr entry = m_deviceDatabase->entryForTessaroID(device->tessaroID());
    if (entry->isMissingPortMappings()) {
        qxRecognitionLog(QStringLiteral("Device is recognized does not have any port mappings. Throwing it away!"));
        refuse(device, io);
        return false;
    }
    // Checked only now because a rule may name the model number, which may have come from the AT
    // commands just above.
    if (!isAllowedDevice(*device)) {
        qxRecognitionLog(QStringLiteral("Device is recognized but not allowed. Throwing it away!"));
        refuse(device, io);
        return false;
    }
    device->setDatabaseEntry(entry);
    // The entry is attached first, as it holds the patterns and capabilities that tell the ports
    // apart. Failure here is no refusal; the next pass tries again.
    if (!device->couldClassifyPortsFromIODevice(*io))
        return false;
    if (entry->shouldSupressDisk())
        m_diskSupressor->addDevice(io);
    // Renamed before the device is listed and announced, so the log and the delegate already see
    // the mapped name.
    renameDeviceIfNeccessary(*device);
    m_identifiedDevices.append(device);
    qxRecognitionLog(QStringLiteral("pushing device %1, with UUID %2").arg(device->productName(), *device->getUUID()));
    if (m_delegate)
        m_delegate->noteDeviceBecameAvailable(device);
    return true;
}

void QXDeviceMonitor::tryToIdentifyDevice(const QXIODevicePtr& io)
{
    // Only success is removed here: a refused device was already removed in refuse, and one that
    // is not ready must stay.
    if (didIdentifyIODevice(io))
        removeDevice(io);
}

void QXDeviceMonitor::timeoutHandlingDevice(const QXIODevicePtr& io)
{
    qxRecognitionLog(QStringLiteral("Timout trying to recognize Device: %1").arg(io->description()));
    qxRecognitionLog(QStringLiteral("Dumping Device for analysis..."));
    notifyApplicationOfUnidentifiableDevice(io);
    io->dumpUnderlyingIOKitEntryToConsole();
}

void QXDeviceMonitor::notifyApplicationOfUnidentifiableDevice(const QXIODevicePtr& io)
{
    io->updateFromIORegistry();
    // A new device is built because the ones from failed passes were not kept.
    auto device = std::make_shared<QXUSBDevice>();
    const int rowModel = tessaroIDFromIODevice(*io);
    // Leaves out both 0 and -1, so the delegate gets a model number only if the table really names
    // one.
    if (rowModel > 0)
        device->setTessaroID(rowModel);
    device->couldInitializeFromIODevice(*io);
    for (const QString& path : io->portPaths()) {
        // These ports were never classified, so they are attached with an empty capability set,
        // and only if their path starts with the device prefix.
        if (path.startsWith(QLatin1String(qxif::DevicePrefix)))
            device->addInterface(QXSerialInterface::portWithCapabilities({}, path));
    }
    if (m_delegate)
        m_delegate->noteCouldNotIdentifyDevice(device);
}

void QXDeviceMonitor::devicesRemoved(const QXIODeviceList& devices)
{
    QXDeviceNotificationReceiver::devicesRemoved(devices);
    for (const auto& io : devices) {
        // Undoes the addDevice made on identification. Both calls are made for every removed
        // device, and the second does nothing for one that was never identified.
        m_diskSupressor->removeDevice(io);
        removeRecognizedDeviceForIODevice(*io);
    }
}

void QXDeviceMonitor::didStartScheduler()
{
    qxRecognitionLog(QStringLiteral("Starting Identifier"));
    if (m_delegate)
        m_delegate->noteDeviceIdentificationStarted();
}

// Counterpart of didStartScheduler; the change is logged even when no delegate is set.
void QXDeviceMonitor::didStopScheduler()
{
    qxRecognitionLog(QStringLiteral("Stopping Identifier"));
    if (m_delegate)
        m_delegate->noteDeviceIdentificationStopped();
}
