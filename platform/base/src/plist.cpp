/*
 * Converts property lists between XML or binary bytes and QVariant trees, and reads and writes
 * them as files. The reading functions end in parseGeneral, which checks size and shape on the raw
 * bytes, hands them to a reader, and turns a libplist tree into QVariants through toVariant. For
 * writing, fromVariant builds a libplist tree that is serialised and then freed, but toXml first
 * tries a plain writer that needs no tree. The checks must run before libplist gets the bytes,
 * because it recurses and copies shared objects while parsing. Failures come back as nullopt or
 * false, with a reason in the error string if the caller passed one.
 */
#include "corvilo/plist.h"

#include "corvilo/clock.h"
#include "plist_xml.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvilo::plist {
namespace {

// plist_free releases a node with everything below it, so only the root of a tree may be held in a
// Node; wrapping a child as well would free it twice.
struct NodeDeleter {
    void operator()(void* n) const { plist_free(static_cast<plist_t>(n)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Depth is counted from the root value, which is at 0, so a value at depth 256 is accepted and one
// at 257 is not. The same limit holds for reading and for writing.
constexpr int kMaxDepth = 256;
// A binary list names shared objects by reference; libplist copies each one wherever it is named.
// About a million values: five times a store of 10 000 messages, and still parsed and freed in
// well under a second.
constexpr uint64_t kMaxExpandedNodes = uint64_t(1) << 20;

// Copies a libplist tree into QVariants by recursion; the tree stays owned by the caller. The flag
// is only ever cleared here, so the caller must set it to true first, and a cleared flag means the
// returned value must be thrown away.
QVariant toVariant(plist_t node, int depth, bool* ok)
{
    if (depth > kMaxDepth) {
        *ok = false;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // libplist keeps negative integers as their two's complement.
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        // Not plist_get_string_val: it aborts on a string that holds a NUL byte.
        uint64_t len = 0;
        // The pointer belongs to the node and must not be freed, unlike the buffer that
        // plist_get_data_val allocates below. Passing the length keeps characters that follow a
        // NUL.
        const char* s = plist_get_string_ptr(node, &len);
        return QVariant(QString::fromUtf8(s ? s : "", s ? static_cast<qsizetype>(len) : 0));
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray v(d ? d : "", static_cast<qsizetype>(d ? len : 0));
        std::free(d);
        return QVariant(v);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QVariant(fromAbsoluteTime(static_cast<double>(sec) + usec / 1e6));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        // The UID leaves as a plain unsigned number, so fromVariant would write it back as an
        // integer and not as a UID.
        return QVariant(static_cast<quint64>(v));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, ok));
            // One bad element rejects the whole list; nothing partial is passed up.
            if (!*ok)
                return {};
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // The iterator does not become null at the end; the loop ends when no key comes back. The
        // key is an allocated copy to be freed here, while the value still belongs to the
        // dictionary.
        while (it) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (!key)
                break;
            QString k = QString::fromUtf8(key);
            std::free(key);
            if (val)
                map.insert(k, toVariant(val, depth + 1, ok));
            if (!*ok) {
                std::free(it);
                return {};
            }
        }
        std::free(it);
        return QVariant(map);
    }
    // Node types without a case above make the whole conversion fail instead of leaving a gap in
    // the result.
    default:
        *ok = false;
        return {};
    }
}

// Nesting of XML text, counted without a parser so that libplist never sees a deeper document:
// every element inside another counts, comments, CDATA sections, declarations and processing
// instructions do not. False when the elements nest deeper than the limit.
bool xmlNestingWithin(const QByteArray& bytes, int limit)
{
    int depth = 0;
    qsizetype at = 0;
    const qsizetype n = bytes.size();
    // A missing end marker yields n, from which no further '<' is found, so the scan ends and the
    // parser is left to judge the text.
    auto skipPast = [&](const char* marker, qsizetype from) {
        const qsizetype end = bytes.indexOf(marker, from);
        return end < 0 ? n : end + qsizetype(std::strlen(marker));
    };
    while ((at = bytes.indexOf('<', at)) >= 0) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(at);
        if (rest.startsWith("<!--")) {
            // The search starts behind the opening marker, so its own characters cannot serve as
            // the end. This test and the CDATA one must come before the general "<!" test, which
            // would stop at the first '>' inside the comment or section.
            at = skipPast("-->", at + 4);
        } else if (rest.startsWith("<![CDATA[")) {
            at = skipPast("]]>", at + 9);
        } else if (rest.startsWith("<?")) {
            at = skipPast("?>", at + 2);
        } else if (rest.startsWith("<!")) {
            at = skipPast(">", at + 2);
        } else if (rest.startsWith("</")) {
            // Clamped at zero, since surplus closing tags would otherwise give credit that lets
            // later elements nest deeper than the limit.
            depth = std::max(0, depth - 1);
            at = skipPast(">", at + 2);
        } else {
            // An opening tag, up to its '>' outside double-quoted attribute values (libplist
            // takes a single quote for an ordinary character).
            bool quoted = false;
            qsizetype i = at + 1;
            for (; i < n; ++i) {
                const char c = bytes[i];
                if (c == '"')
                    quoted = !quoted;
                else if (c == '>' && !quoted)
                    break;
            }
            if (i >= n)
                return true;  // unterminated: libplist refuses it
            // A self-closing tag opens no level. In <plist><array><true/></array></plist> the
            // depth reaches 2 at <array> and stays there for <true/>.
            if (bytes[i - 1] != '/' && ++depth > limit)
                return false;
            at = i + 1;
        }
    }
    return true;
}

// The object table of a binary list (its trailer read and checked); empty when malformed.
struct BinaryTable {
    // Borrowed from the byte array given to load, which must outlive the table and stay unchanged.
    const unsigned char* d = nullptr;
    uint64_t size = 0, trailer = 0, count = 0, top = 0, tableAt = 0;
    unsigned offsetSize = 0, refSize = 0;

    // Reads a big-endian integer of 1 to 8 bytes; the bytes 01 02 give 258.
    bool read(uint64_t at, unsigned width, uint64_t* out) const
    {
        // Comparing with size - at, after at > size is ruled out, avoids the wraparound that at +
        // width could have with a huge offset from the file.
        if (width == 0 || width > 8 || at > size || width > size - at)
            return false;
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v = (v << 8) | d[at + i];
        *out = v;
        return true;
    }
    // Takes the layout from the last 32 bytes. Success is the precondition of the other methods
    // and of both checks below: they rely on non-zero widths and on a table that lies wholly
    // before the trailer.
    bool load(const QByteArray& bytes)
    {
        d = reinterpret_cast<const unsigned char*>(bytes.constData());
        size = static_cast<uint64_t>(bytes.size());
        // Eight bytes of header and 32 of trailer are the least possible; below that, size - 32
        // could wrap.
        if (size < 8 + 32)
            return false;
        trailer = size - 32;
        offsetSize = d[trailer + 6];
        refSize = d[trailer + 7];
        if (!read(trailer + 8, 8, &count) || !read(trailer + 16, 8, &top) || !read(trailer + 24, 8, &tableAt))
            return false;
        // The order matters: offsetSize is known to be non-zero before it divides, and tableAt <=
        // trailer keeps the subtraction from wrapping. Dividing also avoids an overflow in count *
        // offsetSize. As top < count, an empty table is refused too.
        return offsetSize != 0 && offsetSize <= 8 && refSize != 0 && refSize <= 8 && tableAt <= trailer
               && count <= (trailer - tableAt) / offsetSize && top < count;
    }
    // Where object i starts; false when outside the object area.
    bool objectAt(uint64_t i, uint64_t* at) const
    {
        // The index must be below count, which load has bounded so that this product cannot
        // overflow. The offset found must lie before the trailer, so callers may read the type
        // byte there at once.
        return read(tableAt + i * offsetSize, offsetSize, at) && *at < trailer;
    }
    // The length of the object at `at` (low nibble, or the integer object that follows) and
    // where its contents start.
    bool length(uint64_t at, uint64_t* len, uint64_t* start) const
    {
        *len = d[at] & 0x0f;
        *start = at + 1;
        // Nibbles 0 to 14 are the length itself; 15 says that an integer object follows. The bytes
        // 5F 10 14 describe a string of 20 characters whose contents start at at + 3.
        if (*len != 0x0f)
            return true;
        if (*start >= trailer || (d[*start] >> 4) != 0x1)
            return false;
        // The nibble gives the width as a power of two, up to 32768; read refuses widths above 8.
        // Since read checks against the file size and not the trailer, callers still have to
        // compare start with the trailer.
        const unsigned width = 1u << (d[*start] & 0x0f);
        if (!read(*start + 1, width, len))
            return false;
        *start += 1 + width;
        return true;
    }
};

// libplist aborts (an assertion) when it hands out a dictionary key that holds a NUL byte,
// and a binary list can carry one. Tells whether the strings of a binary list are well formed
// enough to check and free of NUL characters.
bool binaryStringsAreSafe(const BinaryTable& t)
{
    // Goes through the whole object table, not just what the top object reaches, so a malformed
    // string that nothing refers to also rejects the list.
    for (uint64_t i = 0; i < t.count; ++i) {
        uint64_t at = 0;
        if (!t.objectAt(i, &at))
            return false;
        const unsigned type = t.d[at] >> 4;
        if (type != 0x5 && type != 0x6)
            continue;
        uint64_t len = 0, start = 0;
        if (!t.length(at, &len, &start))
            return false;
        const uint64_t unit = type == 0x6 ? 2 : 1;
        if (start > t.trailer || len > (t.trailer - start) / unit)
            return false;
        for (uint64_t k = 0; k < len; ++k) {
            // In a two-byte string one zero byte is normal: 00 41 is the letter A. Only a pair of
            // zeros is a NUL.
            if (unit == 1 ? t.d[start + k] == 0 : (t.d[start + 2 * k] == 0 && t.d[start + 2 * k + 1] == 0))
                return false;
        }
    }
    return true;
}

// Walks the containers of a binary list from its top object, each object once: false when they
// nest deeper than kMaxDepth, refer to themselves, or would expand (libplist copies an object
// at every reference) to more than kMaxExpandedNodes nodes.
bool binaryShapeIsBounded(const BinaryTable& t, QString* why)
{
    // One container being walked: refs references starting at refsAt, of which next have been
    // taken. The height and node count grow as children finish, and nodes starts at 1 for the
    // container itself.
    struct Frame {
        uint64_t object, refsAt, next, refs;
        int height;
        uint64_t nodes;
    };
    constexpr int kOpen = -2;
    // -1 means not yet seen, kOpen means still on the stack, and zero or more is the finished
    // height. Leaves and empty containers have height 0.
    std::vector<int> height(t.count, -1);
    // Sizes after expansion, kept so that a shared object is walked once but counted at each
    // reference: an array naming one 1000-node child three times counts 3001. The vectors stay in
    // proportion to the file because load bounded count.
    std::vector<uint64_t> nodes(t.count, 0);
    std::vector<Frame> stack;
    // Pushes a container, or settles a leaf at once.
    auto enter = [&](uint64_t object) {
        uint64_t at = 0;
        if (!t.objectAt(object, &at)) {
            *why = QStringLiteral("malformed binary property list");
            return false;
        }
        const unsigned type = t.d[at] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            height[object] = 0;
            nodes[object] = 1;
            return true;
        }
        uint64_t len = 0, start = 0;
        const uint64_t perEntry = type == 0xD ? 2 : 1;
        // A dictionary has a key and a value reference for each entry, so with 100 bytes left and
        // 2-byte references it can hold at most 25 entries. This bound also keeps len * perEntry
        // below from overflowing.
        if (!t.length(at, &len, &start) || start > t.trailer || len > (t.trailer - start) / t.refSize / perEntry) {
            *why = QStringLiteral("malformed binary property list");
            return false;
        }
        // Allows 257 open containers, at depths 0 to 256, matching what toVariant accepts.
        if (stack.size() >= size_t(kMaxDepth) + 1) {
            *why = QStringLiteral("property list nested deeper than %1 levels").arg(kMaxDepth);
            return false;
        }
        height[object] = kOpen;
        stack.push_back({object, start, 0, len * perEntry, 0, 1});
        return true;
    };
    // A finished child counts in its container.
    auto settle = [&](Frame& parent, int childHeight, uint64_t childNodes) {
        parent.height = std::max(parent.height, childHeight + 1);
        // Both terms are at most kMaxExpandedNodes here, so the sum cannot overflow even where
        // shared objects double at every level.
        parent.nodes = std::min(kMaxExpandedNodes + 1, parent.nodes + childNodes);
        // The stack limit alone is not enough: a finished child is not walked again, so one of
        // height 100 met again at depth 200 shows up only through the heights.
        if (parent.height > kMaxDepth) {
            *why = QStringLiteral("property list nested deeper than %1 levels").arg(kMaxDepth);
            return false;
        }
        if (parent.nodes > kMaxExpandedNodes) {
            *why = QStringLiteral("binary property list that expands to more than %1 values").arg(kMaxExpandedNodes);
            return false;
        }
        return true;
    };
    if (!enter(t.top))
        return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.refs) {
            height[f.object] = f.height;
            nodes[f.object] = f.nodes;
            // Copied because pop_back ends the life of the frame that f refers to.
            const Frame done = f;
            stack.pop_back();
            if (!stack.empty() && !settle(stack.back(), done.height, done.nodes))
                return false;
            continue;
        }
        uint64_t child = 0;
        if (!t.read(f.refsAt + f.next * t.refSize, t.refSize, &child) || child >= t.count) {
            *why = QStringLiteral("malformed binary property list");
            return false;
        }
        // Advance before enter, which may push a frame and leave f dangling. This is also why the
        // stack is asked for its back again below.
        ++f.next;
        // Must precede the test for negative heights, since kOpen is negative and would pass for
        // an unseen object. Meeting an open container again means it is its own ancestor.
        if (height[child] == kOpen) {
            *why = QStringLiteral("binary property list that contains itself");
            return false;
        }
        if (height[child] < 0) {
            const size_t depth = stack.size();
            if (!enter(child))
                return false;
            // A container was pushed, so its children come first, and it is settled into its
            // parent when popped. A leaf pushes nothing and falls through to be settled now.
            if (stack.size() > depth)
                continue;
        }
        if (!settle(stack.back(), height[child], nodes[child]))
            return false;
    }
    return true;
}

plist_t fromVariant(const QVariant& v, int depth)
{
    // Null stands for a value that cannot be written: invalid, too deep, or of a type with no
    // conversion. Containers leave such children out, and the top-level callers put an empty
    // dictionary in place of a null root. Otherwise the caller owns the returned node.
    if (depth > kMaxDepth || !v.isValid())
        return nullptr;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        // A negative number wraps to its two's complement, which the cast to qint64 in toVariant
        // undoes.
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(static_cast<uint64_t>(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case QMetaType::QDateTime: {
        const double abs = toAbsoluteTime(v.toDateTime());
        // The cast truncates toward zero, so negative times are first moved down by one to keep
        // the microseconds from being negative: -0.25 becomes -1 second and 750000 microseconds.
        const auto sec = static_cast<int64_t>(abs >= 0 ? abs : abs - 1);
        const auto usec = static_cast<int32_t>((abs - static_cast<double>(sec)) * 1e6);
        return plist_new_date(static_cast<int32_t>(sec), usec);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t arr = plist_new_array();
        for (const QVariant& item : v.toList()) {
            // The array takes ownership of the node. A skipped item closes the gap, so later items
            // move down one index.
            if (plist_t n = fromVariant(item, depth + 1))
                plist_array_append_item(arr, n);
        }
        return arr;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        // Going through a map sorts the keys, so a hash with the same contents is written in the
        // same order each time.
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (plist_t n = fromVariant(it.value(), depth + 1))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), n);
        }
        return dict;
    }
    default:
        // Types without a case of their own, such as QUrl, are written as their string form.
        if (v.canConvert<QString>())
            return plist_new_string(v.toString().toUtf8().constData());
        return nullptr;
    }
}

}  // namespace

namespace {

// The common path of parse and parseThroughLibplist; plainFirst decides whether the plain XML
// reader gets a try before libplist. A null error pointer is allowed, and on success the error
// string is left untouched.
std::optional<QVariant> parseGeneral(const QByteArray& bytes, QString* error, bool plainFirst,
                                     qint64 maxBytes = kMaxFileBytes)
{
    auto fail = [error](const QString& why) -> std::optional<QVariant> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("empty property list"));
    if (bytes.size() > maxBytes)
        return fail(QStringLiteral("property list larger than %1 bytes").arg(maxBytes));
    // Shape first: libplist recurses into every level and copies shared objects.
    plist_t raw = nullptr;
    // The size check above makes this narrowing lossless as long as maxBytes is below 4 GiB.
    const auto len = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(bytes.constData(), len)) {
        BinaryTable table;
        // load must succeed first, as the string check trusts the table's bounds. The shape check
        // then relies on the same table.
        if (!table.load(bytes) || !binaryStringsAreSafe(table))
            return fail(QStringLiteral("malformed binary property list or a NUL character in a string"));
        QString why;
        if (!binaryShapeIsBounded(table, &why))
            return fail(why);
        plist_from_bin(bytes.constData(), len, &raw);
    } else {
        // Two more than kMaxDepth because the <plist> element is level 1 and the root value level
        // 2, so a value at depth 256 sits at level 258. The plain reader is covered by this check
        // as well.
        if (!xmlNestingWithin(bytes, kMaxDepth + 2))
            return fail(QStringLiteral("property list nested deeper than %1 levels").arg(kMaxDepth));
        // What toXml wrote is read in one pass.
        if (plainFirst) {
            // No result here is not an error; the text simply goes on to libplist.
            if (auto plain = detail::readPlainXml(bytes))
                return plain;
        }
        // libplist's XML reader expects a terminated buffer.
        QByteArray copy = bytes;
        plist_from_xml(copy.constData(), len, &raw);
    }
    if (!raw)
        return fail(QStringLiteral("malformed property list"));
    // Takes ownership before the conversion, so the tree is freed on the failing return too.
    Node node(raw);
    bool ok = true;
    QVariant v = toVariant(raw, 0, &ok);
    if (!ok)
        return fail(QStringLiteral("unsupported or too deeply nested property list"));
    return v;
}

QByteArray toXmlGeneral(const QVariant& value)
{
    plist_t raw = fromVariant(value, 0);
    // A value that cannot be converted still yields a well-formed document, an empty dictionary.
    if (!raw)
        raw = plist_new_dict();
    Node node(raw);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(raw, &xml, &len);
    QByteArray out(xml ? xml : "", static_cast<qsizetype>(xml ? len : 0));
    if (xml)
        plist_to_xml_free(xml);
    return out;
}

}  // namespace

std::optional<QVariant> detail::parseThroughLibplist(const QByteArray& bytes)
{
    return parseGeneral(bytes, nullptr, false);
}

QByteArray detail::toXmlThroughLibplist(const QVariant& value)
{
    return toXmlGeneral(value);
}

std::optional<QVariant> parse(const QByteArray& bytes, QString* error, qint64 maxBytes)
{
    return parseGeneral(bytes, error, true, maxBytes);
}

std::optional<QVariant> readFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    // Asking for one byte over the limit tells a file that is too large from one that fits
    // exactly, without relying on a reported size.
    const QByteArray bytes = f.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        if (error)
            *error = QStringLiteral("property list larger than %1 bytes").arg(kMaxFileBytes);
        return std::nullopt;
    }
    return parse(bytes, error);
}

// Reads a file that others may be able to replace or modify: only a regular file owned by root or
// by the effective user is accepted. The checks are made on the open descriptor, so they concern
// the very file that is read, even if the path is changed meanwhile.
std::optional<QVariant> readSharedFile(const QString& path, qint64 maxBytes, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QVariant> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO before its type can be checked.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = QStringLiteral("not a regular file");
    else if (st.st_uid != 0 && st.st_uid != ::geteuid())
        why = QStringLiteral("it belongs to user %1").arg(st.st_uid);
    else if (st.st_size > maxBytes)
        why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    QByteArray bytes;
    if (why.isEmpty()) {
        QFile f;
        // The descriptor stays ours, so the single close below serves the accepted and the refused
        // cases alike.
        if (f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            bytes = f.read(maxBytes + 1);
        // Checked again because the file may have grown since fstat.
        if (bytes.size() > maxBytes)
            why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    }
    ::close(fd);
    if (!why.isEmpty())
        return fail(why);
    return parse(bytes, error);
}

QByteArray toXml(const QVariant& value)
{
    QByteArray plain;
    // When the plain writer declines, its buffer is dropped and the whole value goes through
    // libplist, so the two outputs are never mixed.
    if (detail::writePlainXml(value, &plain))
        return plain;
    return toXmlGeneral(value);
}

QByteArray toBinary(const QVariant& value)
{
    plist_t raw = fromVariant(value, 0);
    if (!raw)
        raw = plist_new_dict();
    Node node(raw);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(raw, &bin, &len);
    QByteArray out(bin ? bin : "", static_cast<qsizetype>(bin ? len : 0));
    if (bin)
        plist_to_bin_free(bin);
    return out;
}

// The bytes go to a temporary file that replaces the target only on commit, so a failure before
// that leaves the old contents in place. Since fchmod sets the mode, the umask does not reduce it.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Set the mode on the temporary file before any byte is written to it.
    if (::fchmod(f.handle(), mode) != 0) {
        if (error)
            *error = QStringLiteral("cannot set the mode of %1").arg(path);
        f.cancelWriting();
        return false;
    }
    // A short write skips the commit, and the temporary file is then discarded when f is
    // destroyed.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// The XML is complete in memory before the file is opened.
bool writeFile(const QString& path, const QVariant& value, unsigned mode, QString* error)
{
    return writeFileAtomically(path, toXml(value), mode, error);
}

}  // namespace corvilo::plist
