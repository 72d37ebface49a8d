/*
 * Turns a property list into entries, each a key/value map under a model number, and answers
 * lookups that climb a chain of ancestor numbers. Loading creates the database, builds each entry
 * from its dictionary, adds it, and last drops the entries whose chains loop. The database owns
 * the entries, and adding one gives it a weak pointer back, which it needs to find its ancestor.
 * An inherited lookup therefore throws once the database is gone or lacks that ancestor. Port data
 * sits under numbered keys, read from index 0 upward.
 */
#include "QXDeviceDatabase.h"

#include "DeviceRecognitionLog.h"

#include <corvilo/error.h>
#include <corvilo/plist.h>

#include <algorithm>
#include <set>

namespace qxdb {
// The order matters: allCoreProcedureCapabilities takes the first fifteen names by position,
// leaving out DataTransport and SMS. A name inserted before those two would push the fifteenth out
// of that group.
const QStringList& allCapabilities()
{
    static const QStringList names{
        "GroundInit",     "SignalStrength",   "ConnectInit", "DeviceRecognition",  "RadioLinkAccess",
        "DeviceInfo",     "NetworkQuery",     "BandSelection", "QuickConnectInfo", "SimSecurity",
        "PLMNMenuSelection", "ControlWWANInterface", "USSDServices", "GPSControl",   "Unsolicited",
        "DataTransport",  "SMS"};
    return names;
}

const QStringList& knownCapabilities()
{
    // GPS is joined on here and not in allCapabilities, so expanding ALL_CAPABILITIES does not
    // yield it.
    static const QStringList names = allCapabilities() + QStringList{QString::fromLatin1(GpsCapability)};
    return names;
}

const QStringList& allCoreProcedureCapabilities()
{
    static const QStringList names = allCapabilities().mid(0, 15);
    return names;
}
}  // namespace qxdb

std::optional<long long> qxIntegerValue(const QVariant& value)
{
    bool ok = false;
    long long n = 0;
    // Doubles lose their fraction toward zero, so 7.9 gives 7. Text is read as a decimal number
    // after trimming: " 42 " gives 42, while "42a" and "0x10" give nullopt. An invalid variant, as
    // from a missing key, lands in the default case.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toLongLong();
    case QMetaType::Double:
        return static_cast<long long>(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString:
        n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// ---- entry ----

QXDeviceDatabaseEntry::QXDeviceDatabaseEntry(int tessaroID) : m_tessaroID(tessaroID)
{
    // The "no ancestor" mark is kept in the data map itself, so an ancestor number copied in by
    // entryFromDictionary simply replaces it.
    setAncestorTessaroID(-1);
}

std::shared_ptr<QXDeviceDatabaseEntry> QXDeviceDatabaseEntry::entryWithTessaroID(int tessaroID)
{
    return std::make_shared<QXDeviceDatabaseEntry>(tessaroID);
}

std::shared_ptr<QXDeviceDatabaseEntry> QXDeviceDatabaseEntry::entryFromDictionary(const QVariantMap& dict)
{
    const auto id = qxIntegerValue(dict.value(qxdb::TessaroID));
    if (!dict.contains(qxdb::TessaroID) || !id) {
        const QString text = QStringLiteral("TessaroID not found in dictionary: %1")
                                 .arg(QString::fromUtf8(corvilo::plist::toXml(dict)));
        QX_THROW(text.toStdString());
    }
    auto entry = entryWithTessaroID(static_cast<int>(*id));
    for (auto it = dict.begin(); it != dict.end(); ++it)
        entry->m_deviceData.insert(it.key(), it.value());
    return entry;
}

QString QXDeviceDatabaseEntry::description() const
{
    return QString::fromUtf8(corvilo::plist::toXml(m_deviceData));
}

int QXDeviceDatabaseEntry::ancestorTessaroID() const
{
    // Reads the own map directly: objectForKey asks hasAncestor, which calls this method, so going
    // through it could recurse without end. A value that is not an integer counts as -1, meaning
    // no ancestor.
    return static_cast<int>(qxIntegerValue(m_deviceData.value(qxdb::AncestorTessaroID)).value_or(-1));
}

std::shared_ptr<const QXDeviceDatabaseEntry> QXDeviceDatabaseEntry::ancestor() const
{
    // The lock fails for an entry that was not added to a database or whose database has been
    // destroyed. The error then reads the same as for an ancestor number that is not in the
    // database.
    auto db = m_database.lock();
    if (!db)
        QX_THROW(QStringLiteral("Database has no entry with Tessaro ID <%1>").arg(ancestorTessaroID()).toStdString());
    return db->entryForTessaroID(ancestorTessaroID());
}

QVariant QXDeviceDatabaseEntry::objectForKey(const QString& key) const
{
    auto it = m_deviceData.constFind(key);
    // An own key wins even if its value is empty. An empty own pattern for Port-1 hides the
    // ancestor's Port-1 pattern, which also ends the port list there.
    if (it != m_deviceData.constEnd())
        return it.value();
    if (hasAncestor())
        return ancestor()->objectForKey(key);
    return {};
}

bool QXDeviceDatabaseEntry::hasKey(const QString& key) const
{
    if (m_deviceData.contains(key))
        return true;
    return hasAncestor() && ancestor()->hasKey(key);
}

QString QXDeviceDatabaseEntry::portIdentificationStrategy() const
{
    return objectForKey(qxdb::PortIdentificationStrategy).toString();
}

QString QXDeviceDatabaseEntry::portIdentificationPatternAtIndex(unsigned n) const
{
    // For n = 0 the key is "DeviceDatabase.Pattern.Port-0". Each port key is inherited separately,
    // so an entry may replace one port's pattern and take the others from its ancestor. A key
    // found nowhere gives an empty string.
    return objectForKey(QStringLiteral("%1.Port-%2").arg(qxdb::Pattern).arg(n)).toString();
}

QSet<QString> QXDeviceDatabaseEntry::portIdentificationCapabilitiesAtIndex(unsigned n) const
{
    QSet<QString> set;
    const QString text = objectForKey(QStringLiteral("%1.Port-%2").arg(qxdb::Capabilities).arg(n)).toString();
    if (text.isEmpty())
        return set;
    // The separator is a comma plus one space; "GPS,SMS" would stay a single name. Shortcuts and
    // plain names can be mixed, and the set merges repeats: "ALL_CORE_PROCEDURE_CAPABILITIES, SMS"
    // gives sixteen names.
    for (const QString& piece : text.split(QStringLiteral(", "))) {
        if (isCapabilityShortcut(piece)) {
            for (const QString& name : expandCapabilitiesShortcut(piece))
                set.insert(name);
        } else {
            set.insert(piece);
        }
    }
    return set;
}

bool QXDeviceDatabaseEntry::hasPortIdentificationPatternAndCapabilitiesAtIndex(unsigned n) const
{
    // Only the pattern decides; a port without capabilities still counts and gets an empty set.
    return !portIdentificationPatternAtIndex(n).isEmpty();
}

QVariantList QXDeviceDatabaseEntry::portIdentificationPatternsAndCapabilities() const
{
    QVariantList list;
    // Port numbers must run from 0 without a gap: with patterns for ports 0, 1 and 3, the list
    // ends after port 1.
    for (unsigned n = 0; hasPortIdentificationPatternAndCapabilitiesAtIndex(n); ++n) {
        const QSet<QString> caps = portIdentificationCapabilitiesAtIndex(n);
        // The set has no fixed order, so the order of names in this list must not be relied on.
        list.append(QVariantMap{{qxdb::Pattern, portIdentificationPatternAtIndex(n)},
                                {qxdb::Capabilities, QStringList(caps.begin(), caps.end())}});
    }
    return list;
}

bool QXDeviceDatabaseEntry::isCapabilityShortcut(const QString& name)
{
    return name == QLatin1String("ALL_CAPABILITIES") || name == QLatin1String("ALL_CORE_PROCEDURE_CAPABILITIES");
}

QStringList QXDeviceDatabaseEntry::expandCapabilitiesShortcut(const QString& name)
{
    if (name == QLatin1String("ALL_CAPABILITIES"))
        return qxdb::allCapabilities();
    if (name == QLatin1String("ALL_CORE_PROCEDURE_CAPABILITIES"))
        return qxdb::allCoreProcedureCapabilities();
    return {};
}

bool QXDeviceDatabaseEntry::shouldSupressDisk() const
{
    const QVariant v = objectForKey(qxdb::ShouldSupressDriverDisk);
    // Only the exact text "YES" turns this on; a boolean value or "yes" does not.
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("YES");
}

// ---- database ----

std::shared_ptr<QXDeviceDatabase> QXDeviceDatabase::create()
{
    // The private constructor rules out make_shared. Shared ownership is required, because
    // addEntry hands out weak_from_this, which would be empty otherwise.
    return std::shared_ptr<QXDeviceDatabase>(new QXDeviceDatabase());
}

std::shared_ptr<QXDeviceDatabase> QXDeviceDatabase::databaseFromPropertyListString(const QByteArray& text)
{
    auto db = create();
    if (text.trimmed().isEmpty())
        return db;
    QString error;
    const auto root = corvilo::plist::parse(text, &error);
    if (!root)
        QX_THROW(QStringLiteral("Device database is not a property list: %1").arg(error).toStdString());
    QVariantList items;
    // The keys of a top-level dictionary are dropped, since each entry carries its own model
    // number. A root of another type leaves the list, and so the database, empty.
    if (root->typeId() == QMetaType::QVariantList)
        items = root->toList();
    else if (root->typeId() == QMetaType::QVariantMap)
        items = root->toMap().values();
    for (const QVariant& item : items) {
        // Items that are not dictionaries are skipped, but a dictionary without a usable model
        // number throws and ends the whole load.
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        db->addEntry(QXDeviceDatabaseEntry::entryFromDictionary(item.toMap()));
    }
    // Runs after the last entry is added, since an ancestor may stand later in the list than the
    // entries that name it.
    db->refuseAncestorCycles();
    return db;
}

void QXDeviceDatabase::refuseAncestorCycles()
{
    // An entry whose ancestor chain comes back to an entry already on it would make every
    // inherited lookup recurse without end.
    std::vector<QXDeviceDatabaseEntryPtr> kept;
    for (const auto& entry : m_entries) {
        // With 5 -> 6 -> 7 -> 6 the set grows to {5, 6, 7} and the second 6 fails to insert. Entry
        // 5 is refused as well, though it only leads into the loop. An entry naming itself fails
        // on the first step.
        std::set<int> seen{entry->tessaroID()};
        bool cycle = false;
        const QXDeviceDatabaseEntry* e = entry.get();
        while (e->hasAncestor()) {
            const int next = e->ancestorTessaroID();
            if (!seen.insert(next).second) {
                cycle = true;
                break;
            }
            auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                   [next](const auto& x) { return x->tessaroID() == next; });
            if (it == m_entries.end())
                break;  // a missing ancestor is reported when it is looked up
            e = it->get();
        }
        if (cycle) {
            qxRecognitionLog(QStringLiteral("ERROR: Device database entry %1 has an ancestor cycle. Entry refused.")
                                 .arg(entry->tessaroID()));
            continue;
        }
        kept.push_back(entry);
    }
    // Swapped in only after the loop, so each chain is followed through the full list, whatever
    // the order of the entries.
    m_entries = std::move(kept);
}

void QXDeviceDatabase::addEntry(const QXDeviceDatabaseEntryPtr& entry)
{
    // The link back is weak because the database already owns the entry; a strong one would keep
    // both alive for good.
    entry->setDatabase(weak_from_this());
    m_entries.push_back(entry);
}

bool QXDeviceDatabase::hasEntryForTessaroID(int id) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const auto& e) { return e->tessaroID() == id; });
}

QXDeviceDatabaseEntryPtr QXDeviceDatabase::entryForTessaroID(int id) const
{
    // Duplicate model numbers are not rejected on adding; the first one added is the one found,
    // here and as an ancestor.
    for (const auto& e : m_entries) {
        if (e->tessaroID() == id)
            return e;
    }
    QX_THROW(QStringLiteral("Database has no entry with Tessaro ID <%1>").arg(id).toStdString());
}

int QXDeviceDatabase::vendorFromUSBVendorID(unsigned vendorID)
{
    // Several USB ids can share one vendor number, as the three that give -99 do. The error prints
    // the id in decimal, so 0x1234 shows up as 4660.
    switch (vendorID) {
    case 0x00A4:
    case 0x1410:
    case 0x1412:
        return -99;
    case 0x0AF0:
        return -100;
    case 0x0FCE:
        return -96;
    case 0x1199:
        return -95;
    case 0x12D1:
        return -98;
    default:
        QX_THROW(QStringLiteral("Cannot map VendorID %1 to an actual vendor. The association is probably missing "
                                "from the Database!")
                     .arg(vendorID)
                     .toStdString());
    }
}
