/*
 * Prepares the folders that the root daemon keeps its state in, before they are used.
 * prepareRootStateFolders() makes the new folders, moves in what older ones hold, and then checks
 * the preferences file. An unusable new folder or preferences file ends it with false and a
 * reason, while trouble with an older folder only adds a note.
 */
#include "QXStateFolders.h"

#include "corvilo/paths.h"
#include "corvilo/sysconfig/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qxnetmgr {
namespace {

// Returns false so that a caller can refuse in one return statement; `reason` must not be null.
bool refuse(QString* reason, const QString& text)
{
    *reason = text;
    return false;
}

// Whether a folder holds nothing but the given names.
bool holdsOnly(const QString& dir, const QStringList& names)
{
    // Hidden and system entries count too, otherwise a folder with only such files would pass for
    // unused.
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        if (!names.contains(e))
            return false;
    }
    return true;
}

// Moves an older installation's folder into the new one while the new one holds nothing of its
// own; an older folder that is not the daemon's own is left as it is.
void adoptOlder(const QString& older, const QString& folder, const QStringList& ownNames, QStringList* notes)
{
    // exists() follows links, so a dangling link needs the second test to reach the ownership
    // check and be noted.
    if (!QFileInfo(older).exists() && !QFileInfo(older).isSymLink())
        return;
    QString why;
    if (!corvilo::paths::isOwnedClosedDirectory(older, &why)) {
        notes->append(QStringLiteral("The older folder %1 is left (%2)").arg(older, why));
        return;
    }
    if (QDir(older).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        ::rmdir(QFile::encodeName(older).constData());
        return;
    }
    // The folders made just before by prepareRootStateFolders() are in ownNames, so they do not
    // pass for data.
    if (!holdsOnly(folder, ownNames)) {
        notes->append(QStringLiteral("The older folder %1 is left: %2 holds data already").arg(older, folder));
        return;
    }
    const corvilo::paths::MovedEntries result = corvilo::paths::moveOwnedEntries(older, folder);
    for (const QString& name : result.moved)
        notes->append(QStringLiteral("Moved %1 from %2 to %3").arg(name, older, folder));
    for (const QString& name : result.left)
        notes->append(QStringLiteral("Left %1 in %2").arg(name, older));
}

// A preferences file that exists must be the daemon's own.
bool checkPreferencesFile(QString* reason)
{
    const QString file = corvilo::sysconfig::Preferences::defaultFile();
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a FIFO from blocking
    // the start.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        return refuse(reason, QStringLiteral("the preferences file %1 cannot be used (%2)")
                                  .arg(file, errno == ELOOP ? QStringLiteral("it is a symbolic link")
                                                            : QString::fromLocal8Bit(std::strerror(errno))));
    }
    QString why;
    // Asked of the open descriptor, so the path cannot be exchanged between opening and checking.
    const bool own = corvilo::paths::isOwnedClosedFile(fd, &why);
    ::close(fd);
    return own || refuse(reason, QStringLiteral("the preferences file %1 cannot be used (%2)").arg(file, why));
}

}  // namespace

bool prepareRootStateFolders(QString* reason, QStringList* notes)
{
    const QString data = corvilo::paths::daemonDataDir();
    const QString sysconfig = corvilo::paths::sysconfigDir();
    const QString connect = corvilo::paths::connectScriptDir();
    QString why;
    // The targets must exist before older content can move in.
    for (const QString& dir : {data, sysconfig, connect}) {
        if (!corvilo::paths::makeOwnedClosedDirectory(dir, 0755, &why))
            return refuse(reason, QStringLiteral("the folder %1 cannot be used (%2)").arg(dir, why));
    }
    adoptOlder(corvilo::paths::oldDaemonDataDir(), data,
               {QFileInfo(sysconfig).fileName(), QFileInfo(connect).fileName()}, notes);
    adoptOlder(corvilo::paths::oldSysconfigDir(), sysconfig, {}, notes);
    // Last, so that a file just moved in is checked too.
    return checkPreferencesFile(reason);
}

}  // namespace qxnetmgr
