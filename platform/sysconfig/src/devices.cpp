/*
 * Accepts a name only without slashes and with at most 64 UTF-8 bytes, then checks that a
 * character device stands behind it under /dev.
 */
#include "corvilo/sysconfig/devices.h"

#include "corvilo/paths.h"

#include <QFile>

#include <sys/stat.h>

namespace corvilo::sysconfig {

bool isValidDeviceName(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 64 || bytes.contains('/') || bytes.contains("..") || bytes.contains('\0'))
        return false;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool isCharacterDevice(const QString& name)
{
    if (!isValidDeviceName(name))
        return false;
    const QByteArray path = QFile::encodeName(paths::system(QStringLiteral("/dev/") + name));
    // stat() follows symbolic links, so a link to a character device counts as well.
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace corvilo::sysconfig
