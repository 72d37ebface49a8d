// The device database rows of BandLuxe and Alcatel: they load into the lookup's table, every device
// number is one of the device table, and every row is found by a model holding its recognition text.
#include "cvl/deviceids.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct DbRow {
    std::string brand, recognition, name;
    int cops, deviceId, maxSpeed;
};

class NddbRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        exec("CREATE TABLE Part_devices (brand TEXT, Recognition TEXT, Modemname TEXT, GSM_Typ TEXT, "
             "Baudrate INTEGER, CPIN BOOLEAN, Cimi TEXT, COPS BOOLEAN, DeviceID INTEGER, MaxSpeed INTEGER)");
        QFile f(QStringLiteral(CVL_NDDB_ROWS));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        exec(f.readAll().toStdString());
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT brand, Recognition, Modemname, COPS, DeviceID, MaxSpeed FROM Part_devices",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
            rows.push_back({text(0), text(1), text(2), sqlite3_column_int(st, 3), sqlite3_column_int(st, 4),
                            sqlite3_column_int(st, 5)});
        }
        sqlite3_finalize(st);
    }
    void TearDown() override { sqlite3_close(db); }
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }

    sqlite3* db = nullptr;
    std::vector<DbRow> rows;
};

TEST_F(NddbRows, BothBrandsWithKnownDeviceNumbers)
{
    std::set<std::string> brands;
    bool speedZero = false, alcatelWithoutCops = false;
    std::set<int> known;
    for (const auto& entry : cvl::kDeviceIds)
        known.insert(static_cast<int>(entry.number));
    for (const DbRow& r : rows) {
        brands.insert(r.brand);
        EXPECT_TRUE(known.count(r.deviceId)) << r.recognition;
        EXPECT_FALSE(r.name.empty()) << r.recognition;
        speedZero = speedZero || r.maxSpeed == 0;
        alcatelWithoutCops = alcatelWithoutCops || (r.brand == "ALCATEL" && r.cops == 0);
    }
    EXPECT_EQ(brands, (std::set<std::string>{"ALCATEL", "BandLuxe"}));
    EXPECT_TRUE(speedZero);
    EXPECT_TRUE(alcatelWithoutCops);
}

// In file order, the first row of the brand whose recognition text occurs in the model wins: no
// earlier row may shadow a later one.
TEST_F(NddbRows, EveryRowIsFoundByAModelHoldingItsRecognition)
{
    for (const DbRow& r : rows) {
        const QString model = QStringLiteral("model ") + QString::fromStdString(r.recognition).toLower() + u'x';
        for (const DbRow& first : rows) {
            if (first.brand != r.brand || !model.contains(QString::fromStdString(first.recognition), Qt::CaseInsensitive))
                continue;
            EXPECT_EQ(first.recognition, r.recognition) << "shadowed by an earlier row";
            break;
        }
    }
}

}  // namespace
