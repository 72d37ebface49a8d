#include "probe_fixture.h"

#include "cvl/cvldev.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

struct DispatchCase {
    const char* brand;
    const char* model;
    const char* firmware;
    const char* port;
    const char* catalogue;  // nullptr: none
    const char* modemName;  // a built-in row's name, else nullptr
};

TEST_F(ProbeTest, MakerModelFirmwareAndPortChooseOneCatalogueOrBuiltInRow)
{
    const DispatchCase cases[] = {
        {"tr605", "X", "", "", "GetHalvikModem", nullptr},
        {"XTR605Y", "X", "", "", nullptr, nullptr},
        {"", "X", "", "", "GetSiemensModem", nullptr},
        {"NOKIA", "X", "", "01-Bandluxe-Modem", "GetBandLuxeModem", nullptr},
        {"SIEMENS", "X", "", "zz-UXE", "GetBandLuxeModem", nullptr},
        {"alcatel", "X", "", "", "GetAlcatelModem", nullptr},
        {"QUALCOMM INCORPORATED", "183", "xM6250D-VMx", "", "GetSiemensModem", nullptr},
        {"QUALCOMM INCORPORATED", "183", "other", "", "GetLGModem", nullptr},
        {"FOO", "183", "", "", "GetSamsungModem", nullptr},
        {"ARDENO", "129", "", "", "GetArdenoModemGRP2", nullptr},
        {"FOO", "129", "", "", "GetSamsungModem", nullptr},
        {"FOO", "Korvane HSDPA", "", "", "GetArdenoModemGRP3", nullptr},
        {"HALVIK", "SGH-D500", "", "", "GetHalvikModem", nullptr},
        {"FOO", "sgh-d500", "", "", nullptr, "Samsung SGH-D500"},
        {"SAMSUNG", "SGH-Q100", "", "", nullptr, "Samsung Q-100"},
        {"GENECTRON", "X", "", "", "GetNECModem", nullptr},
        {"huawei", "E220", "", "", "GetHuaweiModem", nullptr},
        {"FOO", "BAR", "", "", nullptr, nullptr},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.brand) + " / " + c.model + " / " + c.port);
        neighbours->catalogues.clear();
        resetDevices();
        Modem_Name = QStringLiteral("before");
        identify(QString::fromLatin1(c.brand), QString::fromLatin1(c.model), QString::fromLatin1(c.firmware),
                 QString::fromLatin1(c.port));
        if (c.catalogue)
            EXPECT_EQ(neighbours->catalogues, QStringList{QString::fromLatin1(c.catalogue)});
        else
            EXPECT_TRUE(neighbours->catalogues.isEmpty()) << neighbours->catalogues.join(u',').toStdString();
        EXPECT_EQ(Modem_found, c.modemName ? 1 : 0);
        EXPECT_EQ(Modem_Name, c.modemName ? QString::fromLatin1(c.modemName) : QStringLiteral("before"));
    }
    identify(QStringLiteral("Tr605"), QStringLiteral("X"));
    EXPECT_EQ(BRAND, QStringLiteral("HALVIK"));
}

struct RowCase {
    const char* model;
    const char* name;
    const char* init;
    int typ;
    bool cpin, csq, cops;
    const char* mgf;
    bool forceOps, roaming;
    const char* cid;
    const char* dial;
    const char* address;
    const char* comp;
    int deviceId;
};

TEST_F(ProbeTest, BuiltInRowsWriteTheirWholeParameterSet)
{
    const RowCase rows[] = {
        {"SGH-Q100", "Samsung Q-100", "E1V1&C1&D2", 8, false, false, false, "0", false, false, "1", "*99#", "0.0.0.0", "0", 4242},
        {"x sgh-s300 y", "Samsung SGH-S300", "E1V1&C1&D2", 8, false, false, true, "0", true, false, "5", "*99***5#", "\"\"", "0", 4242},
        {"SGH-P300", "Samsung SGH-P300", "E1V1&C1&D2", 8, false, false, true, "0", true, false, "5", "*99***5#", "\"\"", "0", 4242},
        {"SGH-D500", "Samsung SGH-D500", "E1V1&C1&D2", 8, true, true, false, "0", true, false, "1", "*99***1#", "\"\"", "0", 4242},
        {"SGH-E720", "Samsung SGH-E720", "E1V1&C1&D2", 8, false, false, false, "0", true, false, "1", "*99***1#", "\"\"", "0", 4242},
        {"NTN-000", "Torvale K7", "E0V1", 17, true, true, true, "1", true, true, "1", "*99***1#", "\"\"", "", 4242},
    };
    for (const RowCase& r : rows) {
        SCOPED_TRACE(r.model);
        resetDevices();
        Devices().mPhone->cvlDev->DeviceId = 4242;
        Roaming = false;
        Modem_Baud = QStringLiteral("115200");
        XOn = CTS = DTR = false;
        identify(QStringLiteral("SAMSUNG"), QString::fromLatin1(r.model));
        EXPECT_EQ(Modem_Name, QString::fromLatin1(r.name));
        EXPECT_EQ(ModemInitString, QString::fromLatin1(r.init));
        EXPECT_EQ(ModemTyp, r.typ);
        EXPECT_EQ(Modem_Baud, QStringLiteral("57600"));
        EXPECT_TRUE(XOn && CTS && DTR);
        EXPECT_EQ(CPIN, r.cpin);
        EXPECT_EQ(CSQ, r.csq);
        EXPECT_EQ(COPS, r.cops);
        EXPECT_EQ(MGF, QString::fromLatin1(r.mgf));
        EXPECT_EQ(Force_OPS_Num, r.forceOps);
        EXPECT_EQ(Roaming, r.roaming);
        EXPECT_EQ(GSM_Typ, QStringLiteral("GPRS"));
        EXPECT_EQ(index_list, QStringLiteral("0;10;17"));
        EXPECT_EQ(Modem_found, 1);
        EXPECT_EQ(GDCONT_CID, QString::fromLatin1(r.cid));
        EXPECT_EQ(GDIAL, QString::fromLatin1(r.dial));
        EXPECT_EQ(GDCONT_PDP_Type, QStringLiteral("IP"));
        EXPECT_EQ(GDCONT_PDP_ADDR, QString::fromLatin1(r.address));
        EXPECT_EQ(GDCONT_D_COMP, QString::fromLatin1(r.comp));
        EXPECT_EQ(GDCONT_H_COMP, QString::fromLatin1(r.comp));
        for (const QaProfileRef& p : {GQMIN, GQREQ}) {
            ASSERT_TRUE(p);
            EXPECT_EQ((std::array{p->PRECE, p->DELAY, p->RELIA, p->PEAK, p->MEAN}), (std::array{3, 4, 5, 9, 19}));
            EXPECT_TRUE(p->bUsed);
        }
        EXPECT_EQ(Devices().mPhone->cvlDev->DeviceId, r.deviceId);
        EXPECT_TRUE(debug.isEmpty()) << debug.join(u'|').toStdString();
    }
}

TEST_F(ProbeTest, DefaultsTouchTheirSixFieldsAndEveryCallHasNewProfiles)
{
    Modem_Name = QStringLiteral("name");
    ModemInitString = QStringLiteral("init");
    Modem_Baud = QStringLiteral("9600");
    XOn = CTS = DTR = true;
    GSM_Typ = QStringLiteral("GSM");
    index_list = QStringLiteral("0;");
    Roaming = true;
    GDCONT_CID = QStringLiteral("3");
    GDIAL = QStringLiteral("*99#");
    GDCONT_PDP_ADDR = QStringLiteral("1.2.3.4");
    ModemTyp = 9;
    Force_OPS_Num = true;
    CPIN = CSQ = COPS = false;
    MGF = QStringLiteral("0");
    auto oldMin = std::make_shared<GSM_QA_PROFILE>();
    oldMin->MEAN = 31;
    GQMIN = oldMin;
    GQREQ = oldMin;

    identify(QStringLiteral("FOO"), QStringLiteral("BAR"));
    EXPECT_EQ(ModemTyp, 0);
    EXPECT_FALSE(Force_OPS_Num);
    EXPECT_TRUE(CPIN && CSQ && COPS);
    EXPECT_EQ(MGF, QStringLiteral("1"));
    EXPECT_EQ(Modem_found, 0);
    EXPECT_EQ(Modem_Name, QStringLiteral("name"));
    EXPECT_EQ(ModemInitString, QStringLiteral("init"));
    EXPECT_EQ(Modem_Baud, QStringLiteral("9600"));
    EXPECT_TRUE(XOn && CTS && DTR && Roaming);
    EXPECT_EQ(GSM_Typ, QStringLiteral("GSM"));
    EXPECT_EQ(index_list, QStringLiteral("0;"));
    EXPECT_EQ(GDCONT_CID, QStringLiteral("3"));
    EXPECT_EQ(GDIAL, QStringLiteral("*99#"));
    EXPECT_EQ(GDCONT_PDP_ADDR, QStringLiteral("1.2.3.4"));
    ASSERT_TRUE(GQMIN && GQREQ);
    EXPECT_NE(GQMIN, oldMin);
    EXPECT_NE(GQMIN, GQREQ);
    EXPECT_EQ(GQMIN->MEAN, 0);
    EXPECT_EQ(oldMin->MEAN, 31);

    // Unidentified: the device part is skipped, the rest of the completion runs.
    EXPECT_EQ(neighbours->indexLists, 1);
    EXPECT_EQ(neighbours->exports, 1);
    EXPECT_TRUE(neighbours->speedButtons.empty());
    EXPECT_EQ(Devices().mPhone->mModemTyp, 0);
    EXPECT_TRUE(SendeString.isEmpty());

    const QaProfileRef first = GQMIN;
    identify(QStringLiteral("FOO"), QStringLiteral("BAR"));
    EXPECT_NE(GQMIN, first);
}

TEST_F(ProbeTest, AFailingCatalogueKeepsWhatItWroteAndAQuitGoesThrough)
{
    neighbours->catalogue = [](const QString&) {
        Modem_Name = QStringLiteral("half");
        Modem_found = 1;
        throw std::runtime_error("row failed");
    };
    Save_COPS = false;
    identify(QStringLiteral("SIEMENS"), QStringLiteral("S55"));
    EXPECT_EQ(Modem_Name, QStringLiteral("half"));
    EXPECT_EQ(debug, QStringList{QStringLiteral("Exception in Modem parameters")});
    EXPECT_FALSE(Save_COPS);  // the completion did not run
    EXPECT_EQ(neighbours->exports, 0);

    neighbours->catalogue = [](const QString&) { throw QuitException(0); };
    EXPECT_THROW(identify(QStringLiteral("SIEMENS"), QStringLiteral("S55")), QuitException);
}

TEST_F(ProbeTest, AMakerWithoutACatalogueLeavesTheDeviceUnidentified)
{
    setProbeNeighbours(nullptr);
    identify(QStringLiteral("ACME"), QStringLiteral("X1"));
    EXPECT_EQ(Modem_found, 0);
    EXPECT_TRUE(Modem_Name.isEmpty());
}

TEST_F(ProbeTest, TheFirstIdentificationStoresTheParameterSetAndALaterOneRestoresIt)
{
    klPhone& phone = *Devices().mPhone;
    FirstRun = 1;
    identify(QStringLiteral("SAMSUNG"), QStringLiteral("SGH-Q100"));
    EXPECT_EQ(phone.mModemTyp, 8);
    EXPECT_EQ(phone.mModemName, QStringLiteral("Samsung Q-100"));
    EXPECT_EQ(phone.mModemPrettyName, QStringLiteral("Samsung Q-100"));
    EXPECT_EQ(phone.mModemBaud, 57600);
    EXPECT_EQ(phone.mGQMin_Mean, QStringLiteral("19"));
    EXPECT_EQ(phone.mGQReq_Peak, QStringLiteral("9"));
    EXPECT_EQ(phone.mGDCONT_CID, 1);
    EXPECT_EQ(phone.mGDial, QStringLiteral("*99#"));
    EXPECT_EQ(phone.mGDCont_PDP_ADDR, QStringLiteral("0.0.0.0"));
    EXPECT_FALSE(phone.mCOPS);
    EXPECT_FALSE(phone.mCSQ);
    EXPECT_TRUE(phone.mXon && phone.mCTS && phone.mDTR);
    EXPECT_EQ(phone.mMgf, QStringLiteral("0"));
    EXPECT_EQ(phone.mIndex_List, QStringLiteral("0;10;17"));
    EXPECT_FALSE(Save_COPS);
    EXPECT_EQ(GDIAL_Store, QStringLiteral("*99#"));
    EXPECT_EQ(SendeString, QStringLiteral("ATE1V1&C1&D2\r"));
    ASSERT_EQ(neighbours->speedButtons.size(), 1u);
    EXPECT_EQ(neighbours->speedButtons[0].list, QStringLiteral("0;10;17"));
    EXPECT_EQ(neighbours->speedButtons[0].visibleAnd, 1966080);
    EXPECT_EQ(neighbours->speedButtons[0].visibleOr | neighbours->speedButtons[0].enabledAnd | neighbours->speedButtons[0].enabledOr, 0);
    EXPECT_EQ(MainWindow().control(QStringLiteral("StaticTextModemstatus")).Text(), QStringLiteral("Samsung Q-100"));

    // Row E with the same object: the 29 values come back from the first run.
    identify(QStringLiteral("SAMSUNG"), QStringLiteral("NTN-000"));
    EXPECT_EQ(Modem_Name, QStringLiteral("Samsung Q-100"));
    EXPECT_EQ(ModemTyp, 8);
    EXPECT_EQ(Modem_Baud, QStringLiteral("57600"));
    EXPECT_FALSE(COPS);
    EXPECT_FALSE(CSQ);
    EXPECT_EQ(MGF, QStringLiteral("0"));
    EXPECT_FALSE(Roaming);
    EXPECT_EQ(GDIAL, QStringLiteral("*99#"));
    EXPECT_EQ(GDCONT_D_COMP, QStringLiteral("0"));
    EXPECT_EQ(GQMIN->MEAN, 19);
    // ... while what is not shared keeps the new dispatch's values.
    EXPECT_EQ(ModemInitString, QStringLiteral("E0V1"));
    EXPECT_TRUE(CPIN);
    EXPECT_TRUE(Save_COPS);
    EXPECT_EQ(GDIAL_Store, QStringLiteral("*99***1#"));
    EXPECT_EQ(SendeString, QStringLiteral("ATE0V1\r"));
}

TEST_F(ProbeTest, AnEmptyBaudComesBackAsZeroAndRoamingSurvives)
{
    neighbours->catalogue = [](const QString&) {
        Modem_found = 1;
        ModemTyp = 5;
        Modem_Baud.clear();
        GDCONT_CID = QStringLiteral("x");
        Roaming = true;
    };
    identify(QStringLiteral("NOKIA"), QStringLiteral("6310"));
    EXPECT_EQ(Devices().mPhone->mModemBaud, 0);
    EXPECT_EQ(Devices().mPhone->mGDCONT_CID, 0);
    EXPECT_TRUE(Devices().mPhone->mRoaming);

    neighbours->catalogue = [](const QString&) { Modem_found = 1; };
    identify(QStringLiteral("NOKIA"), QStringLiteral("6310"));
    EXPECT_EQ(Modem_Baud, QStringLiteral("0"));
    EXPECT_EQ(GDCONT_CID, QStringLiteral("0"));
    EXPECT_TRUE(Roaming);

    // Unidentified after a run that set it: Roaming is not touched.
    neighbours->catalogue = {};
    identify(QStringLiteral("NOKIA"), QStringLiteral("6310"));
    EXPECT_TRUE(Roaming);
}

TEST_F(ProbeTest, ADisplayNameTheObjectHasIsKept)
{
    Devices().mPhone->mModemPrettyName = QStringLiteral("Halvik T68i");
    identify(QStringLiteral("SAMSUNG"), QStringLiteral("SGH-E720"));
    EXPECT_EQ(Devices().mPhone->mModemPrettyName, QStringLiteral("Halvik T68i"));
    EXPECT_EQ(MainWindow().control(QStringLiteral("StaticTextModemstatus")).Text(), QStringLiteral("Halvik T68i"));
}

}  // namespace
}  // namespace cvl::testing
