// The data-card catalogues of Huawei, Ardeno, Novatel, Sierra Wireless and ZTE on the session record
// and the device object, from the maker and model texts through the catalogue choice.
#include "catalogue_fixture.h"

#include "cvl/cvldev.h"
#include "cvl/devicefamilies.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

klPhone& phone()
{
    return *Devices().mPhone;
}

int deviceId()
{
    return phone().cvlDev->DeviceId;
}

// What a catalogue leaves behind, for a table of expectations.
struct Outcome {
    QString name;
    int id;
    int modemId;
    int speed;
    int typ;
    QString list;
};

Outcome outcome()
{
    return {Modem_Name, deviceId(), phone().mModemID, phone().mModemMaxHSDPASpeed, ModemTyp, index_list};
}

void expectOutcome(const Outcome& got, const Outcome& want, const char* model)
{
    EXPECT_EQ(got.name, want.name) << model;
    EXPECT_EQ(got.id, want.id) << model;
    EXPECT_EQ(got.modemId, want.modemId) << model;
    EXPECT_EQ(got.speed, want.speed) << model;
    EXPECT_EQ(got.typ, want.typ) << model;
    EXPECT_EQ(got.list, want.list) << model;
}

// Fields that no preset of the identification touches: a catalogue that writes nothing leaves them.
void markUntouched()
{
    ModemInitString = QStringLiteral("mark");
    Modem_Name = QStringLiteral("before");
    OPS_Count_max = 6;
    phone().mModemID = 77;
    phone().cvlDev->DeviceId = 42;
}

void expectUntouched(const char* model)
{
    EXPECT_EQ(ModemInitString, QStringLiteral("mark")) << model;
    EXPECT_EQ(Modem_Name, QStringLiteral("before")) << model;
    EXPECT_EQ(OPS_Count_max, 6) << model;
    EXPECT_EQ(phone().mModemID, 77) << model;
    EXPECT_EQ(deviceId(), 42) << model;
    EXPECT_EQ(ModemTyp, 0) << model;
    EXPECT_EQ(Modem_found, 0) << model;
}

using CardCatalogueTest = CatalogueTest;

TEST_F(CardCatalogueTest, HuaweiRowsByModel)
{
    const QString hsdpa = QStringLiteral("17;18;19;20;");
    struct Case {
        const char* model;
        Outcome want;
    } cases[] = {
        {"e618", {"HUAWEI E618 Data Card", 5009, 2903, 0, 29, hsdpa}},
        {"E618 E620", {"HUAWEI E618 Data Card", 5009, 2903, 0, 29, hsdpa}},
        {"183", {"HUAWEI E612 Data Card", 5009, 2903, 0, 29, hsdpa}},
        {"1750", {"HUAWEI E600 Data Card", 5009, 2901, 0, 29, "17;18;"}},
        {"e17x", {"HUAWEI USB Stick E170 ", 5009, 2908, 7200, 29, hsdpa}},
        {"E169", {"Huawei E169", 5009, 2911, 7200, 29, hsdpa}},
        {"E660", {"", 5009, 2903, 0, 29, "17;18;"}},
        {"E660A", {"HUAWEI E660A Data Card", 5009, 2903, 7200, 29, hsdpa}},
        {"E220", {"HUAWEI E220 HSDPA USB MODEM", 5009, 2905, 3600, 29, hsdpa}},
        {"E630", {"HUAWEI E630 Data Card", 5009, 2904, 3600, 29, "0;17;18;20;"}},
    };
    for (const Case& c : cases) {
        resetDevices();
        Modem_Name.clear();
        const Identified r = identify(QStringLiteral("HUAWEI"), QString::fromLatin1(c.model));
        ASSERT_FALSE(r.quit) << c.model;
        expectOutcome(outcome(), c.want, c.model);
        EXPECT_EQ(Modem_found, 1) << c.model;
        EXPECT_EQ(OPS_Count_max, 120) << c.model;
        EXPECT_EQ(GDCONT_PDP_ADDR, QStringLiteral(",,")) << c.model;
        EXPECT_EQ(GDIAL, QStringLiteral("*99***1#")) << c.model;
    }
    // The defaults stand for a model that passes the check but matches no row.
    identify(QStringLiteral("HUAWEI"), QStringLiteral("E660"));
    EXPECT_FALSE(CPIN);
    EXPECT_FALSE(COPS);
    EXPECT_TRUE(CSQ);
}

TEST_F(CardCatalogueTest, HuaweiFirmwareDecidesTheFlags)
{
    struct Case {
        const char* model;
        const char* firmware;
        bool cpin, cops, roaming, numeric;
    } cases[] = {
        {"E600", "11.07.01", true, true, true, true},
        {"E600", "Revision:11.07.01", true, true, true, true},
        {"E600", "11.06.05", false, false, false, false},
        {"E600", "AT+CGMR;+CGMI;+CGMM 11.07.01", false, false, false, false},
        {"E618", "m6250c-xyz", true, false, true, true},
        {"E618", "11.07.01", true, true, true, true},
    };
    for (const Case& c : cases) {
        Roaming = false;
        identify(QStringLiteral("HUAWEI"), QString::fromLatin1(c.model), QString::fromLatin1(c.firmware));
        EXPECT_EQ(CPIN, c.cpin) << c.model << " " << c.firmware;
        EXPECT_EQ(COPS, c.cops) << c.model << " " << c.firmware;
        EXPECT_EQ(Roaming, c.roaming) << c.model << " " << c.firmware;
        EXPECT_EQ(Force_OPS_Num, c.numeric) << c.model << " " << c.firmware;
    }
}

TEST_F(CardCatalogueTest, UnknownModelsQuitBeforeAnythingIsWritten)
{
    struct Case {
        const char* brand;
        const char* model;
    } cases[] = {
        {"HUAWEI", ""}, {"HUAWEI", "K3765"}, {"Novatel Wireless", ""}, {"Novatel Wireless", "S720"},
        {"ZTE INCORPORATED", "MF330"}, {"ZTE INCORPORATED", ""},
    };
    for (const Case& c : cases) {
        hooks->messages.clear();
        markUntouched();
        const Identified r = identify(QString::fromLatin1(c.brand), QString::fromLatin1(c.model));
        EXPECT_EQ(r.quit, std::optional<int>(0)) << c.model;
        EXPECT_EQ(hooks->messages, QStringList{texte(402)}) << c.model;
        expectUntouched(c.model);
    }
}

TEST_F(CardCatalogueTest, NovatelRowsByModel)
{
    const QString merlin = QStringLiteral("0;17;18;");
    struct Case {
        const char* model;
        Outcome want;
    } cases[] = {
        {"TU510", {"Novatel Merlin TU510", 1117, 0, 0, 15, "0;10;17"}},
        {"U530", {"Novatel Merlin U530", 198, 15, 0, 15, "10;17;18;"}},
        {"U630", {"Novatel Merlin U630", 197, 1503, 0, 15, "17;18;"}},
        {"U740 U730", {"Novatel Merlin U740", 5004, 1503, 0, 15, merlin}},
        {"U730", {"Novatel Merlin U730", 5004, 1503, 0, 15, merlin}},
        {"xu870", {"Novatel Merlin XU870", 5022, 1503, 3600, 15, merlin}},
        {"MC950D", {"Novatel Merlin MC950D USB Modem", 5022, 1503, 7200, 15, merlin}},
        {"870", {"", 42, 0, 0, 15, "0;10;17"}},
    };
    for (const Case& c : cases) {
        resetDevices();
        phone().cvlDev->DeviceId = 42;
        Modem_Name.clear();
        const Identified r = identify(QStringLiteral("Novatel Wireless"), QString::fromLatin1(c.model));
        ASSERT_FALSE(r.quit) << c.model;
        expectOutcome(outcome(), c.want, c.model);
        EXPECT_EQ(Modem_found, 1) << c.model;
    }

    // Rows 1 and 2 clear the reset sequence; row 1 turns the SIM and operator queries off only.
    resetDevices();
    identify(QStringLiteral("Novatel Wireless"), QStringLiteral("TU510"));
    EXPECT_EQ(phone().mResetSequence, QString());
    EXPECT_FALSE(CPIN);
    EXPECT_FALSE(COPS);
    EXPECT_TRUE(CSQ);
    EXPECT_FALSE(Force_OPS_Num);
    resetDevices();
    identify(QStringLiteral("Novatel Wireless"), QStringLiteral("U530"));
    EXPECT_EQ(phone().mResetSequence, QString());
    EXPECT_EQ(OPS_Count_max, 30);
    resetDevices();
    identify(QStringLiteral("Novatel Wireless"), QStringLiteral("U630"));
    EXPECT_EQ(phone().mGSM_Type, QStringLiteral("GPRS&UMTS"));
    EXPECT_EQ(phone().mResetSequence, klPhone().mResetSequence);
}

TEST_F(CardCatalogueTest, SierraRowsByModel)
{
    const QString hsdpa = QStringLiteral("17;18;19;20;");
    struct Case {
        const char* model;
        Outcome want;
        int opsMax;
        bool csq;
    } cases[] = {
        {"AC750 AC850", {"Sierra Wireless AC750", 1120, 0, 0, 14, "0;10;17"}, 6, true},
        {"AC775", {"Sierra Wireless AC775", 1121, 0, 0, 14, "0;10;17"}, 6, true},
        {"AC875", {"Sierra Wireless AC875", 5059, 0, 3600, 17, hsdpa}, 120, true},
        {"AC860", {"Sierra Wireless AC860", 5002, 0, 0, 17, hsdpa}, 6, true},
        {"MC8755", {"Sierra Wireless Aircard USB-Modem (8755)", 5059, 0, 1800, 17, hsdpa}, 6, true},
        {"MC8781", {"Sierra Wireless AirCard 881U", 5059, 0, 3600, 17, hsdpa}, 6, false},
        {"ac881e", {"Sierra Wireless AirCard 881E", 5059, 0, 3600, 17, hsdpa}, 6, true},
        {"AC880", {"Sierra Wireless AirCard 880", 5059, 0, 3600, 17, hsdpa}, 6, true},
    };
    for (const Case& c : cases) {
        resetDevices();
        OPS_Count_max = 6;
        Roaming = false;
        const Identified r = identify(QStringLiteral("Sierra Wireless, Inc."), QString::fromLatin1(c.model));
        ASSERT_FALSE(r.quit) << c.model;
        expectOutcome(outcome(), c.want, c.model);
        EXPECT_EQ(OPS_Count_max, c.opsMax) << c.model;
        EXPECT_EQ(CSQ, c.csq) << c.model;
        EXPECT_TRUE(CPIN) << c.model;
        EXPECT_EQ(Roaming, c.want.typ == 17 || c.want.id == 1121) << c.model;
        EXPECT_EQ(GDCONT_PDP_ADDR, QStringLiteral("0.0.0.0")) << c.model;
        EXPECT_EQ(GQREQ->MEAN, 19) << c.model;
    }
    EXPECT_EQ(GSM_Typ, QStringLiteral("GPRS&EDGE&UMTS&HSDPA"));

    // No row: nothing at all is written.
    for (const char* model : {"", "MC7700"}) {
        markUntouched();
        const Identified r = identify(QStringLiteral("Sierra Wireless, Inc."), QString::fromLatin1(model));
        EXPECT_FALSE(r.quit);
        expectUntouched(model);
    }
}

TEST_F(CardCatalogueTest, ZteKnowsOneCard)
{
    for (const char* model : {"MF332", "mf332"}) {
        resetDevices();
        const Identified r = identify(QStringLiteral("ZTE INCORPORATED"), QString::fromLatin1(model));
        ASSERT_FALSE(r.quit);
        expectOutcome(outcome(), {"Telstra Turbo Data Card", 5046, 2904, 3600, 30, "17;18;19;20;"}, model);
        EXPECT_EQ(GDCONT_PDP_ADDR, QStringLiteral(",,"));
        EXPECT_TRUE(GQMIN->bUsed && GQREQ->bUsed);
        EXPECT_EQ(GQMIN->PEAK, 5);
        EXPECT_EQ(GQREQ->PEAK, 5);
        EXPECT_TRUE(CPIN && COPS && CSQ && Roaming && Force_OPS_Num);
    }
}

TEST_F(CardCatalogueTest, ArdenoGroupsOneAndTwo)
{
    struct Case {
        const char* brand;
        const char* model;
        const char* port;
        Outcome want;
    } cases[] = {
        {"x", "Brennvik Mobile Data Card", "", {"Brennvik Mobile Data Card", 612, 0, 0, 10, "0;10;17;"}},
        {"x", "Korvane", "", {"ARDENO Korvane", 608, 0, 0, 10, "0;10;17;"}},
        {"x", "Korvane edge", "", {"Ardeno Korvane EDGE", 1100, 1901, 0, 14, "0;10;17;"}},
        {"x", "Korvane EDGE COMBO", "COM3", {"Ardeno Korvane EDGE", 1100, 1901, 0, 14, "0;10;17;"}},
        {"x", "Korvane EDGE COMBO", "KV EDGE Modem", {"Ardeno Korvane COMBO EDGE", 1101, 1901, 0, 14, "0;10;17;"}},
        {"x", "BRENNVIK EDGE", "", {"Ardeno Korvane EDGE", 1100, 1901, 0, 14, "0;10;17;"}},
        {"ARDENO", "129", "", {"Brennvik Mobile Data Card 3G", 1123, 1003, 0, 20, "0;4;10;17;18;"}},
    };
    for (const Case& c : cases) {
        resetDevices();
        Port_Name = QString::fromLatin1(c.port);
        const Identified r = identify(QString::fromLatin1(c.brand), QString::fromLatin1(c.model));
        ASSERT_FALSE(r.quit) << c.model;
        expectOutcome(outcome(), c.want, c.model);
        EXPECT_EQ(GSM_Typ, QString::fromLatin1(c.want.typ == 14 ? "GPRS&EDGE" : c.want.typ == 20 ? "GPRS&UMTS" : "GPRS"))
            << c.model;
        EXPECT_EQ(GDIAL, QString::fromLatin1(c.want.typ == 20 ? "*99***1#" : "*99***9#")) << c.model;
        EXPECT_EQ(GDCONT_PDP_ADDR, QString::fromLatin1(c.want.typ == 20 ? ",," : "\"\"")) << c.model;
        EXPECT_TRUE(Roaming && COPS && Force_OPS_Num) << c.model;
    }
    EXPECT_EQ(Modem_Baud, QStringLiteral("460800"));
}

TEST_F(CardCatalogueTest, ArdenoGroupThree)
{
    const QString full = QStringLiteral("0;4;10;17;18;19;20;");
    struct Case {
        const char* model;
        const char* modelAdd;
        Outcome want;
    } cases[] = {
        {"Korvane Tempra Quad Lite", "", {"Ardeno Korvane 3G QUAD", 1109, 1004, 0, 20, full}},
        {"Korvane Tempra Lite", "", {"ARDENO Korvane TEMPRA LITE", 1103, 1004, 0, 20, full}},
        {"Korvane Tempra", " QUAD", {"ARDENO Korvane TEMPRA QUAD", 1103, 1004, 0, 20, full}},
        {"Korvane Tempra", "", {"ARDENO Korvane TEMPRA", 1103, 1004, 0, 20, full}},
        {"Korvane 3G+", "%KV MAX", {"ARDENO Korvane KV MAX", 5056, 1004, 0, 20, full}},
        {"Korvane 3G+", "%Tempra+", {"ARDENO Korvane Tempra+", 5056, 1004, 0, 20, full}},
        {"Korvane 3G+", "", {"ARDENO Korvane 3G+", 5056, 1004, 0, 20, full}},
        {"NIMBA 401", "", {"ARDENO Strandor NIMBA", 5111, 1004, 0, 20, full}},
        {"Korvane HSUPA Modem", "ARDENO Korvane MAX HSUPA", {"ARDENO Korvane MAX HSUPA", 5057, 1004, 7200, 20, full}},
        {"KVM378", "", {"", 5111, 1004, 7200, 20, full}},
        {"KVM351E", "", {"Ardeno KVM351E", 5111, 1004, 0, 20, full}},
        {"KVM351W", "", {"Ardeno KVM351W", 5111, 1004, 0, 20, full}},
        // No row: name and device id stay, the rest is made.
        {"Korvane HSDPA", "", {"before", 42, 1004, 0, 20, full}},
    };
    for (const Case& c : cases) {
        resetDevices();
        Modem_Name = QStringLiteral("before");
        phone().cvlDev->DeviceId = 42;
        MODEL_ADD = QString::fromLatin1(c.modelAdd);
        const Identified r = identify(QStringLiteral("ARDENO"), QString::fromLatin1(c.model));
        ASSERT_EQ(r.choice.operation, QStringLiteral("GetArdenoModemGRP3")) << c.model;
        expectOutcome(outcome(), c.want, c.model);
        EXPECT_EQ(OPS_Count_max, 24) << c.model;
        EXPECT_TRUE(CPIN && COPS && Roaming) << c.model;
        EXPECT_EQ(GSM_Typ, QString::fromLatin1(c.want.id == 1109 || c.want.id == 1103 || c.want.id == 42
                                                   ? "GPRS&UMTS"
                                                   : "GPRS&EDGE&UMTS&HSDPA"))
            << c.model;
    }
}

TEST_F(CardCatalogueTest, ArdenoHsdpaModemTakesTheDetailOfTheIdentificationReply)
{
    Devices().mPhone = phoneFactory().createPhone(
        QStringLiteral("ARDENO\r\nKorvane HSDPA Modem\r\n356789012345678,FT\r\nOK"));
    ASSERT_NE(dynamic_cast<PhoneArdeno3G*>(Devices().mPhone.get()), nullptr);
    identify(QStringLiteral("ARDENO"), QStringLiteral("Korvane HSDPA Modem"));
    expectOutcome(outcome(), {"ARDENO Korvane MAX 7.2 READY", 5056, 1004, 7200, 20, "0;4;10;17;18;19;20;"}, "FT");

    // A card object without a detail step behind it: the empty name and id 0.
    Devices().mPhone = std::make_shared<PhoneArdeno3G>();
    identify(QStringLiteral("ARDENO"), QStringLiteral("Korvane HSDPA Modem"));
    EXPECT_EQ(Modem_Name, QString());
    EXPECT_EQ(deviceId(), 0);

    // Another class: name and id keep their values, the rest of the row is made.
    resetDevices();
    Modem_Name = QStringLiteral("before");
    phone().cvlDev->DeviceId = 42;
    identify(QStringLiteral("x"), QStringLiteral("Korvane HSDPA Modem"));
    expectOutcome(outcome(), {"before", 42, 1004, 7200, 20, "0;4;10;17;18;19;20;"}, "other class");
    EXPECT_EQ(GSM_Typ, QStringLiteral("GPRS&EDGE&UMTS&HSDPA"));
}

// A stand-in of the device database for the catalogues' own rules: one row per brand and model word.
struct FakeRow {
    const char* brand;
    const char* recognition;
    bool cops;
    int deviceId;
    int maxSpeed;
};

void useRows(std::vector<FakeRow> rows)
{
    catalogue::setDatabaseLookup([rows](const QString& brand) {
        for (const FakeRow& r : rows) {
            if (brand != QLatin1String(r.brand) || !MODEL.contains(QLatin1String(r.recognition), Qt::CaseInsensitive))
                continue;
            Modem_Name = QString::fromLatin1(r.recognition);
            COPS = r.cops;
            phone().cvlDev->DeviceId = r.deviceId;
            if (r.maxSpeed > 0)
                phone().mModemMaxHSDPASpeed = r.maxSpeed;
            return true;
        }
        return false;
    });
}

class DatabaseMakersTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        useRows({{"BandLuxe", "C120", true, 5081, 7200}, {"BandLuxe", "C100", true, 5080, 0},
                 {"ALCATEL", "S853", false, 5082, 0}, {"ALCATEL", "C820", true, 5081, 3600}});
    }
    void TearDown() override
    {
        catalogue::setDatabaseLookup({});
        CatalogueTest::TearDown();
    }
};

TEST_F(DatabaseMakersTest, BandLuxeOnItsPortTakesTheRowBesideItsDefaults)
{
    Port_Name = QStringLiteral("/dev/ttyUSB0 Bandluxe-Modem");
    phone().mModemMaxHSDPASpeed = 1800;
    const Identified r = identify(QStringLiteral("NOKIA"), QStringLiteral("BandLuxe C100"));
    ASSERT_EQ(r.choice.operation, QStringLiteral("GetBandLuxeModem"));
    ASSERT_FALSE(r.quit);
    expectOutcome(outcome(), {"C100", 5080, 1503, 1800, 8, "0;4;10;17;18;19;20;"}, "C100");
    EXPECT_EQ(GDIAL, QStringLiteral("*99***3#"));
    EXPECT_EQ(GDCONT_PDP_ADDR, QStringLiteral("\"\""));
    EXPECT_TRUE(Roaming && Force_OPS_Num && COPS);

    identify(QStringLiteral("x"), QStringLiteral("c120"));
    EXPECT_EQ(deviceId(), 5081);
    EXPECT_EQ(phone().mModemMaxHSDPASpeed, 7200);
}

TEST_F(DatabaseMakersTest, AlcatelWithoutOperatorQueriesChoosesTheOperatorByHand)
{
    OPS_Manually = false;
    identify(QStringLiteral("ALCATEL"), QStringLiteral("One S853"));
    EXPECT_FALSE(COPS);
    EXPECT_FALSE(Force_OPS_Num);
    EXPECT_TRUE(OPS_Manually);
    EXPECT_EQ(index_list, QStringLiteral("0;10;17"));
    EXPECT_EQ(deviceId(), 5082);

    OPS_Manually = false;
    identify(QStringLiteral("ALCATEL"), QStringLiteral("C820"));
    EXPECT_TRUE(COPS);
    EXPECT_TRUE(Force_OPS_Num);
    EXPECT_FALSE(OPS_Manually);
}

TEST_F(DatabaseMakersTest, AModelWithoutARowOfItsBrandQuits)
{
    for (const char* model : {"C820", ""}) {
        Port_Name = QStringLiteral("usb-bandluxe0");
        hooks->messages.clear();
        EXPECT_EQ(identify(QStringLiteral("x"), QString::fromLatin1(model)).quit, std::optional<int>(0)) << model;
        EXPECT_EQ(hooks->messages, QStringList{texte(402)});
    }
    Port_Name.clear();
    catalogue::setDatabaseLookup({});
    EXPECT_EQ(identify(QStringLiteral("ALCATEL"), QStringLiteral("C820")).quit, std::optional<int>(0))
        << "no device database at all";
}

}  // namespace
}  // namespace cvl::testing
