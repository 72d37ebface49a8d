// The catalogue choice, the presets, and the Siemens and Halvik catalogues on the session record.
#include "catalogue_fixture.h"

#include "cvl/devicefamilies.h"
#include "cvl/replyfilter.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;
using Kind = ProbeModem::CatalogueChoice::Kind;

// Drives the identification from device texts to the finished session record. The choice is
// checked directly through selectCatalogue; the other tests call identify, which writes the device
// texts into the globals, applies the presets, chooses a catalogue and runs it. Results are then
// read back from the globals, the device object behind Devices().mPhone, the reply filter and the
// recorded messages. These outlive a single run, so the loops over identify wrap each case in its
// own SetUp and TearDown, while some tests build on what an earlier step left.
TEST(CatalogueChoice, TheFirstTestThatHoldsChoosesTheCatalogue)
{
    // Several texts fit more than one test, so the order decides: the port 01-BandLuxe wins over
    // the maker NOKIA, and SAMSUNG with SGH-Q100 takes its own row A while Samsung with Z goes to
    // GetSamsungModem. Model 129 leads to GetArdenoModemGRP2 for ARDENO but to GetSamsungModem for
    // maker x.
    struct Case {
        const char* brand;
        const char* model;
        const char* firmware;
        const char* port;
        const char* expected;  // operation, "row X" for an own row, "" for none
    } cases[] = {
        {"NOKIA", "6230", "", "01-BandLuxe", "GetBandLuxeModem"},
        {"", "", "", "usb-bandluxe0", "GetBandLuxeModem"},
        {"Alcatel", "OT", "", "", "GetAlcatelModem"},
        {"zte incorporated", "MF", "", "", "GetZTEModem"},
        {"Nokia Mobile Phones", "6230", "", "", "GetNokiaModem"},
        {"SIEMENS", "S55", "", "", "GetSiemensModem"},
        {"", "anything", "", "", "GetSiemensModem"},
        {"QUALCOMM INCORPORATED", "183", "AT+CGMR;+CGMI;+CGMM M6250D-VM", "", "GetSiemensModem"},
        {"QUALCOMM INCORPORATED", "183", "other", "", "GetLGModem"},
        {"QUALCOMM INCORPORATED", "GU1100", "", "", "GetTelitModem"},
        {"Motorola CE, Copyright 2000", "V3", "", "", "GetMotorolaModem"},
        {"HALVIK", "TR117", "", "", "GetHalvikModem"},
        {"palmOne", "ENZO", "", "", "GetHalvikModem"},
        {"Handspring", "x", "", "", "GetHalvikModem"},
        {"TELULAR", "SX5e", "", "", "GetHalvikModem"},
        {"SAMSUNG", "SGH-Q100", "", "", "row A"},
        {"x", "SGH-P300", "", "", "row B"},
        {"x", "sgh-d500", "", "", "row C"},
        {"x", "SGH-E720", "", "", "row D"},
        {"x", "NTN-000", "", "", "row E"},
        {"HUAWEI", "E220", "", "", "GetHuaweiModem"},
        {"x", "Brennvik card", "", "", "GetArdenoModemGRP1"},
        {"ARDENO", "KORVANE TEMPRA", "", "", "GetArdenoModemGRP3"},
        {"x", "KORVANE TEMPRA", "", "", ""},  // not group 1, and group 3 only with the maker
        {"ARDENO", "129", "", "", "GetArdenoModemGRP2"},
        {"ARDENO", "Korvane 3G+", "", "", "GetArdenoModemGRP3"},
        {"ARDENO", "NIMBA 401", "", "", "GetArdenoModemGRP3"},
        {"x", "KVMxxx", "", "", "GetArdenoModemGRP3"},
        {"x", "KVM123", "", "", ""},  // "xxx" is letters
        {"LG Electronics", "U8", "", "", "GetLGModem"},
        {"x", "129", "", "", "GetSamsungModem"},
        {"Samsung", "Z", "", "", "GetSamsungModem"},
        {"PHILIPS", "", "", "", "GetPhilipsModem"},
        {"Panasonic", "", "", "", "GetPanasonicModem"},
        {"Novatel Wireless", "", "", "", "GetNovatelModem"},
        {"Sierra Wireless", "", "", "", "GetSierraModem"},
        {"NEC", "", "", "", "GetNECModem"},
        {"SENDO", "", "", "", "GetSENDoModem"},
        {"ACME", "X1", "", "", ""},
    };
    for (const Case& c : cases) {
        const auto choice = ProbeModem::selectCatalogue(QString::fromLatin1(c.brand), QString::fromLatin1(c.model),
                                                        QString::fromLatin1(c.firmware), QString::fromLatin1(c.port));
        const QString expected = QString::fromLatin1(c.expected);
        // Folds the three kinds into one text. None gives a null QString, which Qt treats as equal
        // to the empty expected text.
        const QString got = choice.kind == Kind::Catalogue ? choice.operation
                            : choice.kind == Kind::OwnRow  ? QStringLiteral("row ") + choice.ownRow
                                                           : QString();
        EXPECT_EQ(got, expected) << c.brand << " / " << c.model;
    }
}

TEST_F(CatalogueTest, PresetsGiveFreshProfilesAndTheMakerTR605IsHalvik)
{
    // The values set here differ from their presets, so a preset that is not written shows up; XOn
    // is the exception and must keep its value.
    GQMIN = std::make_shared<GSM_QA_PROFILE>();
    GQMIN->bUsed = false;
    GQMIN->PEAK = 9;
    // A second reference keeps the old profile alive, so the new one cannot land at the same
    // address and make the comparison meaningless.
    const QaProfileRef old = GQMIN;
    ModemTyp = 14;
    Force_OPS_Num = true;
    CSQ = CPIN = COPS = false;
    XOn = true;
    BRAND = QStringLiteral("tr605");
    ProbeModem::presetParameterSet();
    ASSERT_TRUE(GQMIN && GQREQ);
    EXPECT_NE(GQMIN, old);
    // Two separate objects are needed, since a catalogue can fill them differently, for example
    // 2,4,3,9,1 for GQMIN and 2,4,3,9,10 for GQREQ; a shared one would end with the later values
    // in both.
    EXPECT_NE(GQMIN, GQREQ);
    for (const QaProfileRef& p : {GQMIN, GQREQ}) {
        EXPECT_TRUE(p->bUsed);
        EXPECT_EQ(p->PRECE + p->DELAY + p->RELIA + p->PEAK + p->MEAN + p->CID, 0);
        EXPECT_TRUE(p->strCMD.isEmpty() && p->strScriptCmd.isEmpty());
    }
    EXPECT_EQ(ModemTyp, 0);
    EXPECT_FALSE(Force_OPS_Num);
    EXPECT_TRUE(CSQ && CPIN && COPS);
    EXPECT_TRUE(XOn) << "the port's handshake stays";
    EXPECT_EQ(BRAND, QStringLiteral("HALVIK"));

    // The maker is compared in any letter case, as tr605 above shows, but as a whole, so one more
    // letter leaves it alone.
    BRAND = QStringLiteral("TR605X");
    ProbeModem::presetParameterSet();
    EXPECT_EQ(BRAND, QStringLiteral("TR605X")) << "only the whole maker text";

    // identify chooses after the presets and from the global BRAND, so the choice already sees
    // HALVIK; with the order swapped it would see tr605.
    EXPECT_EQ(identify(QStringLiteral("tr605"), QStringLiteral("TR605")).choice.operation, QStringLiteral("GetHalvikModem"));
    EXPECT_EQ(Modem_Name, QStringLiteral("Halvik TR605"));
}

// What a device ends with; empty texts and -1 are not checked.
struct Expect {
    const char* brand;
    const char* model;
    const char* firmware;
    bool irda;
    const char* name;
    // Compared in each case, with no value that leaves it open.
    int modemTyp;
    const char* baud;
    const char* gsm;
    const char* indexList;
    int deviceId;
    const char* phoneClass;
    // A field named here is compared even if its value is empty: GDIAL= demands an empty dial
    // string, unlike an empty text in the fields above.
    const char* extra;  // "field=value|..." of further record fields and device properties
};

// Must be called after the run it checks, because a catalogue can replace the object in
// Devices().mPhone. A new field name in an extra text needs a line here.
QString actual(const QString& field)
{
    const klPhone& p = *Devices().mPhone;
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    if (field == u"CPIN") return b(CPIN);
    if (field == u"CSQ") return b(CSQ);
    if (field == u"COPS") return b(COPS);
    if (field == u"XOn") return b(XOn);
    if (field == u"CTS") return b(CTS);
    if (field == u"DTR") return b(DTR);
    if (field == u"Roaming") return b(Roaming);
    if (field == u"Force_OPS_Num") return b(Force_OPS_Num);
    if (field == u"ModemInitString") return ModemInitString;
    if (field == u"GDIAL") return GDIAL;
    if (field == u"GDCONT_PDP_ADDR") return GDCONT_PDP_ADDR;
    if (field == u"OPS_Count_max") return QString::number(OPS_Count_max);
    // The five quality values in the order PRECE, DELAY, RELIA, PEAK, MEAN; a profile with 2, 4,
    // 3, 9 and 1 reads 2,4,3,9,1. CID and bUsed are left out.
    if (field == u"GQMIN") return QStringLiteral("%1,%2,%3,%4,%5").arg(GQMIN->PRECE).arg(GQMIN->DELAY).arg(GQMIN->RELIA).arg(GQMIN->PEAK).arg(GQMIN->MEAN);
    if (field == u"GQREQ") return QStringLiteral("%1,%2,%3,%4,%5").arg(GQREQ->PRECE).arg(GQREQ->DELAY).arg(GQREQ->RELIA).arg(GQREQ->PEAK).arg(GQREQ->MEAN);
    if (field == u"mModemID") return QString::number(p.mModemID);
    if (field == u"mModemMaxHSDPASpeed") return QString::number(p.mModemMaxHSDPASpeed);
    if (field == u"mModemPrettyName") return p.mModemPrettyName;
    if (field == u"edge_class") return QString::number(p.edge_class);
    // A misspelt name yields this marker, which matches no expected value, so the case fails and
    // does not pass unnoticed.
    return QStringLiteral("<unknown field>");
}

QString className(const klPhone* p)
{
    // dynamic_cast also accepts derived classes, so a class must be asked for before its base.
    // Whatever matches neither test, a null pointer included, is reported as klPhone.
    if (dynamic_cast<const PhoneHalvikTR310*>(p))
        return QStringLiteral("PhoneHalvikTR310");
    if (dynamic_cast<const PhoneHalvikCIND_Device*>(p))
        return QStringLiteral("PhoneHalvikCIND_Device");
    return QStringLiteral("klPhone");
}

TEST_F(CatalogueTest, DevicesAndTheirParameterSets)
{
    // Model texts with two names pin the order of the rows, not the order in the text: TR143 TR141
    // ends as Halvik TR141/i, while TR112 TR117 ends as Halvik TR112. Pairs with and without IrDA
    // cover settings that depend on the link: TR114 gets 9600 baud without it and 57600 with it. A
    // bare product code can name the phone too, as 9400101 does for Halvik TR123/i. The trailing
    // blank in the name expected for s45i is part of the value.
    const Expect cases[] = {
        // Siemens
        {"SIEMENS", "s45i", "", false, "Siemens S45 ", 5, "57600", "GPRS&HSCSD", "0;1;4;10;17", 5000, "klPhone",
         "GDIAL=*99***1#|GQMIN=2,4,3,9,1|GQREQ=2,4,3,9,10|XOn=true|CTS=true|DTR=true|Force_OPS_Num=true"},
        {"SIEMENS", "S40 45", "", false, "Siemens S40", 3, "57600", "HSCSD", "0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16", -1, "",
         "CPIN=false|CSQ=false|COPS=false|GDIAL=|GQMIN=0,0,0,0,0"},
        {"SIEMENS", "S42", "", false, "Siemens S42", 3, "", "HSCSD", "", -1, "", "CPIN=true|CSQ=true|COPS=false|Force_OPS_Num=false"},
        {"", "SK6R", "", false, "Siemens SK65", 21, "", "", "", -1, "", ""},
        {"SIEMENS", "S6V", "", false, "Siemens S65", 5, "", "", "", -1, "", ""},
        {"SIEMENS", "CX65", "", false, "Siemens CX65", 5, "", "", "", -1, "", "CPIN=false|CSQ=false|COPS=false"},
        {"SIEMENS", "X160", "", false, "Siemens xx", 5, "", "", "", -1, "", ""},
        {"SIEMENS", "EF81 55", "", false, "Siemens xx", 5, "57600", "", "", -1, "", ""},
        {"", "S55", "", false, "Siemens S55", 5, "", "", "", -1, "", "DTR=false"},
        {"SIEMENS", "175", "", false, "Quenfor Solvara box mini", 5, "460800", "GPRS&EDGE&UMTS&HSDPA", "", -1, "", ""},
        {"QUALCOMM INCORPORATED", "183", "M6250D-VM", false, "BenQ-Siemens S81", 5, "", "GPRS&UMTS", "", -1, "", ""},
        {"SIEMENS", "EF91", "", false, "BenQ-Siemens EF91", 5, "460800", "GPRS&UMTS", "0;10;17", -1, "", ""},
        {"SIEMENS", "MODEL=U15 3G", "", false, "Siemens U15 3G", 11, "460800", "GPRS&UMTS", "0;10;17", -1, "",
         "ModemInitString=E0|CPIN=false|COPS=false|CSQ=true|GDIAL=*99***1#|GDCONT_PDP_ADDR=0.0.0.0"},
        {"SIEMENS", "u10 modem", "", false, "u10 modem", 11, "", "", "", -1, "", ""},
        // Halvik: maker defaults and classic phones
        {"HALVIK", "TR117", "", false, "Halvik TR117", 6, "57600", "GPRS&HSCSD", "0;1;3;4;6;10;17", 5000, "klPhone",
         "XOn=true|CTS=true|DTR=false|GDIAL=*99***9#|GDCONT_PDP_ADDR=\"\"|GQMIN=2,4,3,5,1|GQREQ=2,4,3,5,10"},
        {"HALVIK", "TR117", "", true, "Halvik TR117", 6, "57600", "", "", -1, "", "XOn=false|CTS=false|DTR=false"},
        {"HALVIK", "TR112 TR117", "", false, "Halvik TR112", 6, "9600", "", "", -1, "", "CSQ=false|COPS=false"},
        {"HALVIK", "TR114", "", false, "Halvik TR114", 6, "9600", "", "", -1, "", ""},
        {"HALVIK", "TR114", "", true, "Halvik TR114", 6, "57600", "", "", -1, "", ""},
        {"HALVIK", "R107 202", "", false, "Halvik TR107i", 6, "", "", "", -1, "", ""},
        {"HALVIK", "Halvik TR107i", "", false, "Halvik TR107", 6, "", "", "", -1, "", ""},
        {"HALVIK", "TR121I", "", false, "Halvik TR121i", 6, "", "", "", -1, "", "XOn=false|CTS=false|DTR=true"},
        {"HALVIK", "9400101", "", false, "Halvik TR123/i", 6, "460800", "GPRS&UMTS", "0;10;17;18", 5000, "klPhone", ""},
        {"HALVIK", "TR127i", "", false, "Halvik TR127i", 6, "460800", "GPRS&UMTS", "0;10;17;18", -1, "", ""},
        // phones known by product code
        {"HALVIK", "tr147", "", false, "Halvik TR147/i", 6, "460800", "GPRS&EDGE", "0;10;17", -1, "klPhone", ""},
        {"HALVIK", "TR143 TR141", "", false, "Halvik TR141/i", 6, "460800", "GPRS&EDGE&UMTS&HSDPA", "0;10;17", 108, "PhoneHalvikCIND_Device", ""},
        {"HALVIK", "TR159", "", false, "Halvik TR159i", 6, "57600", "GPRS&UMTS", "0;1;3;4;6;10;17", 108, "PhoneHalvikCIND_Device", "CSQ=true"},
        {"HALVIK", "x", "TR177", false, "Halvik TR177i", 6, "460800", "GPRS&EDGE&UMTS", "", 5000, "klPhone", ""},
        {"HALVIK", "TR183", "", false, "Halvik TR183i", 6, "", "", "", 5000, "", "CSQ=false|edge_class=10"},
        {"HALVIK", "9400124", "", false, "Halvik TR195i", 6, "57600", "GPRS", "0;10;17", -1, "", ""},
        {"HALVIK", "Halvik TR187", "", false, "Halvik TR187i", 6, "230400", "", "", -1, "", ""},
        // further phones and other makers
        {"PALMONE", "ENZO", "", false, "PalmOne Treo 650", 14, "57600", "GPRS", "0;10;17", -1, "",
         "ModemInitString=+CMEE=0;E0V1&C1&D2"},
        {"Telular", "SX5e", "", false, "Telular SX5e", 6, "115200", "GPRS", "", -1, "", ""},
        {"HALVIK", "tr605", "", true, "Halvik TR605", 6, "", "", "", -1, "", "XOn=false|CTS=false|DTR=true|CSQ=false"},
        // data cards and modules
        {"HALVIK", "TR211 TR213", "", true, "Halvik TR211/e", 13, "57600", "GPRS&HSCSD", "0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17", 1105, "klPhone",
         "ModemInitString=*EBSE=4E0V1&C1&D2|XOn=false|CTS=true|DTR=true|Roaming=true|OPS_Count_max=10"},
        {"HALVIK", "TR215", "", false, "Halvik TR215", 14, "230400", "GPRS&EDGE", "0;10;17", 1104, "klPhone", "ModemInitString=+CMEE=0;E0V1&C1&D2"},
        {"HALVIK", "TR217 TR219", "", false, "Halvik TR219", 14, "", "", "", 1107, "", "mModemID=1801"},
        {"HALVIK", "TR223", "", false, "Halvik TR223", 14, "", "", "", 1108, "", "mModemID=1802|mModemPrettyName="},
        {"HALVIK", "Halvik Mobile Platform", "", false, "Halvik Mobile Broadband Modem", 14, "230400", "GPRS&EDGE&UMTS&HSDPA", "0;4;10;17;18;19;20;", 5106,
         "PhoneHalvikTR310", "mModemPrettyName=Halvik TR310|mModemMaxHSDPASpeed=3600|mModemID=1803"},
        {"HALVIK", "TR640G", "", false, "Halvik Mobile Broadband Modem", 14, "230400", "GPRS&EDGE&UMTS&HSPA", "0;4;10;17;18;19;20;", 5119,
         "PhoneHalvikTR310", "mModemPrettyName=Halvik TR640g|ModemInitString=V1E1|mModemMaxHSDPASpeed=7200|XOn=false|CTS=true|DTR=true"},
        {"HALVIK", "TR640 TR620g", "", false, "", 14, "", "", "", 5113, "", "mModemPrettyName=Halvik TR640"},
        {"HALVIK", "TR620g", "", false, "", 14, "", "", "", 15329, "", "mModemPrettyName=Halvik TR620g"},
        {"HALVIK", "TR620", "", false, "", 14, "", "", "", 15330, "", "mModemPrettyName=Halvik TR620"},
        // UMTS phones
        {"HALVIK", "TR225 TR227", "", true, "Halvik TR225", 18, "460800", "HSCSD&GPRS&UMTS", "0;10;17", -1, "", "XOn=false|CTS=true|DTR=true"},
        {"HALVIK", "tr229i", "", false, "Halvik TR229i", 18, "", "GPRS&UMTS", "", 5000, "", "CSQ=false"},
        {"HALVIK", "halvik 235", "", false, "Halvik TR235i", 18, "", "", "", -1, "", "CSQ=true"},
        {"HALVIK", "Halvik TR245i", "", false, "Halvik TR245i", 18, "", "HSCSD&GPRS", "", -1, "", "CSQ=true"},
        {"HALVIK", "9400114 TR239", "", false, "Halvik TR169i", 6, "", "", "", -1, "", ""},
    };
    for (const Expect& c : cases) {
        // GoogleTest calls SetUp once for the whole test, so each case resets by hand; otherwise
        // values from the previous device, such as a replaced phone object or the filter, could
        // carry over.
        SetUp();
        // The IrDA suffix tells apart cases that share maker and model, such as HALVIK/TR117.
        const QString label = QString::fromLatin1(c.brand) + u'/' + QString::fromLatin1(c.model) + (c.irda ? QStringLiteral("/IrDA") : QString());
        SCOPED_TRACE(label.toStdString());
        const Identified r = identify(QString::fromLatin1(c.brand), QString::fromLatin1(c.model), QString::fromLatin1(c.firmware), c.irda);
        ASSERT_FALSE(r.quit.has_value());
        EXPECT_EQ(Modem_found, 1);
        if (*c.name) {
            EXPECT_EQ(Modem_Name, QString::fromLatin1(c.name));
        }
        EXPECT_EQ(ModemTyp, c.modemTyp);
        if (*c.baud) {
            EXPECT_EQ(Modem_Baud, QString::fromLatin1(c.baud));
        }
        if (*c.gsm) {
            EXPECT_EQ(GSM_Typ, QString::fromLatin1(c.gsm));
        }
        if (*c.indexList) {
            EXPECT_EQ(index_list, QString::fromLatin1(c.indexList));
        }
        if (c.deviceId >= 0) {
            EXPECT_EQ(Devices().mPhone->cvlDev->DeviceId, c.deviceId);
        }
        if (*c.phoneClass) {
            EXPECT_EQ(className(Devices().mPhone.get()), QString::fromLatin1(c.phoneClass));
        }
        // Checked both ways: a run of GetHalvikModem must leave its filter behind, also for makers
        // such as PALMONE and Telular, and a run of the Siemens catalogue must leave none.
        const bool halvik = r.choice.operation == u"GetHalvikModem";
        EXPECT_EQ(dynamic_cast<ReceiveStrFilterHalvik*>(recvStrFilter.get()) != nullptr, halvik);
        for (const QString& pair : QString::fromLatin1(c.extra).split(u'|', Qt::SkipEmptyParts)) {
            // Splits at the first equals sign, since values can hold more of them:
            // ModemInitString=+CMEE=0;E0V1&C1&D2 gives the field ModemInitString and the value
            // +CMEE=0;E0V1&C1&D2. A bar cannot be part of a value, because the pairs are split
            // there.
            const qsizetype eq = pair.indexOf(u'=');
            EXPECT_EQ(actual(pair.left(eq)), pair.mid(eq + 1)) << pair.left(eq).toStdString();
        }
        TearDown();
    }
}

TEST_F(CatalogueTest, UnknownDevicesEndWithText402AndExitCodeZero)
{
    // halvik says which catalogue the texts lead to, and with it what is left in the record when
    // the search fails. Small differences in the text matter: TR229 is unknown though tr229i is
    // found, and TR245i is unknown though Halvik TR245i is found. Two empty texts lead to the
    // Siemens catalogue.
    struct Case {
        const char* brand;
        const char* model;
        bool halvik;
    } cases[] = {
        {"SIEMENS", "SL45", false}, {"SIEMENS", "SL42", false}, {"", "", false},        {"HALVIK", "TR245i", true},
        {"TELULAR", "T1", true},    {"HALVIK", "", true},       {"HALVIK", "TR229", true}, {"HALVIK", "TR237", true},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(std::string(c.brand) + "/" + c.model);
        const Identified r = identify(QString::fromLatin1(c.brand), QString::fromLatin1(c.model));
        ASSERT_TRUE(r.quit.has_value());
        EXPECT_EQ(*r.quit, 0);
        EXPECT_EQ(hooks->messages, QStringList{texte(402)});
        // Guards the comparison above: if the texts had not been loaded, an empty message would
        // equal an empty expected text.
        EXPECT_FALSE(texte(402).isEmpty());
        if (c.halvik) {
            // The record holds the maker defaults; the filter is in place.
            EXPECT_EQ(Modem_found, 1);
            EXPECT_EQ(ModemTyp, 6);
            EXPECT_EQ(GDIAL, QStringLiteral("*99***9#"));
            EXPECT_NE(dynamic_cast<ReceiveStrFilterHalvik*>(recvStrFilter.get()), nullptr);
        } else {
            // identify set Modem_found to 0 and the presets set ModemTyp to 0, so these values
            // show that no default was written before the quit.
            EXPECT_EQ(Modem_found, 0);
            EXPECT_EQ(ModemTyp, 0);
            EXPECT_TRUE(Modem_Name.isEmpty());
        }
        TearDown();
    }
}

TEST_F(CatalogueTest, WithoutACatalogueNothingIsWritten)
{
    // No step of identify resets the name, so this marker would show a write.
    Modem_Name = QStringLiteral("earlier");
    const Identified r = identify(QStringLiteral("ACME"), QStringLiteral("X1"));
    EXPECT_EQ(r.choice.kind, Kind::None);
    EXPECT_EQ(Modem_found, 0);
    EXPECT_EQ(Modem_Name, QStringLiteral("earlier"));
    EXPECT_FALSE(recvStrFilter);

    // A chosen catalogue that is not built writes nothing either.
    EXPECT_FALSE(ProbeModem::runCatalogue(QStringLiteral("GetNowhereModem")));
    EXPECT_EQ(Modem_found, 0);
}

TEST_F(CatalogueTest, AnEfModelThatNoRowNamesKeepsTheEarlierName)
{
    // The catalogue sets Modem_found and the baud rate for EF61 but no name, so the earlier text
    // stays. The texts EF81 55 and EF91 do get one in the table above, Siemens xx and BenQ-Siemens
    // EF91.
    Modem_Name = QStringLiteral("from before");
    identify(QStringLiteral("SIEMENS"), QStringLiteral("EF61"));
    EXPECT_EQ(Modem_found, 1);
    EXPECT_EQ(Modem_Name, QStringLiteral("from before"));
    EXPECT_EQ(Modem_Baud, QStringLiteral("460800"));
}

TEST_F(CatalogueTest, TheIndicatorClassCopiesTheDeviceObjectAndSharesItsTable)
{
    // Keeps the replaced object alive, both for the comparison of addresses and for reading its
    // fields after the run. The next lines give it values that show which fields the copy takes
    // over.
    const std::shared_ptr<klPhone> old = Devices().mPhone;
    old->mRoaming = true;
    old->mModemPrettyName = QStringLiteral("old name");
    old->mModemID = 77;
    old->mStrImeiValue = QStringLiteral("490154203237518");
    identify(QStringLiteral("HALVIK"), QStringLiteral("TR143"));
    const std::shared_ptr<klPhone> now = Devices().mPhone;
    ASSERT_NE(now, old);
    EXPECT_EQ(className(now.get()), QStringLiteral("PhoneHalvikCIND_Device"));
    EXPECT_EQ(Modem_Name, QStringLiteral("Halvik TR143i"));
    // Both objects point to one cvlDev, so the number the run writes is seen through the old
    // object as well.
    EXPECT_EQ(now->cvlDev, old->cvlDev);
    EXPECT_EQ(old->cvlDev->DeviceId, 108) << "the number the device table holds for the key";
    // Not everything is carried over: the roaming flag and the pretty name start afresh, while
    // mModemID and the IMEI below are copied.
    EXPECT_FALSE(now->mRoaming);
    EXPECT_TRUE(now->mModemPrettyName.isEmpty());
    EXPECT_EQ(now->mModemID, 77);
    EXPECT_EQ(now->mStrImeiValue, old->mStrImeiValue);
    EXPECT_EQ(now->getSignalATCommand(), QStringLiteral("CIND?"));
}

TEST_F(CatalogueTest, TheKeyWithoutAnEntryKeepsTheDeviceNumber)
{
    // A number that belongs to another device serves as marker: if the missing entry led to a
    // write, 5106 would be gone. The checks of name, CSQ and ModemTyp show that the row itself did
    // run.
    Devices().mPhone->cvlDev->DeviceId = 5106;
    identify(QStringLiteral("HALVIK"), QStringLiteral("TR239"));
    EXPECT_EQ(Modem_Name, QStringLiteral("Halvik TR239i"));
    EXPECT_EQ(Devices().mPhone->cvlDev->DeviceId, 5106);
    EXPECT_FALSE(CSQ);
    EXPECT_EQ(ModemTyp, 18);
}

TEST_F(CatalogueTest, ASecondHalvikRunInstallsANewFilter)
{
    identify(QStringLiteral("HALVIK"), QStringLiteral("TR117"));
    // Holding the first filter prevents its address from being reused, so different pointers
    // really mean a new object.
    const ReplyFilterRef first = recvStrFilter;
    identify(QStringLiteral("HALVIK"), QStringLiteral("TR117"));
    ASSERT_TRUE(recvStrFilter);
    EXPECT_NE(recvStrFilter, first);
    // There is no SetUp between these runs, so a Siemens device identified after a Halvik one
    // still finds a filter in place.
    identify(QStringLiteral("SIEMENS"), QStringLiteral("S55"));
    EXPECT_TRUE(recvStrFilter) << "nothing clears the filter";
}

}  // namespace
}  // namespace cvl::testing
