// Scenario files: the shipped ones load, bad ones are refused with a message naming the field.
#include "pdu.h"
#include "scenario.h"
#include "testsupport/testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace modemsim;

// Checks how scenario JSON becomes a Scenario or is refused, how vendor commands are matched, and
// how message PDUs decode. Scenario::fromFile and fromJson return an optional and fill an error
// string on refusal, so the tests look at both. Shipped scenarios must also hold decodable
// messages and name log files that exist, while broken ones must fail with a text that points at
// the fault. The tests share no state and run no simulator.
TEST(Scenario, ShippedScenariosLoad)
{
    QDir dir(MODEMSIM_SCENARIOS);
    const QStringList files = dir.entryList({"*.json"});
    // A wrong or empty folder would give an empty list, and the loop below would then pass without
    // checking a file.
    ASSERT_GE(files.size(), 4);
    for (const QString& f : files) {
        QString error;
        auto s = Scenario::fromFile(dir.filePath(f), &error);
        // ASSERT stops here because the lines below dereference s.
        ASSERT_TRUE(s.has_value()) << error.toStdString();
        EXPECT_FALSE(s->ports.isEmpty()) << f.toStdString();
        for (const StoredSms& m : s->messages)
            EXPECT_TRUE(pdu::decode(m.pdu).has_value()) << f.toStdString() << " " << m.pdu.toStdString();
        for (const PortSpec& p : s->ports) {
            if (p.role == PortSpec::Role::Nmea) {
                // The path is tested as it stands, so loading must already have made it usable
                // from the test's working directory.
                EXPECT_TRUE(QFile::exists(p.nmeaFile)) << p.nmeaFile.toStdString();
            }
        }
    }
}

TEST(Scenario, BadScenariosAreRefusedWithTheField)
{
    // The error is a fragment to be found in the message, not the whole text. The wording around
    // it may change, but the field path must stay, with list positions counted from zero as in
    // ports[0].name.
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"[1]", "must be a JSON object"},
        {"{\"sim\": ", "not valid JSON"},
        {R"({"sim": {"state": "locked"}})", "sim.state"},
        {R"({"sim": {"pinAttempts": "3"}})", "sim.pinAttempts"},
        {R"({"simm": {}})", "unknown key \"simm\""},
        {R"({"ports": [{"name": "a b"}]})", "ports[0].name"},
        {R"({"ports": [{"name": "gps", "role": "nmea"}]})", "needs a \"file\""},
        {R"({"ports": [{"name": "a"}, {"name": "a"}]})", "used twice"},
        {R"({"ports": [{"name": "gps", "role": "nmea", "file": "x", "restartOn": "("}]})", "ports[0].restartOn"},
        {R"({"network": {"technology": "5G"}})", "network.technology"},
        {R"({"network": {"operator": "26202"}})", "not in network.operators"},
        {R"({"sms": {"messages": [{"pdu": "0G"}]}})", "sms.messages[0].pdu"},
        {R"({"sms": {"storages": {"SM": 2}, "messages": [{"index": 3, "pdu": "00"}]}})", "outside the storage"},
        {R"({"vendor": [{"reply": "x"}]})", "exactly one of"},
        {R"({"vendor": [{"match": "(", "reply": "x"}]})", "bad regular expression"},
        {R"({"faults": [{"command": "+CSQ", "kind": "explode"}]})", "faults[0].kind"},
        {R"({"faults": [{"command": "+CSQ", "kind": "error", "port": "nope"}]})", "port \"nope\""},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by the case before cannot satisfy the check.
        QString error;
        EXPECT_FALSE(Scenario::fromJson(c.json, QString(), &error).has_value()) << c.json;
        EXPECT_TRUE(error.contains(c.error)) << c.json << " gave " << error.toStdString();
    }
}

TEST(Scenario, CommandsMatchNormalised)
{
    QString error;
    auto s = Scenario::fromJson(R"({"vendor": [{"command": "at+cops=?", "reply": "x"}, {"match": "\\^SYS.*"}]})", {}, &error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    // The scenario wrote at+cops=? and the command arrives as +cops =?, so prefix, letter case and
    // the space must not matter. The query +COPS? is another command and must not match.
    EXPECT_TRUE(s->vendor[0].match.matches(normaliseCommand("+cops =?")));
    EXPECT_FALSE(s->vendor[0].match.matches("+COPS?"));
    EXPECT_TRUE(s->vendor[1].match.matches("^SYSINFO"));
    // The expression has to fit from the start of the command: \^SYS.* takes ^SYSINFO, but not the
    // same text after an X.
    EXPECT_FALSE(s->vendor[1].match.matches("X^SYSINFO"));
    // Only the part outside the quotes is changed; the small letters and the space inside them
    // belong to the value.
    EXPECT_EQ(normaliseCommand("+cpin=\"abc def\""), "+CPIN=\"abc def\"");
}

// The real PDUs of the shared test data decode to what their sources assert. The simulator reads
// whole delivered messages: cases of another direction, without a number or a text, or parts of a
// concatenated message are no input it takes.
TEST(Scenario, PduHeadersOfRealMessages)
{
    const QJsonArray cases = testsupport::testdataArray(QStringLiteral("sms-pdus.json"));
    // Counts the cases that pass the filter and decode. Without the check at the end, data in
    // which no case fits would let the test pass without comparing anything.
    int checked = 0;
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject();
        const QJsonObject exp = c.value("expected").toObject();
        if (c.value("direction").toString() != "deliver" || !exp.value("number").isString() ||
            !exp.value("text").isString() || exp.contains("concat"))
            continue;
        // Holds the position and the full case, so a failure can be traced in the data file
        // without a debugger.
        const std::string where =
            "sms-pdus.json case " + std::to_string(i) + ": " + QJsonDocument(c).toJson(QJsonDocument::Compact).toStdString();
        auto m = pdu::decode(c.value("pdu").toString().toLatin1());
        if (!m) {
            // Records the failure and goes on, so one run reports each message that does not
            // decode.
            ADD_FAILURE() << "not decoded: " << where;
            continue;
        }
        EXPECT_EQ(m->address, exp.value("number").toString()) << where;
        // A data coding scheme of 0 is the GSM 7-bit default alphabet. For other schemes only the
        // address is compared, though the case still counts as checked.
        if (m->dcs == 0) {
            EXPECT_EQ(m->text, exp.value("text").toString()) << where;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no delivered message in the data";
}
