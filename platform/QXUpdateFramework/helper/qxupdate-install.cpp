// qxupdate-install <package> <signature>: run as root through the privileged launcher. Copies
// the package into a root-owned folder, checks the copy again with the installed update key and
// installs it with "apt-get install --yes <copy>". The launcher clears the caller's environment.
#include "QXUpdateFramework/QXPackageVerifier.h"

#include <corvilo/paths.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include <sys/stat.h>
#include "corvilo/cmdline.h"

namespace {

constexpr const char kProductPackage[] = "corvilo";

int refuse(const QString& reason)
{
    std::fprintf(stderr, "qxupdate-install: %s\n", qPrintable(reason));
    return 1;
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
    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the package cannot be read"));
    const QByteArray bytes = source.readAll();

    const QString folder = corvilo::paths::sharedSupportDir() + QStringLiteral("/update-install");
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return refuse(QStringLiteral("the folder %1 cannot be made").arg(folder));
    const QString copy = folder + QStringLiteral("/corvilo-update.deb");
    QFile::remove(copy);
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size())
        return refuse(QStringLiteral("the package cannot be copied"));
    out.close();
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    QXPackageExpectation expected;
    expected.signature = QByteArray::fromBase64(args[2].toLatin1());
    expected.publicKeyPath = installedUpdateKeyPath();
    expected.packageName = QString::fromLatin1(kProductPackage);
    const QString refused = verifyPackage(copy, expected);
    if (!refused.isEmpty()) {
        QFile::remove(copy);
        return refuse(refused);
    }

    // Tests name a recording installer; under the launcher the variable never arrives.
    QString installer = qEnvironmentVariable("CORVILO_UPDATE_INSTALLER");
    if (installer.isEmpty())
        installer = QStringLiteral("/usr/bin/apt-get");
    const int code = QProcess::execute(installer, {QStringLiteral("install"), QStringLiteral("--yes"), copy});
    QFile::remove(copy);
    return code == 0 ? 0 : refuse(QStringLiteral("the installer ended with %1").arg(code));
}
