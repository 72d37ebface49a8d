/*
 * Finds the language folders below the resource folder and serves one language's numbered texts
 * from a hash in memory. The constructor collects the folder names and loads English; Load later
 * swaps the whole table for another language from that list. GlobalsAndUtils::texte asks the
 * manager held by App and then fills in the placeholders, so it needs that manager to be set
 * first.
 */
#include "cvl/resourcemanager.h"

#include "cvl/app.h"
#include "cvl/macroman.h"
#include "cvl/modulutils.h"
#include "cvl/plugins.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cvl {
namespace {

const QString kTableFile = QStringLiteral("Talvera.res");
const QString kLproj = QStringLiteral(".lproj");

QString tablePath(const QString& language)
{
    // No separator is added after the folder, so Ordner_Resources has to end in one.
    return GlobalsAndUtils::Ordner_Resources + language + kLproj + u'/' + kTableFile;
}

}  // namespace

klResourceManager::klResourceManager()
{
    const QDir dir(GlobalsAndUtils::Ordner_Resources);
    if (!GlobalsAndUtils::Ordner_Resources.isEmpty() && dir.exists()) {
        for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            const qsizetype p = entry.indexOf(kLproj, 0, Qt::CaseInsensitive);
            if (p >= 0)
                mAvailableLanguages.append(entry.left(p));
        }
    }
    if (!mAvailableLanguages.isEmpty() && QFileInfo(tablePath(QStringLiteral("English"))).isFile()) {
        Load(QStringLiteral("English"));
        return;
    }
    App().hooks().showMessage(QStringLiteral(
        "Attention: Important system files of Talvera for Mac OS are missing - Please reinstall the software."));
    App().hooks().quit();
}

QHash<QString, QString> klResourceManager::parseTable(const QByteArray& content)
{
    QHash<QString, QString> table;
    for (const QByteArray& raw : splitLines(content)) {
        const QString line = fromMacRoman(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            // A null text still counts as found, so texte does not report this key as missing.
            table.insert(line, QString());
            continue;
        }
        // A second '=' ends the text: "5=ab=c" has eq 1 and eq2 4, so 2 characters, "ab", are
        // kept.
        const qsizetype eq2 = line.indexOf(u'=', eq + 1);
        table.insert(line.left(eq), line.mid(eq + 1, eq2 < 0 ? -1 : eq2 - eq - 1));
    }
    return table;
}

bool klResourceManager::Load(const QString& language)
{
    QString found;
    // The match ignores case, but the path is built from the folder's own spelling, which a
    // case-sensitive file system needs.
    for (const QString& name : mAvailableLanguages) {
        if (text::same(name, language)) {
            found = name;
            break;
        }
    }
    if (found.isEmpty())
        return false;
    QFile file(tablePath(found));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        // The current table stays: an empty one would turn every text into an error text.
        App().hooks().showMessage(QStringLiteral("ups "));
        return false;
    }
    mDictResString = parseTable(file.readAll());
    return true;
}

void klResourceManager::getAvailableLanguages(QStringList& list) const
{
    list = mAvailableLanguages;
}

QString klResourceManager::missingText(int n)
{
    return QStringLiteral("Error: No resource found for index: <") + QString::number(n) + u'>';
}

QString klResourceManager::texte(int n) const
{
    // Keys are compared as text, so a table line "07=x" is not found for 7.
    const auto it = mDictResString.constFind(QString::number(n));
    if (it == mDictResString.constEnd())
        return missingText(n);
    QString t = it.value();
    // Plugins may replace a found text; no value from them makes it empty.
    if (LoadXtensions* x = App().Xtension.get())
        t = x->PluginManager.SignalEvent(PARSE_TEXT_RESOURCES, t).value_or(QString());
    return t;
}

QString GlobalsAndUtils::texte(int n)
{
    const klResourceManager* rm = App().mResourceManager.get();
    if (!rm) {
        ModulUtils::debugmsg(QStringLiteral("Exception in texte"));
        return {};
    }
    QString t = rm->texte(n);
    // Runs after the plugins, so placeholders they put in are replaced too; a "<br>" inside
    // Modem_Name stays.
    t = text::replaceAll(t, QStringLiteral("<br>"), QStringLiteral("\r"));
    t = text::replaceAll(t, QStringLiteral("<Modem_Name>"), Modem_Name);
    return t;
}

}  // namespace cvl
