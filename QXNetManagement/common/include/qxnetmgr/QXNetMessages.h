// Building and reading whole messages of the daemon protocol: requests, the daemon's walk over a
// request's parameters, replies, status events, and a reader that assembles one message from a
// byte stream.
#pragma once

#include "qxnetmgr/QXNetProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>

namespace qxnetmgr_command {

// ---- requests (client side) ----

// Concatenates the records in the given order, each data length + 20 bytes long with its total
// size set to that length. No records give an empty payload.
QByteArray packParams(std::span<const QXNetParam* const> records);

// Header followed by the payload; the header's payload length is taken from the payload.
// Throws "Message too long" when the payload exceeds kQXNetMaxPayloadLength.
QByteArray buildMessage(QXNetMsg header, const QByteArray& payload);

// A request: properties, type, the extended code and second value the type uses, status 0, and
// the records packed in order.
QByteArray buildRequest(std::uint16_t type, std::uint16_t properties,
                        std::span<const QXNetParam* const> records,
                        std::uint32_t extendedCode = 0, std::uint32_t secondValue = 0);

// ---- request parameters (daemon side) ----

// Splits a string array at any of ",", ":" and ";", skipping empty items, and stops after count
// items when count is not 0. log, when given, receives "Param array size: %d",
// "Param array data: %s" and "Param array unpacked successfully".
QStringList unpackStringArray(const std::uint8_t* data, std::size_t length, std::uint32_t count,
                              const std::function<void(const QString&)>& log = {});
QStringList unpackStringArray(const QXNetParam* p, const std::function<void(const QString&)>& log = {});

// The parameters of one request, found by id. The map points into the message's payload, which
// must outlive it.
class QXNetParamMap {
public:
    // How the walk ended.
    enum class End {
        Complete,        // every record read
        BadRecord,       // a record with total size under 20, data longer than its total size
                         // or reaching past the payload ended the walk; earlier records stand
        PayloadTooLong,  // the payload exceeds kQXNetMaxPayloadLength: nothing read
    };

    QXNetParamMap() = default;

    // Walks the payload record by record, advancing by each record's total size. The first
    // record of an id wins.
    static QXNetParamMap walk(const std::uint8_t* payload, std::size_t length);
    static QXNetParamMap walk(const QByteArray& payload);
    static QXNetParamMap walk(QByteArray&&) = delete;  // the map would point into a temporary

    End end() const { return m_end; }
    // Records read before the walk ended, duplicates included.
    std::size_t recordsRead() const { return m_recordsRead; }
    std::size_t size() const { return m_params.size(); }
    bool contains(std::uint32_t id) const { return m_params.count(id) != 0; }

    // The record of an id, or nullptr.
    const QXNetParam* find(std::uint32_t id) const;
    // A string parameter as UTF-8 text.
    std::optional<QString> string(std::uint32_t id) const;
    // The number field, read as a signed 32-bit value (0 for a string record).
    std::optional<std::int32_t> number(std::uint32_t id) const;
    // A string array, unpacked as by unpackStringArray.
    std::optional<QStringList> stringArray(std::uint32_t id,
                                           const std::function<void(const QString&)>& log = {}) const;
    // The data bytes (copied).
    std::optional<QByteArray> data(std::uint32_t id) const;

private:
    std::map<std::uint32_t, const QXNetParam*> m_params;
    End m_end = End::Complete;
    std::size_t m_recordsRead = 0;
};

// ---- replies and events (daemon side) ----

// A header-only message: properties 0, payload length 0 (20 bytes).
QByteArray buildReturnCode(std::uint16_t type, std::uint32_t status, std::uint32_t extendedCode = 0,
                           std::uint32_t secondValue = 0);
// Type 4 reply without parameters.
QByteArray buildStatusReply(std::uint32_t status, std::uint32_t extendedCode = 0);
// Type 5 status event: the connection status and the PPP status, no payload.
QByteArray buildStatusEvent(std::int32_t connectionStatus, std::uint32_t pppStatus);
// Type 4 reply carrying one record (head, data, trailer) with total size 0; payload length =
// data length + 20.
QByteArray buildParamReply(std::uint32_t status, std::uint32_t extendedCode, const QXNetParam* record);
// Reply with parameter 11 (service id).
QByteArray buildServiceIdReply(const QByteArray& serviceId, std::uint32_t status = QXNetStatusSuccess);
// Reply with parameter 13 (raw data, one statistics row).
QByteArray buildRawDataReply(const QByteArray& data);
// Reply with parameter 8 (session GUID).
QByteArray buildSessionGUIDReply(const QByteArray& guid);
// Reply with parameter 32 (pppd's log lines), cut to their last kQXNetMaxPppLogLength bytes at a
// line start.
QByteArray buildPppLogReply(const QByteArray& lines);

// ---- replies (client side) ----

// The single record of a reply, copied out.
struct QXNetReplyParam {
    std::uint32_t id = 0;
    std::uint32_t number = 0;
    QByteArray data;

    QString string() const { return QString::fromUtf8(data); }
};

// The record at the start of a reply's payload, when its data length + 20 fits the payload;
// its total size is not looked at. nullptr otherwise. Points into the payload.
const QXNetParam* replyRecord(const std::uint8_t* payload, std::size_t length);
std::optional<QXNetReplyParam> readReplyParam(const QByteArray& payload);

// ---- reading one message from a stream ----

// Collects the bytes of one message: 20 header bytes, then exactly the payload length the header
// announces. A header announcing more than kQXNetMaxPayloadLength is refused.
class QXNetMessageReader {
public:
    enum class State { NeedHeader, NeedPayload, Complete, Refused };

    // Takes bytes and returns how many it used; it never takes bytes past the end of the message.
    std::size_t feed(const std::uint8_t* data, std::size_t size);
    std::size_t feed(const QByteArray& bytes);

    State state() const { return m_state; }
    // Bytes still missing to finish the header or the payload (0 when complete or refused).
    std::size_t bytesNeeded() const;
    // Bytes taken so far of the part being read (header or payload).
    std::size_t bytesHave() const;

    // Valid once the header is read.
    const QXNetMsg& header() const { return m_header; }
    const QByteArray& payload() const { return m_payload; }

    void reset();

private:
    State m_state = State::NeedHeader;
    std::uint8_t m_headerBytes[kQXNetMsgSize] = {};
    std::size_t m_headerHave = 0;
    QXNetMsg m_header;
    QByteArray m_payload;
};

}  // namespace qxnetmgr_command
