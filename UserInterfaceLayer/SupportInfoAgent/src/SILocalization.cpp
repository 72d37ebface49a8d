/*
 * Loads the table for the user's language on the first lookup and keeps it for the life of the
 * process.
 */
#include "SILocalization.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QLocale>
#include <QVariantMap>

QString SIResourcesDir() { return corvilo::paths::shareDir() + QStringLiteral("/SupportInfoAgent"); }

QString SILocalizedString(const QString& key)
{
    // One table per language ("Localizable-de.plist"), English ("Localizable.plist") otherwise.
    static const QVariantMap table = [] {
        const QString base = SIResourcesDir() + QStringLiteral("/Localizable");
        // QLocale names look like de_DE; the part before the underscore, here de, selects
        // Localizable-de.plist.
        const QString language = QLocale().name().section('_', 0, 0);
        auto v = corvilo::plist::readFile(base + '-' + language + QStringLiteral(".plist"));
        if (!v)
            v = corvilo::plist::readFile(base + QStringLiteral(".plist"));
        return v ? v->toMap() : QVariantMap();
    }();
    // An empty translation counts as none, so the key is shown.
    const QString text = table.value(key).toString();
    return text.isEmpty() ? key : text;
}
