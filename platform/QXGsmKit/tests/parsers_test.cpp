/*
 * Checks the readers of modem replies, first against recorded replies from a JSON file, then
 * against fixed strings that probe malformed and unusual forms. For the recorded part, each row's
 * raw reply is cut into lines, the row's command picks the reader, and the result is compared with
 * the row's expected values. The remaining tests need no file and cover the command helpers and
 * the model table.
 */
#include "QXGsmKit/AtParsers.h"
#include "QXGsmKit/SerialGsmKit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qxgsm;

namespace {

// Splits at each CR and each LF, so a CR LF pair yields an empty piece that is dropped; the lines
// that remain keep their own leading and trailing blanks.
QStringList lines(const QString& reply)
{
    QStringList out;
    for (const QString& l : reply.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        if (!l.trimmed().isEmpty())
            out << l;
    return out;
}

QJsonArray realReplies()
{
    QFile f(qEnvironmentVariable("CORVILO_TESTDATA_DIR") + QStringLiteral("/at-replies.json"));
    // A file that cannot be opened, or that holds no JSON array, gives an empty array, and the
    // caller then skips instead of failing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).array();
}

}  // namespace

// Real replies of named devices (shared test data) through the readers.
TEST(AtParsers, RealDeviceReplies)
{
    const QJsonArray all = realReplies();
    if (all.isEmpty())
        GTEST_SKIP() << "no shared test data";
    int checked = 0;
    for (const QJsonValue& v : all) {
        const QJsonObject row = v.toObject();
        const QString cmd = row.value("command").toString();
        const QJsonObject exp = row.value("expected").toObject();
        const QStringList reply = lines(row.value("reply").toString());
        const std::string where = (cmd + " " + row.value("reply").toString()).toStdString();
        // A row counts only when both its command and the matching expected key are present; other
        // rows pass by unchecked.
        if (cmd == "AT+CREG?" && exp.contains("stat")) {
            EXPECT_EQ(at::registrationStat(reply), exp.value("stat").toInt()) << where;
            ++checked;
        } else if (cmd == "AT+CPIN?" && exp.contains("lock")) {
            const QString lock = exp.value("lock").toString();
            // The two lock names with a hyphen need mapping to the modem's spelling; others are
            // just upper-cased, so "ready" becomes "READY".
            const QString want = lock == "sim-pin" ? "SIM PIN" : lock == "sim-puk" ? "SIM PUK" : lock.toUpper();
            EXPECT_EQ(at::pinState(reply).value_or("-"), want) << where;
            ++checked;
        } else if (cmd == "AT+CSQ" && exp.contains("rssi")) {
            const std::optional<at::Signal> s = at::signalQuality(reply);
            ASSERT_TRUE(s) << where;
            // A null rssi in the data stands for the modem's 99, signal not known.
            EXPECT_EQ(s->rssi, exp.value("rssi").isNull() ? 99 : exp.value("rssi").toInt()) << where;
            ++checked;
        } else if (cmd == "AT+COPS?" && exp.contains("operator")) {
            const std::optional<at::Operator> o = at::operatorInfo(reply);
            ASSERT_TRUE(o) << where;
            EXPECT_EQ(o->name, exp.value("operator").toString()) << where;
            if (exp.contains("act")) {
                EXPECT_EQ(o->act, exp.value("act").toInt()) << where;
            }
            ++checked;
        }
    }
    // Keeps the test from passing on data whose commands or keys no longer match the branches
    // above.
    EXPECT_GE(checked, 10);
}

TEST(AtParsers, RegistrationSkipsUnsolicitedAndJunk)
{
    // An unsolicited "+CREG: <stat>,<lac>,<ci>" inside the reply does not pass for the read reply.
    EXPECT_EQ(at::registrationStat({"+CREG: 5,\"1F00\",\"0079D903\"", "+CREG: 0,1"}), 1);
    // The field after the first comma is a quoted area code here, not a status number, so on its
    // own this line yields no status.
    EXPECT_EQ(at::registrationStat({"+CREG: 2,\"1F00\",\"0079D903\""}), std::nullopt);
    // "+CREGX" shows that the prefix must match up to its colon, and "0,99" that a well-formed
    // number outside the status range is refused.
    for (const char* bad : {"", "+CREG:", "+CREG: x,y", "+CREGX: 0,1", "+CREG: 0,99"})
        EXPECT_EQ(at::registrationStat({QString::fromLatin1(bad)}), std::nullopt) << bad;
}

TEST(AtParsers, OperatorPinImsiAndIdentity)
{
    const std::optional<at::Operator> o = at::operatorInfo({"+COPS: 0,0,\"F - BOUYGUES, TELECOM\",2"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "F - BOUYGUES, TELECOM");  // comma inside quotes
    EXPECT_EQ(o->act, 2);
    // No operator selected is still a valid answer, with an empty name; the list reply of the
    // network search below is no answer at all.
    const std::optional<at::Operator> none = at::operatorInfo({"+COPS: 0"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->name.isEmpty());
    EXPECT_EQ(at::operatorInfo({"+COPS: (1,\"A\",\"A\",\"26201\",2),,(0-4),(0-2)"}), std::nullopt);

    EXPECT_EQ(at::imsi({"262031122334455"}), "262031122334455");
    EXPECT_EQ(at::imsi({"+CIMI: \"001010123456789\""}), "001010123456789");
    EXPECT_EQ(at::imsi({"ERROR-ish", "12ab"}), std::nullopt);

    EXPECT_EQ(at::identity({"V ICPR72_08w44.1", "24-11-08"}), "V ICPR72_08w44.1 24-11-08");
    EXPECT_EQ(at::identity({"+CGMI: \"huawei\""}), "huawei");
    // The numeric and the verbose form of the same error must give the same code; a plain ERROR
    // carries none and gives -1.
    EXPECT_EQ(at::cmeErrorCode("+CME ERROR: 16"), 16);
    EXPECT_EQ(at::cmeErrorCode("+CME ERROR: incorrect password"), 16);
    EXPECT_EQ(at::cmeErrorCode("ERROR"), -1);
}

TEST(AtParsers, CommandsHomeOperatorBearerAndSecrets)
{
    EXPECT_EQ(at::splitCommands("ATE1;V1\r\n[CVL]AT&F\r\n[CVL]AT+CMEE=1\r\n"),
              (QStringList{"ATE1;V1", "AT&F", "AT+CMEE=1"}));
    EXPECT_EQ(at::splitCommands("[CVL]\r\n  [CVL]"), QStringList{});

    struct Row { const char* imsi; const char* current; const char* home; };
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

    // Everything after the equals sign is masked, whatever the command's case, while the query
    // form has no value to hide and stays as it is.
    EXPECT_EQ(at::redactSecrets("AT+CPIN=\"1234\""), "AT+CPIN=****");
    EXPECT_EQ(at::redactSecrets("at+clck=\"SC\",1,\"0000\""), "at+clck=****");
    EXPECT_EQ(at::redactSecrets("AT+CPIN?"), "AT+CPIN?");
}

TEST(AtParsers, ModelTable)
{
    EXPECT_EQ(deviceIdForModel("huawei", "E220"), 5084);
    EXPECT_EQ(deviceIdForModel("HUAWEI TECHNOLOGIES", "e220"), 5084);
    EXPECT_EQ(deviceIdForModel("Nokia", "Nokia N79"), kGenericDeviceId);
    for (const QXGsmModel* m = modelTable(); m->deviceId; ++m)
        EXPECT_EQ(deviceIdForModel(m->manufacturer, m->model), m->deviceId) << m->name;
}
