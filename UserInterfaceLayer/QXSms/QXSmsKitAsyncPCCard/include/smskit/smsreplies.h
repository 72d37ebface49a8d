// Reply parsers and command builders of the message and phone-book scripts: pure functions over
// the text a command collected, no port and no state.
#pragma once

#include "smskit/pdu.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace smskit {

// The memories to read from an AT+CPMS=? reply: "SM" when the first list offers it, then "ME",
// or else "MT"; empty when the reply has no "+CPMS" line or no memory list.
QStringList parseReadingPduMemories(const QString& reply);

// The most messages taken from one memory: its size as the device announced it, at most this.
inline constexpr int kMaxListedMessages = 10000;

// Appends the messages of an AT+CMGL reply to `list` with the given status and memory.
// Malformed headers and short PDU lines are logged and passed over; a message of the memory
// already in the list (listed unread, then again as read) is taken once. Once the list holds
// `capacity` messages of the memory, the rest of the reply is cut with a log line.
void parseMessageList(const QString& reply, int status, const QString& memory, pduList& list,
                      int capacity = kMaxListedMessages);

// The size of the memory that AT+CPMS="<memory>" selected for reading, from its reply
// ("+CPMS: 3,30,3,30,3,30" gives 30); none when the reply does not carry a positive one.
std::optional<int> parseSelectedMemorySize(const QString& reply);

// The memory usage entries of an AT+CPMS? reply ({"ist", "max", "free", "type"}): "SM" first
// (not for "motorola"), then "ME" or else "MT"; none when the reply has the wrong shape.
std::optional<QVariantList> parseFreeMemory(const QString& reply, const QString& family);

// The storage index of a +CMGW reply; empty when the reply does not carry one.
QString parseStorageIndex(const QString& reply);

// ---- phone book ----

// {"start", "end", "maxNumberLength", "maxNameLength"} of an AT+CPBR=? reply; none when the
// reply has the wrong shape.
std::optional<QVariantMap> parsePhoneBookParameters(const QString& reply);
// The set an AT+CSCS? reply names, without its quotation marks; none without exactly one pair.
std::optional<QString> parseCharacterSetInForce(const QString& reply);
// The set chosen from an AT+CSCS=? reply: "UCS2", else "GSM", else "ASCII".
QString parseCurrentTerminalEncoding(const QString& reply);
// A set's name as it goes into AT+CSCS= while `inForce` is the terminal set.
QString getEncodedStringForEncoding(const QString& inForce, const QString& name, const QString& family);
QString characterSetCommand(const QString& inForce, const QString& name, const QString& family);
// The part between the quotation marks of a text with exactly one pair; else the whole text.
QString stripQuotationMarks(const QString& text);
// The entries {"name", "number", "simPlace"} of an AT+CPBR reply, read in `encoding`. Lines with
// fewer than four fields or without a blank in the first one are passed over.
QVariantList parsePhoneBookEntries(const QString& reply, const QString& encoding, const QString& family);
QString phoneBookDeleteCommand(int index, const QString& family);
QString phoneBookWriteCommand(const QVariantMap& entry, const QString& encoding, const QString& family);
// A text written in, and read back from, the terminal set.
QString convertToCurrentEncoding(const QString& text, const QString& encoding);
QString convertToNSStringEncoding(const QString& text, const QString& encoding);

}  // namespace smskit
