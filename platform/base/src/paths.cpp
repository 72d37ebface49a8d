#include "corvilo/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvilo::paths {
namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

QString home()
{
    QString h = env("HOME");
    return h.isEmpty() ? QStringLiteral("/root") : h;
}

QString xdg(const char* var, const char* fallback)
{
    QString v = env(var);
    if (v.isEmpty() || !v.startsWith(u'/'))
        v = home() + QLatin1String(fallback);
    return v;
}

}  // namespace

QString root()
{
    QString r = env("CORVILO_ROOT");
    while (r.size() > 1 && r.endsWith(u'/'))
        r.chop(1);
    if (r == QLatin1String("/"))
        r.clear();
    return r;
}

QString system(const QString& absolutePath)
{
    return root() + absolutePath;
}

QString daemonSocket() { return system(QStringLiteral("/var/run/qxnetmgr")); }
QString pidFile(const QString& name) { return system(QStringLiteral("/var/run/") + name + QStringLiteral(".pid")); }
QString daemonDataDir() { return system(QStringLiteral("/var/qxnetmgr")); }
QString daemonLogFile() { return system(QStringLiteral("/var/log/qxnetmgr.log")); }
QString crashDumpTool() { return system(QStringLiteral("/usr/sbin/qxcrashdump")); }
QString sharedSupportDir() { return system(QStringLiteral("/var/lib/corvilo")); }
QString lockDir() { return system(QStringLiteral("/run/lock/corvilo")); }
QString sysconfigDir() { return system(QStringLiteral("/var/lib/corvilo/sysconfig")); }

QString deviceNode(const QString& name)
{
    QString n = name.startsWith(QLatin1String("/dev/")) ? name.mid(5) : name;
    if (n.isEmpty() || n.startsWith(u'/') || n.split(u'/').contains(QStringLiteral("..")))
        return {};
    return system(QStringLiteral("/dev/") + n);
}

QString connectScriptDir() { return system(QStringLiteral("/var/lib/corvilo/connect")); }

QString userDataDir() { return root() + xdg("XDG_DATA_HOME", "/.local/share") + QStringLiteral("/corvilo"); }
QString userConfigDir() { return root() + xdg("XDG_CONFIG_HOME", "/.config") + QStringLiteral("/corvilo"); }
QString userRepositoryFile() { return userDataDir() + QStringLiteral("/corvilo.rep"); }
QString userLogDir() { return userDataDir() + QStringLiteral("/logs"); }
QString applicationSupportDir() { return userDataDir(); }
QString configuratorPrivateResourcesDir() { return applicationSupportDir() + QStringLiteral("/.Configurator/Resources"); }
QString configuratorSettingsFile() { return configuratorPrivateResourcesDir() + QStringLiteral("/Specific/HSCSD Info.txt"); }

QString shareDir()
{
    QString v = env("CORVILO_SHARE_DIR");
    if (!v.isEmpty())
        return v;
    return system(QStringLiteral(CORVILO_INSTALL_DATADIR "/corvilo"));
}

QString configuratorResourcesDir() { return shareDir() + QStringLiteral("/configurator/Resources"); }

QString pluginDir()
{
    QString v = env("CORVILO_PLUGIN_DIR");
    if (!v.isEmpty())
        return v;
    QString data = QStringLiteral(CORVILO_INSTALL_DATADIR);
    // <prefix>/share -> <prefix>/lib/corvilo/plugins
    return system(QFileInfo(data).path() + QStringLiteral("/lib/corvilo/plugins"));
}

QString configProxyTool()
{
    QString v = env("CORVILO_CONFIG_PROXY_TOOL");
    if (!v.isEmpty())
        return v;
    return system(QFileInfo(QStringLiteral(CORVILO_INSTALL_DATADIR)).path() + QStringLiteral("/lib/corvilo/QXConfigProxyTool"));
}

QString applicationsDir()
{
    // <prefix>/share -> <prefix>/bin
    return system(QFileInfo(QStringLiteral(CORVILO_INSTALL_DATADIR)).path() + QStringLiteral("/bin"));
}

QStringList desktopEntryDirs()
{
    QStringList dirs{root() + xdg("XDG_DATA_HOME", "/.local/share") + QStringLiteral("/applications")};
    QString list = env("XDG_DATA_DIRS");
    if (list.isEmpty())
        list = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : list.split(u':', Qt::SkipEmptyParts)) {
        if (!d.startsWith(u'/'))
            continue;
        QString dir = d;
        while (dir.size() > 1 && dir.endsWith(u'/'))
            dir.chop(1);
        dirs << system(dir + QStringLiteral("/applications"));
    }
    return dirs;
}

QString daemonStartScript() { return system(QStringLiteral(CORVILO_INSTALL_SYSCONFDIR "/init.d/qxnetmgrd")); }

bool makeDirectory(const QString& path, unsigned mode)
{
    QFileInfo fi(path);
    if (fi.isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

namespace {

bool setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

// Why an existing entry is not a folder of this user closed to others; empty when it is one.
QString untrustedFolder(const struct stat& st, bool rootToo)
{
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    if (st.st_uid != ::geteuid() && !(rootToo && st.st_uid == 0))
        return QStringLiteral("it belongs to user %1").arg(st.st_uid);
    return {};
}

}  // namespace

OwnedDirectory ensureOwnedDirectory(const QString& path, unsigned mode, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
            return OwnedDirectory::Failed;
        }
        if (!makeDirectory(QFileInfo(path).path(), 0755) ||
            (::mkdir(native.constData(), mode) != 0 && errno != EEXIST) || ::chmod(native.constData(), mode) != 0) {
            setReason(reason, QStringLiteral("cannot create it: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return OwnedDirectory::Failed;
        }
        return ::lstat(native.constData(), &st) == 0 && untrustedFolder(st, false).isEmpty() ? OwnedDirectory::Ready
                                                                                             : OwnedDirectory::Failed;
    }
    QString why = untrustedFolder(st, false);
    if (why.isEmpty() && (st.st_mode & 022))
        why = QStringLiteral("others may write to it");
    if (why.isEmpty()) {
        if ((st.st_mode & 07777) != mode)
            ::chmod(native.constData(), mode);
        return OwnedDirectory::Ready;
    }
    setReason(reason, why);
    // Moved aside, never followed or emptied: whatever it holds stays for the administrator.
    for (int n = 1; n < 1000; ++n) {
        const QByteArray aside = native + ".refused-" + QByteArray::number(n);
        if (::renameat2(AT_FDCWD, native.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0) {
            if (::mkdir(native.constData(), mode) != 0 || ::chmod(native.constData(), mode) != 0)
                return OwnedDirectory::Failed;
            return OwnedDirectory::Replaced;
        }
        if (errno != EEXIST)
            break;
    }
    return OwnedDirectory::Failed;
}

bool ensureUserDataDir(QString* reason)
{
    const QString path = userDataDir();
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
        if (!makeDirectory(QFileInfo(path).path(), 0700) || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST))
            return setReason(reason, QStringLiteral("cannot create it: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (::lstat(native.constData(), &st) != 0)
            return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QString why = untrustedFolder(st, false);
    return why.isEmpty() || setReason(reason, why);
}

bool isTrustedSharedDirectory(const QString& path, QString* reason)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
    const QString why = untrustedFolder(st, true);
    return why.isEmpty() || setReason(reason, why);
}

}  // namespace corvilo::paths
