/*
 * Turns the text of modem replies into lists, maps and optional values, and builds the character
 * set and phone book commands that go the other way. The parsers hold no state: they split the
 * reply at CR LF, pick fields by position and answer an unusable reply with an empty or missing
 * result. parseMessageList differs in that it adds to a list the caller passes in and reads that
 * list first to avoid repeats. The phone book functions need the encoding in force on the device
 * and its family code, because both decide how names and numbers are written.
 */
#include "smskit/smsreplies.h"

#include "smskit/Constants.h"
#include "smskit/smslog.h"

#include "corvilo/at/replies.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include <QStringTokenizer>

namespace smskit {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

bool isUcs2(const QString& encoding)
{
    return encoding == QLatin1String("UCS2");
}

// Both spellings are accepted, but the comparison is exact: lower case names count as neither
// UTF-8 nor UCS2.
bool isUtf8(const QString& encoding)
{
    return encoding == QLatin1String("UTF-8") || encoding == QLatin1String("UTF8");
}
}  // namespace

// Looks at the first memory list alone. SM comes first in the result, then one device memory: ME
// if listed, otherwise MT. A list with SM, MT and ME therefore gives SM and ME.
QStringList parseReadingPduMemories(const QString& reply)
{
    const QStringList lines = reply.split(kCrLf);
    bool found = false;
    for (const QString& line : lines)
        found = found || line.toUpper().startsWith(QLatin1String("+CPMS"));
    if (!found || lines.size() < 2)
        return {};
    const QStringList lists = corvilo::at::memoryLists(lines.at(1));
    if (lists.isEmpty())
        return {};
    const QString& first = lists.at(0);
    QStringList memories;
    if (first.contains(QLatin1String("SM")))
        memories << QStringLiteral("SM");
    if (first.contains(QLatin1String("ME")))
        memories << QStringLiteral("ME");
    else if (first.contains(QLatin1String("MT")))
        memories << QStringLiteral("MT");
    return memories;
}

// The status given by the caller becomes the state of the new entries; the state field in the
// header line is not read. It is stored in eight bits, so it has to fit 0 to 255.
void parseMessageList(const QString& reply, int status, const QString& memory, pduList& list, int capacity)
{
    const std::string m = memory.toStdString();
    // A message listed unread is read afterwards and comes again in the listing of read ones.
    std::unordered_set<int> seen;
    list.resetPos();
    while (pdu* p = list.nextItem()) {
        // The comparison includes the memory because an index is unique only within one memory:
        // index 3 in SM and index 3 in ME are two messages.
        if (p->memory == m)
            seen.insert(p->index);
    }
    // The views point into reply and copy nothing, so they are valid only while reply is
    // unchanged.
    std::vector<QStringView> lines;
    for (const QStringView line : QStringTokenizer(reply, kCrLf))
        lines.push_back(line);
    // A message takes a header and a data line, so half the line count is enough room. The max()
    // keeps a negative capacity from turning into a huge size_t.
    seen.reserve(seen.size() + std::min(lines.size() / 2, size_t(std::max(capacity, 0))));
    for (size_t i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (corvilo::at::finalResult(line, corvilo::at::FinalScan::ExactLine) == corvilo::at::Final::Ok)
            break;
        if (line.isEmpty() || !line.startsWith(QLatin1String("+CMGL")))
            continue;
        // "+CMGL: 3,1,,24" splits at its blank into two pieces. "+CMGL:3,1,,24" has no blank and
        // "+CMGL: 3, 1,,24" has two, so both are split at the colon instead.
        QList<QStringView> pieces = line.split(u' ');
        if (pieces.size() != 2)
            pieces = line.split(u':');
        if (pieces.size() != 2) {
            std::fprintf(stderr, "error while reading pdu header data, line was: %s\n", qPrintable(line.toString()));
            // Together with the loop's own step this passes over the line after the bad header as
            // well.
            ++i;
            continue;
        }
        const QStringView rest = pieces.at(1);
        // Without a comma indexOf() gives -1, and left() then returns the whole view.
        const QStringView first = rest.left(rest.indexOf(u','));
        if (first.isEmpty())
            smsLog(QStringLiteral("memIndex null"));
        // The data line may follow the header directly or after one empty line. If the reply ends
        // before it, the messages collected so far stay in the list.
        size_t next = i + 1;
        if (next < lines.size() && lines[next].isEmpty())
            ++next;
        if (next >= lines.size())
            return;
        // Moving i onto the data line uses it up, also when the message is dropped by one of the
        // checks below.
        i = next;
        const QStringView data = lines[next];
        if (data.size() <= 9) {
            smsLog(QStringLiteral("#\n#ParseError pduData\n#\n"));
            continue;
        }
        // The colon split can leave a blank before the index, hence trimmed().
        const int index = first.trimmed().toInt();
        if (seen.count(index))
            continue;
        // seen holds the messages already in the list for this memory plus those added here, so
        // the limit covers several listings together. The duplicate check comes first, so a
        // repeated message in a full memory is skipped without ending the parse.
        if (qsizetype(seen.size()) >= capacity) {
            smsLog(QStringLiteral("the message list of %1 is cut at %2 messages, the size of the memory").arg(memory).arg(capacity));
            return;
        }
        seen.insert(index);
        auto* p = new pdu;
        p->index = index;
        p->state = uint8_t(status);
        p->memory = m;
        p->data = data.toUtf8().toStdString();
        list.appendItem(p);
    }
}

// The first line that memoryUsage accepts decides the result; later lines are not tried. The size
// is the total of the first memory named there, and a total that is zero, negative or not a number
// gives no value.
std::optional<int> parseSelectedMemorySize(const QString& reply)
{
    for (const QString& line : reply.split(kCrLf)) {
        const std::optional<corvilo::at::MemoryUsage> usage = corvilo::at::memoryUsage(line, corvilo::at::MemoryReading::Counts);
        if (!usage)
            continue;
        if (usage->memories.isEmpty())
            return std::nullopt;
        bool ok = false;
        const int size = usage->memories.first().total.trimmed().toInt(&ok);
        return ok && size > 0 ? std::optional<int>(size) : std::nullopt;
    }
    return std::nullopt;
}

// Returns no value for a reply of the wrong shape, but an empty list for a well-formed one that
// names none of the wanted memories.
std::optional<QVariantList> parseFreeMemory(const QString& reply, const QString& family)
{
    const QStringList parts = reply.split(kCrLf);
    // "\r\n+CPMS: ...\r\n\r\nOK\r\n" splits into five parts: empty, the answer, empty, OK, empty.
    // An echoed command or an extra line changes the count and the reply is refused.
    if (parts.size() != 5)
        return std::nullopt;
    const std::optional<corvilo::at::MemoryUsage> usage =
        corvilo::at::memoryUsage(parts.at(1), corvilo::at::MemoryReading::QuotedNames);
    // Nine fields are three memories with name, used and total, as in
    // "SM",3,20,"SM",3,20,"ME",1,50.
    if (!usage || usage->fieldCount != 9)
        return std::nullopt;
    QVariantMap byName;
    for (const corvilo::at::MemoryUse& m : usage->memories) {
        if (m.memory.isEmpty())
            continue;  // without a quoted name
        const QString& name = m.memory;
        const int used = m.used.toInt();
        const int total = m.total.toInt();
        // A memory named more than once ends up as one entry, the last one read. For "SM",3,20
        // that entry has ist 3, max 20 and free 17.
        byName.insert(name, QVariantMap{{QStringLiteral("ist"), used},
                                        {QStringLiteral("max"), total},
                                        {QStringLiteral("free"), total - used},
                                        {QStringLiteral("type"), name == QLatin1String("SM") ? QStringLiteral("sim")
                                                                                             : QStringLiteral("device")}});
    }
    QVariantList result;
    // SM is left out for motorola. MT is reported only when ME is absent, so the list has at most
    // two entries.
    if (byName.contains(QStringLiteral("SM")) && family != QLatin1String("motorola"))
        result << byName.value(QStringLiteral("SM"));
    if (byName.contains(QStringLiteral("ME")))
        result << byName.value(QStringLiteral("ME"));
    else if (byName.contains(QStringLiteral("MT")))
        result << byName.value(QStringLiteral("MT"));
    return result;
}

// Returns the second word of the answer line as text: "+CMGW: 12" gives "12". An empty string
// means that the reply had another shape; the word is not checked to be a number.
QString parseStorageIndex(const QString& reply)
{
    const QStringList parts = reply.split(kCrLf);
    if (parts.size() != 5)
        return {};
    const QStringList words = parts.at(1).split(u' ');
    return words.size() >= 2 ? words.at(1).trimmed() : QString();
}

// ---- phone book ----

std::optional<QVariantMap> parsePhoneBookParameters(const QString& reply)
{
    const QStringList parts = reply.split(kCrLf);
    if (parts.size() != 5)
        return std::nullopt;
    // "+CPBR: (1-250),40,14" gives start 1, end 250, number length 40 and name length 14. A blank
    // inside the fields would make a third piece and the reply is refused.
    const QStringList pieces = parts.at(1).split(u' ');
    if (pieces.size() != 2)
        return std::nullopt;
    const QStringList fields = pieces.at(1).split(u',');
    if (fields.size() != 3)
        return std::nullopt;
    QString range = fields.at(0);
    // The parentheses are removed only as a pair, so a bare 1-250 is accepted too.
    if (range.startsWith(u'(') && range.endsWith(u')') && range.size() > 2)
        range = range.mid(1, range.size() - 2);
    const QStringList bounds = range.split(u'-');
    if (bounds.size() != 2)
        return std::nullopt;
    bool ok[4] = {};
    const int start = bounds.at(0).toInt(&ok[0]);
    const int end = bounds.at(1).toInt(&ok[1]);
    const int numberLength = fields.at(1).toInt(&ok[2]);
    const int nameLength = fields.at(2).toInt(&ok[3]);
    // One unreadable number rejects the whole reply, so a caller never gets a map with a zero
    // standing in for a failed field.
    for (bool b : ok) {
        if (!b)
            return std::nullopt;
    }
    return QVariantMap{{QStringLiteral("start"), start},
                       {QStringLiteral("end"), end},
                       {QStringLiteral("maxNumberLength"), numberLength},
                       {QStringLiteral("maxNameLength"), nameLength}};
}

std::optional<QString> parseCharacterSetInForce(const QString& reply)
{
    // One quoted name gives exactly three parts. A reply that lists several names has more
    // quotation marks and yields no value.
    const QStringList parts = reply.split(u'"');
    if (parts.size() != 3)
        return std::nullopt;
    return parts.at(1);
}

QString parseCurrentTerminalEncoding(const QString& reply)
{
    // The digits are the name UCS2 with four hex digits per character, the form a device may use
    // while that set is in force. UCS2 is tested before GSM, and a reply with neither name counts
    // as ASCII.
    if (reply.contains(QLatin1String("UCS2")) || reply.contains(QLatin1String("0055004300530032")))
        return QStringLiteral("UCS2");
    if (reply.contains(QLatin1String("GSM")) || reply.contains(QLatin1String("00470053004D")))
        return QStringLiteral("GSM");
    return QStringLiteral("ASCII");
}

// An hv device with UCS2 in force is sent the name of the next set in UCS2 hex; all others get it
// as plain text. On the hex path a name other than the three tested is sent as GSM.
QString getEncodedStringForEncoding(const QString& inForce, const QString& name, const QString& family)
{
    if (!isUcs2(inForce) || family != QLatin1String("hv"))
        return name;
    if (name == QLatin1String("UCS2"))
        return QStringLiteral("0055004300530032");
    if (name == QLatin1String("UTF-8"))
        return QStringLiteral("005500540046002D0038");
    if (name == QLatin1String("UTF8"))
        return QStringLiteral("0055005400460038");
    return QStringLiteral("00470053004D");
}

// inForce is the set before the switch and name the one to switch to. Going from UCS2 to GSM on an
// hv device gives AT+CSCS="00470053004D".
QString characterSetCommand(const QString& inForce, const QString& name, const QString& family)
{
    return QStringLiteral("AT+CSCS=\"%1\"\r").arg(getEncodedStringForEncoding(inForce, name, family));
}

// Text with exactly two quotation marks is reduced to what stands between them; with any other
// number of marks it is returned unchanged.
QString stripQuotationMarks(const QString& text)
{
    const QStringList parts = text.split(u'"');
    return parts.size() == 3 ? parts.at(1) : text;
}

// The counterpart of convertToNSStringEncoding. Both leave the text as it is for encodings other
// than UCS2 and GSM, UTF-8 included.
QString convertToCurrentEncoding(const QString& text, const QString& encoding)
{
    if (isUcs2(encoding))
        return Constants::encodeToUcs2CocoaAsciiStream(text);
    if (encoding == QLatin1String("GSM"))
        return QString::fromLatin1(Constants::encodeToGsmAsciiStream(text));
    return text;
}

QString convertToNSStringEncoding(const QString& text, const QString& encoding)
{
    if (isUcs2(encoding))
        return Constants::decodeFromUcs2AsciiStream(text.toLatin1());
    if (encoding == QLatin1String("GSM"))
        return Constants::decodeFromGsmAsciiStream(text.toLatin1());
    return text;
}

QVariantList parsePhoneBookEntries(const QString& reply, const QString& encoding, const QString& family)
{
    QVariantList entries;
    for (const QString& line : reply.split(kCrLf)) {
        if (!line.startsWith(QLatin1String("+CPBR")))
            continue;
        const QStringList fields = line.split(u',');
        // In '+CPBR: 5,"+49170",145,"Anna"' the first field is "+CPBR: 5", whose second word is
        // the place 5. Number and name are the second and fourth fields; the number type between
        // them is not kept.
        const QStringList words = fields.at(0).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 4 || words.size() < 2)
            continue;
        QString number = stripQuotationMarks(fields.at(1));
        QString name = stripQuotationMarks(fields.at(3));
        if (isUcs2(encoding)) {
            name = Constants::decodeFromUcs2AsciiStream(name.toLatin1());
            // Under UCS2 the number is decoded for hv alone; for other families it is kept as
            // received, while the name is decoded for all.
            if (family == QLatin1String("hv"))
                number = Constants::decodeFromUcs2AsciiStream(number.toLatin1());
        } else if (isUtf8(encoding)) {
            // toLatin1() turns the characters back into single bytes, which are then read as
            // UTF-8. This needs a reply text with one character per received byte.
            name = QString::fromUtf8(name.toLatin1());
            number = QString::fromUtf8(number.toLatin1());
        } else if (encoding == QLatin1String("GSM")) {
            name = Constants::decodeFromGsmAsciiStream(name.toLatin1());
            number = Constants::decodeFromGsmAsciiStream(number.toLatin1());
        }
        entries << QVariantMap{{QStringLiteral("name"), name},
                               {QStringLiteral("number"), number},
                               {QStringLiteral("simPlace"), words.at(1).toInt()}};
    }
    return entries;
}

// The three families named here get the bare index; the others get the index with an empty number
// and an empty name.
QString phoneBookDeleteCommand(int index, const QString& family)
{
    if (family == QLatin1String("motorola") || family == QLatin1String("nokia") || family == QLatin1String("ardeno"))
        return QStringLiteral("AT+CPBW=%1\r").arg(index);
    return QStringLiteral("AT+CPBW=%1,\"\",129,\"\"\r").arg(index);
}

// The command leaves the index before the first comma empty, so the device chooses a free place.
QString phoneBookWriteCommand(const QVariantMap& entry, const QString& encoding, const QString& family)
{
    QString name = entry.value(QStringLiteral("name")).toString();
    QString number = entry.value(QStringLiteral("number")).toString();
    if (isUcs2(encoding)) {
        name = Constants::encodeToUcs2CocoaAsciiStream(name);
        if (family == QLatin1String("hv")) {
            // For hv a leading 00 becomes a plus before encoding: 0049170 turns into +49170. Its
            // hex form then starts with 002B, which the test for an international number below
            // relies on.
            if (number.size() > 2 && number.startsWith(QLatin1String("00")))
                number = u'+' + number.mid(2);
            number = Constants::encodeToUcs2CocoaAsciiStream(number);
        }
    } else if (isUtf8(encoding)) {
        name = Constants::replaceSpecialChars(name.toUtf8());
    } else if (encoding == QLatin1String("GSM")) {
        if (family == QLatin1String("siemens"))
            name = QString::fromLatin1(Constants::encodeToSiemensGsmAsciiStream(name));
        else
            name = QString::fromLatin1(Constants::encodeToGsmAsciiStream(Constants::replaceSpecialChars(name.toUtf8())));
    } else {
        name = Constants::replaceSpecialChars(name.toUtf8());
    }
    // Runs after the encoding, so it must know the plus in plain and in hex form. 145 goes with
    // such a number, 129 with the rest.
    const bool international = number.startsWith(u'+') || number.startsWith(QLatin1String("002B"));
    return QStringLiteral("AT+CPBW=,\"%1\",%2,\"%3\"\r").arg(number, international ? QStringLiteral("145")
                                                                                    : QStringLiteral("129"), name);
}

}  // namespace smskit
