#include "serial_fixture.h"

#include "corvilo/serial/port.h"

#include <QProcess>

#include <csignal>

using namespace corvilo::serial;
using serialtest::asNobody;
using serialtest::SerialRoot;

namespace {

class Locks : public SerialRoot {
protected:
    PortOwner kit{QStringLiteral("device kit")};
    PortOwner sms{QStringLiteral("SMS engine")};
};

// A child that lives until killed; reaped by its destructor.
struct Sleeper {
    pid_t pid = ::fork();
    Sleeper()
    {
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    void reap()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Sleeper() { reap(); }
};

QByteArray pidText(pid_t pid) { return QByteArray::number(pid).rightJustified(10, ' ') + '\n'; }

}  // namespace

TEST_F(Locks, SameOwnerNestsOtherOwnersAreRefusedAndNamed)
{
    PortClaim first = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit);
    ASSERT_TRUE(first);
    EXPECT_EQ(lockText("ttyUSB0"), pidText(::getpid()));  // the ten-column form pppd reads
    PortClaim nested = PortLock::tryClaim(root.path() + "/dev/ttyUSB0", kit);  // a node names its tty
    ASSERT_TRUE(nested);

    Holder busy;
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), sms, &busy));
    EXPECT_EQ(busy.text(), "ttyUSB0 is in use by device kit");
    ASSERT_TRUE(PortLock::holder(QStringLiteral("ttyUSB0")));
    EXPECT_EQ(PortLock::holder(QStringLiteral("ttyUSB0"))->owner, "device kit");
    EXPECT_TRUE(PortLock::tryClaim(QStringLiteral("ttyUSB1"), sms));  // another port is free

    nested.release();
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), sms));  // one hold is left
    PortClaim moved = std::move(first);
    EXPECT_FALSE(first);
    moved.release();
    EXPECT_FALSE(QFile::exists(lockFile("ttyUSB0")));
    EXPECT_FALSE(PortLock::holder(QStringLiteral("ttyUSB0")));
    EXPECT_TRUE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), sms));

    // Names that are not a tty are refused; "pts/7" is keyed as "pts_7".
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("../etc/passwd"), kit));
    EXPECT_FALSE(PortLock::tryClaim(QString(), kit));
    PortClaim pts = PortLock::tryClaim(QStringLiteral("/dev/pts/7"), kit);
    ASSERT_TRUE(pts);
    EXPECT_EQ(pts.tty(), "pts/7");
    EXPECT_TRUE(QFile::exists(lockFile("pts_7")));
}

TEST_F(Locks, ExistingLockFiles)
{
    Sleeper live;
    Sleeper gone;
    const pid_t gonePid = gone.pid;
    gone.reap();
    const bool asRoot = ::geteuid() == 0;
    struct Row {
        const char* what;
        QByteArray text;
        bool nobodysFile;
        bool claimed;
    };
    const Row rows[] = {
        {"a reaped child's pid: stale", pidText(gonePid), false, true},
        {"a live child's pid: busy", pidText(live.pid), false, false},
        {"empty: busy", QByteArray(), false, false},
        {"not a number: busy", "pppd\n", false, false},
        {"our own pid without an entry: ours", pidText(::getpid()), false, true},
        {"root's file naming pid 1: busy", pidText(1), false, false},
        {"a user's file naming pid 1: squatting, stale", pidText(1), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.nobodysFile && !asRoot)
            continue;
        writeLock("ttyUSB0", row.text);
        if (row.nobodysFile) {
            ASSERT_EQ(::chown(QFile::encodeName(lockFile("ttyUSB0")).constData(), 65534, 65534), 0);
        }
        Holder busy;
        PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &busy);
        EXPECT_EQ(bool(c), row.claimed) << qPrintable(busy.text());
        if (row.claimed) {
            EXPECT_EQ(lockText("ttyUSB0"), pidText(::getpid()));
            c.release();
            EXPECT_FALSE(QFile::exists(lockFile("ttyUSB0")));
        } else {
            EXPECT_TRUE(QFile::exists(lockFile("ttyUSB0")));  // another's file is left alone
            ASSERT_TRUE(PortLock::holder(QStringLiteral("ttyUSB0")));
            EXPECT_EQ(PortLock::holder(QStringLiteral("ttyUSB0"))->text(), busy.text());
        }
        QFile::remove(lockFile("ttyUSB0"));
    }
    // The live child is named by its program and pid; an unreadable file by its path.
    writeLock("ttyUSB0", pidText(live.pid));
    Holder busy;
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &busy));
    EXPECT_EQ(busy.pid, live.pid);
    EXPECT_FALSE(busy.program.isEmpty());
    EXPECT_EQ(busy.text(), QStringLiteral("ttyUSB0 is in use by %1 (pid %2)").arg(busy.program).arg(live.pid));
    writeLock("ttyUSB0", "");
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &busy));
    EXPECT_EQ(busy.text(), "ttyUSB0 is locked by " + lockFile("ttyUSB0"));
}

TEST_F(Locks, LockFoldersOtherUsersShapeBlockNothing)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to act as another user (the test command runs as root)";
    // The kit's old folder, made first by another user, is no longer looked at.
    EXPECT_EQ(asNobody([&] { return ::mkdir(QFile::encodeName(lockDir() + "/corvilo").constData(), 0755); }), 0);
    EXPECT_TRUE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit));

    // A stale file of another user that the sticky folder keeps `nobody` from removing, and a
    // lock folder `nobody` cannot write: the claim holds without a file of its own.
    Sleeper gone;
    const pid_t gonePid = gone.pid;
    gone.reap();
    writeLock("ttyUSB1", pidText(gonePid));
    EXPECT_EQ(asNobody([] {
        PortOwner owner(QStringLiteral("device kit"));
        PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB1"), owner);
        PortOwner other(QStringLiteral("SMS engine"));
        return c && !PortLock::tryClaim(QStringLiteral("ttyUSB1"), other) ? 0 : 1;
    }), 0);
    EXPECT_EQ(lockText("ttyUSB1"), pidText(gonePid));
    ASSERT_EQ(::chmod(QFile::encodeName(lockDir()).constData(), 0755), 0);
    EXPECT_EQ(asNobody([] {
        PortOwner owner(QStringLiteral("device kit"));
        return PortLock::tryClaim(QStringLiteral("ttyUSB2"), owner) ? 0 : 1;
    }), 0);
    EXPECT_FALSE(QFile::exists(lockFile("ttyUSB2")));
}

TEST_F(Locks, LentClaimKeepsOurOwnersOutAndLeavesTheFileToTheDialer)
{
    ASSERT_GE(pty("ttyUSB0"), 0);
    PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit);
    ASSERT_TRUE(c);
    {
        int error = 0;
        auto port = Port::open(c, {}, &error);
        ASSERT_TRUE(port) << error;
        EXPECT_FALSE(c.lend(QStringLiteral("dial-up link")));  // not while it is open
    }
    ASSERT_TRUE(c.lend(QStringLiteral("dial-up link")));
    EXPECT_FALSE(QFile::exists(lockFile("ttyUSB0")));
    Holder busy;
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), sms, &busy));
    EXPECT_EQ(busy.text(), "ttyUSB0 is lent to the dial-up link");

    // While the dialer holds its own file, the port cannot be taken back.
    Sleeper dialer;
    writeLock("ttyUSB0", pidText(dialer.pid));
    int error = 0;
    EXPECT_FALSE(Port::open(c, {}, &error, &busy));
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(busy.pid, dialer.pid);
    EXPECT_TRUE(c.isLent());

    // The dialer has ended: opening takes the claim back with a file of ours.
    dialer.reap();
    auto port = Port::open(c, {}, &error);
    ASSERT_TRUE(port) << error;
    EXPECT_FALSE(c.isLent());
    EXPECT_EQ(lockText("ttyUSB0"), pidText(::getpid()));
}

TEST_F(Locks, AnotherProcessHoldsThePortUntilItDies)
{
    ASSERT_GE(pty("ttyUSB0"), 0);
    QProcess holder;
    holder.start(QStringLiteral(PORT_HOLDER), {QStringLiteral("ttyUSB0"), QStringLiteral("open")});
    ASSERT_TRUE(holder.waitForStarted());
    QByteArray said;
    while (!said.contains("open") && !said.contains("failed") && holder.waitForReadyRead(10000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held\nopen")) << said.constData();

    Holder busy;
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &busy));
    EXPECT_EQ(busy.text(), QStringLiteral("ttyUSB0 is in use by serial_port_holder (pid %1)").arg(holder.processId()));
    // TIOCEXCL: another user's plain open of the node fails.
    if (::geteuid() == 0) {
        const QByteArray node = QFile::encodeName(ptsPath);
        ASSERT_EQ(::chmod(node.constData(), 0666), 0);
        EXPECT_EQ(asNobody([&] {
            const int fd = ::open(node.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            return fd < 0 && errno == EBUSY ? 0 : 1;
        }), 0);
    }

    // Killed, it leaves its file behind: stale, the next claim takes it.
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(lockFile("ttyUSB0")));
    PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit);
    ASSERT_TRUE(c);
    int error = 0;
    EXPECT_TRUE(Port::open(c, {}, &error)) << error;
}
