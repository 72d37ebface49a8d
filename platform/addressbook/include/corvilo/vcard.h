// One address-book record as a vCard file holds it, and the reader and writer of that file.
// Reads vCard 3.0 and 4.0, writes 4.0.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvilo {

// The label of a mobile number (TEL with TYPE=cell).
inline constexpr const char* kABPhoneMobileLabel = "mobile";

struct ABLabeledValue {
    QString label;  // "mobile", "home", "work", ... or "other"
    QString value;
    bool operator==(const ABLabeledValue&) const = default;
};

struct ABRecord {
    QString uid;
    QString firstName;
    QString lastName;
    QString organization;
    QList<ABLabeledValue> phones;
    QList<ABLabeledValue> emails;
    QByteArray photo;  // encoded image data; empty without a picture
    bool isGroup = false;
    QString groupName;      // FN of a group
    QStringList members;    // member UIDs of a group
    QList<QByteArray> otherLines;  // properties kept as read, written back unchanged
};

// Parses the first vCard of `data`. No card (no BEGIN:VCARD) gives nothing. Malformed lines are
// skipped; each skip adds a line to `warnings` when given.
std::optional<ABRecord> readVCard(const QByteArray& data, QStringList* warnings = nullptr);
// A vCard 4.0 of the record, lines ending in CRLF.
QByteArray writeVCard(const ABRecord& record);

// "urn:uuid:x" and "x" name the same record.
QString bareUid(const QString& uid);

}  // namespace corvilo
