// Property lists to and from QVariant, over libplist.
// dict <-> QVariantMap, array <-> QVariantList, string <-> QString, integer <-> qint64,
// real <-> double, bool <-> bool, data <-> QByteArray, date <-> QDateTime (UTC; the file
// format's 2001-01-01 epoch is kept), uid -> quint64.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <string_view>

namespace corvilo::plist {

// Larger inputs are refused before they are parsed.
inline constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

// Parses XML or binary property-list bytes. nullopt (and a reason) on malformed input, on input
// past maxBytes and on lists nested deeper than 256 levels; the shape is checked before anything
// is parsed.
std::optional<QVariant> parse(const QByteArray& bytes, QString* error = nullptr, qint64 maxBytes = kMaxFileBytes);
// Reads a property-list file. nullopt (and a reason) when it is missing or malformed.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);
// Reads a property-list file from a folder that other users may write to: only a regular file
// owned by root or by this process's user and no larger than maxBytes, opened without following
// a link and without waiting for a writer.
std::optional<QVariant> readSharedFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

// Serialises a value as an XML property list. Values that have no property-list form
// (null variants, unknown types) are left out of dictionaries and arrays.
QByteArray toXml(const QVariant& value);
// Serialises a value as a binary property list.
QByteArray toBinary(const QVariant& value);

// Writes an XML property list element by element, byte for byte as toXml writes the same value,
// without building that value first. Arrays and dictionaries opened with begin... hold at least one
// element (an empty one is emptyArray()); keys come in the order of a QVariantMap. finish() gives
// nullopt when a value held something that only toXml writes (reals, data, early dates ...): write
// the whole value with toXml then.
class XmlWriter {
public:
    XmlWriter();
    void beginArray();
    void endArray();
    void emptyArray();
    void beginDict();
    void endDict();
    void key(const QString& key);
    void string(const QString& text);
    void boolean(bool on);
    void stringList(const QStringList& list);
    void value(const QVariant& value);
    std::optional<QByteArray> finish();

private:
    QByteArray m_text;
    qsizetype m_size = 0;
    int m_depth = 0;
    bool m_failed = false;
};

// Reads an XML property list in the plain form that XmlWriter writes, element by element, without
// building the whole value. Each call takes the next element when it is the one asked for and
// returns false (taking nothing) otherwise; a list outside the plain form ends in a false: read it
// with parse() then. Keys and texts are as parse() gives them.
class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;
    bool beginArray();
    bool emptyArray();
    bool endArray();
    bool beginDict();
    bool emptyDict();
    bool endDict();
    bool key(QString* out);
    bool key(std::string_view expected);  // this key, spelled as written
    bool string(QString* out);
    bool boolean(bool* out);
    bool value(QVariant* out);  // any value, as parse() gives it
    // The end of the list and nothing after it.
    bool finish();
    // Texts of up to 16 bytes that repeat share one string (less memory for many small values).
    void shareShortTexts(bool on);

private:
    bool element(std::string_view tag);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Writes an XML property list atomically (temporary file + rename) with the given mode.
bool writeFile(const QString& path, const QVariant& value, unsigned mode = 0644, QString* error = nullptr);

// Writes bytes atomically (temporary file + rename) with the given mode.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode = 0644,
                         QString* error = nullptr);

}  // namespace corvilo::plist
