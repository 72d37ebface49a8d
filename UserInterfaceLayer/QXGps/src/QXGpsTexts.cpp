/*
 * Finds the shown text for a key: a translation first, then the built-in table, then the key
 * itself.
 */
#include "QXGpsTexts.h"

#include <QCoreApplication>

#include <cstring>

QString gpsText(const char* key)
{
    // Keys whose shown text differs from the key itself.
    static const struct {
        const char* key;
        const char* text;
    } builtIn[] = {
        {"Orientation North", "N"},
        {"Orientation South", "S"},
        {"Orientation East", "E"},
        {"Orientation West", "W"},
        {"Default map host", "maps.google.com"},
    };
    const QString translated = QCoreApplication::translate("QXGps", key);
    // An unchanged text counts as untranslated: "Orientation North" then becomes "N", while
    // "Speed" stays "Speed".
    if (translated != QLatin1String(key))
        return translated;
    for (const auto& entry : builtIn)
        if (std::strcmp(entry.key, key) == 0)
            return QString::fromLatin1(entry.text);
    return translated;
}
