/*
 * Keeps settings in one plist dictionary, which is read from disk for each lookup and rewritten
 * whole for each change.
 */
#include "corvilo/userdefaults.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QFileInfo>

namespace corvilo {

QString UserDefaults::filePath()
{
    return corvilo::paths::userConfigDir() + QStringLiteral("/userdefaults.plist");
}

static QVariantMap load()
{
    auto v = corvilo::plist::readFile(UserDefaults::filePath());
    return v ? v->toMap() : QVariantMap{};
}

QVariant UserDefaults::value(const QString& key)
{
    return load().value(key);
}

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    QVariantMap all = load();
    // Setting an invalid value removes the key.
    if (value.isValid())
        all.insert(key, value);
    else
        all.remove(key);
    const QString path = filePath();
    // The directory has to exist before the file can be written, so a failure here ends the call.
    if (!corvilo::paths::makeDirectory(QFileInfo(path).absolutePath(), 0700))
        return false;
    return corvilo::plist::writeFile(path, all, 0600);
}

}  // namespace corvilo
