/*
 * Looks up texts by key in plist tables, one for each language and table name, and keeps loaded
 * tables in memory. localized tries the language of the default locale, then English, and returns
 * the key itself when neither has a string. One mutex covers both lookup and reset.
 */
#include "corvilo/strings.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>

namespace corvilo::strings {
namespace {

QMutex g_mutex;
QHash<QString, QVariantMap> g_tables;  // "<language>/<table>" -> texts

// The caller must hold g_mutex.
QVariantMap tableFor(const QString& language, const QString& table)
{
    const QString id = language + QLatin1Char('/') + table;
    auto it = g_tables.constFind(id);
    if (it != g_tables.constEnd())
        return *it;
    QVariantMap texts;
    const QString path = paths::shareDir() + QStringLiteral("/strings/") + id + QStringLiteral(".plist");
    if (QFileInfo::exists(path)) {
        if (auto v = plist::readFile(path); v && v->typeId() == QMetaType::QVariantMap)
            texts = v->toMap();
    }
    // A missing or unusable file is stored as an empty map, so it is not tried again until
    // reset().
    g_tables.insert(id, texts);
    return texts;
}

}  // namespace

QString localized(const QString& key, const QString& table)
{
    const QString name = table.isEmpty() ? QLatin1String(kDefaultTable) : table;
    QStringList languages;
    // Only the language part counts: "de_AT" gives "de".
    const QString ui = QLocale().name().section(QLatin1Char('_'), 0, 0);
    if (!ui.isEmpty())
        languages << ui;
    if (!languages.contains(QStringLiteral("en")))
        languages << QStringLiteral("en");
    QMutexLocker lock(&g_mutex);
    for (const QString& language : languages) {
        const QVariant text = tableFor(language, name).value(key);
        if (text.typeId() == QMetaType::QString)
            return text.toString();
    }
    return key;
}

void reset()
{
    QMutexLocker lock(&g_mutex);
    g_tables.clear();
}

}  // namespace corvilo::strings
