/*
 * Turns a snapshot of a USB device's ports into a modem with classified interfaces, and copies,
 * compares and archives the result. couldInitializeFromIODevice takes over ids and names,
 * couldIdentifyWithATCommandsFromIODevice asks the ports for the model number, and
 * couldClassifyPortsFromIODevice maps port paths to interfaces by the rules of the database entry.
 * That entry must be set before classification, because without it no serial port is added and the
 * step still succeeds. The order of the interface list matters: the name, the path and the AT
 * channel come from its front.
 */
#include "QXDevice.h"

#include "DeviceRecognitionLog.h"
#include "SerialIOEngine.h"

#include <QXGsmKit/QXGsmKit.h>

#include <corvilo/error.h>

namespace {
// An archive with another version, or with none (read as 0), is refused by unarchiveInto.
constexpr int kArchiveVersion = 1;
const QString kClass = QStringLiteral("$class");
const QString kVersion = QStringLiteral("$version");
}  // namespace

std::shared_ptr<QXDevice> QXDevice::copy() const
{
    auto d = std::make_shared<QXDevice>();
    copyInto(*d);
    return d;
}

// Interfaces are appended, so the target must be newly made. The interfaces and the UUID are
// shared pointers: the copy refers to the same objects, which is what lets it compare equal to its
// original.
void QXDevice::copyInto(QXDevice& target) const
{
    for (const auto& i : m_interfaces)
        target.addInterface(i);
    target.m_productName = m_productName;
    target.m_vendorName = m_vendorName;
    target.m_tessaroID = m_tessaroID;
    target.m_locationID = m_locationID;
    target.m_available = m_available;
}

QList<QXInterfacePtr> QXDevice::serialPorts() const
{
    return filterInterfaces(m_interfaces, QString::fromLatin1(qxif::IsSerial));
}

QList<QXInterfacePtr> QXDevice::ethernetInterfaces() const
{
    return filterInterfaces(m_interfaces, QString::fromLatin1(qxif::IsEthernet));
}

QList<QXInterfacePtr> QXDevice::filterInterfaces(const QList<QXInterfacePtr>& list, const QString& capability)
{
    QList<QXInterfacePtr> out;
    for (const auto& i : list) {
        if (i->hasCapability(capability))
            out.append(i);
    }
    return out;
}

// Each pass narrows the result of the one before, so an interface must have all the capabilities;
// an empty list of capabilities lets everything through.
QList<QXInterfacePtr> QXDevice::filterInterfaces(const QList<QXInterfacePtr>& list, const QStringList& capabilities)
{
    QList<QXInterfacePtr> out = list;
    for (const QString& c : capabilities)
        out = filterInterfaces(out, c);
    return out;
}

std::shared_ptr<const QXSerialInterface> QXDevice::portWithCapability(const QString& capability) const
{
    for (const auto& i : serialPorts()) {
        if (i->hasCapability(capability))
            return std::dynamic_pointer_cast<const QXSerialInterface>(i);
    }
    return nullptr;
}

QString QXDevice::deviceName() const
{
    const auto ports = serialPorts();
    return ports.isEmpty() ? QString() : ports.first()->name();
}

QString QXDevice::getDevicePath() const
{
    const auto ports = serialPorts();
    if (ports.isEmpty())
        return {};
    // The cast is unchecked and relies on an interface with the serial capability being a
    // QXSerialInterface.
    return static_cast<const QXSerialInterface&>(*ports.first()).path();
}

QString QXDevice::getMessageDevicePath() const
{
    const auto port = portWithCapability(QStringLiteral("SMS"));
    return port ? port->path() : QString();
}

QString QXDevice::ethernetInterfaceName() const
{
    const auto list = ethernetInterfaces();
    return list.isEmpty() ? QString() : list.first()->name();
}

QString QXDevice::getDisplayName(qxgsm::QXGsmKit& kit) const
{
    return kit.getDeviceName(m_tessaroID);
}

// Hashes the text of the UUID although isEqual compares the object. That keeps the hash rule,
// since equal devices share one UUID object and so its text; two snapshots of the same port merely
// collide.
size_t QXDevice::hash() const
{
    return (m_locationID ? qHash(*m_locationID) : 0) + static_cast<size_t>(m_tessaroID);
}

// A device without a model number (0 or -1) or without a UUID equals nothing, not even itself. The
// class check makes the comparison one-sided: a plain QXDevice can equal a QXUSBDevice, but not
// the other way round.
bool QXDevice::isEqual(const QXDevice& other) const
{
    return acceptsClassOf(other) && hasTessaroID() && other.hasTessaroID() && m_tessaroID == other.m_tessaroID
        && m_locationID && m_locationID == other.m_locationID;
}

QString QXDevice::description(qxgsm::QXGsmKit* kit) const
{
    QStringList interfaces;
    for (const auto& i : m_interfaces)
        interfaces.append(i->description());
    // The texts go into one arg call, which fills %2 to %7 together; in chained calls a "%5"
    // inside a product name would be taken for a placeholder. Without a kit the device type stays
    // blank.
    return QStringLiteral("Tessaro ID: %1\nIs Available: %2\nProduct Name: %3\nVendor Name: %4\n[core] Device Type: "
                          "%5\nEthernet Interface Name: %6\nInterfaces: (%7)\n")
        .arg(m_tessaroID)
        .arg(m_available ? QStringLiteral("YES") : QStringLiteral("NO"), m_productName, m_vendorName,
             kit ? kit->getDeviceType(m_tessaroID) : QString(), ethernetInterfaceName(),
             interfaces.join(QStringLiteral("; ")));
}

QVariantMap QXDevice::archive() const
{
    QVariantList interfaces;
    for (const auto& i : m_interfaces)
        interfaces.append(i->archive());
    return {{kClass, QStringLiteral("QXDevice")},
            {kVersion, kArchiveVersion},
            {QStringLiteral("_available"), m_available},
            {QStringLiteral("_tessaroID"), qint64(m_tessaroID)},
            {QStringLiteral("_locationID"), m_locationID ? *m_locationID : QString()},
            {QStringLiteral("_interfaces"), interfaces},
            {QStringLiteral("_productName"), m_productName},
            {QStringLiteral("_vendorName"), m_vendorName}};
}

// The version, an integer model number and an interface list are required, though the list may be
// empty; the other fields fall back to false or empty text. Interfaces are appended as they are
// read, so after a failure the object is half filled and the caller has to drop it.
bool QXDevice::unarchiveInto(const QVariantMap& a)
{
    if (qxIntegerValue(a.value(kVersion)).value_or(0) != kArchiveVersion)
        return false;
    const auto id = qxIntegerValue(a.value(QStringLiteral("_tessaroID")));
    if (!id || a.value(QStringLiteral("_interfaces")).typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant& v : a.value(QStringLiteral("_interfaces")).toList()) {
        auto i = QXInterface::unarchive(v.toMap());
        if (!i)
            return false;
        m_interfaces.append(i);
    }
    m_tessaroID = static_cast<int>(*id);
    m_available = a.value(QStringLiteral("_available")).toBool();
    // This is a new UUID object, so a device read back does not equal the one that was archived,
    // even with the same location text.
    m_locationID = std::make_shared<const QString>(a.value(QStringLiteral("_locationID")).toString());
    m_productName = a.value(QStringLiteral("_productName")).toString();
    m_vendorName = a.value(QStringLiteral("_vendorName")).toString();
    return true;
}

// The class name stored in the archive picks the type to build; an unknown name gives nullptr. A
// USB device also needs integer vendor and product ids.
std::shared_ptr<QXDevice> QXDevice::unarchive(const QVariantMap& a)
{
    const QString cls = a.value(kClass).toString();
    if (cls == QLatin1String("QXUSBDevice")) {
        auto d = std::make_shared<QXUSBDevice>();
        const auto vendor = qxIntegerValue(a.value(QStringLiteral("_vendorID")));
        const auto product = qxIntegerValue(a.value(QStringLiteral("_productID")));
        if (!vendor || !product || !d->unarchiveInto(a))
            return nullptr;
        d->m_vendorID = static_cast<int>(*vendor);
        d->m_productID = static_cast<int>(*product);
        return d;
    }
    if (cls == QLatin1String("QXDevice")) {
        auto d = std::make_shared<QXDevice>();
        return d->unarchiveInto(a) ? d : nullptr;
    }
    return nullptr;
}

// ---- QXUSBDevice ----

QXUSBDevice::QXUSBDevice() = default;

// The destructor is defined here because the header only forward-declares SerialIOEngine, and the
// unique_ptr needs the complete type to delete it.
QXUSBDevice::~QXUSBDevice()
{
    if (m_engine)
        m_engine->finit();
}

// A null result is not remembered: a call before the ports are classified returns nullptr, and a
// later one can still make the engine.
SerialIOEngine* QXUSBDevice::engine()
{
    if (!m_engine && !m_interfaces.isEmpty()) {
        // Classification puts the serial ports first; a network interface has no AT channel.
        const QXInterfacePtr& first = m_interfaces.first();
        if (first->hasCapability(QString::fromLatin1(qxif::IsSerial)))
            m_engine = SerialIOEngine::engineForDeviceWithName(first->name(), m_portOwner);
    }
    return m_engine.get();
}

// The engine, the database entry and the current IMSI are not carried over.
std::shared_ptr<QXDevice> QXUSBDevice::copy() const
{
    auto d = std::make_shared<QXUSBDevice>();
    copyInto(*d);
    d->m_vendorID = m_vendorID;
    d->m_productID = m_productID;
    return d;
}

QVariantMap QXUSBDevice::archive() const
{
    QVariantMap map = QXDevice::archive();
    // Replaces the base class's name in the map; unarchive relies on it to restore a QXUSBDevice.
    map.insert(kClass, QStringLiteral("QXUSBDevice"));
    map.insert(QStringLiteral("_vendorID"), qint64(m_vendorID));
    map.insert(QStringLiteral("_productID"), qint64(m_productID));
    return map;
}

// The order of the port list decides between several matches: the pattern "USB1" also fits a path
// ending in "ttyUSB10" if that one is listed first.
QString QXUSBDevice::portFromIODevice(const QXIODevice& io, const QString& pattern)
{
    for (const QString& path : io.portPaths()) {
        if (path.contains(pattern))
            return path;
    }
    return {};
}

QString QXUSBDevice::portFromIODevice(const QXIODevice& io, int index)
{
    if (index < 0 || index >= io.portPaths().size())
        return {};
    return io.portPaths().at(index);
}

// The interface numbers and the port paths are parallel lists. With the numbers 0, 2, 3, a request
// for 2 finds position 1 and returns the second path. The size check covers a number that has no
// path beside it.
QString QXUSBDevice::portFromIODeviceWithInterfaceNumber(const QXIODevice& io, int interfaceNumber)
{
    const qsizetype i = io.portInterfaceNumbers().indexOf(interfaceNumber);
    if (interfaceNumber < 0 || i < 0 || i >= io.portPaths().size())
        return {};
    return io.portPaths().at(i);
}

// No entry, or an entry without a strategy, passes: there is then nothing to classify by.
void QXUSBDevice::assertIsSerialClassificationByFileEnding() const
{
    if (!m_databaseEntry || !m_databaseEntry->hasKey(qxdb::PortIdentificationStrategy))
        return;
    const QString s = m_databaseEntry->portIdentificationStrategy();
    if (s != QLatin1String(qxdb::ByFileEnding) && s != QLatin1String(qxdb::ByPortNumber)
        && s != QLatin1String(qxdb::ByInterfaceNumber)) {
        QX_THROW(QStringLiteral("PortClassification: Unknown classification technique <%1>. Only %2, %3 and %4 are "
                                "implemented right now")
                     .arg(s, qxdb::ByFileEnding, qxdb::ByPortNumber, qxdb::ByInterfaceNumber)
                     .toStdString());
    }
}

// The fields are filled in either way; the result only tells whether there is a port to work with.
// Each call makes a new UUID object, so the device stops being equal to copies made earlier. The
// model number is not touched.
bool QXUSBDevice::couldInitializeFromIODevice(const QXIODevice& io)
{
    setAvailable(true);
    m_productID = io.productID();
    m_vendorID = io.vendorID();
    m_productName = io.name();
    m_vendorName = io.vendor();
    m_locationID = std::make_shared<const QString>(io.locationId());
    qxRecognitionLog(QStringLiteral("locationID: %1").arg(io.locationId()));
    return !io.portPaths().isEmpty();
}

// Tries the ports in order with a fresh command for each and stops at the first that answers
// without error, since not every port of a modem need take AT commands. If none does, the model
// number stays as it was.
bool QXUSBDevice::couldIdentifyWithATCommandsFromIODevice(const QXIODevice& io, qxgsm::QXGsmKit& kit)
{
    for (const QString& path : io.portPaths()) {
        auto cmd = kit.createCmd(qxgsm::QXGsmCommandIdentifyDevice);
        if (!cmd)
            continue;
        // The kit takes the device name ("ttyUSB1").
        QString port = path;
        if (port.startsWith(QLatin1String(qxif::DevicePrefix)))
            port = port.mid(qstrlen(qxif::DevicePrefix));
        cmd->executeCommand(port, -1, QVariant());
        if (cmd->error() == 0) {
            setTessaroID(cmd->getDeviceId());
            return true;
        }
    }
    qxRecognitionLog(QStringLiteral("Serial Recognition died"));
    return false;
}

// Patterns are read from index 0 up to the first missing one, so a gap in the database entry hides
// those after it. The first pattern without a port ends the work with false, and interfaces added
// until then stay in the list; couldClassifyPortsFromIODevice clears them on its next run.
bool QXUSBDevice::couldIdentifySerialPortsFromIODevice(const QXIODevice& io)
{
    assertIsSerialClassificationByFileEnding();
    if (!m_databaseEntry || !m_databaseEntry->hasKey(qxdb::PortIdentificationStrategy))
        return true;
    const QString strategy = m_databaseEntry->portIdentificationStrategy();
    for (unsigned n = 0; m_databaseEntry->hasPortIdentificationPatternAndCapabilitiesAtIndex(n); ++n) {
        const QString pattern = m_databaseEntry->portIdentificationPatternAtIndex(n);
        QString path;
        if (strategy == QLatin1String(qxdb::ByFileEnding)) {
            path = portFromIODevice(io, pattern);
            if (path.isEmpty()) {
                qxRecognitionLog(QStringLiteral("Could not find port for pattern: %1").arg(pattern));
                return false;
            }
        } else {
            // Only the two numeric strategies get here, as the assertion above throws for unknown
            // ones. The pattern "2" means the third path by port number, but the port of USB
            // interface 2 by interface number. A pattern that is no number leaves the path empty
            // and fails like a missing port.
            bool ok = false;
            const int index = pattern.trimmed().toInt(&ok);
            const bool byInterface = strategy == QLatin1String(qxdb::ByInterfaceNumber);
            if (ok)
                path = byInterface ? portFromIODeviceWithInterfaceNumber(io, index) : portFromIODevice(io, index);
            if (path.isEmpty()) {
                qxRecognitionLog((byInterface ? QStringLiteral("Could not find port with interface number: %1")
                                              : QStringLiteral("Could not find port with index: %1"))
                                     .arg(pattern));
                return false;
            }
        }
        // The order of the patterns becomes the order of the interfaces, so pattern 0 decides
        // which port engine() looks at.
        addInterface(QXSerialInterface::portWithCapabilities(m_databaseEntry->portIdentificationCapabilitiesAtIndex(n),
                                                             path));
    }
    return true;
}

bool QXUSBDevice::couldClassifyPortsFromIODevice(const QXIODevice& io)
{
    // Starts from an empty list, so that classifying a device again does not double its
    // interfaces.
    removeAllInterfaces();
    if (!couldIdentifySerialPortsFromIODevice(io))
        return false;
    // The network interface is added after the serial ports because engine() looks at the first
    // interface alone; in front it would leave the device without an AT channel.
    if (!io.ethernetInterfaceName().isEmpty()) {
        addInterface(QXEthernetInterface::ethernetInterfaceWithCapabilities({QStringLiteral("DataTransport")},
                                                                            io.ethernetInterfaceName()));
        qxRecognitionLog(QStringLiteral("==> Ethernet interface name: %1").arg(io.ethernetInterfaceName()));
    }
    return true;
}
