/*
 * Checks the AT reply readers in corvilo::at against rows of shared JSON test data and against
 * short literal replies. RealDeviceReplies and NamedReadings share at-replies.json: a row with a
 * "reading" key belongs to the second test, one without it to the first, which picks the reader by
 * the command sent. RawBuffers runs the rows of at-line-parsing.json, and the last three tests
 * need no data file. The helpers turn enum values, optionals and lists into the spellings the rows
 * use, so both sides compare as plain values. Row checks are non-fatal and print the whole row, so
 * one bad row does not hide the rest. The tests share no mutable state and can run in any order.
 */
#include "corvilo/at/replies.h"

#include "testsupport/testdata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace corvilo;

namespace {

// Splits at each CR and each LF, so a CRLF pair leaves an empty piece between them, which is
// dropped along with blank lines. Kept lines are not trimmed: "\r\n +CREG: 0,1\r\nOK\r\n" gives "
// +CREG: 0,1" and "OK", so the readers still see leading spaces.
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
    // The index is zero-based and counts every row of the file, including those a test skips, so
    // it can be used directly to find the row. A row without "source" prints empty parentheses.
    return "at-replies.json case " + std::to_string(index) + " (" + row.value("source").toString().toStdString() +
           "): " + QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// Real replies of named devices (shared test data) through the readers. Every case of a reply
// read here is checked; the rules below say how each shape is taken.
TEST(AtParsers, RealDeviceReplies)
{
    const QJsonArray all = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    // Counts the rows that got as far as their comparison; rows without a matching branch and rows
    // that stop early are left out.
    int checked = 0;
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject row = all[i].toObject();
        if (row.contains("reading"))
            continue;  // a named reading of its own, below
        // A null or missing command becomes an empty string, which is what the unsolicited branch
        // tests for.
        const QString cmd = row.value("command").toString();  // null for unsolicited lines
        const QJsonValue expected = row.value("expected");
        const QJsonObject exp = expected.toObject();
        const QString text = row.value("reply").toString();
        const QStringList reply = lines(text);
        // Both an explicit null and a missing key count as raw. In either case exp is an empty
        // object, so nothing may be compared with it unless raw is false.
        const bool raw = expected.isNull() || expected.isUndefined();  // real text with no asserted value
        const std::string where = caseName(i, row);
        if (cmd == "AT+CREG?") {
            // A read reply: its stat; a raw transcript is still read.
            if (!(raw || exp.contains("stat"))) {
                // Without this stop, a row lacking "stat" would be compared with 0, the default of
                // toInt(), and could pass or fail for the wrong reason.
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
                // With no asserted value, the text itself gives the answer: if READY occurs in it
                // the state must be READY, otherwise the reader must return nothing, written here
                // as "-".
                EXPECT_EQ(state.value_or("-"), text.contains("READY") ? "READY" : "-") << where;
            } else {
                if (!(exp.value("lock").isString())) {
                    ADD_FAILURE() << "exp.value(\"lock\").isString(): " << where;
                    continue;
                }
                const QString lock = exp.value("lock").toString();
                // Turns the row's spelling into the reply's own words: "sim-pin" becomes "SIM
                // PIN", while "ready" just becomes "READY". Upper-casing keeps hyphens, so another
                // lock name with a hyphen needs its own case here if the reply writes a space.
                const QString want = lock == "sim-pin" ? "SIM PIN" : lock == "sim-puk" ? "SIM PUK" : lock.toUpper();
                EXPECT_EQ(state.value_or("-"), want) << where;
            }
            ++checked;
        } else if (cmd == "AT+CSQ") {
            // rssi null is "not known" (99).
            if (!(raw || exp.contains("rssi"))) {
                // contains() is true for a key holding null, so a null rssi goes on to the
                // comparison and only a missing key is reported.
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
                // A null operator converts to an empty string, so such a row asks for an Operator
                // with an empty name, not for a missing result.
                EXPECT_EQ(o->name, exp.value("operator").toString()) << where;
                if (exp.contains("mode") && !exp.value("mode").isNull()) {
                    EXPECT_EQ(o->mode, exp.value("mode").toInt()) << where;
                }
                if (exp.contains("format") && !exp.value("format").isNull()) {
                    EXPECT_EQ(o->format, exp.value("format").toInt()) << where;
                }
                // Unlike mode and format, where null means "do not check", a null act is a claim
                // of its own: the reader must give -1. Only a missing key leaves act unchecked.
                if (exp.contains("act")) {
                    EXPECT_EQ(o->act, exp.value("act").isNull() ? -1 : exp.value("act").toInt()) << where;
                }
            }
            ++checked;
        }
        // Replies no reader here takes are not read.
    }
    // Guards against passing on nothing: an empty array, or commands that no longer match a
    // branch, would otherwise run no comparison and succeed.
    EXPECT_GT(checked, 0) << "no case of a reply an engine reads";
}

namespace {

// An empty result means "not one of these readings" and is what lets the if-chain in NamedReadings
// move on to its next branch. A new scan needs its name here and in the list at the end of that
// test.
std::optional<at::FinalScan> scanNamed(const QString& reading)
{
    if (reading == "final-line")
        return at::FinalScan::Line;
    if (reading == "final-exact-line")
        return at::FinalScan::ExactLine;
    if (reading == "final-buffer-end")
        return at::FinalScan::BufferEnd;
    if (reading == "final-anywhere")
        return at::FinalScan::Anywhere;
    return std::nullopt;
}

// Works like scanNamed. "cpms-lists" is left out on purpose of the chain: it goes to
// at::memoryLists, which has a branch of its own.
std::optional<at::MemoryReading> memoryReadingNamed(const QString& reading)
{
    if (reading == "cpms-named")
        return at::MemoryReading::Named;
    if (reading == "cpms-quoted-names")
        return at::MemoryReading::QuotedNames;
    if (reading == "cpms-counts")
        return at::MemoryReading::Counts;
    return std::nullopt;
}

// Covers only the readings that go to at::operatorInLine. Other names starting with "cops-", such
// as "cops-list", must give an empty result here, because this lookup runs before their branches.
std::optional<at::OperatorReading> operatorReadingNamed(const QString& reading)
{
    if (reading == "cops-checked")
        return at::OperatorReading::Checked;
    if (reading == "cops-plain")
        return at::OperatorReading::Plain;
    if (reading == "cops-anywhere")
        return at::OperatorReading::Anywhere;
    if (reading == "cops-tail")
        return at::OperatorReading::Tail;
    return std::nullopt;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one. The return after it covers values outside the enum's names.
QString finalName(at::Final f)
{
    switch (f) {
    case at::Final::None: return "none";
    case at::Final::Ok: return "ok";
    case at::Final::Error: return "error";
    case at::Final::CmeError: return "cme-error";
    case at::Final::CmsError: return "cms-error";
    case at::Final::NoCarrier: return "no-carrier";
    case at::Final::Busy: return "busy";
    case at::Final::NoAnswer: return "no-answer";
    case at::Final::NoDialtone: return "no-dialtone";
    case at::Final::Connect: return "connect";
    }
    return "?";
}

// Rows must write null explicitly to mean "none": a missing key is undefined rather than null and
// would give 0 here.
int orNone(const QJsonValue& v)
{
    return v.isNull() ? -1 : v.toInt();
}

// Networks as the rows write them.
QJsonArray networksJson(const QList<at::Network>& networks)
{
    // The key names must match those in the rows exactly, since the result is compared as text.
    // Key order does not matter, because QJsonObject sorts its keys, but the order of the networks
    // does.
    QJsonArray out;
    for (const at::Network& n : networks)
        out.append(QJsonObject{{"status", n.status}, {"long", n.longName}, {"short", n.shortName},
                               {"numeric", n.numeric}, {"act", n.act}});
    return out;
}

// A QJsonDocument holds only an array or an object, so a single value is wrapped in an array
// first. This keeps null and the empty string apart, as [null] and [""].
std::string compact(const QJsonValue& v)
{
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// The readings engines differ in, each with its own rows: the same text can read differently, and
// each reading keeps to its own rules.
TEST(AtParsers, NamedReadings)
{
    const QJsonArray all = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    QSet<QString> seen;
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject row = all[i].toObject();
        if (!row.contains("reading"))
            continue;
        const std::string where = caseName(i, row);
        const QString reading = row.value("reading").toString();
        const QString reply = row.value("reply").toString();
        const QJsonObject exp = row.value("expected").toObject();
        // Recorded before any check, so a reading whose rows fail is not also reported as having
        // no rows.
        seen.insert(reading);
        if (const std::optional<at::FinalScan> scan = scanNamed(reading)) {
            // The reply goes in whole, not split by lines(), because where in the buffer a final
            // result may stand is exactly what the scan decides.
            EXPECT_EQ(finalName(at::finalResult(reply, *scan)), exp.value("final").toString()) << where;
        } else if (reading == "echo-ignore-case" || reading == "echo-exact") {
            const at::EchoMatch match = reading == "echo-exact" ? at::EchoMatch::Exact : at::EchoMatch::IgnoreCase;
            EXPECT_EQ(at::isEcho(reply, exp.value("sent").toString(), match), exp.value("echo").toBool()) << where;
        } else if (const std::optional<at::OperatorReading> r = operatorReadingNamed(reading)) {
            const std::optional<at::Operator> o = at::operatorInLine(reply, *r);
            // Null here demands no result at all, while in RealDeviceReplies it stands for an
            // empty name. A row that expects an Operator without a name must write "" instead.
            if (exp.value("operator").isNull()) {
                EXPECT_FALSE(o) << where;
                continue;
            }
            if (!o) {
                ADD_FAILURE() << "no operator: " << where;
                continue;
            }
            EXPECT_EQ(o->name, exp.value("operator").toString()) << where;
            // Null is checked too: it requires -1, where RealDeviceReplies would skip the field.
            EXPECT_EQ(o->mode, orNone(exp.value("mode"))) << where;
            EXPECT_EQ(o->format, orNone(exp.value("format"))) << where;
            EXPECT_EQ(o->act, orNone(exp.value("act"))) << where;
        } else if (reading == "cops-answer") {
            const std::optional<at::OperatorAnswer> a = at::operatorAnswer(reply);
            // The mere presence of "answer", whatever its value, marks a row for which the reader
            // must return nothing.
            if (exp.contains("answer")) {
                EXPECT_FALSE(a) << where;
                continue;
            }
            if (!a) {
                ADD_FAILURE() << "no answer: " << where;
                continue;
            }
            // -99 stands for a missing format on both sides, so a missing format cannot be
            // mistaken for format 0.
            EXPECT_EQ(a->format.value_or(-99), exp.value("format").isNull() ? -99 : exp.value("format").toInt()) << where;
            // The marker text keeps a missing quoted part distinct from one that is present but
            // empty.
            EXPECT_EQ(a->quoted.value_or("<none>"), exp.value("quoted").isNull() ? "<none>" : exp.value("quoted").toString())
                << where;
            EXPECT_EQ(a->afterLastComma, exp.value("afterLastComma").toString()) << where;
        } else if (reading == "cops-automatic-id") {
            EXPECT_EQ(at::automaticOperatorId(reply), exp.value("id").toString()) << where;
        } else if (reading == "cops-list") {
            const QList<at::Network> got = at::networkList(reply);
            const QJsonArray want = exp.value("networks").toArray();
            // Sizes are compared first because the loop below indexes both lists with the same n.
            if (got.size() != want.size()) {
                ADD_FAILURE() << got.size() << " networks: " << where;
                continue;
            }
            for (qsizetype n = 0; n < got.size(); ++n) {
                const QJsonObject w = want[n].toObject();
                EXPECT_EQ(got[n].status, w.value("status").toInt()) << where;
                EXPECT_EQ(got[n].longName, w.value("long").toString()) << where;
                EXPECT_EQ(got[n].shortName, w.value("short").toString()) << where;
                EXPECT_EQ(got[n].numeric, w.value("numeric").toString()) << where;
                EXPECT_EQ(got[n].act, w.value("act").toString()) << where;
            }
        } else if (reading == "ok-first" || reading == "ok-closing") {
            const at::OkSearch search = reading == "ok-closing" ? at::OkSearch::Closing : at::OkSearch::First;
            // "from" is the search's start offset and falls back to 0, the start of the reply.
            const std::optional<qsizetype> ok = at::okAt(reply, search, row.value("from").toInt(0));
            EXPECT_EQ(ok.value_or(-1), orNone(exp.value("at"))) << where;
            int steps = 0;
            // The callback is run by the reader as it walks, and the count is checked below. No
            // start offset is passed, so the line is looked up over the whole reply even when the
            // row has "from".
            const std::optional<QString> line = at::lineBeforeOk(reply, search, [&steps] { ++steps; });
            EXPECT_EQ(compact(line ? QJsonValue(*line) : QJsonValue()), compact(exp.value("line"))) << where;
            // One step for every character passed over: the line and the control characters after it.
            if (line && !row.contains("from")) {
                // The walk must cover at least the line itself and can pass no more characters
                // than stand before the OK. For a line of 3 characters and an OK at 7, counts from
                // 3 to 7 are accepted. Rows with "from" are left out, since their position comes
                // from a search that lineBeforeOk was not given.
                EXPECT_GE(steps, line->size()) << where;
                EXPECT_LE(steps, *ok) << where;
            }
        } else if (reading == "info-anywhere") {
            const std::optional<QString> text = at::infoText(reply, exp.value("prefix").toString(), at::PrefixMatch::Anywhere);
            EXPECT_EQ(compact(text ? QJsonValue(*text) : QJsonValue()), compact(exp.value("text"))) << where;
        } else if (reading == "combined-lines" || reading == "combined-values") {
            const at::CombinedAnswer a = at::combinedAnswer(
                reply, reading == "combined-lines" ? at::CombinedReading::Lines : at::CombinedReading::Values);
            // The whole object is compared, so a row must list exactly these four keys; a missing
            // or extra one fails.
            EXPECT_EQ(compact(QJsonObject{{"op", a.op}, {"reg", a.reg}, {"imsi", a.imsi}, {"complete", a.complete}}),
                      compact(exp))
                << where;
        } else if (reading == "cops-answer-line") {
            EXPECT_EQ(at::operatorAnswerLine(reply), exp.value("answer").toString()) << where;
        } else if (reading == "cops-entries") {
            // Only the exact word "all" selects All; a row without "entries" is read with
            // BeforeRanges.
            const at::NetworkEntries entries =
                row.value("entries").toString() == "all" ? at::NetworkEntries::All : at::NetworkEntries::BeforeRanges;
            EXPECT_EQ(compact(networksJson(at::networkEntries(reply, entries))), compact(exp.value("networks"))) << where;
        } else if (reading == "csq-text") {
            const std::optional<QString> value = at::signalText(reply);
            EXPECT_EQ(compact(value ? QJsonValue(*value) : QJsonValue()), compact(exp.value("value"))) << where;
        } else if (reading == "leading-number") {
            // toInteger() keeps 64 bits, so a row can hold a number too large for int, which
            // toInt() would turn into 0.
            EXPECT_EQ(at::leadingNumber(reply), exp.value("number").toInteger()) << where;
        } else if (reading == "cpms-lists") {
            // A row with null or no "lists" leaves this empty and so requires an empty result.
            QStringList want;
            for (const QJsonValue& v : exp.value("lists").toArray())
                want << v.toString();
            EXPECT_EQ(at::memoryLists(reply), want) << where;
        } else if (const std::optional<at::MemoryReading> r = memoryReadingNamed(reading)) {
            const std::optional<at::MemoryUsage> usage = at::memoryUsage(reply, *r);
            // Null means the reading must refuse the reply; an empty array means it must accept it
            // and find no memories.
            if (exp.value("memories").isNull()) {
                EXPECT_FALSE(usage) << where;
                continue;
            }
            if (!usage) {
                ADD_FAILURE() << "no memories: " << where;
                continue;
            }
            EXPECT_EQ(usage->fieldCount, exp.value("fields").toInt()) << where;
            // Each memory becomes a triple of name, used and total, such as ["SM",3,20], and the
            // triples must come in the row's order.
            QJsonArray got;
            for (const at::MemoryUse& m : usage->memories)
                got.append(QJsonArray{m.memory, m.used, m.total});
            EXPECT_EQ(QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString(),
                      QJsonDocument(exp.value("memories").toArray()).toJson(QJsonDocument::Compact).toStdString())
                << where;
        } else {
            // A misspelled or new name in the data fails here instead of being passed over. A new
            // reading needs a branch above and an entry in the list below.
            ADD_FAILURE() << "unknown reading: " << where;
        }
    }
    // Every reading an engine takes has rows.
    for (const char* r : {"final-line", "final-exact-line", "final-buffer-end", "final-anywhere", "echo-ignore-case",
                          "echo-exact", "ok-first", "ok-closing", "cops-checked", "cops-plain", "cops-anywhere", "cops-tail", "combined-lines",
                          "combined-values", "cops-answer",
                          "cops-answer-line", "cops-automatic-id", "cops-list", "cops-entries", "csq-text",
                          "leading-number", "info-anywhere", "cpms-lists", "cpms-named", "cpms-quoted-names", "cpms-counts"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(r))) << r;
}

// Echo removal and final results on raw serial buffers of the shared test data.
TEST(AtParsers, RawBuffers)
{
    const QJsonArray all = testsupport::testdataArray(QStringLiteral("at-line-parsing.json"));
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject row = all[i].toObject();
        // Built by hand because caseName() writes the name of the other data file.
        const std::string where =
            "at-line-parsing.json case " + std::to_string(i) + ": " + QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
        const QString input = row.value("input").toString();
        const QJsonObject exp = row.value("expected").toObject();
        // Rows of any kind other than the two handled here pass without a check.
        if (row.value("kind").toString() == "echo-removal") {
            EXPECT_EQ(at::removeEcho(input), exp.value("without_echo").toString()) << where;
        } else if (row.value("kind").toString() == "final-result") {
            // The first line with a final result code decides.
            at::Final found = at::Final::None;
            // Stops at the first hit, so a later line cannot overrule it: "ERROR" followed by "OK"
            // counts as an error. If no line matches, found stays None.
            for (const QString& line : lines(input)) {
                found = at::finalResult(line);
                if (found != at::Final::None)
                    break;
            }
            EXPECT_EQ(found != at::Final::None, exp.value("final_response_found").toBool()) << where;
            // Every final result other than Ok counts as an error here, Connect included, so the
            // rows must be written that way.
            EXPECT_EQ(found != at::Final::None && found != at::Final::Ok, exp.value("is_error").toBool()) << where;
        }
    }
}

// The code readers ignore letter case and stray spaces, accept only their own prefix, and give -1
// when no code can be read. The CME reader also knows message texts: "SIM not inserted" gives 10.
TEST(AtParsers, ErrorCodes)
{
    EXPECT_EQ(at::cmsErrorCode("+CMS ERROR: 330"), 330);
    EXPECT_EQ(at::cmsErrorCode(" +cms error : 500 "), 500);
    EXPECT_EQ(at::cmsErrorCode("+CMS ERROR: bananas"), -1);
    EXPECT_EQ(at::cmsErrorCode("+CME ERROR: 10"), -1);
    EXPECT_EQ(at::cmeErrorCode("+CME ERROR: SIM not inserted"), 10);
}

// In a read reply the stat is the second field, so "+CREG: 0,1" gives 1. An unsolicited line
// starts with the stat and must be passed over, even when it comes first.
TEST(AtParsers, RegistrationSkipsUnsolicitedAndJunk)
{
    // An unsolicited "+CREG: <stat>,<lac>,<ci>" inside the reply does not pass for the read reply.
    EXPECT_EQ(at::registrationStat({"+CREG: 5,\"1F00\",\"0079D903\"", "+CREG: 0,1"}), 1);
    // With no read reply to fall back on, the result is empty rather than the 2 of the unsolicited
    // line.
    EXPECT_EQ(at::registrationStat({"+CREG: 2,\"1F00\",\"0079D903\""}), std::nullopt);
    // Covers an empty line, missing fields, fields that are not numbers, and a longer command name
    // with the same beginning. The last one shows that a stat must be in range, not just numeric.
    for (const char* bad : {"", "+CREG:", "+CREG: x,y", "+CREGX: 0,1", "+CREG: 0,99"})
        EXPECT_EQ(at::registrationStat({QString::fromLatin1(bad)}), std::nullopt) << bad;
}

TEST(AtParsers, OperatorPinImsiAndIdentity)
{
    const std::optional<at::Operator> o = at::operatorInfo({"+COPS: 0,0,\"F - BOUYGUES, TELECOM\",2"});
    // Fatal on purpose, unlike the row checks: the lines below dereference the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "F - BOUYGUES, TELECOM");  // comma inside quotes
    EXPECT_EQ(o->act, 2);
    // A reply with only the mode still gives an Operator, just without a name, so callers must
    // check the name as well as the optional.
    const std::optional<at::Operator> none = at::operatorInfo({"+COPS: 0"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->name.isEmpty());
    // This is the answer to a network search, with entries in parentheses, and must not be taken
    // for the current operator.
    EXPECT_EQ(at::operatorInfo({"+COPS: (1,\"A\",\"A\",\"26201\",2),,(0-4),(0-2)"}), std::nullopt);

    // The number may come bare or behind its prefix and in quotes; either way only the digits are
    // returned, as text, so the leading zeros of the second one survive.
    EXPECT_EQ(at::imsi({"262031122334455"}), "262031122334455");
    EXPECT_EQ(at::imsi({"+CIMI: \"001010123456789\""}), "001010123456789");
    EXPECT_EQ(at::imsi({"ERROR-ish", "12ab"}), std::nullopt);

    // Several lines are joined with one space, while a prefix and quotes around a value are
    // removed.
    EXPECT_EQ(at::identity({"V ICPR72_08w44.1", "24-11-08"}), "V ICPR72_08w44.1 24-11-08");
    EXPECT_EQ(at::identity({"+CGMI: \"huawei\""}), "huawei");
    // The numeric and the text form of the same error must give the same code; a plain ERROR
    // carries none and gives -1.
    EXPECT_EQ(at::cmeErrorCode("+CME ERROR: 16"), 16);
    EXPECT_EQ(at::cmeErrorCode("+CME ERROR: incorrect password"), 16);
    EXPECT_EQ(at::cmeErrorCode("ERROR"), -1);
}

