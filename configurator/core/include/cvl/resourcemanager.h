// Numbered localized texts: one table per language ("<Language>.lproj/Talvera.res" in the
// resource folder, Mac OS Roman, lines "<number>=<text>").
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace cvl {

class klResourceManager {
public:
    // Discovers the installed languages in GlobalsAndUtils::Ordner_Resources and loads English;
    // without an English table it tells the user and quits (the table stays empty).
    klResourceManager();

    // Loads the table of a language (name compared ignoring case). False when the language is not
    // installed or its folder lacks the table; the current table then stays as it is.
    bool Load(const QString& language);
    // Empties `list` and fills it with the installed language names.
    void getAvailableLanguages(QStringList& list) const;
    // Text n of the current table after the text filter, or the error text.
    QString texte(int n) const;

    // Splits table content into entries: the key before the first "=", the text up to the second.
    static QHash<QString, QString> parseTable(const QByteArray& content);
    static QString missingText(int n);

    const QStringList& availableLanguages() const { return mAvailableLanguages; }
    qsizetype size() const { return mDictResString.size(); }

private:
    QStringList mAvailableLanguages;
    QHash<QString, QString> mDictResString;
};

namespace GlobalsAndUtils {
// Text n ready for display: "<br>" (any case) becomes CR and "<Modem_Name>" the modem's name;
// an empty text when there is no text table yet.
QString texte(int n);
// 1 sets the busy cursor, any other value the arrow.
void changeMouseCursor(int kind);
}  // namespace GlobalsAndUtils

}  // namespace cvl
