/*
 * Checks who gets a serial port when owners in one process, other processes and other users
 * compete for it through the registry, lock files, the node's rights and the open tty. Rivals are
 * made by forking: Sleeper supplies a live or reaped pid, SleeperAs leaves files behind as another
 * user and stays alive, and asUser() and asNobody() make an attempt as one and report by exit
 * status. Tests built wholly on acting as another user fail without root, while single rows and
 * checks that need it are left out.
 */
#include "serial_fixture.h"

#include "corvilo/serial/port.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/xattr.h>

using namespace corvilo::serial;
using serialtest::asNobody;
using serialtest::SerialRoot;

namespace {

// Both owners live in this process, so a refusal between them has to come from the registry: a
// lock file would name the same pid for either.
class Locks : public SerialRoot {
protected:
    PortOwner kit{QStringLiteral("device kit")};
    PortOwner sms{QStringLiteral("SMS engine")};
};

// A child that lives until killed; reaped by its destructor.
struct Sleeper {
    // The fork runs in the member initializer, so the child enters the constructor body with pid 0
    // and stays there until killed.
    pid_t pid = ::fork();
    Sleeper()
    {
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    // The wait after the kill matters: an unreaped child is a zombie whose pid still exists, so it
    // could not serve as a dead one. Setting pid to -1 makes the destructor's later call do
    // nothing.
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

// Pads the pid on the left to ten columns and adds a line feed: 1234 becomes six spaces, the four
// digits and the line feed, 11 bytes.
QByteArray pidText(pid_t pid) { return QByteArray::number(pid).rightJustified(10, ' ') + '\n'; }

constexpr uid_t kNobody = 65534;
constexpr uid_t kThirdUser = 65533;

// A process of another user that runs `setup` (true: done) and then lives until killed.
struct SleeperAs {
    // `ready` is true only if the fork, the change of user and setup all succeeded, so tests
    // assert it before they rely on what the child left. The child lives until this object is
    // destroyed, and a pid it wrote into a file names a live process until then.
    pid_t pid = -1;
    bool ready = false;
    template <typename Fn>
    SleeperAs(uid_t uid, Fn setup)
    {
        int ready_[2];
        if (::pipe(ready_) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready_[0]);
            // The groups go first and the uid last: after setuid() to an ordinary user the process
            // may no longer change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(100);
            const char ok = setup() ? 1 : 0;
            if (::write(ready_[1], &ok, 1) != 1)
                ::_exit(101);
            ::pause();
            ::_exit(0);
        }
        ::close(ready_[1]);
        // The parent's write end is closed by now, so a child that exits early gives end of file
        // here and `ready` stays false; otherwise the read would block.
        char ok = 0;
        ready = pid > 0 && ::read(ready_[0], &ok, 1) == 1 && ok;
        ::close(ready_[0]);
    }
    ~SleeperAs()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Runs fn in a child of another user; the child's exit status (fn's result).
template <typename Fn>
int asUser(uid_t uid, Fn fn)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(100);
        ::_exit(fn());
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // 100 means the user could not be changed and 200 that the child did not exit normally, so fn
    // has to keep to other values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

bool writeFile(const QByteArray& path, const QByteArray& text, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0)
        return false;
    // fchmod() restores the bits the umask may have cut: 0666 under umask 022 is created as 0644.
    const bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Sets a node's access ACL: the entries beyond owner, group and others, with their mask.
bool setAcl(const QByteArray& node, const std::vector<posix_acl_xattr_entry>& named, unsigned mask)
{
    struct stat st {};
    if (::stat(node.constData(), &st) != 0)
        return false;
    // The kernel accepts the entries in tag order: owner, named users, group, named groups, mask,
    // others. Hence the two passes over `named`.
    std::vector<posix_acl_xattr_entry> entries;
    const auto add = [&](unsigned tag, unsigned perm, unsigned id) {
        entries.push_back({htole16(tag), htole16(perm), htole32(id)});
    };
    // The base entries come from the mode: 0640 gives 6, 4 and 0. The node must not have an ACL
    // yet, because with one the group bits of the mode show the mask.
    add(ACL_USER_OBJ, (st.st_mode >> 6) & 7, ACL_UNDEFINED_ID);
    for (const posix_acl_xattr_entry& e : named)
        if (e.e_tag == ACL_USER)
            add(ACL_USER, e.e_perm, e.e_id);
    add(ACL_GROUP_OBJ, (st.st_mode >> 3) & 7, ACL_UNDEFINED_ID);
    for (const posix_acl_xattr_entry& e : named)
        if (e.e_tag == ACL_GROUP)
            add(ACL_GROUP, e.e_perm, e.e_id);
    add(ACL_MASK, mask, ACL_UNDEFINED_ID);
    add(ACL_OTHER, st.st_mode & 7, ACL_UNDEFINED_ID);
    // The value is a 4-byte header followed by 8-byte entries: one named entry makes five in all,
    // 44 bytes.
    QByteArray value(sizeof(posix_acl_xattr_header), '\0');
    const posix_acl_xattr_header header{htole32(POSIX_ACL_XATTR_VERSION)};
    std::memcpy(value.data(), &header, sizeof header);
    value.append(reinterpret_cast<const char*>(entries.data()), qsizetype(entries.size() * sizeof entries[0]));
    return ::setxattr(node.constData(), "system.posix_acl_access", value.constData(), size_t(value.size()), 0) == 0;
}

}  // namespace

// Holds are counted: `first` and `nested` make two, nested.release() leaves one, and the move
// passes that one on without adding another. So moved.release() is the call that removes the file
// and frees the port.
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
    // Copied first, because reap() sets gone.pid to -1.
    const pid_t gonePid = gone.pid;
    gone.reap();
    const bool asRoot = ::geteuid() == 0;
    struct Row {
        const char* what;
        QByteArray text;
        bool nobodysFile;
        bool claimed;
    };
    // Text without a pid is busy while fresh and stale at a minute old; a fresh file may belong to
    // an owner who has not written the pid yet.
    const Row rows[] = {
        {"a reaped child's pid: stale", pidText(gonePid), false, true},
        {"a live child's pid: busy", pidText(live.pid), false, false},
        {"empty: busy", QByteArray(), false, false},
        {"not a number: busy", "pppd\n", false, false},
        {"empty and a minute old: stale", QByteArray(), false, true},
        {"not a number and a minute old: stale", "pppd\n", false, true},
        {"our own pid without an entry: ours", pidText(::getpid()), false, true},
        {"root's file naming pid 1: busy", pidText(1), false, false},
        {"a user's file naming pid 1: squatting, stale", pidText(1), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.nobodysFile && !asRoot)
            continue;
        writeLock("ttyUSB0", row.text);
        // The word "old" in the label is what back-dates the file, so rewording a label can change
        // what its row tests.
        if (std::strstr(row.what, "old")) {
            const struct timespec aMinuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lockFile("ttyUSB0")).constData(), aMinuteAgo, 0), 0);
        }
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
            // A refused claim and a separate holder() query must describe the same holder.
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
    // Inside the child a second owner is refused although no file carries the child's pid, so the
    // registry alone holds the claim. Status 0 means that both the claim and the refusal came out
    // as expected.
    EXPECT_EQ(asNobody([] {
        PortOwner owner(QStringLiteral("device kit"));
        PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB1"), owner);
        PortOwner other(QStringLiteral("SMS engine"));
        return c && !PortLock::tryClaim(QStringLiteral("ttyUSB1"), other) ? 0 : 1;
    }), 0);
    EXPECT_EQ(lockText("ttyUSB1"), pidText(gonePid));
    // Mode 0755 leaves writing to the folder's owner, so the child with the other uid cannot
    // create a lock file.
    ASSERT_EQ(::chmod(QFile::encodeName(lockDir()).constData(), 0755), 0);
    EXPECT_EQ(asNobody([] {
        PortOwner owner(QStringLiteral("device kit"));
        return PortLock::tryClaim(QStringLiteral("ttyUSB2"), owner) ? 0 : 1;
    }), 0);
    EXPECT_FALSE(QFile::exists(lockFile("ttyUSB2")));
}

// Lending removes our lock file while the registry goes on refusing other owners here, which
// leaves the name free for a dialer in another process to write its own.
TEST_F(Locks, LentClaimKeepsOurOwnersOutAndLeavesTheFileToTheDialer)
{
    ASSERT_GE(pty("ttyUSB0"), 0);
    PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit);
    ASSERT_TRUE(c);
    {
        int error = 0;
        // The port closes at the end of this inner scope, and the lend() that follows it depends
        // on that.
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
    // portOpening() refuses before the node is opened, and the claim has to stay lent so that a
    // later open can still take it back.
    EXPECT_FALSE(Port::open(c, {}, &error, &busy));
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(busy.pid, dialer.pid);
    EXPECT_TRUE(c.isLent());

    // The dialer has ended: opening takes the claim back with a file of ours.
    dialer.reap();
    // The dialer's file is still there, but its pid is dead, so the file is stale and gets
    // replaced.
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
    // Output can arrive in pieces, so it is gathered until one of the two final words shows. Ten
    // seconds without output also end the loop, and the assertion below then prints what did
    // arrive.
    while (!said.contains("open") && !said.contains("failed") && holder.waitForReadyRead(10000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held\nopen")) << said.constData();

    Holder busy;
    EXPECT_FALSE(PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &busy));
    EXPECT_EQ(busy.text(), QStringLiteral("ttyUSB0 is in use by serial_port_holder (pid %1)").arg(holder.processId()));
    // TIOCEXCL: another user's plain open of the node fails.
    if (::geteuid() == 0) {
        // Mode 0666 rules out a refusal by permission bits, so EBUSY points to the exclusive mark.
        // Root could not make this check, because a process with CAP_SYS_ADMIN may open an
        // exclusive tty.
        const QByteArray node = QFile::encodeName(ptsPath);
        ASSERT_EQ(::chmod(node.constData(), 0666), 0);
        EXPECT_EQ(asNobody([&] {
            const int fd = ::open(node.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            return fd < 0 && errno == EBUSY ? 0 : 1;
        }), 0);
    }

    // Killed, it leaves its file behind: stale, the next claim takes it.
    ::kill(pid_t(holder.processId()), SIGKILL);
    // Waiting also reaps the process, so its pid is gone when the next claim reads the file.
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(lockFile("ttyUSB0")));
    PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit);
    ASSERT_TRUE(c);
    int error = 0;
    EXPECT_TRUE(Port::open(c, {}, &error)) << error;
}

// A program that ends by exit() while it still holds a port takes its lock file with it.
TEST_F(Locks, ExitWithAClaimHeldLeavesNoLockFile)
{
    ASSERT_GE(pty("ttyUSB0"), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The claim is on the heap and is not deleted, so its destructor does not run. The file
        // has to go through clean-up started by std::exit(), which runs exit handlers and static
        // destructors where _exit() would not.
        static PortClaim* held = new PortClaim(PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit));
        std::exit(*held && QFile::exists(lockFile("ttyUSB0")) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Without this check a child that failed to claim, and so made no file, would pass the last
    // expectation.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child could not claim the port";
    EXPECT_FALSE(QFile::exists(lockFile("ttyUSB0")));
}

// Every shape of file another user can leave in the shared lock folder, by a user who may not
// open the tty and by one who may: only a genuine lock of the latter holds the port.
TEST_F(Locks, OtherUsersLockFilesOfAnyShape)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to act as other users (the test command runs as root)";
    const QByteArray node = QFile::encodeName(root.path() + "/dev/ttyUSB0");  // its rights are what counts
    ASSERT_TRUE(writeFile(node, {}, 0660));
    const QByteArray lock = QFile::encodeName(lockFile("ttyUSB0"));
    // The link row points here. The file names a live process of root, so a claim that followed
    // the link would wrongly find the port busy.
    const QByteArray rootsFile = QFile::encodeName(lockFile("ttyUSB9"));
    Sleeper rootsProcess;
    ASSERT_TRUE(writeFile(rootsFile, pidText(rootsProcess.pid)));
    SleeperAs thirdUsersProcess(kThirdUser, [] { return true; });
    ASSERT_TRUE(thirdUsersProcess.ready);

    enum class Shape { Empty, Word, Link, Fifo, Unreadable, OwnPid, ThirdUsersPid, RootsPid };
    struct Row {
        const char* what;
        Shape shape;
        bool old;            // written a minute ago
        bool thirdUserReads; // the claim is tried by a third user, who cannot read nobody's 0600 file
        // Applies when nobody may open the tty; when nobody may not, the port is expected to be
        // free in every row.
        bool busyIfItsOwnerMayOpen;
    };
    const Row rows[] = {
        {"empty", Shape::Empty, false, false, true},
        {"empty, a minute old", Shape::Empty, true, false, false},
        {"not a number", Shape::Word, false, false, true},
        {"not a number, a minute old", Shape::Word, true, false, false},
        {"a link to root's lock of a live process", Shape::Link, false, false, false},
        {"a FIFO", Shape::Fifo, false, false, false},
        {"unreadable to the claimer", Shape::Unreadable, false, true, false},
        {"naming its own live process", Shape::OwnPid, false, false, true},
        {"naming its own live process, read by a third user", Shape::OwnPid, false, true, true},
        {"naming a live process of a third user", Shape::ThirdUsersPid, false, false, false},
        {"naming a live process of root", Shape::RootsPid, false, false, true},
    };
    for (const bool ownerMayOpen : {false, true}) {
        // The node's mode is 0660, so handing its group to nobody gives that user read and write;
        // with group 0 nobody falls under the others' bits, which are 0.
        ASSERT_EQ(::chown(node.constData(), 0, ownerMayOpen ? kNobody : 0), 0);  // nobody's own group
        for (const Row& row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 (nobody %2 open the tty)").arg(row.what, ownerMayOpen ? "may" : "may not").toStdString());
            const pid_t rootsPid = rootsProcess.pid, thirdsPid = thirdUsersProcess.pid;
            // The squatter lives until the end of its row, so the pid it writes for OwnPid is a
            // live one. getpid() runs in the child and gives the child's pid.
            SleeperAs squatter(kNobody, [&] {
                switch (row.shape) {
                case Shape::Empty: return writeFile(lock, {});
                case Shape::Word: return writeFile(lock, "pppd\n");
                case Shape::Link: return ::symlink(rootsFile.constData(), lock.constData()) == 0;
                case Shape::Fifo: return ::mkfifo(lock.constData(), 0644) == 0;
                case Shape::Unreadable: return writeFile(lock, pidText(::getpid()), 0600);
                case Shape::OwnPid: return writeFile(lock, pidText(::getpid()));
                case Shape::ThirdUsersPid: return writeFile(lock, pidText(thirdsPid));
                case Shape::RootsPid: return writeFile(lock, pidText(rootsPid));
                }
                return false;
            });
            ASSERT_TRUE(squatter.ready);
            if (row.old) {
                const struct timespec aMinuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, lock.constData(), aMinuteAgo, AT_SYMLINK_NOFOLLOW), 0);
            }
            const bool busy = ownerMayOpen && row.busyIfItsOwnerMayOpen;
            if (row.thirdUserReads) {
                // The sticky folder keeps nobody's file; the third user's claim holds without one.
                const int claimed = asUser(kThirdUser, [] {
                    PortOwner owner(QStringLiteral("SMS engine"));
                    return PortLock::tryClaim(QStringLiteral("ttyUSB0"), owner) ? 0 : 1;
                });
                // The child returns 0 for a claim and 1 for a refusal; 100 or 200 from a failed
                // helper matches neither.
                EXPECT_EQ(claimed, busy ? 1 : 0);
            } else {
                Holder holder;
                PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &holder);
                EXPECT_EQ(!c, busy) << qPrintable(holder.text());
                if (c) {
                    EXPECT_EQ(lockText("ttyUSB0"), pidText(::getpid()));  // replaced by ours
                }
                if (busy && row.shape == Shape::OwnPid) {
                    EXPECT_EQ(holder.pid, squatter.pid);
                }
                if (busy && row.shape == Shape::Empty) {
                    EXPECT_EQ(holder.text(), "ttyUSB0 is locked by " + lockFile("ttyUSB0"));
                }
                // Someone must be reported in both outcomes: the squatter when the port is busy,
                // or our own claim, which is still held here.
                EXPECT_EQ(PortLock::holder(QStringLiteral("ttyUSB0")).has_value(), busy || bool(c));
            }
            ::unlink(lock.constData());
        }
    }
}

// Another user who may not open the tty plants a file naming a live process of theirs again as
// soon as the name is free: each claim still gets its own file, and the planted one goes.
TEST_F(Locks, AFilePlantedAgainAsSoonAsItGoesBlocksNothing)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to act as another user (the test command runs as root)";
    const QByteArray node = QFile::encodeName(root.path() + "/dev/ttyUSB0");
    ASSERT_TRUE(writeFile(node, {}, 0600));
    const QByteArray dir = QFile::encodeName(lockDir());
    const QByteArray lock = QFile::encodeName(lockFile("ttyUSB0"));
    // The counter is raised in forked processes, so it lies in a shared mapping; an ordinary int
    // would be copied at the fork and stay 0 here.
    int* planted = static_cast<int*>(::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(planted, MAP_FAILED);
    *planted = 0;
    int watch = -1;
    const auto plant = [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
        // O_EXCL fails while a file has this name, so the count rises only when a new file was
        // really planted.
        const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool ok = fd >= 0 && ::write(fd, text, 11) == 11;
        if (fd >= 0)
            ::close(fd);
        if (ok)
            __atomic_add_fetch(planted, 1, __ATOMIC_SEQ_CST);
        return ok;
    };
    SleeperAs squatter(kNobody, [&] {
        // The watch is set before the first plant, so changes from then on are queued until the
        // watcher starts to read.
        watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, dir.constData(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE) < 0
            || !plant())
            return false;
        // The parent-death signal ends the watcher when the squatter is killed; SleeperAs knows
        // just the squatter's pid and could not kill it.
        if (::fork() == 0) {  // the watcher; the squatter's pid stays the one named
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) {
                char events[4096];
                if (::read(watch, events, sizeof events) > 0)
                    plant();
            }
        }
        return true;
    });
    ASSERT_TRUE(squatter.ready);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Round 0 needs one plant, round 1 a second and so on, so the claims cannot run ahead of
        // the squatter; 5 seconds without enough plants fail the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return __atomic_load_n(planted, __ATOMIC_SEQ_CST) > round; }, 5000));
        Holder holder;
        PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &holder);
        EXPECT_TRUE(c) << qPrintable(holder.text());
        EXPECT_EQ(lockText("ttyUSB0"), pidText(::getpid()));
    }
    EXPECT_TRUE(QDir(lockDir()).entryList({"LTMP.*"}, QDir::Files | QDir::System).isEmpty());
    ::munmap(planted, sizeof(int));
}

// Who may open the tty, by its owner, group, others' bits and ACL, as the kernel decides.
TEST_F(Locks, ALockCountsWhenItsOwnerMayOpenTheTty)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to act as another user (the test command runs as root)";
    const QByteArray node = QFile::encodeName(root.path() + "/dev/ttyUSB0");
    const QByteArray lock = QFile::encodeName(lockFile("ttyUSB0"));
    using E = posix_acl_xattr_entry;
    struct Row {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::vector<E> acl;  // named entries; none: no ACL
        // Caps the named entries and the group's: an entry of 6 under mask 4 leaves 4, read-only,
        // which is not enough for the lock to count.
        unsigned mask;
        bool counts;
    };
    // One class decides and rights are not added up: with mode 0646 and nobody's group, the
    // group's 4 is used and the others' 6 is not. A matching group entry of 4 in the ACL shuts out
    // the others' 6 in the same way.
    const Row rows[] = {
        {"root's 0600", 0, 0, 0600, {}, 0, false},
        {"nobody's own", kNobody, 0, 0600, {}, 0, true},
        {"nobody's own, read-only", kNobody, 0, 0400, {}, 0, false},
        {"nobody's group", 0, kNobody, 0660, {}, 0, true},
        {"nobody's group, read-only", 0, kNobody, 0640, {}, 0, false},
        {"the others' bits", 0, 0, 0666, {}, 0, true},
        {"nobody's group lacks what the others have", 0, kNobody, 0646, {}, 0, false},
        {"an ACL entry for nobody", 0, 0, 0600, {E{ACL_USER, 6, kNobody}}, 6, true},
        {"an ACL entry for nobody, masked", 0, 0, 0600, {E{ACL_USER, 6, kNobody}}, 4, false},
        {"an ACL entry for another user", 0, 0, 0600, {E{ACL_USER, 6, kThirdUser}}, 6, false},
        {"an ACL entry for nobody's group", 0, 0, 0600, {E{ACL_GROUP, 6, kNobody}}, 6, true},
        {"an ACL entry for nobody's group, read-only, others may", 0, 0, 0606, {E{ACL_GROUP, 4, kNobody}}, 6, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ::unlink(node.constData());
        // The node is made anew for each row, so that no ACL or owner carries over from the one
        // before.
        ASSERT_TRUE(writeFile(node, {}, row.mode));
        ASSERT_EQ(::chown(node.constData(), row.owner, row.group), 0);
        if (!row.acl.empty()) {
            ASSERT_TRUE(setAcl(node, row.acl, row.mask));
        }
        // The lock is the same in all rows, a file naming its live owner, so the node's rights
        // alone decide the result.
        SleeperAs holder(kNobody, [&] { return writeFile(lock, pidText(::getpid())); });
        ASSERT_TRUE(holder.ready);
        Holder busy;
        PortClaim c = PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit, &busy);
        EXPECT_EQ(!c, row.counts);
        if (row.counts) {
            EXPECT_EQ(busy.pid, holder.pid);
        }
        c.release();
        ::unlink(lock.constData());
    }
}
