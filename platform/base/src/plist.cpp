#include "corvilo/plist.h"

#include "corvilo/clock.h"
#include "plist_xml.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace corvilo::plist {
namespace {

struct NodeDeleter {
    void operator()(void* n) const { plist_free(static_cast<plist_t>(n)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

constexpr int kMaxDepth = 256;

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
        return QVariant(static_cast<quint64>(v));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, ok));
            if (!*ok)
                return {};
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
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
    default:
        *ok = false;
        return {};
    }
}

// libplist aborts (an assertion) when it hands out a dictionary key that holds a NUL byte,
// and a binary list can carry one. Walks the object table of a binary list and tells whether
// it is well formed enough to check and free of NUL characters in its strings.
bool binaryStringsAreSafe(const QByteArray& bytes)
{
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const uint64_t n = static_cast<uint64_t>(bytes.size());
    if (n < 8 + 32)
        return false;
    auto be = [&](uint64_t at, unsigned size, uint64_t* out) {
        if (size == 0 || size > 8 || at > n || size > n - at)
            return false;
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v = (v << 8) | d[at + i];
        *out = v;
        return true;
    };
    const uint64_t trailer = n - 32;
    const unsigned offsetSize = d[trailer + 6];
    uint64_t count = 0, tableAt = 0;
    if (!be(trailer + 8, 8, &count) || !be(trailer + 24, 8, &tableAt))
        return false;
    if (offsetSize == 0 || offsetSize > 8 || tableAt > trailer || count > (trailer - tableAt) / offsetSize)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = 0;
        if (!be(tableAt + i * offsetSize, offsetSize, &at) || at >= trailer)
            return false;
        const unsigned marker = d[at];
        const unsigned type = marker >> 4;
        if (type != 0x5 && type != 0x6)
            continue;
        uint64_t len = marker & 0x0f;
        uint64_t start = at + 1;
        if (len == 0x0f) {  // the length follows as an integer object
            if (start >= trailer || (d[start] >> 4) != 0x1)
                return false;
            const unsigned size = 1u << (d[start] & 0x0f);
            if (!be(start + 1, size, &len))
                return false;
            start += 1 + size;
        }
        const uint64_t unit = type == 0x6 ? 2 : 1;
        if (start > trailer || len > (trailer - start) / unit)
            return false;
        for (uint64_t k = 0; k < len; ++k) {
            if (unit == 1 ? d[start + k] == 0 : (d[start + 2 * k] == 0 && d[start + 2 * k + 1] == 0))
                return false;
        }
    }
    return true;
}

plist_t fromVariant(const QVariant& v, int depth)
{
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
        const auto sec = static_cast<int64_t>(abs >= 0 ? abs : abs - 1);
        const auto usec = static_cast<int32_t>((abs - static_cast<double>(sec)) * 1e6);
        return plist_new_date(static_cast<int32_t>(sec), usec);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t arr = plist_new_array();
        for (const QVariant& item : v.toList()) {
            if (plist_t n = fromVariant(item, depth + 1))
                plist_array_append_item(arr, n);
        }
        return arr;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (plist_t n = fromVariant(it.value(), depth + 1))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), n);
        }
        return dict;
    }
    default:
        if (v.canConvert<QString>())
            return plist_new_string(v.toString().toUtf8().constData());
        return nullptr;
    }
}

}  // namespace

namespace {

std::optional<QVariant> parseGeneral(const QByteArray& bytes, QString* error, bool plainFirst)
{
    auto fail = [error](const char* why) -> std::optional<QVariant> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (bytes.isEmpty())
        return fail("empty property list");
    if (bytes.size() > 0x7fffffff)
        return fail("property list too large");
    // What toXml wrote is read in one pass.
    if (plainFirst) {
        if (auto plain = detail::readPlainXml(bytes))
            return plain;
    }
    plist_t raw = nullptr;
    const auto len = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(bytes.constData(), len)) {
        if (!binaryStringsAreSafe(bytes))
            return fail("malformed binary property list or a NUL character in a string");
        plist_from_bin(bytes.constData(), len, &raw);
    } else {
        // libplist's XML reader expects a terminated buffer.
        QByteArray copy = bytes;
        plist_from_xml(copy.constData(), len, &raw);
    }
    if (!raw)
        return fail("malformed property list");
    Node node(raw);
    bool ok = true;
    QVariant v = toVariant(raw, 0, &ok);
    if (!ok)
        return fail("unsupported or too deeply nested property list");
    return v;
}

QByteArray toXmlGeneral(const QVariant& value)
{
    plist_t raw = fromVariant(value, 0);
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

std::optional<QVariant> parse(const QByteArray& bytes, QString* error)
{
    return parseGeneral(bytes, error, true);
}

std::optional<QVariant> readFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    return parse(f.readAll(), error);
}

QByteArray toXml(const QVariant& value)
{
    QByteArray plain;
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
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QVariant& value, unsigned mode, QString* error)
{
    return writeFileAtomically(path, toXml(value), mode, error);
}

}  // namespace corvilo::plist
