#include "QXGsmKit/SerialGsmKit.h"
#include "corvilo/serial/lock.h"

#include "corvilo/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qxgsm;

namespace {

class KitLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { ::unsetenv("CORVILO_ROOT"); }

    // Starts a second process that takes the lock; true once it holds it.
    bool holdElsewhere(QProcess& p, const char* kind, const QString& name)
    {
        p.start(QStringLiteral(LOCK_HOLDER), {QString::fromLatin1(kind), name, QStringLiteral("5")});
        return p.waitForStarted() && p.waitForReadyRead(10000) && p.readLine().trimmed() == "held";
    }
    static void release(QProcess& p)
    {
        p.closeWriteChannel();
        p.waitForFinished(10000);
    }

    QTemporaryDir root;
};

}  // namespace

TEST_F(KitLocks, DeviceLockHoldsAcrossProcessesAndRespectsTheTimeOut)
{
    SerialGsmKit kit;
    QProcess other;
    ASSERT_TRUE(holdElsewhere(other, "device", "ttyUSB0"));
    EXPECT_TRUE(kit.isDeviceLocked("ttyUSB0"));

    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(kit.acquireDeviceLockEx("ttyUSB0", 0.3, true));
    EXPECT_GE(t.elapsed(), 280);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(kit.unlockDeviceLock("ttyUSB0"));  // not ours to release
    EXPECT_TRUE(kit.acquireDeviceLockEx("ttyUSB1", 0.0, true));  // another device is free

    // Freed while we wait: the wait ends with the lock.
    t.restart();
    release(other);
    EXPECT_TRUE(kit.acquireDeviceLockEx("ttyUSB0", 5.0, true));
    EXPECT_LT(t.elapsed(), 5000);

    // Now we hold it: the other process cannot have it.
    QProcess late;
    late.start(QStringLiteral(LOCK_HOLDER), {"device", "ttyUSB0", "0.2"});
    ASSERT_TRUE(late.waitForFinished(10000));
    EXPECT_EQ(late.readAllStandardOutput().trimmed(), "busy");
}

TEST_F(KitLocks, HeldLockIsCountedWithinTheProcess)
{
    SerialGsmKit kit;
    EXPECT_FALSE(kit.isDeviceLocked("ttyUSB0"));
    EXPECT_TRUE(kit.acquireDeviceLockEx("ttyUSB0", 0.0, true));
    EXPECT_TRUE(kit.acquireDeviceLockEx("ttyUSB0", 0.0, true));  // taken twice in a row
    EXPECT_TRUE(kit.unlockDeviceLock("ttyUSB0"));
    EXPECT_TRUE(kit.isDeviceLocked("ttyUSB0"));                  // one hold is left

    QProcess other;
    other.start(QStringLiteral(LOCK_HOLDER), {"device", "ttyUSB0", "0"});
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_EQ(other.readAllStandardOutput().trimmed(), "busy");

    EXPECT_TRUE(kit.unlockDeviceLock("ttyUSB0"));
    EXPECT_FALSE(kit.isDeviceLocked("ttyUSB0"));
    EXPECT_FALSE(kit.unlockDeviceLock("ttyUSB0"));               // one unlock too many
}

TEST_F(KitLocks, ExternalAndDeviceLockOfATtyAreOneLock)
{
    SerialGsmKit kit;
    QProcess other;
    ASSERT_TRUE(holdElsewhere(other, "external", "ttyUSB2"));
    EXPECT_FALSE(kit.acquireExternalDeviceLockWithTimeout("ttyUSB2", 0.1));
    EXPECT_FALSE(kit.acquireDeviceLockEx("ttyUSB2", 0.0, true));  // refused, the holder named
    const auto holder = corvilo::serial::PortLock::holder(QStringLiteral("ttyUSB2"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->text(), QStringLiteral("ttyUSB2 is in use by qxgsmkit_lock_holder (pid %1)").arg(other.processId()));
    release(other);
    EXPECT_TRUE(kit.acquireExternalDeviceLockWithTimeout("ttyUSB2", 2.0));
    EXPECT_TRUE(kit.acquireDeviceLockEx("ttyUSB2", 0.0, true));  // the kit's own holds nest
    EXPECT_TRUE(kit.unlockExternalDeviceLock("ttyUSB2"));
    EXPECT_TRUE(kit.unlockDeviceLock("ttyUSB2"));
    EXPECT_FALSE(kit.isDeviceLocked("ttyUSB2"));
    // Names that are not a tty lock nothing, and nothing is written outside the lock folder.
    EXPECT_FALSE(kit.acquireExternalDeviceLockWithTimeout("../../etc/x", 0.0));
    EXPECT_EQ(QDir(root.path() + "/run/lock").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(KitLocks, SharedFoldersAnotherUserMadeFirst)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to act as another user (the test command runs as root)";
    // /run/lock as the system has it: open to all, sticky.
    const QString lockParent = root.path() + "/run/lock";
    ASSERT_TRUE(QDir().mkpath(lockParent));
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.path() + "/run").constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(lockParent).constData(), 01777), 0);
    // The old lock folder, made first by another user, no longer blocks the device lock.
    const QByteArray folder = QFile::encodeName(lockParent + "/corvilo");
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        const bool made = ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::mkdir(folder.constData(), 0755) == 0;
        ::_exit(made ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(squatter, &status, 0), squatter);
    ASSERT_EQ(status, 0);
    SerialGsmKit kit;
    EXPECT_TRUE(kit.acquireDeviceLockEx("ttyUSB0", 0.0, true));
    EXPECT_TRUE(QFileInfo::exists(lockParent + "/LCK..ttyUSB0"));
    EXPECT_TRUE(kit.unlockDeviceLock("ttyUSB0"));

    // The connect-script folder, made by another user while its parent was open to all: no
    // script is written into it.
    const QString shared = QFileInfo(corvilo::paths::connectScriptDir()).path();
    ASSERT_TRUE(shared.startsWith(root.path()));
    ASSERT_TRUE(QDir().mkpath(shared));
    for (const char* d : {"/var", "/var/lib"})
        ASSERT_EQ(::chmod(QFile::encodeName(root.path() + d).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QByteArray connect = QFile::encodeName(corvilo::paths::connectScriptDir());
    const pid_t other = ::fork();
    if (other == 0) {
        const bool made = ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::mkdir(connect.constData(), 0777) == 0 &&
                          ::chmod(connect.constData(), 0777) == 0;
        ::_exit(made ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_EQ(status, 0);
    QString path;
    EXPECT_FALSE(kit.startConnectInitEx(0, "ttyUSB0", "AT", {}, [](QXGsmStatusEvents, void*, const QVariantList&) {},
                                        nullptr, &path));
    EXPECT_TRUE(QDir(QFile::decodeName(connect)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
