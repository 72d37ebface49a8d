/*
 * Builds and reads the messages exchanged with the daemon: a 20-byte header, then a payload of
 * parameter records. Requests go through packParams, which fills in each record's total size so
 * that QXNetParamMap::walk can step from one record to the next. Replies carry at most one record
 * with that field zeroed, so replyRecord reads them by data length alone. All builders end in
 * buildMessage, which sets the payload length. On the receiving side, QXNetMessageReader assembles
 * one message at a time and has to be reset before the next.
 */
#include "qxnetmgr/QXNetMessages.h"

#include "qxnetmgr/QXNetAbstractCommand.h"

#include "corvilo/error.h"

#include <algorithm>
#include <cstring>

namespace qxnetmgr_command {

// ---- requests ----

QByteArray packParams(std::span<const QXNetParam* const> records)
{
    // The sizes are added up first, so an oversized request throws before anything is allocated
    // and one buffer holds all records.
    std::size_t total = 0;
    for (const QXNetParam* p : records)
        total += paramRecordSize(p);
    if (total > kQXNetMaxPayloadLength)
        QX_THROW("Message too long");
    QByteArray payload(static_cast<qsizetype>(total), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(payload.data());
    for (const QXNetParam* p : records) {
        const std::size_t size = paramRecordSize(p);
        std::memcpy(out, p, size);
        // Offset 12 is the total size field of the record head. It is set in the copy, so the
        // caller's record stays unchanged. A seven-byte string gives 16 + 7 + 4 = 27.
        writeLE32(out + 12, static_cast<std::uint32_t>(size));
        out += size;
    }
    return payload;
}

QByteArray buildMessage(QXNetMsg header, const QByteArray& payload)
{
    // Reply payloads do not pass through packParams, so the bound is tested here too, before the
    // length is narrowed to 32 bits.
    if (static_cast<std::size_t>(payload.size()) > kQXNetMaxPayloadLength)
        QX_THROW("Message too long");
    // Overwrites whatever length the caller had put in its header, so the field matches the
    // payload that follows.
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    QByteArray message(static_cast<qsizetype>(kQXNetMsgSize), Qt::Uninitialized);
    header.encode(reinterpret_cast<std::uint8_t*>(message.data()));
    message.append(payload);
    return message;
}

// Records go out in the order given. The span only borrows them, so they must stay alive for the
// call. The header's status keeps its default.
QByteArray buildRequest(std::uint16_t type, std::uint16_t properties,
                        std::span<const QXNetParam* const> records,
                        std::uint32_t extendedCode, std::uint32_t secondValue)
{
    QXNetMsg header;
    header.properties = properties;
    header.type = type;
    header.extendedCode = extendedCode;
    header.secondValue = secondValue;
    return buildMessage(header, packParams(records));
}

// ---- string arrays ----

QStringList unpackStringArray(const std::uint8_t* data, std::size_t length, std::uint32_t count,
                              const std::function<void(const QString&)>& log)
{
    // The data is read as text: it ends at its first NUL, if any.
    const char* text = reinterpret_cast<const char*>(data);
    // Null data gives length 0, and then no character is read. The search stops at length, so the
    // data needs no terminator.
    const std::size_t textLength = data ? static_cast<std::size_t>(std::find(text, text + length, '\0') - text) : 0;
    if (log) {
        log(QStringLiteral("Param array size: %1").arg(count));
        log(QStringLiteral("Param array data: %1").arg(QString::fromUtf8(text, static_cast<qsizetype>(textLength))));
    }
    QStringList items;
    std::size_t start = 0;
    // Runs one step past the last character, so that the end of the text closes the last item just
    // as a separator would. In "a,,b" the items close at i = 1 and i = 4.
    for (std::size_t i = 0; i <= textLength; ++i) {
        // A count of 0 sets no limit. Otherwise the rest is dropped: "a,b,c" with count 2 gives a
        // and b. Finding fewer items than the count is not an error.
        if (count != 0 && items.size() >= static_cast<qsizetype>(count))
            break;
        const bool atEnd = i == textLength;
        if (!atEnd && text[i] != ',' && text[i] != ':' && text[i] != ';')
            continue;
        // Empty items are skipped and do not use up the count.
        if (i > start)
            items.append(QString::fromUtf8(text + start, static_cast<qsizetype>(i - start)));
        start = i + 1;
    }
    if (log)
        log(QStringLiteral("Param array unpacked successfully"));
    return items;
}

QStringList unpackStringArray(const QXNetParam* p, const std::function<void(const QString&)>& log)
{
    // A null record gives an empty list and logs nothing.
    if (!p)
        return {};
    return unpackStringArray(paramData(p), paramDataLength(p), paramNumber(p), log);
}

// ---- request parameters ----

QXNetParamMap QXNetParamMap::walk(const std::uint8_t* payload, std::size_t length)
{
    // The map keeps pointers into the payload instead of copying records, so the payload must
    // outlive the map and stay unchanged.
    QXNetParamMap map;
    if (length > kQXNetMaxPayloadLength) {
        map.m_end = End::PayloadTooLong;
        return map;
    }
    std::size_t pos = 0;
    while (pos < length) {
        const std::size_t remaining = length - pos;
        // Tested before decoding, because decode reads 16 bytes without knowing how many are left.
        if (remaining < kQXNetParamOverhead) {
            map.m_end = End::BadRecord;
            break;
        }
        const QXNetParamHead head = QXNetParamHead::decode(payload + pos);
        // A total of 0 would keep the loop in place for good. The sum is taken in 64 bits because
        // 0xFFFFFFF0 + 20 wraps to 4 in 32 bits and would pass. A total larger than the data needs
        // is accepted, and the gap is stepped over.
        if (head.totalSize < kQXNetParamOverhead
            || static_cast<std::uint64_t>(head.dataLength) + kQXNetParamOverhead > head.totalSize
            || head.totalSize > remaining) {
            map.m_end = End::BadRecord;
            break;
        }
        // emplace leaves an existing entry alone, so the first record of an id wins. Repeated ids
        // still count in m_recordsRead.
        map.m_params.emplace(head.id, reinterpret_cast<const QXNetParam*>(payload + pos));
        ++map.m_recordsRead;
        pos += head.totalSize;
    }
    return map;
}

QXNetParamMap QXNetParamMap::walk(const QByteArray& payload)
{
    return walk(reinterpret_cast<const std::uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
}

const QXNetParam* QXNetParamMap::find(std::uint32_t id) const
{
    const auto it = m_params.find(id);
    return it == m_params.end() ? nullptr : it->second;
}

// nullopt means that no record has this id. A record with empty data still gives a value, so
// callers can tell the two apart.
std::optional<QString> QXNetParamMap::string(std::uint32_t id) const
{
    const QXNetParam* p = find(id);
    if (!p)
        return std::nullopt;
    return QXNetAbstractCommand::param2StringRef(p);
}

// The value is read as signed, so 0xFFFFFFFF comes back as -1. A string record has number 0 and
// gives 0, not nullopt.
std::optional<std::int32_t> QXNetParamMap::number(std::uint32_t id) const
{
    const QXNetParam* p = find(id);
    if (!p)
        return std::nullopt;
    return QXNetAbstractCommand::param2NumberRef(p);
}

std::optional<QStringList> QXNetParamMap::stringArray(std::uint32_t id,
                                                      const std::function<void(const QString&)>& log) const
{
    const QXNetParam* p = find(id);
    if (!p)
        return std::nullopt;
    return unpackStringArray(p, log);
}

std::optional<QByteArray> QXNetParamMap::data(std::uint32_t id) const
{
    const QXNetParam* p = find(id);
    if (!p)
        return std::nullopt;
    return QXNetAbstractCommand::param2Data(p);
}

// ---- replies and events ----

QByteArray buildReturnCode(std::uint16_t type, std::uint32_t status, std::uint32_t extendedCode,
                           std::uint32_t secondValue)
{
    QXNetMsg header;
    header.type = type;
    header.status = status;
    header.extendedCode = extendedCode;
    header.secondValue = secondValue;
    return buildMessage(header, {});
}

QByteArray buildStatusReply(std::uint32_t status, std::uint32_t extendedCode)
{
    return buildReturnCode(QXNetMsgReturnStatus, status, extendedCode);
}

// The signed connection status travels in the unsigned status field, so -1 is sent as ffffffff.
// The ppp status takes the extended code field.
QByteArray buildStatusEvent(std::int32_t connectionStatus, std::uint32_t pppStatus)
{
    return buildReturnCode(QXNetMsgStatusEvent, static_cast<std::uint32_t>(connectionStatus), pppStatus);
}

QByteArray buildParamReply(std::uint32_t status, std::uint32_t extendedCode, const QXNetParam* record)
{
    const std::size_t size = paramRecordSize(record);
    QByteArray payload(reinterpret_cast<const char*>(record), static_cast<qsizetype>(size));
    // Clears the total size in the copy, so a reply has the same bytes whether or not the record
    // came with that field filled in.
    writeLE32(reinterpret_cast<std::uint8_t*>(payload.data()) + 12, 0);
    QXNetMsg header;
    header.type = QXNetMsgReturnStatus;
    header.status = status;
    header.extendedCode = extendedCode;
    return buildMessage(header, payload);
}

namespace {

QByteArray oneParamReply(std::uint32_t id, const QByteArray& data, std::uint32_t status)
{
    // The smart pointer owns the new record until return. By then buildParamReply has copied its
    // bytes into the message.
    QXNetParamPtr record(QXNetAbstractCommand::data2Param(data));
    setParamId(record.get(), id);
    return buildParamReply(status, 0, record.get());
}

}  // namespace

QByteArray buildServiceIdReply(const QByteArray& serviceId, std::uint32_t status)
{
    return oneParamReply(QXNetParamServiceID, serviceId, status);
}

QByteArray buildRawDataReply(const QByteArray& data)
{
    return oneParamReply(QXNetParamSessionData, data, QXNetStatusSuccess);
}

QByteArray buildSessionGUIDReply(const QByteArray& guid)
{
    return oneParamReply(QXNetParamSessionGUID, guid, QXNetStatusSuccess);
}

QByteArray buildPppLogReply(const QByteArray& lines)
{
    QByteArray tail = lines;
    if (tail.size() > qsizetype(kQXNetMaxPppLogLength)) {
        // The log is longer than the bound here, so from is at least 1 and from - 1 is a valid
        // index.
        const qsizetype from = lines.size() - qsizetype(kQXNetMaxPppLogLength);
        // A tail that starts inside a line begins after its end.
        const qsizetype start = lines.at(from - 1) == '\n' ? from : lines.indexOf('\n', from) + 1;
        // With a one-byte excess and the first line end at index 100, from is 1 and start is 101,
        // so the cut line goes entirely. Without a line end indexOf gives -1, start becomes 0 and
        // the tail is empty.
        tail = start <= 0 ? QByteArray() : lines.mid(start);
    }
    return oneParamReply(QXNetParamPppLog, tail, QXNetStatusSuccess);
}

// ---- reply reading ----

const QXNetParam* replyRecord(const std::uint8_t* payload, std::size_t length)
{
    if (!payload || length < kQXNetParamOverhead)
        return nullptr;
    const QXNetParamHead head = QXNetParamHead::decode(payload);
    // The total size is not looked at, since replies leave it 0. Bytes after the record are
    // allowed. The sum is 64 bits wide so that a huge data length cannot wrap.
    if (static_cast<std::uint64_t>(head.dataLength) + kQXNetParamOverhead > length)
        return nullptr;
    return reinterpret_cast<const QXNetParam*>(payload);
}

std::optional<QXNetReplyParam> readReplyParam(const QByteArray& payload)
{
    const QXNetParam* p = replyRecord(reinterpret_cast<const std::uint8_t*>(payload.constData()),
                                      static_cast<std::size_t>(payload.size()));
    if (!p)
        return std::nullopt;
    QXNetReplyParam r;
    r.id = paramId(p);
    r.number = paramNumber(p);
    r.data = QXNetAbstractCommand::param2Data(p);
    return r;
}

// ---- stream reader ----

std::size_t QXNetMessageReader::feed(const std::uint8_t* data, std::size_t size)
{
    std::size_t used = 0;
    if (m_state == State::NeedHeader && size > used) {
        const std::size_t take = std::min(kQXNetMsgSize - m_headerHave, size - used);
        std::memcpy(m_headerBytes + m_headerHave, data + used, take);
        m_headerHave += take;
        used += take;
        if (m_headerHave == kQXNetMsgSize) {
            m_header = QXNetMsg::decode(m_headerBytes);
            // The announced length is tested before any payload is stored. A length of 0 completes
            // at once, as no further byte would arrive to trigger it.
            if (m_header.payloadLength > kQXNetMaxPayloadLength)
                m_state = State::Refused;
            else if (m_header.payloadLength == 0)
                m_state = State::Complete;
            else {
                m_payload.reserve(static_cast<qsizetype>(m_header.payloadLength));
                m_state = State::NeedPayload;
            }
        }
    }
    // Tests the state afresh, so one call can finish the header and go on with the payload behind
    // it.
    if (m_state == State::NeedPayload && size > used) {
        const std::size_t take = std::min(bytesNeeded(), size - used);
        m_payload.append(reinterpret_cast<const char*>(data + used), static_cast<qsizetype>(take));
        used += take;
        if (static_cast<std::size_t>(m_payload.size()) == m_header.payloadLength)
            m_state = State::Complete;
    }
    return used;
}

std::size_t QXNetMessageReader::feed(const QByteArray& bytes)
{
    return feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

std::size_t QXNetMessageReader::bytesNeeded() const
{
    switch (m_state) {
    case State::NeedHeader:
        return kQXNetMsgSize - m_headerHave;
    case State::NeedPayload:
        return m_header.payloadLength - static_cast<std::size_t>(m_payload.size());
    default:
        return 0;
    }
}

// Counts within the current part only: header bytes until the header is whole, then payload bytes
// without the header.
std::size_t QXNetMessageReader::bytesHave() const
{
    return m_state == State::NeedHeader ? m_headerHave : static_cast<std::size_t>(m_payload.size());
}

void QXNetMessageReader::reset()
{
    *this = QXNetMessageReader();
}

}  // namespace qxnetmgr_command
