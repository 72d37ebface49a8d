// The updater driving a recording framework, against the test's own server.
#include "update_fixture.h"

#include <testsupport/other_user.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The entries are inserted as they are, so they must already be well-formed key and value
// elements.
QByteArray replyPlist(const QString& entries)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") + entries
            + QStringLiteral("</dict></plist>"))
        .toUtf8();
}

class Updater : public UpdateFixture {
protected:
    // Runs the event loop until a check has reached its end, which is either "abandon" or a
    // "continue" entry. The start entries appear synchronously but the server's answer does not.
    // The minimum count n covers the start entries too: 3 for reset, manual and the outcome, 2
    // when the reset is left out.
    bool waitForCalls(int n)
    {
        return testsupport::pumpUntil([&] {
            return m_framework.calls.size() >= n
                   && (m_framework.calls.last() == "abandon" || m_framework.calls.last().startsWith("continue"));
        });
    }
};

}  // namespace

TEST_F(Updater, OneSharedUpdater)
{
    QXSoftwareUpdater& a = updater();
    FakeDeviceManager device;
    a.setDeviceManager(&device);
    EXPECT_EQ(&QXSoftwareUpdater::getInstance(), &a);
    EXPECT_EQ(QXSoftwareUpdater::getInstance().getDeviceManager(), &device);
    EXPECT_EQ(QXSoftwareUpdater::sharedDeviceManager(), &device);
    EXPECT_EQ(a.updaterExt(), &m_framework);

    // The switch is read from the repository at each call: the same updater answers false with an
    // empty file and true once the file has been rewritten.
    EXPECT_FALSE(a.updateFeatureActivated());
    writeRepository({{"corvilo", QVariantMap{{"UpdateFeatureActivated", true}}}});
    EXPECT_TRUE(a.updateFeatureActivated());
    m_framework.inProgress = true;
    EXPECT_TRUE(a.updateInProgress());
}

// Runs one manual check per row and compares the complete call sequence and the log. Update types
// 1 and 2 have log lines of their own, type 3 is passed on silently, and a missing type becomes 0
// with a warning. Without a cast address the check is abandoned, whatever the type.
TEST_F(Updater, ReplyContinuesTheCheck)
{
    struct Row {
        const char* name;
        QString entries;
        QString call;
        QStringList logs;  // besides the device lines
    } rows[] = {
        {"standard update",
         "<key>updateApplCastURL</key><string>http://127.0.0.1/cast.xml</string><key>updateType</key>"
         "<integer>2</integer><key>restartAppAfterInstallerFinished</key><integer>1</integer>"
         "<key>installerBundleName</key><string>corvilo</string>",
         "continue http://127.0.0.1/cast.xml 2 restart [] corvilo",
         {"Updater: Server responds that a standard update is available...",
          "Updater: Continue update with application's cast url: http://127.0.0.1/cast.xml"}},
        {"type 3 is passed on without a type line",
         "<key>updateApplCastURL</key><string>http://127.0.0.1/c</string><key>updateType</key><integer>3</integer>",
         "continue http://127.0.0.1/c 3 no-restart [] ",
         {"Updater: Continue update with application's cast url: http://127.0.0.1/c"}},
        {"no type", "<key>updateApplCastURL</key><string>http://127.0.0.1/c</string>",
         "continue http://127.0.0.1/c 0 no-restart [] ",
         {"Updater Warning: Can't determine update type",
          "Updater: Continue update with application's cast url: http://127.0.0.1/c"}},
        {"no address abandons", "<key>updateType</key><integer>1</integer>", "abandon",
         {"Updater: Server responds that a mandatory update is available...",
          "Updater Error: Can't find app cast url string in server response"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_server.setReply("/details", {200, replyPlist(row.entries), "text/xml"});
        // The fixture lives through all rows, so the records of the previous row must go before
        // the next check.
        m_framework.calls.clear();
        m_log.clear();
        updater().checkForUpdates();
        ASSERT_TRUE(waitForCalls(3));
        EXPECT_EQ(m_framework.calls, (QStringList{"reset", "manual", row.call}));
        // The first three lines are the device ones: no DeviceCode found, empty firmware version,
        // empty DeviceCode. They appear because no device manager is set and the repository is
        // empty.
        EXPECT_EQ(m_log.mid(3), row.logs);
        // An answered check leaves state 2 behind, even when it was abandoned for want of an
        // address. It is removed here because a stored 2 would suppress the "reset" that the next
        // row expects.
        EXPECT_EQ(QXSoftwareUpdater::lookupUpdateStateFile(), 2);
        QXSoftwareUpdater::removeUpdateStateFile();
    }
}

TEST_F(Updater, UnparsableReplyAbandonsWithOneLine)
{
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it, so the body is not valid
    // text. The log accordingly has no line quoting the server, just one from the upload action
    // and one from the updater.
    m_server.setReply("/details", {200, QByteArray("\xc3\x28 broken", 9), "text/plain"});
    updater().checkForUpdates();
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(m_framework.calls.last(), QStringLiteral("abandon"));
    EXPECT_EQ(m_log.mid(3), (QStringList{"Updater Error: Upload software details action: response dictionary is null",
                                         "Updater Error: Server response is null"}));
}

// Two kinds of time are at work. The refused connection arrives through the real event loop, so
// each round pumps for it; the two-second pause before a retry runs on the fake clock, so it
// passes only by advance().
TEST_F(Updater, AutomaticCheckRetriesTenTimesWhileTheServerIsDown)
{
    m_server.close();
    QXSoftwareUpdater& u = updater();
    m_center.post(QString::fromLatin1(kQXApplicationReachedUpdateCondition), &m_application);
    EXPECT_EQ(u.retries(), 10);
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return m_framework.count("abandon") == attempt; }));
        // A check that fails in transport leaves no state file, unlike one that got an answer.
        EXPECT_FALSE(QFile::exists(QXSoftwareUpdater::updateStateFilename()));
        m_clock.advance(1999ms);
        // In round 1 no manual start has happened yet, in round 2 one has, and so on. The last
        // millisecond then brings the pause to exactly 2000 ms and starts the next attempt, except
        // after round 10.
        EXPECT_EQ(m_framework.count("manual"), attempt - 1) << "no restart before 2.0 s";
        m_clock.advance(1ms);
    }
    EXPECT_EQ(m_framework.count("automatic"), 1);
    // The first of the ten attempts is the automatic one, which leaves nine manual restarts.
    EXPECT_EQ(m_framework.count("manual"), 9);
    m_clock.advance(10s);
    // The condition is never true, so this pumps for its full limit and gives an eleventh attempt
    // the chance to show itself.
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(m_framework.count("abandon"), 10);
    EXPECT_EQ(m_log.count("Updater Error: Can't upload software details"), 10);
    EXPECT_FALSE(QFile::exists(QXSoftwareUpdater::updateStateFilename()));
}

TEST_F(Updater, MissingScriptAddressAbandonsWithoutRetry)
{
    // A null host leaves the key out of Info.plist, so the upload request cannot be built.
    writeInfo(QString(), QStringLiteral("/details"));
    QXSoftwareUpdater& u = updater();
    u.applicationReachedUpdateCondition();
    // No pumping is needed: the failure comes while the request is being built, so the abandon is
    // recorded before the call returns.
    EXPECT_EQ(m_framework.calls, (QStringList{"reset", "automatic", "abandon"}));
    EXPECT_TRUE(m_log.last().startsWith("Invalid build SDUpload request: Updater Error: Host or/and path"));
    // Well beyond the two-second retry pause, so a scheduled retry would have run by now.
    m_clock.advance(5s);
    EXPECT_EQ(m_framework.count("manual"), 0);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// Follows the stored state through its values. As seen here, 2 belongs to a check under way, 1 to
// an abandoned update and 3 to a finished one; no file means nothing is pending. The steps build
// on each other, so their order matters.
TEST_F(Updater, StateFile)
{
    QXSoftwareUpdater& u = updater();
    EXPECT_TRUE(QXSoftwareUpdater::updateStateFilename().startsWith(m_root.path()));
    EXPECT_TRUE(QXSoftwareUpdater::updateStateFilename().endsWith("/UpdateState.plist"));

    // A manual check while state 2 is stored does not reset the framework.
    ASSERT_TRUE(QXSoftwareUpdater::writeUpdateStateFile(2));
    m_server.setReply("/details", {200, replyPlist("<key>updateApplCastURL</key><string>http://127.0.0.1/c</string>"),
                                   "text/xml"});
    u.checkForUpdates();
    // Two entries are enough here, the start and its outcome, because there is no reset.
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_framework.calls.first(), QStringLiteral("manual"));

    // The framework's notifications, with the application as sender.
    m_center.post(QString::fromLatin1(QXUpdateFramework::kUpdateAbandonedNotification), &m_application);
    EXPECT_EQ(QXSoftwareUpdater::lookupUpdateStateFile(), 1);
    m_center.post(QString::fromLatin1(QXUpdateFramework::kWillRestartNotification), &m_application);
    EXPECT_FALSE(QFile::exists(QXSoftwareUpdater::updateStateFilename())) << "1 becomes no file";
    EXPECT_EQ(m_terminated, 1);

    ASSERT_TRUE(QXSoftwareUpdater::writeUpdateStateFile(2));
    u.updateDone();
    // updateDone() turns 2 into 3, and the later termination clears only a 1, so the 3 survives
    // for the next start to find.
    EXPECT_EQ(QXSoftwareUpdater::lookupUpdateStateFile(), 3);
    u.applicationWillTerminate();
    EXPECT_EQ(QXSoftwareUpdater::lookupUpdateStateFile(), 3) << "other values stay";
    // One from the restart notification and two more from the two calls since then.
    EXPECT_EQ(m_terminated, 3);

    // A first start after an installed update does not check.
    m_framework.calls.clear();
    u.checkForUpdateIfFirstStart();
    EXPECT_TRUE(m_framework.calls.isEmpty());
    QXSoftwareUpdater::removeUpdateStateFile();
    // With the server down the single attempt is bound to fail, which shows that a first-start
    // check, unlike the automatic one, has no retries left to use.
    m_server.close();
    u.checkForUpdateIfFirstStart();
    EXPECT_EQ(m_framework.calls.mid(0, 2), (QStringList{"reset", "automatic"}));
    EXPECT_EQ(u.retries(), 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_framework.count("abandon") == 1; }));
    m_clock.advance(5s);
    EXPECT_EQ(m_framework.count("manual"), 0) << "one attempt only";

    // An unreadable file counts as none.
    QFile bad(QXSoftwareUpdater::updateStateFilename());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a plist");
    bad.close();
    EXPECT_FALSE(QXSoftwareUpdater::lookupUpdateStateFile());
}

// Another user plants a state, a FIFO or a deeply nested file where an older version kept the
// state, in the folder all users share: the update check stays the victim's own.
TEST_F(Updater, AnotherUsersFileInTheSharedFolderIsNotTheUsersState)
{
    // Only root can switch to another user, so the test stops here when run without it.
    ASSERT_EQ(::geteuid(), 0u) << "the other user is made by dropping root";
    // QTemporaryDir makes a folder that only its owner can enter; the other user has to pass
    // through it to reach the shared folder.
    ASSERT_EQ(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
    const QString shared = QFileInfo(QXSoftwareUpdater::sharedUpdateStateFilename()).path();
    ASSERT_TRUE(QDir().mkpath(shared));
    // World-writable with the sticky bit, as /tmp usually is: anyone may create files, but may not
    // remove those of others.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    EXPECT_FALSE(QXSoftwareUpdater::updateStateFilename().startsWith(shared));
    const QByteArray planted = QFile::encodeName(QXSoftwareUpdater::sharedUpdateStateFilename());
    const QByteArray state3 = corvilo::plist::toXml(QVariantMap{{"UpdateState", 3}});
    // The arrays are opened 200 000 times and not closed; a parser that recursed once per level
    // could run out of stack on it.
    const QByteArray deep = "<plist>" + QByteArray("<array>").repeated(200000) + "</plist>";
    auto writeAsNobody = [&](const QByteArray& bytes) {
        return testsupport::asNobody([&] {
            // O_EXCL makes the call fail if the name already exists, so a success proves that the
            // file was created by the other user. The result is 0 for success, as with an exit
            // status.
            const int fd = ::open(planted.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::close(fd) == 0
                       ? 0
                       : 1;
        });
    };
    struct Row {
        const char* name;
        std::function<int()> plant;
    } rows[] = {
        {"a state of theirs", [&] { return writeAsNobody(state3); }},
        {"a FIFO", [&] { return testsupport::asNobody([&] { return ::mkfifo(planted.constData(), 0666) == 0 ? 0 : 1; }); }},
        {"a file nested 200 000 deep", [&] { return writeAsNobody(deep); }},
    };
    QXSoftwareUpdater& u = updater();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's check left state 2 in the user's own file, which would hide whether
        // the planted one is ignored.
        QXSoftwareUpdater::removeUpdateStateFile();
        ::unlink(planted.constData());
        m_framework.calls.clear();
        ASSERT_EQ(row.plant(), 0);
        EXPECT_FALSE(QXSoftwareUpdater::lookupUpdateStateFile());
        u.checkForUpdateIfFirstStart();
        EXPECT_EQ(m_framework.calls.mid(0, 2), (QStringList{"reset", "automatic"})) << "the first-start check runs";
        EXPECT_EQ(QXSoftwareUpdater::lookupUpdateStateFile(), 2) << "written to the user's own file";
        // exists() follows links, so the second test also accepts a link whose target is missing.
        EXPECT_TRUE(QFileInfo::exists(QXSoftwareUpdater::sharedUpdateStateFilename())
                    || QFileInfo(QXSoftwareUpdater::sharedUpdateStateFilename()).isSymLink()) << "theirs, left alone";
        // Either outcome will do. The wait keeps a late answer from landing in the calls of the
        // next row.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return m_framework.count("abandon") + m_framework.calls.filter("continue").size() > 0; }));
    }
    ::unlink(planted.constData());

    // A state that an older version left for this user in the shared folder still counts, and moves home.
    QXSoftwareUpdater::removeUpdateStateFile();
    // Written by the test's own user this time, and ownership is what sets it apart from the
    // planted files.
    ASSERT_TRUE(corvilo::plist::writeFile(QXSoftwareUpdater::sharedUpdateStateFilename(), QVariantMap{{"UpdateState", 3}}));
    EXPECT_EQ(QXSoftwareUpdater::lookupUpdateStateFile(), 3);
    EXPECT_FALSE(QFile::exists(QXSoftwareUpdater::sharedUpdateStateFilename()));
    // The second lookup finds the value again although the shared file is gone, so it now comes
    // from the user's own file.
    EXPECT_EQ(QXSoftwareUpdater::lookupUpdateStateFile(), 3);
    // Qt's permission flags are hexadecimal digits, not octal ones: 0x0070 covers the group and
    // 0x0007 others, so the mask must be written in hex.
    EXPECT_EQ(QFileInfo(QXSoftwareUpdater::updateStateFilename()).permissions() & 0x0077, 0) << "the user's alone";
}
