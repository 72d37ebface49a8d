/*
 * Fetches traffic statistics from the daemon and decodes them into numbers and text. requestRows
 * runs one command and wraps the returned bytes in a data handle, a block of fixed-size rows laid
 * out like QXNetIfSessionData. QXNetStatisticData decodes fields straight out of such a row
 * without copying it, so the handle must outlive the rows taken from it. QXNetStatistic keeps one
 * handle with its row list, while the C readers look at the first row of the handle they get.
 * Separate helpers format byte counts, frequencies and durations.
 */
#include "QXNetWorker/QXNetStatistics.h"

#include "DataHandle.h"
#include "QXNetWorker/QXNetCommandClient.h"

#include "qxnetmgr/QXNetIfSessionData.h"
#include "qxnetmgr/QXNetProtocol.h"

#include <QCoreApplication>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace qxnetmgr_command;

namespace qxnetworker {

namespace {

// The stride of the block: row i starts at byte i * kRow.
constexpr std::size_t kRow = kQXNetIfSessionDataSize;

// Field offsets of a row.
enum : std::size_t {
    // Offsets come from the struct, but the fields are read byte-wise through them, so a row needs
    // no particular alignment in the buffer.
    kStartTime = offsetof(QXNetIfSessionData, startTime),
    kStopTime = offsetof(QXNetIfSessionData, stopTime),
    kTotalIn = offsetof(QXNetIfSessionData, totalBytesIn),
    kTotalOut = offsetof(QXNetIfSessionData, totalBytesOut),
    kSpeedIn = offsetof(QXNetIfSessionData, speedIn),
    kSpeedOut = offsetof(QXNetIfSessionData, speedOut),
    kPeakIn = offsetof(QXNetIfSessionData, peakIn),
    kPeakOut = offsetof(QXNetIfSessionData, peakOut),
    kAverageIn = offsetof(QXNetIfSessionData, averageSpeedIn),
    kAverageOut = offsetof(QXNetIfSessionData, averageSpeedOut),
    kIfName = offsetof(QXNetIfSessionData, interfaceName),
    kDeviceName = offsetof(QXNetIfSessionData, deviceName),
    kIfDescription = offsetof(QXNetIfSessionData, interfaceDescription),
    kSessionId = offsetof(QXNetIfSessionData, sessionId),
    kConnDescription = offsetof(QXNetIfSessionData, connectionTypeDescription),
    kInfo = offsetof(QXNetIfSessionData, additionalInfo),
    kIpAddress = offsetof(QXNetIfSessionData, ipAddress),
    kTimeLimit = offsetof(QXNetIfSessionData, timeLimit),
    kBytesLimit = offsetof(QXNetIfSessionData, bytesLimit),
};

// The low half comes first: bytes 0 to 3 give bits 0 to 31, bytes 4 to 7 the upper 32.
std::uint64_t readLE64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(readLE32(p)) | (static_cast<std::uint64_t>(readLE32(p + 4)) << 32);
}
double f64At(const std::uint8_t* row, std::size_t offset)
{
    // bit_cast takes over the bit pattern; a static_cast would convert the integer's value
    // instead.
    return std::bit_cast<double>(readLE64(row + offset));
}
float f32At(const std::uint8_t* row, std::size_t offset)
{
    return std::bit_cast<float>(readLE32(row + offset));
}
// A text field: up to its first NUL, never past its width.
QByteArray textAt(const std::uint8_t* row, std::size_t offset, std::size_t width)
{
    // strnlen stops at the width, so a 10-byte name that fills its field without a NUL yields all
    // 10 bytes and does not run into the next field.
    const char* p = reinterpret_cast<const char*>(row + offset);
    return QByteArray(p, static_cast<qsizetype>(::strnlen(p, width)));
}
// A field of 50 UTF-32 characters, up to the first NUL character.
QString utf32At(const std::uint8_t* row, std::size_t offset)
{
    QString text;
    for (std::size_t i = 0; i < 50; ++i) {
        const char32_t c = readLE32(row + offset + 4 * i);
        if (c == 0)
            break;
        // Surrogate values and values above 0x10FFFF are no characters, so U+FFFD takes their
        // place and the rest of the text survives.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            text.append(QChar(QChar::ReplacementCharacter));
        else
            text.append(QString::fromUcs4(&c, 1));
    }
    return text;
}
// Returns a calloc'd buffer that the caller must free. The extra zeroed unit ends the text and is
// not part of *length, which counts UTF-16 units, so a character above U+FFFF counts twice. If the
// allocation fails, *length stays untouched.
uint16_t* utf16Copy(const QString& text, size_t* length)
{
    const auto n = static_cast<size_t>(text.size());
    auto* out = static_cast<uint16_t*>(std::calloc(n + 1, sizeof(uint16_t)));
    if (!out)
        return nullptr;
    std::memcpy(out, text.utf16(), n * sizeof(uint16_t));
    if (length)
        *length = n;
    return out;
}

// Gives nullptr for a null handle or a block shorter than one row, so the readers built on it
// cannot read past the end.
const std::uint8_t* firstRow(QXNetDataRef data)
{
    return data && static_cast<std::size_t>(data->bytes.size()) >= kRow
        ? reinterpret_cast<const std::uint8_t*>(data->bytes.constData())
        : nullptr;
}

// Seconds as a u32: clamped to 0 ... 4294967295, truncated.
std::uint32_t toU32(double seconds)
{
    // Written as a negation so that NaN, which fails every comparison, ends up as 0 too.
    // Converting NaN or an out-of-range double to an integer would be undefined.
    if (!(seconds > 0))
        return 0;
    if (seconds >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(seconds);
}

// Runs one statistics request; arguments that are null or absent add no record. The result is
// nullptr both for a nonzero status and for a reply without readable data, so a caller cannot tell
// these apart.
QXNetDataRef requestRows(const char* device, const char* guid, std::optional<double> start, std::optional<double> end,
                         const char* tags, std::uint32_t format)
{
    auto command = std::make_unique<QXNetReadStatisticsCommandClient>();
    // The C-style parameter functions take a handle, which here is the same object; the unique_ptr
    // keeps ownership and frees it on return.
    const auto handle = reinterpret_cast<QXNetCommandRef>(command.get());
    if (device)
        addStringParam(handle, QXNetParamDeviceName, device);
    if (guid)
        addStringParam(handle, QXNetParamSessionGUID, guid);
    // A bound of zero or less is left out like a missing one, which leaves that end of the
    // interval open.
    if (start && *start > 0)
        addNumberParam(handle, QXNetParamIntervalStart, toU32(*start));
    if (end && *end > 0)
        addNumberParam(handle, QXNetParamIntervalEnd, toU32(*end));
    if (tags)
        addStringParam(handle, QXNetParamAdditionalInfo, tags);
    addNumberParam(handle, QXNetParamStatisticsOutput, format);
    if (runCommand(command.get()) != 0)
        return nullptr;
    const auto rows = command->getReturnData();
    return rows ? makeDataHandle(*rows) : nullptr;
}

// A value already divided for its unit, with the printf format that suits it; the format must
// expect one double.
struct Scaled {
    double value;
    const char* format;
    const char* unit;
};

// The limits are exclusive: 1024 bytes stay "1024B", while 1536 become "1.5KB".
Scaled scaleBytes(double bytes)
{
    if (bytes > 1073741824.0)
        return {bytes / 1073741824.0, "%.2f", "GB"};
    if (bytes > 1048576.0)
        return {bytes / 1048576.0, "%.1f", "MB"};
    if (bytes > 1024.0)
        return {bytes / 1024.0, "%.1f", "KB"};
    return {bytes, "%.0f", "B"};
}

// Steps are powers of 1000 here, not of 1024: 2400000000 gives "2.40GHz".
Scaled scaleHertz(double hertz)
{
    if (hertz > 1e9)
        return {hertz / 1e9, "%.2f", "GHz"};
    if (hertz > 1e6)
        return {hertz / 1e6, "%.1f", "MHz"};
    if (hertz > 1e3)
        return {hertz / 1e3, "%.1f", "KHz"};
    return {hertz, "%.0f", "Hz"};
}

QString readable(const Scaled& s)
{
    return QString::asprintf(s.format, s.value) + QCoreApplication::translate("QXNetWorker", s.unit);
}

// The duration text into out (at most size bytes with the NUL).
void formatInterval(double seconds, char* out, std::size_t size)
{
    // The clamp bounds the text: negative input gives "00:00:00".
    const std::uint64_t s = toU32(seconds);
    std::uint64_t hours = s / 3600;
    const std::uint64_t minutes = toU32(seconds / 60) % 60;
    const std::uint64_t secs = s % 60;
    // Days appear from 25 hours on: 86400 seconds print as "24:00:00", and 90061 seconds as
    // "01:01:01:01", that is one day, one hour, one minute and one second.
    if (hours > 24) {
        const std::uint64_t days = hours / 24;
        hours %= 24;
        std::snprintf(out, size, "%02.f:%02.f:%02.f:%02.f", static_cast<double>(days), static_cast<double>(hours),
                      static_cast<double>(minutes), static_cast<double>(secs));
    } else {
        std::snprintf(out, size, "%02.f:%02.f:%02.f", static_cast<double>(hours), static_cast<double>(minutes),
                      static_cast<double>(secs));
    }
}

// Returns a calloc'd buffer of 20 bytes that the caller must free, or nullptr if the allocation
// fails. The unit stays untranslated, unlike in copyReadableBytesString.
char* bytesText(float bytes)
{
    auto* out = static_cast<char*>(std::calloc(20, 1));
    if (!out)
        return nullptr;
    const Scaled s = scaleBytes(bytes);
    // Large enough for the biggest finite float: about 3.4e38 bytes is a GB value of 30 digits
    // plus two decimals.
    char number[64];
    std::snprintf(number, sizeof number, s.format, s.value);
    // The text is cut to the 20-byte buffer rather than written past it.
    std::snprintf(out, 20, "%.*s%s", static_cast<int>(19 - std::strlen(s.unit)), number, s.unit);
    return out;
}

}  // namespace

QString copyReadableBytesString(double bytes)
{
    return readable(scaleBytes(bytes));
}

QString copyReadableFrequencyString(double hertz)
{
    return readable(scaleHertz(hertz));
}

QString copyReadableTimeIntervalString(double seconds)
{
    // The longest duration text has 14 characters, so nothing is cut here.
    char text[32];
    formatInterval(seconds, text, sizeof text);
    return QString::fromLatin1(text);
}

// ---- QXNetStatisticData ----

double QXNetStatisticData::startTime() const { return f64At(m_row, kStartTime); }
double QXNetStatisticData::stopTime() const { return f64At(m_row, kStopTime); }
uint32_t QXNetStatisticData::timeLimit() const { return readLE32(m_row + kTimeLimit); }
uint32_t QXNetStatisticData::bytesLimit() const { return readLE32(m_row + kBytesLimit); }
uint64_t QXNetStatisticData::totalIn() const { return readLE64(m_row + kTotalIn); }
uint64_t QXNetStatisticData::totalOut() const { return readLE64(m_row + kTotalOut); }
float QXNetStatisticData::speedIn() const { return f32At(m_row, kSpeedIn); }
float QXNetStatisticData::speedOut() const { return f32At(m_row, kSpeedOut); }
float QXNetStatisticData::peekSpeedIn() const { return f32At(m_row, kPeakIn); }
float QXNetStatisticData::peekSpeedOut() const { return f32At(m_row, kPeakOut); }
float QXNetStatisticData::averageSpeedIn() const { return f32At(m_row, kAverageIn); }
float QXNetStatisticData::averageSpeedOut() const { return f32At(m_row, kAverageOut); }
// The widths of the text fields are written out here and again in the C readers below; they must
// be kept in step with the arrays in QXNetIfSessionData.
QString QXNetStatisticData::sessionID() const { return QString::fromUtf8(textAt(m_row, kSessionId, 37)); }
QString QXNetStatisticData::ipAddress() const { return QString::fromUtf8(textAt(m_row, kIpAddress, 16)); }
QString QXNetStatisticData::netInterfaceName() const { return QString::fromUtf8(textAt(m_row, kIfName, 10)); }
QString QXNetStatisticData::deviceName() const { return QString::fromUtf8(textAt(m_row, kDeviceName, 50)); }
QString QXNetStatisticData::info() const { return QString::fromUtf8(textAt(m_row, kInfo, 50)); }
QString QXNetStatisticData::netInterfaceDescription() const { return utf32At(m_row, kIfDescription); }
QString QXNetStatisticData::connectionDescription() const { return utf32At(m_row, kConnDescription); }

// ---- QXNetStatistic ----

QXNetStatistic::QXNetStatistic(const QString& deviceName) : m_deviceName(deviceName) {}

QXNetStatistic::~QXNetStatistic()
{
    releaseDataHandler(m_data);
}

void QXNetStatistic::querySessionsBeforeDate(double date, const QString& tags)
{
    // device and t hold the UTF-8 bytes that the request's char pointers refer to, so they must
    // live until the call returns.
    const QByteArray device = m_deviceName.toUtf8();
    const QByteArray t = tags.toUtf8();
    releaseDataHandler(m_data);
    // A null QString means no filter and adds no record; an empty but non-null one is still sent.
    m_data = readSessionsStatisticsBeforeDate(m_deviceName.isNull() ? nullptr : device.constData(), date,
                                              tags.isNull() ? nullptr : t.constData());
    // Must follow each change of m_data, because the entries of m_rows point into the block that
    // was just replaced.
    collectDataToArray();
}

// A start or end of zero or less drops that bound from the request.
void QXNetStatistic::querySessionsAfterDate(double start, double end, const QString& tags)
{
    const QByteArray device = m_deviceName.toUtf8();
    const QByteArray t = tags.toUtf8();
    releaseDataHandler(m_data);
    m_data = readSessionsStatisticsForPeriod(m_deviceName.isNull() ? nullptr : device.constData(), start, end,
                                             tags.isNull() ? nullptr : t.constData());
    collectDataToArray();
}

// A failed request leaves m_data null; the count is then 0 and the list ends up empty.
void QXNetStatistic::collectDataToArray()
{
    m_rows.clear();
    const size_t count = getRowsCount(m_data);
    for (size_t i = 0; i < count; ++i)
        m_rows.emplace_back(getRowAtIndex(m_data, i));
}

}  // namespace qxnetworker

using namespace qxnetworker;

extern "C" {

QXNetDataRef readCurrentSessionStaticsticsShapshot(const char* device)
{
    return requestRows(device, nullptr, std::nullopt, std::nullopt, nullptr, QXStatisticsSnapshot);
}

QXNetDataRef readSessionStaticsticsShapshot(const char* device, const char* sessionGUID, const char* tags)
{
    return requestRows(device, sessionGUID, std::nullopt, std::nullopt, tags, QXStatisticsSnapshot);
}

QXNetDataRef readStaticsticsShapshotForPeriod(const char* device, double start, double end, const char* tags)
{
    return requestRows(device, nullptr, start, end, tags, QXStatisticsSnapshot);
}

// Has an upper bound alone. A date of zero or less removes that too and asks for statistics
// without a time limit.
QXNetDataRef readStaticsticsShapshotBeforeDate(const char* device, double date, const char* tags)
{
    return requestRows(device, nullptr, std::nullopt, date, tags, QXStatisticsSnapshot);
}

// Sends the same filters as readStaticsticsShapshotForPeriod; the difference is the output format
// requested from the daemon.
QXNetDataRef readSessionsStatisticsForPeriod(const char* device, double start, double end, const char* tags)
{
    return requestRows(device, nullptr, start, end, tags, QXStatisticsSessions);
}

QXNetDataRef readSessionsStatisticsBeforeDate(const char* device, double date, const char* tags)
{
    return requestRows(device, nullptr, std::nullopt, date, tags, QXStatisticsSessions);
}

size_t getRowsCount(QXNetDataRef data)
{
    // Whole rows count: the division drops an incomplete row at the end of the block.
    return data ? static_cast<size_t>(data->bytes.size()) / kRow : 0;
}

const uint8_t* getRowAtIndex(QXNetDataRef data, size_t index)
{
    // Covers a null handle as well, since its count is 0. The pointer returned below is borrowed
    // from the handle and must not be freed.
    if (index >= getRowsCount(data))
        return nullptr;
    return reinterpret_cast<const uint8_t*>(data->bytes.constData()) + index * kRow;
}

// Defines one C reader per numeric field. The expression passed in refers to the macro's local
// variable row, so that name must not change. Without a whole first row the result is zero, which
// looks the same as a stored zero.
#define QXNET_ROW_READER(type, name, expr)            \
    type name(QXNetDataRef data)                      \
    {                                                 \
        const std::uint8_t* row = firstRow(data);     \
        return row ? (expr) : type{};                 \
    }

QXNET_ROW_READER(double, readStartSessionTime, QXNetStatisticData(row).startTime())
QXNET_ROW_READER(double, readStopSessionTime, QXNetStatisticData(row).stopTime())
QXNET_ROW_READER(uint64_t, readTotalIn, QXNetStatisticData(row).totalIn())
QXNET_ROW_READER(uint64_t, readTotalOut, QXNetStatisticData(row).totalOut())
QXNET_ROW_READER(float, readSpeedIn, QXNetStatisticData(row).speedIn())
QXNET_ROW_READER(float, readSpeedOut, QXNetStatisticData(row).speedOut())
QXNET_ROW_READER(float, readPeekIn, QXNetStatisticData(row).peekSpeedIn())
QXNET_ROW_READER(float, readPeekOut, QXNetStatisticData(row).peekSpeedOut())
QXNET_ROW_READER(float, readAverageIn, QXNetStatisticData(row).averageSpeedIn())
QXNET_ROW_READER(float, readAverageOut, QXNetStatisticData(row).averageSpeedOut())
QXNET_ROW_READER(uint32_t, readSessionTimeLimit, QXNetStatisticData(row).timeLimit())
QXNET_ROW_READER(uint32_t, readSessionBytesLimit, QXNetStatisticData(row).bytesLimit())

#undef QXNET_ROW_READER

namespace {

// A text field of the first row as a new C string, or nullptr without a whole row.
char* readTextField(QXNetDataRef data, std::size_t offset, std::size_t width)
{
    const std::uint8_t* row = firstRow(data);
    // An empty field yields an empty string, so nullptr remains the sign of a missing row.
    return row ? mallocString(textAt(row, offset, width)) : nullptr;
}

}  // namespace

char* readIfName(QXNetDataRef data)
{
    return readTextField(data, kIfName, 10);
}

char* readDeviceName(QXNetDataRef data)
{
    return readTextField(data, kDeviceName, 50);
}

char* readSessionUUID(QXNetDataRef data)
{
    return readTextField(data, kSessionId, 37);
}

char* readInfo(QXNetDataRef data)
{
    return readTextField(data, kInfo, 50);
}

char* readIPAddress(QXNetDataRef data)
{
    return readTextField(data, kIpAddress, 16);
}

// The caller frees the returned text. Without a whole first row the result is nullptr and *length
// is not written, so it should be set beforehand. length itself may be null.
uint16_t* readIfDescription(QXNetDataRef data, size_t* length)
{
    const std::uint8_t* row = firstRow(data);
    return row ? utf16Copy(utf32At(row, kIfDescription), length) : nullptr;
}

uint16_t* readConnDescription(QXNetDataRef data, size_t* length)
{
    const std::uint8_t* row = firstRow(data);
    return row ? utf16Copy(utf32At(row, kConnDescription), length) : nullptr;
}

char* getStringBytes(float bytes)
{
    return bytesText(bytes);
}

// The text carries no per-second mark: 2048 gives "2.0KB", exactly as getStringBytes does.
char* getStringBPS(float bytesPerSecond)
{
    return bytesText(bytesPerSecond);
}

char* getStringTimeInterval(double seconds)
{
    // The caller frees this buffer. 15 bytes just hold the longest text: the clamped maximum of
    // 4294967295 seconds prints as "49710:06:28:15", 14 characters plus the NUL.
    auto* out = static_cast<char*>(std::calloc(15, 1));
    if (out)
        formatInterval(seconds, out, 15);
    return out;
}

}  // extern "C"
