// The device table: its entries, its lookups and a new device object's defaults.
#include "devices_fixture.h"

#include "cvl/modulutils.h"

#include <QSet>

namespace cvl::testing {
namespace {

// The lookup also works at compile time, so a wrong number for this key stops the build and not
// just the test run.
static_assert(deviceNumber("DEVICE_GENERIC_CELL_PHONE") == 5000);
static_assert(deviceNumber("device_halvik_tr310") == 5106, "keys are found whatever their case");
// A new device changes this count and the other places in the tests below that expect 241.
static_assert(kDeviceIds.size() == 241);

TEST(DeviceTable, EntriesAreUniqueAndInTheirBlocks)
{
    QSet<QString> keys;
    QSet<int> numbers;
    for (const DeviceIdEntry& e : kDeviceIds) {
        // The key is a view with its own length, so the length is passed along and no closing zero
        // is relied on.
        const QString key = QString::fromLatin1(e.key.data(), qsizetype(e.key.size()));
        EXPECT_TRUE(key.startsWith(QStringLiteral("DEVICE_"))) << key.toStdString();
        // Lookups ignore case. Two keys that differ only in case would be one key to the caller,
        // hence the upper-case form in the set.
        keys.insert(key.toUpper());
        numbers.insert(e.number);
        EXPECT_GE(e.number, 1);
        EXPECT_LE(e.number, 15330);
    }
    EXPECT_EQ(keys.size(), 241) << "keys unique ignoring case";
    EXPECT_EQ(numbers.size(), 241);

    // Block boundaries and the order of the stragglers.
    const auto at = [](int row) { return kDeviceIds[std::size_t(row - 1)]; };
    EXPECT_EQ(at(1).key, "DEVICE_MERLIN_U630");
    EXPECT_EQ(at(22).number, 1123);
    EXPECT_EQ(at(23).key, "DEVICE_HALVIK_TR111");
    EXPECT_EQ(at(128).key, "DEVICE_HALVIK_TR163I");
    EXPECT_EQ(at(129).number, 609);
    EXPECT_EQ(at(138).number, 613);
    EXPECT_EQ(at(139).key, "DEVICE_SIERRA_WIRELESS_AC850");
    EXPECT_EQ(at(140).number, 5000);
    EXPECT_EQ(at(241).key, "DEVICE_ARDENO_VELT_225");
    int doubleUnderscores = 0;
    for (const DeviceIdEntry& e : kDeviceIds)
        doubleUnderscores += e.key.find("__") != std::string_view::npos;
    // The double underscore belongs to these keys, as in DEVICE_ARDENO_KV__3G_QUAD. Tidying it up
    // would break the lookup by key.
    EXPECT_EQ(doubleUnderscores, 3);
}

TEST(DeviceTable, LookupsByKey)
{
    const CVLDev table;
    EXPECT_EQ(table.Count(), 241);
    EXPECT_EQ(table.DeviceId, 0) << "a new table sets no device";
    // A trailing g makes a different device: TR620 is 15330 and TR620g is 15329, so keys must
    // match in full.
    struct Row {
        const char* key;
        int number;
    } rows[] = {
        {"DEVICE_UNKNOWN", 5105},
        {"DEVICE_PROBEDEVICE", 1102},
        {"DEVICE_HALVIK_TR620", 15330},
        {"DEVICE_HALVIK_TR620g", 15329},
        {"DEVICE_HALVIK_TR640", 5113},
        {"DEVICE_HALVIK_TR640g", 5119},
        {"DEVICE_NOKIA_6210", 1124},
        {"DEVICE_MOTOROLA_RAZR_V6", 5104},
        {"DEVICE_HALVIK_TR137I", 5021},
        {"DEVICE_ARDENO_KV__3G_QUAD", 1109},
        {"device_merlin_u630", 197},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(table.HasKey(QString::fromLatin1(r.key))) << r.key;
        EXPECT_EQ(table.Value(QString::fromLatin1(r.key)), r.number) << r.key;
    }
    EXPECT_EQ(table.Value("DEVICE_HALVIK_TR620g"), 15329);
    EXPECT_EQ(table.Keys().size(), 241);
    // Values come in table order, so the first is the number of DEVICE_MERLIN_U630 in row 1.
    EXPECT_EQ(table.Values().first(), 197);
}

TEST(DeviceTable, AnUnknownKeyRaisesAndTheNoSignalQueryKeyKeepsTheNumber)
{
    CVLDev table;
    EXPECT_THROW((void)table.Value(QStringLiteral("DEVICE_NOT_THERE")), KeyNotFoundException);
    EXPECT_THROW((void)table.Value(QString()), KeyNotFoundException);
    // This key is not in the table, yet Value() accepts it and returns the current DeviceId
    // instead of raising. HasKey() returning false therefore does not always mean that Value()
    // throws.
    EXPECT_FALSE(table.HasKey(QStringLiteral("DEVICE_CELL_PHONE_NO_CSQ")));

    klPhone phone;
    // Assigning the result changes nothing: 5000 stays 5000 here, and 5106 stays 5106 below, in
    // whatever case the key is written.
    phone.cvlDev->DeviceId = phone.cvlDev->Value("DEVICE_CELL_PHONE_NO_CSQ");
    EXPECT_EQ(phone.cvlDev->DeviceId, 5000);
    phone.cvlDev->DeviceId = 5106;
    phone.cvlDev->DeviceId = phone.cvlDev->Value(QStringLiteral("device_cell_phone_no_csq"));
    EXPECT_EQ(phone.cvlDev->DeviceId, 5106);
}

TEST(DeviceTable, ANewDeviceObjectIsAGenericCellPhone)
{
    const klPhone phone;
    EXPECT_EQ(phone.cvlDev->DeviceId, 5000);
    EXPECT_EQ(phone.mModemName, QStringLiteral("Not Set yet!"));
    EXPECT_EQ(phone.mResetSequence, QStringLiteral("&F"));
    EXPECT_EQ(phone.mMgf, QStringLiteral("1"));
    // These three start as true, so a signal or operator query counts as available until something
    // switches it off.
    EXPECT_TRUE(phone.mCpin && phone.mCSQ && phone.mCOPS);
    EXPECT_FALSE(phone.mRoaming || phone.mForce_ops_num || phone.mCIMI);
    EXPECT_EQ(phone.mModemTyp, 0);
    EXPECT_EQ(phone.mModemBaud, 0);

    const klPhone other;
    EXPECT_NE(phone.cvlDev, other.cvlDev) << "every object has its own table";
}

}  // namespace
}  // namespace cvl::testing
