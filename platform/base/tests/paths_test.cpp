#include "corvilo/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
