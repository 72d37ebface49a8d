// Pure readers of AT replies (3GPP TS 27.007/27.005, ITU-T V.250): reply text in, values out. No
// port, no state; a reply that does not fit gives "no result", never a crash. Where engines read a
// reply differently, the reading is an explicit option of the one reader.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace corvilo::at {

// ---- final result codes ----

// A reply's final result code, or none for an information line.
enum class Final { None, Ok, Error, CmeError, CmsError, NoCarrier, Busy, NoAnswer, NoDialtone, Connect };

// How a text is looked at for its final result code.
enum class FinalScan {
    // One reply line, blanks around it ignored: every verbose code, "COMMAND NOT SUPPORT…" and a
    // vendor "MODEM ERROR: <n>" with a numeric code.
    Line,
    // One line exactly as it stands (no blanks, case as written): "OK", "ERROR", "NO CARRIER",
    // "BUSY", "NO ANSWER", "NO DIALTONE", "CONNECT", or a "+CME ERROR"/"+CMS ERROR" start.
    ExactLine,
    // The whole text collected for a command: Ok when it ends with "OK" CR LF, else Error when it
    // holds "ERROR" CR LF, CmsError or CmeError when it holds CR LF "+CMS ERROR"/"+CME ERROR".
    BufferEnd,
    // The text as a whole, looked into anywhere, in any case, inside a word too: Error when it
    // holds "ERROR" (a "+CME ERROR" among them), else Ok when it holds "OK".
    Anywhere,
};
Final finalResult(QStringView text, FinalScan scan = FinalScan::Line);

// The code of "+CME ERROR: <n>" (numeric or one of the common verbose texts); -1 otherwise.
int cmeErrorCode(const QString& line);
// The numeric code of "+CMS ERROR: <n>"; -1 otherwise.
int cmsErrorCode(const QString& line);

// ---- the "OK" within a text ----

enum class OkSearch {
    // The first "OK" in any case, wherever it stands (inside a word too).
    First,
    // The first "OK" in any case followed by a control character (below code 32) or the end of
    // the text: an "ok" inside a word before it is passed over.
    Closing,
};
// Where the text's "OK" starts (0-based), looked for from `from` on; none without one.
std::optional<qsizetype> okAt(const QString& text, OkSearch search = OkSearch::First, qsizetype from = 0);

// The text line right before the text's "OK": the control characters (code 31 and below) in front
// of the "OK" passed over, then every character above code 31 back to the one before or the start,
// blanks kept. Empty when nothing but control characters stands before the "OK"; none without an
// "OK". `eachStep` runs after every character passed over.
std::optional<QString> lineBeforeOk(const QString& text, OkSearch search = OkSearch::First,
                                    const std::function<void()>& eachStep = {});

// ---- numbers ----

// The number a text starts with: blanks and tabs, a sign, ASCII digits; 0 without digits; clamped
// to the int range.
int leadingNumber(QStringView text);

// ---- echo ----

enum class EchoMatch {
    IgnoreCase,  // the line, blanks around it ignored, equals the command in any case
    Exact,       // the line equals the command as written
};
// Whether a reply line is the modem's echo of the command sent.
bool isEcho(const QString& line, const QString& command, EchoMatch match = EchoMatch::IgnoreCase);
// A raw buffer without its echo: unless it starts with a line end, the text before its first
// CR LF is the echo; a buffer without CR LF stays as it is.
QString removeEcho(const QString& buffer);

// ---- information responses ----

enum class PrefixMatch {
    // "<prefix>" in any case, blanks around the line and before the colon ignored; the text after
    // the colon, trimmed.
    Loose,
    // "<prefix>:" as written at the very start of the line; the line with every "<prefix>:" in it
    // dropped.
    Verbatim,
    // The first "<prefix>:" anywhere in the text, in any case; all the text after it, as it stands.
    Anywhere,
};
// The text of an information response "<prefix>: <text>", none for a line of another kind.
std::optional<QString> infoText(const QString& line, const QString& prefix, PrefixMatch match = PrefixMatch::Loose);

enum class FieldSplit {
    // At commas outside double quotes; the quotes around a field are removed, blanks trimmed.
    Quoted,
    // Every double quote removed first, then at every comma; blanks trimmed.
    Plain,
    // At every comma as it stands: quotes and blanks kept.
    Raw,
};
QStringList splitFields(const QString& text, FieldSplit split = FieldSplit::Quoted);

// ---- +CREG ----

// The stat of a "+CREG?" read reply ("+CREG: <n>,<stat>[,...]"); unsolicited lines
// ("+CREG: <stat>,\"<lac>\",...") among the lines are skipped.
std::optional<int> registrationStat(const QStringList& lines);

// ---- +COPS ----

struct Operator {
    int mode = -1;      // 0 automatic, 1 manual, ...
    int format = -1;    // 0 long, 1 short, 2 numeric
    QString name;       // empty when not registered
    int act = -1;       // access technology, -1 when absent
};
enum class OperatorReading {
    // "+COPS: <mode>[,<format>,\"<oper>\"[,<AcT>]]" with a mode 0..4 and a format 0..2; commas
    // inside the quoted name stay in it; a network list is no current operator.
    Checked,
    // A line that starts with "+COPS:" as written, quotes dropped, split at every comma: any line
    // of three fields or more, the third one the operator; mode, format and AcT where numeric.
    Plain,
    // A text that holds "cops" anywhere, in any case, split at every comma as it stands: the third
    // field the operator (empty without one), quotes kept; mode, format and AcT not read.
    Anywhere,
    // Any text, its quotes dropped: the last six characters are the operator, or the five after
    // the comma that starts them; mode, format and AcT not read.
    Tail,
};
std::optional<Operator> operatorInLine(const QString& line, OperatorReading reading = OperatorReading::Checked);
// The first line of a "+COPS?" reply that reads as the current operator (Checked).
std::optional<Operator> operatorInfo(const QStringList& lines);

// The answer to the combined query "+COPS?;+CREG?;+CIMI", each part as it was found.
struct CombinedAnswer {
    QString op;
    QString reg;
    QString imsi;
    bool complete = false;  // every part found
};
enum class CombinedReading {
    // Lines, every search in any case, a line ending at a CR. Only a reply that holds "cops",
    // "creg" and "ok" is read. It is read after its first "CIMI" and the two characters after it
    // (the echo), else from its first "+cops" on: op the line from "cops", reg the line from
    // "creg", the IMSI what stands after the CR that ends that line up to the first "ok", line
    // ends, blanks and code 31 removed.
    Lines,
    // Values, in order, any case, each search going on after the one before: "+COPS:", five or
    // six digits (op), "+CREG:", "0," or else "1," and a digit (reg, that digit), 14 to 20 digits
    // (imsi). The parts before a missing one are kept.
    Values,
};
CombinedAnswer combinedAnswer(const QString& reply, CombinedReading reading);

// A whole "+COPS?" answer as the operator detection scripts read it: "+COPS:" anywhere in it, in
// any case; none without one.
struct OperatorAnswer {
    // The leading number (blanks, a sign, digits; 0 without digits) of the field after the first
    // comma past "+COPS:" and one more character, up to the next comma; 0 without such a comma;
    // none when the answer holds no comma at all.
    std::optional<int> format;
    // From the answer's first double quote to its next one (or the end); none without a quote.
    std::optional<QString> quoted;
    // After the answer's last comma (all of it without one), a closing CR dropped.
    QString afterLastComma;
};
std::optional<OperatorAnswer> operatorAnswer(const QString& answer);

// The answer line the operator detection cuts from a whole reply: the line before the first "OK"
// (OkSearch::First, blanks kept) with a CR added and its first "F" (any case) removed; a lone CR
// without an "OK". `eachStep` as for lineBeforeOk.
QString operatorAnswerLine(const QString& reply, const std::function<void()>& eachStep = {});

// The ASCII digits right after the first "cops: 0,2," (any case) of a reply with its double quotes
// dropped: the numeric id of the operator an automatic selection registered to; empty without one.
QString automaticOperatorId(const QString& reply);

// One entry of a "+COPS=?" network list, its fields as the reply has them (quotes removed).
struct Network {
    int status = 0;     // 0 unknown, 1 available, 2 current, 3 forbidden
    QString longName;
    QString shortName;
    QString numeric;
    QString act;        // access technology, empty when absent
};
// The entries of a "+COPS=?" line that starts with "+COPS:" as written: parentheses and quotes
// dropped, split at every comma, taken in groups of five from the start; a shorter group at the
// end (the ranges) is no entry.
QList<Network> networkList(const QString& line);

enum class NetworkEntries {
    // The list's last two groups are the ranges of modes and formats, no entries.
    BeforeRanges,
    // Every group is an entry (a list whose ranges were cut off before).
    All,
};
// The entries of a "+COPS=?" list text (what follows "+COPS:") read group by group: one group per
// ")" in the text, the text split at every ")," into them, a group missing there read as empty.
// In a group, from after its first "(": the status is its leading number, and the fields at every
// comma, quotes removed, are the names, the numeric id and the access technology.
QList<Network> networkEntries(const QString& list, NetworkEntries entries = NetworkEntries::BeforeRanges);

// ---- +CSQ ----

struct Signal {
    int rssi = 99;      // 0..31, 99 unknown
    int ber = 99;
};
// "+CSQ: <rssi>,<ber>".
std::optional<Signal> signalQuality(const QStringList& lines);
// The value text of a "+CSQ" reply as the connection configurator shows it: up to three
// characters after the first "+CSQ:" (any case) and the blanks after it, as they stand; none
// without a "+CSQ:".
std::optional<QString> signalText(const QString& reply);
// rssi 0..31 as percent (99 or out of range: 0).
int signalPercent(int rssi);

// ---- +CPIN, +CIMI, identities ----

// The SIM state of a "+CPIN?" reply, upper case without quotes ("READY", "SIM PIN", "SIM PUK", ...);
// a bare state line without the prefix is taken too.
std::optional<QString> pinState(const QStringList& lines);

// The IMSI of a "+CIMI" reply: 6 to 15 digits.
std::optional<QString> imsi(const QStringList& lines);

// The value of an identity reply (+CGMI, +CGMM, +CGMR, +CGSN): the lines without a "+CGxx:" prefix
// and quotes, joined with blanks; empty when there is none.
QString identity(const QStringList& lines);

// ---- +CPMS ----

// The memory lists of a "+CPMS=?" line ("+CPMS: (<mem1>...),(<mem2>...),(<mem3>...)"): the text
// after each "(" in order, as it stands; empty without one.
QStringList memoryLists(const QString& line);

// One memory of a "+CPMS?" reply or of the reply to selecting memories, texts as the reply has them.
struct MemoryUse {
    QString memory;     // empty where the reply names none
    QString used;
    QString total;
};
struct MemoryUsage {
    QList<MemoryUse> memories;  // complete groups, in order
    int fieldCount = 0;         // the fields of the line
};
enum class MemoryReading {
    // A line that starts with "+CPMS:" as written, quotes dropped, split at every comma: groups of
    // three (memory, used, total), blanks trimmed.
    Named,
    // The line as a whole split at every comma, groups of three whose memory is the text between
    // the first pair of double quotes of its field (empty without a pair); counts trimmed.
    QuotedNames,
    // A line that starts with "+CPMS:" as written, split at every comma after it: pairs of counts
    // (used, total), no memory names, counts as they stand.
    Counts,
};
// None for a line of another kind.
std::optional<MemoryUsage> memoryUsage(const QString& line, MemoryReading reading);

}  // namespace corvilo::at
