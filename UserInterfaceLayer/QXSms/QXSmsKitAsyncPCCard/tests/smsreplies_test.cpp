// The reply parsers of the message and phone-book scripts.
#include "smskit/smsreplies.h"

#include <gtest/gtest.h>

using namespace smskit;

namespace {

// Parses one reply with status 1 and memory SM and gives back index and PDU text in list order.
// The size argument is left out here, so these cases look at line parsing alone.
std::vector<std::pair<int, std::string>> listed(const QString& reply)
{
    pduList list;
    parseMessageList(reply, 1, QStringLiteral("SM"), list);
    std::vector<std::pair<int, std::string>> out;
    // Rewinds the list so that the walk starts at its first item; nextItem ends the loop with a
    // null pointer.
    list.resetPos();
    while (pdu* p = list.nextItem()) {
        EXPECT_EQ(p->state, 1);
        EXPECT_EQ(p->memory, "SM");
        out.emplace_back(p->index, p->data);
    }
    return out;
}

}  // namespace

TEST(SmsReplies, MessageListings)
{
    using L = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(listed("\r\nOK\r\n"), L{});
    EXPECT_EQ(listed("\r\n+CMGL: 3,1,,5\r\n0123456789\r\n+CMGL: 4,1,,5\r\n012345678\r\n\r\nOK\r\n"),
              (L{{3, "0123456789"}}));  // nine characters are no PDU
    // An empty line between the header and its PDU is skipped.
    EXPECT_EQ(listed("\r\n+CMGL: 7,1,,5\r\n\r\nABCDEF0123\r\n\r\nOK\r\n"), (L{{7, "ABCDEF0123"}}));
    EXPECT_EQ(listed("+CMGL:2,1,,5\r\nABCDEF0123\r\nOK\r\n"), (L{{2, "ABCDEF0123"}}));
    // A header that splits neither way is passed over with the line after it.
    EXPECT_EQ(listed("+CMGL a b\r\nABCDEF0123\r\n+CMGL: ,1\r\nABCDEF0124\r\nOK\r\n"), (L{{0, "ABCDEF0124"}}));
    EXPECT_EQ(listed("+CMGL: 1,1,,5\r\n"), L{});  // the reply ends before the PDU
    // A message listed twice (unread, then read) is taken once.
    EXPECT_EQ(listed("+CMGL: 3,1,,5\r\nABCDEF0123\r\n+CMGL: 3,1,,5\r\nABCDEF0123\r\nOK\r\n"), (L{{3, "ABCDEF0123"}}));
    // The final OK ends the parse, so a listing after it is ignored.
    EXPECT_EQ(listed("OK\r\n+CMGL: 1,1,,5\r\nABCDEF0123\r\n"), L{});
}

// A memory's listings are cut at its size, counted over the unread and the read listing, and a
// message listed again still counts once; other memories keep their own count.
TEST(SmsReplies, ListingsAreCutAtTheMemorysSize)
{
    // Builds a reply with one entry per index. The index is also appended to the PDU, so two
    // entries share their text only when they share their index.
    const auto listing = [](std::initializer_list<int> indexes) {
        QString reply = QStringLiteral("\r\n");
        for (int i : indexes)
            reply += QStringLiteral("+CMGL: %1,1,,5\r\n07911326040000F0%1\r\n").arg(i);
        return reply + QStringLiteral("\r\nOK\r\n");
    };
    pduList list;
    parseMessageList(listing({1, 2}), 1, QStringLiteral("ME"), list, 3);  // another memory
    parseMessageList(listing({4, 5}), 0, QStringLiteral("SM"), list, 3);
    // 4 and 5 are already held and use up no further room, 6 is the third of three, and 7 and 8
    // are dropped.
    parseMessageList(listing({4, 5, 6, 7, 8}), 1, QStringLiteral("SM"), list, 3);
    // SM is full from the calls before, so even the first entry of a new reply is dropped.
    parseMessageList(listing({9}), 1, QStringLiteral("SM"), list, 3);
    std::vector<std::pair<std::string, int>> taken;
    list.resetPos();
    while (pdu* p = list.nextItem())
        taken.emplace_back(p->memory, p->index);
    EXPECT_EQ(taken, (std::vector<std::pair<std::string, int>>{{"ME", 1}, {"ME", 2}, {"SM", 4}, {"SM", 5}, {"SM", 6}}));

    // A size of 0 means no room at all, not that there is no limit.
    pduList none;
    parseMessageList(listing({1}), 1, QStringLiteral("SM"), none, 0);
    EXPECT_EQ(none.length(), 0);
}

TEST(SmsReplies, SizeOfTheSelectedMemory)
{
    // The size is the second field after the colon. A missing, zero, negative or non-numeric field
    // gives no value, and so does 99999999999, which does not fit a 32-bit int.
    const std::pair<const char*, std::optional<int>> rows[] = {
        {"\r\n+CPMS: 3,30,3,30,3,30\r\n\r\nOK\r\n", 30},
        {"AT+CPMS=\"ME\"\r\r\n+CPMS: 0, 255\r\n\r\nOK\r\n", 255},  // echoed, two fields
        {"\r\n+CPMS: 3\r\n\r\nOK\r\n", std::nullopt},
        {"\r\n+CPMS: 3,0,3,0,3,0\r\n\r\nOK\r\n", std::nullopt},
        {"\r\n+CPMS: 3,-4\r\n\r\nOK\r\n", std::nullopt},
        {"\r\n+CPMS: 3,many\r\n\r\nOK\r\n", std::nullopt},
        {"\r\n+CPMS: 3,99999999999\r\n\r\nOK\r\n", std::nullopt},
        {"\r\nOK\r\n", std::nullopt},
    };
    for (const auto& [reply, size] : rows)
        EXPECT_EQ(parseSelectedMemorySize(QString::fromLatin1(reply)), size) << reply;
}

TEST(SmsReplies, MemoriesToRead)
{
    // SM comes first whatever the order in the reply, and ME appears once although both groups
    // name it.
    EXPECT_EQ(parseReadingPduMemories("\r\n+CPMS: (\"ME\",\"SM\"),(\"ME\")\r\n\r\nOK\r\n"), (QStringList{"SM", "ME"}));
    EXPECT_EQ(parseReadingPduMemories("\r\n+cpms: (\"MT\",\"SR\")\r\n\r\nOK\r\n"), QStringList{"MT"});
    EXPECT_EQ(parseReadingPduMemories("\r\n+CPMS: (\"BM\")\r\n\r\nOK\r\n"), QStringList{});
    // The memories must stand in parentheses; a bare quoted name yields none.
    EXPECT_EQ(parseReadingPduMemories("\r\n+CPMS: \"SM\"\r\n\r\nOK\r\n"), QStringList{});
    EXPECT_EQ(parseReadingPduMemories("\r\nOK\r\n"), QStringList{});
}

TEST(SmsReplies, StorageIndexOfAWriteReply)
{
    EXPECT_EQ(parseStorageIndex("\r\n+CMGW: 12\r\n\r\nOK\r\n"), "12");
    // The blank after the colon is required, and in the next case the empty line before OK is too.
    EXPECT_EQ(parseStorageIndex("\r\n+CMGW:12\r\n\r\nOK\r\n"), "");
    EXPECT_EQ(parseStorageIndex("\r\n+CMGW: 12\r\nOK\r\n"), "");
}

TEST(SmsReplies, PhoneBookParameters)
{
    const QVariantMap expected{{"start", 1}, {"end", 250}, {"maxNumberLength", 40}, {"maxNameLength", 18}};
    EXPECT_EQ(parsePhoneBookParameters("\r\n+CPBR: (1-250),40,18\r\n\r\nOK\r\n"), expected);
    EXPECT_EQ(parsePhoneBookParameters("\r\n+CPBR: 1-250,40,18\r\n\r\nOK\r\n"), expected);
    // In turn: a field short, no blank after the colon, no range, a non-numeric end, and no line
    // breaks framing the answer.
    for (const char* bad : {"\r\n+CPBR: (1-250),40\r\n\r\nOK\r\n", "\r\n+CPBR:(1-250),40,18\r\n\r\nOK\r\n",
                            "\r\n+CPBR: (250),40,18\r\n\r\nOK\r\n", "\r\n+CPBR: (1-x),40,18\r\n\r\nOK\r\n",
                            "+CPBR: (1-250),40,18\r\nOK\r\n"})
        EXPECT_FALSE(parsePhoneBookParameters(bad).has_value()) << bad;
}

TEST(SmsReplies, PhoneBookEntriesAndCommands)
{
    // Entries 1 and 4 are the well-formed ones, so they become positions 0 and 1 of the result.
    const QString reply = "\r\n+CPBR: 1,\"+4917\",145,\"0041\"\r\n+CPBR: 2,\"0030\"\r\n+CPBR:3,\"1\",129,\"x\"\r\n"
                          "+CPBR: 4,\"0030\",129,\"00420065\"\r\n\r\nOK\r\n";
    const QVariantList hv = parsePhoneBookEntries(reply, "UCS2", "hv");
    ASSERT_EQ(hv.size(), 2);  // too few fields, no blank: passed over
    // With "hv" under UCS2 the number is hex as well: 0030 becomes "0", just as 00420065 becomes
    // "Be". With "nokia" only the name is decoded.
    EXPECT_EQ(hv.at(1).toMap(), (QVariantMap{{"name", "Be"}, {"number", "0"}, {"simPlace", 4}}));
    EXPECT_EQ(parsePhoneBookEntries(reply, "UCS2", "nokia").at(1).toMap().value("number"), "0030");
    EXPECT_EQ(parsePhoneBookEntries(reply, "ASCII", "nokia").at(0).toMap().value("name"), "0041");

    EXPECT_EQ(parseCurrentTerminalEncoding("+CSCS: (\"IRA\",\"GSM\",\"UCS2\")"), "UCS2");
    // The set names may themselves arrive as UCS2 hex; these two spell IRA and GSM, and GSM wins
    // over the earlier IRA.
    EXPECT_EQ(parseCurrentTerminalEncoding("+CSCS: (\"004900520041\",\"00470053004D\")"), "GSM");
    EXPECT_EQ(parseCurrentTerminalEncoding("+CSCS: \"IRA\""), "ASCII");
    EXPECT_EQ(parseCharacterSetInForce("\r\n+CSCS: \"IRA\"\r\n\r\nOK\r\n"), "IRA");
    EXPECT_FALSE(parseCharacterSetInForce("\r\n+CSCS: IRA\r\n\r\nOK\r\n").has_value());

    // The first argument is the set that governs how the request is written: under UCS2, "hv" gets
    // the new name in hex, four digits a character.
    EXPECT_EQ(characterSetCommand("UCS2", "UTF-8", "hv"), "AT+CSCS=\"005500540046002D0038\"\r");
    // For "hv" under UCS2, IRA is requested as GSM: 0047 0053 004D.
    EXPECT_EQ(characterSetCommand("UCS2", "IRA", "hv"), "AT+CSCS=\"00470053004D\"\r");
    EXPECT_EQ(characterSetCommand("UCS2", "IRA", "nokia"), "AT+CSCS=\"IRA\"\r");
    EXPECT_EQ(characterSetCommand("GSM", "UCS2", "hv"), "AT+CSCS=\"UCS2\"\r");

    // A quotation mark inside the name would end the quoted field early, so it becomes an
    // apostrophe. The leading plus selects type 145.
    EXPECT_EQ(phoneBookWriteCommand({{"name", "A\"b"}, {"number", "+49"}}, "IRA", "nokia"),
              "AT+CPBW=,\"+49\",145,\"A'b\"\r");
    // For "hv" the leading 00 turns into a plus, giving +49 with type 145, and the number is then
    // sent in hex. "nokia" keeps 0049 as plain text with type 129.
    EXPECT_EQ(phoneBookWriteCommand({{"name", "A"}, {"number", "0049"}}, "UCS2", "hv"),
              "AT+CPBW=,\"002B00340039\",145,\"0041\"\r");
    EXPECT_EQ(phoneBookWriteCommand({{"name", "A"}, {"number", "0049"}}, "UCS2", "nokia"),
              "AT+CPBW=,\"0049\",129,\"0041\"\r");
    EXPECT_EQ(phoneBookDeleteCommand(7, "ardeno"), "AT+CPBW=7\r");
    EXPECT_EQ(phoneBookDeleteCommand(7, "hv"), "AT+CPBW=7,\"\",129,\"\"\r");
    EXPECT_EQ(stripQuotationMarks("\"a\""), "a");
    // An inner quotation mark leaves the whole text untouched, outer marks included.
    EXPECT_EQ(stripQuotationMarks("\"a\"b\""), "\"a\"b\"");
}
