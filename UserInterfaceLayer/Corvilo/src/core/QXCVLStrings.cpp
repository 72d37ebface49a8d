/*
 * Looks up interface texts through the shared strings module and puts the running program's file
 * name into texts that mention it.
 */
#include "QXCVLStrings.h"

#include "corvilo/strings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace cvl {

QString QXCVLStrings::localized(const QString& key, const QString& table)
{
    return corvilo::strings::localized(key, table);
}

void QXCVLStrings::reset() { corvilo::strings::reset(); }

QString FixAppName(const QString& text)
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Replacing with an empty name would delete the word from the text.
    if (executable.isEmpty())
        return text;
    QString fixed = text;
    return fixed.replace(QStringLiteral("corvilo"), executable);
}

}  // namespace cvl
