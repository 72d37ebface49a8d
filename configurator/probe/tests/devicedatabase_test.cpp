#include "probe_fixture.h"

#include "cvl/devicedatabase.h"
#include "cvl/probemodem.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

void recordLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    logLines().append(text);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A device database with the shipped schema and a few rows, in a folder of its own.
class DeviceDatabaseTest : public ProbeTest {
protected:
    void SetUp() override
    {
        ProbeTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        Ordner_Specific = dir.path() + u'/';
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((Ordner_Specific + QStringLiteral("nddb.rsd")).toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray sql = readAll(QStringLiteral(CVL_NDDB_SCHEMA)) +
            "INSERT INTO Part_devices VALUES ('BandLuxe', 'C120', 'BandLuxe C120', 'GPRS&UMTS&HSDPA', 460800, 1, '1', 1, 111, 7200);"
            "INSERT INTO Part_devices VALUES ('BandLuxe', 'c1', 'BandLuxe C1', 'GPRS&UMTS', 115200, 0, '0', 0, 112, 0);"
            "INSERT INTO Part_devices VALUES ('ALCATEL', '', 'Anything', 'GPRS', 9600, 1, '1', 1, 120, 0);"
            "INSERT INTO Part_devices VALUES ('ALCATEL', 'X220', 'Alcatel X220', 'GPRS&EDGE', 115200, 0, '', 0, 121, 1800);";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);

        klPhone& phone = *Devices().mPhone;
        phone.mStrCimiValue = QStringLiteral("262011234567890");
        phone.mModemMaxHSDPASpeed = 999;
        phone.cvlDev->DeviceId = 7;
        Modem_Name = QStringLiteral("preset");
        CIMI = true;
        logLines().clear();
        previousHandler = qInstallMessageHandler(recordLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        ProbeTest::TearDown();
    }

    QTemporaryDir dir;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(DeviceDatabaseTest, TheFirstRowOfTheBrandWhoseRecognitionOccursInTheModelWins)
{
    MODEL = QStringLiteral("Card c120-x");  // rows 1 and 2 both match
    ASSERT_TRUE(ProbeModem::make_ModemParametersWithDB(QStringLiteral("BandLuxe")));
    const klPhone& phone = *Devices().mPhone;
    EXPECT_EQ(phone.mModemName, QStringLiteral("BandLuxe C120"));
    EXPECT_EQ(phone.mGSM_Type, QStringLiteral("GPRS&UMTS&HSDPA"));
    EXPECT_EQ(phone.mModemBaud, 460800);
    EXPECT_TRUE(phone.mCpin);
    EXPECT_TRUE(phone.mCOPS);
    EXPECT_EQ(phone.cvlDev->DeviceId, 111);
    EXPECT_EQ(phone.mModemMaxHSDPASpeed, 7200);
    EXPECT_EQ(phone.mCimiCapability, QStringLiteral("1"));
    EXPECT_EQ(phone.mStrCimiValue, QStringLiteral("262011234567890"));  // the IMSI is not the capability
    EXPECT_EQ(Modem_Name, QStringLiteral("BandLuxe C120"));
    EXPECT_EQ(GSM_Typ, QStringLiteral("GPRS&UMTS&HSDPA"));
    EXPECT_EQ(Modem_Baud, QStringLiteral("460800"));
    EXPECT_TRUE(CPIN && COPS && CIMI);

    // Only the second row occurs; its MaxSpeed 0 keeps the speed, its Cimi "0" clears CIMI.
    MODEL = QStringLiteral("C100");
    ASSERT_TRUE(ProbeModem::make_ModemParametersWithDB(QStringLiteral("bandluxe")));
    EXPECT_EQ(Modem_Name, QStringLiteral("BandLuxe C1"));
    EXPECT_EQ(Devices().mPhone->mModemMaxHSDPASpeed, 7200);
    EXPECT_FALSE(CIMI);
    EXPECT_FALSE(CPIN);
    EXPECT_FALSE(COPS);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(DeviceDatabaseTest, AnEmptyRecognitionMatchesNothingAndNoMatchChangesNothing)
{
    MODEL = QStringLiteral("OT-X220 modem");
    ASSERT_TRUE(ProbeModem::make_ModemParametersWithDB(QStringLiteral("ALCATEL")));
    EXPECT_EQ(Modem_Name, QStringLiteral("Alcatel X220"));
    EXPECT_EQ(Devices().mPhone->mCimiCapability, QString());
    EXPECT_FALSE(CIMI);

    for (const char* brand : {"ALCATEL", "Nobody", "BandLuxe' OR '1'='1"}) {
        SCOPED_TRACE(brand);
        Modem_Name = QStringLiteral("preset");
        Devices().mPhone->cvlDev->DeviceId = 7;
        MODEL = QStringLiteral("OT-280");
        EXPECT_FALSE(ProbeModem::make_ModemParametersWithDB(QString::fromLatin1(brand)));
        EXPECT_EQ(Modem_Name, QStringLiteral("preset"));
        EXPECT_EQ(Devices().mPhone->cvlDev->DeviceId, 7);
    }
}

TEST_F(DeviceDatabaseTest, AMissingOrBrokenFileIsLoggedOnceAndRaised)
{
    QFile::remove(Ordner_Specific + QStringLiteral("nddb.rsd"));
    MODEL = QStringLiteral("C120");
    EXPECT_THROW(ProbeModem::make_ModemParametersWithDB(QStringLiteral("BandLuxe")), DeviceDatabaseError);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains(Ordner_Specific + QStringLiteral("nddb.rsd"))) << logLines()[0].toStdString();
    EXPECT_FALSE(QFile::exists(Ordner_Specific + QStringLiteral("nddb.rsd")));  // read-only: nothing made

    QFile f(Ordner_Specific + QStringLiteral("nddb.rsd"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();
    logLines().clear();
    EXPECT_THROW(ProbeModem::make_ModemParametersWithDB(QStringLiteral("BandLuxe")), DeviceDatabaseError);
    EXPECT_EQ(logLines().size(), 1);

    // Inside the identification the error ends it; the catalogue's defaults stay.
    QFile::remove(Ordner_Specific + QStringLiteral("nddb.rsd"));
    neighbours->catalogue = [](const QString&) {
        Modem_Name = QStringLiteral("maker defaults");
        Modem_found = 1;
        Devices().mPhone->cvlDev->DeviceId = 55;
        ProbeModem::make_ModemParametersWithDB(QStringLiteral("BandLuxe"));
    };
    identify(QStringLiteral("X"), QStringLiteral("C120"), {}, QStringLiteral("01-BandLuxe"));
    EXPECT_EQ(Modem_Name, QStringLiteral("maker defaults"));
    EXPECT_EQ(Devices().mPhone->cvlDev->DeviceId, 55);
    EXPECT_EQ(debug, QStringList{QStringLiteral("Exception in Modem parameters")});
}

TEST_F(DeviceDatabaseTest, TheShippedFileServesBothBrandsByTheirRecognitionTexts)
{
    Ordner_Specific = QFileInfo(QStringLiteral(CVL_NDDB_FILE)).path() + u'/';
    struct {
        const char* brand;
        const char* model;
        bool found;
    } cases[] = {{"BandLuxe", "BandLuxe C120 HSDPA", true}, {"ALCATEL", "one touch C825", true},
                 {"ALCATEL", "C120", false}, {"BandLuxe", "X9", false}};
    for (const auto& c : cases) {
        MODEL = QString::fromLatin1(c.model);
        EXPECT_EQ(ProbeModem::make_ModemParametersWithDB(QString::fromLatin1(c.brand)), c.found) << c.model;
    }

    // Every shipped row is the one a model holding its recognition text (in other letter case) finds.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(CVL_NDDB_FILE, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT brand, Recognition, Modemname, DeviceID FROM Part_devices", -1, &st, nullptr), SQLITE_OK);
    QSet<QString> brands;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto text = [st](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
        const QString brand = text(0);
        brands.insert(brand);
        MODEL = QStringLiteral("model ") + text(1).toLower() + QStringLiteral(" x");
        SCOPED_TRACE(MODEL.toStdString());
        Modem_Name.clear();
        EXPECT_TRUE(ProbeModem::make_ModemParametersWithDB(brand));
        EXPECT_EQ(Modem_Name, text(2));
        EXPECT_EQ(Devices().mPhone->cvlDev->DeviceId, sqlite3_column_int(st, 3));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(brands, (QSet<QString>{QStringLiteral("BandLuxe"), QStringLiteral("ALCATEL")}));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(DeviceDatabaseSettings, ThePasswordIsASettingWithItsDefault)
{
    resetApp();
    EXPECT_EQ(DeviceDatabase::password(), QStringLiteral("ZX"));
    EXPECT_EQ(DeviceDatabase::kUser, QStringLiteral("QX"));
}

}  // namespace
}  // namespace cvl::testing
