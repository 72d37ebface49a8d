// Wire format of the daemon protocol spoken over the socket "/var/run/qxnetmgr".
//
// A message is a 20-byte header followed by a payload of packed parameter records. Every
// integer is little-endian and is read and written byte by byte here, never through a cast of
// a struct onto the buffer, so nothing depends on the host's byte order or alignment.
//
// Header (QXNetMsg), 20 bytes:
//   0  u16 properties      bit 1: reply wanted, bit 2: wait for the status event (0 in replies)
//   2  u16 message type    QXNetMessageTypes
//   4  u32 status          0 in requests, the result in replies, the connection status in events
//   8  u32 extended code   process id (type 10), property id (type 9); property value or PPP status
//                          (type 12, pppd's log: no parameters; the reply carries parameter 32)
//  12  u32 second value    0 in every message the system sends
//  16  u32 payload length  bytes after the header
//
// Parameter record (QXNetParam), data length + 20 bytes:
//   0  u32 id              QXNetParams
//   4  u32 data length
//   8  u32 number          number value, item count of a string array, else 0
//  12  u32 total size      data length + 20 in requests; 0 in the single record of a reply
//  16  data, then four zero bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxnetmgr_command {

inline constexpr std::size_t kQXNetMsgSize = 20;         // header
inline constexpr std::size_t kQXNetParamHeadSize = 16;   // id, data length, number, total size
inline constexpr std::size_t kQXNetParamTrailerSize = 4; // four zero bytes after the data
inline constexpr std::size_t kQXNetParamOverhead = kQXNetParamHeadSize + kQXNetParamTrailerSize;
// Largest payload either side accepts; a header announcing more is refused unread.
inline constexpr std::uint32_t kQXNetMaxPayloadLength = 64 * 1024;

// Message types.
enum QXNetMessageTypes : std::uint16_t {
    QXNetMsgStartConnection = 1,
    QXNetMsgStopConnection = 2,
    QXNetMsgReturnStatus = 4,   // reply, daemon to client
    QXNetMsgStatusEvent = 5,    // status event of a started or stopped connection
    QXNetMsgStatistics = 6,
    QXNetMsgCheckConnection = 7,
    QXNetMsgSetProperties = 8,
    QXNetMsgGetProperty = 9,    // property id in the extended code
    QXNetMsgRegisterClient = 10, // process id in the extended code
    QXNetMsgClearStatistics = 11, // known to the client library only; the daemon does not serve it
    QXNetMsgPppLog = 12          // pppd's log of the caller's last connection (parameter 32)
};

// Bits of the header's properties field.
enum QXNetMsgProperties : std::uint16_t {
    QXNetPropReplyWanted = 1,
    QXNetPropWaitStatusEvent = 2,
};

// Parameter ids.
enum QXNetParams : std::uint32_t {
    QXNetParamPListFileName = 0,       // string, never on the wire
    QXNetParamProviderName = 1,        // string
    QXNetParamDeviceName = 2,          // string: serial port name of the modem
    QXNetParamAuthName = 3,            // string: PPP user name
    QXNetParamAuthPassword = 4,        // string: PPP password
    QXNetParamDNSAddresses = 5,        // string array of dotted IPv4 addresses
    QXNetParamBaudrate = 6,            // number
    QXNetParamDialNumber = 7,          // string
    QXNetParamSessionGUID = 8,         // string
    QXNetParamTimeLimit = 9,           // number: seconds, 0 for none
    QXNetParamBytesLimit = 10,         // number: bytes, 0 for none
    QXNetParamServiceID = 11,          // string
    QXNetParamIdleTime = 12,           // number: seconds, 0 for none
    QXNetParamSessionData = 13,        // raw data: one statistics row
    QXNetParamConnectScript = 14,      // string: path of the modem connect script
    QXNetParamLoginSessionID = 16,     // number: caller's login session id
    QXNetParamUserName = 17,           // string: caller's login user name
    QXNetParamUserID = 18,             // number: caller's user id
    QXNetParamIntervalStart = 19,      // number: seconds since 2001-01-01
    QXNetParamIntervalEnd = 20,        // number: seconds since 2001-01-01
    QXNetParamAdditionalInfo = 21,     // string: connection tags
    QXNetParamIdleReminder = 22,       // number: seconds
    QXNetParamMTU = 25,                // number
    QXNetParamDeviceDescription = 26,  // string: the modem's display name
    QXNetParamStatisticsOutput = 31,   // number: 0 snapshots, 1 session rows
    QXNetParamPppLog = 32,             // string: pppd's log lines, at most kQXNetMaxPppLogLength bytes
};

// Bytes of pppd's log a reply carries at most: the last ones, from a line start.
inline constexpr std::uint32_t kQXNetMaxPppLogLength = 60000;

// Property ids of a get-property request (carried in the extended code).
enum QXNetPropertyIds : std::uint32_t {
    QXNetPropertySessionGUID = 8,           // reply carries parameter 8
    QXNetPropertyConnectionProperties = 24, // reply carries the properties in its extended code
};

// Result codes of replies and commands.
enum QXNetStatusCodes : std::uint32_t {
    QXNetStatusSuccess = 0,
    QXNetStatusNoDeviceName = 2,
    QXNetStatusServiceNotCreated = 3,
    QXNetStatusConnectionNotCreated = 4,
    QXNetStatusStartFailed = 6,
    QXNetStatusAlreadyConnected = 7,
    QXNetStatusScheduleFailed = 8,
    QXNetStatusStopFailed = 9,
    QXNetStatusNoServiceOrDevice = 10,
    QXNetStatusNoConnection = 11,
    QXNetStatusCommandFailed = 12,       // also every transport failure on the client side
    QXNetStatusNoSessionData = 13,
    QXNetStatusSetWithoutServiceID = 14,
    QXNetStatusPropertyNotSupported = 18,
    QXNetStatusMissingArgument = 19,
    QXNetStatusNoStatistics = 20,
    QXNetStatusNoInterfaceSession = 21,
};

// Connection status carried by a status event (signed, two's complement on the wire).
enum QXNetConnectionStatus : std::int32_t {
    QXNetConnectionInvalid = -1,
    QXNetConnectionDisconnected = 0,
    QXNetConnectionConnecting = 1,
    QXNetConnectionConnected = 2,
    QXNetConnectionDisconnecting = 3,
};

// Display title of parameter ids 0 to 12; nullptr for every other id.
const char* paramTitle(std::uint32_t id);

// A short English text for a result code ("Unknown error" for codes not in the table).
const char* statusText(std::uint32_t status);

// ---- byte order ----

inline std::uint16_t readLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void writeLE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// ---- header ----

// The header as values. encode/decode move it to and from its 20 wire bytes.
struct QXNetMsg {
    std::uint16_t properties = 0;
    std::uint16_t type = 0;
    std::uint32_t status = 0;
    std::uint32_t extendedCode = 0;
    std::uint32_t secondValue = 0;
    std::uint32_t payloadLength = 0;

    // Writes the 20 header bytes to out.
    void encode(std::uint8_t* out) const;
    // Reads 20 header bytes from in.
    static QXNetMsg decode(const std::uint8_t* in);

    bool wantsReply() const { return properties & QXNetPropReplyWanted; }
    bool waitsForStatusEvent() const { return properties & QXNetPropWaitStatusEvent; }
    // Status of a status event, as the signed value it is.
    std::int32_t connectionStatus() const { return static_cast<std::int32_t>(status); }

    friend bool operator==(const QXNetMsg&, const QXNetMsg&) = default;
};

// ---- parameter records ----

// A parameter record in its wire form, in memory of its own or inside a message buffer:
// the 16-byte head, the data and the four-byte trailer. The type is never complete; every field
// is read through the accessors below. Records made by QXNetAbstractCommand come from
// std::malloc and are freed with the core library's qxFree (which is free()).
struct QXNetParam;

// The head of a record as values.
struct QXNetParamHead {
    std::uint32_t id = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t number = 0;
    std::uint32_t totalSize = 0;

    void encode(std::uint8_t* out) const;
    static QXNetParamHead decode(const std::uint8_t* in);
};

inline const std::uint8_t* paramBytes(const QXNetParam* p) { return reinterpret_cast<const std::uint8_t*>(p); }
inline std::uint8_t* paramBytes(QXNetParam* p) { return reinterpret_cast<std::uint8_t*>(p); }

inline std::uint32_t paramId(const QXNetParam* p) { return readLE32(paramBytes(p)); }
inline std::uint32_t paramDataLength(const QXNetParam* p) { return readLE32(paramBytes(p) + 4); }
inline std::uint32_t paramNumber(const QXNetParam* p) { return readLE32(paramBytes(p) + 8); }
inline std::uint32_t paramTotalSize(const QXNetParam* p) { return readLE32(paramBytes(p) + 12); }
inline const std::uint8_t* paramData(const QXNetParam* p) { return paramBytes(p) + kQXNetParamHeadSize; }
// Bytes the record takes: data length + 20.
inline std::size_t paramRecordSize(const QXNetParam* p)
{
    return static_cast<std::size_t>(paramDataLength(p)) + kQXNetParamOverhead;
}

inline void setParamId(QXNetParam* p, std::uint32_t id) { writeLE32(paramBytes(p), id); }
inline void setParamNumber(QXNetParam* p, std::uint32_t n) { writeLE32(paramBytes(p) + 8, n); }
inline void setParamTotalSize(QXNetParam* p, std::uint32_t n) { writeLE32(paramBytes(p) + 12, n); }

}  // namespace qxnetmgr_command
