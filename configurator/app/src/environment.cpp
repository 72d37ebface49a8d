#include "cvl/configurator.h"

#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"

#include "corvilo/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvl::ConfiguratorApp {
namespace {

// Shipped files that no program writes: an upgrade brings new contents.
bool isShippedOnly(const QString& name)
{
    return name == QLatin1String("cvlDB.db") || name == QLatin1String("nddb.rsd");
}

enum class Entry { None, Folder, File, Other };

// What is at a path, without following a link (a link is Other).
Entry entryAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Entry::None;
    if (S_ISDIR(st.st_mode))
        return Entry::Folder;
    if (S_ISREG(st.st_mode))
        return Entry::File;
    return Entry::Other;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void copyFileInto(const QFileInfo& source, const QString& folder)
{
    const QString target = folder + u'/' + source.fileName();
    switch (entryAt(target)) {
    case Entry::None:
        if (QFile::copy(source.filePath(), target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        break;
    case Entry::File:
        if (isShippedOnly(source.fileName())) {
            const QByteArray shipped = readAll(source.filePath());
            if (shipped != readAll(target))
                writeFileAtomically(target, shipped, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        break;
    case Entry::Folder:
    case Entry::Other:
        break;  // never written through a link, never over a folder
    }
}

}  // namespace

QString messageM1()
{
    const QString cr = QStringLiteral("\r");
    return QStringLiteral("This application is not installed with appropriate rights - was maybe installed by another user.") + cr +
           QStringLiteral("The application will quite.") + cr + cr +
           QStringLiteral("Die Anwendung wurde ev. nicht für den aktuellen Benutzer installiert und wird deshalb beendet.(1)");
}

QString messageM2()
{
    const QString cr = QStringLiteral("\r");
    return QStringLiteral("This application is not installed with appropriate rights - was maybe installed by another user.") + cr +
           QStringLiteral("The application will quite.") + cr + cr +
           QStringLiteral("Die Anwendung wurde ev. nicht für den aktuellen Benutzer installiert und wird deshalb beendet (2).");
}

void CopyFileOrFolderTo(const QString& source, const QString& destination)
{
    const QFileInfo src(source);
    if (!src.isDir()) {
        copyFileInto(src, destination);
        return;
    }
    const QString child = destination + u'/' + QDir(source).dirName();
    const Entry there = entryAt(child);
    if (there == Entry::None)
        QDir().mkdir(child);
    else if (there != Entry::Folder)
        return;  // a file or a link in the folder's place stays as it is
    const auto items = QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& item : items) {
        if (item.isDir())
            CopyFileOrFolderTo(item.filePath(), child);
        else
            copyFileInto(item, child);
        QThread::yieldCurrentThread();
    }
}

bool referenceToApplicationSupportPaths(const QString& resources)
{
    // The user's folder is made on a first run; one that is not the user's own is refused.
    const QString support = corvilo::paths::applicationSupportDir();
    QString why;
    if (!corvilo::paths::ensureUserDataDir(&why))
        throw NilObjectException(support.toStdString() + ": " + why.toStdString());
    const QString configurator = support + QStringLiteral("/.Configurator");
    switch (entryAt(configurator)) {
    case Entry::None:
        if (::mkdir(QFile::encodeName(configurator).constData(), 0700) != 0)
            return false;
        break;
    case Entry::Folder:
        break;
    default:
        throw IllegalCastException(configurator.toStdString() + " is not a folder");
    }
    if (::chmod(QFile::encodeName(configurator).constData(), 0700) != 0)
        return false;
    QString source = resources;
    while (source.size() > 1 && source.endsWith(u'/'))
        source.chop(1);
    CopyFileOrFolderTo(source, configurator);
    GlobalsAndUtils::Ordner_Specific = configurator + u'/' + QDir(source).dirName() + QStringLiteral("/Specific/");
    return true;
}

bool checkAppEnviroment(const QString& resources)
{
    AppObject& app = App();
    try {
        if (referenceToApplicationSupportPaths(resources)) {
            // The write test, in the copy: an empty "TLVRPhonebook.ini".
            QString copy = GlobalsAndUtils::Ordner_Specific;
            copy.chop(int(QStringLiteral("Specific/").size()));
            const QString test = copy + QStringLiteral("TLVRPhonebook.ini");
            if (entryAt(test) == Entry::File)
                QFile::remove(test);
            const int fd = ::open(QFile::encodeName(test).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
        }
        app.quit_immediately = -100;
        app.hooks().showMessage(messageM1());
        return false;
    } catch (const QuitException&) {
        throw;
    } catch (const std::exception& e) {
        ModulUtils::debugmsg(QString::fromUtf8(e.what()));
        app.quit_immediately = -100;
        app.hooks().showMessage(messageM2());
        return false;
    }
}

}  // namespace cvl::ConfiguratorApp
