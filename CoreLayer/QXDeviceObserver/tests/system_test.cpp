/*
 * Checks how mounted volumes are found, how a modem stick in storage mode is unmounted and
 * ejected, and how a process is signalled by name. Commands go to a Runner that records them and
 * starts nothing; the signal test uses a real child. CORVILO_ROOT makes the code under test read
 * its mount table and look for its tools in a temporary directory. Sticks are plugged into a
 * scripted registry, and a fake clock drives the enabler's pass over its waiting devices once a
 * second.
 */
#include "QXSystemHelper.h"
#include "QXZTESerialPortsEnabler.h"
#include "ScriptedRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

struct Runner : QXCommandRunner {
    bool start(const QString& program, const QStringList& arguments) override
    {
        runs << (QStringList{program} + arguments).join(' ');
        return true;
    }
    QStringList runs;
};

struct RootTest : ::testing::Test {
    QTemporaryDir root;
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("CORVILO_ROOT", root.path().toUtf8());
        QDir().mkpath(root.path() + "/proc/self");
    }
    void TearDown() override { qunsetenv("CORVILO_ROOT"); }
    void mountinfo(const QByteArray& text)
    {
        // Opening for writing empties the file, so each call replaces the whole table.
        QFile f(root.path() + "/proc/self/mountinfo");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

}  // namespace

TEST(SystemHelper, ParsesMountInfo)
{
    const QByteArray text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "36 25 11:0 / /media/u/My\\040Disk\\134x rw - iso9660 /dev/sr0 ro\n"
                            "garbage line\n"
                            "37 25 0:5 / /x rw - \n"
                            "\n";
    // \040 is octal for 32, the blank, and \134 for 92, the backslash, so My\040Disk\134x becomes
    // My Disk\x. The line that ends after its dash names no source and is dropped, as are the
    // garbage and the empty one.
    const auto mounts = QXSystemHelper::parseMountInfo(text);
    ASSERT_EQ(mounts.size(), 2);
    EXPECT_EQ(mounts[0].source, "/dev/sda1");
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[1].source, "/dev/sr0");
    EXPECT_EQ(mounts[1].mountPoint, "/media/u/My Disk\\x");
}

TEST_F(RootTest, VolumeNamesByDevicePrefix)
{
    mountinfo("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
              "40 25 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n");
    // The disk name matches its partitions by prefix: sdb finds /dev/sdb1, and the volume name is
    // the last part of the mount point.
    EXPECT_EQ(volumeNameForBSD("sdb"), "STICK");
    EXPECT_EQ(volumeNameForBSD("sdb1"), "STICK");
    EXPECT_EQ(volumeNameForBSD("sr0"), "");
    // An empty name would be a prefix of every device, so it has to give nothing.
    EXPECT_EQ(volumeNameForBSD(""), "");
    // Without udisksctl: one umount per mounted volume, never a shell.
    EXPECT_EQ(QXSystemHelper::unmountDiskCommands("sdb", true),
              (QList<QStringList>{{root.path() + "/usr/bin/umount", "--force", "--", "/media/u/STICK"}}));
    EXPECT_EQ(QXSystemHelper::ejectDiskCommand("sdb"), (QStringList{root.path() + "/usr/bin/eject", "--", "/dev/sdb"}));
}

TEST_F(RootTest, UdisksIsPreferredWhenPresent)
{
    QDir().mkpath(root.path() + "/usr/bin");
    QFile tool(root.path() + "/usr/bin/udisksctl");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    // An empty file will do, as long as it is executable: the tool is looked up here, not run.
    tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(QXSystemHelper::unmountDiskCommands("sr0", false),
              (QList<QStringList>{{root.path() + "/usr/bin/udisksctl", "unmount", "--no-user-interaction",
                                   "--block-device", "/dev/sr0"}}));
}

TEST_F(RootTest, StorageModeStickIsSwitchedOnceItsVolumeIsMounted)
{
    auto registry = std::make_shared<ScriptedRegistry>();
    corvilo::FakeClock clock;
    QXDeviceNotificationCenter center(registry, clock);
    Runner runner;
    QXZTESerialPortsEnabler enabler(center, runner);
    enabler.startEnableSerialPortsForZTEDevices();
    QXDeviceFacts zte = ScriptedRegistry::usb("1-1", 0x19D2, 0x2000, "ZTE CD");
    zte.driverDiskName = "sr0";
    registry->plug(zte);
    mountinfo("");
    clock.advance(corvilo::Millis(3000));   // not mounted yet: tried every second
    EXPECT_TRUE(runner.runs.isEmpty());
    EXPECT_FALSE(enabler.hasHandledAllDevices());
    mountinfo("50 25 11:0 / /media/u/ZTE rw - iso9660 /dev/sr0 ro\n");
    clock.advance(corvilo::Millis(1000));
    // The volume is released before the disk is ejected, so the order of the two commands counts.
    EXPECT_EQ(runner.runs, (QStringList{root.path() + "/usr/bin/umount --force -- /media/u/ZTE",
                                        root.path() + "/usr/bin/eject -- /dev/sr0"}));
    EXPECT_TRUE(enabler.hasHandledAllDevices());
}

TEST(SystemHelper, ReceiverTimesOutOneDevicePerPass)
{
    auto registry = std::make_shared<ScriptedRegistry>();
    corvilo::FakeClock clock;
    QXDeviceNotificationCenter center(registry, clock);
    Runner runner;
    QXZTESerialPortsEnabler enabler(center, runner);
    enabler.setDeviceHandlingTimeout(2.0);
    enabler.startEnableSerialPortsForZTEDevices();
    // Neither stick is given a disk name here, so the time-out of 2 seconds is their way out. The
    // pass at 3 seconds drops one, the pass at 4 the other.
    registry->plug(ScriptedRegistry::usb("1-1", 0x19D2, 0x2000, "A"));
    registry->plug(ScriptedRegistry::usb("1-2", 0x19D2, 0x0040, "B"));
    EXPECT_TRUE(enabler.isExamining());
    clock.advance(corvilo::Millis(3000));   // both over the time-out: only the first goes
    EXPECT_EQ(enabler.pendingDevices().size(), 1);
    clock.advance(corvilo::Millis(1000));
    EXPECT_TRUE(enabler.hasHandledAllDevices());
    EXPECT_TRUE(enabler.isExamining());
    clock.advance(corvilo::Millis(1000));   // the pass that finds nothing stops the timer
    EXPECT_FALSE(enabler.isExamining());
}

TEST(SystemHelper, SignalsProcessesByName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Random, so that no other process is hit, and 14 characters long, within the 15 that Linux
    // keeps of a process name.
    const QString name = "qxsig-" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString program = dir.filePath(name);
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    QProcess child;
    child.start(program, {"30"});
    ASSERT_TRUE(child.waitForStarted());
    // An unknown signal name gives -1 and leaves the child running for the next call; otherwise
    // the result is the number of processes signalled.
    EXPECT_EQ(QXSystemHelper::sendSignalToProcess("NOPE", name), -1);
    EXPECT_EQ(QXSystemHelper::sendSignalToProcess("TERM", name), 1);
    ASSERT_TRUE(child.waitForFinished(5000));
    // Qt reports an end by signal as CrashExit, which tells it from sleep running out.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(QXSystemHelper::sendSignalToProcess("TERM", name), 0);
}
