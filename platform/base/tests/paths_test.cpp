/*
 * Checks how paths are built from the environment and how folders and files are judged by type,
 * owner and mode before use. ensureOwnedDirectory() moves an unsuitable folder aside and makes a
 * new one, while makeOwnedClosedDirectory() and ensureUserDataDir() refuse it and leave it in
 * place. moveOwnedEntries() carries over the entries that pass and lists the others with a reason.
 * The tests set process-wide environment variables, so each one sets what it needs before asking
 * for a path, and several checks run only as root because they give files to another user.
 */
#include "corvilo/paths.h"

#include <testsupport/other_user.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The one entry beside `path` named "<name of path>.refused-*", or "" when there is not exactly one.
QString asideOf(const QString& path)
{
    const QFileInfo info(path);
    // QDir::System is needed for fifos and for links whose target is gone, which a listing leaves
    // out otherwise.
    const QStringList found = QDir(info.path()).entryList({info.fileName() + ".refused-*"}, QDir::AllEntries | QDir::System);
    return found.size() == 1 ? info.path() + u'/' + found.first() : QString();
}

}  // namespace

using namespace corvilo;

// The path functions read the environment at each call, so one test can change the variables and
// ask again. The root goes in front of system paths and of the user's paths alike.
TEST(Paths, RootPrefixesSystemAndUserPaths)
{
    ::setenv("CORVILO_ROOT", "/tmp/croot/", 1);
    ::setenv("HOME", "/home/ann", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // The slash at the end of the variable is dropped, so joined paths do not get a double one.
    EXPECT_EQ(paths::root(), "/tmp/croot");
    EXPECT_EQ(paths::daemonSocket(), "/tmp/croot/var/run/qxnetmgr");
    EXPECT_EQ(paths::pidFile("qxnetmgrd"), "/tmp/croot/var/run/qxnetmgrd.pid");
    EXPECT_EQ(paths::daemonDataDir(), "/tmp/croot/var/lib/qxnetmgr");
    EXPECT_EQ(paths::sysconfigDir(), "/tmp/croot/var/lib/qxnetmgr/sysconfig");
    EXPECT_EQ(paths::oldDaemonDataDir(), "/tmp/croot/var/lib/corvilo/qxnetmgr");
    EXPECT_EQ(paths::oldSysconfigDir(), "/tmp/croot/var/lib/corvilo/sysconfig");
    EXPECT_EQ(paths::daemonLogFile(), "/tmp/croot/var/log/qxnetmgr.log");
    EXPECT_EQ(paths::crashDumpTool(), "/tmp/croot" CORVILO_TEST_SBINDIR "/qxcrashdump");
    EXPECT_EQ(paths::sharedSupportDir(), "/tmp/croot/var/lib/corvilo");
    EXPECT_EQ(paths::uucpLockDir(), "/tmp/croot/run/lock");
    EXPECT_EQ(paths::userRepositoryFile(), "/tmp/croot/home/ann/.local/share/corvilo/corvilo.rep");
    // The relative XDG_CONFIG_HOME is ignored and the folder falls back to .config under HOME.
    EXPECT_EQ(paths::userConfigDir(), "/tmp/croot/home/ann/.config/corvilo");
    EXPECT_EQ(paths::applicationSupportDir(), paths::userDataDir());
    EXPECT_EQ(paths::configuratorPrivateResourcesDir(),
              "/tmp/croot/home/ann/.local/share/corvilo/.Configurator/Resources");
    EXPECT_EQ(paths::configuratorSettingsFile(),
              "/tmp/croot/home/ann/.local/share/corvilo/.Configurator/Resources/Specific/HSCSD Info.txt");
    // A device may be given by its bare name, by its full /dev path or with a subfolder; each form
    // ends up once below the root's dev folder.
    EXPECT_EQ(paths::deviceNode("ttyUSB0"), "/tmp/croot/dev/ttyUSB0");
    EXPECT_EQ(paths::deviceNode("/dev/ttyACM1"), "/tmp/croot/dev/ttyACM1");
    EXPECT_EQ(paths::deviceNode("pts/3"), "/tmp/croot/dev/pts/3");
    // A name that climbs with .. gives an empty path instead of a shortened one, even where the
    // climb starts inside /dev.
    for (const char* bad : {"", "../etc/passwd", "/dev/../etc/shadow", "a/../../b"})
        EXPECT_EQ(paths::deviceNode(bad), "") << bad;
    EXPECT_EQ(paths::connectScriptDir(), "/tmp/croot/var/lib/qxnetmgr/connect");
    EXPECT_EQ(paths::userLogDir(), "/tmp/croot/home/ann/.local/share/corvilo/logs");

    ::setenv("CORVILO_ROOT", "/", 1);
    // A root of / counts as no prefix, so the path does not start with two slashes.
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
    // With XDG_DATA_DIRS unset the two standard folders are used, and the user's own folder comes
    // first.
    EXPECT_EQ(paths::desktopEntryDirs(),
              QStringList({"/tmp/croot/home/ann/data/applications", "/tmp/croot/usr/local/share/applications",
                           "/tmp/croot/usr/share/applications"}));
    ::setenv("XDG_DATA_DIRS", "/opt/share/:relative::/usr/share", 1);
    // From /opt/share/:relative::/usr/share only the absolute entries remain: the relative and the
    // empty one are dropped, and the slash after /opt/share is not doubled.
    EXPECT_EQ(paths::desktopEntryDirs(),
              QStringList({"/tmp/croot/home/ann/data/applications", "/tmp/croot/opt/share/applications",
                           "/tmp/croot/usr/share/applications"}));
    // The middle part of these two paths is left open; only the root in front and the tail are
    // fixed here.
    EXPECT_TRUE(paths::daemonStartScript().startsWith("/tmp/croot/"));
    EXPECT_TRUE(paths::daemonStartScript().endsWith("/init.d/qxnetmgrd"));
    EXPECT_TRUE(paths::daemonUnitFile().startsWith("/tmp/croot/"));
    EXPECT_TRUE(paths::daemonUnitFile().endsWith("/systemd/system/qxnetmgrd.service"));
    EXPECT_FALSE(paths::systemdRuns());
    ::unsetenv("CORVILO_CONFIG_PROXY_TOOL");
    ::unsetenv("CORVILO_PLUGIN_DIR");
    // The CORVILO_TEST_ macros are string literals that the compiler joins to the root, so the
    // expected values follow the folders set for the build.
    EXPECT_EQ(paths::applicationsDir(), "/tmp/croot" CORVILO_TEST_BINDIR);
    EXPECT_EQ(paths::libexecDir(), "/tmp/croot" CORVILO_TEST_LIBEXECDIR);
    EXPECT_EQ(paths::configProxyTool(), "/tmp/croot" CORVILO_TEST_LIBEXECDIR "/QXConfigProxyTool");
    EXPECT_EQ(paths::pluginDir(), "/tmp/croot" CORVILO_TEST_PLUGINDIR);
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
    // mkdir() is subject to the umask, which usually takes away write access for others. chmod()
    // sets the exact mode the case depends on.
    ASSERT_EQ(::chmod((nativeBase + "/open").constData(), 0777), 0);
    ASSERT_EQ(::mkfifo((nativeBase + "/fifo").constData(), 0644), 0);
    // The link leads to a folder that would pass by itself, so being a link is the only ground for
    // replacing it.
    ASSERT_EQ(::symlink((nativeBase + "/own").constData(), (nativeBase + "/link").constData()), 0);
    struct Case {
        const char* name;
        OwnedDirectory expected;
    };
    // The case missing/below also needs its parent made. The folder own starts at 0755, which
    // nobody else may write to, so it is kept and only narrowed to 0700.
    for (const Case& c : {Case{"missing/below", OwnedDirectory::Ready}, Case{"own", OwnedDirectory::Ready},
                          Case{"open", OwnedDirectory::Replaced}, Case{"fifo", OwnedDirectory::Replaced},
                          Case{"link", OwnedDirectory::Replaced}}) {
        const QString path = base + "/" + c.name;
        QString reason;
        EXPECT_EQ(corvilo::paths::ensureOwnedDirectory(path, 0700, &reason), c.expected) << c.name;
        struct stat st {};
        // lstat() does not follow links, so a link left in place would fail the folder check
        // below.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
        if (c.expected == OwnedDirectory::Replaced) {
            EXPECT_FALSE(reason.isEmpty());
            // What was there must survive under a .refused- name; being replaced does not mean
            // being deleted.
            EXPECT_FALSE(asideOf(path).isEmpty()) << c.name;
        }
    }
    // The symbolic link was moved, not followed: its target is as it was.
    struct stat target {};
    // stat() follows the moved link to own, which must still be a folder.
    ASSERT_EQ(::stat(QFile::encodeName(asideOf(base + "/link")).constData(), &target), 0);
    EXPECT_TRUE(S_ISDIR(target.st_mode));

    // Shared folders: ours or root's are trusted, a file or another user's is not.
    EXPECT_TRUE(corvilo::paths::isTrustedSharedDirectory(base + "/own"));
    // By now base/fifo is a newly made folder, so the fifo itself is asked for under its aside
    // name.
    EXPECT_FALSE(corvilo::paths::isTrustedSharedDirectory(asideOf(base + "/fifo")));
    if (::geteuid() == 0) {
        // Only root may give a folder away, hence the check above. The mode of own was already
        // narrowed to 0700, so the owner is the only ground for the refusals that follow.
        ASSERT_EQ(::chown((nativeBase + "/own").constData(), 65534, 65534), 0);
        QString reason;
        EXPECT_FALSE(corvilo::paths::isTrustedSharedDirectory(base + "/own", &reason));
        EXPECT_EQ(reason, "it belongs to user 65534");
        EXPECT_EQ(corvilo::paths::ensureOwnedDirectory(base + "/own", 0755), OwnedDirectory::Replaced);
    }
}

// One folder passes through its states in turn: missing, present with another mode, a file, a link
// and another user's. Each step removes what the one before left, so the order matters.
TEST(Paths, TheUserDataFolderIsMadeOnceAndRefusedWhenItIsNotTheUsers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::setenv("CORVILO_ROOT", QFile::encodeName(dir.path()).constData(), 1);
    ::setenv("XDG_DATA_HOME", "/home/ann/.local/share", 1);
    // Asked for only after both variables are set, since the path is built from them.
    const QString folder = paths::userDataDir();
    const QByteArray native = QFile::encodeName(folder);
    // Gives the permission bits without following a link, or 0 when nothing is there, which
    // matches none of the modes expected below.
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
    // Unlike ensureOwnedDirectory(), this call does not narrow an existing folder: 0750 stays
    // 0750.
    EXPECT_EQ(modeOf(folder), 0750u);

    // rmdir() works only on an empty folder, so this also shows that nothing was written into it.
    ASSERT_EQ(::rmdir(native.constData()), 0);
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(paths::ensureUserDataDir(&reason));
    EXPECT_EQ(reason, "it is not a folder");
    // The refused file must still be at its path for this to succeed: it was not moved aside.
    ASSERT_TRUE(QFile::remove(folder));
    // The target is an existing folder of the same user, so only the link itself can be the ground
    // for refusing.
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

// Another user makes the folder first and every name it could be moved aside to: it is still
// moved aside, and the folder made anew is root's.
TEST(Paths, NamesMadeBeforehandDoNotKeepAFolderInPlace)
{
    using corvilo::paths::OwnedDirectory;
    ASSERT_EQ(::geteuid(), 0u) << "the other user is made by dropping root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone; the other user has to be able to pass
    // through it to reach shared.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const std::string shared = QFile::encodeName(dir.path()).toStdString() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    // As in /tmp, anyone may create names here, but the sticky bit keeps users from renaming or
    // removing each other's. chmod() restores the bits a umask may have taken from mkdir().
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string folder = shared + "/state";
    // The list holds 1000 names: the folder itself and .refused-1 to .refused-999.
    std::vector<std::string> names{folder};
    for (int n = 1; n < 1000; ++n)
        names.push_back(folder + ".refused-" + std::to_string(n));
    // The lambda's result comes back as the return value: 1 at the first mkdir() that fails, 0
    // once all the names exist and belong to the other user.
    ASSERT_EQ(testsupport::asNobody([&] {
                  for (const std::string& name : names) {
                      if (::mkdir(name.c_str(), 0777) != 0)
                          return 1;
                  }
                  return 0;
              }),
              0);
    QString reason;
    // Counting up to 999 finds no unused name, and the folder must still get out of the way.
    EXPECT_EQ(corvilo::paths::ensureOwnedDirectory(QString::fromStdString(folder), 0700, &reason), OwnedDirectory::Replaced);
    EXPECT_EQ(reason, "it belongs to user 65534");
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The owner and the closed mode together show a newly made folder, not the other user's folder
    // with its mode changed.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// makeOwnedClosedDirectory() answers true for a folder it made or found suitable, and otherwise
// false with a reason. Each case compares the entry before and after the call to show that a
// refusal changes nothing.
TEST(Paths, AnOwnedClosedFolderIsMadeOrRefusedNeverTakenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    const QByteArray nativeBase = QFile::encodeName(base);
    ASSERT_EQ(::mkdir((nativeBase + "/own").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((nativeBase + "/open").constData(), 0777), 0);
    // The sticky bit does not make up for write access: a folder like /tmp is still refused.
    ASSERT_EQ(::chmod((nativeBase + "/open").constData(), 01777), 0);
    ASSERT_EQ(::mkdir((nativeBase + "/group").constData(), 0775), 0);
    // Write access for the group alone is enough for a refusal.
    ASSERT_EQ(::chmod((nativeBase + "/group").constData(), 0775), 0);
    ASSERT_EQ(::mkfifo((nativeBase + "/fifo").constData(), 0644), 0);
    ASSERT_EQ(::symlink((nativeBase + "/own").constData(), (nativeBase + "/link").constData()), 0);
    struct Case {
        const char* name;
        const char* reason;  // "" when the folder is taken
    } cases[] = {
        {"missing/below", ""}, {"own", ""}, {"open", "others may write to it"}, {"group", "others may write to it"},
        {"fifo", "it is not a folder"}, {"link", "it is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = base + "/" + c.name;
        struct stat before {};
        // lstat() records the entry itself, so a link is compared as a link. Only missing/below
        // does not exist yet.
        const bool existed = ::lstat(QFile::encodeName(path).constData(), &before) == 0;
        QString reason;
        // An empty reason marks a case that must succeed: *c.reason is then the terminating zero
        // and the expected value is true.
        EXPECT_EQ(corvilo::paths::makeOwnedClosedDirectory(path, 0755, &reason), *c.reason == 0);
        EXPECT_EQ(reason, c.reason);
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        if (existed) {
            EXPECT_EQ(after.st_mode, before.st_mode) << "what is there stays as it is";
        } else {
            EXPECT_TRUE(S_ISDIR(after.st_mode));
            EXPECT_EQ(after.st_mode & 07777, 0755u);
        }
        // Nothing may be moved aside here, in contrast to ensureOwnedDirectory().
        EXPECT_TRUE(asideOf(path).isEmpty());
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((nativeBase + "/own").constData(), 65534, 65534), 0);
        QString reason;
        EXPECT_FALSE(corvilo::paths::makeOwnedClosedDirectory(base + "/own", 0755, &reason));
        EXPECT_EQ(reason, "it belongs to user 65534");
    }

    // Files: the owner's or root's regular file with one name, closed to writes of others.
    const auto fileCheck = [&](const char* name, QString* reason) {
        // Without O_NONBLOCK, opening the fifo for reading would wait for a writer that never
        // comes. O_NOFOLLOW makes a link fail at open().
        const int fd = ::open((nativeBase + "/" + name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // The check takes the open descriptor, so its answer concerns the very file that was
        // opened, whatever the name leads to later.
        const bool ok = fd >= 0 && corvilo::paths::isOwnedClosedFile(fd, reason);
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    for (const char* name : {"plain", "writable"}) {
        QFile f(base + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Modes are set explicitly, because those given at creation depend on the umask.
    ASSERT_EQ(::chmod((nativeBase + "/plain").constData(), 0600), 0);
    ASSERT_EQ(::chmod((nativeBase + "/writable").constData(), 0666), 0);
    QString reason;
    EXPECT_TRUE(fileCheck("plain", &reason)) << reason.toStdString();
    EXPECT_FALSE(fileCheck("writable", &reason));
    EXPECT_EQ(reason, "others may write to it");
    EXPECT_FALSE(fileCheck("fifo", &reason));
    EXPECT_EQ(reason, "it is not a regular file");
    // The file plain passed a moment ago; a second hard link raises its link count to 2, and that
    // alone makes it fail now.
    ASSERT_EQ(::link((nativeBase + "/plain").constData(), (nativeBase + "/second").constData()), 0);
    EXPECT_FALSE(fileCheck("plain", &reason));
    EXPECT_EQ(reason, "it has more than one name");
    if (::geteuid() == 0) {
        // The extra name has to go first, or the link count could be the reason reported instead
        // of the owner.
        ASSERT_EQ(::unlink((nativeBase + "/second").constData()), 0);
        ASSERT_EQ(::chown((nativeBase + "/plain").constData(), 65534, 65534), 0);
        EXPECT_FALSE(fileCheck("plain", &reason));
        EXPECT_EQ(reason, "it belongs to user 65534");
    }
}

// An older installation's folder, with what a user could have put there beside root's own files.
class MoveOwned : public ::testing::TestWithParam<const char*> {};

// Fills an old folder with entries that may move and entries that may not, moves them, and checks
// both sides as well as the reasons given. It runs once for each parameter at the end of the file.
TEST_P(MoveOwned, OnlyOwnEntriesMoveAndNothingIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The parameter is the folder the older one lies in: the same file system, or another.
    QTemporaryDir elsewhere(QString::fromLatin1(GetParam()) + "/paths-test-XXXXXX");
    ASSERT_TRUE(elsewhere.isValid());
    const QString from = elsewhere.path() + "/old";
    const QString to = dir.path() + "/new";
    ASSERT_TRUE(QDir().mkpath(from + "/folder"));
    ASSERT_TRUE(QDir().mkpath(to));
    // Returns true only when the file was opened, written in full and given its mode, so a broken
    // setup stops the test at the assertion.
    const auto write = [](const QString& path, const QByteArray& bytes, QFile::Permissions mode) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.setPermissions(mode);
    };
    const auto rw = QFile::ReadOwner | QFile::WriteOwner;
    ASSERT_TRUE(write(from + "/store.db", "stored", rw));
    ASSERT_TRUE(write(from + "/folder/inner.db", "inner", rw));
    // Owned by the right user, but others may write to it, so its content could be anyone's and it
    // has to stay behind.
    ASSERT_TRUE(write(from + "/open.db", "anyone", rw | QFile::WriteOther | QFile::ReadOther));
    ASSERT_TRUE(write(from + "/taken.db", "old", rw));
    // The same name with different bytes on each side shows later which of the two files survived.
    ASSERT_TRUE(write(to + "/taken.db", "new", rw));
    // Lies outside both folders and shows whether link.db was followed.
    ASSERT_TRUE(write(dir.path() + "/target", "elsewhere", rw));
    ASSERT_TRUE(QFile::link(dir.path() + "/target", from + "/link.db"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(from + "/fifo").constData(), 0600), 0);
    if (::geteuid() == 0) {
        ASSERT_TRUE(write(from + "/users.db", "a user's", rw));
        ASSERT_EQ(::chown(QFile::encodeName(from + "/users.db").constData(), 65534, 65534), 0);
    }

    const corvilo::paths::MovedEntries result = corvilo::paths::moveOwnedEntries(from, to);
    // The names come back sorted, and a folder counts as one entry: inner.db is not listed by
    // itself.
    EXPECT_EQ(result.moved.join(", ").toStdString(), "folder, store.db");
    QStringList left{"fifo (it is neither a folder nor a regular file)", "link.db (it is a symbolic link)",
                     "open.db (others may write to it)", "taken.db (the new folder holds that name)"};
    // users.db exists only when the test runs as root. It sorts last, so appending it keeps the
    // expected order.
    if (::geteuid() == 0)
        left << "users.db (it belongs to user 65534)";
    EXPECT_EQ(result.left.join("; ").toStdString(), left.join("; ").toStdString());
    // The text (none) tells a file that cannot be opened from one that is empty.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    EXPECT_EQ(read(to + "/store.db"), "stored");
    // Qt keeps one hex digit each for user, group and others in these bits, so 0x0600 means read
    // and write for the user and nothing for the rest.
    EXPECT_EQ(QFileInfo(to + "/store.db").permissions() & 0x0777, 0x0600);
    EXPECT_EQ(read(to + "/folder/inner.db"), "inner");
    EXPECT_EQ(read(to + "/taken.db"), "new");
    EXPECT_EQ(read(from + "/taken.db"), "old");
    // A moved entry must be gone from the old folder, so a copy left behind would fail here.
    EXPECT_FALSE(QFileInfo::exists(from + "/store.db"));
    EXPECT_FALSE(QFileInfo::exists(from + "/folder"));
    EXPECT_EQ(read(dir.path() + "/target"), "elsewhere");
    for (const char* name : {"open.db", "link.db", "fifo", "users.db"})
        EXPECT_FALSE(QFileInfo::exists(to + "/" + name)) << name;

    // Once every entry has moved, the older folder goes.
    for (const char* name : {"open.db", "link.db", "fifo", "users.db", "taken.db"})
        QFile::remove(from + "/" + name);
    // The old folder is empty now, so this call has nothing to move and nothing to report, and
    // only removes the folder.
    EXPECT_TRUE(corvilo::paths::moveOwnedEntries(from, to).left.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(from));
}

// The new folder lies in the default temporary place, usually on the same file system as /tmp and
// on another one than /dev/shm. A rename() cannot cross file systems, so the second run needs the
// entries copied and then removed.
INSTANTIATE_TEST_SUITE_P(SameOrOtherMount, MoveOwned, ::testing::Values("/tmp", "/dev/shm"));
