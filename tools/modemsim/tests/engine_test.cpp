// The AT interpreter driven directly (no pty): reply shapes, state, faults.
#include "modem.h"
#include "pdu.h"
#include "scenario.h"

#include <gtest/gtest.h>

using namespace modemsim;

namespace {

// A scenario that does not parse is recorded as a non-fatal failure with the parser's error, and
// the test goes on with a default-built Scenario. Later mismatches in the same test may then only
// be consequences, so read the first failure.
Scenario load(const QByteArray& json)
{
    QString error;
    auto s = Scenario::fromJson(json, QString(), &error);
    EXPECT_TRUE(s.has_value()) << error.toStdString();
    return s.value_or(Scenario());
}

// One modem with a single AT channel, driven with explicit times instead of a clock. Modem events
// raised from outside, such as a delivered message, reach the same channel and are picked up with
// drain().
struct Rig {
    explicit Rig(const QByteArray& json = "{}")
        : modem(load(json))
        , at(modem, "modem")
    {
    }
    // Feeds bytes at time t and returns everything written, delays ignored.
    QByteArray send(const QByteArray& bytes, qint64 t = 0)
    {
        // Only feeds; no timer runs here. Whatever waits for time to pass, such as the escape
        // guard or a delayed registration, needs its own timer() call before drain() can show it.
        at.feed(bytes, t);
        return drain();
    }
    QByteArray drain()
    {
        // Joins the bytes of the queued outputs and ignores their delay and kind, so tests about
        // pieces or a vanishing port call takeOutput() themselves.
        QByteArray out;
        for (const Output& o : at.takeOutput())
            out += o.bytes;
        return out;
    }
    // Must stay declared before the channel: members are built in declaration order and the
    // channel is constructed from the modem.
    Modem modem;
    AtChannel at;
};

}  // namespace

TEST(Engine, V250FramingEchoAndResultForms)
{
    // The rows share this rig, so their order matters. ATE0 is itself still echoed and silences
    // the rows after it, A/ repeats the line just before it without needing a carriage return, and
    // V0 turns the final results into digits: 0 for OK, 1 for CONNECT. The dial comes last because
    // it leaves command mode.
    Rig r;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"AT+CGMI\r", "\r\nCorvilo Test\r\n\r\nOK\r\n"},
        {"at+cgmr;+cgmi;+GMM\r", "\r\n1.0\r\n\r\nCorvilo Test\r\n\r\nSIM-1\r\n\r\nOK\r\n"},
        {"A/", "\r\n1.0\r\n\r\nCorvilo Test\r\n\r\nSIM-1\r\n\r\nOK\r\n"},
        {"xx\x01garbage\nAT+CGSN\r", "\r\n490154203237518\r\n\r\nOK\r\n"},
        {"AT+NOPE\r", "\r\nERROR\r\n"},
        {"AT+CPIN=\"12\r", "\r\nERROR\r\n"},
        {"AT?\r", "\r\nERROR\r\n"},
        {"AT&C1&D2\\Q3X4\r", "\r\nOK\r\n"},
        {"ATS3?\r", "\r\n013\r\n\r\nOK\r\n"},
        {"AT E 0 V 0\r", "0\r"},
        {"AT+CSQ\r", "+CSQ: 20,99\r\n0\r"},
        {"ATD*99#\r", "1\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.send(c.in), QByteArray(c.out)) << c.in;
}

TEST(Engine, OverlongAndBackspacedLines)
{
    Rig r;
    r.send("ATE0\r");
    // With its AT the line is 602 characters long. It must give a single ERROR, and the next line
    // must be read normally again.
    EXPECT_EQ(r.send("AT" + QByteArray(600, 'Q') + "\r"), "\r\nERROR\r\n");
    // The backspace takes away the X, so the modem sees AT+CGMI.
    EXPECT_EQ(r.send("AT+CGMX\bI\r"), "\r\nCorvilo Test\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT&F\r"), "\r\nOK\r\n");
    EXPECT_EQ(r.send("AT\r"), "AT\r\r\nOK\r\n");  // echo is back on after &F
}

TEST(Engine, ErrorFormsFollowCmee)
{
    // The scenario sets no cmee, so the first failure shows the starting form, a bare ERROR. The
    // same missing SIM then appears as number 10 and as text, and a message command reports it
    // under +CMS instead of +CME.
    Rig r(R"({"sim": {"state": "absent"}})");
    r.send("ATE0\r");
    EXPECT_EQ(r.send("AT+CIMI\r"), "\r\nERROR\r\n");
    r.send("AT+CMEE=1\r");
    EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CME ERROR: 10\r\n");
    r.send("AT+CMEE=2\r");
    EXPECT_EQ(r.send("AT+CIMI\r"), "\r\n+CME ERROR: SIM not inserted\r\n");
    EXPECT_EQ(r.send("AT+CMGL=4\r"), "\r\n+CMS ERROR: SIM not inserted\r\n");
    // A failing command stops the rest of the line.
    EXPECT_EQ(r.send("AT+CGMI;+CIMI;+CGMM\r"), "\r\nCorvilo Test\r\n\r\n+CME ERROR: SIM not inserted\r\n");
}

TEST(Engine, PinAttemptsPukAndRegistration)
{
    Rig r(R"({"sim": {"state": "pin", "pin": "0123", "puk": "87654321", "pinAttempts": 3},
              "network": {"stat": 1, "lac": "8BE3", "ci": "2BAF", "act": 2}, "defaults": {"echo": false, "cmee": 1}})");
    // Mode 2 has to be set before the unlock: it is what makes the later registration report
    // appear, with area, cell and access technology. Until the SIM is unlocked the status is 0,
    // although the scenario says 1.
    EXPECT_EQ(r.send("AT+CREG=2;+CREG?\r"), "\r\n+CREG: 2,0\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CIMI\r"), "\r\n+CME ERROR: 11\r\n");
    // The third wrong PIN still answers 16, like the first two. That it used up the last attempt
    // shows only in the queries that follow, with 0 PIN tries left and the PUK now wanted.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.send("AT+CPIN=\"1111\"\r"), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(r.send("AT+CPIN?;+CPINR\r"),
              "\r\n+CPIN: SIM PUK\r\n\r\n+CPINR: SIM PIN,0,3\r\n+CPINR: SIM PUK,10,10\r\n\r\nOK\r\n");
    // This is the right PIN, but with the attempts gone it no longer helps and 12 asks for the
    // PUK. The PUK then sets 4321 as the new PIN, and the registration report follows the OK.
    EXPECT_EQ(r.send("AT+CPIN=\"0123\"\r"), "\r\n+CME ERROR: 12\r\n");
    EXPECT_EQ(r.send("AT+CPIN=\"87654321\",\"4321\"\r"), "\r\nOK\r\n\r\n+CREG: 1,\"8BE3\",\"2BAF\",2\r\n");
    EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    // A SIM that is already unlocked refuses another PIN entry with 3, even when the PIN is the
    // current one.
    EXPECT_EQ(r.send("AT+CPIN=\"4321\"\r"), "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(r.send("AT+CLCK=\"SC\",2\r"), "\r\n+CLCK: 1\r\n\r\nOK\r\n");
    // Switching the lock off takes the new PIN. The query on the same line already sees the
    // change, since commands on one line run in turn.
    EXPECT_EQ(r.send("AT+CLCK=\"SC\",0,\"4321\";+CLCK=\"SC\",2\r"), "\r\n+CLCK: 0\r\n\r\nOK\r\n");
}

TEST(Engine, PukExhaustedMeansSimFailure)
{
    Rig r(R"({"sim": {"state": "puk", "pukAttempts": 2}, "defaults": {"echo": false, "cmee": 1}})");
    // Uses the first of two PUK attempts. The second failure below still reports a wrong code, and
    // only the query after it reports the SIM failure, 13.
    r.send("AT+CPIN=\"00000000\",\"1234\"\r");
    EXPECT_EQ(r.send("AT+CPIN=\"00000000\",\"1234\"\r"), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CME ERROR: 13\r\n");
}

TEST(Engine, OperatorsFormatsListAndManualSelection)
{
    // The IMSI begins with 26202, the network's own operator, so automatic selection registers as
    // home, status 1. Choosing 20801 below gives the roaming status 5 instead.
    Rig r(R"({"defaults": {"echo": false, "cmee": 1},
              "sim": {"imsi": "262021234567890"},
              "network": {"operator": "26202", "act": 2, "operators": [
                {"numeric": "26202", "long": "brennvik.de", "short": "Brennvik", "act": 2},
                {"numeric": "20801", "long": "Orange F", "short": "Orange", "act": 0},
                {"numeric": "26207", "long": "o2 - de", "short": "o2", "act": 2, "status": "forbidden"}]}})");
    EXPECT_EQ(r.send("AT+COPS?\r"), "\r\n+COPS: 0,0,\"brennvik.de\",2\r\n\r\nOK\r\n");
    // Format 3 changes only how the name is shown: the mode stays 0 while the second field follows
    // the chosen format.
    EXPECT_EQ(r.send("AT+COPS=3,1;+COPS?\r"), "\r\n+COPS: 0,1,\"Brennvik\",2\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+COPS=3,2;+COPS?\r"), "\r\n+COPS: 0,2,\"26202\",2\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+COPS=?\r"),
              "\r\n+COPS: (2,\"brennvik.de\",\"Brennvik\",\"26202\",2),(1,\"Orange F\",\"Orange\",\"20801\",0),"
              "(3,\"o2 - de\",\"o2\",\"26207\",2),,(0,1,2,3,4),(0,1,2)\r\n\r\nOK\r\n");
    // An operator that is listed but forbidden gives 32, while a number that is not in the list
    // gives 30.
    EXPECT_EQ(r.send("AT+COPS=1,2,\"26207\"\r"), "\r\n+CME ERROR: 32\r\n");
    EXPECT_EQ(r.send("AT+COPS=1,2,\"99999\"\r"), "\r\n+CME ERROR: 30\r\n");
    EXPECT_EQ(r.send("AT+COPS=1,0,\"Orange F\";+CREG?;+COPS?\r"),
              "\r\n+CREG: 0,5\r\n\r\n+COPS: 1,0,\"Orange F\",0\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+COPS=2;+COPS?\r"), "\r\n+COPS: 2\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+COPS=0;+CREG?\r"), "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    // Level 4 switches the radio off, so signal strength becomes the unknown value 99 and
    // registration drops to 0, although automatic selection had just restored it.
    EXPECT_EQ(r.send("AT+CFUN=4;+CSQ;+CREG?\r"), "\r\n+CSQ: 99,99\r\n\r\n+CREG: 0,0\r\n\r\nOK\r\n");
}

TEST(Engine, ContextsDialEscapeAndHangup)
{
    Rig r(R"({"defaults": {"echo": false}, "data": {"connectSpeed": 7200000}, "timing": {"escapeGuardMs": 1000}})");
    EXPECT_EQ(r.send("AT+CGDCONT=1,\"IP\",\"web.brennvik.de\";+CGDCONT?\r"),
              "\r\n+CGDCONT: 1,\"IP\",\"web.brennvik.de\",\"\",0,0\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CGQREQ=1,0,0,0,0,0;+CGQREQ?\r"), "\r\n+CGQREQ: 1,0,0,0,0,0\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("ATD*99***2#\r"), "\r\nNO CARRIER\r\n");  // context 2 undefined
    EXPECT_EQ(r.send("ATD*99***1#\r", 0), "\r\nCONNECT 7200000\r\n");
    EXPECT_TRUE(r.at.inDataMode());
    EXPECT_EQ(r.send("AT+CSQ\r~+++~", 10), "");  // data, recorded not answered
    // Seven bytes of AT+CSQ with its carriage return and five of ~+++~ make 12. The pluses count
    // as data because other bytes touch them on both sides.
    EXPECT_EQ(r.at.dataBytes(), 12);
    // Escape: a guard time of silence, "+++", another guard time.
    r.send("+++", 2000);
    // The pluses came at 2000 with a guard of 1000 ms, so at 2500 it is too early and at 3000 the
    // escape is complete. The silence before them ran from 10 to 2000, which is also long enough.
    r.at.timer(2500);
    EXPECT_EQ(r.drain(), "");
    r.at.timer(3000);
    EXPECT_EQ(r.drain(), "\r\nOK\r\n");
    EXPECT_EQ(r.send("ATO\r", 3100), "\r\nCONNECT 7200000\r\n");
    r.send("+++", 5000);
    r.send("x", 5100);  // data after the pluses cancels the escape
    r.at.timer(7000);
    EXPECT_EQ(r.drain(), "");
    // The last data byte was at 5100, so the line has been quiet for 3900 ms and this attempt
    // succeeds at 10000. The call still exists after the escape; ATH is what ends it.
    r.send("+++", 9000);
    r.at.timer(10000);
    EXPECT_EQ(r.drain(), "\r\nOK\r\n");
    EXPECT_EQ(r.send("ATH\r", 10100), "\r\nOK\r\n");
    EXPECT_FALSE(r.at.inCall());
    // Carrier loss while in data mode.
    r.send("ATD*99#\r", 11000);
    r.at.hangup("speed B0");
    EXPECT_EQ(r.drain(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(r.send("AT\r"), "\r\nOK\r\n");
}

TEST(Engine, NoConnectWithoutRegistration)
{
    Rig r(R"({"defaults": {"echo": false}, "sim": {"state": "pin"}})");
    // A locked SIM never registers, so a data call and a voice call, marked by the closing
    // semicolon, fail alike.
    EXPECT_EQ(r.send("ATD*99#\r"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(r.send("ATD0301234567;\r"), "\r\nNO CARRIER\r\n");
}

TEST(Engine, SmsPduModeListReadSendWriteDelete)
{
    const QByteArray deliver = "07917248014000F3240B917247587706F400003110824115248012C8329BFD06C9C373B8B82C97E741F034";
    Rig r(R"({"defaults": {"echo": false}, "sms": {"smsc": "+491722270333", "storages": {"SM": 3},
              "messages": [{"index": 2, "status": "REC UNREAD", "pdu": ")" + deliver + R"("}]}})");
    EXPECT_EQ(r.send("AT+CPMS?\r"), "\r\n+CPMS: \"SM\",1,3,\"SM\",1,3,\"SM\",1,3\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CSCA?\r"), "\r\n+CSCA: \"+491722270333\",145\r\n\r\nOK\r\n");
    // The length leaves out the service centre field: 86 hex digits are 43 octets, less 8 for that
    // field gives 35. The submit PDU below has 25 octets and a one-octet empty field, hence 24.
    EXPECT_EQ(r.send("AT+CMGL=0\r"), "\r\n+CMGL: 2,0,,35\r\n" + deliver + "\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CMGL=0\r"), "\r\nOK\r\n");  // listed unread become read
    EXPECT_EQ(r.send("AT+CMGR=2\r"), "\r\n+CMGR: 1,,35\r\n" + deliver + "\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CMGR=1\r"), "\r\n+CMS ERROR: 321\r\n");
    const QByteArray submit = "0001000B917228001011F100000CC8329BFD065DDF72363904";
    EXPECT_EQ(r.send("AT+CMGS=24\r"), "\r\n> ");
    EXPECT_EQ(r.send(submit + "\x1a"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(r.modem.sent.value(0), submit);
    // The declared length is one short of the PDU's 24 octets, so it is refused with 304. Command
    // and PDU go in one write, which is why the prompt heads the reply.
    EXPECT_EQ(r.send("AT+CMGS=23\r" + submit + "\x1a"), "\r\n> \r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(r.send("AT+CMGS=24\r" + submit + "\x1b"), "\r\n> \r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CMGW=24\r" + submit + "\x1a"), "\r\n> \r\n+CMGW: 1\r\n\r\nOK\r\n");
    // Of three slots, 2 is taken by the scenario and 1 by the write before. This one gets 3, and
    // the next finds the store full, 322.
    EXPECT_EQ(r.send("AT+CMGW=24\r" + submit + "\x1a"), "\r\n> \r\n+CMGW: 3\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CMGW=24\r" + submit + "\x1a"), "\r\n> \r\n+CMS ERROR: 322\r\n");
    EXPECT_EQ(r.send("AT+CMGD=1;+CMGD=3;+CPMS?\r"), "\r\n+CPMS: \"SM\",1,3,\"SM\",1,3,\"SM\",1,3\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CMGD=2,4;+CMGL=4\r"), "\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CMGD=9\r"), "\r\n+CMS ERROR: 321\r\n");
}

TEST(Engine, SmsTextModeDecodesAndEncodes)
{
    Rig r(R"({"defaults": {"echo": false}, "sms": {"messages": [{"index": 1, "status": 1,
              "pdu": "07917248014000F3240B917247587706F400003110824115248012C8329BFD06C9C373B8B82C97E741F034"}]}})");
    // The stored time digits are swapped in pairs: 31 10 82 reads 13/01/28, and zone 80 reads +08,
    // counted in quarter hours, so two hours.
    EXPECT_EQ(r.send("AT+CMGF=1;+CMGL=\"ALL\"\r"),
              "\r\n+CMGL: 1,\"REC READ\",\"+27748577604\",,\"13/01/28,14:51:42+08\"\r\nHello raspberry pi\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CMGS=\"+27820001111\"\r"), "\r\n> ");
    EXPECT_EQ(r.send("Hello World!\x1a"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    auto sent = pdu::decode(r.modem.sent.value(0));
    // Stops the test here if nothing decodable was sent, because the lines below dereference the
    // optional.
    ASSERT_TRUE(sent.has_value());
    EXPECT_FALSE(sent->deliver);
    EXPECT_EQ(sent->address, "+27820001111");
    EXPECT_EQ(sent->text, "Hello World!");
}

TEST(Engine, DeliveredSmsRaisesCmtiOrCmt)
{
    Rig r(R"({"defaults": {"echo": false}})");
    QString err, where;
    const QByteArray pdu = "07912143658709F1040B918100551512F20000111010214365000AE8329BFD4697D9EC37";
    EXPECT_TRUE(r.modem.deliverSms(pdu, {}, &err, &where));
    EXPECT_EQ(r.drain(), "");  // +CNMI not set
    r.send("AT+CNMI=2,1,0,0,0\r");
    EXPECT_TRUE(r.modem.deliverSms(pdu, {}, &err, &where));
    // Index 2, because the message delivered before +CNMI was set is stored silently in slot 1.
    // With 2,2 the PDU itself is passed on instead of an index.
    EXPECT_EQ(r.drain(), "\r\n+CMTI: \"SM\",2\r\n");
    r.send("AT+CNMI=2,2,0,0,0\r");
    EXPECT_TRUE(r.modem.deliverSms(pdu, {}, &err, &where));
    EXPECT_EQ(r.drain(), "\r\n+CMT: ,28\r\n" + pdu + "\r\n");
    EXPECT_FALSE(r.modem.deliverSms("XYZ", {}, &err, &where));
}

TEST(Engine, UrcsWaitWhileACallOrPromptOwnsThePort)
{
    Rig r(R"({"defaults": {"echo": false}})");
    r.send("AT+CREG=1\r");
    r.send("ATD*99#\r");
    r.modem.setRegistration(5, {}, {}, -1);
    EXPECT_EQ(r.drain(), "");
    r.at.hangup("test");
    // The change to 5 was held back during the call and comes out only after NO CARRIER, so it
    // never mixes with the data.
    EXPECT_EQ(r.drain(), "\r\nNO CARRIER\r\n\r\n+CREG: 5\r\n");
}

TEST(Engine, VendorRepliesWithPlaceholders)
{
    // {1} takes the first group of the match and {rssi} the network's value. An empty result
    // leaves out the closing OK, and these entries win over the built-in +CPIN? reply.
    Rig r(R"J({"defaults": {"echo": false}, "network": {"rssi": 17},
              "vendor": [{"command": "^SYSINFO", "reply": "^SYSINFO:2,3,0,5,1"},
                         {"match": "\\$QCPDP=(\\d+)", "reply": ["$QCPDP: {1},{rssi}"]},
                         {"command": "+CPIN?", "reply": "+CPIN: READY", "result": ""},
                         {"command": "+WIND?", "result": "COMMAND NOT SUPPORT"}]})J");
    EXPECT_EQ(r.send("AT^SYSINFO\r"), "\r\n^SYSINFO:2,3,0,5,1\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT$qcpdp=7\r"), "\r\n$QCPDP: 7,17\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CPIN: READY\r\n");
    EXPECT_EQ(r.send("AT+WIND?\r"), "\r\nCOMMAND NOT SUPPORT\r\n");
}

TEST(Engine, FaultsPerCommand)
{
    Rig r(R"({"defaults": {"echo": false}, "faults": [
        {"command": "+CGMI", "kind": "error", "count": 1},
        {"command": "+CGMM", "kind": "cr-only"},
        {"command": "+CGMR", "kind": "urc", "lines": ["+CREG: 1"]},
        {"command": "+CGSN", "kind": "garbage", "bytes": "~~"},
        {"command": "+CSQ", "kind": "silence", "skip": 1, "count": 1},
        {"match": "\\+CPIN.*", "kind": "cme", "code": 14},
        {"command": "ATD*99#", "kind": "result", "result": "NO DIALTONE"},
        {"command": "+CIMI", "kind": "split", "pieces": 3, "delayMs": 40}]})");
    EXPECT_EQ(r.send("AT+CGMI\r"), "\r\nERROR\r\n");
    EXPECT_EQ(r.send("AT+CGMI\r"), "\r\nCorvilo Test\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CGMM\r"), "\rSIM-1\r\rOK\r");
    EXPECT_EQ(r.send("AT+CGMR\r"), "\r\n1.0\r\n\r\n+CREG: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CGSN\r"), "~~\r\n490154203237518\r\n\r\nOK\r\n");
    // With skip 1 and count 1 the first query is answered, the second gets nothing at all, and the
    // third is answered again.
    EXPECT_EQ(r.send("AT+CSQ\r"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+CSQ\r"), "");
    EXPECT_EQ(r.send("AT+CSQ\r"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    r.send("AT+CMEE=1\r");
    EXPECT_EQ(r.send("AT+CPIN?\r"), "\r\n+CME ERROR: 14\r\n");
    EXPECT_EQ(r.send("ATD*99#\r"), "\r\nNO DIALTONE\r\n");
    // Taken piece by piece, since send() would join the three parts and lose the delay between
    // them.
    r.at.feed("AT+CIMI\r", 0);
    QList<Output> out = r.at.takeOutput();
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[1].delayMs, 40);
    EXPECT_EQ(out[0].bytes + out[1].bytes + out[2].bytes, "\r\n001010123456789\r\n\r\nOK\r\n");
}

TEST(Engine, DropFaultAsksThePortToVanish)
{
    Rig r(R"({"faults": [{"command": "+CFUN=1,1", "kind": "drop", "delayMs": 300}]})");
    r.at.feed("AT+CFUN=1,1\r", 0);
    // The raw list is needed to see the output's kind. The fault's delayMs of 300 comes out as
    // returnAfterMs, and no OK is queued.
    QList<Output> out = r.at.takeOutput();
    ASSERT_EQ(out.size(), 2);  // the echo, then the drop
    EXPECT_EQ(out[1].kind, Output::Kind::Drop);
    EXPECT_EQ(out[1].returnAfterMs, 300);
}

TEST(Engine, IndicatorsAndIdentityTexts)
{
    Rig r(R"({"defaults": {"echo": false}, "identity": {"manufacturer": "huawei", "model": "E220", "revision": "11.117"},
              "network": {"rssi": 20, "stat": 5}})");
    EXPECT_EQ(r.send("AT+CIND?\r"), "\r\n+CIND: 5,4,1,0,1,0,0\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("ATI\r"),
              "\r\nManufacturer: huawei\r\nModel: E220\r\nRevision: 11.117\r\nIMEI: 490154203237518\r\n"
              "+GCAP: +CGSM,+DS,+ES\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("ATI3\r"), "\r\n11.117\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("ATI7\r"), "\r\nERROR\r\n");
    // A data modem's service class, as init strings set it.
    EXPECT_EQ(r.send("AT+FCLASS=0\r"), "\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+FCLASS?\r"), "\r\n0\r\n\r\nOK\r\n");
    EXPECT_EQ(r.send("AT+FCLASS=?\r"), "\r\n(0)\r\n\r\nOK\r\n");
    for (const char* bad : {"AT+FCLASS=1\r", "AT+FCLASS=x\r", "AT+FCLASS\r"})
        EXPECT_EQ(r.send(bad), "\r\nERROR\r\n") << bad;
}

TEST(Engine, RegistrationTakesTheScenarioDelayAfterUnlock)
{
    Rig r(R"({"defaults": {"echo": false}, "sim": {"state": "pin"}, "network": {"stat": 1, "registerDelayMs": 500}})");
    r.send("AT+CREG=1\r", 0);
    EXPECT_EQ(r.send("AT+CPIN=\"1234\"\r", 100), "\r\nOK\r\n\r\n+CREG: 2\r\n");
    // Unlocked at 100 plus a delay of 500 gives 600. Until then the status is 2, searching; once
    // the deadline has fired, -1 says none is left.
    EXPECT_EQ(r.modem.nextDeadline(), 600);
    r.modem.timer(599);
    EXPECT_EQ(r.drain(), "");
    r.modem.timer(600);
    EXPECT_EQ(r.drain(), "\r\n+CREG: 1\r\n");
    EXPECT_EQ(r.modem.nextDeadline(), -1);
}

TEST(Engine, MakerRadioLevelsAndSmsService)
{
    Rig plain;
    EXPECT_EQ(plain.send("ATE0\r"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(plain.send("AT+CFUN=5\r"), "\r\nERROR\r\n");   // only the scenario's maker levels
    Rig r(R"({"network": {"makerCfunRadioOn": [5, 6]}})");
    r.send("ATE0\r");
    // The rows build on each other: level 6 keeps the registration, 4 drops it, and 7 fails
    // because the scenario lists only 5 and 6.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"AT+CFUN=6\r", "\r\nOK\r\n"},
        {"AT+CFUN?\r", "\r\n+CFUN: 6\r\n\r\nOK\r\n"},
        {"AT+CREG?\r", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"},   // the radio stays on
        {"AT+CFUN=4\r", "\r\nOK\r\n"},
        {"AT+CREG?\r", "\r\n+CREG: 0,0\r\n\r\nOK\r\n"},
        {"AT+CFUN=5\r", "\r\nOK\r\n"},
        {"AT+CFUN=7\r", "\r\nERROR\r\n"},
        {"AT+CGSMS?\r", "\r\n+CGSMS: 1\r\n\r\nOK\r\n"},
        {"AT+CGSMS=2\r", "\r\nOK\r\n"},
        {"AT+CGSMS?\r", "\r\n+CGSMS: 2\r\n\r\nOK\r\n"},
        {"AT+CGSMS=?\r", "\r\n+CGSMS: (0-3)\r\n\r\nOK\r\n"},
        {"AT+CGSMS=4\r", "\r\nERROR\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.send(c.in), c.out) << c.in;
    QString error;
    // Parsed directly, not through load(), which would count the expected refusal as a failure.
    // The error must name the offending key.
    EXPECT_FALSE(Scenario::fromJson(R"({"network": {"makerCfunRadioOn": [2]}})", QString(), &error).has_value());
    EXPECT_TRUE(error.contains("makerCfunRadioOn")) << error.toStdString();
}
