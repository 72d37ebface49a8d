// Settings records, the settings queries, the setting helpers and the user's own setting, on
// small fixture databases and on the shipped file.
#include "cvl/configs.h"
#include "cvl/constants.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dbsettings.h"
#include "cvl/differfunktions.h"
#include "cvl/gsmnetworks.h"
#include "cvl/session.h"
#include "operatordb_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace cvl;
using cvl::testing::FixtureSetting;
using cvl::testing::OperatorDbFixture;

namespace {

// A real connection that also notes the text of what passes through getLinesFromTable, so tests
// can check the SQL itself as well as its rows. The text is stored before the query runs, so a
// statement that fails is in the list too.
class RecordingDB : public RealSQLDB {
public:
    explicit RecordingDB(const QString& path)
        : RealSQLDB(path, QStringLiteral("test"), QStringLiteral("qx"), QStringLiteral("jz"))
    {
    }
    QStringList getLinesFromTable(const QString& statement) override
    {
        statements << statement;
        return RealSQLDB::getLinesFromTable(statement);
    }
    QStringList statements;
};

QStringList names(const QList<std::shared_ptr<Config>>& list)
{
    QStringList out;
    for (const auto& c : list)
        out << c->name();
    return out;
}

// Opens nothing by itself. A test first writes its database at path, in a block that ends the
// writing fixture, and then calls open(). The test of the shipped file changes path instead of
// writing one.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("cvlDB.db"));
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
        DialupNetwork::Make_Shortcuts();
    }
    // These objects and the dial values are global and outlive the test, so each is put back.
    // Otherwise a later test could find countries or a home operator from a database that is gone.
    void TearDown() override
    {
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
        GlobalDBProperties::cryptObj.reset();
        GlobalDBProperties::homeOperator.reset();
        GlobalsAndUtils::resetToStartValues();
    }
    // The connection is opened before the query object is built on it, and that object becomes the
    // global one before the country list is filled from it. The recorded statements are dropped
    // last, so a test starts with an empty list and not with the queries made here.
    void open()
    {
        db = std::make_shared<RecordingDB>(path);
        db->connect();
        comm = std::make_shared<DBCommunicator>(db);
        GlobalDBProperties::dbComm = comm;
        GlobalDBProperties::allCountries = comm->getAllCountriesWithNotEmptyOperators();
        db->statements.clear();
    }
    std::shared_ptr<NetworkOperator> op(const QString& opsID) { return comm->getRealOperator(opsID); }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<RecordingDB> db;
    std::shared_ptr<DBCommunicator> comm;
};

// A setting that belongs to the standard network with id 1, codes 262 and 2. Fields not set here
// keep the defaults of FixtureSetting, and the APN follows from the name, so "Fast" gets
// "fast.apn". Tests change single fields afterwards.
FixtureSetting brennvikSetting(int id, const QString& type, const QString& name, int priority)
{
    FixtureSetting s;
    s.id = id;
    s.owner = 1;
    s.country = 276;
    s.mcc = 262;
    s.mnc = 2;
    s.type = type;
    s.name = name;
    s.priority = priority;
    s.apn = name.toLower() + QStringLiteral(".apn");
    return s;
}

}  // namespace

// ---- Records

TEST(SettingsRecords, ConstructorsAndAccessors)
{
    // A record type that sets no type of its own reports an empty one.
    struct Bare : SimpleConfig {};
    EXPECT_EQ(Bare().configType(), QString());

    // Each use flag stands directly before the text it belongs to: id, name, flag and user name,
    // flag and password, priority. The two flags differ here, so an exchange would be noticed.
    ConfigGPRS gprs(7, QStringLiteral("A"), true, QStringLiteral("u"), false, QStringLiteral("p"), 3);
    EXPECT_EQ(gprs.configType(), QStringLiteral("gprs"));
    EXPECT_EQ(gprs.id(), 7);
    EXPECT_EQ(gprs.name(), QStringLiteral("A"));
    EXPECT_TRUE(gprs.useUsername());
    EXPECT_FALSE(gprs.usePassword());
    EXPECT_EQ(gprs.username(), QStringLiteral("u"));
    EXPECT_EQ(gprs.password(), QStringLiteral("p"));
    EXPECT_EQ(gprs.priority(), 3);
    // The constructor does not take these values. They start empty, with automatic DNS off, and
    // have to be set afterwards.
    EXPECT_TRUE(gprs.apn().isEmpty() && gprs.dns1().isEmpty() && gprs.dns2().isEmpty() && gprs.initString().isEmpty());
    EXPECT_FALSE(gprs.dnsAuto());
    EXPECT_EQ(gprs.tarif(), 0);
    gprs.priority(5);
    EXPECT_EQ(gprs.priority(), 5);

    const struct {
        std::shared_ptr<Config> config;
        const char* type;
    } types[] = {
        {std::make_shared<ConfigEDGE>(-1, QString(), false, QString(), false, QString(), 0), "edge"},
        {std::make_shared<ConfigUMTS>(1, QString(), false, QString(), false, QString(), 0), "umts"},
        {std::make_shared<ConfigWAP>(1, QString(), false, QString(), false, QString(), 0), "wap"},
        {std::make_shared<ConfigMMS>(1, QString(), false, QString(), false, QString(), 0), "mms"},
    };
    for (const auto& t : types)
        EXPECT_EQ(t.config->configType(), QString::fromLatin1(t.type));
    // The id is stored as given, and a negative one is accepted.
    EXPECT_EQ(types[0].config->id(), -1);

    ConfigMMS mms(1, QString(), false, QString(), false, QString(), 0);
    mms.apnPhoneNumber(QStringLiteral("mms.apn"));
    EXPECT_EQ(mms.apnPhoneNumber(), QStringLiteral("mms.apn"));
}

// ---- Queries

TEST_F(SettingsTest, GetConfigsFiltersAndBuildsRecordsByType)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        // Type and flags are written in unusual forms on purpose. "GPRS" must match a request for
        // "gprs" and "TRUE" must read as true, while "1" does not count as true.
        FixtureSetting upper = brennvikSetting(10, QStringLiteral("GPRS"), QStringLiteral("Upper"), 0);
        upper.useUser = QStringLiteral("TRUE");
        upper.usePassword = QStringLiteral("1");
        upper.user = QStringLiteral("u");
        upper.dns2 = QStringLiteral("10.0.0.2");
        upper.initString = QStringLiteral("AT+X");
        f.addSetting(upper);
        f.addSetting(brennvikSetting(11, QStringLiteral("csd"), QStringLiteral("Dialup"), 0));
        f.addSetting(brennvikSetting(12, QStringLiteral("fax"), QStringLiteral("Fax"), 0));
        f.addSetting(brennvikSetting(13, QStringLiteral("wap"), QStringLiteral("Wap"), 5));
        f.addSetting(brennvikSetting(14, QStringLiteral("umts"), QStringLiteral("Umts"), 6));
        f.addSetting(brennvikSetting(15, QStringLiteral("edge"), QStringLiteral("Edge"), 7));
        // The select filters by codes and country, which this row shares with the wanted ones. It
        // can be told apart only by its owner.
        FixtureSetting stranger = brennvikSetting(16, QStringLiteral("gprs"), QStringLiteral("Stranger"), 0);
        stranger.owner = 99;  // same codes and country, another operator
        f.addSetting(stranger);
    }
    open();
    const auto brennvik = op(QStringLiteral("26202"));
    ASSERT_TRUE(brennvik);

    // Looking up the operator may have run queries of its own. Clearing again makes entry 0 the
    // select sent by getConfigs.
    db->statements.clear();
    const auto gprs = comm->getConfigs(brennvik, QStringLiteral("gprs"), QStringLiteral("real"));
    // Priority 0 puts "Upper" first. The stranger has priority 0 as well and would appear here if
    // the owner were not compared.
    ASSERT_EQ(names(gprs), (QStringList{"Upper", "Brennvik Web"}));
    ASSERT_TRUE(std::dynamic_pointer_cast<ConfigGPRS>(gprs[0]));
    EXPECT_TRUE(gprs[0]->useUsername());
    EXPECT_FALSE(gprs[0]->usePassword());
    EXPECT_EQ(gprs[0]->id(), 10);
    EXPECT_EQ(gprs[0]->username(), QStringLiteral("u"));
    EXPECT_EQ(gprs[0]->dns2(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(gprs[0]->initString(), QStringLiteral("AT+X"));
    EXPECT_EQ(std::dynamic_pointer_cast<ConfigGPRS>(gprs[1])->apn(), QStringLiteral("web.brennvik.de"));
    EXPECT_EQ(gprs[1]->dns1(), QStringLiteral("10.0.0.1"));
    // The condition holds neither owner, type nor kind. Those are compared on the rows that come
    // back, which is why they are among the selected columns. The rows keep the order given by
    // N20.
    EXPECT_EQ(db->statements.value(0),
              QStringLiteral("SELECT N13, N22, N21, N23, N2, N20, N25, N24, N19, N18, N4, N5, N6, N15 FROM settings "
                             "WHERE N8=262 AND N9=2 AND N7=276 ORDER BY N20;"));

    // Every type and kind: each record type once, csd and unknown types skipped.
    const auto all = comm->getConfigs(brennvik, QString(), QString());
    // An empty type and an empty kind switch these two filters off. The owner still counts, so the
    // stranger stays out, and the order is that of the priorities across all types.
    EXPECT_EQ(names(all), (QStringList{"Upper", "Brennvik Web", "Brennvik MMS", "Wap", "Umts", "Edge"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<ConfigUMTS>(all[4]));
    EXPECT_TRUE(std::dynamic_pointer_cast<ConfigEDGE>(all[5]));
    const auto wap = std::dynamic_pointer_cast<ConfigWAP>(all[3]);
    ASSERT_TRUE(wap);
    // Records for wap and mms keep their access point in apnPhoneNumber, the other three in apn,
    // although the database holds both in the same column.
    EXPECT_EQ(wap->apnPhoneNumber(), QStringLiteral("wap.apn"));
    EXPECT_EQ(std::dynamic_pointer_cast<ConfigMMS>(all[2])->apnPhoneNumber(), QStringLiteral("mms.brennvik.de"));

    // Asking for csd by name gives an empty list as well, since no record is built for that type.
    EXPECT_TRUE(comm->getConfigs(brennvik, QStringLiteral("csd"), QString()).isEmpty());
    EXPECT_TRUE(comm->getConfigs(brennvik, QStringLiteral("gprs"), QStringLiteral("mvno")).isEmpty());
    const auto alpha = op(QStringLiteral("26209"));  // a network without settings
    ASSERT_TRUE(alpha);
    EXPECT_TRUE(comm->getConfigs(alpha, QString(), QString()).isEmpty());
    // The virtual operator asks with its parent's codes and finds its own rows.
    const auto beta = comm->getMvnoOperators(std::dynamic_pointer_cast<REALNO>(brennvik));
    ASSERT_EQ(beta.size(), 1);
    EXPECT_EQ(names(comm->getConfigs(beta[0], QStringLiteral("gprs"), QStringLiteral("mvno"))),
              QStringList{"Beta Internet"});

    // A missing operator raises an exception, unlike an operator without settings, which gives an
    // empty list.
    EXPECT_THROW(comm->getConfigs(nullptr, QString(), QString()), NilObjectException);
}

TEST_F(SettingsTest, AnMncWithALeadingZeroIsAskedAsItsNumber)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        // The number 1 is stored, while the operator ID shows it with the country's two digits as
        // "26201". The lookup by ID must lead back to the same network.
        f.addNetwork(40, 276, 262, 1, QStringLiteral("Einsnetz"));
        FixtureSetting s = brennvikSetting(40, QStringLiteral("gprs"), QStringLiteral("Eins"), 1);
        s.owner = 40;
        s.mnc = 1;
        f.addSetting(s);
    }
    open();
    const auto eins = op(QStringLiteral("26201"));
    ASSERT_TRUE(eins);
    EXPECT_EQ(names(comm->getConfigs(eins, QStringLiteral("gprs"), QStringLiteral("real"))), QStringList{"Eins"});
    // The column holds numbers, so the select has to ask for 1. The padded text "01" belongs in
    // the operator ID.
    EXPECT_TRUE(db->statements.last().contains(QStringLiteral(" AND N9=1 AND ")));
}

TEST_F(SettingsTest, GetConfigFromDBBuildsOneRecordByIdAndType)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        FixtureSetting umts = brennvikSetting(20, QStringLiteral("umts"), QStringLiteral("Fast"), 4);
        umts.dns1 = QStringLiteral("1.1.1.1");
        f.addSetting(umts);
        f.addSetting(brennvikSetting(21, QStringLiteral("csd"), QStringLiteral("Dialup"), 0));
    }
    open();
    const auto umts = std::dynamic_pointer_cast<ConfigUMTS>(comm->getConfigFromDB(20, QStringLiteral("umts")));
    ASSERT_TRUE(umts);
    EXPECT_EQ(umts->name(), QStringLiteral("Fast"));
    EXPECT_EQ(umts->apn(), QStringLiteral("fast.apn"));
    EXPECT_EQ(umts->priority(), 4);
    EXPECT_EQ(umts->dns1(), QStringLiteral("1.1.1.1"));
    // The row exists and its type matches, but there is no record class for csd, so the result is
    // null, as it is for an unknown id.
    EXPECT_FALSE(comm->getConfigFromDB(21, QStringLiteral("csd")));
    EXPECT_FALSE(comm->getConfigFromDB(999, QStringLiteral("gprs")));
    EXPECT_FALSE(comm->getConfigFromDB(20, QStringLiteral("gprs")));  // the stored type must match
    // The quotes are part of the text that is looked for, and no row has such a type. If they
    // ended the text, the second half of the condition would hold and a record would come back.
    EXPECT_FALSE(comm->getConfigFromDB(20, QStringLiteral("umts' OR '1'='1")));
}

TEST_F(SettingsTest, AnEncipheredFileReadsTheSameSettings)
{
    {
        // The flag makes the fixture write its values enciphered; the rest of the setup is that of
        // a plain file.
        OperatorDbFixture f(path, true);
        OperatorDbFixture::fillStandard(f);
    }
    open();
    // Nothing in open() says that the file is enciphered. The query object finds that out from the
    // database it is given.
    ASSERT_TRUE(comm->databaseCrypted);
    const auto brennvik = op(QStringLiteral("26202"));
    ASSERT_TRUE(brennvik);
    const auto gprs = comm->getConfigs(brennvik, QStringLiteral("gprs"), QStringLiteral("real"));
    ASSERT_EQ(names(gprs), QStringList{"Brennvik Web"});
    EXPECT_EQ(differFunktions::getAPN(gprs[0]), QStringLiteral("web.brennvik.de"));
    // Reading a single record by id is a different path from reading a list, and both have to
    // return the APN in plain text.
    const auto mms = comm->getConfigFromDB(2, QStringLiteral("mms"));
    ASSERT_TRUE(mms);
    EXPECT_EQ(differFunktions::getAPN(mms), QStringLiteral("mms.brennvik.de"));
}

// ---- Helpers

TEST(SettingHelpers, LowestPriorityPicksTheFirstOfTheSmallest)
{
    // The comparison is strict, so the first of several equal minima wins: 5, 3, 3, 7 gives index
    // 1. Negative priorities are ordinary numbers, so -2 beats -1 and 0. An empty list gives -1,
    // which a caller must not use as an index without a check.
    const struct {
        QList<int> priorities;
        int expected;
    } cases[] = {{{5, 3, 3, 7}, 1}, {{2, 2}, 0}, {{9}, 0}, {{}, -1}, {{-1, 0, -2}, 2}};
    for (const auto& c : cases) {
        QList<std::shared_ptr<Config>> list;
        for (int p : c.priorities)
            list << std::make_shared<ConfigGPRS>(0, QString(), false, QString(), false, QString(), p);
        EXPECT_EQ(differFunktions::getIndexOfSettingWithLowestPrio(list), c.expected);
    }
    // A null entry raises an exception; it is not skipped, even though a valid entry stands before
    // it.
    QList<std::shared_ptr<Config>> withHole{std::make_shared<ConfigGPRS>(0, QString(), false, QString(), false, QString(), 1),
                                           nullptr};
    EXPECT_THROW(differFunktions::getIndexOfSettingWithLowestPrio(withHole), NilObjectException);
}

TEST(SettingHelpers, ApnByRecordClassAndTheChoiceRecord)
{
    auto gprs = std::make_shared<ConfigGPRS>(3, QString(), false, QString(), false, QString(), 0);
    gprs->apn(QStringLiteral("g"));
    auto edge = std::make_shared<ConfigEDGE>(4, QString(), false, QString(), false, QString(), 0);
    edge->apn(QStringLiteral("e"));
    auto umts = std::make_shared<ConfigUMTS>(5, QString(), false, QString(), false, QString(), 0);
    umts->apn(QStringLiteral("u"));
    auto wap = std::make_shared<ConfigWAP>(6, QString(), false, QString(), false, QString(), 0);
    wap->apnPhoneNumber(QStringLiteral("w"));
    auto custom = std::make_shared<ConfigCustomSettings>();
    // One function answers for all record classes: the packet types from apn, wap from
    // apnPhoneNumber. A null setting gives empty text and no exception.
    const struct {
        std::shared_ptr<Config> setting;
        const char* apn;
    } cases[] = {{gprs, "g"}, {edge, "e"}, {umts, "u"}, {wap, "w"}, {custom, "my.APN.com"}, {nullptr, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(differFunktions::getAPN(c.setting), QString::fromLatin1(c.apn));

    auto own = std::make_shared<CustomSettingsOperator>();
    // The parts are operator ID, operator record id, network type, setting id and setting type.
    // Without a setting the last two stay empty but their commas remain, so the text still has
    // five parts. A null operator is an error.
    EXPECT_EQ(differFunktions::buildConfigInfoString(own, custom), QStringLiteral("00001,0,custom,-1,custom"));
    EXPECT_EQ(differFunktions::buildConfigInfoString(own, nullptr), QStringLiteral("00001,0,custom,,"));
    EXPECT_THROW(differFunktions::buildConfigInfoString(nullptr, custom), NilObjectException);

    QList<std::shared_ptr<Config>> target{gprs};
    // Appending an empty list changes nothing. New entries go behind the old ones and keep their
    // own order.
    differFunktions::appendArrayToArray(target, {});
    EXPECT_EQ(target.size(), 1);
    differFunktions::appendArrayToArray(target, {edge, umts});
    EXPECT_EQ(target, (QList<std::shared_ptr<Config>>{gprs, edge, umts}));
}

TEST_F(SettingsTest, UpdateConfigsDataWritesTheDialValues)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
    }
    open();
    const auto brennvik = op(QStringLiteral("26202"));
    const auto gprs = comm->getConfigs(brennvik, QStringLiteral("gprs"), QStringLiteral("real"));
    // The index is -1 when there are no settings, and QList::value() then returns a null pointer
    // where operator[] would be out of range. A null setting is a valid argument here, as the next
    // call shows.
    differFunktions::updateConfigsData(brennvik, gprs.value(differFunktions::getIndexOfSettingWithLowestPrio(gprs)));
    EXPECT_EQ(GlobalsAndUtils::GDCONT_APN, QStringLiteral("web.brennvik.de"));
    EXPECT_EQ(GlobalsAndUtils::DNS1, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(GlobalDBProperties::homeOperator, brennvik);

    // Without a setting the three dial texts get one common placeholder and both DNS values are
    // emptied, so nothing of the previous setting stays behind. The operator is still stored as
    // the home operator.
    differFunktions::updateConfigsData(brennvik, nullptr);
    for (const QString& value : {GlobalsAndUtils::GDCONT_APN, GlobalsAndUtils::GUsername, GlobalsAndUtils::GPassword})
        EXPECT_EQ(value, QStringLiteral("rotund_xo"));
    EXPECT_TRUE(GlobalsAndUtils::DNS1.isEmpty() && GlobalsAndUtils::DNS2.isEmpty());
    EXPECT_EQ(GlobalDBProperties::homeOperator, brennvik);

    // Automatic DNS leaves the DNS values empty; the use flags are not consulted.
    auto s = std::make_shared<ConfigGPRS>(1, QString(), false, QStringLiteral("user"), false, QStringLiteral("pw"), 0);
    s->dns1(QStringLiteral("9.9.9.9"));
    s->dnsAuto(true);
    differFunktions::updateConfigsData(brennvik, s);
    EXPECT_EQ(GlobalsAndUtils::GUsername, QStringLiteral("user"));
    EXPECT_EQ(GlobalsAndUtils::GPassword, QStringLiteral("pw"));
    EXPECT_TRUE(GlobalsAndUtils::DNS1.isEmpty());
    s->dnsAuto(false);
    differFunktions::updateConfigsData(brennvik, s);
    EXPECT_EQ(GlobalsAndUtils::DNS1, QStringLiteral("9.9.9.9"));
    EXPECT_TRUE(GlobalsAndUtils::DNS2.isEmpty());
}

TEST_F(SettingsTest, NumberOfConfigsCountsTheFiveRecordTypes)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        // The standard data brings one gprs and one mms setting for this network. With the gprs
        // and the umts added here that makes four, and the three csd rows must not raise the
        // number.
        f.addSetting(brennvikSetting(30, QStringLiteral("gprs"), QStringLiteral("Second"), 2));
        f.addSetting(brennvikSetting(31, QStringLiteral("umts"), QStringLiteral("Umts"), 2));
        for (int id : {32, 33, 34})
            f.addSetting(brennvikSetting(id, QStringLiteral("csd"), QStringLiteral("Dialup"), 2));
    }
    open();
    const auto brennvik = op(QStringLiteral("26202"));
    EXPECT_EQ(differFunktions::getNumberOfConfigs(*brennvik), 4);  // two gprs, one umts, one mms
    // The fixture still holds its own pointer to the query object, so the object lives on.
    // Counting uses the global pointer and therefore fails.
    GlobalDBProperties::dbComm.reset();
    EXPECT_THROW(differFunktions::getNumberOfConfigs(*brennvik), NilObjectException);
}

// ---- The user's own setting

TEST(CustomSettings, PlaceholdersAndTheRecord)
{
    // A default record is filled with sample texts and not with empty ones. Its DNS fields hold an
    // address of zeros while automatic DNS is on.
    ConfigCustomSettings placeholder;
    EXPECT_EQ(placeholder.id(), -1);
    EXPECT_EQ(placeholder.priority(), 0);
    EXPECT_EQ(placeholder.configType(), QStringLiteral("custom"));
    EXPECT_EQ(placeholder.apn(), QStringLiteral("my.APN.com"));
    EXPECT_EQ(placeholder.username(), QStringLiteral("my_username"));
    EXPECT_EQ(placeholder.password(), QStringLiteral("an_lumberox"));
    EXPECT_TRUE(placeholder.dnsAuto() && placeholder.useUsername() && placeholder.usePassword());
    EXPECT_EQ(placeholder.dns1(), QStringLiteral("000.000.000.000"));
    EXPECT_EQ(placeholder.dns2(), QStringLiteral("000.000.000.000"));

    // The order is APN, flag and user name, flag and password, automatic DNS, then the two
    // addresses. The automatic flag stands before the addresses it affects.
    ConfigCustomSettings given(QStringLiteral("a"), false, QStringLiteral("u"), false, QStringLiteral("p"), true,
                               QStringLiteral("1.2.3.4"), QStringLiteral("5.6.7.8"));
    EXPECT_EQ(given.apn(), QStringLiteral("a"));
    EXPECT_TRUE(given.dnsAuto());
    EXPECT_FALSE(given.useUsername());
    EXPECT_EQ(given.dns2(), QStringLiteral("5.6.7.8"));
    // Neither the use flags nor the automatic flag reach this text: the user name, password and
    // both addresses are written although the flags say otherwise. Counting fields from 0, the APN
    // is number 3, user and password are 5 and 6, and the addresses 7 and 8.
    EXPECT_EQ(given.getOldVPNString(),
              QStringLiteral("00001;!! [MARK_CUSTOM_SETTING];2;a;01;u;p;1.2.3.4;5.6.7.8;;;;VPNX;\r"));

    ConfigCustomSettings empty(QString(), true, QString(), true, QString(), false, QString(), QString());
    // Empty values keep their semicolons, so the later fields do not move. Reading back depends on
    // that, because it goes by position.
    EXPECT_EQ(empty.getOldVPNString(), QStringLiteral("00001;!! [MARK_CUSTOM_SETTING];2;;01;;;;;;;;VPNX;\r"));
    // The stored form is the same text passed through F_CVPN, which gives the same output for the
    // same input.
    EXPECT_EQ(empty.getOldVPNInfo(), GSMNetworks::F_CVPN(empty.getOldVPNString()));
}

TEST(CustomSettings, RebuiltFromTheStoredRecord)
{
    // Covers a password with a letter outside ASCII, the placeholders, a record that ends after
    // the password and an empty one. Fields beyond the end come back empty, so a short record
    // still yields a setting.
    const struct {
        QString plain;
        QStringList expected;  // apn, user, password, dns1, dns2
    } cases[] = {
        {ConfigCustomSettings(QStringLiteral("web.x"), false, QStringLiteral("me"), false, QStringLiteral("s3cr\u00e9t"),
                              true, QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4"))
             .getOldVPNString(),
         {"web.x", "me", QStringLiteral("s3cr\u00e9t"), "8.8.8.8", "8.8.4.4"}},
        {ConfigCustomSettings().getOldVPNString(),
         {"my.APN.com", "my_username", "an_lumberox", "000.000.000.000", "000.000.000.000"}},
        {QStringLiteral("00001;!! [MARK_CUSTOM_SETTING];2;cut.apn;01;u;p"), {"cut.apn", "u", "p", "", ""}},
        {QString(), {"", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        // An empty record is passed on as empty text. Enciphering it first would test something
        // else.
        GlobalsAndUtils::VPN_Info = c.plain.isEmpty() ? QString() : GSMNetworks::F_CVPN(c.plain);
        const auto rebuilt = differFunktions::fetchDataAndCreateCustomConfig(GlobalsAndUtils::VPN_Info);
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ((QStringList{rebuilt->apn(), rebuilt->username(), rebuilt->password(), rebuilt->dns1(), rebuilt->dns2()}),
                  c.expected);
        // The record holds no flags, so they cannot be restored. The first case was made with both
        // use flags off and automatic DNS on, and comes back with the fixed values checked here.
        EXPECT_TRUE(rebuilt->useUsername() && rebuilt->usePassword());
        EXPECT_FALSE(rebuilt->dnsAuto());
        EXPECT_EQ(rebuilt->id(), -1);
        // Read back, the placeholders are still no setting of the user's.
        EXPECT_EQ(rebuilt->holdsPlaceholders(), c.expected.first() == QStringLiteral("my.APN.com"));
    }
    // There is no fixture class here whose TearDown resets the global values, so the test does it
    // at its end.
    GlobalsAndUtils::resetToStartValues();
}

TEST(CustomSettings, TheSettingInUseIsWhatWouldBeDialled)
{
    using namespace GlobalsAndUtils;
    auto brennvik = std::make_shared<ConfigGPRS>(3, QStringLiteral("Web"), true, QStringLiteral("web"), true,
                                                 QStringLiteral("pw"), 1);
    brennvik->apn(QStringLiteral("web.vodafone.de"));
    brennvik->dnsAuto(false);
    brennvik->dns1(QStringLiteral("10.0.0.1"));
    // The dial values written here are what settingInUse() reads back. A null operator is
    // accepted, since only the setting matters for this test.
    differFunktions::updateConfigsData(nullptr, brennvik);
    auto inUse = differFunktions::settingInUse();
    ASSERT_TRUE(inUse);
    // The new record matches the dial values and not the source record: the second address was
    // never set and stays empty.
    EXPECT_EQ((QStringList{inUse->apn(), inUse->username(), inUse->password(), inUse->dns1(), inUse->dns2()}),
              (QStringList{"web.vodafone.de", "web", "pw", "10.0.0.1", ""}));
    EXPECT_FALSE(inUse->dnsAuto());

    brennvik->dnsAuto(true);
    differFunktions::updateConfigsData(nullptr, brennvik);
    ASSERT_TRUE(differFunktions::settingInUse());
    // Automatic DNS leaves both address values empty, and a setting read back in that state
    // reports automatic DNS again.
    EXPECT_TRUE(differFunktions::settingInUse()->dnsAuto());

    // No setting chosen: its placeholders, or nothing yet.
    differFunktions::updateConfigsData(nullptr, nullptr);
    // The placeholder written for a missing setting must not be taken for a user's APN, so the
    // result is null. Emptied values, as set next, lead to the same answer.
    EXPECT_FALSE(differFunktions::settingInUse());
    GDCONT_APN.clear();
    GUsername.clear();
    GPassword.clear();
    EXPECT_FALSE(differFunktions::settingInUse());
    resetToStartValues();
}

TEST(CustomSettings, OnlyAllFivePlaceholdersAreNoOwnSetting)
{
    EXPECT_TRUE(ConfigCustomSettings().holdsPlaceholders());
    const QString p = ConfigCustomSettings::placeholderDns();
    // Each field counts: a single one that differs, such as the first DNS address in the second
    // case, makes it the user's own setting. Five empty fields are not placeholders either.
    const struct {
        QStringList fields;  // apn, user, password, dns1, dns2
        bool placeholders;
    } cases[] = {
        {{"my.APN.com", "my_username", "an_lumberox", p, p}, true},
        {{"my.APN.com", "my_username", "an_lumberox", "10.0.0.1", p}, false},
        {{"web.brennvik.de", "my_username", "an_lumberox", p, p}, false},
        {{"my.APN.com", "me", "an_lumberox", p, p}, false},
        {{"", "", "", "", ""}, false},
    };
    for (const auto& c : cases) {
        // Automatic DNS is off here and on in a default record, yet the first case still counts as
        // placeholders. The comparison looks at the five texts and ignores the flags.
        const ConfigCustomSettings s(c.fields[0], true, c.fields[1], true, c.fields[2], false, c.fields[3], c.fields[4]);
        EXPECT_EQ(s.holdsPlaceholders(), c.placeholders) << c.fields.join(u',').toStdString();
    }
}

// ---- The shipped file

TEST_F(SettingsTest, TheShippedFileGivesTheRowsOfDirectSql)
{
    // Replaces the temporary path with the database named by the build. The connection opens it
    // read-only, so the test leaves the file as it is.
    path = QStringLiteral(CVL_OPERATOR_DB);
    open();
    const auto home = op(QStringLiteral("26202"));
    ASSERT_TRUE(home);
    const auto gprs = comm->getConfigs(home, QStringLiteral("gprs"), QStringLiteral("real"));

    // A second connection that bypasses the classes under test, so the expected rows do not depend
    // on their code.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Owner, kind and type are filtered by SQL here, whereas getConfigs compares them after its
    // select. Both ways must give the same rows in the same order. lower() matches types whatever
    // their case, as getConfigs does.
    const QByteArray sql = QStringLiteral("SELECT N22, N2, N24, N18, N4, N5 FROM settings WHERE N8=262 AND N9=2 AND "
                                          "N7=%1 AND N13=%2 AND N15='real' AND lower(N23)='gprs' ORDER BY N20;")
                               .arg(home->country()->isoNumber())
                               .arg(home->id())
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
    QList<QStringList> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite's text pointers are valid just until the next step, so each value is copied into
        // a string at once. A NULL column gives a null pointer, which fromUtf8 turns into an empty
        // string.
        QStringList row;
        for (int i = 0; i < 6; ++i)
            row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        rows << row;
    }
    // The statement has to be finalized first, because sqlite3_close refuses to close a connection
    // that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(raw);

    // Two empty lists would agree without showing anything, and first() below needs at least one
    // row.
    ASSERT_FALSE(rows.isEmpty());
    ASSERT_EQ(gprs.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(gprs[i]->name(), rows[i][0]);
        EXPECT_EQ(differFunktions::getAPN(gprs[i]), rows[i][1]);
    }
    differFunktions::updateConfigsData(home, gprs.first());
    // The columns were selected in the order name, APN, user, password and the two addresses.
    // Dropping the name with mid(1) leaves five values in the order of the dial values on the
    // left.
    EXPECT_EQ((QStringList{GlobalsAndUtils::GDCONT_APN, GlobalsAndUtils::GUsername, GlobalsAndUtils::GPassword,
                           GlobalsAndUtils::DNS1, GlobalsAndUtils::DNS2}),
              rows.first().mid(1));
    EXPECT_EQ(GlobalDBProperties::homeOperator, home);
}
