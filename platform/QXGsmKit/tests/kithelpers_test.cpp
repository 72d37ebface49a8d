/*
 * Feeds fixed strings and numbers to the AT command helpers and the device model lookup and
 * compares the results, with no serial port opened. The two tests share no state, so they can run
 * in either order.
 */
#include "QXGsmKit/AtParsers.h"
#include "QXGsmKit/SerialGsmKit.h"

#include <gtest/gtest.h>

using namespace qxgsm;

TEST(AtParsers, CommandsHomeOperatorBearerAndSecrets)
{
    EXPECT_EQ(at::splitCommands("ATE1;V1\r\n[CVL]AT&F\r\n[CVL]AT+CMEE=1\r\n"),
              (QStringList{"ATE1;V1", "AT&F", "AT+CMEE=1"}));
    EXPECT_EQ(at::splitCommands("[CVL]\r\n  [CVL]"), QStringList{});
    // The configurator hands its sequences over in its script notation.
    EXPECT_EQ(at::splitCommands(R"(AT&F\13[CVL]ATV1E1+cfun=1\13)"), (QStringList{"AT&F", "ATV1E1+cfun=1"}));
    // In the script notation \34 is the decimal code of a double quote and \13 of a carriage
    // return, so ,\34IP\34 becomes ,"IP" and the trailing \13 leaves nothing.
    EXPECT_EQ(at::splitCommands(R"(AT&F\13[CVL]AT+CGDCONT=1,\34IP\34,\34web\34\13)"),
              (QStringList{"AT&F", R"(AT+CGDCONT=1,"IP","web")"}));

    struct Row { const char* imsi; const char* current; const char* home; };
    // 20801 does not begin the first IMSI, so 262 plus two digits gives 26202; 31041 does begin
    // the third and wins over the six digits 310410.
    const Row rows[] = {
        {"262025550001111", "20801", "26202"},   // roaming abroad: the MCC gives two digits
        {"310260123456789", "", "310260"},        // North America: three digits
        {"310410123456789", "31041", "31041"},    // the current network's id decides when it fits
        {"12345", "", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(at::homeOperatorId(r.imsi, r.current), QString::fromLatin1(r.home)) << r.imsi;

    EXPECT_EQ(at::bearerForAct(0).beareType, 0);
    EXPECT_EQ(at::bearerForAct(3).opt2GCellType, 1);
    EXPECT_EQ(at::bearerForAct(2).beareType, 2);
    EXPECT_EQ(at::bearerForAct(4).hsdpa, 1);
    EXPECT_EQ(at::signalPercent(31), 100);
    EXPECT_EQ(at::signalPercent(99), 0);

    EXPECT_EQ(at::redactSecrets("AT+CPIN=\"1234\""), "AT+CPIN=****");
    EXPECT_EQ(at::redactSecrets("at+clck=\"SC\",1,\"0000\""), "at+clck=****");
    EXPECT_EQ(at::redactSecrets("AT+CPIN?"), "AT+CPIN?");
}

TEST(AtParsers, ModelTable)
{
    EXPECT_EQ(deviceIdForModel("huawei", "E220"), 5084);
    EXPECT_EQ(deviceIdForModel("HUAWEI TECHNOLOGIES", "e220"), 5084);
    EXPECT_EQ(deviceIdForModel("Nokia", "Nokia N79"), kGenericDeviceId);
    // The row with deviceId 0 ends the table; a new row fails here if its manufacturer and model
    // resolve to another row's id.
    for (const QXGsmModel* m = modelTable(); m->deviceId; ++m)
        EXPECT_EQ(deviceIdForModel(m->manufacturer, m->model), m->deviceId) << m->name;
}
