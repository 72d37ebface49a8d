/*
 * Reads and writes one fixed form of XML property list in a single pass. Reader moves a pointer
 * through the input and builds nested QVariant values by recursion; Writer appends tab-indented
 * lines to a byte array whose used length is counted apart from its size. readPlainXml and
 * writePlainXml handle whole documents, while XmlReader and XmlWriter drive the same two classes
 * one element at a time, with the caller supplying the structure. Failure means giving up: partly
 * written text is dropped, and XmlWriter remembers a failure until finish.
 */
#include "plist_xml.h"

#include "corvilo/clock.h"
#include "corvilo/plist.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <cstring>
#include <ctime>
#include <string_view>

namespace corvilo::plist::detail {

// Compared byte for byte when reading. The last newline belongs to it, so the reader starts right
// at the '<' of the value.
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";

namespace {

// Deeper lists go through libplist, which refuses them past its own limit.
constexpr int kMaxDepth = 200;
// Dates that libplist writes as the whole seconds of the value (after 2001, inside 32 bits).
constexpr double kLastSecond = 2147483647.0;

// Borrows the input: the bytes must outlive the Reader, because m_p, m_end and the views in m_keys
// all point into them.
class Reader {
public:
    Reader(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    // Expects m_p exactly at the '<'; callers skip white space first. After a failure the position
    // is wherever reading stopped, so the caller has to drop the whole attempt or put the pointer
    // back itself.
    bool value(QVariant* out, int depth)
    {
        if (depth > kMaxDepth || !take("<"))
            return false;
        // No spelling tested here is the start of another, so the order of the tests does not
        // affect the result. A tag with attributes, or a form such as <string/>, matches none of
        // them and ends in the final return.
        if (take("string>")) {
            QString s;
            if (!text("</string>", &s, m_internShort ? kShortText : 0))
                return false;
            *out = QVariant(std::move(s));
            return true;
        }
        if (take("dict>"))
            return dict(out, depth);
        if (take("integer>"))
            return integer(out);
        if (take("date>"))
            return date(out);
        if (take("true/>")) {
            *out = QVariant(true);
            return true;
        }
        if (take("false/>")) {
            *out = QVariant(false);
            return true;
        }
        if (take("array>"))
            return array(out, depth);
        if (take("array/>")) {
            *out = QVariant(QVariantList());
            return true;
        }
        if (take("dict/>")) {
            *out = QVariant(QVariantMap());
            return true;
        }
        return false;
    }

    // The closing lines after the value, and nothing else.
    bool finish()
    {
        // Accepts the closing tag with one newline after it or none; a second newline or any
        // further byte is refused.
        skipSpace();
        return take(kFooter.substr(0, kFooter.size() - 1)) && (m_p == m_end || (take("\n") && m_p == m_end));
    }

    // The pieces of a value, for the element-by-element reader.
    bool take(std::string_view s)
    {
        // The length is compared first, so memcmp stays inside the input. A mismatch consumes
        // nothing, which lets callers try one spelling after another.
        if (static_cast<size_t>(m_end - m_p) < s.size() || std::memcmp(m_p, s.data(), s.size()) != 0)
            return false;
        m_p += s.size();
        return true;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Text up to the closing tag; only the three entities that the writer puts in.
    // Texts of at most internUpTo bytes (keys, and short values when asked) share one string for
    // each spelling.
    bool text(std::string_view close, QString* out, size_t internUpTo = 0)
    {
        // m_p stands just after the opening tag. The first '<' has to begin the closing tag, so a
        // comment, CDATA section or nested element inside the text fails at the last take.
        const char* start = m_p;
        const auto* lt = static_cast<const char*>(std::memchr(start, '<', static_cast<size_t>(m_end - start)));
        if (!lt)
            return false;
        const size_t n = static_cast<size_t>(lt - start);
        if (std::memchr(start, '\0', n))
            return false;
        const auto* amp = static_cast<const char*>(std::memchr(start, '&', n));
        if (!amp) {
            // With internUpTo at 0 the empty text still takes this path, since 0 <= 0; longer
            // texts go to the plain conversion below.
            if (n <= internUpTo && n <= kSlotBytes) {
                // Keys and short values repeat from dictionary to dictionary: the last string of
                // each spelling is kept in a small table and shared.
                if (!m_slots)
                    m_slots = std::make_unique<Slot[]>(size_t(1) << kSlotBits);
                Slot& slot = m_slots[slotOf(start, n)];
                // Length is compared before the bytes, because only the first length bytes of a
                // slot belong to its present spelling.
                if (slot.length != n || std::memcmp(slot.bytes, start, n) != 0) {
                    std::memcpy(slot.bytes, start, n);
                    slot.length = static_cast<unsigned char>(n);
                    // Replacing the slot's string does not disturb strings handed out earlier:
                    // QString shares its data by reference count.
                    slot.text = QString::fromUtf8(start, static_cast<qsizetype>(n));
                }
                *out = slot.text;
            } else if (n <= internUpTo) {
                // The lookup key is a view into the input, so a repeated long key is found without
                // building a new string.
                const QByteArrayView key(start, static_cast<qsizetype>(n));
                auto it = m_keys.constFind(key);
                if (it == m_keys.constEnd())
                    it = m_keys.insert(key, QString::fromUtf8(start, static_cast<qsizetype>(n)));
                *out = *it;
            } else {
                *out = QString::fromUtf8(start, static_cast<qsizetype>(n));
                // Characters outside ASCII leave room behind: many texts are kept for long.
                if (out->capacity() - out->size() >= 8)
                    out->squeeze();
            }
        } else {
            // Runs between entities are copied whole, into a buffer kept from text to text.
            QByteArray& bytes = m_scratch;
            // The undecoded length is always enough room, since each entity shrinks to one byte.
            // For "a&lt;b" 6 bytes are reserved and 3 used: the run "a", the decoded '<', then the
            // run "b".
            bytes.resize(static_cast<qsizetype>(n));
            char* to = bytes.data();
            const char* p = start;
            while (p < lt) {
                const auto* at = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(lt - p)));
                const char* runEnd = at ? at : lt;
                std::memcpy(to, p, static_cast<size_t>(runEnd - p));
                to += runEnd - p;
                p = runEnd;
                if (!at)
                    break;
                const std::string_view rest(p, static_cast<size_t>(lt - p));
                if (rest.substr(0, 5) == "&amp;") {
                    *to++ = '&';
                    p += 5;
                } else if (rest.substr(0, 4) == "&lt;") {
                    *to++ = '<';
                    p += 4;
                } else if (rest.substr(0, 4) == "&gt;") {
                    *to++ = '>';
                    p += 4;
                } else {
                    // Other entities, such as &quot; or &#38;, and a bare '&' make the whole read
                    // fail.
                    return false;
                }
            }
            *out = QString::fromUtf8(bytes.constData(), to - bytes.constData());
            if (out->capacity() - out->size() >= 8)
                out->squeeze();
        }
        // Only now does the position move, past the text and onto the closing tag.
        m_p = lt;
        return take(close);
    }

    bool integer(QVariant* out)
    {
        // The sign is taken before the zero test, so "-012" is refused like "012". A single "0"
        // passes, because a '<' follows it and not a digit.
        const bool negative = take("-");
        // A leading zero makes libplist read the digits in another base: its own reading.
        if (m_end - m_p > 1 && m_p[0] == '0' && m_p[1] >= '0' && m_p[1] <= '9')
            return false;
        unsigned long long magnitude = 0;
        int digits = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            // Nineteen digits give at most 9999999999999999999, which fits in 64 unsigned bits, so
            // the multiplication below cannot overflow. A twentieth digit is refused before it is
            // added.
            if (++digits > 19)
                return false;
            magnitude = magnitude * 10 + static_cast<unsigned>(*m_p++ - '0');
        }
        constexpr unsigned long long kMax = 9223372036854775807ULL;
        // The negative range reaches one further than the positive: -9223372036854775808 is
        // accepted, 9223372036854775808 is not.
        if (digits == 0 || magnitude > kMax + (negative ? 1 : 0) || !take("</integer>"))
            return false;
        // The negation is done unsigned, because the magnitude 9223372036854775808 has no positive
        // signed counterpart to negate.
        const qint64 v = negative ? static_cast<qint64>(0ULL - magnitude) : static_cast<qint64>(magnitude);
        *out = QVariant(v);
        return true;
    }

    // "YYYY-MM-DDTHH:MM:SSZ" in whole seconds, 1971 to 2068 (inside 32 bits from 2001).
    bool date(QVariant* out)
    {
        // The fields below are read by fixed offset, so all 20 characters must be there first.
        if (m_end - m_p < 20)
            return false;
        const char* d = m_p;
        // Takes digits only, so signs and spaces are refused; v is set only when the whole field
        // is good.
        auto number = [d](int at, int len, int* v) {
            int n = 0;
            for (int i = at; i < at + len; ++i) {
                if (d[i] < '0' || d[i] > '9')
                    return false;
                n = n * 10 + (d[i] - '0');
            }
            *v = n;
            return true;
        };
        int y = 0, mo = 0, day = 0, h = 0, mi = 0, s = 0;
        if (!number(0, 4, &y) || d[4] != '-' || !number(5, 2, &mo) || d[7] != '-' || !number(8, 2, &day) ||
            d[10] != 'T' || !number(11, 2, &h) || d[13] != ':' || !number(14, 2, &mi) || d[16] != ':' ||
            !number(17, 2, &s) || d[19] != 'Z')
            return false;
        const QDate date(y, mo, day);
        // QDate checks the day against the month, so 2023-02-29 is refused. So is a leap second
        // written as 60.
        if (y < 1971 || y > 2068 || !date.isValid() || h > 23 || mi > 59 || s > 59)
            return false;
        m_p += 20;
        if (!take("</date>"))
            return false;
        constexpr qint64 kUnixDay = 2440588;  // the Julian day of 1970-01-01
        // Whole days times 86400 plus the time of day, in UTC. For 2001-01-01T00:00:00Z the
        // difference is 11323 days, which gives 978307200.
        const qint64 unix = (date.toJulianDay() - kUnixDay) * 86400 + h * 3600 + mi * 60 + s;
        *out = QVariant(fromAbsoluteTime(static_cast<double>(unix - kAbsoluteEpochOffset)));
        return true;
    }

    // Reads items until the closing tag. At the end of the input value() finds no '<' and fails,
    // so an unclosed array cannot loop for ever.
    bool array(QVariant* out, int depth)
    {
        QVariantList list;
        for (;;) {
            skipSpace();
            if (take("</array>"))
                break;
            QVariant item;
            if (!value(&item, depth + 1))
                return false;
            list.append(std::move(item));
        }
        *out = QVariant(std::move(list));
        return true;
    }

    // Each round needs a key and then a value. A key followed directly by the closing tag fails,
    // because value() knows no tag that begins with a slash.
    bool dict(QVariant* out, int depth)
    {
        QVariantMap map;
        for (;;) {
            skipSpace();
            if (take("</dict>"))
                break;
            QString key;
            if (!take("<key>") || !text("</key>", &key, kAnyLength))
                return false;
            skipSpace();
            QVariant item;
            if (!value(&item, depth + 1))
                return false;
            map.insert(key, std::move(item));  // a repeated key: the last one holds, as in libplist
        }
        *out = QVariant(std::move(map));
        return true;
    }

    // The largest size_t, so a key of any length qualifies for sharing.
    static constexpr size_t kAnyLength = ~size_t(0);
    // Smaller than kSlotBytes, so shared values stay in the slot table and do not add entries to
    // m_keys.
    static constexpr size_t kShortText = 16;

    const char* m_p;
    const char* m_end;
    // Concerns string values only; keys are shared whether it is set or not.
    bool m_internShort = false;
    // Direct-mapped: a spelling that loses its slot to another only costs a new string.
    static constexpr size_t kSlotBytes = 24;
    static constexpr int kSlotBits = 12;
    struct Slot {
        char bytes[kSlotBytes];
        // More than kSlotBytes, so an unused slot matches no text, not even the empty one.
        unsigned char length = 0xff;
        QString text;
    };
    // n must not exceed 24, the size of w. The bytes are copied into zeroed words, so a short text
    // is not read past its end. The product's top 12 bits are the result, 0 to 4095, which is
    // exactly the range of the table.
    static size_t slotOf(const char* p, size_t n)
    {
        std::uint64_t w[3] = {0, 0, 0};
        std::memcpy(w, p, n);
        const std::uint64_t h = (w[0] * 0x9E3779B97F4A7C15ULL) ^ (w[1] * 0xC2B2AE3D27D4EB4FULL) ^
                                (w[2] * 0x165667B19E3779F9ULL) ^ n;
        return static_cast<size_t>((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ULL >> (64 - kSlotBits));
    }

    QHash<QByteArrayView, QString> m_keys;  // longer keys
    std::unique_ptr<Slot[]> m_slots;  // made at the first short text
    // Holds decoded bytes only while text() runs; kept so that its memory can be used again.
    QByteArray m_scratch;
};

// Howard Hinnant's civil_from_days: the date of a day counted from 1970-01-01.
void civilFromDays(qint64 z, int* year, int* month, int* day)
{
    // Moves the origin to 0000-03-01. Years then begin in March and a leap day comes last, so it
    // shifts no other month. For z = 0 the sum is 719468: era 4, doe 135080, yoe 369, doy 306, mp
    // 10, which ends as 1970-01-01.
    z += 719468;
    // An era is 400 years or 146097 days. The subtraction makes the division round down for
    // negative days too.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0; 153 is the length of five months in a row from March. January
    // and February come out as 10 and 11 and belong to the next calendar year, hence the 1 added
    // to the year below.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<qint64>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

}  // namespace

// Appends to a byte array through a raw pointer; the array's size is set right by done().
class Writer {
public:
    // Both references belong to the caller, so a later Writer on the same pair carries on where
    // this one stopped. XmlWriter relies on that and makes a new one for each call.
    Writer(QByteArray& out, qsizetype& size) : m_out(out), m_size(size) {}

    // On false, part of the value may already be in the array, so the caller must discard the
    // text. depth is both the nesting level and the number of tabs.
    bool value(const QVariant& v, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        switch (v.typeId()) {
        case QMetaType::Bool:
            boolean(v.toBool(), depth);
            return true;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            integer(v.toLongLong(), depth);
            return true;
        // Values beyond the signed range wrap: 18446744073709551615 is written as -1.
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            // libplist keeps them in 64 bits and writes them signed.
            integer(static_cast<qint64>(v.toULongLong()), depth);
            return true;
        case QMetaType::QString:
            // The cast is valid because typeId() has just matched this exact type; it avoids a
            // copy of the string.
            string(*static_cast<const QString*>(v.constData()), depth);
            return true;
        case QMetaType::QDateTime:
            return date(*static_cast<const QDateTime*>(v.constData()), depth);
        case QMetaType::QStringList:
            stringList(*static_cast<const QStringList*>(v.constData()), depth);
            return true;
        case QMetaType::QVariantList: {
            const auto& list = *static_cast<const QVariantList*>(v.constData());
            // Invalid items are left out, so a list that holds nothing else must be written in the
            // empty form.
            bool any = false;
            for (const QVariant& item : list)
                any = any || item.isValid();
            if (!any) {
                line(depth, "<array/>\n");
                return true;
            }
            line(depth, "<array>\n");
            for (const QVariant& item : list) {
                if (item.isValid() && !value(item, depth + 1))
                    return false;
            }
            line(depth, "</array>\n");
            return true;
        }
        case QMetaType::QVariantMap:
            return map(*static_cast<const QVariantMap*>(v.constData()), depth);
        // Going through a map puts the keys in sorted order, so the text does not depend on the
        // order of the hash.
        case QMetaType::QVariantHash:
            return map(v.toMap(), depth);
        default:
            return false;  // reals, data and the rest: libplist's own text
        }
    }

    bool map(const QVariantMap& map, int depth)
    {
        bool any = false;
        for (auto it = map.cbegin(); it != map.cend() && !any; ++it)
            any = it.value().isValid();
        if (!any) {
            line(depth, "<dict/>\n");
            return true;
        }
        line(depth, "<dict>\n");
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // The key is dropped together with its invalid value; otherwise it would pair up with
            // whatever follows.
            if (!it.value().isValid())
                continue;
            if (!key(it.key(), depth + 1) || !value(it.value(), depth + 1))
                return false;
        }
        line(depth, "</dict>\n");
        return true;
    }

    // The text brings its own newline. Callers that pass only an opening tag finish the same line
    // with put().
    void line(int depth, std::string_view text)
    {
        char* p = room(depth + static_cast<qsizetype>(text.size()));
        std::memset(p, '\t', static_cast<size_t>(depth));
        std::memcpy(p + depth, text.data(), text.size());
        m_size += depth + static_cast<qsizetype>(text.size());
    }

    void boolean(bool on, int depth) { line(depth, on ? "<true/>\n" : "<false/>\n"); }

    void string(const QString& s, int depth)
    {
        line(depth, "<string>");
        text(s, true);
        put("</string>\n");
    }

    void stringList(const QStringList& list, int depth)
    {
        if (list.isEmpty()) {
            line(depth, "<array/>\n");
            return;
        }
        line(depth, "<array>\n");
        for (const QString& s : list)
            string(s, depth + 1);
        line(depth, "</array>\n");
    }

    // The whole key is checked before anything is written. Proper surrogate pairs are refused as
    // well as lone halves, so a key with an emoji fails here.
    bool key(const QString& k, int depth)
    {
        // libplist cuts a key at a NUL and merges keys that come out the same in UTF-8: its job.
        for (const QChar c : k) {
            if (c.isNull() || c.isSurrogate())
                return false;
        }
        line(depth, "<key>");
        text(k, false);
        put("</key>\n");
        return true;
    }

    // Until this call the array may be longer than the text in it.
    void done() { m_out.resize(m_size); }

private:
    // Makes space but does not advance m_size; the caller does that after copying. The pointer
    // holds only until the next growth, which may move the array. Growth more than doubles the
    // size, from 0 to 4096 and then to 12288, so small appends seldom reallocate.
    char* room(qsizetype n)
    {
        if (m_size + n > m_out.size())
            m_out.resize(std::max(m_size + n, 2 * m_out.size() + 4096));
        return m_out.data() + m_size;
    }

    void put(std::string_view s)
    {
        std::memcpy(room(static_cast<qsizetype>(s.size())), s.data(), s.size());
        m_size += static_cast<qsizetype>(s.size());
    }

    void integer(qint64 v, int depth)
    {
        // The longest number, -9223372036854775808, needs 20 characters and a terminator.
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
        line(depth, "<integer>");
        put(std::string_view(digits, static_cast<size_t>(n)));
        put("</integer>\n");
    }

    bool date(const QDateTime& t, int depth)
    {
        const double absolute = toAbsoluteTime(t);
        // Written as a negated range so that a NaN is refused too.
        if (!(absolute >= 0 && absolute < kLastSecond))
            return false;
        // The value is not negative here, so the cast simply drops the fraction of a second.
        const qint64 unix = static_cast<qint64>(absolute) + kAbsoluteEpochOffset;
        const qint64 days = unix / 86400;
        const int second = static_cast<int>(unix % 86400);
        int y = 0, mo = 0, d = 0;
        civilFromDays(days, &y, &mo, &d);
        // The letters are placeholders that two() overwrites, while the separators stay. The year
        // goes in as two pairs: 2024 becomes 20 and 24.
        char text[] = "YYYY-MM-DDTHH:MM:SSZ";
        auto two = [&text](int at, int v) {
            text[at] = static_cast<char>('0' + v / 10);
            text[at + 1] = static_cast<char>('0' + v % 10);
        };
        two(0, y / 100);
        two(2, y % 100);
        two(5, mo);
        two(8, d);
        two(11, second / 3600);
        two(14, second / 60 % 60);
        two(17, second % 60);
        line(depth, "<date>");
        // The explicit length leaves out the array's terminating NUL.
        put(std::string_view(text, 20));
        put("</date>\n");
        return true;
    }

    // The text in UTF-8 with the three entities; a string stops at a NUL, as libplist takes it.
    void text(const QString& s, bool cutAtNul)
    {
        const QChar* u = s.constData();
        const qsizetype n = s.size();
        // Five bytes for each UTF-16 unit is the worst case, an '&'; other units here need at most
        // four. The loop can then write through o without checks, and m_size moves only at the
        // end.
        char* start = room(5 * n);
        char* o = start;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i].unicode();
            if (c < 0x80) {
                // This break stands outside the switch, so it ends the loop and cuts the text.
                if (c == 0 && cutAtNul)
                    break;
                switch (c) {
                case '&':
                    std::memcpy(o, "&amp;", 5);
                    o += 5;
                    break;
                case '<':
                    std::memcpy(o, "&lt;", 4);
                    o += 4;
                    break;
                case '>':
                    std::memcpy(o, "&gt;", 4);
                    o += 4;
                    break;
                default:
                    *o++ = static_cast<char>(c);
                }
            } else if (c < 0x800) {
                *o++ = static_cast<char>(0xc0 | (c >> 6));
                *o++ = static_cast<char>(0x80 | (c & 0x3f));
            } else if (c >= 0xd800 && c <= 0xdfff) {
                // m_size has not moved yet, so the bytes written so far are simply overwritten
                // when the whole string is converted again.
                surrogateText(s, cutAtNul);  // pairs and lone halves as QString writes them
                return;
            } else {
                *o++ = static_cast<char>(0xe0 | (c >> 12));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
                *o++ = static_cast<char>(0x80 | (c & 0x3f));
            }
        }
        m_size += o - start;
    }

    void surrogateText(const QString& s, bool cutAtNul)
    {
        QByteArray utf8 = s.toUtf8();
        const qsizetype nul = utf8.indexOf('\0');
        if (nul >= 0 && cutAtNul)
            utf8.truncate(nul);
        const char* p = utf8.constData();
        const char* end = p + utf8.size();
        const char* run = p;
        for (; p < end; ++p) {
            std::string_view entity;
            // Testing single bytes is enough, because every byte of a multi-byte UTF-8 character
            // is 0x80 or higher and cannot look like one of these three.
            switch (*p) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            default:
                continue;
            }
            // Flushes the plain bytes gathered since the last entity: "a<b" goes out as "a",
            // "&lt;" and, after the loop, "b".
            put(std::string_view(run, static_cast<size_t>(p - run)));
            put(entity);
            run = p + 1;
        }
        put(std::string_view(run, static_cast<size_t>(end - run)));
    }

    QByteArray& m_out;
    qsizetype& m_size;
};

std::optional<QVariant> readPlainXml(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArrayView(kHeader.data(), static_cast<qsizetype>(kHeader.size()))))
        return std::nullopt;
    Reader reader(bytes.constData() + kHeader.size(), bytes.constData() + bytes.size());
    QVariant v;
    // The value alone is not enough: finish() must also find the footer and the end of the input.
    if (!reader.value(&v, 0) || !reader.finish())
        return std::nullopt;
    return v;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    // Needed before the comparisons below, since QVariant's own == can treat numbers of different
    // types as equal.
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // With equal key lists, each lookup in y below finds a real entry and not a default value.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!sameValue(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    case QMetaType::QDateTime:
        // QDateTime's == compares moments, so the same instant in UTC and in local time would pass
        // without the second test.
        return a.toDateTime() == b.toDateTime() && a.toDateTime().timeSpec() == b.toDateTime().timeSpec();
    default:
        return a == b;
    }
}

// Builds the text in a local array and replaces out only on success, so a failure leaves it as it
// was.
bool writePlainXml(const QVariant& value, QByteArray* out)
{
    if (!value.isValid())
        return false;
    QByteArray text;
    qsizetype size = 0;
    Writer writer(text, size);
    writer.line(0, kHeader);
    if (!writer.value(value, 0))
        return false;
    writer.line(0, kFooter);
    writer.done();
    *out = std::move(text);
    return true;
}

}  // namespace corvilo::plist::detail

namespace corvilo::plist {

XmlWriter::XmlWriter() { detail::Writer(m_text, m_size).line(0, detail::kHeader); }

// The depth rises after the opening line is written, and endArray lowers it before the closing
// line, so the two tags align. Each end call must match an earlier begin of the same kind.
void XmlWriter::beginArray() { detail::Writer(m_text, m_size).line(m_depth++, "<array>\n"); }
void XmlWriter::endArray() { detail::Writer(m_text, m_size).line(--m_depth, "</array>\n"); }
void XmlWriter::emptyArray() { detail::Writer(m_text, m_size).line(m_depth, "<array/>\n"); }
void XmlWriter::beginDict() { detail::Writer(m_text, m_size).line(m_depth++, "<dict>\n"); }
void XmlWriter::endDict() { detail::Writer(m_text, m_size).line(--m_depth, "</dict>\n"); }

void XmlWriter::key(const QString& key)
{
    // The write stands first in the condition, so it runs even after an earlier failure, and the
    // flag once set stays set.
    m_failed = !detail::Writer(m_text, m_size).key(key, m_depth) || m_failed;
}

void XmlWriter::string(const QString& text) { detail::Writer(m_text, m_size).string(text, m_depth); }
void XmlWriter::boolean(bool on) { detail::Writer(m_text, m_size).boolean(on, m_depth); }
void XmlWriter::stringList(const QStringList& list) { detail::Writer(m_text, m_size).stringList(list, m_depth); }

// m_depth is passed on as the value's level, so the nesting limit also counts the containers
// already open around it.
void XmlWriter::value(const QVariant& value)
{
    // An invalid value has no text; where toXml leaves it out, so does the caller.
    m_failed = !value.isValid() || !detail::Writer(m_text, m_size).value(value, m_depth) || m_failed;
}

// Failures of key() and value() surface here, as does a container left open. The text is moved
// out, so the writer is used up after a successful call.
std::optional<QByteArray> XmlWriter::finish()
{
    if (m_failed || m_depth != 0)
        return std::nullopt;
    detail::Writer writer(m_text, m_size);
    writer.line(0, detail::kFooter);
    writer.done();
    return std::move(m_text);
}

// data must be declared before reader, whose pointers are taken from it during construction.
// Holding the array here keeps those bytes alive for as long as the reader.
struct XmlReader::Impl {
    explicit Impl(const QByteArray& bytes)
        : data(bytes), reader(data.constData() + detail::kHeader.size(), data.constData() + data.size())
    {
    }
    QByteArray data;
    detail::Reader reader;
};

XmlReader::XmlReader(const QByteArray& bytes)
{
    // Without the exact header there is no Impl, and every reading call then returns false.
    if (bytes.startsWith(QByteArrayView(detail::kHeader.data(), static_cast<qsizetype>(detail::kHeader.size()))))
        m_impl = std::make_unique<Impl>(bytes);
}

// Defined here because destroying Impl needs its complete type.
XmlReader::~XmlReader() = default;

// On a mismatch the position goes back to before the white space, so the caller can try another
// element at the same place.
bool XmlReader::element(std::string_view tag)
{
    if (!m_impl)
        return false;
    const char* at = m_impl->reader.m_p;
    m_impl->reader.skipSpace();
    if (m_impl->reader.take(tag))
        return true;
    m_impl->reader.m_p = at;
    return false;
}

bool XmlReader::beginArray() { return element("<array>"); }
bool XmlReader::emptyArray() { return element("<array/>"); }
bool XmlReader::endArray() { return element("</array>"); }
bool XmlReader::beginDict() { return element("<dict>"); }
bool XmlReader::emptyDict() { return element("<dict/>"); }
bool XmlReader::endDict() { return element("</dict>"); }

// Once the opening tag has matched, a failure in the text does not put the position back.
bool XmlReader::key(QString* out)
{
    return element("<key>") && m_impl->reader.text("</key>", out, detail::Reader::kAnyLength);
}

// Compares raw bytes, so expected must be spelled as in the file, with "&amp;" for an '&'. Any
// mismatch restores the position, and another key can be tried.
bool XmlReader::key(std::string_view expected)
{
    if (!m_impl)
        return false;
    const char* at = m_impl->reader.m_p;
    m_impl->reader.skipSpace();
    detail::Reader& r = m_impl->reader;
    if (r.take("<key>") && r.take(expected) && r.take("</key>"))
        return true;
    r.m_p = at;
    return false;
}

bool XmlReader::string(QString* out)
{
    return element("<string>") &&
           m_impl->reader.text("</string>", out, m_impl->reader.m_internShort ? detail::Reader::kShortText : 0);
}

// Takes effect for strings read from now on; may be switched between elements.
void XmlReader::shareShortTexts(bool on)
{
    if (m_impl)
        m_impl->reader.m_internShort = on;
}

// out is left alone when neither tag is next.
bool XmlReader::boolean(bool* out)
{
    if (element("<true/>")) {
        *out = true;
        return true;
    }
    if (element("<false/>")) {
        *out = false;
        return true;
    }
    return false;
}

bool XmlReader::value(QVariant* out)
{
    if (!m_impl)
        return false;
    m_impl->reader.skipSpace();
    // Starts at level 1 however deep the caller stands. A failure does not restore the position.
    return m_impl->reader.value(out, 1);
}

bool XmlReader::finish()
{
    return m_impl && m_impl->reader.finish();
}

}  // namespace corvilo::plist
