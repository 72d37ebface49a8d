// The networks database made at build time and its three queries.
#include "device/ConfigurationDataStore.h"
#include "core/QXCVLException.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using cvl::ConfigurationDataStore;

// Checks the lookups of network name, MNC length and connection settings against the database
// whose path is compiled in as NETWORKS_DB. Several expected values are read from the same file
// through a separate read-only SQLite connection, so they follow the data when it changes. The
// path is static state of the store, so SetUp sets it for each test and TearDown empties it again.
struct NetworksDbTest : ::testing::Test {
    void SetUp() override { ConfigurationDataStore::setDatabasePath(QStringLiteral(NETWORKS_DB)); }
    void TearDown() override { ConfigurationDataStore::setDatabasePath(QString()); }

    // One text value read directly from the database.
    static QString scalar(const char* sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(NETWORKS_DB, &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        QString out;
        // A statement that does not compile, a result without rows and an SQL NULL all leave the
        // text empty, so callers that need a value check for that first.
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // The statement goes before the connection, since sqlite3_close refuses while one is still
        // open. Finalizing a null statement does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

TEST_F(NetworksDbTest, NamesAndMncLengths)
{
    const QString name = ConfigurationDataStore::queryNetworkName("26202");
    EXPECT_EQ(name, scalar("SELECT networkName FROM networks WHERE mcc = 262 AND mnc = 2") + " (Germany)");
    // Without this, an empty name in the database would make both sides of the comparison above
    // equal.
    EXPECT_FALSE(name.startsWith(" ("));
    EXPECT_EQ(ConfigurationDataStore::queryNetworkName("262002"), name);   // the MNC is bound as a number
    EXPECT_EQ(ConfigurationDataStore::queryMncLength("310"), 3);
    EXPECT_EQ(ConfigurationDataStore::queryMncLength("262"), 2);
    // No row, and codes too short for a country code, give nothing.
    EXPECT_TRUE(ConfigurationDataStore::queryNetworkName("99999").isNull());
    EXPECT_TRUE(ConfigurationDataStore::queryNetworkName("26").isNull());
    EXPECT_TRUE(ConfigurationDataStore::queryNetworkName("").isNull());
    EXPECT_EQ(ConfigurationDataStore::queryMncLength("999"), 0);
    EXPECT_TRUE(ConfigurationDataStore::queryConnectionSettings("2").isEmpty());
}

TEST_F(NetworksDbTest, SettingsAreTheFirstRealInternetSetting)
{
    // An operator with more than one data setting: the answer is its real gprs one of priority 0.
    const QString code = scalar("SELECT printf('%03d%02d', mcc, mnc) FROM settings GROUP BY mcc, mnc "
                                "HAVING count(*) > 2 AND sum(networkType = 'real' AND serviceType = 'gprs' AND priority = 0) = 1 "
                                "AND max(mnc) < 100 LIMIT 1");
    ASSERT_FALSE(code.isEmpty());
    // Splits the code again: 26202 would give 262 and 2. This works because the query admits only
    // MNCs below 100, which keeps its last part at two digits.
    const QString where = QStringLiteral("mcc = %1 AND mnc = %2 AND networkType = 'real' AND serviceType = 'gprs' AND priority = 0")
                              .arg(code.left(3).toInt()).arg(code.mid(3).toInt());
    const QVariantMap settings = ConfigurationDataStore::queryConnectionSettings(code);
    // The query above picked an operator with exactly one such row, so the first row that scalar()
    // reads is the only one.
    EXPECT_EQ(settings.value("APN"), scalar(("SELECT apn_phone FROM settings WHERE " + where).toUtf8().constData()));
    // A QVariantMap keeps its keys sorted, hence the alphabetical order.
    EXPECT_EQ(settings.keys(), (QStringList{"APN", "Password", "Username"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM settings WHERE priority < 0"), "0");
}

TEST_F(NetworksDbTest, KeyDefaultAndMissingDatabase)
{
    EXPECT_EQ(ConfigurationDataStore::databaseKey(), "qWeRtGhOldUnTiLsKyLoWbAnD");
    QTemporaryDir dir;
    ConfigurationDataStore::setDatabasePath(dir.path() + "/none.sqlite");
    // Caught by hand because both the name and the text are checked. FAIL is reached only when the
    // call returns normally.
    try {
        ConfigurationDataStore::queryNetworkName("26202");
        FAIL() << "no exception";
    } catch (const cvl::QXNamedException& e) {
        EXPECT_EQ(e.name(), "NSException");
        EXPECT_EQ(e.text(), "Error. Networks database not found");
    }
}

}  // namespace
