#include "testsupport/mapped.h"

#include <QFile>

namespace testsupport {

bool isMapped(const char* pathPart)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(pathPart);
}

}  // namespace testsupport
