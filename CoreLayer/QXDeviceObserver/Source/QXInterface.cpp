/*
 * Models the interfaces of a device as sets of capability names, with serial and network variants
 * that add a path or a name. The derived constructors insert their own marker capability, so it is
 * there whatever the caller passed. Comparison and archiving are layered: the overrides call the
 * base version first and then deal with their own member. unarchive() picks the type by the stored
 * class name and answers nullptr when a constructor refuses the data.
 */
#include "QXInterface.h"

#include <corvilo/error.h>

#include <QStringList>

namespace {
// A QSet has no fixed order; sorting makes names and archives come out the same for equal sets.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}
}  // namespace

QString QXInterface::name() const
{
    return sorted(m_capabilities).join(QStringLiteral(", "));
}

QString QXInterface::description() const
{
    return QStringLiteral("QXInterface with Capabilities: %1").arg(name());
}

bool QXInterface::isEqual(const QXInterface& other) const
{
    // typeid sees the dynamic type, so a serial port never equals a plain interface with the same
    // capabilities. The overrides need this check to pass before their static_cast.
    return typeid(*this) == typeid(other) && m_capabilities == other.m_capabilities;
}

QSet<QString> QXInterface::setByAddingObject(const QString& name, const QSet<QString>& set)
{
    QSet<QString> out = set;
    out.insert(name);
    return out;
}

QVariantMap QXInterface::archive() const
{
    return {{QStringLiteral("$class"), QStringLiteral("QXInterface")},
            {QStringLiteral("_capabilities"), sorted(m_capabilities)}};
}

std::shared_ptr<QXInterface> QXInterface::unarchive(const QVariantMap& archive)
{
    const QString cls = archive.value(QStringLiteral("$class")).toString();
    const QVariant capsValue = archive.value(QStringLiteral("_capabilities"));
    // archive() stores a string list; a generic list is accepted too. A missing entry or one of
    // another type makes the archive malformed.
    if (capsValue.typeId() != QMetaType::QVariantList && capsValue.typeId() != QMetaType::QStringList)
        return nullptr;
    QSet<QString> caps;
    for (const QVariant& v : capsValue.toList())
        caps.insert(v.toString());
    try {
        if (cls == QLatin1String("QXSerialInterface")) {
            // The constructor puts the marker back, so the result has it whether or not the
            // archive listed it.
            caps.remove(qxif::IsSerial);
            // A missing path reads as empty text, on which the constructor throws; the catch below
            // turns that into nullptr.
            return std::make_shared<QXSerialInterface>(caps, archive.value(QStringLiteral("_path")).toString());
        }
        if (cls == QLatin1String("QXEthernetInterface")) {
            caps.remove(qxif::IsEthernet);
            const QString name = archive.value(QStringLiteral("_name")).toString();
            // The constructor accepts an empty name, so it has to be refused here.
            if (name.isEmpty())
                return nullptr;
            return std::make_shared<QXEthernetInterface>(caps, name);
        }
        if (cls == QLatin1String("QXInterface"))
            return std::make_shared<QXInterface>(caps);
    } catch (const corvilo::QXException&) {
        return nullptr;
    }
    return nullptr;
}

QXSerialInterface::QXSerialInterface(const QSet<QString>& capabilities, const QString& path)
    : QXInterface(setByAddingObject(qxif::IsSerial, capabilities)), m_path(path)
{
    // The bare prefix is refused as well: "/dev/" has 5 characters, no more than the prefix
    // itself, and name() would be empty.
    if (!path.startsWith(QLatin1String(qxif::DevicePrefix)) || path.size() <= int(qstrlen(qxif::DevicePrefix))) {
        QX_THROW(QStringLiteral("Expected serial port to have a prefix of \"%1\" but it was: %2")
                     .arg(QLatin1String(qxif::DevicePrefix), path)
                     .toStdString());
    }
}

std::shared_ptr<QXSerialInterface> QXSerialInterface::portWithCapabilities(const QSet<QString>& capabilities,
                                                                           const QString& path)
{
    return std::make_shared<QXSerialInterface>(capabilities, path);
}

QString QXSerialInterface::name() const
{
    // The constructor guarantees the prefix, so cutting 5 characters turns "/dev/ttyUSB0" into
    // "ttyUSB0".
    return m_path.mid(qstrlen(qxif::DevicePrefix));
}

QString QXSerialInterface::description() const
{
    return QStringLiteral("Name: %1, Path: %2, Capabilities: %3").arg(name(), m_path, QXInterface::name());
}

bool QXSerialInterface::isEqual(const QXInterface& other) const
{
    return QXInterface::isEqual(other) && m_path == static_cast<const QXSerialInterface&>(other).m_path;
}

QVariantMap QXSerialInterface::archive() const
{
    QVariantMap map = QXInterface::archive();
    // insert() replaces the class name set by the base; unarchive() chooses the type by it.
    map.insert(QStringLiteral("$class"), QStringLiteral("QXSerialInterface"));
    map.insert(QStringLiteral("_path"), m_path);
    return map;
}

QXEthernetInterface::QXEthernetInterface(const QSet<QString>& capabilities, const QString& name)
    : QXInterface(setByAddingObject(qxif::IsEthernet, capabilities)), m_name(name)
{
}

std::shared_ptr<QXEthernetInterface> QXEthernetInterface::ethernetInterfaceWithCapabilities(
    const QSet<QString>& capabilities, const QString& name)
{
    return std::make_shared<QXEthernetInterface>(capabilities, name);
}

QString QXEthernetInterface::description() const
{
    return QStringLiteral("Name: %1, Capabilities: %2").arg(m_name, QXInterface::name());
}

bool QXEthernetInterface::isEqual(const QXInterface& other) const
{
    return QXInterface::isEqual(other) && m_name == static_cast<const QXEthernetInterface&>(other).m_name;
}

QVariantMap QXEthernetInterface::archive() const
{
    QVariantMap map = QXInterface::archive();
    map.insert(QStringLiteral("$class"), QStringLiteral("QXEthernetInterface"));
    map.insert(QStringLiteral("_name"), m_name);
    return map;
}
