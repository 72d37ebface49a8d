/*
 * Turns a technology name into a mode number and writes that number into the Status2 line of the
 * settings file. The file is handled as raw bytes split at CR, so the other lines come back
 * unchanged in whatever encoding they have.
 */
#include "cvl/status2.h"

#include "cvl/modulutils.h"

#include "corvilo/paths.h"

#include <QFile>

namespace cvl {

int status2ModeForTechnology(const QString& technology)
{
    const bool umts = technology.contains(QLatin1String("UMTS"));
    const bool gprs = technology.contains(QLatin1String("GPRS"));
    if (umts && !gprs)
        return 18;
    if (gprs && !umts)
        return 19;
    // Both names or neither give 17.
    return 17;
}

QByteArray rewriteStatus2(const QByteArray& content, int mode)
{
    QList<QByteArray> pieces = content.split('\r');
    for (QByteArray& piece : pieces) {
        if (piece.contains("Status2")) {
            piece = "Status2=" + QByteArray::number(mode);
            // Later lines that contain Status2 stay as they are.
            break;
        }
    }
    return pieces.join('\r');
}

bool rewriteStatus2File(int mode, const QString& path, QString* error)
{
    const QString file = path.isEmpty() ? corvilo::paths::configuratorSettingsFile() : path;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(file, in.errorString());
        return false;
    }
    const QByteArray content = in.readAll();
    in.close();
    QString why;
    // Only the owner may read or write the new file.
    if (!writeFileAtomically(file, rewriteStatus2(content, mode), QFileDevice::ReadOwner | QFileDevice::WriteOwner, &why)) {
        if (error)
            *error = QStringLiteral("failed to write %1 cause %2").arg(file, why);
        return false;
    }
    return true;
}

}  // namespace cvl
