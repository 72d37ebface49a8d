// The pure helpers of the command engine: reply validation, the small scripts' reply parsers
// (with real replies of named devices), family data, LG framing and the kit's status texts.
#include "smskit/Constants.h"
#include "smskit/atreplies.h"

#include "testsupport/testdata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace smskit;

// validateReply gets the buffer by reference and cuts finished caret lines out of it, so the rows
// state both the result and the text left behind.
TEST(ReplyValidation, ClassifiesRepliesAndCutsCaretLines)
{
    struct Row {
        const char* reply;
        ReplyCheck check;
        const char* bufferAfter;
    };
    // An OK counts only at the end of the buffer: "OK\r\nmore" is still incomplete, and a second
    // OK after it completes the reply.
    const Row rows[] = {
        {"\r\nOK\r\n", ReplyCheck::Complete, "\r\nOK\r\n"},
        {"\r\n^RSSI:18\r\n\r\nOK\r\n", ReplyCheck::Complete, "\r\nOK\r\n"},
        {"\r\n^BOOT:1\r\n\r\n^RSSI:9\r\n\r\nOK\r\n", ReplyCheck::Complete, "\r\nOK\r\n"},
        // An unfinished caret line stays until its end arrives.
        {"\r\nOK\r\n\r\n^RSSI:18", ReplyCheck::Incomplete, "\r\nOK\r\n\r\n^RSSI:18"},
        {"\r\n^RSSI:1", ReplyCheck::Incomplete, "\r\n^RSSI:1"},
        {"\r\n+CMS ERROR: 330\r\n", ReplyCheck::Error, "\r\n+CMS ERROR: 330\r\n"},
        {"\r\n+CME ERROR: 10\r\n", ReplyCheck::Error, "\r\n+CME ERROR: 10\r\n"},
        {"\r\nERROR\r\n", ReplyCheck::Error, "\r\nERROR\r\n"},
        {"\r\n> ", ReplyCheck::Prompt, "\r\n> "},
        {"> ", ReplyCheck::Prompt, "> "},
        {"OK\r\nmore", ReplyCheck::Incomplete, "OK\r\nmore"},
        {"OK\r\nmore\r\nOK\r\n", ReplyCheck::Complete, "OK\r\nmore\r\nOK\r\n"},
        {"\r\n+CIMI: 2620", ReplyCheck::Incomplete, "\r\n+CIMI: 2620"},
        {"", ReplyCheck::Incomplete, ""},
    };
    for (const Row& row : rows) {
        // Needs a fresh string per row, because the call may shorten it.
        QString buffer = QString::fromLatin1(row.reply);
        EXPECT_EQ(validateReply(buffer), row.check) << row.reply;
        EXPECT_EQ(buffer, QString::fromLatin1(row.bufferAfter)) << row.reply;
    }
}

TEST(ReplyParsers, Imsi)
{
    // The number may stand alone on its line or follow a +CIMI: prefix; both give the same text.
    EXPECT_EQ(parseImsi("\r\n262021234567890\r\n\r\nOK\r\n"), "262021234567890");
    EXPECT_EQ(parseImsi("\r\n+CIMI: 262021234567890\r\n\r\nOK\r\n"), "262021234567890");
    EXPECT_EQ(parseImsi("\r\n262021234567890\r\r\n\r\nOK\r\n"), "262021234567890");  // a line ended by CR CR LF
    EXPECT_EQ(parseImsi("\r\nOK\r\n"), "");
    EXPECT_EQ(parseImsi(""), "");
    // The parser does not insist on digits, and a line of three words comes back whole.
    EXPECT_EQ(parseImsi("\r\na b c\r\n\r\nOK\r\n"), "a b c");
}

TEST(ReplyParsers, ServiceCentre)
{
    // Type 145 adds the missing plus, type 129 leaves the number alone, and a plus that is already
    // there is not doubled.
    EXPECT_EQ(parseSmscAddress("\r\n+CSCA: \"491722270333\",145\r\n\r\nOK\r\n"), "+491722270333");
    EXPECT_EQ(parseSmscAddress("\r\n+CSCA: \"01722270333\",129\r\n\r\nOK\r\n"), "01722270333");
    EXPECT_EQ(parseSmscAddress("\r\n+CSCA: \"+491722270333\",145\r\n\r\nOK\r\n"), "+491722270333");
    // Without a complete pair of quotation marks there is no address, and the result is no value
    // instead of an empty string.
    EXPECT_EQ(parseSmscAddress("\r\n+CSCA: 491722270333,145\r\n\r\nOK\r\n"), std::nullopt);
    EXPECT_EQ(parseSmscAddress("\r\n+CSCA: \"4917\r\n"), std::nullopt);
}

namespace {

// The reply of a real device from the shared test data, framed as the modem sends it.
QString framedCpmsReply(const char* sourcePart)
{
    const QJsonArray testdataRows = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    for (const QJsonValue& v : testdataRows) {
        const QJsonObject o = v.toObject();
        // The source is matched by a part of its text, and the first matching row wins.
        if (o.value("command").toString() == QLatin1String("AT+CPMS=?")
            && o.value("source").toString().contains(QLatin1String(sourcePart))) {
            QString line = o.value("reply").toString();
            // Keeps the first line of the stored reply and puts the usual frame around it, so it
            // does not matter whether the stored text has its own OK.
            line = line.section(QStringLiteral("\r\n"), 0, 0);
            return QStringLiteral("\r\n") + line + QStringLiteral("\r\n\r\nOK\r\n");
        }
    }
    return {};
}

}  // namespace

TEST(ReplyParsers, MemoryChoiceFromRealReplies)
{
    struct Row {
        const char* source;
        std::optional<QString> command;
    };
    const Row rows[] = {
        {"HuaweiK3715", QStringLiteral("AT+CPMS=\"ME\",\"ME\",\"ME\"\r")},
        {"WavecomMultiband900E1800", QStringLiteral("AT+CPMS=\"SM\",\"SM\",\"SM\"\r")},
        {"huawei_mu609", std::nullopt},
        // A middle list without parentheses leaves three pieces: no command.
        {"test_cpms_response_mixed", std::nullopt},
    };
    for (const Row& row : rows) {
        const QString reply = framedCpmsReply(row.source);
        // An empty reply means that the test data has no such row. Without this check the rows
        // that expect no command could pass for that reason alone.
        ASSERT_FALSE(reply.isEmpty()) << row.source;
        EXPECT_EQ(parsePduMemories(reply, "hv"), row.command) << row.source;
    }
}

TEST(ReplyParsers, MemoryChoiceRules)
{
    // The memory is chosen separately for each of the three lists. ME is preferred to SM even when
    // SM is listed first, and the mixed reply shows that the three choices may differ.
    const QString both = "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n";
    EXPECT_EQ(parsePduMemories(both, "hv"), "AT+CPMS=\"ME\",\"ME\",\"ME\"\r");
    const QString onlySm = "\r\n+CPMS: (\"SM\"),(\"SM\"),(\"SM\")\r\n\r\nOK\r\n";
    EXPECT_EQ(parsePduMemories(onlySm, "hv"), "AT+CPMS=\"SM\",\"SM\",\"SM\"\r");
    const QString mixed = "\r\n+CPMS: (\"MT\",\"SM\"),(\"DM\",\"SM\"),(\"IM\",\"MT\")\r\n\r\nOK\r\n";
    EXPECT_EQ(parsePduMemories(mixed, "hv"), "AT+CPMS=\"MT\",\"DM\",\"IM\"\r");
    // Two lists: only a samsung device uses the second list again for the third memory.
    const QString two = "\r\n+CPMS: (\"SM\"),(\"ME\",\"SM\")\r\n\r\nOK\r\n";
    EXPECT_EQ(parsePduMemories(two, "hv"), std::nullopt);
    // SM comes from the first list and ME from the second, which then serves for the third memory
    // as well.
    EXPECT_EQ(parsePduMemories(two, "samsung"), "AT+CPMS=\"SM\",\"ME\",\"ME\"\r");
    EXPECT_EQ(parsePduMemories("+CPMS: (\"SM\"),(\"SM\"),(\"SM\")", "hv"), std::nullopt);  // not one line and OK
}

TEST(DeviceFamilies, AllNineCodesAreKnown)
{
    QStringList codes;
    for (const DeviceFamily& f : deviceFamilies())
        codes << QLatin1String(f.code);
    // The comparison fixes the order of the table as well as its contents, so adding or moving a
    // family has to be reflected here.
    EXPECT_EQ(codes, QStringList({"hv", "ardeno", "lg", "lg2", "lg3", "samsung", "motorola", "nokia", "siemens"}));
    EXPECT_STREQ(deviceFamily("ardeno")->initString, "ATE0_OSSYS=0\r");
    // A family without an init string has a null pointer here, not an empty string.
    EXPECT_EQ(deviceFamily("hv")->initString, nullptr);
    EXPECT_TRUE(deviceFamily("lg2")->openWithoutCommand);
    // An unknown code gives a null pointer, so callers have to check before using the result.
    EXPECT_EQ(deviceFamily("unknown"), nullptr);
}

TEST(LgFraming, FramesAndRecognisesReplies)
{
    bool lgInit = false;
    // For lg the data is put between ff and 7e. lg2 and lg3 place a six byte header before that,
    // each its own, and hv data goes out unchanged.
    EXPECT_EQ(frameDataCommand(QByteArray("\x41\x42"), "lg2", &lgInit).toHex(), "83000a700007ff41427e");
    EXPECT_EQ(frameDataCommand(QByteArray("\x41\x42"), "lg3", &lgInit).toHex(), "82000a490007ff41427e");
    EXPECT_EQ(frameDataCommand(QByteArray("\x41\x42"), "lg", &lgInit).toHex(), "ff41427e");
    EXPECT_EQ(frameDataCommand(QByteArray("\x41\x42"), "hv", &lgInit).toHex(), "4142");
    // The first command after opening an lg2 port loses its first byte, once.
    lgInit = true;
    // With the flag set the leading 7e is dropped and 41 follows another header, without ff and 7e
    // around it. The call clears the flag, so the next command is framed normally.
    EXPECT_EQ(frameDataCommand(QByteArray("\x7E\x41"), "lg2", &lgInit).toHex(), "830007700004" "41");
    EXPECT_FALSE(lgInit);

    // The length is given because the data contains zero bytes; without it QByteArray would stop
    // at the first one.
    EXPECT_TRUE(islgDisconnect(QByteArray("\xFF\x7D\xDF\x00\xF2\x00\x00\x00\x08\x00\x7E", 11)));
    // The same bytes without the closing 7e are not recognised.
    EXPECT_FALSE(islgDisconnect(QByteArray("\xFF\x7D\xDF\x00\xF2\x00\x00\x00\x08\x00", 10)));
    EXPECT_TRUE(isLgPortBusy(QByteArray("\xC0\x00\x03", 3)));
    // The result is the index of the end sign, or -1 when there is none.
    EXPECT_EQ(searchEndSign(0x7E, QByteArray("ab\x7E")), 2);
    EXPECT_EQ(searchEndSign(0x7E, QByteArray("ab")), -1);
    // Bytes after the end sign are cut off when it stands at index 6. At index 2 it is taken for
    // data and nothing is cut.
    EXPECT_EQ(trimToEndSign(QByteArray::fromHex("0102030405067e0809")).toHex(), "0102030405067e");
    EXPECT_EQ(trimToEndSign(QByteArray::fromHex("01027e0809")).toHex(), "01027e0809");  // too early
    // The header is removed when ff follows it. The second input has the same six bytes followed
    // by 41 and stays whole.
    EXPECT_EQ(stripLgHeader(QByteArray::fromHex("830007700004ff41")).toHex(), "ff41");
    EXPECT_EQ(stripLgHeader(QByteArray::fromHex("8300077000044141")).toHex(), "8300077000044141");
}

TEST(PortNames, TheLockNameIsTheKernelTtyName)
{
    // The directory does not matter for these paths: the name is the last component, and an empty
    // path gives an empty name.
    EXPECT_EQ(lockNameForPath("/dev/ttyUSB2"), "ttyUSB2");
    EXPECT_EQ(lockNameForPath("/tmp/links/ttyACM0"), "ttyACM0");
    EXPECT_EQ(lockNameForPath(""), "");
}

TEST(KitStatusTexts, SearchingCountsDotsAndOtherEventsHaveTheirKeys)
{
    int counter = 0;
    // -1 is none of the states used here, so the first call counts as entering the search.
    int previous = -1;
    QList<int> dots;
    for (int i = 0; i < 11; ++i) {
        const std::optional<QString> text = initStateText(3, previous, &counter);
        ASSERT_TRUE(text);
        const QString base = localizedText("kQXGsmEventSearchingNetwork");
        ASSERT_TRUE(text->startsWith(base));
        const QString tail = text->mid(base.size());
        // Compares the tail with a row of dots of its own length, so the sizes collected below
        // really count dots.
        EXPECT_EQ(tail, QString(tail.size(), u'.'));
        dots << int(tail.size());
        previous = 3;
    }
    // Entering the search shows one dot and so does the first repeat. Then the row grows to nine
    // and falls back to one, which takes eleven calls to see.
    EXPECT_EQ(dots, QList<int>({1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1}));
    // Leaving the search and coming back starts again at one dot.
    EXPECT_EQ(initStateText(3, 5, &counter), localizedText("kQXGsmEventSearchingNetwork") + ".");

    EXPECT_EQ(initStateText(1, -1, &counter), localizedText("kQXGsmEventInitializingDevice"));
    EXPECT_EQ(initStateText(5, 3, &counter), localizedText("kQXGsmEventAtHome"));
    EXPECT_EQ(initStateText(7, 5, &counter), localizedText("kQXGsmEventTaskFinished"));
    EXPECT_EQ(initStateText(14, 1, &counter), localizedText("kQXGsmEventSimCardAccess"));
    // States without a text of their own give no value, so a caller can tell them from an empty
    // text.
    EXPECT_EQ(initStateText(2, 1, &counter), std::nullopt);
    EXPECT_EQ(initStateText(20, 1, &counter), std::nullopt);
}
