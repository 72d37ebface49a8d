/*
 * Supplies the settings for opening the operator database. Each is looked up on every call, first
 * in an environment variable, then in a file in the user's configuration directory, and last in a
 * built-in default.
 */
#include "cvl/dbsettings.h"

#include "corvilo/paths.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace cvl::OperatorDatabaseSettings {

QString value(const char* environmentVariable, const QString& name, const QString& defaultValue)
{
    const QString fromEnv = qEnvironmentVariable(environmentVariable);
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString path = corvilo::paths::userConfigDir() + QStringLiteral("/operator-database");
    struct stat st {};
    // Only a regular file owned by the current user and closed to group and others is read: mode
    // 0600 passes, 0640 leaves 040 and is skipped without a message.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QString prefix = name + u'=';
            for (const QByteArray& raw : f.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                // The first line with a value wins. An empty "user=" is passed over, and "user =
                // x" does not match, since the name must touch the equals sign.
                if (line.startsWith(prefix) && line.size() > prefix.size())
                    return line.mid(prefix.size());
            }
        }
    }
    return defaultValue;
}

QString userName() { return value("CVL_DB_USER", QStringLiteral("user"), QStringLiteral("qx")); }
QString password() { return value("CVL_DB_PASSWORD", QStringLiteral("password"), QStringLiteral("jz")); }
QString cipherKey() { return value("CVL_DB_CIPHER_KEY", QStringLiteral("cipher-key"), QStringLiteral("hetrumpalodsikev")); }

}  // namespace cvl::OperatorDatabaseSettings
