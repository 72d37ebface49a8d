/*
 * Turns card bytes into an ABRecord and back. Reading joins folded lines, lets parseLine() cut
 * each one into name, parameters and raw value, and then fills the record by property name; values
 * stay escaped until they have been split, since unescaping first would turn escaped separators
 * into real ones. Writing applies the reverse helpers, escape() and typeParam(), in a fixed
 * property order. Lines the record has no field for travel through otherLines as raw bytes.
 */
#include "corvilo/vcard.h"

#include <QHash>

namespace corvilo {

namespace {

// A line that starts with a space or tab continues the one before, without that first character:
// "NOTE:ab" and " cd" give "NOTE:abcd". Joining happens on bytes, so a UTF-8 character cut by a
// fold is whole again before it is decoded.
QList<QByteArray> unfoldedLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!lines.isEmpty() && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t'))
            lines.last() += line.mid(1);
        else
            lines.append(line);
    }
    return lines;
}

// Splits at `sep` outside double quotes (params) or not escaped by a backslash (values).
QList<QByteArray> splitOutside(const QByteArray& s, char sep, bool quotes)
{
    // There is always at least one part, even for empty input, so callers may use first(). Quotes
    // and backslashes stay in the parts: with quotes off, "a\;b;c" split at ';' gives "a\;b" and
    // "c".
    QList<QByteArray> parts;
    QByteArray cur;
    bool inQuote = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quotes && c == '"') {
            inQuote = !inQuote;
        } else if (!quotes && c == '\\' && i + 1 < s.size()) {
            // The escaped character is taken along unseen, so it cannot act as a separator;
            // unescape() removes the backslash later.
            cur += c;
            cur += s[++i];
            continue;
        } else if (c == sep && !inQuote) {
            parts.append(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    parts.append(cur);
    return parts;
}

// Works on bytes, which is sound because no byte of a multi-byte UTF-8 character equals a
// backslash. A lone backslash at the end is kept.
QString unescape(const QByteArray& v)
{
    QByteArray out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char n = v[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return QString::fromUtf8(out);
}

// The counterpart of unescape(): "a;b" becomes "a\;b". A line break must not reach the output raw,
// as it would end the property; CR is dropped, so CRLF becomes a single "\n" escape.
QByteArray escape(const QString& s)
{
    QByteArray out;
    for (char c : s.toUtf8()) {
        if (c == '\\' || c == ',' || c == ';')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r')
            continue;
        out += c;
    }
    return out;
}

// One unfolded line taken apart. The value is still escaped.
struct Property {
    QByteArray name;
    QList<QByteArray> types;                      // lower-case TYPE values (and bare 2.1 params)
    QHash<QByteArray, QByteArray> params;         // upper-case key -> raw value
    QByteArray value;
};

// Needs a fresh Property, because types are appended to it. For "item1.TEL;TYPE=cell:+123" the
// name is "TEL", the types hold "cell" and the value is "+123". When it returns false, p is
// untouched.
bool parseLine(const QByteArray& line, Property& p)
{
    // The colon that ends the name and parameters lies outside quotes.
    qsizetype colon = -1;
    bool inQuote = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            inQuote = !inQuote;
        else if (line[i] == ':' && !inQuote) {
            colon = i;
            break;
        }
    }
    // Rejects both a line without a colon and one that starts with it.
    if (colon <= 0)
        return false;
    const QList<QByteArray> head = splitOutside(line.left(colon), ';', true);
    QByteArray name = head.first().trimmed().toUpper();
    // Drops a group prefix such as "item1." from the name.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name = name.mid(dot + 1);
    if (name.isEmpty())
        return false;
    p.name = name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray& param = head[i];
        const qsizetype eq = param.indexOf('=');
        // A parameter without '=' is read as a type, so "TEL;CELL:" works like "TEL;TYPE=CELL:".
        const QByteArray key = eq < 0 ? QByteArray("TYPE") : param.left(eq).trimmed().toUpper();
        QByteArray val = eq < 0 ? param : param.mid(eq + 1);
        // Quotes go before the split at commas, so TYPE="work,voice" gives two types. With a
        // repeated key, params keeps the last value while types collects them all.
        val.replace('"', QByteArray());
        p.params.insert(key, val);
        if (key == "TYPE") {
            for (const QByteArray& t : val.split(','))
                p.types.append(t.trimmed().toLower());
        }
    }
    p.value = line.mid(colon + 1);
    return true;
}

QString labelOf(const Property& p)
{
    // Cell wins wherever it stands in the list: "home,cell" is a mobile number.
    if (p.types.contains("cell"))
        return QString::fromLatin1(kABPhoneMobileLabel);
    // Otherwise the first type that says more than the general ones is the label: "pref,work"
    // gives "work".
    for (const QByteArray& t : p.types) {
        if (!t.isEmpty() && t != "voice" && t != "pref" && t != "internet" && t != "text")
            return QString::fromUtf8(t);
    }
    return QStringLiteral("other");
}

// The reverse of labelOf(): "mobile" becomes cell, and "other" writes no type, which is read back
// as "other".
QByteArray typeParam(const QString& label)
{
    if (label == QLatin1String(kABPhoneMobileLabel))
        return ";TYPE=cell";
    if (label.isEmpty() || label == QLatin1String("other"))
        return {};
    // Only ASCII letters, digits and '-' pass, so a label holding ';' or ':' cannot break the line
    // apart. If nothing is left, no type is written.
    QByteArray t;
    for (char c : label.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            t += c;
    }
    return t.isEmpty() ? QByteArray() : ";TYPE=" + t;
}

// Takes the two inline forms: a data: URI marked ";base64", and a bare value with ENCODING=b or
// base64. Anything else, such as a link to a picture, gives nothing.
std::optional<QByteArray> decodePhoto(const Property& p)
{
    QByteArray v = p.value.trimmed();
    if (v.startsWith("data:")) {
        const qsizetype comma = v.indexOf(',');
        if (comma < 0 || !v.left(comma).endsWith(";base64"))
            return std::nullopt;
        v = v.mid(comma + 1);
    } else {
        const QByteArray enc = p.params.value("ENCODING").toLower();
        if (enc != "b" && enc != "base64")
            return std::nullopt;
    }
    // Strict decoding refuses damaged data as a whole instead of returning part of a picture.
    auto r = QByteArray::fromBase64Encoding(v, QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.isEmpty())
        return std::nullopt;
    return r.decoded;
}

// The record stores no media type, so it is told from the first bytes of the image.
QByteArray mediaType(const QByteArray& image)
{
    if (image.startsWith("\xFF\xD8"))
        return "image/jpeg";
    if (image.startsWith("\x89PNG"))
        return "image/png";
    if (image.startsWith("GIF8"))
        return "image/gif";
    return "application/octet-stream";
}

}  // namespace

QString bareUid(const QString& uid)
{
    // Only the prefix is matched without regard to case; the rest is returned as it stands.
    static const QString urn = QStringLiteral("urn:uuid:");
    return uid.startsWith(urn, Qt::CaseInsensitive) ? uid.mid(urn.size()) : uid;
}

std::optional<ABRecord> readVCard(const QByteArray& data, QStringList* warnings)
{
    const QList<QByteArray> lines = unfoldedLines(data);
    qsizetype i = 0;
    // Text before the card is passed over.
    while (i < lines.size() && lines[i].trimmed().toUpper() != "BEGIN:VCARD")
        ++i;
    if (i == lines.size())
        return std::nullopt;
    ABRecord r;
    auto warn = [&](const QString& w) {
        if (warnings)
            warnings->append(w);
    };
    bool ended = false;
    for (++i; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        Property p;
        if (!parseLine(line, p)) {
            // Numbers count unfolded lines, so after a folded property they are lower than those
            // an editor shows.
            warn(QStringLiteral("line %1: no property").arg(i + 1));
            continue;
        }
        if (p.name == "END") {
            ended = true;
            break;
        }
        if (p.name == "BEGIN") {
            warn(QStringLiteral("line %1: nested card skipped").arg(i + 1));
            continue;
        }
        // Not kept: writeVCard() writes its own VERSION, and a second one from otherLines would
        // contradict it.
        if (p.name == "VERSION" || p.name == "PRODID" || p.name == "REV") {
            continue;
        } else if (p.name == "UID") {
            r.uid = unescape(p.value).trimmed();
        } else if (p.name == "N") {
            const QList<QByteArray> parts = splitOutside(p.value, ';', false);
            // value() gives an empty array for a part that is missing, so "N:Doe" leaves the first
            // name empty.
            r.lastName = unescape(parts.value(0));
            r.firstName = unescape(parts.value(1));
        } else if (p.name == "FN") {
            r.groupName = unescape(p.value);
        } else if (p.name == "ORG") {
            r.organization = unescape(splitOutside(p.value, ';', false).value(0));
        } else if (p.name == "TEL") {
            QString v = unescape(p.value).trimmed();
            // "tel:+123" and "+123" are stored alike, as "+123".
            if (v.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                v = v.mid(4);
            r.phones.append({labelOf(p), v});
        } else if (p.name == "EMAIL") {
            r.emails.append({labelOf(p), unescape(p.value).trimmed()});
        } else if (p.name == "PHOTO") {
            if (auto photo = decodePhoto(p)) {
                r.photo = *photo;
            } else {
                warn(QStringLiteral("line %1: picture not readable").arg(i + 1));
                // The raw line is kept, so saving the record does not lose a picture that could
                // not be decoded.
                r.otherLines.append(line);
            }
        } else if (p.name == "KIND") {
            if (p.value.trimmed().toLower() == "group")
                r.isGroup = true;
        } else if (p.name == "X-ADDRESSBOOKSERVER-KIND") {
            if (p.value.trimmed().toLower() == "group")
                r.isGroup = true;
        } else if (p.name == "MEMBER" || p.name == "X-ADDRESSBOOKSERVER-MEMBER") {
            r.members.append(unescape(p.value).trimmed());
        } else {
            r.otherLines.append(line);
        }
    }
    // A card cut off before its END is still returned, with what was read up to there.
    if (!ended)
        warn(QStringLiteral("card not ended"));
    // FN may come before KIND, so it is stored for each card and dropped here once the kind is
    // known.
    if (!r.isGroup)
        r.groupName.clear();
    return r;
}

QByteArray writeVCard(const ABRecord& r)
{
    QByteArray out = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    auto add = [&out](const QByteArray& line) { out += line + "\r\n"; };
    if (!r.uid.isEmpty())
        add("UID:" + escape(r.uid));
    if (r.isGroup) {
        add("KIND:group");
        add("FN:" + escape(r.groupName));
    } else {
        // trimmed() removes the space left over when one of the names is empty. Without any name,
        // the organization stands in, as FN is mandatory in vCard 4.0.
        QString fn = (r.firstName + u' ' + r.lastName).trimmed();
        if (fn.isEmpty())
            fn = r.organization;
        add("FN:" + escape(fn));
        // N has five parts, so "Doe" and "Jane" give "N:Doe;Jane;;;".
        add("N:" + escape(r.lastName) + ';' + escape(r.firstName) + ";;;");
    }
    if (!r.organization.isEmpty())
        add("ORG:" + escape(r.organization));
    for (const ABLabeledValue& t : r.phones)
        add("TEL" + typeParam(t.label) + ':' + escape(t.value));
    for (const ABLabeledValue& e : r.emails)
        add("EMAIL" + typeParam(e.label) + ':' + escape(e.value));
    if (!r.photo.isEmpty())
        add("PHOTO:data:" + mediaType(r.photo) + ";base64," + r.photo.toBase64());
    // Line breaks are taken out, since one inside the value would start a new property.
    for (const QString& m : r.members)
        add("MEMBER:" + m.toUtf8().replace('\n', QByteArray()).replace('\r', QByteArray()));
    // These are whole lines in their raw form; escaping them again would double their backslashes.
    for (const QByteArray& l : r.otherLines)
        add(l);
    add("END:VCARD");
    return out;
}

}  // namespace corvilo
