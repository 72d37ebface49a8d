// Identification replies: maker, model and firmware; IMEI, IMSI and operator code; the device factory
// and the Motorola variant.
#include "devices_fixture.h"

#include "cvl/devicefamilies.h"

#include "testsupport/testdata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Adds a helper for replies whose results land in the globals MODEL, BRAND and FIRMWARE.
class Identification : public DeviceTest {
protected:
    // Parses with a plain device object, starting from a known firmware.
    void parse(const QString& reply, const QString& firmwareBefore = QStringLiteral("<before>"))
    {
        // The marker separates a global the parser left alone from one it set to an empty text.
        MODEL = BRAND = QStringLiteral("<before>");
        FIRMWARE = firmwareBefore;
        // A temporary object is enough, since the results checked are globals and not members.
        klPhone().extractGMR_GMI_GMM(reply);
    }
};

// Blank lines split the reply into blocks, and the blocks before the closing OK are read as
// firmware, maker and model. Quotes matter for the model: +CGMM: "GX-100" gives the text between
// them, while the unquoted form keeps the whole line.
TEST_F(Identification, MakerModelAndFirmware)
{
    struct Row {
        const char* what;
        const char* reply;
        const char* model;
        const char* brand;
        // "<before>" here means that the reply left the firmware alone. Without a closing OK,
        // model and maker are emptied but the firmware is kept; a bare OK empties all three.
        const char* firmware;
    } rows[] = {
        {"echo, then firmware, maker and model lines", "AT+CGMR;+CGMI;+CGMM\r\r\nR6C005\r\n\r\nACME\r\n\r\nGX-100\r\n\r\nOK\r\n", "GX-100", "ACME",
         "R6C005"},
        {"quoted model after its command name", "AT+CGMR;+CGMI;+CGMM\r\r\nR6C005\r\n\r\nACME\r\n\r\n+CGMM: \"GX-100\"\r\n\r\nOK\r\n", "GX-100",
         "ACME", "R6C005"},
        {"unquoted model line kept whole", "AT+CGMR;+CGMI;+CGMM\r\r\nR6C005\r\n\r\nACME\r\n\r\n+CGMM: GX-100\r\n\r\nOK\r\n", "+CGMM: GX-100",
         "ACME", "R6C005"},
        {"an ok inside Nokia is no closing OK", "AT+CGMR;+CGMI;+CGMM\r\r\nV 5.0\r\n\r\nNokia\r\n\r\nNokia 6230\r\n\r\nOK\r\n", "Nokia 6230",
         "Nokia", "V 5.0"},
        {"two firmware lines joined by one blank", "AT+CGMR;+CGMI;+CGMM\r\r\nV 5.0\r\n12-03-04\r\n\r\nACME\r\n\r\nGX\r\n\r\nOK\r\n", "GX", "ACME",
         "V 5.0 12-03-04"},
        {"maker with blanks around it", "\r\nR1\r\n\r\n  ACME  \r\n\r\nGX\r\n\r\nOK", "GX", "ACME", "R1"},
        {"lower-case closing ok at the end", "\r\nR1\r\n\r\nACME\r\n\r\nGX\r\n\r\nok", "GX", "ACME", "R1"},
        // No maker line: the second firmware line is taken for the maker, the echo for firmware.
        {"firmware line where the maker was expected", "\r\n\r\n+CGMR: R1\r\nR2\r\n\r\nGX\r\n\r\nOK\r\n", "GX", "", "R2"},
        {"ALCATEL keeps the firmware", "AT+CGMR;+CGMI;+CGMM\r\r\nR1\r\n\r\nalcatel\r\n\r\nOT-S920\r\n\r\nOK\r\n", "OT-S920", "alcatel",
         "<before>"},
        {"no closing OK: model and maker empty, firmware kept", "\r\nR1\r\n\r\nACME\r\n\r\nGX Nokia\r\n", "", "", "<before>"},
        {"no OK at all", "ERROR", "", "", "<before>"},
        {"empty reply", "", "", "", "<before>"},
        {"OK alone", "OK\r\n", "", "", ""},
    };
    for (const Row& r : rows) {
        parse(QString::fromLatin1(r.reply));
        EXPECT_EQ(MODEL, QString::fromLatin1(r.model)) << r.what;
        EXPECT_EQ(BRAND, QString::fromLatin1(r.brand)) << r.what;
        EXPECT_EQ(FIRMWARE, QString::fromLatin1(r.firmware)) << r.what;
    }
}

TEST_F(Identification, TheMultiLineRevisionOfTheSharedTestData)
{
    // The real multi-line revision answer, as the answer of the combined query carries it.
    const QJsonArray testdataRows = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    QString revision;
    // If several rows match, the last one is used; if none does, the text stays empty and the
    // ASSERT below ends the test.
    for (const QJsonValue& v : testdataRows)
        if (v.toObject().value(QStringLiteral("source")).toString().endsWith(QStringLiteral("NokiaN79")))
            revision = v.toObject().value(QStringLiteral("reply")).toString();
    ASSERT_TRUE(revision.endsWith(QStringLiteral("\r\nOK\r\n")));
    // Takes off the six characters of "\r\nOK\r\n" that were just checked. Left in, this OK would
    // stand in the middle of the combined reply, ahead of maker and model.
    revision.chop(6);
    parse(QStringLiteral("AT+CGMR;+CGMI;+CGMM\r\r\n") + revision + QStringLiteral("\r\n\r\nNokia\r\n\r\nNokia N79\r\n\r\nOK\r\n"));
    EXPECT_EQ(MODEL, QStringLiteral("Nokia N79"));
    EXPECT_EQ(BRAND, QStringLiteral("Nokia"));
    EXPECT_EQ(FIRMWARE, QStringLiteral("V ICPR72_08w44.1 24-11-08  RM-348  (c) Nokia  11.049"));
}

TEST_F(Identification, ImeiImsiAndOperatorCode)
{
    // The same object is used for all the steps, because several of them check that a failed
    // attempt keeps the number found before.
    klPhone phone;
    EXPECT_TRUE(phone.extraktAndSetImeiNr(QStringLiteral("ATI3+CGSN\r\r\nX\r\n354237065082227\r\nOK")));
    EXPECT_EQ(phone.mStrImeiValue, QStringLiteral("354237065082227"));
    // An IMEI may be grouped 6-2-6-1 with blanks, which are dropped from the stored value.
    EXPECT_TRUE(phone.extraktAndSetImeiNr(QStringLiteral("IMEI: 490154 20 312345 6\r\nOK")));
    EXPECT_EQ(phone.mStrImeiValue, QStringLiteral("490154203123456"));
    EXPECT_TRUE(phone.extraktAndSetImeiNr(QStringLiteral("111111111111111 490154 20 312345 6")));
    EXPECT_EQ(phone.mStrImeiValue, QStringLiteral("111111111111111")) << "the leftmost wins";
    // The same two forms in the opposite order: position decides, and neither way of writing is
    // preferred.
    EXPECT_TRUE(phone.extraktAndSetImeiNr(QStringLiteral("490154 20 312345 6 222222222222222")));
    EXPECT_EQ(phone.mStrImeiValue, QStringLiteral("490154203123456"));
    // Only 14 digits, so the call returns false.
    EXPECT_FALSE(phone.extraktAndSetImeiNr(QStringLiteral("49015420312345\r\nOK")));
    EXPECT_EQ(phone.mStrImeiValue, QStringLiteral("490154203123456")) << "kept";

    // Again 14 digits, and nothing was stored earlier, so the value stays empty.
    EXPECT_FALSE(phone.extraktAndSetImsiNr(QStringLiteral("26201987654321\r\nOK")));
    EXPECT_EQ(phone.mStrCimiValue, QString());
    // The second line holds a run of exactly 15 digits, but the longer run before it still wins.
    EXPECT_TRUE(phone.extraktAndSetImsiNr(QStringLiteral("2620198765432109\r\n262021111111111\r\nOK")));
    EXPECT_EQ(phone.mStrCimiValue, QStringLiteral("262019876543210")) << "a 16-digit run gives its first 15";
    EXPECT_FALSE(phone.extraktAndSetImsiNr(QStringLiteral("ERROR")));
    EXPECT_EQ(phone.mStrCimiValue, QStringLiteral("262019876543210"));

    // The operator code is cut to five digits even if the reply has six: 310260 becomes 31026.
    // With fewer than five, as in 2620, the result is empty.
    EXPECT_EQ(phone.extractOps(QStringLiteral("+COPS: 0,2,\"310260\",2")), QStringLiteral("31026"));
    EXPECT_EQ(phone.extractOps(QStringLiteral("+COPS: 0,2,\"2620\"")), QString());
}

TEST_F(Identification, SerialNumberRepliesOfTheSharedTestData)
{
    const QJsonArray testdataRows = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    int rows = 0;
    for (const QJsonValue& v : testdataRows) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("command")).toString() != QStringLiteral("AT+CGSN / AT+GSN"))
            continue;
        ++rows;
        const QString reply = row.value(QStringLiteral("reply")).toString();
        // A row without an IMEI has to say null explicitly. A missing key gives an undefined
        // value, for which isNull() is false, and the row would then expect success.
        const QJsonValue imei = row.value(QStringLiteral("expected")).toObject().value(QStringLiteral("imei"));
        // A new object per row, so that a reply without an IMEI can be checked for an empty value.
        klPhone phone;
        EXPECT_EQ(phone.extraktAndSetImeiNr(reply), !imei.isNull()) << reply.toStdString();
        EXPECT_EQ(phone.mStrImeiValue, imei.isNull() ? QString() : imei.toString()) << reply.toStdString();
    }
    // Without this check the test would pass without testing anything if no row had that command
    // text.
    EXPECT_GT(rows, 0);
}

// The factory looks for the maker in the reply. Ardeno and Motorola get a new object that takes
// over the IMEI but not the name or the table; for any other maker the current device itself is
// returned.
TEST_F(Identification, TheFactoryChoosesArdenoBeforeMotorola)
{
    Devices().mPhone->mStrImeiValue = QStringLiteral("351234567890123");
    Devices().mPhone->mModemName = QStringLiteral("kept");
    const phoneFactory factory;

    // Both makers occur in this reply, so it depends on the order of the checks. The code DR in
    // the HSDPA family gives the detail text expected in MODEL_ADD.
    const auto card = factory.createPhone(QStringLiteral("Manufacturer: ARDENO\r\nMotorola\r\nModel: Korvane HSDPA Modem\r\n351234567890123,DR\r\nOK"));
    ASSERT_TRUE(dynamic_cast<PhoneArdeno3G*>(card.get()));
    EXPECT_EQ(MODEL_ADD, QStringLiteral("ARDENO KV NIMBA 225"));
    EXPECT_EQ(card->mStrImeiValue, QStringLiteral("351234567890123"));
    EXPECT_EQ(card->mModemName, QStringLiteral("Not Set yet!"));
    // The new card's table stays at the generic 5000, although the reply was recognised as a
    // particular model.
    EXPECT_EQ(card->cvlDev->DeviceId, 5000);

    const auto motorola = factory.createPhone(QStringLiteral("motorola V3\r\n351234567890123\r\nOK"));
    ASSERT_TRUE(dynamic_cast<PhoneMotorola*>(motorola.get()));
    EXPECT_EQ(motorola->mStrImeiValue, QStringLiteral("351234567890123")) << "the IMEI stays with the device";
    EXPECT_EQ(motorola->mModemName, QStringLiteral("Not Set yet!"));
    EXPECT_NE(motorola->cvlDev, Devices().mPhone->cvlDev);

    // Compares the pointers: a change made through the result also changes the current device.
    EXPECT_EQ(factory.createPhone(QStringLiteral("Nokia 6230\r\nOK")), Devices().mPhone) << "the very same object";
}

TEST_F(Identification, MotorolaAsksWithAti2AndAlwaysNamesItsMaker)
{
    PhoneMotorola phone;
    // Relies on the long query names that the fixture's reset puts into GMI and GMM.
    EXPECT_EQ(phone.getGMR_GMI_GMM(), QStringLiteral("ATI2+CGMI;+CGMM\r"));
    GMI = QStringLiteral("+GMI");
    GMM = QStringLiteral("+GMM");
    EXPECT_EQ(phone.getGMR_GMI_GMM(), QStringLiteral("ATI2+GMI;+GMM\r"));

    FIRMWARE = QStringLiteral("old");
    // The maker line reads "Acme Motorola Inc", but BRAND gets the fixed text MOTOROLA. Finding
    // the word is enough, and the line itself is not kept.
    phone.extractGMR_GMI_GMM(QStringLiteral("ATI2+CGMI;+CGMM\r\r\nR374\r\n\r\nAcme Motorola Inc\r\n\r\nV3\r\n\r\nOK\r\n"));
    EXPECT_EQ(BRAND, QStringLiteral("MOTOROLA"));
    EXPECT_EQ(MODEL, QStringLiteral("V3"));
    EXPECT_EQ(FIRMWARE, QStringLiteral("R374"));

    // The firmware R1 is in the reply, but the z8 in the model name clears it after parsing.
    phone.extractGMR_GMI_GMM(QStringLiteral("\r\nR1\r\n\r\nMOTOROLA\r\n\r\nmotoz8\r\n\r\nOK\r\n"));
    EXPECT_EQ(MODEL, QStringLiteral("motoz8"));
    EXPECT_EQ(FIRMWARE, QString()) << "z8 in any case empties the firmware";

    // Without MOTOROLA nothing is parsed; a model left from before still empties the firmware.
    MODEL = QStringLiteral("v8 left over");
    // Brand and firmware get known values, so that a kept text can be told from an emptied one.
    BRAND = QStringLiteral("kept");
    FIRMWARE = QStringLiteral("R2");
    // R9 is not picked up, as this reply is not parsed. The model check still runs, finds v8 in
    // the old MODEL and clears R2, so the outcome depends on what an earlier call left in that
    // global.
    phone.extractGMR_GMI_GMM(QStringLiteral("\r\nR9\r\n\r\nACME\r\n\r\nGX\r\n\r\nOK\r\n"));
    EXPECT_EQ(MODEL, QStringLiteral("v8 left over"));
    EXPECT_EQ(BRAND, QStringLiteral("kept"));
    EXPECT_EQ(FIRMWARE, QString());
}

}  // namespace
}  // namespace cvl::testing
