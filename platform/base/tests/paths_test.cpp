#include "corvilo/paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvilo;

TEST(Paths, RootPrefixesSystemAndUserPaths)
{
    ::setenv("CORVILO_ROOT", "/tmp/croot/", 1);
    ::setenv("HOME", "/home/ann", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(paths::root(), "/tmp/croot");
    EXPECT_EQ(paths::daemonSocket(), "/tmp/croot/var/run/qxnetmgr");
    EXPECT_EQ(paths::pidFile("qxnetmgrd"), "/tmp/croot/var/run/qxnetmgrd.pid");
    EXPECT_EQ(paths::daemonDataDir(), "/tmp/croot/var/qxnetmgr");
    EXPECT_EQ(paths::crashDumpTool(), "/tmp/croot/usr/sbin/qxcrashdump");
    EXPECT_EQ(paths::sharedSupportDir(), "/tmp/croot/var/lib/corvilo");
    EXPECT_EQ(paths::lockDir(), "/tmp/croot/run/lock/corvilo");
    EXPECT_EQ(paths::userRepositoryFile(), "/tmp/croot/home/ann/.local/share/corvilo/corvilo.rep");
    EXPECT_EQ(paths::userConfigDir(), "/tmp/croot/home/ann/.config/corvilo");
    EXPECT_EQ(paths::applicationSupportDir(), paths::userDataDir());
    EXPECT_EQ(paths::configuratorPrivateResourcesDir(),
              "/tmp/croot/home/ann/.local/share/corvilo/.Configurator/Resources");
    EXPECT_EQ(paths::configuratorSettingsFile(),
              "/tmp/croot/home/ann/.local/share/corvilo/.Configurator/Resources/Specific/HSCSD Info.txt");
    EXPECT_EQ(paths::deviceNode("ttyUSB0"), "/tmp/croot/dev/ttyUSB0");
    EXPECT_EQ(paths::deviceNode("/dev/ttyACM1"), "/tmp/croot/dev/ttyACM1");
    EXPECT_EQ(paths::deviceNode("pts/3"), "/tmp/croot/dev/pts/3");
    for (const char* bad : {"", "../etc/passwd", "/dev/../etc/shadow", "a/../../b"})
        EXPECT_EQ(paths::deviceNode(bad), "") << bad;
    EXPECT_EQ(paths::connectScriptDir(), "/tmp/croot/var/lib/corvilo/connect");
    EXPECT_EQ(paths::userLogDir(), "/tmp/croot/home/ann/.local/share/corvilo/logs");

    ::setenv("CORVILO_ROOT", "/", 1);
    EXPECT_EQ(paths::daemonSocket(), "/var/run/qxnetmgr");
    ::unsetenv("CORVILO_ROOT");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(paths::userDataDir(), "/data/corvilo");
    EXPECT_EQ(paths::system("/etc/x"), "/etc/x");
}

TEST(Paths, DesktopEntryFoldersFollowTheDataFoldersUnderTheRoot)
{
    ::setenv("CORVILO_ROOT", "/tmp/croot", 1);
    ::setenv("XDG_DATA_HOME", "/home/ann/data", 1);
    ::unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(paths::desktopEntryDirs(),
              QStringList({"/tmp/croot/home/ann/data/applications", "/tmp/croot/usr/local/share/applications",
                           "/tmp/croot/usr/share/applications"}));
    ::setenv("XDG_DATA_DIRS", "/opt/share/:relative::/usr/share", 1);
    EXPECT_EQ(paths::desktopEntryDirs(),
              QStringList({"/tmp/croot/home/ann/data/applications", "/tmp/croot/opt/share/applications",
                           "/tmp/croot/usr/share/applications"}));
    EXPECT_TRUE(paths::daemonStartScript().startsWith("/tmp/croot/"));
    EXPECT_TRUE(paths::daemonStartScript().endsWith("/init.d/qxnetmgrd"));
    EXPECT_TRUE(paths::applicationsDir().startsWith("/tmp/croot/"));
    EXPECT_TRUE(paths::applicationsDir().endsWith("/bin"));
    ::unsetenv("XDG_DATA_DIRS");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("CORVILO_ROOT");
}

TEST(Paths, AStateFolderThatIsNotOurOwnAndClosedIsMovedAside)
{
    using corvilo::paths::OwnedDirectory;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    const QByteArray nativeBase = QFile::encodeName(base);
    ASSERT_EQ(::mkdir((nativeBase + "/own").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((nativeBase + "/open").constData(), 0777), 0);
    ASSERT_EQ(::chmod((nativeBase + "/open").constData(), 0777), 0);
    ASSERT_EQ(::mkfifo((nativeBase + "/fifo").constData(), 0644), 0);
    ASSERT_EQ(::symlink((nativeBase + "/own").constData(), (nativeBase + "/link").constData()), 0);
    struct Case {
        const char* name;
        OwnedDirectory expected;
    };
    for (const Case& c : {Case{"missing/below", OwnedDirectory::Ready}, Case{"own", OwnedDirectory::Ready},
                          Case{"open", OwnedDirectory::Replaced}, Case{"fifo", OwnedDirectory::Replaced},
                          Case{"link", OwnedDirectory::Replaced}}) {
        const QString path = base + "/" + c.name;
        QString reason;
        EXPECT_EQ(corvilo::paths::ensureOwnedDirectory(path, 0700, &reason), c.expected) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
        if (c.expected == OwnedDirectory::Replaced) {
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_EQ(::lstat(QFile::encodeName(path + ".refused-1").constData(), &st), 0) << c.name;
        }
    }
    // The symbolic link was moved, not followed: its target is as it was.
    struct stat target {};
    ASSERT_EQ(::stat((nativeBase + "/link.refused-1").constData(), &target), 0);
    EXPECT_TRUE(S_ISDIR(target.st_mode));

    // Shared folders: ours or root's are trusted, a file or another user's is not.
    EXPECT_TRUE(corvilo::paths::isTrustedSharedDirectory(base + "/own"));
    EXPECT_FALSE(corvilo::paths::isTrustedSharedDirectory(base + "/fifo.refused-1"));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((nativeBase + "/own").constData(), 65534, 65534), 0);
        QString reason;
        EXPECT_FALSE(corvilo::paths::isTrustedSharedDirectory(base + "/own", &reason));
        EXPECT_EQ(reason, "it belongs to user 65534");
        EXPECT_EQ(corvilo::paths::ensureOwnedDirectory(base + "/own", 0755), OwnedDirectory::Replaced);
    }
}

TEST(Paths, TheUserDataFolderIsMadeOnceAndRefusedWhenItIsNotTheUsers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::setenv("CORVILO_ROOT", QFile::encodeName(dir.path()).constData(), 1);
    ::setenv("XDG_DATA_HOME", "/home/ann/.local/share", 1);
    const QString folder = paths::userDataDir();
    const QByteArray native = QFile::encodeName(folder);
    auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };

    // A fresh home: the folder and its missing parents are made, closed to others.
    QString reason;
    ASSERT_TRUE(paths::ensureUserDataDir(&reason)) << reason.toStdString();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(dir.path() + "/home/ann/.local/share"), 0700u);
    // An existing folder of the user is taken as it is.
    ASSERT_EQ(::chmod(native.constData(), 0750), 0);
    EXPECT_TRUE(paths::ensureUserDataDir());
    EXPECT_EQ(modeOf(folder), 0750u);

    ASSERT_EQ(::rmdir(native.constData()), 0);
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(paths::ensureUserDataDir(&reason));
    EXPECT_EQ(reason, "it is not a folder");
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), native.constData()), 0);
    EXPECT_FALSE(paths::ensureUserDataDir(&reason)) << "a link is not followed";
    ASSERT_TRUE(QFile::remove(folder));
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
        ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        EXPECT_FALSE(paths::ensureUserDataDir(&reason));
        EXPECT_EQ(reason, "it belongs to user 65534");
    }
    ::unsetenv("CORVILO_ROOT");
    ::unsetenv("XDG_DATA_HOME");
}
