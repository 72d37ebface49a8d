// The Nokia, Motorola, Samsung and small-maker tables on the session record: names, parameter sets,
// the group steps, what stays unwritten, and the ends of an unmatched search.
#include "catalogue_fixture.h"

#include "cvl/modulutils.h"

#include <testsupport/application.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Compared as a whole string, so the leading space counts. It serves both the in-process tests and
// the probe test at the end.
const QString kNokiaDebug = QStringLiteral(" vorerkannt als 7600 (Standard) und nicht als 'unbekannt' abgewiesen");

// What run feeds into the identification. Rows fill it by position, so the member order matters:
// {"Nokia", "Nokia 6210", "", false, "", 5} sets interfaceType, while a plain brand and model pair
// takes the defaults for the rest.
struct Device {
    const char* brand;
    const char* model;
    const char* firmware = "";
    bool irda = false;
    const char* port = "";  // first entry of the port list
    int interfaceType = 0;
};

// One table row. Only the fields named in expected are compared, so a change in any other field of
// that device goes unnoticed by the row.
struct Case {
    Device device;
    const char* expected;  // "field=value|...": the fields a case checks
};

// Fixture for the table tests. Each row goes through check, which calls run to seed the globals,
// identify the device and collect the outcome as text, and then compares the listed fields. Debug
// texts reach the debug member through a listener that is installed only while a test runs.
class MakerCatalogueTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // The lambda captures this, so it must not outlive the fixture; TearDown replaces it with
        // an empty listener for that reason.
        ModulUtils::setDebugListener([this](const QString& t) { debug.append(t); });
    }
    void TearDown() override
    {
        ModulUtils::setDebugListener({});
        CatalogueTest::TearDown();
    }

    // Runs a device through presets, choice and catalogue, with marked values in the fields a
    // catalogue may leave alone, and returns what the record and the device object hold.
    QMap<QString, QString> run(const Device& d)
    {
        // One test runs many devices on the same fixture, so texts and messages of the previous
        // device have to go first or they would count for this one.
        debug.clear();
        hooks->messages.clear();
        // A marker that shows whether a row touches the device number: SGH-Z150V expects 4711
        // back, while SGH-F500 expects 5000.
        Devices().mPhone->cvlDev->DeviceId = 4711;
        Devices().mPhone->edge_class = 0;
        Devices().mPhone->mModemMaxHSDPASpeed = 0;
        // The marker "before" tells an unwritten field from one that was written empty. For
        // example, "3110c" expects Modem_Name=before together with ModemTyp=19: its group step
        // ran, but no name was set.
        Modem_Name = QStringLiteral("before");
        Modem_Baud = QStringLiteral("before");
        GSM_Typ = QStringLiteral("before");
        index_list = QStringLiteral("before");
        ModemInitString = QStringLiteral("before");
        GDCONT_CID = QStringLiteral("before");
        GDIAL = QStringLiteral("before");
        GDCONT_PDP_ADDR = QStringLiteral("before");
        // With these flags cleared, a true in the result comes from the presets or the row and not
        // from the device before it.
        XOn = CTS = DTR = false;
        xDMA = OPS_Manually = false;
        // Port and interface type have to be in place before identify, since the outcome can
        // depend on them: "Nokia 6210" becomes "SoftRadius-Nokia 6210" with interface type 5 and
        // stays "Nokia 6210" with 2.
        Port[0] = QString::fromLatin1(d.port);
        SchnittstellenGeraet = d.interfaceType;
        const Identified r = identify(QString::fromLatin1(d.brand), QString::fromLatin1(d.model),
                                      QString::fromLatin1(d.firmware), d.irda);
        const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
        // Writes the five values in the fixed order PRECE, DELAY, RELIA, PEAK, MEAN, so the
        // expected text GQREQ=2,4,3,9,10 means a MEAN of 10.
        const auto qos = [](const QaProfileRef& p) {
            return QStringLiteral("%1,%2,%3,%4,%5").arg(p->PRECE).arg(p->DELAY).arg(p->RELIA).arg(p->PEAK).arg(p->MEAN);
        };
        // Bound only after identify, so it refers to the device object mPhone holds once the
        // catalogue has run.
        const klPhone& phone = *Devices().mPhone;
        // Everything becomes text so that expectations can be plain strings. An empty quit turns
        // into "none", which keeps it apart from a quit with the value 0. QoS sums up the two
        // bUsed flags: "on" if both are set, "off" if neither is, and "mixed" if they differ, so a
        // row that switches just one of them shows up.
        return {
            {"catalogue", r.choice.operation},
            {"quit", r.quit ? QString::number(*r.quit) : QStringLiteral("none")},
            {"messages", hooks->messages.join(u'|')},
            {"debug", debug.join(u'|')},
            {"Modem_Name", Modem_Name},
            {"ModemTyp", QString::number(ModemTyp)},
            {"Modem_Baud", Modem_Baud},
            {"GSM_Typ", GSM_Typ},
            {"index_list", index_list},
            {"Modem_found", QString::number(Modem_found)},
            {"ModemInitString", ModemInitString},
            {"CPIN", b(CPIN)},
            {"CSQ", b(CSQ)},
            {"COPS", b(COPS)},
            {"XOn", b(XOn)},
            {"CTS", b(CTS)},
            {"DTR", b(DTR)},
            {"xDMA", b(xDMA)},
            {"Force_OPS_Num", b(Force_OPS_Num)},
            {"OPS_Manually", b(OPS_Manually)},
            {"GDCONT_CID", GDCONT_CID},
            {"GDIAL", GDIAL},
            {"GDCONT_PDP_ADDR", GDCONT_PDP_ADDR},
            {"GQMIN", qos(GQMIN)},
            {"GQREQ", qos(GQREQ)},
            {"QoS", GQMIN->bUsed && GQREQ->bUsed ? QStringLiteral("on") : !GQMIN->bUsed && !GQREQ->bUsed ? QStringLiteral("off") : QStringLiteral("mixed")},
            {"DeviceId", QString::number(phone.cvlDev->DeviceId)},
            {"edge_class", QString::number(phone.edge_class)},
            {"mModemMaxHSDPASpeed", QString::number(phone.mModemMaxHSDPASpeed)},
        };
    }

    void check(const Case& c)
    {
        const QMap<QString, QString> got = run(c.device);
        // The bar separates pairs, so an expected value cannot contain one. Since messages and
        // debug are themselves joined with a bar, a row can expect no text or a single text there;
        // a test that needs more looks at the lists directly.
        for (const QString& pair : QString::fromUtf8(c.expected).split(u'|')) {
            // Only the first equals sign separates name and value, because values may hold more of
            // them: "ModemInitString=E0V1&C1&D2S95=47" gives the field ModemInitString and the
            // value "E0V1&C1&D2S95=47".
            const qsizetype eq = pair.indexOf(u'=');
            // Stops on a pair without a name or without an equals sign, such as the empty piece
            // left by a doubled or trailing bar.
            ASSERT_GT(eq, 0) << pair.toStdString();
            const QString field = pair.left(eq);
            // For an unknown name, value would return an empty string, so a misspelt field with an
            // empty expectation like "debug=" would pass without this check.
            ASSERT_TRUE(got.contains(field)) << "no field " << field.toStdString();
            EXPECT_EQ(got.value(field), pair.mid(eq + 1)) << c.device.brand << " / " << c.device.model << ": " << field.toStdString();
        }
    }

    // Filled by the listener from SetUp and emptied at the start of each run, so after a run it
    // holds the texts of that device alone.
    QStringList debug;
};

// The Nokia GPRS set as rows write it.
#define NOKIA_SET "ModemInitString=E0V1&C1&D2|CSQ=true|CPIN=true|COPS=true|Modem_found=1|GDIAL=*99***1#|GDCONT_PDP_ADDR=0.0.0.0" \
                  "|GQMIN=2,4,3,9,1|GQREQ=2,4,3,9,10"

// Several pairs of rows differ by one trailing letter, such as "Nokia 6230i" and "Nokia 6230" or
// "Nokia 7250i" and "Nokia 7250". They hold the order of the name comparisons in place: if the
// shorter name were tried first as a substring, it would take the longer model too.
TEST_F(MakerCatalogueTest, NokiaRowsAndModelGroups)
{
    // NOKIA_SET is joined on as an adjacent string literal, so the text before it has to end in a
    // bar. Rows with a name of "before" belong to models a group accepts without naming them, such
    // as "Nokia 7299"; "Nokia N78" instead gets the name "Nokia 7600". Neither kind counts as a
    // failed search, so quit stays "none".
    const Case cases[] = {
        // outer rows
        {{"Nokia", "Nokia Card Phone"},
         "Modem_Name=Nokia Card Phone 2|DeviceId=600|ModemInitString=E0V1&D2&C1|ModemTyp=1|Modem_Baud=38400|GSM_Typ=HSCSD"
         "|index_list=0;1;2;3;4;5;6;7;8;9;10|GDIAL=before|GQMIN=0,0,0,0,0|QoS=on"},
        {{"Nokia", "Nokia 6210", "", false, "", 5}, "Modem_Name=SoftRadius-Nokia 6210|ModemTyp=2|Modem_Baud=38400|GSM_Typ=HSCSD"},
        {{"Nokia", "Nokia 6210", "", false, "", 2}, "Modem_Name=Nokia 6210"},
        {{"Nokia", "Nokia Communicator 9300"}, "Modem_Name=Nokia Communicator|ModemTyp=1|CPIN=false|COPS=false|CSQ=true|GDCONT_CID=before"},
        {{"Nokia", "Nokia 6670"}, "Modem_Name=Nokia 6670|QoS=off|GSM_Typ=GPRS|index_list=0;1;4;10;17|ModemTyp=2"},
        {{"Nokia", "Nokia 8390"}, "Modem_Name=Nokia 8390|QoS=on"},
        {{"Nokia", "nokia 6310i"}, "Modem_Name=Nokia 6310i|ModemTyp=2|Modem_Baud=57600|GSM_Typ=GPRS&HSCSD|index_list=0;1;2;3;4;5;6;7;8;9;10;17|" NOKIA_SET},
        {{"Nokia", "Nokia 6260"}, "Modem_Name=Nokia 6260|ModemTyp=2|QoS=on"},
        {{"Nokia", "Nokia 6610i"}, "Modem_Name=Nokia 6610i"},
        {{"Nokia", "Nokia 6610"}, "Modem_Name=Nokia 6610"},
        {{"Nokia", "Nokia 7610"}, "Modem_Name=Nokia 7610|ModemTyp=19|QoS=off"},
        {{"Nokia", "Nokia N-Gage QD"}, "Modem_Name=Nokia N-Gage QD|GSM_Typ=GPRS&HSCSD"},
        {{"Nokia", "Nokia 8801 Sirocco"}, "Modem_Name=Nokia 8800 Sirocco Edition|Modem_Baud=230400|QoS=off"},
        {{"Nokia", "Nokia 6102i"}, "Modem_Name=Nokia 6102i|GSM_Typ=GPRS&EDGE|Modem_Baud=460800"},
        {{"Nokia", "Nokia 5500", "V 05.00 RM-86"}, "Modem_Name=Nokia 5500|index_list=0;10;17|Modem_Baud=230400|QoS=off|quit=none"},
        // first model group
        {{"Nokia", "Nokia 6230i"},
         "Modem_Name=Nokia 6230i|ModemTyp=19|GSM_Typ=GPRS&HSCSD&EDGE|Modem_Baud=230400|QoS=off|" NOKIA_SET},
        {{"Nokia", "Nokia 6230"}, "Modem_Name=Nokia 6230|ModemTyp=19|QoS=off"},
        {{"Nokia", "Nokia 6021"}, "Modem_Name=Nokia 6021|ModemTyp=19"},
        {{"Nokia", "Nokia 5140i"}, "Modem_Name=Nokia 5140i"},
        {{"Nokia", "Nokia 5140"}, "Modem_Name=Nokia 5140"},
        {{"Nokia", "Nokia 9300i"}, "Modem_Name=Nokia 9300i"},
        {{"Nokia", "Nokia 8600"}, "Modem_Name=Nokia 8600 Luna|edge_class=10"},
        {{"Nokia", "3110c"}, "Modem_Name=before|QoS=on|ModemTyp=19|GSM_Typ=GPRS&HSCSD&EDGE|Modem_Baud=230400|quit=none"},
        // second model group
        {{"Nokia", "Nokia 6220"}, "Modem_Name=Nokia 6220|ModemTyp=2|GSM_Typ=GPRS&HSCSD|QoS=on|" NOKIA_SET},
        {{"Nokia", "Nokia 7250i"}, "Modem_Name=Nokia 7250i"},
        {{"Nokia", "Nokia 7250"}, "Modem_Name=Nokia 7250"},
        {{"Nokia", "Nokia 5300"}, "Modem_Name=Nokia 5300|GSM_Typ=GPRS&EDGE|Modem_Baud=460800|edge_class=10|QoS=on"},
        {{"Nokia", "Nokia 6290"}, "Modem_Name=Nokia 6290|edge_class=32|QoS=off"},
        {{"Nokia", "Nokia 6120 classic"}, "Modem_Name=Nokia 6120 classic|GSM_Typ=GPRS&HSCSD&EDGE&UMTS&HSDPA"},
        {{"Nokia", "Nokia 6800"}, "Modem_Name=Nokia 6800"},
        {{"Nokia", "Nokia 7299"}, "Modem_Name=before|ModemTyp=2|GSM_Typ=GPRS&HSCSD|quit=none"},
        // third model group
        {{"Nokia", "Nokia N78"},
         "Modem_Name=Nokia 7600|GSM_Typ=GPRS&UMTS&HSCSD|ModemTyp=19|Modem_Baud=460800|QoS=off|index_list=0;1;2;3;4;5;6;7;8;9;10;17|quit=none|" NOKIA_SET},
        {{"Nokia", "Nokia 6630"}, "Modem_Name=Nokia 6630|GSM_Typ=GPRS&EDGE&UMTS&HSCSD"},
        {{"Nokia", "Nokia N95"}, "Modem_Name=Nokia N95|mModemMaxHSDPASpeed=3600|GSM_Typ=GPRS&EDGE&UMTS&HSDPA"},
        {{"Nokia", "Nokia N73"}, "Modem_Name=Nokia N73|GSM_Typ=GPRS&EDGE&UMTS|index_list=0;10;17|debug="},
        {{"Nokia", "Nokia 6131"}, "Modem_Name=Nokia 6131|DeviceId=5058|index_list=0;10;17|GSM_Typ=GPRS&EDGE|debug="},
        {{"Nokia", "Nokia N93i"}, "Modem_Name=Nokia N93i"},
    };
    // The ASSERT_ checks inside check return from that call only, so a malformed row does not keep
    // the later rows from running.
    for (const Case& c : cases)
        check(c);
}

TEST_F(MakerCatalogueTest, NokiaThirdGroupPassesItsDebugTextWhenTheSecondListMisses)
{
    run({"Nokia", "Nokia N78"});
    // Comparing the whole list also proves that the text came exactly once.
    EXPECT_EQ(debug, QStringList{kNokiaDebug});
    run({"Nokia", "Nokia E90"});
    // Still one entry after a second device, because run clears the list; without that, the text
    // from N78 would be counted here as well.
    EXPECT_EQ(debug, QStringList{kNokiaDebug}) << "also after a first-list match";
    EXPECT_EQ(Modem_Name, QStringLiteral("Nokia E90"));
    run({"Nokia", "Nokia E60"});
    // This model leaves no debug text, while E90 got its own name and the text too. Being named
    // therefore does not decide whether the text appears.
    EXPECT_TRUE(debug.isEmpty());
}

TEST_F(MakerCatalogueTest, NokiaUnknownModelsQuitWithoutWriting)
{
    // Three ways to miss: a known model with a firmware that does not fit (RM-99, where the table
    // above has RM-86), an empty model, and a model no row or group accepts.
    for (const Device& d : {Device{"Nokia", "Nokia 5500", "V 05.00 RM-99"}, Device{"Nokia", ""}, Device{"Nokia", "Nokia 1100"}}) {
        const QMap<QString, QString> got = run(d);
        EXPECT_EQ(got.value("quit"), QStringLiteral("0")) << d.model;
        EXPECT_EQ(got.value("messages"), texte(402)) << d.model;
        // The marker from run is still there, so the search ended before anything wrote a name.
        EXPECT_EQ(got.value("Modem_Name"), QStringLiteral("before"));
        EXPECT_EQ(got.value("Modem_found"), QStringLiteral("0"));
    }
}

// Field values shared by many Motorola rows. As adjacent literals are joined without a separator,
// a row has to end its own part with a bar before the macro. CPIN, COPS and GSM_Typ are left out
// because they vary between the rows that use it.
#define MOTO_SET "ModemInitString=E0V1|ModemTyp=9|XOn=true|index_list=0;10;17|Modem_found=1|GDIAL=*99#|GDCONT_CID=1" \
                 "|GDCONT_PDP_ADDR=0.0.0.0|GQMIN=2,4,3,9,1|GQREQ=2,4,3,9,10"

// The spelling of the model matters here: "MODEL=Z6" yields the name "Motorola Z6" but a bare "Z6"
// yields just "Z6".
TEST_F(MakerCatalogueTest, MotorolaRowsAndGroups)
{
    const char* m = "MOTOROLA";
    // Some rows depend on more than the model. "l series" expects 57600 baud, and the same model
    // over infrared 38400. The v60c row expects GDIAL still at its marker and GQMIN at zeros, so
    // the CDMA branch must not pick up the GPRS values of MOTO_SET. "L6 550" is accepted with
    // Modem_found=1 although no name is written.
    const Case cases[] = {
        {{m, "l series"}, "Modem_Name=Motorola L Series / TP260|ModemTyp=4|ModemInitString=E0V1&C1&D2S95=47|CTS=false|CPIN=true|Modem_Baud=57600"},
        {{m, "L SERIES", "", true}, "Modem_Baud=38400"},
        {{m, "TP 280", "", false, "/dev/ttyUSB0"}, "Modem_Name=Motorola TP 280|CTS=false|DTR=false|CPIN=false|" MOTO_SET},
        {{m, "TP 280i", "", true, "/dev/ttyS0"}, "Modem_Name=Motorola TP 280i|CTS=true|DTR=true|Modem_Baud=38400"},
        {{m, "V66"}, "Modem_Name=Motorola v66|GSM_Typ=GPRS|Modem_Baud=57600|COPS=false"},
        {{m, "V180"}, "Modem_Name=Motorola V80|CPIN=true|COPS=true|" MOTO_SET},
        {{m, "V70"}, "Modem_Name=Motorola V70"},
        {{m, "V60i"}, "Modem_Name=Motorola V60i|GSM_Typ=GPRS"},
        {{m, "v60c"}, "Modem_Name=Motorola V60c|GSM_Typ=CDMA|xDMA=true|index_list=0|GDIAL=before|GQMIN=0,0,0,0,0|CPIN=false"},
        {{m, "V60T"}, "Modem_Name=Motorola V60t|GSM_Typ=TDMA"},
        {{m, "V600"}, "Modem_Name=Motorola V600|" MOTO_SET},
        {{m, "V360"}, "Modem_Name=Motorola V360|Modem_Baud=230400|GSM_Typ=GPRS&EDGE|CPIN=true|COPS=true|Force_OPS_Num=true|" MOTO_SET},
        {{m, "V300"}, "Modem_Name=Motorola V300"},
        {{m, "V3i"}, "Modem_Name=Motorola V3"},
        {{m, "T725E"}, "Modem_Name=Motorola T725E|Modem_Baud=230400|GSM_Typ=GPRS&EDGE"},
        {{m, "270c"}, "Modem_Name=Motorola 270c|GSM_Typ=CDMA|xDMA=true"},
        // 3G group
        {{m, "MODEL=Z3"}, "Modem_Name=Motorola MOTORIZR Z3|edge_class=12|ModemTyp=11|ModemInitString=E0|CPIN=true|CSQ=true"},
        {{m, "MODEL=Z6"},
         "Modem_Name=Motorola Z6|CPIN=false|COPS=false|ModemTyp=11|GSM_Typ=GPRS&UMTS|Modem_Baud=460800|GDIAL=*99#|GQREQ=2,4,3,9,10|CTS=true"},
        {{m, "Z6"}, "Modem_Name=Z6"},
        {{m, "MODEL=L9"}, "Modem_Name=Motorola L9|CPIN=false|COPS=false"},
        {{m, "RAZRV3xx"}, "Modem_Name=Motorola MOTORAZR V3xx|GSM_Typ=GPRS&EDGE&UMTS&HSDPA"},
        {{m, "RAZRV3x"}, "Modem_Name=Motorola RAZR V3x|DeviceId=5030|CPIN=true|COPS=true|Force_OPS_Num=true"},
        {{m, "MODEL=K3"}, "Modem_Name=Motorola MOTOKRZR K3|mModemMaxHSDPASpeed=3600"},
        {{m, "MODEL=PEBL U6"}, "Modem_Name=Motorola PEBL U6|CPIN=true"},
        {{m, "Z8"}, "Modem_Name=Motorola MOTORIZR Z8|OPS_Manually=true|CPIN=false|COPS=false|edge_class=12"},
        {{m, "C350"}, "Modem_Name=Motorola C350"},
        {{m, "C650"}, "Modem_Name=Motorola C650"},
        // V group
        {{m, "E1-180"}, "Modem_Name=Motorola V180|" MOTO_SET},
        {{m, "E550"}, "Modem_Name=Motorola E550"},
        {{m, "V550"}, "Modem_Name=Motorola V550"},
        {{m, "L6 550"}, "Modem_Name=before|ModemTyp=9|Modem_found=1"},
        {{m, "E1"}, "Modem_Name=Motorola E1 iTunes|Modem_Baud=230400|CPIN=true"},
        {{m, "A780"}, "Modem_Name=Motorola A780|CPIN=true|CSQ=true|COPS=false"},
        {{m, "L6"}, "Modem_Name=Motorola L6|Force_OPS_Num=true"},
        {{m, "V1x"}, "Modem_Name=Motorola Vxxx|GSM_Typ=GPRS|" MOTO_SET},
        {{m, "E365"}, "Modem_Name=Motorola E365"},
        {{m, "E398"}, "Modem_Name=Motorola E398"},
        {{m, "G20"}, "Modem_Name=Motorola G20"},
        {{m, "I250-000"}, "Modem_Name=Telit MG10"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(MakerCatalogueTest, MotorolaUnmatchedRowsEndInTheirForms)
{
    // Row 5 without an inner match: nothing written, no message.
    const QMap<QString, QString> v60 = run({"MOTOROLA", "V60"});
    // "none" means that the catalogue returned without a quit value. The models in the loop below
    // also go unmatched, but end with quit 0 and text 402, so the two endings must be kept apart.
    EXPECT_EQ(v60.value("quit"), QStringLiteral("none"));
    EXPECT_EQ(v60.value("messages"), QString());
    EXPECT_EQ(v60.value("Modem_found"), QStringLiteral("0"));
    EXPECT_EQ(v60.value("Modem_Name"), QStringLiteral("before"));
    // run puts no marker into ModemTyp, so the 0 here is the value from before the row and not
    // something a row wrote.
    EXPECT_EQ(v60.value("ModemTyp"), QStringLiteral("0"));
    EXPECT_EQ(v60.value("GDIAL"), QStringLiteral("before"));

    // "SLVR L9" is refused although "MODEL=L9" is accepted in the table above, so the ending L9
    // alone is not enough for a match.
    for (const char* model : {"SLVR L9", ""}) {
        const QMap<QString, QString> got = run({"MOTOROLA", model});
        EXPECT_EQ(got.value("quit"), QStringLiteral("0")) << model;
        EXPECT_EQ(got.value("messages"), texte(402)) << model;
        EXPECT_EQ(got.value("Modem_Name"), QStringLiteral("before")) << model;
    }
}

// Values that rows share whatever the model, down to the one with an empty model. The escaped
// quotes mean that GDCONT_PDP_ADDR must hold two quote characters, not an empty string. GDCONT_CID
// and GDIAL belong together: context 3 is dialled as *99***3#, and "The Master", which has context
// 5, expects *99***5#.
#define SAMSUNG_DEFAULTS "ModemInitString=E1V1&C1&D2|ModemTyp=8|index_list=0;10;17|Force_OPS_Num=true|Modem_found=1" \
                         "|GDCONT_CID=3|GDIAL=*99***3#|GDCONT_PDP_ADDR=\"\"|GQMIN=3,4,5,9,19|GQREQ=3,4,5,9,19"

// Unlike the Nokia and Motorola tables, an empty model does not end the search here: it expects
// the defaults and Modem_found=1, with no quit and no message.
TEST_F(MakerCatalogueTest, SamsungRows)
{
    const char* s = "SAMSUNG";
    // With 129 in the model, the firmware picks the name: Z500, Z140 and ZM60 each have their own,
    // and the firmware "X" ends at "Samsung SGH-Z105/Z110V". Rows with DeviceId=4711 expect the
    // marker back, so their models must leave the device number alone even where they set a name
    // or an edge class.
    const Case cases[] = {
        {{s, "SGH-129 Z107", "Z500"}, "Modem_Name=Samsung SGH-Z500|Modem_Baud=460800|GSM_Typ=GPRS&UMTS|CPIN=false|CSQ=true|COPS=false|" SAMSUNG_DEFAULTS},
        {{s, "129", "Z140"}, "Modem_Name=Samsung SGH-Z140/V"},
        {{s, "129", "ZM60"}, "Modem_Name=Samsung SGH-ZM60/V"},
        {{s, "129", "X"}, "Modem_Name=Samsung SGH-Z105/Z110V"},
        {{s, "SGH-Z107"}, "Modem_Name=Samsung SGH-Z107|Modem_Baud=before|GSM_Typ=before|CPIN=true|COPS=false|CSQ=true|XOn=true|CTS=true|DTR=true"},
        {{s, "SGH-J600"}, "Modem_Name=Samsung SGH-J600|CPIN=false|CSQ=false|COPS=true|Modem_Baud=before"},
        {{s, "SGH-Z150V"}, "Modem_Name=Samsung SGH-Z150|DeviceId=4711|Modem_Baud=460800|CPIN=false"},
        {{s, "SGH-P310"}, "Modem_Name=Samsung SGH-P310|DeviceId=4711|edge_class=10|CSQ=false|COPS=true"},
        {{s, "SGH-Z400"}, "Modem_Name=Samsung SGH-Z400|GSM_Typ=GPRS&EDGE|CPIN=false|DeviceId=4711|Modem_Baud=before"},
        {{s, "sgh-z560"}, "Modem_Name=Samsung SGH-Z560|GSM_Typ=GPRS&UMTS&HSDPA|CPIN=true|COPS=true"},
        {{s, "SGH-U700"}, "Modem_Name=Samsung SGH-U700|mModemMaxHSDPASpeed=3600"},
        {{s, "SGH-D600E"}, "Modem_Name=Samsung SGH-D600E|Modem_Baud=230400"},
        {{s, "SGH-D600"}, "Modem_Name=Samsung SGH-D600"},
        {{s, "The Master"}, "Modem_Name=Samsung SGH-D730|GDCONT_CID=5|GDIAL=*99***5#|GDCONT_PDP_ADDR=,,|CPIN=false|CSQ=false|COPS=false"},
        {{s, "SGH-F500"}, "Modem_Name=Samsung SGH-F500|DeviceId=5000|mModemMaxHSDPASpeed=1800|GSM_Typ=GPRS&EDGE&UMTS&HSDPA"},
        {{s, ""}, "Modem_Name=before|Modem_Baud=before|CPIN=true|COPS=false|quit=none|messages=|" SAMSUNG_DEFAULTS},
        // another maker's 3G device
        {{"ACME", "ACME 183"}, "catalogue=GetSamsungModem|Modem_Name=3G Device|CPIN=true|CSQ=true|COPS=true|XOn=false|Modem_Baud=before|" SAMSUNG_DEFAULTS},
    };
    for (const Case& c : cases)
        check(c);
}

// The catalogue field is checked where the brand alone does not settle the table. Qualcomm leads
// to GetLGModem with model "183" and to GetTelitModem with "GU1100", while Philips with "183" goes
// to GetSamsungModem.
TEST_F(MakerCatalogueTest, SmallMakerTables)
{
    // Where a model holds two known parts, the row fixes which one wins: "Fisio 825 820" is named
    // 820, and "183 KG800" becomes LG U8290 rather than KG800. What an unnamed model leaves
    // differs by maker: "Xenium" still has Modem_found=1, "M550" has 0. The "CONNECT" row expects
    // 0 after rows that ended with 1, so the identification has to clear the flag for each device.
    const Case cases[] = {
        {{"PHILIPS", "Fisio 825 820"},
         "Modem_Name=Philips Fisio 820|ModemTyp=12|DTR=false|XOn=true|CSQ=true|CPIN=false|GQMIN=3,4,5,9,1|GQREQ=3,4,5,9,31|GDIAL=*99***1#"},
        {{"PHILIPS", "Fisio 825"}, "Modem_Name=Philips Fisio 825"},
        {{"PHILIPS", "Xenium"}, "Modem_Name=before|Modem_found=1|quit=none"},
        {{"Panasonic", "X70", "", true}, "Modem_Name=Panasonic X70|XOn=false|CTS=false|DTR=false|ModemTyp=6|GDIAL=*99***3#|GDCONT_PDP_ADDR=\"\""},
        {{"Panasonic", "GD87"}, "Modem_Name=before|XOn=true|CTS=true|DTR=false|GQMIN=2,4,3,5,1|GQREQ=2,4,3,5,10"},
        {{"LG Electronics", "183 KG800"}, "Modem_Name=LG U8290|COPS=false|CSQ=true|Force_OPS_Num=false|ModemTyp=28|GDIAL=*99***2#|GQMIN=3,4,5,9,19"},
        {{"QUALCOMM INCORPORATED", "183"}, "catalogue=GetLGModem|Modem_Name=LG U8290"},
        {{"LG Electronics", "KG800"}, "Modem_Name=LG KG800|GSM_Typ=GPRS|COPS=true|CSQ=true"},
        {{"LG Electronics", "U8120"}, "Modem_Name=LG U8120|COPS=true|CSQ=false|GSM_Typ=GPRS&UMTS"},
        {{"LG Electronics", "u8XXX"}, "Modem_Name=LG U8130"},
        {{"LG Electronics", "U300"}, "Modem_Name=LG 3G Device|Modem_found=1"},
        {{"NEC", "e616"}, "Modem_Name=NEC 616|ModemTyp=4|CTS=false|GDIAL=*99#|GDCONT_PDP_ADDR=\"\"|Force_OPS_Num=false"},
        {{"CONNECT", "x"}, "catalogue=GetNECModem|Modem_Name=before|Modem_found=0|GDIAL=before|quit=none|messages="},
        {{"SENDO", "sendo x"}, "Modem_Name=SENDO X|ModemTyp=3|XOn=false|GDIAL=*99***1#|GDCONT_PDP_ADDR=0.0.0.0|CPIN=true"},
        {{"SENDO", "M550"}, "Modem_Name=before|Modem_found=0"},
        {{"QUALCOMM INCORPORATED", "GU1100"}, "catalogue=GetTelitModem|Modem_Name=Telit GU1100|ModemTyp=28|GDIAL=*99***2#|GQREQ=3,4,5,9,19"},
        {{"PHILIPS", "183"}, "catalogue=GetSamsungModem|Modem_Name=3G Device"},
    };
    for (const Case& c : cases)
        check(c);
}

// The phone scenario of the modem simulator, as the probe tool sees its maker and model.
TEST(MakerCatalogueProbe, TheSimulatorsPhoneIsAnUnnamedThirdGroupNokia)
{
    testsupport::ensureCoreApplication("cvl_phone_catalogue_tests");
    QFile f(QStringLiteral(CVL_MODEMSIM_SCENARIOS "/phone-serial.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The device description is built from the scenario file itself, so a change to the
    // simulator's identity shows up here instead of passing unnoticed.
    const QJsonObject identity = QJsonDocument::fromJson(f.readAll()).object().value("identity").toObject();
    const QJsonObject in{{"BRAND", identity.value("manufacturer")},
                         {"MODEL", identity.value("model")},
                         {"FIRMWARE", identity.value("revision")}};
    QProcess p;
    p.start(QStringLiteral(CVL_PROBE_TOOL), {});
    // The tool takes one device per line, so the JSON has to be compact; the indented form would
    // spread one object over several lines.
    p.write(QJsonDocument(in).toJson(QJsonDocument::Compact) + '\n');
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    // Parses the whole output as one document. A second line of output would make the parse fail
    // and leave an empty object, which the checks below would then catch.
    const QJsonObject out = QJsonDocument::fromJson(p.readAllStandardOutput().trimmed()).object();
    EXPECT_EQ(out.value("catalogue").toString(), QStringLiteral("GetNokiaModem"));
    EXPECT_EQ(out.value("Modem_Name").toString(), QStringLiteral("Nokia 7600"));
    EXPECT_EQ(out.value("ModemTyp").toInt(), 19);
    EXPECT_EQ(out.value("debug").toArray(), QJsonArray{kNokiaDebug});
    EXPECT_TRUE(out.value("quit").isNull());
}

}  // namespace
}  // namespace cvl::testing
