// The daemon starter in a temporary root, with a stand-in launcher that records each privileged
// run (and runs it when asked), and the process lookup over the real /proc or an empty one.
#include "QXNetWorker/QXNetMgrStarter.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <testsupport/thrown.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qxnetworker;
using testsupport::thrownText;

namespace {

// Directs the corvilo paths into a temporary root and replaces the privileged launcher with a
// script, so tests can see what would have been run with higher rights. The settings are
// environment variables of the whole process, which is why TearDown unsets them.
class Starter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/root");
        QDir().mkpath(root);
        QDir().mkpath(tmp.path() + QStringLiteral("/proc"));
        qputenv("CORVILO_ROOT", QFile::encodeName(root));
        qputenv("XDG_DATA_HOME", "/home/ann/.local/share");
        // The default launcher records its arguments and reports success without running anything.
        useLauncher(0, false);
    }
    void TearDown() override
    {
        qunsetenv("CORVILO_ROOT");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv(QXNetMgrStarter::kLauncherEnvironment);
    }

    // A launcher that appends its arguments to the log, then runs them (run) or ends with status.
    void useLauncher(int status, bool run)
    {
        const QString path = tmp.path() + QStringLiteral("/launcher");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With status 1 and no run the script is an echo line followed by "exit 1". "$*" joins the
        // arguments into one log line per launch. exec "$@" keeps them separate and makes the
        // command's own exit status that of the launcher, so status is not used when run is true.
        f.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n%2\n")
                    .arg(logPath(), run ? QStringLiteral("exec \"$@\"") : QStringLiteral("exit %1").arg(status))
                    .toUtf8());
        // Closed before use: the text has to be written out, and Linux refuses to execute a file
        // that is still open for writing.
        f.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        qputenv(QXNetMgrStarter::kLauncherEnvironment, QFile::encodeName(path));
    }
    QString logPath() const { return tmp.path() + QStringLiteral("/launcher.log"); }
    // A log that does not exist means nothing was launched. Lines pile up across useLauncher calls
    // in one test, since a new launcher does not clear the log.
    QStringList runs() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // A starter that finds no process at all.
    QXNetMgrStarter emptyStarter() const { return QXNetMgrStarter(tmp.path() + QStringLiteral("/proc")); }
    // Keeps the sticky bit and the set-id bits beside the nine permission bits, so 01777 and 0777
    // can be told apart. A path that cannot be read gives 0.
    static unsigned modeOf(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    QTemporaryDir tmp;
    QString root;
};

}  // namespace

TEST_F(Starter, FindsTheDaemonByEitherBuildsProcessName)
{
    // A process whose argv[0] is the daemon's name: a copy of sleep under that name.
    for (const char* name : {"qxnetmgrd", "qxnetmgrd_launchd"}) {
        const QString fake = tmp.path() + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), fake));
        ::chmod(QFile::encodeName(fake).constData(), 0755);
        QProcess daemon;
        // Thirty seconds outlast the checks, while a process that is left over still ends by
        // itself.
        daemon.start(fake, {QStringLiteral("30")});
        ASSERT_TRUE(daemon.waitForStarted());
        // Built without a folder, this starter searches the real /proc, where the renamed process
        // shows up.
        QXNetMgrStarter real;
        EXPECT_TRUE(real.isValid()) << name;
        EXPECT_TRUE(real.start()) << name;  // running: nothing launched
        EXPECT_TRUE(runs().isEmpty()) << name;
        daemon.kill();
        // The process must be gone before the next round, or the first name could answer for the
        // second.
        daemon.waitForFinished();
    }
    EXPECT_FALSE(emptyStarter().isValid());
}

TEST_F(Starter, ADaemonThatListensOnItsSocketRunsAStaleSocketFileDoesNot)
{
    const QString path = corvilo::paths::daemonSocket();
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The zero-filled address leaves a terminator after the copied name.
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file, but a connection is refused until listen is called. A check
    // that merely looked for the file would pass too early.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(emptyStarter().isValid());  // bound, not listening: a socket file left behind
    // The kernel completes connections into the backlog, so no accept and no second thread are
    // needed for the starter to get through.
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_TRUE(emptyStarter().isValid());   // no process list needed
    EXPECT_TRUE(emptyStarter().start());
    EXPECT_TRUE(runs().isEmpty());
    ::close(fd);
    EXPECT_FALSE(emptyStarter().isValid());  // the file stays, nobody listens
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(Starter, StartsTheDaemonsStartScriptThroughTheLauncher)
{
    QXNetMgrStarter starter = emptyStarter();
    EXPECT_TRUE(starter.start());
    // One launch, with the start script as the command and "start" as its argument.
    EXPECT_EQ(runs(), QStringList{corvilo::paths::daemonStartScript() + QStringLiteral(" start")});

    // The outcomes differ by how the launcher ends: status 1 makes start return false, status 126
    // makes it throw, and a launcher that cannot be run throws another text.
    useLauncher(1, false);
    EXPECT_FALSE(emptyStarter().start());
    useLauncher(126, false);  // the user dismissed the password dialog
    EXPECT_EQ(thrownText([&] { emptyStarter().start(); }), "Fatal error. Imposible to copy authorization rights");
    qputenv(QXNetMgrStarter::kLauncherEnvironment, QFile::encodeName(tmp.path() + QStringLiteral("/missing")));
    EXPECT_EQ(thrownText([&] { emptyStarter().start(); }), "Fatal error. Imposible to create authorization reference");
    // The launcher is still missing here, yet stop gives its own text, so it does not get as far
    // as trying to launch.
    EXPECT_EQ(thrownText([&] { emptyStarter().stop(); }), "Possibility to stop qxnetmgr not implemented");
}

TEST_F(Starter, SharedFolderChecksOnlyTheNineModeBits)
{
    QXNetMgrStarter starter = emptyStarter();
    const QString folder = corvilo::paths::sharedSupportDir();
    EXPECT_FALSE(starter.checkPermissions());  // absent
    ASSERT_TRUE(corvilo::paths::makeDirectory(folder, 0755));
    // Existing is not enough: 0755 lacks write permission for group and others.
    EXPECT_FALSE(starter.checkPermissions());
    // The sticky bit is left out of the comparison: 01777 masked with 0777 is 0777, the same as
    // the plain mode.
    for (unsigned mode : {0777u, 01777u}) {
        ::chmod(QFile::encodeName(folder).constData(), mode);
        EXPECT_TRUE(starter.checkPermissions()) << std::oct << mode;
    }
    ::chmod(QFile::encodeName(folder).constData(), 01775);
    // 01775 masked with 0777 is 0775, so others cannot write and the check fails.
    EXPECT_FALSE(starter.checkPermissions());
}

TEST_F(Starter, RepairSetsTheModeItselfWithoutAskingWhenItCan)
{
    const QString folder = corvilo::paths::sharedSupportDir();
    ASSERT_TRUE(corvilo::paths::makeDirectory(folder, 0755));
    QXNetMgrStarter starter = emptyStarter();
    // The test's own user owns the folder, so a plain chmod succeeds and the log stays empty. The
    // mode set is 1777, although 0777 would already pass the check.
    EXPECT_TRUE(starter.repairPermissions());
    EXPECT_EQ(modeOf(folder), 01777u);
    EXPECT_TRUE(runs().isEmpty());
}

TEST_F(Starter, RepairMakesAMissingFolderOwnedByRootWithAdministratorRights)
{
    const QString folder = corvilo::paths::sharedSupportDir();
    QXNetMgrStarter starter = emptyStarter();
    EXPECT_TRUE(starter.repairPermissions());
    // The folder is made before its owner is changed. The launcher only records at this stage, so
    // repairPermissions returned true on the strength of the exit statuses and no folder exists
    // yet.
    EXPECT_EQ(runs(), QStringList({QStringLiteral("/bin/mkdir -p -m 1777 ") + folder,
                                   QStringLiteral("/bin/chown 0:0 ") + folder}));

    // Changing the owner to 0:0 succeeds for real only as root, so other users stop at the
    // recorded commands.
    if (::geteuid() == 0) {  // the stand-in runs the steps for real
        QFile::remove(logPath());
        useLauncher(0, true);
        EXPECT_TRUE(emptyStarter().repairPermissions());
        EXPECT_EQ(modeOf(folder), 01777u);
        EXPECT_TRUE(emptyStarter().checkPermissions());
    }
    useLauncher(1, false);
    // As root the folder exists by now, and repair could set its mode directly without the failing
    // launcher. Removing it forces the launcher path.
    QDir(folder).removeRecursively();
    EXPECT_FALSE(emptyStarter().repairPermissions());
}

// A folder or file that does not exist yet counts as correct; what matters is whether existing
// ones can be written. The final chmod gives write permission back, without which the temporary
// folder could not be cleaned up.
TEST_F(Starter, UserStoreChecks)
{
    QXNetMgrStarter starter = emptyStarter();
    const QString file = corvilo::paths::userRepositoryFile();
    const QString folder = QFileInfo(file).absolutePath();
    EXPECT_TRUE(starter.checkPermissionsForUser());  // no folder yet
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(starter.checkPermissionsForUser());  // no file yet
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(starter.checkPermissionsForUser());
    EXPECT_TRUE(starter.repairPermissionsForUser());  // nothing to repair
    EXPECT_TRUE(runs().isEmpty());

    // A folder the user cannot write: checked as another user when we are root.
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ::chmod(QFile::encodeName(root).constData(), 0755);
    // Root passes permission checks whatever the mode says, so the check has to run under another
    // user id. tmp and root were opened to 0755 because QTemporaryDir gives access to the owner
    // alone, and the other user has to reach the store folder.
    if (::geteuid() == 0) {
        // The child reports by exit status: 0 when the check fails as expected, 1 when it passes,
        // 3 when the user could not be changed. It leaves through _exit so that it does not return
        // into the test runner or delete the parent's temporary folder.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: once the user id is no longer 0, the process may not change
            // its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(QXNetMgrStarter(tmp.path() + QStringLiteral("/proc")).checkPermissionsForUser() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become another user";
    } else {
        EXPECT_FALSE(starter.checkPermissionsForUser());
        EXPECT_TRUE(starter.repairPermissionsForUser());
        const QString uid = QString::number(::getuid());
        // The folder is handed over before the file. With -h, chown changes a symbolic link itself
        // and not its target.
        EXPECT_EQ(runs(), QStringList({QStringLiteral("/bin/chown -h %1 %2").arg(uid, folder),
                                       QStringLiteral("/bin/chown -h %1 %2").arg(uid, file)}));
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(Starter, UnderSystemdTheSocketStartsTheDaemonAndOnlyASilentOneTakesTheLauncher)
{
    // systemd runs and the unit is installed; systemd's socket stands in as a listening one.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/run/systemd/system")));
    const QString unit = corvilo::paths::daemonUnitFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(unit).path()));
    // An empty unit file is enough, as its presence is what counts. The temporary QFile closes it
    // at the end of the statement.
    QFile(unit).open(QIODevice::WriteOnly);
    const QString path = corvilo::paths::daemonSocket();
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // The process list is empty, so success comes from the listening socket alone.
    EXPECT_TRUE(emptyStarter().start());
    EXPECT_TRUE(runs().isEmpty());
    // The socket unit stopped: the start script, through the launcher, as without systemd.
    ::close(fd);
    // The socket file is still there after the close, but connections to it are refused, and so
    // the launcher is used.
    EXPECT_TRUE(emptyStarter().start());
    EXPECT_EQ(runs(), QStringList{corvilo::paths::daemonStartScript() + QStringLiteral(" start")});
}
