// The application's strings tables: "<share>/strings/<language>/<table>.plist", a dictionary of
// key -> text, for the user's language, then "en". A key that no table holds shows as the key.
#pragma once

#include <QString>

namespace cvl {

class QXCVLStrings {
public:
    static constexpr const char kDefaultTable[] = "Localizable";

    // The text of key in table (the default table when empty).
    static QString localized(const QString& key, const QString& table = QString());
    // Forgets the tables read so far (tests change the share folder or the language).
    static void reset();
};

// Shorthand for the default table.
inline QString L(const char* key) { return QXCVLStrings::localized(QString::fromUtf8(key)); }

// The text with every "corvilo" (exact case) replaced by the program's executable name.
QString FixAppName(const QString& text);

}  // namespace cvl
