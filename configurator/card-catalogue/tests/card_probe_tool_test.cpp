// The probe tool on a device database of its own (--specific): the BandLuxe and Alcatel catalogues
// take their rows from that file, as the identification does.
#include "catalogue_fixture.h"

#include <testsupport/application.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <vector>

namespace cvl::testing {
namespace {

// Rows unlike the shipped ones, so a line can only take them from the fixture.
constexpr const char* kFixtureRows =
    "INSERT INTO Part_devices VALUES ('BandLuxe', 'C170', 'Fixture C170', 'GPRS&UMTS&HSDPA', 460800, 1, '1', 1, 5086, 0);"
    "INSERT INTO Part_devices VALUES ('BandLuxe', 'C120', 'Fixture C120', 'GPRS&UMTS', 115200, 0, '0', 1, 5059, 7200);"
    "INSERT INTO Part_devices VALUES ('ALCATEL', 'S853', 'Fixture S853', 'GPRS', 115200, 1, '1', 0, 5082, 0);"
    "INSERT INTO Part_devices VALUES ('ALCATEL', 'C820', 'Fixture C820', 'GPRS&EDGE', 460800, 1, '1', 1, 5081, 3600);";

class ProbeToolOnADeviceDatabase : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        testsupport::ensureCoreApplication("cvl_card_catalogue_tests");
        ASSERT_TRUE(dir.isValid());
        QFile schema(QStringLiteral(CVL_NDDB_SCHEMA));
        ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.filePath(QStringLiteral("nddb.rsd")).toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray sql = schema.readAll() + kFixtureRows;
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // One output object per input line, the tool reading the device database of `folder`.
    std::vector<QJsonObject> probe(const QByteArray& lines, const QString& folder)
    {
        QProcess p;
        p.start(QStringLiteral(CVL_PROBE_TOOL), {QStringLiteral("--specific"), folder});
        p.write(lines);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        std::vector<QJsonObject> out;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(ProbeToolOnADeviceDatabase, BandLuxeOnItsPortTakesTheRowBesideItsDefaults)
{
    const auto out = probe(R"({"BRAND":"NOKIA","MODEL":"BandLuxe C170","Port_Name":"/dev/ttyBandLuxe2","phone":{"mModemMaxHSDPASpeed":1800}}
{"BRAND":"x","MODEL":"c120 modem","Port_Name":"uxe0","phone":{"mModemMaxHSDPASpeed":1800}}
)",
                           dir.path());
    ASSERT_EQ(out.size(), 2u);

    const QJsonObject& zero = out[0];
    EXPECT_EQ(zero.value("catalogue").toString(), QStringLiteral("GetBandLuxeModem"));
    EXPECT_TRUE(zero.value("quit").isNull());
    EXPECT_EQ(zero.value("Modem_Name").toString(), QStringLiteral("Fixture C170"));
    EXPECT_EQ(zero.value("GSM_Typ").toString(), QStringLiteral("GPRS&UMTS&HSDPA"));
    EXPECT_EQ(zero.value("Modem_Baud").toString(), QStringLiteral("460800"));
    EXPECT_EQ(zero.value("ModemTyp").toInt(), 8);
    EXPECT_EQ(zero.value("index_list").toString(), QStringLiteral("0;4;10;17;18;19;20;"));
    EXPECT_EQ(zero.value("GDIAL").toString(), QStringLiteral("*99***3#"));
    const QJsonObject phone = zero.value("phone").toObject();
    EXPECT_EQ(phone.value("DeviceId").toInt(), 5086) << "the row's number, not the preset 5022";
    EXPECT_EQ(phone.value("mModemID").toInt(), 1503);
    EXPECT_EQ(phone.value("mModemMaxHSDPASpeed").toInt(), 1800) << "MaxSpeed 0 keeps the speed";

    const QJsonObject& speed = out[1];
    EXPECT_EQ(speed.value("Modem_Name").toString(), QStringLiteral("Fixture C120"));
    EXPECT_EQ(speed.value("phone").toObject().value("DeviceId").toInt(), 5059);
    EXPECT_EQ(speed.value("phone").toObject().value("mModemMaxHSDPASpeed").toInt(), 7200);
    EXPECT_FALSE(speed.value("CPIN").toBool(true));
    EXPECT_EQ(speed.value("Modem_Baud").toString(), QStringLiteral("115200"));
}

TEST_F(ProbeToolOnADeviceDatabase, AlcatelWithoutOperatorQueriesChoosesTheOperatorByHand)
{
    const auto out = probe(R"({"BRAND":"ALCATEL","MODEL":"One Touch S853"}
{"BRAND":"ALCATEL","MODEL":"C820"}
)",
                           dir.path());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].value("catalogue").toString(), QStringLiteral("GetAlcatelModem"));
    EXPECT_EQ(out[0].value("Modem_Name").toString(), QStringLiteral("Fixture S853"));
    EXPECT_FALSE(out[0].value("COPS").toBool(true));
    EXPECT_FALSE(out[0].value("Force_OPS_Num").toBool(true));
    EXPECT_TRUE(out[0].value("OPS_Manually").toBool(false));
    EXPECT_EQ(out[0].value("index_list").toString(), QStringLiteral("0;10;17"));
    EXPECT_EQ(out[0].value("phone").toObject().value("DeviceId").toInt(), 5082);

    EXPECT_TRUE(out[1].value("COPS").toBool(false));
    EXPECT_TRUE(out[1].value("Force_OPS_Num").toBool(false));
    EXPECT_FALSE(out[1].value("OPS_Manually").toBool(true));
    EXPECT_EQ(out[1].value("phone").toObject().value("mModemMaxHSDPASpeed").toInt(), 3600);
}

TEST_F(ProbeToolOnADeviceDatabase, AModelThatNoRowOfItsMakerHoldsQuitsWith402)
{
    // Each model has a row, but of the other maker; the last has none at all.
    const auto out = probe(R"({"BRAND":"ALCATEL","MODEL":"C170"}
{"BRAND":"x","MODEL":"S853","Port_Name":"BandLuxe"}
{"BRAND":"ALCATEL","MODEL":"X9"}
)",
                           dir.path());
    ASSERT_EQ(out.size(), 3u);
    for (const QJsonObject& o : out) {
        EXPECT_EQ(o.value("quit").toInt(-1), 0);
        EXPECT_EQ(o.value("messages").toArray(), QJsonArray{GlobalsAndUtils::texte(402)});
        EXPECT_TRUE(o.value("exception").isNull());
    }
}

TEST_F(ProbeToolOnADeviceDatabase, AFolderWithoutTheFileEndsTheCatalogueAsTheProgramDoes)
{
    QTemporaryDir empty;
    const auto out = probe(R"({"BRAND":"ALCATEL","MODEL":"C820"}
)",
                           empty.path());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].value("quit").isNull());
    EXPECT_TRUE(out[0].value("exception").toString().contains(QStringLiteral("nddb.rsd")));
    EXPECT_TRUE(out[0].value("debug").toArray().contains(QStringLiteral("Exception in Modem parameters")));
    EXPECT_TRUE(out[0].value("messages").toArray().isEmpty());
    EXPECT_EQ(out[0].value("ModemTyp").toInt(), 8) << "the maker defaults stay";
}

}  // namespace
}  // namespace cvl::testing
