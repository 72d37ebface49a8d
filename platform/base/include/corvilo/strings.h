// The programs' strings tables: "<share>/strings/<language>/<table>.plist", a dictionary of
// key -> text, for the user's language, then "en". A key that no table holds shows as the key.
#pragma once

#include <QString>

namespace corvilo::strings {

inline constexpr const char kDefaultTable[] = "Localizable";

// The text of key in table (the default table when empty).
QString localized(const QString& key, const QString& table = QString());
// Forgets the tables read so far (tests change the share folder or the language).
void reset();

}  // namespace corvilo::strings
