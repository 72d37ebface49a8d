/*
 * Checks the built-in id table and the device database, and that the two fit together. The table
 * tests pin its row count, sample rows, totals and the lookup of repeated ids. One test then loads
 * the shipped database text and requires a usable entry for the models that the table or
 * identification can yield. The rest build small property lists, or single entries by hand, to fix
 * the rules for inheritance, capability shortcuts, port numbering, refused ancestor cycles and
 * load failures.
 */
#include "QXDeviceDatabase.h"
#include "QXDeviceMonitor.h"
#include "devicesInfo.h"

#include <corvilo/error.h>

#include <gtest/gtest.h>

#include <set>

namespace {

std::shared_ptr<QXDeviceDatabase> load(const char* body)
{
    const QByteArray text = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>") + body
        + "</array></plist>";
    return QXDeviceDatabase::databaseFromPropertyListString(text);
}

}  // namespace

TEST(DevicesInfo, TableShapeAndEndRow)
{
    const auto rows = devicesInfoRows();
    ASSERT_EQ(rows.size(), 82u);
    // The span leaves the end row out, so it is reached through the raw array: the 82 rows take
    // indexes 0 to 81 and the end row is 82.
    const DevPropertyMatch& end = devicesInfo[82];
    EXPECT_EQ(end.tessaroID, -1);
    EXPECT_EQ(end.vendorID, 0xFFFFFFFFu);
    EXPECT_EQ(end.productID, 0xFFFFFFFFu);
    EXPECT_EQ(end.reserved, 0u);
    EXPECT_STREQ(end.description, "unused");
    EXPECT_STREQ(end.ioService, " end of list");
    // No row before the end has the end marker or a -1 model.
    for (const auto& row : rows) {
        EXPECT_NE(row.productID, kDevicesInfoEnd);
        EXPECT_GE(row.tessaroID, 0);
    }
}

TEST(DevicesInfo, RowsAsGiven)
{
    // The index is a position in devicesInfo, so inserting or moving a row shifts the expected
    // values after it and this list has to be changed together with the table.
    struct Row {
        int index;
        const char* cls;
        unsigned vendor, product;
        int model;
    };
    const Row expected[] = {
        {0, "IOPCIDevice", 0x1931, 0x000C, 5090},     {1, "IOUSBDevice", 0x1199, 0x6812, 5059},
        {2, "IOUSBDevice", 0x0AF0, 0x5000, 0},        {16, "IOPCCard16Device", 0x0314, 0x0004, 0},
        {21, "IOPCCard16Device", 0x00A4, 0x0276, 197}, {23, "IOPCIDevice", 0x14E4, 0x4344, 0},
        {36, "IOUSBDevice", 0x0AF0, 0x6600, 5083},    {42, "IOUSBDevice", 0x0FCE, 0xD0B2, 5106},
        {56, "IOUSBDevice", 0x0FCE, 0xD0E1, 15330},   {61, "IOUSBDevice", 0x12D1, 0x1426, 15362},
        {65, "IOUSBDevice", 0x0421, 0x00AB, 0},       {78, "IOUSBDevice", 0x12D1, 0x100D, 15366},
        {81, "IOUSBDevice", 0x0421, 0x04F0, 15115},
    };
    for (const Row& r : expected) {
        const DevPropertyMatch& row = devicesInfo[r.index];
        EXPECT_STREQ(row.ioService, r.cls) << r.index;
        EXPECT_EQ(row.vendorID, r.vendor) << r.index;
        EXPECT_EQ(row.productID, r.product) << r.index;
        EXPECT_EQ(row.tessaroID, r.model) << r.index;
    }
    // Class counts and the sum of the model numbers pin the rest of the table.
    int usb = 0, pccard = 0, pci = 0;
    long long sum = 0;
    for (const auto& row : devicesInfoRows()) {
        // Each comparison adds 1 or 0, so a row raises at most one counter. The expected counts 71
        // + 8 + 3 make 82, which leaves no row with a fourth class.
        usb += QByteArray(row.ioService) == "IOUSBDevice";
        pccard += QByteArray(row.ioService) == "IOPCCard16Device";
        pci += QByteArray(row.ioService) == "IOPCIDevice";
        sum += row.tessaroID;
    }
    EXPECT_EQ(usb, 71);
    EXPECT_EQ(pccard, 8);
    EXPECT_EQ(pci, 3);
    // A changed model number shows up here, but a new row with model 0 leaves the sum alone and is
    // caught only by the counts.
    EXPECT_EQ(sum, 387057);
}

// The ids cannot decide between rows that share a pair, so each of those rows must have model 0,
// which leaves the choice to AT commands. A nonzero model in one of them would make the outcome of
// devicesInfoRowFor depend on the row order.
TEST(DevicesInfo, RepeatedPairsAllHaveModelZeroAndFirstRowWins)
{
    const std::pair<unsigned, unsigned> repeated[] = {{0x0421, 0x00AB}, {0x04E8, 0x6601}, {0x1004, 0x6000}, {0x12D1, 0x1009}};
    const int counts[] = {2, 3, 2, 3};
    for (int i = 0; i < 4; ++i) {
        int n = 0;
        for (const auto& row : devicesInfoRows()) {
            if (row.vendorID == repeated[i].first && row.productID == repeated[i].second) {
                ++n;
                EXPECT_EQ(row.tessaroID, 0);
            }
        }
        EXPECT_EQ(n, counts[i]);
    }
    // Addresses are compared, not contents, because the repeated rows share ids and model: the
    // result has to be row 65 itself, not a later twin.
    EXPECT_EQ(devicesInfoRowFor(devicesInfoRows(), 0x0421, 0x00AB), &devicesInfo[65]);
    EXPECT_EQ(devicesInfoRowFor(devicesInfoRows(), 0x04E8, 0x6601), &devicesInfo[71]);
    EXPECT_EQ(devicesInfoRowFor(devicesInfoRows(), 0x1234, 0x5678), nullptr);
}

TEST(DeviceDatabase, ShippedDatabaseCoversEveryTableModel)
{
    const auto db = QXDeviceDatabase::databaseFromPropertyListString(QXDeviceMonitor::shippedDatabaseText());
    ASSERT_FALSE(db->entries().empty());
    std::set<int> ids;
    for (const auto& e : db->entries())
        EXPECT_TRUE(ids.insert(e->tessaroID()).second) << "twice: " << e->tessaroID();
    // What identification by AT commands can give: the kit's model table and its generic id.
    std::set<int> models{5000, 5084, 5009, 5018, 5003, 5002, 5001, 5059, 5086, 5046, 5027, 5033, 5093, 5025};
    for (const auto& row : devicesInfoRows()) {
        if (row.tessaroID > 0)
            models.insert(row.tessaroID);
    }
    for (int id : models) {
        ASSERT_TRUE(db->hasEntryForTessaroID(id)) << id;
        const auto entry = db->entryForTessaroID(id);
        EXPECT_FALSE(entry->isMissingPortMappings()) << id;
        const QString strategy = entry->portIdentificationStrategy();
        EXPECT_TRUE(strategy == qxdb::ByInterfaceNumber || strategy == qxdb::ByPortNumber) << id;
        // The index runs until the first port without a pattern, so no port count is needed. Each
        // port must have capabilities, and only known names, so a misspelt capability in the
        // shipped text fails here.
        for (unsigned n = 0; entry->hasPortIdentificationPatternAndCapabilitiesAtIndex(n); ++n) {
            EXPECT_FALSE(entry->portIdentificationCapabilitiesAtIndex(n).isEmpty()) << id << " port " << n;
            for (const QString& c : entry->portIdentificationCapabilitiesAtIndex(n))
                EXPECT_TRUE(qxdb::knownCapabilities().contains(c)) << id << " " << c.toStdString();
        }
        // The kit's queries need a port.
        bool query = false;
        for (unsigned n = 0; entry->hasPortIdentificationPatternAndCapabilitiesAtIndex(n); ++n)
            query = query || entry->portIdentificationCapabilitiesAtIndex(n).contains("NetworkQuery");
        EXPECT_TRUE(query) << id;
    }
    // USB models name their ports by interface number.
    EXPECT_EQ(db->entryForTessaroID(5083)->portIdentificationStrategy(), qxdb::ByInterfaceNumber);
}

// The chain runs from 102 to 101 to 100. A key is looked up in the entry itself and then in its
// ancestors, so 102 takes the port 1 pattern "3" from 101, but that port's capabilities and the
// strategy from 100. Ids are written both as integers and as strings, and both forms must be
// accepted.
TEST(DeviceDatabase, InheritanceAndOverrides)
{
    const auto db = load(R"(
      <dict><key>DeviceDatabase.TessaroID</key><integer>100</integer>
        <key>DeviceDatabase.PortIdentificationStrategy</key><string>ByInterfaceNumber</string>
        <key>DeviceDatabase.Pattern.Port-0</key><string>0</string>
        <key>DeviceDatabase.Capabilities.Port-0</key><string>DataTransport</string>
        <key>DeviceDatabase.Pattern.Port-1</key><string>2</string>
        <key>DeviceDatabase.Capabilities.Port-1</key><string>SMS, NetworkQuery</string>
        <key>DeviceDatabase.ShouldSupressDriverDisk</key><string>YES</string>
        <key>Custom</key><string>base</string></dict>
      <dict><key>DeviceDatabase.TessaroID</key><string>101</string>
        <key>DeviceDatabase.AncestorTessaroID</key><string>100</string>
        <key>DeviceDatabase.Pattern.Port-1</key><string>3</string></dict>
      <dict><key>DeviceDatabase.TessaroID</key><integer>102</integer>
        <key>DeviceDatabase.AncestorTessaroID</key><integer>101</integer>
        <key>DeviceDatabase.ShouldSupressDriverDisk</key><string>NO</string></dict>)");
    ASSERT_EQ(db->entries().size(), 3u);
    const auto child = db->entryForTessaroID(101);
    const auto grandchild = db->entryForTessaroID(102);
    EXPECT_EQ(child->ancestorTessaroID(), 100);
    EXPECT_EQ(grandchild->portIdentificationStrategy(), qxdb::ByInterfaceNumber);
    EXPECT_EQ(grandchild->portIdentificationPatternAtIndex(0), "0");
    EXPECT_EQ(grandchild->portIdentificationPatternAtIndex(1), "3");   // only Port-1 overridden
    EXPECT_EQ(grandchild->portIdentificationCapabilitiesAtIndex(1), (QSet<QString>{"SMS", "NetworkQuery"}));
    EXPECT_TRUE(grandchild->hasKey("Custom"));
    EXPECT_EQ(grandchild->objectForKey("Custom").toString(), "base");
    EXPECT_FALSE(grandchild->hasKey("Missing"));
    // The child has no such key and inherits YES from 100; the grandchild's own NO ends the search
    // before that YES is reached.
    EXPECT_TRUE(child->shouldSupressDisk());
    EXPECT_FALSE(grandchild->shouldSupressDisk());
    EXPECT_EQ(grandchild->portIdentificationPatternsAndCapabilities().size(), 2);
    EXPECT_FALSE(db->hasEntryForTessaroID(7));
    EXPECT_THROW(db->entryForTessaroID(7), corvilo::QXException);
}

// The value has to be the string YES: NO, an empty string, a boolean true and a missing key all
// count as no.
TEST(DeviceDatabase, DriverDiskOnlyForYes)
{
    const std::pair<const char*, bool> cases[] = {
        {"<key>DeviceDatabase.ShouldSupressDriverDisk</key><string>YES</string>", true},
        {"<key>DeviceDatabase.ShouldSupressDriverDisk</key><string>NO</string>", false},
        {"<key>DeviceDatabase.ShouldSupressDriverDisk</key><string></string>", false},
        {"<key>DeviceDatabase.ShouldSupressDriverDisk</key><true/>", false},
        {"", false},
    };
    for (const auto& [keys, eject] : cases) {
        const QByteArray body = QByteArray("<dict><key>DeviceDatabase.TessaroID</key><integer>1</integer>") + keys + "</dict>";
        EXPECT_EQ(load(body.constData())->entryForTessaroID(1)->shouldSupressDisk(), eject) << keys;
    }
}

TEST(DeviceDatabase, ShortcutsExpand)
{
    auto e = QXDeviceDatabaseEntry::entryWithTessaroID(1);
    e->setObject("0", "DeviceDatabase.Pattern.Port-0");
    e->setObject("ALL_CAPABILITIES, SMS", "DeviceDatabase.Capabilities.Port-0");
    e->setObject("1", "DeviceDatabase.Pattern.Port-1");
    e->setObject("ALL_CORE_PROCEDURE_CAPABILITIES", "DeviceDatabase.Capabilities.Port-1");
    e->setObject("2", "DeviceDatabase.Pattern.Port-2");
    const QSet<QString> all = e->portIdentificationCapabilitiesAtIndex(0);
    // The text is split at the comma and merged into one set, so SMS counts once even if the
    // shortcut brings it as well.
    EXPECT_EQ(all.size(), 17);
    EXPECT_TRUE(all.contains("SMS"));
    const QSet<QString> core = e->portIdentificationCapabilitiesAtIndex(1);
    EXPECT_EQ(core.size(), 15);
    EXPECT_FALSE(core.contains("DataTransport"));
    EXPECT_FALSE(core.contains("SMS"));
    EXPECT_TRUE(e->portIdentificationCapabilitiesAtIndex(2).isEmpty());   // no capabilities given
    EXPECT_TRUE(QXDeviceDatabaseEntry::isCapabilityShortcut("ALL_CAPABILITIES"));
    EXPECT_FALSE(QXDeviceDatabaseEntry::isCapabilityShortcut("SMS"));
    // Expanding a plain name gives an empty set, not the name itself, so a caller has to ask
    // isCapabilityShortcut first or it loses the capability.
    EXPECT_TRUE(QXDeviceDatabaseEntry::expandCapabilitiesShortcut("SMS").isEmpty());
}

TEST(DeviceDatabase, AGapEndsThePortList)
{
    auto e = QXDeviceDatabaseEntry::entryWithTessaroID(1);
    EXPECT_TRUE(e->isMissingPortMappings());
    e->setObject("0", "DeviceDatabase.Pattern.Port-0");
    e->setObject("2", "DeviceDatabase.Pattern.Port-2");
    // Ports are read from 0 upward and the first missing pattern ends the list, so Port-2 does not
    // count while Port-1 is absent.
    EXPECT_EQ(e->portIdentificationPatternsAndCapabilities().size(), 1);
    e->setObject("", "DeviceDatabase.Pattern.Port-1");   // empty counts as missing
    EXPECT_EQ(e->portIdentificationPatternsAndCapabilities().size(), 1);
    EXPECT_FALSE(e->isMissingPortMappings());
}

// Entries 1 and 2 name each other, 4 names itself, and 3 is in no loop but leads into one, so
// following their ancestors would never end. They are dropped while the rest of the list still
// loads: 6, whose ancestor 5 has none, stays and inherits.
TEST(DeviceDatabase, AncestorCyclesAreRefusedWhenLoading)
{
    const auto db = load(R"(
      <dict><key>DeviceDatabase.TessaroID</key><integer>1</integer>
        <key>DeviceDatabase.AncestorTessaroID</key><integer>2</integer></dict>
      <dict><key>DeviceDatabase.TessaroID</key><integer>2</integer>
        <key>DeviceDatabase.AncestorTessaroID</key><integer>1</integer></dict>
      <dict><key>DeviceDatabase.TessaroID</key><integer>3</integer>
        <key>DeviceDatabase.AncestorTessaroID</key><integer>1</integer></dict>
      <dict><key>DeviceDatabase.TessaroID</key><integer>4</integer>
        <key>DeviceDatabase.AncestorTessaroID</key><integer>4</integer></dict>
      <dict><key>DeviceDatabase.TessaroID</key><integer>5</integer>
        <key>DeviceDatabase.Pattern.Port-0</key><string>0</string></dict>
      <dict><key>DeviceDatabase.TessaroID</key><integer>6</integer>
        <key>DeviceDatabase.AncestorTessaroID</key><integer>5</integer></dict>)");
    for (int refused : {1, 2, 3, 4})
        EXPECT_FALSE(db->hasEntryForTessaroID(refused)) << refused;
    ASSERT_TRUE(db->hasEntryForTessaroID(6));
    EXPECT_EQ(db->entryForTessaroID(6)->portIdentificationPatternAtIndex(0), "0");
    // The key is in neither 6 nor 5, so the search has to reach the end of the chain and stop
    // there.
    EXPECT_FALSE(db->entryForTessaroID(6)->hasKey("Nothing"));
}

TEST(DeviceDatabase, LoadFailures)
{
    // Empty text gives a database without entries, not an error, while text that breaks off and an
    // entry without a TessaroID make the whole load throw.
    EXPECT_TRUE(QXDeviceDatabase::databaseFromPropertyListString("")->entries().empty());
    EXPECT_THROW(QXDeviceDatabase::databaseFromPropertyListString("<plist><array><dict>"), corvilo::QXException);
    EXPECT_THROW(load("<dict><key>Other</key><integer>1</integer></dict>"), corvilo::QXException);
    // A missing ancestor is found at the first lookup that needs it.
    const auto db = load("<dict><key>DeviceDatabase.TessaroID</key><integer>1</integer>"
                         "<key>DeviceDatabase.AncestorTessaroID</key><integer>99</integer></dict>");
    // Loading accepted the entry. X is not in entry 1 itself, so the search goes on to ancestor
    // 99, which does not exist, and throws.
    EXPECT_THROW(db->entryForTessaroID(1)->objectForKey("X"), corvilo::QXException);
    // A top-level dictionary gives its values.
    const auto dictDb = QXDeviceDatabase::databaseFromPropertyListString(
        "<plist version=\"1.0\"><dict><key>a</key><dict><key>DeviceDatabase.TessaroID</key><integer>8</integer></dict>"
        "</dict></plist>");
    EXPECT_TRUE(dictDb->hasEntryForTessaroID(8));
}

TEST(DeviceDatabase, VendorMap)
{
    // The result is a negative vendor number. An id without a mapping throws, even 0x0421, which
    // does occur in the built-in table, so having a table row does not mean having a vendor here.
    EXPECT_EQ(QXDeviceDatabase::vendorFromUSBVendorID(0x0AF0), -100);
    EXPECT_EQ(QXDeviceDatabase::vendorFromUSBVendorID(0x1412), -99);
    EXPECT_EQ(QXDeviceDatabase::vendorFromUSBVendorID(0x0FCE), -96);
    EXPECT_THROW(QXDeviceDatabase::vendorFromUSBVendorID(0x0421), corvilo::QXException);
}
