/*
 * Turns the text a modem sends back into result codes, numbers and small structs. The strict line
 * readers strip the label with afterPrefix, cut the rest with the quote-aware rawFields and accept
 * values through the range check in number; the looser ones search a whole buffer or split at
 * plain commas. Readers that take a list of lines mostly return the first line that fits, but
 * registrationStat keeps the last and identity joins them all. Static locals hold constants, so
 * calls do not depend on one another.
 */
#include "corvilo/at/replies.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace corvilo::at {

namespace {

// The text after "<prefix>:" when the line starts with it (case-insensitive), else none.
std::optional<QString> afterPrefix(const QString& line, const QString& prefix)
{
    const QString t = line.trimmed();
    if (!t.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = t.mid(prefix.size()).trimmed();
    // The colon must follow the prefix, blanks aside, which keeps longer names out: with the
    // prefix "+CREG", "+CREG : 0,1" gives "0,1" while "+CREGX: 1" gives none.
    if (!rest.startsWith(u':'))
        return std::nullopt;
    return rest.mid(1).trimmed();
}

// The whole trimmed field has to be a decimal number within min and max, both included. "5a", an
// empty field and a value too big for int all give none.
std::optional<int> number(const QString& field, int min, int max)
{
    bool ok = false;
    const int v = field.trimmed().toInt(&ok, 10);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

// Expects a field from rawFields, because splitFields has already dropped the quotes in its
// default mode.
bool quoted(const QString& rawField)
{
    return rawField.trimmed().startsWith(u'"');
}

// Fields with their quotes kept, for telling quoted from plain values.
QStringList rawFields(const QString& text)
{
    QStringList out;
    QString cur;
    // Flips at each double quote, and commas count as separators only while it is false:
    // 0,0,"A,B",7 gives four fields. After a quote that is not closed, the rest of the text stays
    // in one field.
    bool inQuote = false;
    for (QChar c : text) {
        if (c == u'"')
            inQuote = !inQuote;
        if (c == u',' && !inQuote) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    // Added even when empty, so the result has at least one field and a trailing comma yields an
    // empty last one.
    out << cur;
    return out;
}

}  // namespace

namespace {

// The plain words must match in full and in upper case, while the "+CME ERROR", "+CMS ERROR" and
// "MODEM ERROR" starts match in any case. A vendor error without a usable number falls through:
// "MODEM ERROR: 12" is Error, "MODEM ERROR: x" is None.
Final lineResult(QStringView line)
{
    const QStringView t = line.trimmed();
    if (t == QLatin1String("OK"))
        return Final::Ok;
    if (t == QLatin1String("ERROR") || t.startsWith(QLatin1String("COMMAND NOT SUPPORT")))
        return Final::Error;
    if (t.startsWith(QLatin1String("+CME ERROR"), Qt::CaseInsensitive))
        return Final::CmeError;
    if (t.startsWith(QLatin1String("+CMS ERROR"), Qt::CaseInsensitive))
        return Final::CmsError;
    // A vendor error result; it only counts with a numeric code.
    if (const std::optional<QString> code = t.startsWith(QLatin1String("MODEM ERROR"), Qt::CaseInsensitive)
            ? afterPrefix(t.toString(), QStringLiteral("MODEM ERROR"))
            : std::nullopt;
        code && !code->isEmpty() && number(*code, 0, 65535))
        return Final::Error;
    if (t == QLatin1String("NO CARRIER"))
        return Final::NoCarrier;
    if (t == QLatin1String("BUSY"))
        return Final::Busy;
    if (t == QLatin1String("NO ANSWER"))
        return Final::NoAnswer;
    if (t == QLatin1String("NO DIALTONE") || t == QLatin1String("NO DIAL TONE"))
        return Final::NoDialtone;
    // The blank after the word lets "CONNECT 9600" count but keeps "CONNECTED" out.
    if (t == QLatin1String("CONNECT") || t.startsWith(QLatin1String("CONNECT ")))
        return Final::Connect;
    return Final::None;
}

// Nothing is trimmed here, so "OK" with a blank after it gives None, and so does "CONNECT 9600",
// which lineResult accepts.
Final exactLineResult(QStringView line)
{
    static const std::pair<const char*, Final> words[] = {
        {"OK", Final::Ok},           {"ERROR", Final::Error},       {"NO CARRIER", Final::NoCarrier},
        {"BUSY", Final::Busy},       {"NO ANSWER", Final::NoAnswer}, {"NO DIALTONE", Final::NoDialtone},
        {"CONNECT", Final::Connect},
    };
    for (const auto& [word, final] : words)
        if (line == QLatin1String(word))
            return final;
    if (line.startsWith(QLatin1String("+CME ERROR")))
        return Final::CmeError;
    if (line.startsWith(QLatin1String("+CMS ERROR")))
        return Final::CmsError;
    return Final::None;
}

// The order decides when several codes are present. A closing OK wins over an error earlier in the
// buffer. "+CME ERROR: 3" gets past the plain ERROR test because its code stands between the word
// and the line end; without a code it would be reported as Error.
Final bufferResult(QStringView buffer)
{
    if (buffer.endsWith(QLatin1String("OK\r\n")))
        return Final::Ok;
    if (buffer.contains(QLatin1String("ERROR\r\n")))
        return Final::Error;
    if (buffer.contains(QLatin1String("\r\n+CMS ERROR")))
        return Final::CmsError;
    if (buffer.contains(QLatin1String("\r\n+CME ERROR")))
        return Final::CmeError;
    return Final::None;
}

Final anywhereResult(QStringView text)
{
    // Tested before OK, so a text holding both, such as "OK" followed by "ERROR", is an Error.
    if (text.contains(QLatin1String("ERROR"), Qt::CaseInsensitive))
        return Final::Error;
    if (text.contains(QLatin1String("OK"), Qt::CaseInsensitive))
        return Final::Ok;
    return Final::None;
}

}  // namespace

Final finalResult(QStringView text, FinalScan scan)
{
    switch (scan) {
    case FinalScan::Line: return lineResult(text);
    case FinalScan::ExactLine: return exactLineResult(text);
    case FinalScan::BufferEnd: return bufferResult(text);
    case FinalScan::Anywhere: return anywhereResult(text);
    }
    // Reached only with a value outside the enumeration; the switch returns for each named one.
    return Final::None;
}

std::optional<qsizetype> okAt(const QString& text, OkSearch search, qsizetype from)
{
    static const QString ok = QStringLiteral("OK");
    // A negative start would make indexOf count from the end of the text, so it is raised to 0.
    qsizetype at = text.indexOf(ok, std::max<qsizetype>(from, 0), Qt::CaseInsensitive);
    if (search == OkSearch::Closing) {
        // Skips a match while a printable character follows it; a match at the very end of the
        // text stops the loop. In "BOOK 1", CR, LF, "OK", CR the first hit is at 2 with a blank
        // after it, so the search goes on from 4 and returns 8.
        while (at >= 0 && at + 2 < text.size() && text.at(at + 2).unicode() >= 32)
            at = text.indexOf(ok, at + 2, Qt::CaseInsensitive);
    }
    if (at < 0)
        return std::nullopt;
    return at;
}

// Walks backwards from the OK in two passes, first over control characters and then over the line
// itself. For "12", CR, LF, "OK" the OK is at 4, the first pass stops at 1, the second at -1, and
// the two characters from 0 are returned. The callback runs four times on the way.
std::optional<QString> lineBeforeOk(const QString& text, OkSearch search, const std::function<void()>& eachStep)
{
    const std::optional<qsizetype> ok = okAt(text, search);
    if (!ok)
        return std::nullopt;
    qsizetype i = *ok - 1;
    while (i >= 0 && text.at(i).unicode() <= 31) {
        --i;
        // Calling an empty std::function throws, and the default argument is an empty one.
        if (eachStep)
            eachStep();
    }
    // Last character of the line. With nothing printable before the OK it is -1, the second pass
    // does nothing and the length below comes out as 0.
    const qsizetype end = i;
    while (i >= 0 && text.at(i).unicode() > 31) {
        --i;
        if (eachStep)
            eachStep();
    }
    return text.mid(i + 1, end - i);
}

// Reads as far as the digits go and ignores what follows, so " +12,3" gives 12. A result of 0 can
// mean either a zero or no digits at all.
int leadingNumber(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    long long v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i].unicode() - u'0');
        // Capped after each digit, so a long run of digits cannot overflow. The cap is one above
        // INT_MAX because that is the size of the smallest int: "-99999999999" ends as
        // -2147483648, and the check further down brings a positive value back to 2147483647.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

// A numeric code is tried first, then the table of texts, which must match the whole rest of the
// line in any case: "+CME ERROR: sim busy" gives 14. Zero is a real code here, so callers must
// compare with -1 to detect failure.
int cmeErrorCode(const QString& line)
{
    const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CME ERROR"));
    if (!rest)
        return -1;
    if (std::optional<int> n = number(*rest, 0, 65535))
        return *n;
    static const std::pair<const char*, int> texts[] = {
        {"phone failure", 0},      {"operation not allowed", 3}, {"operation not supported", 4},
        {"SIM not inserted", 10},  {"SIM PIN required", 11},     {"SIM PUK required", 12},
        {"SIM failure", 13},       {"SIM busy", 14},             {"SIM wrong", 15},
        {"incorrect password", 16}, {"no network service", 30},  {"network timeout", 31},
    };
    for (const auto& [text, code] : texts)
        if (rest->compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return code;
    return -1;
}

int cmsErrorCode(const QString& line)
{
    const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CMS ERROR"));
    if (!rest)
        return -1;
    // Numbers are accepted but no texts: "+CMS ERROR: 500" gives 500, a verbose message gives -1.
    return number(*rest, 0, 65535).value_or(-1);
}

bool isEcho(const QString& line, const QString& command, EchoMatch match)
{
    if (match == EchoMatch::Exact)
        return line == command;
    return line.trimmed().compare(command.trimmed(), Qt::CaseInsensitive) == 0;
}

QString removeEcho(const QString& buffer)
{
    if (buffer.startsWith(u'\r') || buffer.startsWith(u'\n'))
        return buffer;
    const qsizetype end = buffer.indexOf(QLatin1String("\r\n"));
    // The CR LF itself is kept. "AT", CR, CR, LF, "OK" is cut at the second CR, so the echo's own
    // CR goes too. The result starts with a line end, which makes a second call leave it
    // unchanged.
    return end < 0 ? buffer : buffer.mid(end);
}

std::optional<QString> infoText(const QString& line, const QString& prefix, PrefixMatch match)
{
    if (match == PrefixMatch::Loose)
        return afterPrefix(line, prefix);
    const QString head = prefix + u':';
    if (match == PrefixMatch::Anywhere) {
        const qsizetype at = line.indexOf(head, 0, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        return line.mid(at + head.size());
    }
    if (!line.startsWith(head))
        return std::nullopt;
    // Blanks after the colon stay, so "+CPMS: 1,2" gives " 1,2"; callers that need clean fields
    // trim them when splitting.
    return QString(line).remove(head);
}

// The three modes differ most on a quoted comma. For "A,B" in quotes, Quoted gives the one field
// A,B, Plain gives A and B, and Raw gives two fields that each keep one quote.
QStringList splitFields(const QString& text, FieldSplit split)
{
    QStringList out;
    switch (split) {
    case FieldSplit::Quoted:
        for (QString f : rawFields(text)) {
            f = f.trimmed();
            // The length check keeps a lone quote from counting as both the opening and the
            // closing one; it goes to the branch that drops stray quotes.
            if (f.size() >= 2 && f.startsWith(u'"') && f.endsWith(u'"'))
                f = f.mid(1, f.size() - 2);
            else
                f.remove(u'"');
            out << f;
        }
        break;
    case FieldSplit::Plain:
        out = QString(text).remove(u'"').split(u',');
        for (QString& f : out)
            f = f.trimmed();
        break;
    case FieldSplit::Raw:
        out = text.split(u',');
        break;
    }
    return out;
}

std::optional<int> registrationStat(const QStringList& lines)
{
    std::optional<int> found;
    for (const QString& line : lines) {
        const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CREG"));
        if (!rest)
            continue;
        const QStringList raw = rawFields(*rest);
        // Tells a read reply from an unsolicited line by its second field. "+CREG: 0,1" passes,
        // "+CREG: 5" has too few fields, and "+CREG: 1" followed by a quoted area code is skipped,
        // since its 1 is the stat and not the mode.
        if (raw.size() < 2 || quoted(raw[1]) || !number(raw[0], 0, 2))
            continue;  // not "<n>,<stat>...": an unsolicited line
        // A later matching line replaces an earlier one, while a stat outside 0 to 11 leaves the
        // earlier value in place.
        if (std::optional<int> stat = number(raw[1], 0, 11))
            found = stat;
    }
    return found;
}

std::optional<Operator> operatorInLine(const QString& line, OperatorReading reading)
{
    if (reading == OperatorReading::Tail) {
        // For +COPS: 0,2,"26201" the last six characters without quotes are ",26201", so the comma
        // is dropped and 26201 remains. A six-digit id such as 310410 is kept whole. This reading
        // accepts any text and does not return none.
        const QString last = QString(line).remove(u'"').right(6);
        Operator op;
        op.name = last.startsWith(u',') ? last.mid(1, 5) : last;
        return op;
    }
    if (reading == OperatorReading::Anywhere) {
        if (!line.contains(QLatin1String("cops"), Qt::CaseInsensitive))
            return std::nullopt;
        Operator op;
        // The label stays in the first field, which does not matter as the third is taken. With
        // fewer fields value() gives an empty name.
        op.name = splitFields(line, FieldSplit::Raw).value(2);
        return op;
    }
    if (reading == OperatorReading::Plain) {
        const std::optional<QString> rest = infoText(line, QStringLiteral("+COPS"), PrefixMatch::Verbatim);
        if (!rest)
            return std::nullopt;
        const QStringList f = splitFields(*rest, FieldSplit::Plain);
        if (f.size() < 3)
            return std::nullopt;
        Operator op;
        // Out-of-range numbers become -1 here and the line still counts, unlike in the Checked
        // reading, which rejects a bad mode or format.
        op.mode = number(f[0], 0, 4).value_or(-1);
        op.format = number(f[1], 0, 2).value_or(-1);
        op.name = f[2];
        op.act = number(f.value(3), 0, 13).value_or(-1);
        return op;
    }
    const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+COPS"));
    if (!rest || rest->startsWith(u'('))
        return std::nullopt;  // a network list, not the current operator
    const QStringList f = splitFields(*rest);
    Operator op;
    std::optional<int> mode = number(f.value(0), 0, 4);
    if (!mode)
        return std::nullopt;
    op.mode = *mode;
    // Format and name are taken together or not at all. "+COPS: 0" gives a mode with an empty
    // name, which is how a modem without a network answers. Further down, a bad format rejects the
    // line, but a bad access technology just leaves -1.
    if (f.size() >= 3) {
        std::optional<int> format = number(f[1], 0, 2);
        if (!format)
            return std::nullopt;
        op.format = *format;
        op.name = f[2];
        if (f.size() >= 4)
            op.act = number(f[3], 0, 13).value_or(-1);
    }
    return op;
}

std::optional<Operator> operatorInfo(const QStringList& lines)
{
    for (const QString& line : lines)
        if (std::optional<Operator> op = operatorInLine(line))
            return op;
    return std::nullopt;
}

namespace {

CombinedAnswer combinedLines(const QString& reply)
{
    CombinedAnswer out;
    // Without all three words the answer is returned empty, before any part is cut out.
    if (!reply.contains(QLatin1String("cops"), Qt::CaseInsensitive) ||
        !reply.contains(QLatin1String("creg"), Qt::CaseInsensitive) || !okAt(reply))
        return out;
    // Four letters and two more characters are skipped, which puts the start behind the echoed
    // command. Otherwise the searches below would find the "+COPS?" and "+CREG?" of the echo.
    // Without "CIMI" the text starts at "+cops", or at 0 when only "cops" without the plus is
    // there.
    const qsizetype cimi = reply.indexOf(QLatin1String("CIMI"), 0, Qt::CaseInsensitive);
    const QString work = cimi >= 0 ? reply.mid(cimi + 6)
                                   : reply.mid(std::max<qsizetype>(0, reply.indexOf(QLatin1String("+cops"), 0, Qt::CaseInsensitive)));
    // The line from a word on, and where it starts; -1 without the word.
    const auto lineFrom = [&work](QLatin1String word) -> std::pair<qsizetype, QString> {
        const qsizetype at = work.indexOf(word, 0, Qt::CaseInsensitive);
        if (at < 0)
            return {-1, QString()};
        const qsizetype end = work.indexOf(u'\r', at);
        return {at, end < 0 ? work.mid(at) : work.mid(at, end - at)};
    };
    out.op = lineFrom(QLatin1String("cops")).second;
    const auto [regAt, regLine] = lineFrom(QLatin1String("creg"));
    out.reg = regLine;
    const std::optional<qsizetype> ok = okAt(work);
    if (regAt < 0 || !ok)
        return out;
    // One past the CR that ends the registration line. With "+COPS: 0", CR, LF, "+CREG: 0,1", CR
    // the word creg is at 11 and its line is 9 long, so the IMSI part starts at 21.
    const qsizetype start = regAt + regLine.size() + 1;
    // An OK at or before that point leaves no room for an IMSI; op and reg are still returned,
    // with complete false.
    if (*ok <= start)
        return out;
    QString digits = work.mid(start, *ok - start);
    digits.remove(u'\r').remove(u'\n').remove(u' ').remove(QChar(31));
    out.imsi = digits;
    out.complete = true;
    return out;
}

// Each pattern is searched from the end of the match before it, so the parts must come in this
// order. From +COPS: 0,2,"26201", then +CREG: 0,1 and fifteen digits, it reads op 26201, reg 1 and
// the digits as imsi. The 0 and 2 are too short for the operator pattern.
CombinedAnswer combinedValues(const QString& reply)
{
    static const QRegularExpression cops(QStringLiteral("(\\+COPS:)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression id(QStringLiteral("\\d{5,6}"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression creg(QStringLiteral("(\\+CREG:)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression stat0(QStringLiteral("(0,)\\d"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression stat1(QStringLiteral("(1,)\\d"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression imsiDigits(QStringLiteral("\\d{14,20}"), QRegularExpression::CaseInsensitiveOption);
    CombinedAnswer out;
    QRegularExpressionMatch m = cops.match(reply);
    if (!m.hasMatch())
        return out;
    if (m = id.match(reply, m.capturedEnd(0)); !m.hasMatch())
        return out;
    out.op = m.captured(0);
    if (m = creg.match(reply, m.capturedEnd(0)); !m.hasMatch())
        return out;
    const qsizetype from = m.capturedEnd(0);
    // Both forms are searched from the same place, and "1," gets its turn only when "0," with a
    // digit is nowhere in the rest of the reply.
    m = stat0.match(reply, from);
    if (!m.hasMatch())
        m = stat1.match(reply, from);
    if (!m.hasMatch())
        return out;
    // The match is two characters and a comma's right-hand digit is the stat: "0,5" gives 5.
    out.reg = m.captured(0).right(1);
    if (m = imsiDigits.match(reply, m.capturedEnd(0)); !m.hasMatch())
        return out;
    out.imsi = m.captured(0);
    out.complete = true;
    return out;
}

}  // namespace

CombinedAnswer combinedAnswer(const QString& reply, CombinedReading reading)
{
    return reading == CombinedReading::Lines ? combinedLines(reply) : combinedValues(reply);
}

std::optional<OperatorAnswer> operatorAnswer(const QString& answer)
{
    const qsizetype cops = answer.indexOf(QLatin1String("+COPS:"), 0, Qt::CaseInsensitive);
    if (cops < 0)
        return std::nullopt;
    OperatorAnswer out;
    if (answer.contains(u',')) {
        // Seven skips the six characters of the label and one more, normally the blank. In +COPS:
        // 0,2,"26201" the commas found are at 8 and 10, and the 2 between them is the format.
        const qsizetype modeEnd = answer.indexOf(u',', cops + 7);
        if (modeEnd < 0) {
            out.format = 0;
        } else {
            const qsizetype formatEnd = answer.indexOf(u',', modeEnd + 1);
            out.format = leadingNumber(formatEnd < 0 ? QStringView(answer).mid(modeEnd + 1)
                                                     : QStringView(answer).mid(modeEnd + 1, formatEnd - modeEnd - 1));
        }
    }
    // Searched from the start of the answer, not from the label, so a quote in front of "+COPS:"
    // would be taken first.
    if (const qsizetype q = answer.indexOf(u'"'); q >= 0) {
        const qsizetype close = answer.indexOf(u'"', q + 1);
        out.quoted = close < 0 ? answer.mid(q + 1) : answer.mid(q + 1, close - q - 1);
    }
    QString line = answer;
    // An answer built by operatorAnswerLine ends in a CR, which would otherwise stay on the last
    // field.
    if (line.endsWith(u'\r'))
        line.chop(1);
    // Without a comma lastIndexOf gives -1, so the cut starts at 0 and the whole line is returned.
    out.afterLastComma = line.mid(line.lastIndexOf(u',') + 1);
    return out;
}

QString operatorAnswerLine(const QString& reply, const std::function<void()>& eachStep)
{
    const std::optional<QString> line = lineBeforeOk(reply, OkSearch::First, eachStep);
    if (!line)
        return QStringLiteral("\r");
    QString answer = *line + u'\r';
    // At most one F goes, in either case: an id reading 26201F comes out as 26201.
    const qsizetype f = answer.indexOf(u'F', 0, Qt::CaseInsensitive);
    if (f >= 0)
        answer.remove(f, 1);
    return answer;
}

QString automaticOperatorId(const QString& reply)
{
    static const QString head = QStringLiteral("cops: 0,2,");
    // Quotes go first so that the digits directly follow the searched text: +COPS: 0,2,"26201"
    // gives 26201. A manual selection, which has 1 in place of 0, does not match.
    const QString unquoted = QString(reply).remove(u'"');
    const qsizetype at = unquoted.indexOf(head, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString id;
    // Compares with 0 to 9 rather than asking for any digit, which keeps digits of other scripts
    // out of the id.
    for (qsizetype i = at + head.size(); i < unquoted.size() && unquoted[i] >= u'0' && unquoted[i] <= u'9'; ++i)
        id += unquoted[i];
    return id;
}

QList<Network> networkList(const QString& line)
{
    std::optional<QString> rest = infoText(line, QStringLiteral("+COPS"), PrefixMatch::Verbatim);
    if (!rest)
        return {};
    // With the parentheses gone, entries are told apart by position alone, so a group has to bring
    // exactly five fields, the access technology included. A status that is not a number becomes
    // 0.
    rest->remove(u'(').remove(u')');
    const QStringList f = splitFields(*rest, FieldSplit::Plain);
    QList<Network> out;
    for (qsizetype i = 0; i + 5 <= f.size(); i += 5)
        out.append(Network{f.at(i).toInt(), f.at(i + 1), f.at(i + 2), f.at(i + 3), f.at(i + 4)});
    return out;
}

QList<Network> networkEntries(const QString& list, NetworkEntries entries)
{
    // Counting the closing parentheses gives the number of groups. Three of them with BeforeRanges
    // leave one entry; fewer than two make the count negative and the loop does not run.
    const qsizetype groups = list.count(u')') - (entries == NetworkEntries::BeforeRanges ? 2 : 0);
    const QStringList pieces = list.split(QStringLiteral("),"));
    QList<Network> out;
    for (qsizetype g = 0; g < groups; ++g) {
        QString group = pieces.value(g);
        if (const qsizetype open = group.indexOf(u'('); open >= 0)
            group = group.mid(open + 1);
        const QStringList f = group.split(u',');
        // value() gives an empty text past the end, so a short group leaves its missing fields
        // empty instead of failing.
        const auto field = [&f](qsizetype n) { return f.value(n).remove(u'"'); };
        // The group still starts with its status, and leadingNumber stops at the first comma, so
        // no field has to be cut for it.
        out.append(Network{leadingNumber(group), field(1), field(2), field(3), field(4)});
    }
    return out;
}

std::optional<Signal> signalQuality(const QStringList& lines)
{
    for (const QString& line : lines) {
        const std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CSQ"));
        if (!rest)
            continue;
        const QStringList f = splitFields(*rest);
        // The strength decides whether the line counts: outside 0 to 99 the next line is tried. A
        // missing or bad error rate is merely set to 99, so "+CSQ: 17" gives 17 and 99.
        std::optional<int> rssi = number(f.value(0), 0, 99);
        if (!rssi)
            continue;
        Signal s;
        s.rssi = *rssi;
        s.ber = number(f.value(1), 0, 99).value_or(99);
        return s;
    }
    return std::nullopt;
}

std::optional<QString> signalText(const QString& reply)
{
    static const QString head = QStringLiteral("+CSQ:");
    const qsizetype at = reply.indexOf(head, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + head.size();
    while (i < reply.size() && reply.at(i) == u' ')
        ++i;
    // Three characters are cut without looking at them, so "+CSQ: 7,99" gives "7,9". A label with
    // nothing after it gives an empty text, which differs from none.
    return i < reply.size() ? reply.mid(i, 3) : QString();
}

int signalPercent(int rssi)
{
    if (rssi < 0 || rssi > 31)
        return 0;
    // Adding 15, half of 31, rounds to the nearest percent: 17 gives 1715 / 31 = 55, and 31 gives
    // 100.
    return (rssi * 100 + 15) / 31;
}

std::optional<QString> pinState(const QStringList& lines)
{
    // Anchored at both ends, so a bare line counts only when it is a state and nothing else; an
    // echo or "OK" is passed over.
    static const QRegularExpression bare(QStringLiteral("^(READY|(PH-)?(SIM|NET|NETSUB|SP|CORP|FSIM)[ -]?(PIN|PUK)2?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : lines) {
        std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CPIN"));
        QString state = rest ? *rest : line.trimmed();
        state.remove(u'"');
        state = state.trimmed().toUpper();
        if (state.isEmpty())
            continue;
        // After the prefix any non-empty text is accepted, including states the pattern does not
        // list.
        if (rest || bare.match(state).hasMatch())
            return state;
    }
    return std::nullopt;
}

std::optional<QString> imsi(const QStringList& lines)
{
    // The whole value must be digits, which passes over an echo or "OK" without naming them. A
    // bare number of fitting length is accepted as well, so give it the lines of this one reply.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{6,15}$"));
    for (const QString& line : lines) {
        std::optional<QString> rest = afterPrefix(line, QStringLiteral("+CIMI"));
        QString v = (rest ? *rest : line.trimmed());
        v.remove(u'"');
        v = v.trimmed();
        if (digits.match(v).hasMatch())
            return v;
    }
    return std::nullopt;
}

// Keeps whatever text is left on a line, so the echo and the final result code have to be removed
// before the call, or "OK" would end up in the value. "+CGMM: Model" and "X1" give "Model X1".
QString identity(const QStringList& lines)
{
    static const QRegularExpression prefix(QStringLiteral("^\\+(C?G(MI|MM|MR|SN)|CIMI)\\s*:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList parts;
    for (const QString& line : lines) {
        QString v = line.trimmed();
        v.remove(prefix);
        v.remove(u'"');
        v = v.trimmed();
        if (!v.isEmpty())
            parts << v;
    }
    return parts.join(u' ');
}

QStringList memoryLists(const QString& line)
{
    // The piece before the first parenthesis is dropped; without a parenthesis it is the only
    // piece and the list is empty. The closing parenthesis stays in the texts: ("SM","ME"),("SM")
    // gives "SM","ME"), and "SM").
    return line.split(u'(').mid(1);
}

std::optional<MemoryUsage> memoryUsage(const QString& line, MemoryReading reading)
{
    MemoryUsage usage;
    // Handled before the prefix check because this reading takes any line and does not return
    // none.
    if (reading == MemoryReading::QuotedNames) {
        const QStringList f = splitFields(line, FieldSplit::Raw);
        usage.fieldCount = int(f.size());
        // An incomplete group at the end is left out but its fields still count: seven fields give
        // two memories and a fieldCount of 7.
        for (qsizetype g = 0; g + 3 <= f.size(); g += 3) {
            // The first field still carries the label, so the name is picked from between its
            // quotes: +CPMS: "SM" splits into the label, SM and an empty piece.
            const QStringList quoted = f.at(g).split(u'"');
            usage.memories.append({quoted.size() >= 2 ? quoted.at(1) : QString(), f.at(g + 1).trimmed(),
                                   f.at(g + 2).trimmed()});
        }
        return usage;
    }
    const std::optional<QString> rest = infoText(line, QStringLiteral("+CPMS"), PrefixMatch::Verbatim);
    if (!rest)
        return std::nullopt;
    // The fields come from the line itself, cut after the six characters of "+CPMS:". "+CPMS:
    // 3,20,3,20" gives two pairs, and the first count keeps its leading blank.
    if (reading == MemoryReading::Counts) {
        // Only the start counts here: the rest of the line is taken as it stands.
        const QStringList f = splitFields(line.mid(6), FieldSplit::Raw);
        usage.fieldCount = int(f.size());
        for (qsizetype g = 0; g + 2 <= f.size(); g += 2)
            usage.memories.append({QString(), f.at(g), f.at(g + 1)});
        return usage;
    }
    // Fields arrive here without quotes and already trimmed, so +CPMS: "SM",3,20 gives SM, 3 and
    // 20 with no further work.
    const QStringList f = splitFields(*rest, FieldSplit::Plain);
    usage.fieldCount = int(f.size());
    for (qsizetype g = 0; g + 3 <= f.size(); g += 3)
        usage.memories.append({f.at(g), f.at(g + 1), f.at(g + 2)});
    return usage;
}

}  // namespace corvilo::at
