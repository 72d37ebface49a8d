// The drag and copy formats of recipients: address-book people by UID, people and address
// dictionaries, groups by UID, vCards and plain text. Lists travel as JSON arrays.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantList>

class QMimeData;

namespace addrpasteboard {

inline constexpr const char* kPeopleUIDs = "ABPeopleUIDsPboardType";
inline constexpr const char* kPeopleDict = "ABPeopleDictPboardType";
inline constexpr const char* kAddresses = "AddressesPboardType";
inline constexpr const char* kGroupsUIDs = "ABGroupsUIDsPboardType";
inline constexpr const char* kVCard = "text/vcard";
inline constexpr const char* kPlainText = "text/plain";

// The formats the recipient field and its box accept besides plain text.
QStringList dragTypes();
// True when the data carries one of the types.
bool hasAnyType(const QMimeData* data, const QStringList& types);

QByteArray encodeList(const QVariantList& list);
// An empty list for anything that is not a JSON array.
QVariantList decodeList(const QByteArray& data);
QStringList decodeStrings(const QByteArray& data);

}  // namespace addrpasteboard
