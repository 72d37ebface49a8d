/*
 * Exercises a settings file that is changed in sessions: a session takes the lock, edits a copy in
 * memory, and commits it to disk or drops it. Paths inside the settings may pass through links,
 * which is how a set refers to its services. From a session, apply() carries the current set on
 * into the Setup: keys of a live store, where watchers hear of it. Tests that touch the disk
 * create a TestRoot before any Preferences, so that the default paths lie below it. One test needs
 * root to make files of another user, and one forks to have two processes compete for the lock.
 */
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/preferences.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include "testroot.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvilo::sysconfig;

namespace {

// The mix of a plain string and sub-dictionaries matters to the apply test, which expects them
// under different keys. The password is a byte array, so reading it back also shows that its type
// survives the file.
QVariantMap service(const QString& device)
{
    return QVariantMap{{"UserDefinedName", "Modem"},
                       {"Interface", QVariantMap{{"DeviceName", device}, {"Type", "PPP"}}},
                       {"PPP", QVariantMap{{"AuthPassword", QByteArray("secret")}}}};
}

}  // namespace

TEST(Preferences, FreshRootIsSeededAndCommitIsPrivate)
{
    TestRoot root;
    Preferences p;
    ASSERT_TRUE(p.lock());
    EXPECT_EQ(p.currentSet(), "/Sets/0");
    auto ipv4 = p.value("/Sets/0/Network/Global/IPv4");
    ASSERT_TRUE(ipv4);
    EXPECT_TRUE(ipv4->value("ServiceOrder").toList().isEmpty());
    // The lock call filled in the starting content in memory alone. Merely opening a session must
    // not create settings.
    EXPECT_FALSE(QFileInfo::exists(p.file()));  // nothing is written before a commit

    ASSERT_TRUE(p.setValue("/NetworkServices/A", service("ttyUSB0")));
    ASSERT_TRUE(p.commit());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(p.file()).constData(), &st), 0);
    // The mask drops the file type bits that stat reports along with the mode. The file holds
    // passwords as they are, so nobody but its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(p.file().startsWith(root.path()));

    // This reads the file again instead of asking the session, so it proves what reached the disk.
    auto stored = Preferences::readCommitted();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("NetworkServices").toMap().value("A").toMap().value("PPP").toMap().value("AuthPassword"),
              QVariant(QByteArray("secret")));
}

TEST(Preferences, PathsFollowLinksAndRefuseBadPaths)
{
    TestRoot root;
    Preferences p;
    ASSERT_TRUE(p.lock());
    ASSERT_TRUE(p.setValue("/NetworkServices/A", service("ttyUSB0")));
    ASSERT_TRUE(p.setLink("/Sets/0/Network/Service/A", "/NetworkServices/A"));
    auto viaLink = p.value("/Sets/0/Network/Service/A/Interface");
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(viaLink->value("DeviceName"), "ttyUSB0");
    // Writing through the link changes the target.
    ASSERT_TRUE(p.setValue("/Sets/0/Network/Service/A/DNS", QVariantMap{{"ServerAddresses", QVariantList{"10.0.0.1"}}}));
    EXPECT_TRUE(p.value("/NetworkServices/A/DNS"));
    // The raw content is walked here because value() follows links and would hide the difference.
    // The entry in the set must still be the link and not a copy of the service with the DNS part
    // added.
    EXPECT_EQ(p.content().value("Sets").toMap().value("0").toMap().value("Network").toMap().value("Service").toMap().value("A").toMap().value("__LINK__"),
              "/NetworkServices/A");

    // A loop of links ends, and bad paths are refused.
    ASSERT_TRUE(p.setLink("/Loop/X", "/Loop/Y"));
    // The first link was accepted while its target did not exist, so links are not checked when
    // they are made. The loop therefore has to be caught on lookup.
    ASSERT_TRUE(p.setLink("/Loop/Y", "/Loop/X"));
    EXPECT_FALSE(p.value("/Loop/X"));
    // An empty path, one without a leading slash, one with "..", and the root itself, which would
    // replace the whole content.
    for (const char* bad : {"", "NetworkServices/A", "/NetworkServices/../Sets", "/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(p.setValue(bad, QVariantMap{{"k", 1}}));
    }
    EXPECT_FALSE(p.value("/NetworkServices/Missing"));
}

TEST(Preferences, UncommittedChangesAreDroppedAndWritesNeedTheLock)
{
    TestRoot root;
    {
        Preferences p;
        ASSERT_TRUE(p.lock());
        ASSERT_TRUE(p.setValue("/NetworkServices/A", service("a")));
        ASSERT_TRUE(p.commit());
        // B is set after the commit, so it exists only in this session's memory and goes with the
        // unlock.
        ASSERT_TRUE(p.setValue("/NetworkServices/B", service("b")));
        ASSERT_TRUE(p.unlock());
        // After unlock() the same object refuses both changes and commits, since another session
        // may hold the file by now.
        EXPECT_FALSE(p.setValue("/NetworkServices/C", service("c")));
        EXPECT_FALSE(p.commit());
    }
    Preferences again;
    ASSERT_TRUE(again.lock());
    EXPECT_TRUE(again.value("/NetworkServices/A"));
    EXPECT_FALSE(again.value("/NetworkServices/B"));
}

TEST(Preferences, DamagedFileIsRefusedUntouchedAndTheLockIsFree)
{
    TestRoot root;
    Preferences p;
    ASSERT_TRUE(corvilo::paths::makeDirectory(QFileInfo(p.file()).path()));
    const QByteArray junk("<?xml version=\"1.0\"?><plist><dict><key>x</key>");
    ASSERT_TRUE(corvilo::plist::writeFileAtomically(p.file(), junk, 0600));
    EXPECT_FALSE(p.lock());
    EXPECT_TRUE(p.errorString().contains("damaged")) << p.errorString().toStdString();
    // Had the session put the starting content in place of the unreadable file, the user's
    // settings would be lost. The bytes must be the same as before.
    QFile f(p.file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
    // The lock was released: another session gets it without waiting.
    ASSERT_TRUE(corvilo::plist::writeFile(p.file(), Preferences::seed(), 0600));
    // The first object still exists here, so this would fail at once if its failed lock() had kept
    // the lock. A good file was put in place first, because the damaged one would make this
    // session fail for another reason.
    Preferences other;
    EXPECT_TRUE(other.lock(false));
}

// A file or folder that another user made or could write is never taken for root's settings,
// whatever it holds: the reader and the locker refuse it and leave it as it is.
TEST(Preferences, AnotherUsersFileOrFolderIsRefused)
{
    // Only root can give files away with chown, so the test stops here for other users.
    ASSERT_EQ(::geteuid(), 0u) << "files of another user are made as root";
    struct Case {
        const char* name;
        uid_t folderOwner, fileOwner;
        mode_t fileMode;
        const char* error;
    } cases[] = {
        {"another user's file", 0, 65534, 0600, "is refused: it belongs to user 65534"},
        {"a file others may write", 0, 0, 0666, "is refused: others may write to it"},
        {"another user's folder", 65534, 0, 0600, "is refused: it belongs to user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        const QString file = Preferences::defaultFile();
        const QByteArray folder = QFile::encodeName(QFileInfo(file).path());
        ASSERT_TRUE(corvilo::paths::makeDirectory(QFileInfo(file).path(), 0755));
        // The content is well formed and carries a service of its own, so a refusal can come from
        // the owner or the mode alone.
        QVariantMap theirs = Preferences::seed();
        theirs.insert("NetworkServices", QVariantMap{{"THEIRS", service("ttyUSB0")}});
        ASSERT_TRUE(corvilo::plist::writeFile(file, theirs, c.fileMode));
        // The umask can take bits from the mode a file is created with: 0666 under 022 gives 0644.
        // Setting it again makes the row's mode certain.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chown(folder.constData(), c.folderOwner, c.folderOwner), 0);
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();

        QString error;
        // The row with the foreign folder is checked through lock() alone, which has to refuse
        // before it makes its lock file there.
        if (c.folderOwner == 0) {
            EXPECT_FALSE(Preferences::readCommitted({}, &error));
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        }
        Preferences p;
        EXPECT_FALSE(p.lock());
        EXPECT_TRUE(p.errorString().contains(c.error)) << p.errorString().toStdString();
        EXPECT_FALSE(p.commit());
        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), bytes);
        // Fails just when the folder is foreign and a lock file has appeared in it. In a folder of
        // root's the lock file may exist.
        EXPECT_FALSE(QFileInfo::exists(p.lockFile()) && c.folderOwner != 0) << "nothing is made in their folder";
    }
}

TEST(Preferences, OnlyWellFormedXmlDictionariesAreRead)
{
    const QByteArray good = corvilo::plist::toXml(Preferences::seed());
    QByteArray withNul = good;
    // The explicit length keeps the NUL: six characters of "/Sets/" and the zero byte make 7.
    withNul.replace("/Sets/0", QByteArray("/Sets/\0", 7));
    struct Row {
        QByteArray bytes;
        // The binary row holds the same dictionary as the good one, so its format is what is
        // refused. The list row is sound XML with the wrong type at the top.
        bool ok;
    } rows[] = {
        {good, true},
        {withNul, false},
        {corvilo::plist::toBinary(Preferences::seed()), false},
        {corvilo::plist::toXml(QVariantList{1, 2}), false},
        {"", false},
        {"<plist><dict>", false},
    };
    for (const Row& r : rows) {
        QString why;
        EXPECT_EQ(Preferences::parseContent(r.bytes, &why).has_value(), r.ok) << r.bytes.left(80).toStdString();
        // A reason is given exactly when parsing fails, so callers can show it without a second
        // check.
        EXPECT_EQ(why.isEmpty(), r.ok);
    }
}

TEST(Preferences, ApplyMirrorsTheCurrentSetIntoSetupKeys)
{
    TestRoot root;
    LiveStore store;
    QStringList heard;
    LiveStoreWatcher w(store, [&](const QStringList& k) { heard += k; });
    // The first list names exact keys, the second patterns, so the watcher hears of services
    // without knowing their ids.
    w.setNotificationKeys({"Setup:/Network/Global/IPv4"}, {"Setup:/Network/Service/*"});

    Preferences p;
    ASSERT_TRUE(p.lock());
    ASSERT_TRUE(p.setValue("/NetworkServices/A", service("ttyUSB0")));
    ASSERT_TRUE(p.setLink("/Sets/0/Network/Service/A", "/NetworkServices/A"));
    ASSERT_TRUE(p.setValue("/Sets/0/Network/Global/IPv4", QVariantMap{{"ServiceOrder", QVariantList{"A"}}}));
    ASSERT_TRUE(p.setValue("/NetworkServices/Unlinked", service("ttyUSB1")));
    // No commit comes before this, so the mirror follows the session's own content, pending
    // changes included.
    ASSERT_TRUE(p.apply(store));
    w.deliverPending();

    EXPECT_EQ(store.value("Setup:/Network/Global/IPv4").toMap().value("ServiceOrder").toList(), QVariantList{"A"});
    // The link has been followed, and just the plain values stay under the service's own key.
    // Interface and PPP went to keys below it. The service that no set links to gets no key at
    // all.
    EXPECT_EQ(store.value("Setup:/Network/Service/A").toMap(), (QVariantMap{{"UserDefinedName", "Modem"}}));
    EXPECT_EQ(store.value("Setup:/Network/Service/A/Interface").toMap().value("DeviceName"), "ttyUSB0");
    EXPECT_FALSE(store.value("Setup:/Network/Service/Unlinked").isValid());
    EXPECT_TRUE(heard.contains("Setup:/Network/Global/IPv4"));
    EXPECT_TRUE(heard.contains("Setup:/Network/Service/A"));

    // A service that leaves the set leaves the store; the global key is announced again.
    heard.clear();
    ASSERT_TRUE(p.remove("/Sets/0/Network/Service/A"));
    ASSERT_TRUE(p.apply(store));
    w.deliverPending();
    EXPECT_FALSE(store.value("Setup:/Network/Service/A").isValid());
    // The keys below the service must go too, or a reader would still find a password for a
    // service that has left.
    EXPECT_FALSE(store.value("Setup:/Network/Service/A/PPP").isValid());
    // The service order itself has not changed, so this notice does not depend on a new value.
    EXPECT_TRUE(heard.contains("Setup:/Network/Global/IPv4"));
}

namespace {

// Whether a process waits for a flock (the kernel lists blocked waiters with "->").
bool waitsForLock(pid_t pid)
{
    QFile f("/proc/locks");
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The spaces on both sides keep pid 123 from matching 1234.
    const QByteArray needle = " " + QByteArray::number(pid) + " ";
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.contains("->") && line.contains("FLOCK") && line.contains(needle))
            return true;
    }
    return false;
}

}  // namespace

TEST(Preferences, SecondProcessWaitsUntilTheFirstUnlocks)
{
    TestRoot root;
    Preferences first;
    ASSERT_TRUE(first.lock());
    ASSERT_TRUE(first.setValue("/NetworkServices/A", service("a")));
    ASSERT_TRUE(first.commit());

    // The child reports through this pipe with one byte per step, first for the attempt without
    // waiting and then for its work under the lock.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // A new session opens the lock file for itself. A flock belongs to the open file, so this
        // one competes with the parent's although the child inherited that too.
        Preferences second;
        // The child uses letters and exit codes instead of test macros, whose results would stay
        // in its own copy of the test program. It leaves through _exit so that no destructor or
        // exit handler copied from the parent runs twice.
        char r = second.lock(false) ? 'X' : 'n';  // must not get it at once
        if (::write(fds[1], &r, 1) != 1)
            ::_exit(3);
        if (!second.lock(true))
            ::_exit(4);
        // It sees what the first committed and writes its own change.
        r = second.value("/NetworkServices/A") && second.setValue("/NetworkServices/B", service("b")) && second.commit() ? 'y' : 'f';
        if (::write(fds[1], &r, 1) != 1)
            ::_exit(5);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its writing end, so if the child dies the read returns 0 and the test
    // fails instead of hanging.
    char r = 0;
    ASSERT_EQ(::read(fds[0], &r, 1), 1);
    EXPECT_EQ(r, 'n');

    // Wait until the kernel shows the child blocked on the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!waitsForLock(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waitsForLock(child));
    pollfd pfd{fds[0], POLLIN, 0};
    // A timeout of 0 just asks whether a byte is there. Together with the kernel's list it shows
    // that the child is waiting and has not passed the lock.
    EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "the second session got the lock while the first held it";

    // The child still holds a copy of the parent's open lock file. Closing the descriptor here
    // would not be enough to free the flock; it has to be unlocked explicitly.
    first.unlock();
    ASSERT_EQ(::read(fds[0], &r, 1), 1);
    EXPECT_EQ(r, 'y');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(fds[0]);

    auto stored = Preferences::readCommitted();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->value("NetworkServices").toMap().contains("A"));
    // Both entries are there, so the second session built on the first one's commit and did not
    // overwrite it.
    EXPECT_TRUE(stored->value("NetworkServices").toMap().contains("B"));
}
