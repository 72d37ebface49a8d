// Reply filters, operator and registration replies, speed masks and V.250 joining.
#include "devices_fixture.h"

#include "cvl/constspeed.h"
#include "cvl/replyfilter.h"

namespace cvl::testing {
namespace {

TEST(ReplyFilter, HalvikDropsTheFirstMessageWaitingAndPacspCodes)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"\r\n*EMWI: 1,1\r\n+PACSP1\r\n+CSQ: 15,99\r\nOK\r\n", "\r\n\r\n\r\n+CSQ: 15,99\r\nOK\r\n"},
        {"*EMWI: 1,1\r\n*EMWI: 2,0\r\nOK", "\r\n*EMWI: 2,0\r\nOK"},
        {"*emwi: 1,0 +pacsp0 OK", "  OK"},
        {"*EMWI: 12,1\r\nOK", "*EMWI: 12,1\r\nOK"},
        {"+PACSP1+PACSP0", "+PACSP0"},
        {"+PACSP\r\nOK", "+PACSP\r\nOK"},
        {"", ""},
    };
    ReceiveStrFilterHalvik halvik;
    ReceiveStrFilter plain;
    for (const Row& r : rows) {
        EXPECT_EQ(halvik.filterGarbage(QLatin1String(r.in)), QLatin1String(r.out)) << r.in;
        EXPECT_EQ(plain.filterGarbage(QLatin1String(r.in)), QLatin1String(r.in)) << r.in;
    }
}

class Decomposition : public DeviceTest {
protected:
    klRoamingPhone phone;
    QString status = QStringLiteral("passed in"), op = QStringLiteral("x"), reg = QStringLiteral("x"), imsi = QStringLiteral("x");
};

TEST_F(Decomposition, LinesOfTheCombinedReply)
{
    struct Row {
        const char* what;
        const char* reply;
        const char* op;
        const char* reg;
        const char* imsi;
    } rows[] = {
        {"with echo", "AT+COPS=3,2;+COPS?;+CREG?;+CIMI\r\r\n+COPS: 0,2,\"26201\",2\r\n\r\n+CREG: 0,1\r\n\r\n262019876543210\r\n\r\nOK\r\n",
         "COPS: 0,2,\"26201\",2", "CREG: 0,1", "262019876543210"},
        {"without echo", "\r\n+cops: 0,2,\"26201\"\r\n+creg: 0,5\r\n  2620 19876 543210 \r\n\x1f\r\nok\r\n", "cops: 0,2,\"26201\"", "creg: 0,5",
         "262019876543210"},
        {"no creg at all", "+COPS: 0,2,\"26201\"\r\nOK\r\n", "", "", ""},
        {"no ok", "+COPS: 0\r\n+CREG: 0,1\r\n", "", "", ""},
        {"ok before the end of the registration line", "+COPS: 0\r\n+CREG: 0,1 ok\r\nOK", "COPS: 0", "CREG: 0,1 ok", ""},
        {"registration line without line end", "+COPS: 0\r\nOK +CREG: 0,1", "COPS: 0", "CREG: 0,1", ""},
    };
    for (const Row& r : rows) {
        status = QStringLiteral("passed in");
        phone.decomposeExtendeCopsCallReply(QLatin1String(r.reply), status, op, reg, imsi);
        EXPECT_EQ(status, QStringLiteral("Not decomposed yet")) << r.what;
        EXPECT_EQ(op, QLatin1String(r.op)) << r.what;
        EXPECT_EQ(reg, QLatin1String(r.reg)) << r.what;
        EXPECT_EQ(imsi, QLatin1String(r.imsi)) << r.what;
    }
}

TEST_F(Decomposition, BareValues)
{
    struct Row {
        const char* what;
        const char* reply;
        bool all;
        const char* op;
        const char* reg;
        const char* imsi;
    } rows[] = {
        {"with echo", "AT+COPS=3,2;+COPS?;+CREG?;+CIMI\r\r\n+COPS: 0,2,\"26201\",2\r\n\r\n+CREG: 0,5\r\n\r\n262019876543210\r\n\r\nOK\r\n", true,
         "26201", "5", "262019876543210"},
        {"six-digit operator, state after 1,", "+cops: 0,2,\"310260\"\r\n+creg: 1,5\r\n310260123456789\r\nOK", true, "310260", "5",
         "310260123456789"},
        {"no IMSI", "+COPS: 0,2,\"26201\"\r\n+CREG: 0,1\r\nERROR", false, "26201", "1", "x"},
        {"no registration state", "+COPS: 0,2,\"26201\"\r\n+CREG: 2\r\nOK", false, "26201", "x", "x"},
        {"no registration answer", "+COPS: 0,2,\"26201\"\r\nOK", false, "26201", "x", "x"},
        {"no operator code: the IMSI gives digits", "+COPS: 0\r\n+CREG: 0,1\r\n262019876543210", false, "262019", "x", "x"},
        {"nothing", "", false, "x", "x", "x"},
    };
    for (const Row& r : rows) {
        op = reg = imsi = QStringLiteral("x");
        EXPECT_EQ(phone.decomposeCopsCregCimiCall(QLatin1String(r.reply), status, op, reg, imsi), r.all) << r.what;
        EXPECT_EQ(op, QLatin1String(r.op)) << r.what;
        EXPECT_EQ(reg, QLatin1String(r.reg)) << r.what;
        EXPECT_EQ(imsi, QLatin1String(r.imsi)) << r.what;
        EXPECT_EQ(status, QStringLiteral("passed in")) << r.what;
    }
}

TEST(SpeedMask, ToListAndBack)
{
    struct Row {
        std::int32_t mask;
        const char* list;
    } rows[] = {
        {0, ""},
        {1, "0;"},
        {0x60400, "10;17;18;"},
        {0x1E0411, "0;4;10;17;18;19;20;"},
        {0x1E0000, "17;18;19;20;"},
        {0x160001, "0;17;18;20;"},
        {0x60411, "0;4;10;17;18;"},
        {0x60001, "0;17;18;"},
        {0x60000, "17;18;"},
        {0x20401, "0;10;17;"},
        {std::int32_t(0x80000000u), "31;"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CONST_SPEED::ConvertToList(r.mask), QLatin1String(r.list)) << r.mask;
        EXPECT_EQ(CONST_SPEED::ConvertFromList(QLatin1String(r.list)), r.mask) << r.list;
    }
    QString all;
    for (int n = 0; n < 32; ++n)
        all += QString::number(n) + u';';
    EXPECT_EQ(CONST_SPEED::ConvertToList(-1), all);
    EXPECT_EQ(CONST_SPEED::ConvertFromList(all), -1);
}

TEST(SpeedMask, ListsAsRead)
{
    struct Row {
        const char* list;
        std::int32_t mask;
    } rows[] = {
        {"", 0},
        {"0;10;17", 0x20401},
        {"0;10;17;", 0x20401},
        {";17", 0},
        {"0;;17", 1},
        {"17;17", 0x40000},
        {"31", std::int32_t(0x80000000u)},
        {"32;1", 2},
        {"-1;1", 2},
        {"x;1", 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CONST_SPEED::ConvertFromList(QLatin1String(r.list)), r.mask) << r.list;
}

TEST(V250, JoiningCommands)
{
    struct Row {
        const char* line;
        const char* command;
        const char* result;
    } rows[] = {
        {"", "E1", "E1"},
        {"", "", ""},
        {"ATE0V1&C1&D2", "E1", "ATE0V1&C1&D2E1"},
        {"ATE1", "X1+CBST=14", "ATE1X1+CBST=14"},
        {"AT+CMEE=1", "E1", "AT+CMEE=1;E1"},
        {"AT+CHSN=2,1", "E1", "AT+CHSN=2,1;E1"},
        {"AT+COPS=0;", "+CREG?", "AT+COPS=0;+CREG?"},
        {"AT&F", "E1", "AT&F;E1"},
        {"AT", "E1", "AT;E1"},
        {"ATE1", "", "ATE1"},
        {"AT+CMEE=1", "", "AT+CMEE=1;"},
        {"ATe1", "V1", "ATe1V1"},
        {"ATS0", "+CGATT=1", "ATS0+CGATT=1"},
    };
    const itu_t_v250 v250;
    for (const Row& r : rows)
        EXPECT_EQ(v250.addCmd(QLatin1String(r.line), QLatin1String(r.command)), QLatin1String(r.result)) << r.line << " + " << r.command;
}

}  // namespace
}  // namespace cvl::testing
