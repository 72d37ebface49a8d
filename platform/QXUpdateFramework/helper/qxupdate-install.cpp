// qxupdate-install <package> <signature>: run as root through the privileged launcher. Reads the
// package once, writes that copy into a fresh folder that only root can reach, checks the copy
// with the installed update key, refuses a version older than the installed one and installs the
// copy with "apt-get install --yes <copy>". The launcher clears the caller's environment.
#include "QXUpdateFramework/QXAppcastUpdater.h"
#include "QXUpdateFramework/QXPackageVerifier.h"

#include <corvilo/paths.h>

#include "corvilo/cmdline.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char kProductPackage[] = "corvilo";

int refuse(const QString& reason)
{
    std::fprintf(stderr, "qxupdate-install: %s\n", qPrintable(reason));
    return 1;
}

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The caller's file, read once: a regular file, never a link, a device or a pipe.
bool readPackage(const QString& path, QByteArray* bytes, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("the package cannot be read: %1").arg(lastError());
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        *why = QStringLiteral("the package is not a regular file");
    else if (st.st_size > QXAppcastUpdater::kMaxPackageBytes) {
        *why = QStringLiteral("the package is larger than %1 bytes").arg(QXAppcastUpdater::kMaxPackageBytes);
        ok = false;
    }
    if (ok) {
        QFile in;
        ok = in.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        if (ok)
            *bytes = in.read(QXAppcastUpdater::kMaxPackageBytes + 1);
        ok = ok && bytes->size() <= QXAppcastUpdater::kMaxPackageBytes;
        if (!ok)
            *why = QStringLiteral("the package cannot be read");
    }
    ::close(fd);
    return ok;
}

// Writes the bytes as a new file of mode 0600 in a fresh folder of mode 0700 that mkdtemp makes
// under a name no other user can guess or take first ("<shared support dir>/update-install.*"),
// in a parent that no other user can rename it out of; the path of the copy, empty on failure.
QString privateCopy(const QByteArray& bytes, QString* why)
{
    const QString parent = corvilo::paths::sharedSupportDir();
    const QByteArray parentPath = QFile::encodeName(parent);
    corvilo::paths::makeDirectory(parent, 0755);
    struct stat st {};
    if (::lstat(parentPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0
        || ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)) {
        *why = QStringLiteral("the folder %1 may be changed by other users").arg(parent);
        return {};
    }
    QByteArray dir = parentPath + "/update-install.XXXXXX";
    if (!::mkdtemp(dir.data())) {
        *why = QStringLiteral("no folder can be made in %1: %2").arg(parent, lastError());
        return {};
    }
    const QByteArray path = dir + "/corvilo-update.deb";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    QFile out;
    const bool ok = fd >= 0 && out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
                    && out.write(bytes) == bytes.size() && out.flush();
    if (fd >= 0 && !out.isOpen())
        ::close(fd);
    out.close();
    if (!ok) {
        *why = QStringLiteral("the package cannot be copied");
        ::unlink(path.constData());
        ::rmdir(dir.constData());
        return {};
    }
    return QFile::decodeName(path);
}

void removeCopy(const QString& copy)
{
    QFile::remove(copy);
    ::rmdir(QFile::encodeName(QFileInfo(copy).path()).constData());
}

QString runText(const QString& program, const QStringList& args, int* code)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        *code = -1;
        return {};
    }
    *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The installed version of the product, empty when it is not installed. The package database is
// the system's ("/var/lib/dpkg").
QString installedVersion()
{
    int code = 0;
    const QString out = runText(QStringLiteral("dpkg-query"),
                                {QStringLiteral("--admindir=") + corvilo::paths::system(QStringLiteral("/var/lib/dpkg")),
                                 QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status} ${Version}"),
                                 QString::fromLatin1(kProductPackage)},
                                &code);
    const QStringList fields = out.split(u' ', Qt::SkipEmptyParts);
    if (code != 0 || fields.size() != 2 || fields[0] != QLatin1String("installed"))
        return {};
    return fields[1];
}

// Empty when the package may replace what is installed, else the reason.
QString refuseDowngrade(const QString& copy)
{
    int code = 0;
    const QString offered = runText(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), QStringLiteral("--"), copy,
                                                                 QStringLiteral("Version")},
                                    &code);
    if (code != 0 || offered.isEmpty())
        return QStringLiteral("the package has no version");
    const QString installed = installedVersion();
    if (installed.isEmpty())
        return {};
    runText(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), offered, QStringLiteral("lt"), installed},
            &code);
    if (code == 0)
        return QStringLiteral("the package's version %1 is older than the installed %2").arg(offered, installed);
    return code == 1 ? QString() : QStringLiteral("the versions %1 and %2 cannot be compared").arg(offered, installed);
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s PACKAGE SIGNATURE\n"
            "Installs a Corvilo update package (an absolute path) after checking its signature.\n");
        code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || !QFileInfo(args[1]).isAbsolute()) {
        std::fprintf(stderr, "usage: qxupdate-install <absolute package path> <signature>\n");
        return 2;
    }
    QString why;
    QByteArray bytes;
    if (!readPackage(args[1], &bytes, &why))
        return refuse(why);

    const QString copy = privateCopy(bytes, &why);
    if (copy.isEmpty())
        return refuse(why);

    QXPackageExpectation expected;
    expected.length = bytes.size();
    expected.signature = QByteArray::fromBase64(args[2].toLatin1());
    expected.publicKeyPath = installedUpdateKeyPath();
    expected.packageName = QString::fromLatin1(kProductPackage);
    QString refused = verifyPackage(copy, expected);
    if (refused.isEmpty())
        refused = refuseDowngrade(copy);
    if (!refused.isEmpty()) {
        removeCopy(copy);
        return refuse(refused);
    }

    // Tests name a recording installer; under the launcher the variable never arrives.
    QString installer = qEnvironmentVariable("CORVILO_UPDATE_INSTALLER");
    if (installer.isEmpty())
        installer = QStringLiteral("/usr/bin/apt-get");
    const int code = QProcess::execute(installer, {QStringLiteral("install"), QStringLiteral("--yes"), copy});
    removeCopy(copy);
    return code == 0 ? 0 : refuse(QStringLiteral("the installer ended with %1").arg(code));
}
