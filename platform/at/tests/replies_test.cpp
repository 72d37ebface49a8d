#include "corvilo/at/replies.h"

#include "testsupport/testdata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace corvilo;

namespace {

QStringList lines(const QString& reply)
{
    QStringList out;
    for (const QString& l : reply.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        if (!l.trimmed().isEmpty())
            out << l;
    return out;
}

// The case's place in its file, for failure messages.
std::string caseName(int index, const QJsonObject& row)
{
    return "at-replies.json case " + std::to_string(index) + " (" + row.value("source").toString().toStdString() +
           "): " + QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// Real replies of named devices (shared test data) through the readers. Every case of a reply
// read here is checked; the rules below say how each shape is taken.
TEST(AtParsers, RealDeviceReplies)
{
    const QJsonArray all = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    int checked = 0;
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject row = all[i].toObject();
        const QString cmd = row.value("command").toString();  // null for unsolicited lines
        const QJsonValue expected = row.value("expected");
        const QJsonObject exp = expected.toObject();
        const QString text = row.value("reply").toString();
        const QStringList reply = lines(text);
        const bool raw = expected.isNull() || expected.isUndefined();  // real text with no asserted value
        const std::string where = caseName(i, row);
        if (cmd == "AT+CREG?") {
            // A read reply: its stat; a raw transcript is still read.
            if (!(raw || exp.contains("stat"))) {
                ADD_FAILURE() << "raw || exp.contains(\"stat\"): " << where;
                continue;
            }
            const std::optional<int> stat = at::registrationStat(reply);
            if (!(stat.has_value())) {
                ADD_FAILURE() << "stat.has_value(): " << where;
                continue;
            }
            if (!raw) {
                EXPECT_EQ(*stat, exp.value("stat").toInt()) << where;
            }
            ++checked;
        } else if (cmd.isEmpty() && exp.value("kind").toString() == "CREG") {
            // An unsolicited line is no read reply: skipped, or read as its own stat, never another.
            const std::optional<int> stat = at::registrationStat(reply);
            if (stat) {
                EXPECT_EQ(*stat, exp.value("stat").toInt()) << where;
            }
            ++checked;
        } else if (cmd == "AT+CPIN?") {
            // The lock word; a reply without a final OK is still read.
            const std::optional<QString> state = at::pinState(reply);
            if (raw) {
                EXPECT_EQ(state.value_or("-"), text.contains("READY") ? "READY" : "-") << where;
            } else {
                if (!(exp.value("lock").isString())) {
                    ADD_FAILURE() << "exp.value(\"lock\").isString(): " << where;
                    continue;
                }
                const QString lock = exp.value("lock").toString();
                const QString want = lock == "sim-pin" ? "SIM PIN" : lock == "sim-puk" ? "SIM PUK" : lock.toUpper();
                EXPECT_EQ(state.value_or("-"), want) << where;
            }
            ++checked;
        } else if (cmd == "AT+CSQ") {
            // rssi null is "not known" (99).
            if (!(raw || exp.contains("rssi"))) {
                ADD_FAILURE() << "raw || exp.contains(\"rssi\"): " << where;
                continue;
            }
            const std::optional<at::Signal> s = at::signalQuality(reply);
            if (!(s)) {
                ADD_FAILURE() << "s: " << where;
                continue;
            }
            if (!raw) {
                EXPECT_EQ(s->rssi, exp.value("rssi").isNull() ? 99 : exp.value("rssi").toInt()) << where;
            }
            ++checked;
        } else if (cmd == "AT+COPS?") {
            if (!(raw || exp.contains("operator"))) {
                ADD_FAILURE() << "raw || exp.contains(\"operator\"): " << where;
                continue;
            }
            const std::optional<at::Operator> o = at::operatorInfo(reply);
            if (!(o)) {
                ADD_FAILURE() << "o: " << where;
                continue;
            }
            if (!raw) {
                EXPECT_EQ(o->name, exp.value("operator").toString()) << where;
                if (exp.contains("mode") && !exp.value("mode").isNull()) {
                    EXPECT_EQ(o->mode, exp.value("mode").toInt()) << where;
                }
                if (exp.contains("format") && !exp.value("format").isNull()) {
                    EXPECT_EQ(o->format, exp.value("format").toInt()) << where;
                }
                if (exp.contains("act")) {
                    EXPECT_EQ(o->act, exp.value("act").isNull() ? -1 : exp.value("act").toInt()) << where;
                }
            }
            ++checked;
        }
        // Replies no reader here takes are not read.
    }
    EXPECT_GT(checked, 0) << "no case of a reply an engine reads";
}

TEST(AtParsers, RegistrationSkipsUnsolicitedAndJunk)
{
    // An unsolicited "+CREG: <stat>,<lac>,<ci>" inside the reply does not pass for the read reply.
    EXPECT_EQ(at::registrationStat({"+CREG: 5,\"1F00\",\"0079D903\"", "+CREG: 0,1"}), 1);
    EXPECT_EQ(at::registrationStat({"+CREG: 2,\"1F00\",\"0079D903\""}), std::nullopt);
    for (const char* bad : {"", "+CREG:", "+CREG: x,y", "+CREGX: 0,1", "+CREG: 0,99"})
        EXPECT_EQ(at::registrationStat({QString::fromLatin1(bad)}), std::nullopt) << bad;
}

TEST(AtParsers, OperatorPinImsiAndIdentity)
{
    const std::optional<at::Operator> o = at::operatorInfo({"+COPS: 0,0,\"F - BOUYGUES, TELECOM\",2"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "F - BOUYGUES, TELECOM");  // comma inside quotes
    EXPECT_EQ(o->act, 2);
    const std::optional<at::Operator> none = at::operatorInfo({"+COPS: 0"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->name.isEmpty());
    EXPECT_EQ(at::operatorInfo({"+COPS: (1,\"A\",\"A\",\"26201\",2),,(0-4),(0-2)"}), std::nullopt);

    EXPECT_EQ(at::imsi({"262031122334455"}), "262031122334455");
    EXPECT_EQ(at::imsi({"+CIMI: \"001010123456789\""}), "001010123456789");
    EXPECT_EQ(at::imsi({"ERROR-ish", "12ab"}), std::nullopt);

    EXPECT_EQ(at::identity({"V ICPR72_08w44.1", "24-11-08"}), "V ICPR72_08w44.1 24-11-08");
    EXPECT_EQ(at::identity({"+CGMI: \"huawei\""}), "huawei");
    EXPECT_EQ(at::cmeErrorCode("+CME ERROR: 16"), 16);
    EXPECT_EQ(at::cmeErrorCode("+CME ERROR: incorrect password"), 16);
    EXPECT_EQ(at::cmeErrorCode("ERROR"), -1);
}

