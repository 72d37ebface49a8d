// The probe tool as a program: its dump and its answers to device descriptions.
#include "cvl/catalogueengine.h"

#include <testsupport/application.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Result of one run of the tool: its exit code and its standard output cut into lines, without the
// empty ones at the end.
struct ProbeRun {
    int exitCode;
    QList<QByteArray> lines;
};

ProbeRun runProbe(const QStringList& args, const QByteArray& input = {})
{
    testsupport::ensureCoreApplication("cvl_phone_catalogue_tests");
    QProcess p;
    p.start(QStringLiteral(CVL_PROBE_TOOL), args);
    p.write(input);
    // Closing the channel gives the tool its end of input; a reader of standard input would
    // otherwise wait on until the 30 second limit.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    // Output that ends in a newline leaves an empty last piece: "a\nb\n" splits into three, and
    // two remain. Empty lines in the middle stay and count.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return {p.exitCode(), lines};
}

TEST(CatalogueProbeTool, DumpsEveryLineOfTheTables)
{
    const ProbeRun r = runProbe({QStringLiteral("--dump")});
    EXPECT_EQ(r.exitCode, 0);
    // The expected count comes from the library's own dumpLines, so new table rows need no change
    // here.
    EXPECT_EQ(r.lines.size(), static_cast<qsizetype>(cvl::catalogue::dumpLines().size()));
}

TEST(CatalogueProbeTool, AnswersEachDeviceLine)
{
    const ProbeRun r = runProbe({}, R"({"BRAND":"HALVIK","MODEL":"TR640G"}
{"BRAND":"SIEMENS","MODEL":"SL45"}
not json
{"BRAND":"ACME","MODEL":"X1","phone":{"DeviceId":5106}}
{"BRAND":"ARDENO","MODEL":"Korvane HSDPA Modem","identification":"ARDENO Korvane HSDPA Modem 356789012345678,FT"}
)");
    // One answer per input line and in the same order, so r.lines[2] belongs to the malformed
    // third line. That line gets an answer too and does not stop the two after it, but it turns
    // the exit code to 1.
    ASSERT_EQ(r.lines.size(), 5);
    EXPECT_EQ(r.exitCode, 1) << "a line that is no JSON object";

    const QJsonObject modem = QJsonDocument::fromJson(r.lines[0]).object();
    EXPECT_EQ(modem.value("catalogue").toString(), QStringLiteral("GetHalvikModem"));
    // isNull holds only for an explicit JSON null; a missing key reads as undefined and would
    // fail.
    EXPECT_TRUE(modem.value("quit").isNull());
    EXPECT_EQ(modem.value("ModemTyp").toInt(), 14);
    EXPECT_EQ(modem.value("index_list").toString(), QStringLiteral("0;4;10;17;18;19;20;"));
    EXPECT_EQ(modem.value("recvStrFilter").toString(), QStringLiteral("ReceiveStrFilterHalvik"));
    EXPECT_EQ(modem.value("GQREQ").toObject().value("MEAN").toInt(), 10);
    const QJsonObject phone = modem.value("phone").toObject();
    EXPECT_EQ(phone.value("class").toString(), QStringLiteral("PhoneHalvikTR310"));
    EXPECT_EQ(phone.value("DeviceId").toInt(), 5119);
    EXPECT_EQ(phone.value("mModemPrettyName").toString(), QStringLiteral("Halvik TR640g"));
    EXPECT_TRUE(phone.value("sharedTable").toBool());

    const QJsonObject unknown = QJsonDocument::fromJson(r.lines[1]).object();
    // The default of -1 keeps a missing or null value from passing as the expected 0.
    EXPECT_EQ(unknown.value("quit").toInt(-1), 0);
    EXPECT_EQ(unknown.value("messages").toArray().size(), 1);

    EXPECT_TRUE(QJsonDocument::fromJson(r.lines[2]).object().contains("error"));

    const QJsonObject none = QJsonDocument::fromJson(r.lines[3]).object();
    EXPECT_TRUE(none.value("catalogue").isNull());
    EXPECT_EQ(none.value("Modem_found").toInt(-1), 0);
    // No catalogue is chosen for this brand, so the DeviceId given in the input's phone object
    // comes back unchanged.
    EXPECT_EQ(none.value("phone").toObject().value("DeviceId").toInt(), 5106);

    // The identification reply makes the card object whose detail names the device.
    const QJsonObject card = QJsonDocument::fromJson(r.lines[4]).object();
    EXPECT_EQ(card.value("Modem_Name").toString(), QStringLiteral("ARDENO Korvane MAX 7.2 READY"));
    EXPECT_EQ(card.value("phone").toObject().value("class").toString(), QStringLiteral("PhoneArdeno3G"));
    EXPECT_EQ(card.value("phone").toObject().value("DeviceId").toInt(), 5056);
}

}  // namespace
