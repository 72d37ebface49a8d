// The device database: per device-model number, how the serial ports are told apart, which
// capabilities each port has and whether the driver disk is ejected. Entries inherit every key
// but the model number from an ancestor entry.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QXDeviceDatabase;

namespace qxdb {
inline constexpr const char TessaroID[] = "DeviceDatabase.TessaroID";
inline constexpr const char AncestorTessaroID[] = "DeviceDatabase.AncestorTessaroID";
inline constexpr const char PortIdentificationStrategy[] = "DeviceDatabase.PortIdentificationStrategy";
inline constexpr const char Pattern[] = "DeviceDatabase.Pattern";
inline constexpr const char Capabilities[] = "DeviceDatabase.Capabilities";
inline constexpr const char ShouldSupressDriverDisk[] = "DeviceDatabase.ShouldSupressDriverDisk";

// Port strategies: a text the port path contains; an index into the port list; the port's USB
// interface number (what the shipped database uses).
inline constexpr const char ByFileEnding[] = "ByFileEnding";
inline constexpr const char ByPortNumber[] = "ByPortNumber";
inline constexpr const char ByInterfaceNumber[] = "ByInterfaceNumber";

// The seventeen capability names, in their order; the first fifteen are the core procedures.
const QStringList& allCapabilities();
const QStringList& allCoreProcedureCapabilities();
// The port that streams a receiver's NMEA sentences; named on its own, never by a shortcut.
inline constexpr const char GpsCapability[] = "GPS";
// Every capability a database entry may name: the shortcuts' ones and GPS.
const QStringList& knownCapabilities();
}  // namespace qxdb

class QXDeviceDatabaseEntry {
public:
    explicit QXDeviceDatabaseEntry(int tessaroID);
    static std::shared_ptr<QXDeviceDatabaseEntry> entryWithTessaroID(int tessaroID);
    // Throws when the dictionary has no model number.
    static std::shared_ptr<QXDeviceDatabaseEntry> entryFromDictionary(const QVariantMap& dict);

    int tessaroID() const { return m_tessaroID; }
    void setDatabase(const std::weak_ptr<QXDeviceDatabase>& database) { m_database = database; }
    QString description() const;

    void setObject(const QVariant& value, const QString& key) { m_deviceData.insert(key, value); }
    // The own value, else the ancestor's (up the whole chain), else an invalid variant.
    QVariant objectForKey(const QString& key) const;
    bool hasKey(const QString& key) const;
    const QVariantMap& deviceData() const { return m_deviceData; }

    void setAncestorTessaroID(int id) { m_deviceData.insert(qxdb::AncestorTessaroID, id); }
    int ancestorTessaroID() const;
    bool hasAncestor() const { return ancestorTessaroID() != -1; }
    // Throws when the database has no entry for the ancestor number.
    std::shared_ptr<const QXDeviceDatabaseEntry> ancestor() const;

    QString portIdentificationStrategy() const;
    QString portIdentificationPatternAtIndex(unsigned n) const;
    QSet<QString> portIdentificationCapabilitiesAtIndex(unsigned n) const;
    bool hasPortIdentificationPatternAndCapabilitiesAtIndex(unsigned n) const;
    QVariantList portIdentificationPatternsAndCapabilities() const;
    bool isMissingPortMappings() const { return !hasPortIdentificationPatternAndCapabilitiesAtIndex(0); }

    static bool isCapabilityShortcut(const QString& name);
    // The names a shortcut stands for; empty for any other name.
    static QStringList expandCapabilitiesShortcut(const QString& name);

    bool shouldSupressDisk() const;

private:
    int m_tessaroID;
    QVariantMap m_deviceData;
    std::weak_ptr<QXDeviceDatabase> m_database;
};

using QXDeviceDatabaseEntryPtr = std::shared_ptr<QXDeviceDatabaseEntry>;

class QXDeviceDatabase : public std::enable_shared_from_this<QXDeviceDatabase> {
public:
    static std::shared_ptr<QXDeviceDatabase> create();
    // Parses a property list (a top-level array, or the values of a top-level dictionary).
    // Throws on text that is not a property list and on an entry without a model number.
    // An entry whose ancestor chain returns to itself is refused with a logged error.
    static std::shared_ptr<QXDeviceDatabase> databaseFromPropertyListString(const QByteArray& text);

    void addEntry(const QXDeviceDatabaseEntryPtr& entry);
    bool hasEntryForTessaroID(int id) const;
    // Throws when there is none.
    QXDeviceDatabaseEntryPtr entryForTessaroID(int id) const;
    const std::vector<QXDeviceDatabaseEntryPtr>& entries() const { return m_entries; }

    // Maps a USB vendor id to the vendor number; throws for an unknown id.
    static int vendorFromUSBVendorID(unsigned vendorID);

private:
    QXDeviceDatabase() = default;
    void refuseAncestorCycles();

    std::vector<QXDeviceDatabaseEntryPtr> m_entries;
};

// The integer value of a number or an integer text; nullopt for anything else.
std::optional<long long> qxIntegerValue(const QVariant& value);
