/*
 * Works out where the program's files and folders lie, and makes, checks or moves those that must
 * belong to the user. Most paths get the prefix of root(); overrides such as CORVILO_SHARE_DIR are
 * taken as given. The ownership checks use lstat() or an open descriptor, so a link at the last
 * name is not followed, and they compare the owner with the effective user. untrustedFolder()
 * judges type and owner, while closedEntry() also judges write access and hard links.
 * moveOwnedEntries() and moveEntry() call each other to carry whole trees across file systems.
 */
#include "corvilo/connectfolder.h"
#include "corvilo/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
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
    // A relative value is ignored, as the XDG base directory specification asks.
    if (v.isEmpty() || !v.startsWith(u'/'))
        v = home() + QLatin1String(fallback);
    return v;
}

}  // namespace

QString root()
{
    QString r = env("CORVILO_ROOT");
    // The result is empty or has no slash at its end, so an absolute path can be appended:
    // "/tmp/x//" gives "/tmp/x", and "/" gives an empty prefix.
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

QString daemonSocket() { return system(QStringLiteral(CORVILO_INSTALL_RUNSTATEDIR "/qxnetmgr")); }
QString pidFile(const QString& name) { return system(QStringLiteral(CORVILO_INSTALL_RUNSTATEDIR "/") + name + QStringLiteral(".pid")); }
QString daemonDataDir() { return system(QStringLiteral(CORVILO_INSTALL_LOCALSTATEDIR "/lib/qxnetmgr")); }
QString daemonLogFile() { return system(QStringLiteral(CORVILO_INSTALL_LOCALSTATEDIR "/log/qxnetmgr.log")); }
QString crashDumpTool() { return system(QStringLiteral(CORVILO_INSTALL_SBINDIR "/qxcrashdump")); }
QString sharedSupportDir() { return system(QStringLiteral(CORVILO_INSTALL_LOCALSTATEDIR "/lib/corvilo")); }
QString uucpLockDir() { return system(QStringLiteral("/run/lock")); }
QString sysconfigDir() { return daemonDataDir() + QStringLiteral("/sysconfig"); }
QString oldDaemonDataDir() { return sharedSupportDir() + QStringLiteral("/qxnetmgr"); }
QString oldSysconfigDir() { return sharedSupportDir() + QStringLiteral("/sysconfig"); }

QString deviceNode(const QString& name)
{
    // "ttyS0" and "/dev/ttyS0" both give "/dev/ttyS0" under root(). A further leading slash or a
    // ".." part gives an empty path, so the name cannot climb out of /dev.
    QString n = name.startsWith(QLatin1String("/dev/")) ? name.mid(5) : name;
    if (n.isEmpty() || n.startsWith(u'/') || n.split(u'/').contains(QStringLiteral("..")))
        return {};
    return system(QStringLiteral("/dev/") + n);
}

QString connectScriptDir() { return daemonDataDir() + QStringLiteral("/connect"); }

// The prefix stands before the user's own folder too: with CORVILO_ROOT=/t and HOME=/home/u, and
// XDG_DATA_HOME unset, this is "/t/home/u/.local/share/corvilo".
QString userDataDir() { return root() + xdg("XDG_DATA_HOME", "/.local/share") + QStringLiteral("/corvilo"); }
QString userConfigDir() { return root() + xdg("XDG_CONFIG_HOME", "/.config") + QStringLiteral("/corvilo"); }
QString userRepositoryFile() { return userDataDir() + QStringLiteral("/corvilo.rep"); }
QString userLogDir() { return userDataDir() + QStringLiteral("/logs"); }
QString applicationSupportDir() { return userDataDir(); }
QString configuratorPrivateResourcesDir() { return applicationSupportDir() + QStringLiteral("/.Configurator/Resources"); }
QString configuratorSettingsFile() { return configuratorPrivateResourcesDir() + QStringLiteral("/Specific/HSCSD Info.txt"); }

QString shareDir()
{
    // The override replaces the whole path; root() is not put before it.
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
    return system(QStringLiteral(CORVILO_INSTALL_PLUGINDIR));
}

QString libexecDir() { return system(QStringLiteral(CORVILO_INSTALL_LIBEXECDIR)); }

QString configProxyTool()
{
    QString v = env("CORVILO_CONFIG_PROXY_TOOL");
    if (!v.isEmpty())
        return v;
    return libexecDir() + QStringLiteral("/QXConfigProxyTool");
}

QString applicationsDir() { return system(QStringLiteral(CORVILO_INSTALL_BINDIR)); }

QStringList desktopEntryDirs()
{
    // The user's own folder comes first, then the system's in the order of XDG_DATA_DIRS.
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

QString daemonUnitFile() { return system(QStringLiteral(CORVILO_INSTALL_UNITDIR "/qxnetmgrd.service")); }

// This folder exists only when systemd is the running init; sd_booted() makes the same test.
bool systemdRuns() { return QFileInfo(system(QStringLiteral("/run/systemd/system"))).isDir(); }

QString daemonStartScript() { return system(QStringLiteral(CORVILO_INSTALL_SYSCONFDIR "/init.d/qxnetmgrd")); }

bool makeDirectory(const QString& path, unsigned mode)
{
    QFileInfo fi(path);
    // An existing folder, also one reached through a link, is accepted with the mode it has. The
    // mode below goes to the last folder only, not to parents that mkpath() makes on the way.
    if (fi.isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

namespace {

// Returns false in each case, so a caller can record the reason and fail in one statement. In
// "why.isEmpty() || setReason(reason, why)" the reason is written only on failure.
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
    // With rootToo, a folder of root's passes as well. The mode bits are not looked at here;
    // ensureOwnedDirectory() and privateFolder() test them on their own.
    if (st.st_uid != ::geteuid() && !(rootToo && st.st_uid == 0))
        return QStringLiteral("it belongs to user %1").arg(st.st_uid);
    return {};
}

}  // namespace

// Ready means the folder was good or has been made; Replaced means that something else was moved
// aside and a new, empty folder stands in its place. The reason is filled for Replaced too, so the
// caller can tell what was wrong.
OwnedDirectory ensureOwnedDirectory(const QString& path, unsigned mode, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
            return OwnedDirectory::Failed;
        }
        // EEXIST is no failure: another process may have made the entry since the lstat(). The
        // chmod() restores mode bits that the umask took.
        if (!makeDirectory(QFileInfo(path).path(), 0755) ||
            (::mkdir(native.constData(), mode) != 0 && errno != EEXIST) || ::chmod(native.constData(), mode) != 0) {
            setReason(reason, QStringLiteral("cannot create it: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return OwnedDirectory::Failed;
        }
        // Looked at afresh, since the entry there need not be the one made here.
        return ::lstat(native.constData(), &st) == 0 && untrustedFolder(st, false).isEmpty() ? OwnedDirectory::Ready
                                                                                             : OwnedDirectory::Failed;
    }
    QString why = untrustedFolder(st, false);
    // 022 holds the write bits of group and others: 0775 & 022 leaves 020 and is refused, 0755
    // leaves 0 and passes.
    if (why.isEmpty() && (st.st_mode & 022))
        why = QStringLiteral("others may write to it");
    if (why.isEmpty()) {
        // 07777 strips the file type from st_mode, leaving just the permission bits to compare.
        if ((st.st_mode & 07777) != mode)
            ::chmod(native.constData(), mode);
        return OwnedDirectory::Ready;
    }
    setReason(reason, why);
    // Moved aside, never followed or emptied: whatever it holds stays for the administrator. The
    // name is random, so that no names made beforehand can keep it in place.
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            break;
        // Eight random bytes make 16 hex digits after ".refused-".
        const QByteArray aside =
            native + ".refused-" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
        // RENAME_NOREPLACE fails with EEXIST where a plain rename could overwrite. Only that error
        // is worth another random name; others end the loop.
        if (::renameat2(AT_FDCWD, native.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0) {
            // mkdir() fails if anything has taken the name again, so Replaced is returned only for
            // a folder made here.
            if (::mkdir(native.constData(), mode) != 0 || ::chmod(native.constData(), mode) != 0)
                return OwnedDirectory::Failed;
            return OwnedDirectory::Replaced;
        }
        if (errno != EEXIST)
            break;
    }
    return OwnedDirectory::Failed;
}

namespace {

QString closedEntry(const struct stat& st, bool rootToo)
{
    // Links come first: on Linux their mode reads 0777, so the write test would otherwise give a
    // misleading reason. Whether the entry is a folder or a file is left to the callers.
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (st.st_uid != ::geteuid() && !(rootToo && st.st_uid == 0))
        return QStringLiteral("it belongs to user %1").arg(st.st_uid);
    if (st.st_mode & 022)
        return QStringLiteral("others may write to it");
    // A second hard link would let the file be changed under another path. Folders are exempt, as
    // their link count can grow with their subfolders.
    if (!S_ISDIR(st.st_mode) && st.st_nlink != 1)
        return QStringLiteral("it has more than one name");
    return {};
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

bool isOwnedClosedDirectory(const QString& path, QString* reason)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return setReason(reason, errnoText());
    // A link is let through here so that closedEntry() can call it a symbolic link in the reason.
    if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        return setReason(reason, QStringLiteral("it is not a folder"));
    const QString why = closedEntry(st, false);
    return why.isEmpty() || setReason(reason, why);
}

// Unlike ensureOwnedDirectory(), this leaves an existing entry as it is: it is accepted or
// refused, with no change of mode and no move aside.
bool makeOwnedClosedDirectory(const QString& path, unsigned mode, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return setReason(reason, errnoText());
        if (!makeDirectory(QFileInfo(path).path(), 0755))
            return setReason(reason, QStringLiteral("its parent cannot be made"));
        if (::mkdir(native.constData(), mode) == 0) {
            // The umask may have taken bits of the mode: the new folder gets the mode itself.
            if (::chmod(native.constData(), mode) != 0)
                return setReason(reason, errnoText());
        } else if (errno != EEXIST) {
            return setReason(reason, QStringLiteral("cannot create it: %1").arg(errnoText()));
        }
    }
    // Judges whatever lies at the path now: an old entry, the folder just made, or one that
    // another process made first.
    return isOwnedClosedDirectory(path, reason);
}

// Works on the descriptor, so the answer holds for the file that is open, whatever its name points
// to later. Files of root's pass as well.
bool isOwnedClosedFile(int fd, QString* reason)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return setReason(reason, errnoText());
    if (!S_ISREG(st.st_mode))
        return setReason(reason, QStringLiteral("it is not a regular file"));
    const QString why = closedEntry(st, true);
    return why.isEmpty() || setReason(reason, why);
}

namespace {

// Copies a regular file (open as in) to a new file at `to` with its mode; false when any step fails,
// leaving nothing at `to`.
bool copyFile(int in, const struct stat& st, const QByteArray& to)
{
    // O_EXCL makes sure that the file is new, so the unlink() on failure removes only what was
    // made here. It stays at 0600 until the content is complete.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write() may take fewer bytes than asked; done moves on by what was taken until all n are
        // out.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
    }
    // The data is forced to disk before success is reported, because moveEntry() then deletes the
    // source.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    // close() stands first so that it runs even after a failure; it can also report a late write
    // error.
    ok = ::close(out) == 0 && ok;
    if (!ok)
        ::unlink(to.constData());
    return ok;
}

// Moves one entry of this process's own (checked on what is opened, never through a link);
// empty when it moved, else the reason it stays.
QString moveEntry(const QByteArray& from, const QByteArray& to)
{
    struct stat seen {};
    if (::lstat(from.constData(), &seen) != 0)
        return errnoText();
    if (S_ISLNK(seen.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(seen.st_mode) && !S_ISREG(seen.st_mode))
        return QStringLiteral("it is neither a folder nor a regular file");
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the lstat().
    const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errnoText();
    // The device and inode of the open entry must match those seen first; otherwise the name was
    // given to something else in between.
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = errnoText();
    else if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        why = QStringLiteral("it changed while it was looked at");
    else
        why = closedEntry(st, false);
    // A rename moves a file or a whole folder in one step. Only EXDEV, for two different file
    // systems, leads to copying; NOREPLACE keeps an entry that already has the name.
    if (why.isEmpty() && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            why = QStringLiteral("the new folder holds that name");
        } else if (errno != EXDEV) {
            why = errnoText();
        } else if (struct stat there {}; ::lstat(to.constData(), &there) == 0) {
            // EXDEV does not tell whether the new name is free, so it is looked up here.
            why = QStringLiteral("the new folder holds that name");
        } else if (S_ISREG(st.st_mode)) {
            // The source goes only after a complete copy, so a failed copy leaves it in place.
            if (!copyFile(fd, st, to) || ::unlink(from.constData()) != 0)
                why = QStringLiteral("cannot copy it: %1").arg(errnoText());
        } else if (::mkdir(to.constData(), st.st_mode & 07777) != 0) {
            why = errnoText();
        } else {
            // The folder is made anew and filled entry by entry; the inner call removes the old
            // one once it is empty. If something inside stays, this entry counts as left, though
            // the rest of its content has moved.
            const MovedEntries inner = moveOwnedEntries(QFile::decodeName(from), QFile::decodeName(to));
            if (!inner.left.isEmpty())
                why = QStringLiteral("not all it holds could move: %1").arg(inner.left.join(QStringLiteral("; ")));
        }
    }
    ::close(fd);
    return why;
}

}  // namespace

MovedEntries moveOwnedEntries(const QString& from, const QString& to)
{
    MovedEntries result;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    QList<QByteArray> names;
    // The names are read in full before the first move, as moving entries out during readdir()
    // could upset the listing. A source that cannot be opened yields two empty lists.
    if (DIR* dir = ::opendir(source.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    // Gives the moves and both result lists a fixed order, which readdir() does not.
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : std::as_const(names)) {
        const QString why = moveEntry(source + '/' + name, target + '/' + name);
        if (why.isEmpty())
            result.moved.append(QFile::decodeName(name));
        else
            result.left.append(QStringLiteral("%1 (%2)").arg(QFile::decodeName(name), why));
    }
    // rmdir() removes only an empty folder, so an entry added in the meantime keeps it.
    if (result.left.isEmpty())
        ::rmdir(source.constData());
    return result;
}

bool ensureUserDataDir(QString* reason)
{
    const QString path = userDataDir();
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
        // EEXIST means that another process was faster; the lstat() and owner check below decide
        // whether its entry will do.
        if (!makeDirectory(QFileInfo(path).path(), 0700) || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST))
            return setReason(reason, QStringLiteral("cannot create it: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (::lstat(native.constData(), &st) != 0)
            return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QString why = untrustedFolder(st, false);
    return why.isEmpty() || setReason(reason, why);
}

QString userRuntimeDir()
{
    const QString runtime = env("XDG_RUNTIME_DIR");
    if (!runtime.startsWith(u'/'))
        return {};
    const QString dir = root() + runtime;
    struct stat st {};
    // The folder must be closed to others altogether: 0700 & 077 is 0 and passes, 0750 leaves 050
    // and does not. The empty result makes userConnectScriptDir() fall back to the shared folder.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077))
        return {};
    return dir + QStringLiteral("/corvilo");
}

QString userConnectScriptDir()
{
    // For user 1000 this is typically "/run/user/1000/corvilo/connect", and otherwise "1000" below
    // connectScriptDir(). Nothing is made here; prepareUserConnectScriptDir() does that.
    const QString runtime = userRuntimeDir();
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/connect");
    return connectScriptDir() + u'/' + QString::number(::geteuid());
}

namespace {

// A private folder of this user: made with mode 0700 when missing; false unless it is then a real
// folder of this user closed to others.
bool privateFolder(const QString& path, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    // Makes one level only, so the parent must exist already.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return setReason(reason, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
    const QString why = untrustedFolder(st, false);
    if (!why.isEmpty())
        return setReason(reason, QStringLiteral("%1 is refused: %2").arg(path, why));
    // A folder of the user's own that is open to others is closed, not refused. This comes after
    // the owner check, so the mode of another user's folder is left alone.
    if ((st.st_mode & 077) && ::chmod(native.constData(), 0700) != 0)
        return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

}  // namespace

bool prepareUserConnectScriptDir(QString* reason)
{
    const QString dir = userConnectScriptDir();
    const QString parent = QFileInfo(dir).path();
    // The parent tells which place was chosen: the shared folder is checked as root's or this
    // user's, while one in the runtime folder is made private. Either must succeed before the last
    // folder is made in it.
    if (parent == connectScriptDir()) {
        // Root makes the shared folder when it is missing (root's own kit, tests); users never do.
        if (::geteuid() == 0 && !makeDirectory(parent, 0755))
            return setReason(reason, QStringLiteral("cannot create %1").arg(parent));
        if (!isTrustedSharedDirectory(parent, reason))
            return false;
    } else if (!privateFolder(parent, reason)) {
        return false;
    }
    return privateFolder(dir, reason);
}

bool isTrustedSharedDirectory(const QString& path, QString* reason)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return setReason(reason, QString::fromLocal8Bit(std::strerror(errno)));
    // Root counts as an owner here, since the shared folder is normally root's while each user has
    // a folder within it.
    const QString why = untrustedFolder(st, true);
    return why.isEmpty() || setReason(reason, why);
}

}  // namespace corvilo::paths
