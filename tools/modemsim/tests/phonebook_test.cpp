// The phone book and the terminal character set, the AT interpreter driven directly.
#include "modem.h"
#include "scenario.h"

#include <gtest/gtest.h>

using namespace modemsim;

namespace {

// Drives the interpreter in process: each test builds a Rig from scenario JSON, feeds it command
// lines and compares the exact reply bytes, in places also looking into the modem's stored
// entries. The state lives in the Rig's modem, so steps within a test build on each other while
// each test starts afresh. This default scenario turns echo off, so replies hold no copy of the
// command, and sets cmee to 1 for numeric +CME ERROR codes. ME gets only three places and short
// limits, so its errors are quickly reached.
const QByteArray kBook = R"({"defaults": {"echo": false, "cmee": 1},
  "phonebook": {"SM": {"first": 1, "last": 250, "numberLength": 40, "textLength": 18,
                       "entries": [{"index": 1, "number": "+491701234567", "type": 145, "text": "Anna"},
                                   {"index": 2, "number": "0172", "text": "Bernd"}]},
                "ME": {"first": 1, "last": 3, "numberLength": 8, "textLength": 4}}})";

struct Rig {
    explicit Rig(const QByteArray& json = kBook) : modem(load(json)), at(modem, "modem") {}
    static Scenario load(const QByteArray& json)
    {
        QString error;
        auto s = Scenario::fromJson(json, QString(), &error);
        // EXPECT is used because an ASSERT cannot return from a function that yields a value.
        // After a refusal the empty Scenario below lets the constructor finish, and the test still
        // counts as failed.
        EXPECT_TRUE(s.has_value()) << error.toStdString();
        return s.value_or(Scenario());
    }
    QByteArray send(const QByteArray& line)
    {
        // Callers leave out the carriage return that ends a command line. The pieces of output are
        // joined, so a reply compares as one string however it was divided.
        at.feed(line + "\r", 0);
        QByteArray out;
        for (const Output& o : at.takeOutput())
            out += o.bytes;
        return out;
    }
    // Must stay declared before at: members are initialised in declaration order, and at is handed
    // this modem.
    Modem modem;
    AtChannel at;
};

}  // namespace

TEST(PhoneBook, ReadsWritesAndDeletesInIra)
{
    Rig r;
    // The rows run in order on one modem. Carl takes place 3 because 1 and 2 are occupied, and the
    // later rows empty 3 and 7 again. In ME the nine-digit number exceeds numberLength 8 and uses
    // no place, so three more writes fill the book and the fourth gets error 20.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"AT+CPBS=?", "\r\n+CPBS: (\"ME\",\"SM\")\r\n\r\nOK\r\n"},
        {"AT+CPBS?", "\r\n+CPBS: \"SM\",2,250\r\n\r\nOK\r\n"},
        {"AT+CPBR=?", "\r\n+CPBR: (1-250),40,18\r\n\r\nOK\r\n"},
        {"AT+CPBW=?", "\r\n+CPBW: (1-250),40,(129,145),18\r\n\r\nOK\r\n"},
        {"AT+CPBR=1,250",
         "\r\n+CPBR: 1,\"+491701234567\",145,\"Anna\"\r\n+CPBR: 2,\"0172\",129,\"Bernd\"\r\n\r\nOK\r\n"},
        {"AT+CPBR=2", "\r\n+CPBR: 2,\"0172\",129,\"Bernd\"\r\n\r\nOK\r\n"},
        {"AT+CPBR=3,9", "\r\nOK\r\n"},
        {"AT+CPBR=0", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CPBR=5,4", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CPBW=,\"+4930\",145,\"Carl\"", "\r\nOK\r\n"},  // first free place: 3
        {"AT+CPBW=7,\"030\",,\"Dora\"", "\r\nOK\r\n"},        // type from the number
        {"AT+CPBR=3,7", "\r\n+CPBR: 3,\"+4930\",145,\"Carl\"\r\n+CPBR: 7,\"030\",129,\"Dora\"\r\n\r\nOK\r\n"},
        {"AT+CPBW=3", "\r\nOK\r\n"},
        {"AT+CPBW=7,\"\",129,\"\"", "\r\nOK\r\n"},
        {"AT+CPBW=9", "\r\nOK\r\n"},  // an empty place
        {"AT+CPBR=3,7", "\r\nOK\r\n"},
        {"AT+CPBW=251,\"1\"", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CPBW=,\"1\",129,\"a name far too long for it\"", "\r\n+CME ERROR: 24\r\n"},
        {"AT+CPBS=\"XX\"", "\r\n+CME ERROR: 3\r\n"},
        {"AT+CPBS=\"ME\"", "\r\nOK\r\n"},
        {"AT+CPBW=,\"123456789\"", "\r\n+CME ERROR: 26\r\n"},
        {"AT+CPBW=,\"1\";+CPBW=,\"2\";+CPBW=,\"3\"", "\r\nOK\r\n"},
        {"AT+CPBW=,\"4\"", "\r\n+CME ERROR: 20\r\n"},
        {"AT+CPBS?", "\r\n+CPBS: \"ME\",3,3\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.send(c.in), QByteArray(c.out)) << c.in;
    // Both added places were emptied and the refused writes stored nothing, so Anna and Bernd
    // remain. The writes after the switch to ME must not show up here.
    EXPECT_EQ(r.modem.phoneBooks["SM"].entries.size(), 2);
}

TEST(PhoneBook, Ucs2CarriesEveryStringAsHexIncludingTheSetNames)
{
    Rig r;
    EXPECT_EQ(r.send("AT+CSCS?"), "\r\n+CSCS: \"IRA\"\r\n\r\nOK\r\n");
    // From here on the set's own name also comes back as hex, four digits to a character: 0055
    // 0043 0053 0032 reads UCS2.
    EXPECT_EQ(r.send("AT+CSCS=\"UCS2\""), "\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CSCS?"), "\r\n+CSCS: \"0055004300530032\"\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CSCS=?"),
              "\r\n+CSCS: (\"004900520041\",\"00470053004D\",\"0055004300530032\")\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CPBR=1"),
              "\r\n+CPBR: 1,\"002B003400390031003700300031003200330034003500360037\",145,\"0041006E006E0061\"\r\n\r\nOK\r\n");
    // Hex strings in, a plain dial string taken as it stands.
    EXPECT_EQ(r.send("AT+CPBW=4,\"002B00340039\",145,\"00C4006D0069\""), "\r\nOK\r\n");
    // The plus sign is no hex digit, so this number cannot be a UCS2 string.
    EXPECT_EQ(r.send("AT+CPBW=5,\"+4930\",145,\"0042\""), "\r\nOK\r\n");
    EXPECT_EQ(r.modem.phoneBooks["SM"].entries[4].number, "+49");
    EXPECT_EQ(r.modem.phoneBooks["SM"].entries[4].text, QString::fromUtf8("Ämi"));
    EXPECT_EQ(r.modem.phoneBooks["SM"].entries[5].number, "+4930");
    // The new set's name is given in the set still in force: 0047 0053 004D reads GSM. The next
    // reply is plain again.
    EXPECT_EQ(r.send("AT+CSCS=\"00470053004D\""), "\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CSCS?"), "\r\n+CSCS: \"GSM\"\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CSCS=\"UTF-7\""), "\r\nERROR\r\n");
}

TEST(PhoneBook, WithoutAPhoneBookOrASim)
{
    Rig none(R"({"defaults": {"echo": false, "cmee": 1}})");
    EXPECT_EQ(none.send("AT+CPBR=?"), "\r\n+CME ERROR: 4\r\n");
    // The book exists here, but the SIM still waits for its PIN, so the read fails with 11 and not
    // with the 4 of a missing book.
    Rig locked(R"({"defaults": {"echo": false, "cmee": 1}, "sim": {"state": "pin"}, "phonebook": {"SM": {}}})");
    EXPECT_EQ(locked.send("AT+CPBR=1"), "\r\n+CME ERROR: 11\r\n");
}

TEST(PhoneBook, BadScenariosAreRefusedWithTheField)
{
    // One fault to a scenario: an index of 0, a last place below the first, an unknown key, and a
    // three-letter text where two are allowed.
    for (const char* json : {R"({"phonebook": {"SM": {"entries": [{"index": 0, "number": "1"}]}}})",
                             R"({"phonebook": {"SM": {"first": 5, "last": 4}}})",
                             R"({"phonebook": {"SM": {"size": 5}}})",
                             R"({"phonebook": {"SM": {"textLength": 2, "entries": [{"index": 1, "text": "abc"}]}}})"}) {
        QString error;
        EXPECT_FALSE(Scenario::fromJson(json, QString(), &error).has_value()) << json;
        EXPECT_TRUE(error.contains("phonebook.SM")) << error.toStdString();
    }
}
