/*
 * Builds parameter records in their wire layout and reads values back out of them. Every function
 * that makes a record ends in makeRecord, which writes head, data and trailer into one malloc
 * block. The param2 functions go the other way through the protocol accessors, and treat a null
 * record as empty or 0.
 */
#include "qxnetmgr/QXNetAbstractCommand.h"

#include "corvilo/error.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace qxnetmgr_command {

namespace {

QXNetParam* makeRecord(const void* data, std::size_t length, std::uint32_t number)
{
    // Keeps length + 20 within 32 bits, so the data length field cannot be truncated nor the
    // malloc size wrap; the longest data accepted is 4294967275 bytes.
    if (length > std::numeric_limits<std::uint32_t>::max() - kQXNetParamOverhead)
        QX_THROW("Fatal error. Error allocate memory");
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(length + kQXNetParamOverhead));
    if (!bytes)
        QX_THROW("Fatal error. Error allocate memory");
    QXNetParamHead head;
    head.dataLength = static_cast<std::uint32_t>(length);
    head.number = number;
    head.encode(bytes);
    // number2Param passes a null pointer with length 0, and memcpy must not be given null even for
    // no bytes.
    if (length)
        std::memcpy(bytes + kQXNetParamHeadSize, data, length);
    // malloc leaves the block uninitialised, so the trailer is cleared here; 5 data bytes put it
    // at offsets 21 to 24 of a 25-byte record.
    std::memset(bytes + kQXNetParamHeadSize + length, 0, kQXNetParamTrailerSize);
    return reinterpret_cast<QXNetParam*>(bytes);
}

}  // namespace

void QXNetParamFree::operator()(QXNetParam* p) const
{
    std::free(p);
}

QXNetAbstractCommand::~QXNetAbstractCommand() = default;

QXNetParam* QXNetAbstractCommand::string2Param(const char* text)
{
    // Stops at the first NUL, whereas the QByteArray overload keeps embedded ones.
    return makeRecord(text, text ? std::strlen(text) : 0, 0);
}

QXNetParam* QXNetAbstractCommand::string2Param(const QByteArray& utf8)
{
    return makeRecord(utf8.constData(), static_cast<std::size_t>(utf8.size()), 0);
}

QXNetParam* QXNetAbstractCommand::string2Param(const QString& text)
{
    return string2Param(text.toUtf8());
}

QXNetParam* QXNetAbstractCommand::data2Param(const void* data, std::size_t length)
{
    // Null data drops the length too, so makeRecord never copies from null.
    return makeRecord(data, data ? length : 0, 0);
}

QXNetParam* QXNetAbstractCommand::data2Param(const QByteArray& data)
{
    return makeRecord(data.constData(), static_cast<std::size_t>(data.size()), 0);
}

QXNetParam* QXNetAbstractCommand::number2Param(std::uint32_t value)
{
    return makeRecord(nullptr, 0, value);
}

QXNetParam* QXNetAbstractCommand::stringArray2Param(const char* joined, std::uint32_t count)
{
    // The count is stored as given, not checked against the items in the text.
    return makeRecord(joined, joined ? std::strlen(joined) : 0, count);
}

QXNetParam* QXNetAbstractCommand::stringArray2Param(const QString& joined, std::uint32_t count)
{
    const QByteArray utf8 = joined.toUtf8();
    return makeRecord(utf8.constData(), static_cast<std::size_t>(utf8.size()), count);
}

char* QXNetAbstractCommand::param2String(const QXNetParam* p)
{
    const std::size_t length = p ? paramDataLength(p) : 0;
    auto* text = static_cast<char*>(std::malloc(length + 1));
    if (!text)
        QX_THROW("Fatal error. Error allocate memory");
    if (length)
        std::memcpy(text, paramData(p), length);
    text[length] = '\0';
    return text;
}

std::uint32_t QXNetAbstractCommand::param2Number(const QXNetParam* p)
{
    return p ? paramNumber(p) : 0;
}

QByteArray QXNetAbstractCommand::param2Data(const QXNetParam* p)
{
    if (!p)
        return {};
    return QByteArray(reinterpret_cast<const char*>(paramData(p)), static_cast<qsizetype>(paramDataLength(p)));
}

QString QXNetAbstractCommand::param2StringRef(const QXNetParam* p)
{
    if (!p)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(paramData(p)), static_cast<qsizetype>(paramDataLength(p)));
}

std::int32_t QXNetAbstractCommand::param2NumberRef(const QXNetParam* p)
{
    // A stored 0xFFFFFFFF comes back as -1.
    return p ? static_cast<std::int32_t>(paramNumber(p)) : 0;
}

}  // namespace qxnetmgr_command
