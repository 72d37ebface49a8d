/*
 * Turns a port name into a path below /dev and gives an empty text for names it refuses.
 */
#include "qxgps/QXGpsPortSource.h"

#include "corvilo/paths.h"

QString gpsPortDevicePath(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(QChar(0)))
        return {};
    const QStringList parts = name.split(u'/');
    for (const QString& part : parts) {
        // "a//b" and "a/" contain an empty part and are refused.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    }
    return corvilo::paths::system(QStringLiteral("/dev/") + name);
}
