/*
 * Holds the wire layout of the message header and the record head, plus the texts for parameter
 * ids and status codes. The encode and decode pairs must agree on every offset. They check no
 * lengths, so callers have to provide 20 bytes for a header and 16 for a record head.
 */
#include "qxnetmgr/QXNetProtocol.h"

#include <iterator>

namespace qxnetmgr_command {

// The id is the index, so the order of the titles must follow the id values: 5 gives "DNS
// Addresses". Ids from 13 up give nullptr, which callers must handle.
const char* paramTitle(std::uint32_t id)
{
    static const char* const titles[] = {
        "PList File Name",        "Provider Name",          "Device Name",
        "Authentication Name",    "Authentication Password", "DNS Addresses",
        "Baudrate",               "Dial Number",            "Session GUID",
        "Connection time limit",  "Connection bytes limit", "Service ID",
        "Connection Idle time",
    };
    return id < std::size(titles) ? titles[id] : nullptr;
}

// Unlike paramTitle this returns a text for any value, as unlisted codes fall to the default.
const char* statusText(std::uint32_t status)
{
    switch (status) {
    case QXNetStatusSuccess: return "Success";
    case QXNetStatusNoDeviceName: return "No device name given";
    case QXNetStatusServiceNotCreated: return "The network service for the device could not be created or activated";
    case QXNetStatusConnectionNotCreated: return "The connection could not be created";
    case QXNetStatusStartFailed: return "The connection could not be started";
    case QXNetStatusAlreadyConnected: return "A connection for this device exists already";
    case QXNetStatusScheduleFailed: return "The connection could not be scheduled";
    case QXNetStatusStopFailed: return "The connection could not be stopped";
    case QXNetStatusNoServiceOrDevice: return "No service id or known device name given";
    case QXNetStatusNoConnection: return "No connection found";
    case QXNetStatusCommandFailed: return "The command failed";
    case QXNetStatusNoSessionData: return "No session data";
    case QXNetStatusSetWithoutServiceID: return "No service id given";
    case QXNetStatusPropertyNotSupported: return "Property not supported";
    case QXNetStatusMissingArgument: return "Missing argument";
    case QXNetStatusNoStatistics: return "No statistics match the conditions";
    case QXNetStatusNoInterfaceSession: return "The connection has no interface session yet";
    default: return "Unknown error";
    }
}

void QXNetMsg::encode(std::uint8_t* out) const
{
    // Two 16-bit fields and four 32-bit ones fill the 20 bytes without padding, least significant
    // byte first on any host.
    writeLE16(out, properties);
    writeLE16(out + 2, type);
    writeLE32(out + 4, status);
    writeLE32(out + 8, extendedCode);
    writeLE32(out + 12, secondValue);
    writeLE32(out + 16, payloadLength);
}

QXNetMsg QXNetMsg::decode(const std::uint8_t* in)
{
    QXNetMsg m;
    m.properties = readLE16(in);
    m.type = readLE16(in + 2);
    m.status = readLE32(in + 4);
    m.extendedCode = readLE32(in + 8);
    m.secondValue = readLE32(in + 12);
    m.payloadLength = readLE32(in + 16);
    return m;
}

// The data follows at offset 16, then a four-byte trailer. packParams and buildParamReply write
// offset 12 directly, so totalSize cannot move without changing them.
void QXNetParamHead::encode(std::uint8_t* out) const
{
    writeLE32(out, id);
    writeLE32(out + 4, dataLength);
    writeLE32(out + 8, number);
    writeLE32(out + 12, totalSize);
}

// Takes the fields as they come. Whether the lengths make sense is tested by walk and replyRecord.
QXNetParamHead QXNetParamHead::decode(const std::uint8_t* in)
{
    QXNetParamHead h;
    h.id = readLE32(in);
    h.dataLength = readLE32(in + 4);
    h.number = readLE32(in + 8);
    h.totalSize = readLE32(in + 12);
    return h;
}

}  // namespace qxnetmgr_command
