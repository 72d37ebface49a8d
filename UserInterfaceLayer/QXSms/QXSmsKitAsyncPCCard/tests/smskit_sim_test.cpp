// The SMS kit facade and the message and phone-book scripts end to end, against the modem
// simulator on a pseudo-terminal.
#include "smskit/QXSmsKitAsync.h"
#include "smskit/Constants.h"
#include "smskit/userdefaults.h"

#include "testdata.h"
#include "testsupport/application.h"
#include "testsupport/pump.h"

#include "testsupport/testdata.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gammu.h>
#include <modemsim/fixture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace smskit;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// An index outside the array gives an empty string, because Qt answers it with an undefined value.
QString testPdu(int i)
{
    const QJsonArray testdataRows = testsupport::testdataArray(QStringLiteral("sms-pdus.json"));
    return testdataRows.at(i).toObject().value("pdu").toString();
}

QString realReplyLine(const char* command, const char* sourcePart, const char* startsWith)
{
    const QJsonArray testdataRows = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    for (const QJsonValue& v : testdataRows) {
        const QJsonObject o = v.toObject();
        // Only the part before the first line break is compared and returned, so the lines that
        // follow in the recorded reply are cut off.
        const QString reply = o.value("reply").toString().section(QStringLiteral("\r\n"), 0, 0);
        if (o.value("command").toString() == QLatin1String(command)
            && o.value("source").toString().contains(QLatin1String(sourcePart)) && reply.startsWith(startsWith))
            return reply;
    }
    // An empty result means that no recording matched; the memory usage test checks for this
    // before it uses the reply.
    return {};
}

// Builds one entry for the simulator's message list. The status is the text form such as "REC
// READ", not the number used in AT+CMGL.
QJsonObject stored(const QString& pdu, int index, const char* status, const char* storage = "SM")
{
    return {{"storage", storage}, {"index", index}, {"status", status}, {"pdu", pdu}};
}

// A draft without a recipient: SUBMIT, destination of no digits, text "hi".
const char* const kDraftWithoutAddress = "0001000081000002E834";

// Turns each client callback into a short text in calls, so that a test can compare the whole
// order of reports at once. Reports that end a request also raise ends, the number waitForEnd()
// waits on, while the data itself is kept in the other fields.
struct Recorder : smsKitAsync {
    QStringList calls;
    // The map is sorted by box name, which also fixes the order in which read() joins the boxes:
    // drafts, inbox, sent.
    std::map<QString, QVariantList> boxes;
    QVariantList deleted;
    // Empty both before any report and after a failed one; the text "memory none" in calls tells
    // the two apart.
    std::optional<QVariantList> mems;
    int ends = 0;
    void smsKitReadingProgress(QXSmsKitAsync*, float p) override { calls << QStringLiteral("progress %1").arg(p); }
    void smsKitReadingBoxData(QXSmsKitAsync*, const QVariantList& l, const QString& box) override
    {
        calls << QStringLiteral("%1 %2").arg(box).arg(l.size());
        boxes[box] = l;
    }
    void smsKitReadingFinished(QXSmsKitAsync*, int c) override { end(QStringLiteral("read %1").arg(c)); }
    void smsKitMessageDeleted(QXSmsKitAsync*, const QVariantMap& m) override
    {
        calls << QStringLiteral("deleted");
        deleted << m;
    }
    void smsKitMessageDeletingFinished(QXSmsKitAsync*, int c) override { end(QStringLiteral("deleting %1").arg(c)); }
    void smsKitMessagePartSent(QXSmsKitAsync*) override { calls << QStringLiteral("part"); }
    void smsKitSendTextMessageFinished(QXSmsKitAsync*, int c) override { end(QStringLiteral("send %1").arg(c)); }
    void smsKitMemoryUsage(QXSmsKitAsync*, const std::optional<QVariantList>& m) override
    {
        mems = m;
        end(m ? QStringLiteral("memory") : QStringLiteral("memory none"));
    }
    void smsKitWillCloseChannel(int) override {}
    void end(const QString& what)
    {
        calls << what;
        ++ends;
    }
    // A fresh object is assigned over this one, so the counter and the boxes are reset too, while
    // the address the kit holds as its callback stays the same.
    void clear()
    {
        *this = Recorder();
    }
};

class SmsKit : public ::testing::Test {
protected:
    // Only the environment is set up here. The simulator and the kit come from start(), which each
    // test calls with the messages and faults it needs.
    void SetUp() override
    {
        testsupport::ensureCoreApplication("qxsmskit_kit_tests");
        ASSERT_TRUE(root.isValid());
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        // The kit goes first, while the simulator, the recorder and the lock directory setting are
        // still there.
        kit.reset();
        ::unsetenv("CORVILO_ROOT");
    }

    // The stick on ttyUSB0 holding these messages, with changes to its scenario, and a kit on it.
    void start(const QJsonArray& messages = {}, const QJsonObject& changes = {},
               const QString& family = QStringLiteral("hv"))
    {
        QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(modemsim::stickOnTtyUSB0())).object();
        // QJson objects are values, so the changed part has to be written back into the scenario.
        // The other settings under "sms" stay as they were.
        QJsonObject sms = o["sms"].toObject();
        sms["messages"] = messages;
        o["sms"] = sms;
        // Changes replace whole top-level keys and are applied last, so an "sms" key among them
        // would also replace the messages set above.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            o[it.key()] = it.value();
        // Tests call start() several times for their rows. The earlier kit must let go of the port
        // before its simulator stops and a new one starts.
        kit.reset();
        sim.stop();
        // A failed start leaves only this function, before a kit is built.
        ASSERT_TRUE(sim.startJson(QJsonDocument(o).toJson().toStdString())) << sim.error();
        kit = std::make_unique<QXSmsKitAsync>();
        kit->setFamily(family);
        kit->setCallback(&client);
        // The kit is given the path of the simulator's link, not a fixed device name.
        kit->setFilename(QString::fromStdString(sim.link("modem")));
        kit->setDeviceType(2);
    }
    // Waits for `ends` end reports, then a little longer for any extra one.
    void waitForEnd(int ends = 1, int ms = 30000)
    {
        // The count runs from the last client.clear(), so a second request without a clear must
        // wait for 2. When the time runs out this simply returns, and the test's own checks have
        // to notice.
        testsupport::pumpUntil([&] { return client.ends >= ends; }, ms);
        testsupport::pumpUntil([] { return false; }, 100);
    }
    // Clears the recorder, runs one reading to its end and joins the boxes into one list. The
    // calls and boxes of that reading remain in client for further checks.
    QVariantList read()
    {
        client.clear();
        kit->startReading();
        waitForEnd();
        QVariantList all;
        for (const auto& [box, list] : client.boxes)
            all += list;
        return all;
    }
    std::vector<std::string> received() { return sim.received("modem"); }
    int storedOnDevice()
    {
        const std::string state = sim.control("state");
        // The 7 skips the length of "stored="; stoi then stops at the first character that is not
        // a digit.
        return std::stoi(state.substr(state.find("stored=") + 7));
    }

    QTemporaryDir root;
    modemsim::Sim sim;
    Recorder client;
    // Declared last so that it is destroyed before the recorder it calls and the simulator it
    // talks to.
    std::unique_ptr<QXSmsKitAsync> kit;
};

// The PDUs the simulator sent, decoded by libgammu: text (joined in part order), TP-MR and the
// concatenation references.
struct SentMessage {
    QString text;
    std::set<int> references;
    std::set<int> concatenation;
    int parts = 0;
};
// Takes the simulator's answer, "OK" followed by PDUs in hex, separated by spaces. Texts are kept
// by part number, so the parts of one message join correctly in whatever order they were sent.
// Pass one message at a time: two unsplit messages would share a part number, and the later text
// would replace the earlier.
SentMessage decodeSent(const std::string& sentReply)
{
    SentMessage out;
    std::map<int, QString> parts;
    QStringList pdus = QString::fromStdString(sentReply).split(u' ', Qt::SkipEmptyParts);
    pdus.removeFirst();  // "OK"
    for (const QString& hex : pdus) {
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        auto message = std::make_unique<GSM_SMSMessage>();
        size_t end = 0;
        // A PDU that libgammu cannot decode is reported, and the loop goes on with the others.
        EXPECT_EQ(GSM_DecodePDUFrame(GSM_GetGlobalDebug(), message.get(),
                                     reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()),
                                     &end, TRUE),
                  ERR_NONE);
        QString text;
        // libgammu keeps text as two bytes per character, high byte first, ended by two zero
        // bytes: 00 48 is "H". The check of i + 1 keeps the pair inside the array.
        for (int i = 0; i + 1 < int(sizeof(message->Text)) && (message->Text[i] || message->Text[i + 1]); i += 2)
            text += QChar(char16_t(message->Text[i] << 8 | message->Text[i + 1]));
        parts[message->UDH.PartNumber] = text;
        out.references.insert(message->MessageReference);
        // A message without a user data header has no concatenation reference. Leaving it out
        // keeps the set empty instead of adding a meaningless 0.
        if (message->UDH.Type != UDH_NoUDH)
            out.concatenation.insert(message->UDH.ID8bit);
        ++out.parts;
    }
    for (const auto& [n, t] : parts)
        out.text += t;
    return out;
}

}  // namespace

// ---- reading ----

TEST_F(SmsKit, ReadsTheInboxDraftsAndSentBoxInOrder)
{
    // Two received messages and one sent message are stored, but no draft. An empty box makes no
    // call, so the expected order below has nothing about drafts between "progress 60" and
    // "progress 90".
    start({stored(testPdu(1), 1, "REC UNREAD"), stored(testPdu(25), 2, "REC READ"), stored(testPdu(17), 3, "STO SENT")});
    const QVariantList first = read();
    EXPECT_EQ(client.calls, (QStringList{"progress 5", "progress 30", "inbox 2", "progress 60", "progress 90", "sent 1",
                                         "read 0"}));
    const auto commands = received();
    for (const char* command : {"AT+CPMS=?", "AT+CMGF=0", "AT+CPMS=\"SM\"", "AT+CMGL=0", "AT+CMGL=1",
                                "AT+CPMS=\"ME\"", "AT+CMGL=2", "AT+CMGL=3"})
        EXPECT_THAT(commands, Contains(std::string(command)));
    // Each status is listed once per memory, hence two listings.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CMGL=0"), 2);  // SM and ME

    const QVariantMap hello = client.boxes["inbox"].at(0).toMap();
    EXPECT_EQ(hello.value("message").toString(), "hellohello");
    EXPECT_EQ(hello.value("number").toString(), "+18005551212");
    // A number without a known name gets this fixed German text, which means "no name yet".
    EXPECT_EQ(hello.value("name").toString(), "noch kein Name");
    EXPECT_EQ(hello.value("memory").toString(), "SM");
    EXPECT_EQ(hello.value("memIndexes").toString(), "1");
    EXPECT_EQ(hello.value("multiPartMessageRef").toString(), "");
    EXPECT_EQ(hello.value("specialChars").toBool(), false);
    // The comparison is made in UTC, so it does not depend on the zone the tests run in.
    EXPECT_EQ(hello.value("date").toDateTime(), QDateTime(QDate(2011, 1, 1), QTime(12, 34, 56), QTimeZone::utc()));
    const QVariantMap sent = client.boxes["sent"].at(0).toMap();
    EXPECT_EQ(sent.value("message").toString(), "Timestamp validity test");
    // A sent message has no date at all; the key is missing rather than empty.
    EXPECT_FALSE(sent.contains("date"));

    // The unread messages are read now; the dictionaries stay the same.
    EXPECT_EQ(read(), first);
}

TEST_F(SmsKit, JoinsPartsStoredOutOfOrderAndNamesADraftWithoutRecipient)
{
    using namespace smskit::test;
    // The three parts share time stamp, reference 17 and a total of 3, which is what lets them be
    // joined; only text and part number differ.
    const auto part = [](const char* text, int number) {
        return QString::fromStdString(deliverPdu(septetsOf(text), "11101021436500", 17, 3, number));
    };
    // Indexes 4, 5 and 6 hold parts 2, 1 and 3. Joining in the order of storage would give "two
    // one three", so the part numbers must decide.
    start({stored(part("two ", 2), 4, "REC READ"), stored(part("one ", 1), 5, "REC UNREAD"),
           stored(part("three", 3), 6, "REC READ"), stored(kDraftWithoutAddress, 7, "STO UNSENT")});
    read();
    ASSERT_EQ(client.boxes["inbox"].size(), 1);
    const QVariantMap joined = client.boxes["inbox"].at(0).toMap();
    EXPECT_EQ(joined.value("message").toString(), "one two three");
    QStringList indexes = joined.value("memIndexes").toString().split(',');
    // The order of the indexes in the joined message is not part of this check, so they are sorted
    // first.
    indexes.sort();
    EXPECT_EQ(indexes, (QStringList{"4", "5", "6"}));
    EXPECT_EQ(joined.value("multiPartMessageRef").toString(), "17");
    ASSERT_EQ(client.boxes["drafts"].size(), 1);
    const QVariantMap draft = client.boxes["drafts"].at(0).toMap();
    EXPECT_EQ(draft.value("name").toString(), localizedText("draftString"));
    EXPECT_EQ(draft.value("number").toString(), "");
    EXPECT_EQ(draft.value("message").toString(), "hi");
}

TEST_F(SmsKit, ARefusedDraftsListing)
{
    // Refused on every memory: no drafts list at all, except on "motorola", where it is empty.
    const QJsonArray refused{QJsonObject{{"match", "\\+CMGL=2"}, {"kind", "cms"}, {"code", 302}}};
    for (const char* family : {"hv", "motorola"}) {
        start({stored(testPdu(1), 1, "REC READ")}, {{"faults", refused}}, family);
        read();
        // The same refusal ends the reading with -1 for "hv" and with 0 for "motorola". In both
        // cases the inbox, which was read before it, has already been handed over.
        EXPECT_EQ(client.calls.last(), family == std::string("hv") ? "read -1" : "read 0") << family;
        EXPECT_THAT(client.calls, Contains(QStringLiteral("inbox 1")));
    }
}

TEST_F(SmsKit, OneModelReadsTheInboxWithAllThreeMemoriesOnTheSim)
{
    start();
    // The ID alone switches the inbox to selecting all three memories in one command. The other
    // boxes still use the short form, which the count of 2 below shows.
    kit->setTessaroID(5147);
    read();
    const auto commands = received();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CPMS=\"SM\",\"SM\",\"SM\""), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CPMS=\"SM\""), 2);  // drafts and sent box
}

TEST_F(SmsKit, FamiliesWithoutAReadOrDeleteProcedureEndAtOnce)
{
    for (const char* family : {"lg", "lg3", "samsung"}) {
        start({}, {}, family);
        client.clear();
        kit->startReading();
        // There is no wait before this check, so the end report has to come from within
        // startReading().
        EXPECT_EQ(client.calls, QStringList{"read -1"}) << family;
        client.clear();
        // The call returns true although the deletion ends with -1: the result says that a report
        // comes, not that the deletion worked.
        EXPECT_TRUE(kit->removeMessages({QVariantMap{{"memory", "SM"}, {"memIndexes", "1"}}}));
        EXPECT_EQ(client.calls, QStringList{"deleting -1"}) << family;
        EXPECT_TRUE(received().empty());
    }
}

// ---- sending ----

TEST_F(SmsKit, RecipientsAndTextAreCheckedBeforeAnyCommand)
{
    start();
    // A recipient fails with -5 for a letter, a plus that is not in front or an empty string, and
    // one bad recipient refuses the whole list. An empty text fails with -4. Spaces and a slash in
    // a number are allowed.
    struct Row {
        QStringList to;
        const char* text;
        const char* end;
    } rows[] = {
        {{"+49a170"}, "x", "send -5"},       {{"+49 170 1234", "49+170"}, "x", "send -5"},
        {{""}, "x", "send -5"},              {{"+49 170 1234", "0170/1234"}, "", "send -4"},
    };
    for (const Row& row : rows) {
        client.clear();
        kit->sendTextMessage(row.text, row.to, false);
        EXPECT_EQ(client.calls, QStringList{row.end}) << row.to.join(';').toStdString();  // before the call returned
    }
    EXPECT_TRUE(received().empty());

    client.clear();
    kit->sendTextMessage("hello", {"-"}, false);  // passes the check, but has no digits to send to
    waitForEnd();
    EXPECT_EQ(client.calls, QStringList{"send -1"});
    client.clear();
    kit->sendTextMessage("hello", {"+49 170 1234", "0170/1234"}, false);
    waitForEnd();
    // Two recipients give one "part" each but a single end report for the whole request.
    EXPECT_EQ(client.calls, (QStringList{"part", "part", "send 0"}));
}

TEST_F(SmsKit, ALongTextGoesOutInPartsUnderOneReference)
{
    start();
    // The stored value is the reference the next message will take. With 254 the test starts at
    // the last one before the wrap.
    ASSERT_TRUE(UserDefaults::setValue("lastMessageReference", 254));
    // A single message holds 160 GSM characters, and a part with a concatenation header holds 153.
    // The 200 characters therefore split into 153 and 47.
    const QString text = QString(200, u'x').replace(0, 5, "Hallo");
    kit->sendTextMessage(text, {"+491701234567"}, false);
    waitForEnd();
    EXPECT_EQ(client.calls, (QStringList{"part", "part", "send 0"}));
    EXPECT_EQ(UserDefaults::value("lastMessageReference").toInt(), 255);

    std::vector<std::string> commands = received();
    // The echo command comes first and is dropped, so that the indexes below start at the script's
    // own first command.
    commands.erase(commands.begin());  // ATE0
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "AT+CPMS=?");
    EXPECT_EQ(commands[1], "AT+CPMS=\"ME\",\"ME\",\"ME\"");
    EXPECT_EQ(commands[2].rfind("AT+CMGS=", 0), 0u);  // the simulator checks each length
    EXPECT_EQ(commands[3].rfind("AT+CMGS=", 0), 0u);

    const SentMessage sent = decodeSent(sim.control("sent"));
    EXPECT_EQ(sent.parts, 2);
    EXPECT_EQ(sent.text, text);
    // Both parts carry the same message reference, and it equals the concatenation reference. A
    // set with one element proves this for the two parts together.
    EXPECT_EQ(sent.references, std::set<int>{254});
    EXPECT_EQ(sent.concatenation, std::set<int>{254});

    // 255 is never used: the next message takes 0.
    client.clear();
    kit->sendTextMessage("kurz", {"+491701234567"}, false);
    waitForEnd();
    // The stored 255 is turned into 0 for this message, and 1 is saved for the one after it.
    EXPECT_EQ(UserDefaults::value("lastMessageReference").toInt(), 1);
    const std::string all = sim.control("sent");
    // The simulator's list still holds the first message, so only the PDU after the last space is
    // taken. The "OK " in front is added because decodeSent() drops the first word.
    EXPECT_EQ(decodeSent("OK " + all.substr(all.rfind(' ') + 1)).references, std::set<int>{0});
}

TEST_F(SmsKit, TheServiceCentreOfTheDefaultsWinsElseTheDevicesOwn)
{
    start();
    kit->sendTextMessage("a", {"+491701234567"}, false);
    waitForEnd();
    ASSERT_TRUE(UserDefaults::setValue("smscAddress", "+491722270333"));
    kit->sendTextMessage("b", {"+491701234567"}, false);
    // The recorder was not cleared after the first message, so the second end report is number 2.
    waitForEnd(2);
    // The script's own argument counts only without a stored one.
    int reports = 0;
    // These two messages go directly to the device object and past the kit's client, so the test
    // counts their success reports itself.
    const auto count = SXRCommDevice::getInvocation([&](const QXNotification& n) {
        reports += n.name == QLatin1String(kCommandSuccessful);
    });
    kit->commDevice().sendTextMessage("c", {"+491701234567"}, false, "+4911", count);
    testsupport::pumpUntil([&] { return reports == 1; }, 20000);
    // An invalid value removes the stored service centre, and only then does the "+4911" passed to
    // the next call take effect.
    ASSERT_TRUE(UserDefaults::setValue("smscAddress", QVariant()));
    kit->commDevice().sendTextMessage("d", {"+491701234567"}, false, "+4911", count);
    testsupport::pumpUntil([&] { return reports == 2; }, 20000);
    QStringList pdus = QString::fromStdString(sim.control("sent")).split(' ');
    // The answer's leading "OK" plus four PDUs.
    ASSERT_EQ(pdus.size(), 5);
    // A length of 00 means that the PDU names no service centre, so the device uses its own.
    EXPECT_TRUE(pdus[1].startsWith("0011")) << pdus[1].toStdString();
    // The length 07 counts the type 91 and six bytes of digits, swapped in pairs: 491722270333
    // becomes 94 71 22 72 30 33. The last PDU has 03 91 94 11 for 4911 in the same way.
    EXPECT_TRUE(pdus[2].startsWith("0791947122723033")) << pdus[2].toStdString();
    EXPECT_TRUE(pdus[3].startsWith("0791947122723033")) << pdus[3].toStdString();
    EXPECT_TRUE(pdus[4].startsWith("03919411")) << pdus[4].toStdString();
}

TEST_F(SmsKit, FamilyVariantsOfSending)
{
    // This device offers no memory in any of the three lists. Sending must still succeed, and a
    // plain "AT" is then among the commands.
    const QJsonArray noMemory{QJsonObject{{"command", "+CPMS=?"}, {"reply", "+CPMS: (),(),()"}}};
    start({}, {{"vendor", noMemory}});
    kit->sendTextMessage("a", {"+491701234567"}, false);
    waitForEnd();
    EXPECT_EQ(client.calls.last(), "send 0");
    EXPECT_THAT(received(), Contains(std::string("AT")));

    // The simulator is given the Z command here because this family sends "atz" before it sets the
    // PDU mode and sends.
    start({}, {{"vendor", QJsonArray{QJsonObject{{"command", "Z"}}}}}, "samsung");
    client.clear();
    kit->sendTextMessage("a", {"+491701234567"}, false);
    waitForEnd();
    EXPECT_EQ(client.calls.last(), "send 0");
    auto commands = received();
    // The search is for lower case, as the family writes it; "ATZ" would not be found.
    const auto atz = std::find(commands.begin(), commands.end(), "atz");
    ASSERT_NE(atz, commands.end());
    EXPECT_EQ(*(atz + 1), "AT+CMGF=0");
    EXPECT_EQ((atz + 2)->rfind("AT+CMGS=", 0), 0u);

    start({}, {}, "motorola");
    client.clear();
    kit->sendTextMessage("a", {"+491701234567"}, false);
    waitForEnd();
    EXPECT_EQ(client.calls, (QStringList{"part", "send 0"}));
    commands = received();
    ASSERT_GE(commands.size(), 6u);
    // Positions are counted from the end, since what comes before differs from the other families.
    // The message is written to memory, sent from place 1 and then deleted there, so nothing may
    // be left on the device.
    EXPECT_EQ((commands.end() - 3)->rfind("AT+CMGW=", 0), 0u);
    EXPECT_THAT(std::vector<std::string>(commands.end() - 2, commands.end()), ElementsAre("AT+CMSS=1", "AT+CMGD=1"));
    EXPECT_EQ(storedOnDevice(), 0);
    EXPECT_EQ(decodeSent(sim.control("sent")).text, "a");
}

TEST_F(SmsKit, AWrongServiceCentreFailsAndTheNextRequestWorks)
{
    // With a count of 1 the simulator refuses only the first attempt. The second, identical
    // request shows that the failure left nothing behind that blocks the queue.
    start({}, {{"faults", QJsonArray{QJsonObject{{"match", "\\+CMGS=.*"}, {"kind", "cms"}, {"code", 330},
                                                 {"count", 1}}}}});
    kit->sendTextMessage("a", {"+491701234567"}, false);
    waitForEnd();
    EXPECT_EQ(client.calls, QStringList{"send -1"});
    client.clear();
    kit->sendTextMessage("a", {"+491701234567"}, false);
    waitForEnd();
    EXPECT_EQ(client.calls, (QStringList{"part", "send 0"}));
}

// ---- deleting ----

TEST_F(SmsKit, DeletesEveryIndexOfAMessageAndPassesOverOnesNoLongerThere)
{
    using namespace smskit::test;
    const auto part = [](const char* text, int number) {
        return QString::fromStdString(deliverPdu(septetsOf(text), "11101021436500", 17, 3, number));
    };
    start({stored(part("two ", 2), 4, "REC READ"), stored(part("one ", 1), 5, "REC READ"),
           stored(part("three", 3), 6, "REC READ"), stored(testPdu(1), 8, "REC READ")});
    const QVariantList messages = read();
    ASSERT_EQ(messages.size(), 2);
    // The joined message covers indexes 4, 5 and 6, while the other message is at 8.
    const QVariantMap joined = messages.at(0).toMap();
    QVariantMap gone = messages.at(1).toMap();
    // The second message now points to an index where nothing is stored. Index 8 itself must stay
    // untouched, which the final count checks.
    gone["memIndexes"] = "9";
    client.clear();
    EXPECT_TRUE(kit->removeMessages({joined, gone}));
    waitForEnd();
    // The missing message gets no "deleted" report, yet the request as a whole still ends with 0.
    EXPECT_EQ(client.calls, (QStringList{"deleted", "deleting 0"}));  // no reading calls meanwhile
    EXPECT_EQ(client.deleted, QVariantList{joined});
    const std::vector<std::string> commands = received();
    const auto first = std::find_if(commands.begin(), commands.end(),
                                    [](const std::string& c) { return c.rfind("AT+CMGD=", 0) == 0; });
    ASSERT_NE(first, commands.end());
    ASSERT_LT(std::distance(first, commands.end()), 100);
    // The memory is selected directly before the first deletion, because AT+CMGD takes an index
    // without naming a memory.
    EXPECT_EQ(*(first - 1), "AT+CPMS=\"SM\"");
    // The three deletions must follow each other without another command between them and in the
    // order given by memIndexes.
    std::vector<std::string> deletes(first, first + 3);
    std::vector<std::string> expected;
    for (const QString& i : joined.value("memIndexes").toString().split(','))
        expected.push_back("AT+CMGD=" + i.toStdString());
    EXPECT_EQ(deletes, expected);
    // Four messages were stored and three parts deleted, so the one at index 8 is left.
    EXPECT_EQ(storedOnDevice(), 1);
}

TEST_F(SmsKit, AStopDuringADeletionGivesTheClientBack)
{
    start({stored(testPdu(1), 1, "REC READ")});
    const QVariantList messages = read();
    ASSERT_EQ(messages.size(), 1);
    client.clear();
    kit->removeMessages(messages);
    // The stop comes before the event loop has run again, so the deletion is cut off at its start.
    // The message must still be there, and the next reading must report to the client again.
    kit->fullStop();
    testsupport::pumpUntil([] { return false; }, 1000);
    EXPECT_TRUE(client.calls.isEmpty());  // nothing more of the stopped request
    EXPECT_EQ(read(), messages);
    EXPECT_EQ(client.calls.first(), "progress 5");
}

TEST_F(SmsKit, DeletingOnAnEmptyDeviceOrNothingAtAll)
{
    start();
    // An empty list is refused with false and without any report, so a caller must not wait for an
    // end here.
    EXPECT_FALSE(kit->removeMessages({}));
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(client.calls.isEmpty());
    // On a device without messages the request is taken but ends with -1, unlike a missing index
    // next to messages that do exist.
    kit->removeMessages({QVariantMap{{"memory", "SM"}, {"memIndexes", "1"}}});
    waitForEnd();
    EXPECT_EQ(client.calls, QStringList{"deleting -1"});
}

TEST_F(SmsKit, ScriptsRefuseBadDeletionsAndASecondInboxRead)
{
    start({stored(testPdu(1), 1, "REC READ")});
    SXRCommDevice& device = kit->commDevice();
    std::vector<QXNotification> reports;
    const auto keep = SXRCommDevice::getInvocation([&](const QXNotification& n) { reports.push_back(n); });
    const QVariantMap good{{"memory", "SM"}, {"memIndexes", "1"}};
    // The first entry is valid and the second names an unknown memory; in the next call the second
    // entry has no indexes. The whole request is refused in both cases, and not even the valid
    // entry is queued.
    device.deleteSmsArray({good, QVariantMap{{"memory", "XX"}, {"memIndexes", "2"}}}, std::nullopt, keep);
    device.deleteSmsArray({good, QVariantMap{{"memory", "ME"}}}, std::nullopt, keep);
    ASSERT_EQ(reports.size(), 2u);  // at once, and nothing queued
    for (const QXNotification& n : reports) {
        EXPECT_EQ(n.name, queuekey::CommandError);
        EXPECT_TRUE(n.userInfo.isEmpty());
    }
    EXPECT_TRUE(device.commandQueue().entries().isEmpty());

    reports.clear();
    device.getMessagesInbox(keep);
    // The second call comes while the first is still running and is passed over in silence: there
    // is one report in all, and the memories are asked for once.
    device.getMessagesInbox(keep);
    testsupport::pumpUntil([&] { return !reports.empty(); }, 20000);
    // Waits on after the first report, so that a late second one would be counted.
    testsupport::pumpUntil([] { return false; }, 300);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, "SXRCommDeviceGetMessagesInboxSequenceFinished");
    const auto commands = received();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CPMS=?"), 1);
    EXPECT_EQ(storedOnDevice(), 1);
}

// ---- memory usage ----

TEST_F(SmsKit, MemoryUsageFromRealReplies)
{
    struct Row {
        QString reply;
        const char* family;
        QVariantList expected;  // "memory none" when empty and `fails`
        bool fails;
    };
    // The key "ist" holds the used places, and "free" is worked out from the other two: 3 of 30
    // leaves 27.
    const auto usage = [](int used, int total, const char* type) {
        return QVariantMap{{"ist", used}, {"max", total}, {"free", total - used}, {"type", type}};
    };
    // A reply has up to three groups of memory, used and total. If a memory comes twice the later
    // figures count, so SM with 1 and then 3 used gives 3. "motorola" reports only the device
    // memory. The second row yields an empty list and still counts as success, while the last
    // reply, cut off in its third group, is a failure.
    const Row rows[] = {
        {realReplyLine("AT+CPMS?", "test_cpms_que", "+CPMS: \"SM\""), "hv", {usage(100, 100, "sim")}, false},
        {realReplyLine("AT+CPMS?", "NokiaN79", "+CPMS"), "hv", {}, false},
        {"+CPMS: \"SM\",1,30,\"ME\",2,100,\"SM\",3,30", "hv", {usage(3, 30, "sim"), usage(2, 100, "device")}, false},
        {"+CPMS: \"SM\",1,30,\"ME\",2,100,\"SM\",3,30", "motorola", {usage(2, 100, "device")}, false},
        {"+CPMS: \"SM\",1,30,\"MT\",2,100,\"SM\",3", "hv", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.toStdString());
        // Guards against a recording that was not found, which would otherwise run the row with an
        // empty reply.
        ASSERT_FALSE(row.reply.isEmpty());
        start({}, {{"vendor", QJsonArray{QJsonObject{{"command", "+CPMS?"}, {"reply", row.reply}}}}}, row.family);
        client.clear();
        kit->getMemoryUsage();
        waitForEnd();
        // The test leaves here if no report came or if there were two, before the stored result is
        // read.
        ASSERT_EQ(client.ends, 1);
        if (row.fails) {
            EXPECT_FALSE(client.mems.has_value());
        } else {
            ASSERT_TRUE(client.mems.has_value());
            EXPECT_EQ(*client.mems, row.expected);
        }
    }
}

// ---- faults ----

TEST_F(SmsKit, EveryRequestEndsOnceWhenThePortDropsOrTheModemFallsSilent)
{
    // Each row places one fault at a different step of a request. For the deletion at +CMGL=0, the
    // reading before it lists that status once on SM and once on ME, so 2 matches are skipped and
    // the fault hits the deletion's own listing.
    struct Row {
        const char* request;
        const char* match;
        const char* kind;
        int skip;  // matches of the reading that fetches the messages to delete
    } rows[] = {
        {"read", "\\+CPMS=\\?", "drop", 0},    {"read", "\\+CMGL=1", "silence", 0},
        {"read", "\\+CMGL=2", "drop", 0},        {"read", "\\+CMGL=3", "silence", 0},
        {"send", "\\+CPMS=.*", "drop", 0},       {"send", "\\+CMGS=.*", "drop", 0},
        {"delete", "\\+CMGL=0", "drop", 2},      {"delete", "\\+CMGD=.*", "silence", 0},
        {"memory", "\\+CPMS\\?", "silence", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.request) + " " + row.match + " " + row.kind);
        // With a count of 1 the fault strikes once. The first round therefore runs into it, and
        // the second repeats the same request without it.
        const QJsonObject fault{{"match", row.match}, {"kind", row.kind}, {"delayMs", 300}, {"count", 1},
                                {"skip", row.skip}};
        start({stored(testPdu(1), 1, "REC READ"), stored(testPdu(25), 2, "REC READ")}, {{"faults", QJsonArray{fault}}});
        const QString request = row.request;
        QVariantMap message;
        if (request == "delete") {
            // The messages to delete come from a reading before the fault.
            client.clear();
            kit->startReading();
            waitForEnd();
            ASSERT_EQ(client.boxes["inbox"].size(), 2);
            message = client.boxes["inbox"].at(0).toMap();
        }
        // Round 0 must end once with an error and round 1 once with success, so the kit has to
        // recover without being built anew.
        for (int round = 0; round < 2; ++round) {
            client.clear();
            if (round == 1) {  // the port is back
                const QString link = QString::fromStdString(sim.link("modem"));
                // After a drop the simulator's link is gone for a while. A request sent before it
                // is back would fail for that reason alone.
                ASSERT_TRUE(testsupport::pumpUntil([&] { return QFileInfo::exists(link); }, 10000));
            }
            if (request == "read")
                kit->startReading();
            else if (request == "send")
                kit->sendTextMessage("a", {"+491701234567"}, false);
            else if (request == "delete")
                kit->removeMessages({message});
            else
                kit->getMemoryUsage();
            // The wait is long because a silent modem ends a request only when the kit's own time
            // limits have run out.
            waitForEnd(1, 40000);
            ASSERT_EQ(client.ends, 1) << client.calls.join(", ").toStdString();
            const QString end = client.calls.last();
            // Failures may end with -1 or -2 depending on the step. Memory usage has no number, so
            // its failure is the report without a list.
            if (round == 0)
                EXPECT_TRUE(end.endsWith(" -1") || end.endsWith(" -2") || end == "memory none") << end.toStdString();
            else
                EXPECT_TRUE(end.endsWith(" 0") || end == "memory") << end.toStdString();
        }
    }
}

// ---- phone book ----

class PhoneBook : public SmsKit {
protected:
    void startDevice(const QString& family, const QJsonObject& changes = {})
    {
        start({}, changes, family);
        // start() builds a new kit, so the pointer from an earlier call is no longer valid and has
        // to be fetched again each time.
        device = &kit->commDevice();
    }
    // Runs one script with a collecting callback and waits for `count` reports, then 200 ms more,
    // so that the size the tests compare also shows surplus reports.
    std::vector<QXNotification> run(const std::function<void(const SmsInvocation&)>& script, size_t count = 1)
    {
        // Shared with the callback, which may still be called after this function has returned.
        auto reports = std::make_shared<std::vector<QXNotification>>();
        script(SXRCommDevice::getInvocation([reports](const QXNotification& n) { reports->push_back(n); }));
        testsupport::pumpUntil([&] { return reports->size() >= count; }, 20000);
        testsupport::pumpUntil([] { return false; }, 200);
        return *reports;
    }
    // A report without a return value gives an invalid QVariant here, which turns into an empty
    // map, list or string in the comparisons.
    static QVariant value(const QXNotification& n) { return n.userInfo.value(commkey::ReturnValue); }
    SXRCommDevice* device = nullptr;
};

TEST_F(PhoneBook, ParametersOfTheSimPhoneBook)
{
    startDevice("hv");
    const auto r = run([&](const SmsInvocation& i) { device->getPhoneBookParameters(i); });
    ASSERT_EQ(r.size(), 1u);
    // All four numbers come from the device's answers; the places count from 1, not from 0.
    EXPECT_EQ(value(r[0]).toMap(), (QVariantMap{{"start", 1}, {"end", 250}, {"maxNumberLength", 40},
                                                {"maxNameLength", 18}}));
    EXPECT_THAT(received(), Contains(std::string("AT+CPBS=\"SM\"")));
}

TEST_F(PhoneBook, AReadSwitchesToUcs2AndBack)
{
    const QVariantList expected{
        QVariantMap{{"name", "Anna"}, {"number", "+491701234567"}, {"simPlace", 1}},
        QVariantMap{{"name", "Bernd"}, {"number", "01721234567"}, {"simPlace", 2}},
        QVariantMap{{"name", "Praxis Dr. Lenz"}, {"number", "+4930123456"}, {"simPlace", 5}},
    };
    startDevice("hv");
    auto r = run([&](const SmsInvocation& i) { device->getPhoneBookEntriesFrom(1, 250, i); });
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(value(r[0]).toList(), expected);
    // The entries are reported while the command that switches the character set back may still be
    // queued. Without this wait the list of commands could end too early.
    testsupport::pumpUntil([&] { return device->commandQueue().isEmpty(); }, 5000);
    auto commands = received();
    const auto read = std::find(commands.begin(), commands.end(), "AT+CPBR=1,250");
    ASSERT_NE(read, commands.end());
    EXPECT_EQ(*(read - 1), "AT+CSCS=\"UCS2\"");
    ASSERT_NE(read + 1, commands.end());
    EXPECT_EQ(*(read + 1), "AT+CSCS=\"00470053004D\"");  // "hv" names the set in UCS2 hex
    // The set found at the start is remembered as IRA, although "hv" goes back to GSM.
    EXPECT_EQ(device->origEncoding(), "IRA");

    startDevice("nokia");
    r = run([&](const SmsInvocation& i) { device->getPhoneBookEntriesFrom(1, 2, i); });
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(value(r[0]).toList().size(), 2);
    EXPECT_EQ(value(r[0]).toList().at(0).toMap().value("name"), "Anna");
    testsupport::pumpUntil([&] { return device->commandQueue().isEmpty(); }, 5000);
    // "nokia" returns to the remembered set and names it in plain text, not in hex.
    EXPECT_EQ(received().back(), "AT+CSCS=\"IRA\"");
}

TEST_F(PhoneBook, WritesWithTheTypeOfTheNumberAndDeletesByIndex)
{
    startDevice("hv");
    // Three reports are awaited: one for each entry and a closing one with the success text.
    auto r = run([&](const SmsInvocation& i) {
        device->writeNewPhoneBookEntries({QVariantMap{{"name", "Zoë"}, {"number", "004930555"}},
                                          QVariantMap{{"name", "Kurt"}, {"number", "0301234"}}}, i);
    }, 3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(value(r[2]).toString(), kCommandSuccessful);
    // Four hex digits stand for one character, and 002B is the plus. The leading 00 of 004930555
    // has been turned into a plus, which also makes the type 145; 0301234 keeps its zero and gets
    // 129.
    const std::string hexPlus49 = "002B0034003900330030003500350035";
    EXPECT_THAT(received(), Contains("AT+CPBW=,\"" + hexPlus49 + "\",145,\"005A006F00EB\""));
    EXPECT_THAT(received(), Contains(std::string("AT+CPBW=,\"0030003300300031003200330034\",129,\"004B007500720074\"")));
    // The entries were written without a place, so the device took the first free ones: 1, 2 and 5
    // were in use, which leaves 3 and 4.
    r = run([&](const SmsInvocation& i) { device->getPhoneBookEntriesFrom(3, 4, i); });
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(value(r[0]).toList(),
              (QVariantList{QVariantMap{{"name", "Zoë"}, {"number", "+4930555"}, {"simPlace", 3}},
                            QVariantMap{{"name", "Kurt"}, {"number", "0301234"}, {"simPlace", 4}}}));

    // Places may be given as numbers or as text, and a repeated one is deleted once: 3, "4" and 4
    // give two deletions and the closing report, three in all.
    r = run([&](const SmsInvocation& i) { device->deletePhoneBookEntries({3, QStringLiteral("4"), 4}, i); }, 3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(value(r[0]).toMap(), (QVariantMap{{kDeletedNumber, 3}}));
    EXPECT_EQ(value(r[2]).toString(), "ok");
    // "hv" deletes by writing an empty entry over the place, while the families in the loop below
    // send the place alone.
    EXPECT_THAT(received(), Contains(std::string("AT+CPBW=3,\"\",129,\"\"")));
    r = run([&](const SmsInvocation& i) { device->getPhoneBookEntriesFrom(3, 4, i); });
    EXPECT_EQ(value(r[0]).toList(), QVariantList{});

    for (const char* family : {"motorola", "nokia", "ardeno"}) {
        // The simulator must be told to accept the extra command that this family sends; the other
        // two run on the unchanged scenario.
        startDevice(family, family == std::string("ardeno")
                                ? QJsonObject{{"vendor", QJsonArray{QJsonObject{{"command", "_OSSYS=0"}}}}}
                                : QJsonObject{});
        r = run([&](const SmsInvocation& i) { device->deletePhoneBookEntries({2}, i); }, 2);
        EXPECT_THAT(received(), Contains(std::string("AT+CPBW=2"))) << family;
    }
}

TEST_F(PhoneBook, WritingOneEntryReplacesItsPlace)
{
    startDevice("nokia");
    auto r = run([&](const SmsInvocation& i) {
        // The place is given in the entry itself. Its old content is deleted first and the new
        // entry written to it, but only one report comes for both steps.
        device->writePhoneBookEntry(QVariantMap{{"name", "Anna B"}, {"number", "+491709999"}, {"simPlace", 1}}, i);
    });
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].userInfo.contains(commkey::ReturnValue));
    auto commands = received();
    const auto del = std::find(commands.begin(), commands.end(), "AT+CPBW=1");
    ASSERT_NE(del, commands.end());
    // The character set is switched to GSM directly before the deletion.
    EXPECT_EQ(*(del - 1), "AT+CSCS=\"GSM\"");
    r = run([&](const SmsInvocation& i) { device->getPhoneBookEntriesFrom(1, 3, i); });
    const QVariantList entries = value(r[0]).toList();
    // Place 3 is empty, so the range from 1 to 3 gives two entries: the replaced one and the
    // untouched entry at place 2.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toMap().value("name"), "Anna B");
}
