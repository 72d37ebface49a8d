// The command table: lookup by name and prefix, and the order the modem's own table relies on.
#include "command_table.h"
#include "modem.h"
#include "scenario.h"

#include <gtest/gtest.h>

using namespace modemsim;

TEST(CommandTable, NamesWinOverPrefixesAndPrefixesKeepTheirOrder)
{
    CommandTable<int> t;
    EXPECT_TRUE(t.add("+C", 1, true));
    EXPECT_TRUE(t.add("+CM", 2, true));    // after "+C": never reached
    EXPECT_TRUE(t.add("+CMEE", 3));        // added last, still wins for its name
    EXPECT_TRUE(t.add("+C", 4));           // a name may equal a prefix
    struct Case {
        const char* name;
        int handler;
    } cases[] = {
        {"+CMEE", 3}, {"+CMGF", 1}, {"+C", 4}, {"+CMEEX", 1}, {"+CME", 1}, {"+G", 0}, {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.find(c.name), c.handler) << c.name;
}

TEST(CommandTable, RefusesANameOrPrefixTwice)
{
    CommandTable<int> t;
    EXPECT_TRUE(t.add("+CPIN", 1));
    EXPECT_FALSE(t.add("+CPIN", 2));
    EXPECT_TRUE(t.add("+CM", 3, true));
    EXPECT_FALSE(t.add("+CM", 4, true));
    EXPECT_EQ(t.find("+CPIN"), 1);
    EXPECT_EQ(t.find("+CMGL"), 3);
}

// The modem's table: +CMEE and +CMER are answered by their own handlers, every other +CM... name
// by the message store's family; a backslash command is accepted whatever its letter.
TEST(CommandTable, ModemAnswersFamilyPrefixesAfterNames)
{
    struct Case {
        const char* sim;
        const char* line;
        const char* reply;
    } cases[] = {
        {"pin", "AT+CMEE?", "\r\n+CMEE: 1\r\n\r\nOK\r\n"},
        {"pin", "AT+CMER?", "\r\n+CMER: 0,0,0,0,0\r\n\r\nOK\r\n"},
        {"pin", "AT+CMER=?", "\r\n+CMER: (0-3),(0),(0),(0-2),(0,1)\r\n\r\nOK\r\n"},
        {"pin", "AT+CMXX", "\r\n+CMS ERROR: 311\r\n"},
        {"pin", "AT+CMXX=1", "\r\n+CMS ERROR: 311\r\n"},
        {"pin", "AT+CMXX=?", "\r\nOK\r\n"},
        {"ready", "AT+CMXX?", "\r\nERROR\r\n"},
        {"ready", "AT+CMXX=?", "\r\nOK\r\n"},
        {"ready", "AT+CXYZ=?", "\r\nERROR\r\n"},   // no family outside +CM
        {"pin", "AT+CPIN=?;+CSCA=?", "\r\nOK\r\n"},
        {"ready", "AT\\N3\\V", "\r\nOK\r\n"},
        {"ready", "AT&Y", "\r\nERROR\r\n"},
    };
    for (const Case& c : cases) {
        QString error;
        auto s = Scenario::fromJson(QByteArray(R"({"defaults": {"echo": false, "cmee": 1}, "sim": {"state": ")") + c.sim +
                                        "\"}}",
                                    QString(), &error);
        ASSERT_TRUE(s.has_value()) << error.toStdString();
        Modem modem(*s);
        AtChannel at(modem, "modem");
        at.feed(QByteArray(c.line) + "\r", 0);
        QByteArray out;
        for (const Output& o : at.takeOutput())
            out += o.bytes;
        EXPECT_EQ(out, QByteArray(c.reply)) << c.sim << ' ' << c.line;
    }
}
