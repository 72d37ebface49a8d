// The user's application defaults, kept as one property list in the user's configuration folder
// and shared by the parts of the main application (SMS engine, GPS window, ...).
#pragma once

#include <QString>
#include <QVariant>

namespace corvilo {

class UserDefaults {
public:
    // "<user config dir>/userdefaults.plist".
    static QString filePath();
    // The stored value, or an invalid QVariant when the key or the file is missing.
    static QVariant value(const QString& key);
    static QString stringValue(const QString& key) { return value(key).toString(); }
    // Stores one value (an invalid QVariant removes the key); false when the file cannot be written.
    static bool setValue(const QString& key, const QVariant& value);
};

}  // namespace corvilo
