// Automatic checks follow the user's switch and interval; manual checks always run; only a check
// that read the appcast starts the interval.
#include "QXUpdateFramework/QXAppcastUpdater.h"

#include <corvilo/paths.h>
#include <corvilo/plist.h>

#include <testsupport/http_server.h>
#include <testsupport/pump.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Controller : UpdateController {
    void checkForUpdatesTriggered() override { ++triggered; }
    void updateDone() override {}
    int triggered = 0;
};

class AutomaticChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // m_updater is a member and so is built before SetUp; these variables reach only the paths
        // asked for from here on.
        qputenv("CORVILO_ROOT", m_root.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CACHE_HOME", "/cache");
        m_updater.setUpdateController(&m_controller);
        // The callback reads m_choice when it is called, so a test changes the user's setting by
        // assigning the member, with no new registration.
        m_updater.setAutomaticChecks([this] { return m_choice; });
        m_updater.setFinishedHandler([this] { ++m_finished; });
    }
    void TearDown() override
    {
        for (const char* v : {"CORVILO_ROOT", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qunsetenv(v);
    }
    // Writes the record of the last check as seconds since the epoch. A negative argument puts it
    // in the future: -86400 stands for a check one day ahead of the clock.
    void lastCheckedSecondsAgo(qint64 seconds)
    {
        ASSERT_TRUE(corvilo::paths::makeDirectory(corvilo::paths::applicationSupportDir(), 0700));
        ASSERT_TRUE(corvilo::plist::writeFile(QXAppcastUpdater::lastCheckFilename(),
                                              QVariantMap{{"LastCheck", QDateTime::currentSecsSinceEpoch() - seconds}},
                                              0600));
    }
    // An automatic check as the software updater starts it; true when the framework began one.
    bool automatic()
    {
        // The controller's count keeps growing over a whole test, manual checks included, so only
        // its rise during this call tells whether a check began.
        const int before = m_controller.triggered;
        m_updater.startAutomaticCheckForUpdates();
        const bool began = m_controller.triggered > before;
        if (began)
            m_updater.abandonUpdateWithSWUploadFailedError();  // the upload fails: the check ends
        return began;
    }

    QTemporaryDir m_root;
    QXNotificationCenter m_center;
    int m_application = 0;
    // Built from m_application and m_center, which therefore have to be declared above it.
    QXAppcastUpdater m_updater{QStringLiteral("1.0"), &m_application, m_center};
    Controller m_controller;
    QXAppcastUpdater::AutomaticChecks m_choice;
    int m_finished = 0;
};

TEST_F(AutomaticChecks, TheSwitchAndTheIntervalDecideManualChecksAlwaysRun)
{
    // With an interval of 864000 seconds, a check 11 days ago is 950400 seconds old and the next
    // is due; 9 days make 777600 and it is not. Interval 0 is due at once, and a last check in the
    // future counts as due, so a clock set back cannot hold checks off.
    struct Row {
        const char* what;
        bool enabled;
        qint64 interval;
        qint64 lastAgo;  // -1: never checked
        bool runs;
    } rows[] = {
        {"off, never checked", false, 2592000, -1, false},
        {"off, interval long past", false, 0, 100 * 86400, false},
        {"on, never checked", true, 2592000, -1, true},
        {"on, checked an hour ago", true, 2592000, 3600, false},
        {"on, 10 days, checked 11 days ago", true, 864000, 11 * 86400, true},
        {"on, 10 days, checked 9 days ago", true, 864000, 9 * 86400, false},
        {"on, interval 0", true, 0, 0, true},
        {"on, last check ahead of the clock", true, 2592000, -86400, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one record file; without this, a row for "never checked" would find the
        // time left by the row before.
        QFile::remove(QXAppcastUpdater::lastCheckFilename());
        if (row.lastAgo != -1) {
            // An ASSERT inside the helper leaves only the helper, so this wrapper is what ends the
            // test when the record cannot be written.
            ASSERT_NO_FATAL_FAILURE(lastCheckedSecondsAgo(row.lastAgo));
        }
        m_choice = {row.enabled, row.interval};
        // Asked before the check starts, so the answer and what starting really does must agree
        // for the same record.
        EXPECT_EQ(m_updater.automaticCheckDue(), row.runs);
        EXPECT_EQ(automatic(), row.runs);
        // The user's own check is never held back.
        const int before = m_controller.triggered;
        m_updater.startManualCheckForUpdates();
        EXPECT_EQ(m_controller.triggered, before + 1);
        // Ends the manual check, so the next row does not start with one still open.
        m_updater.abandonUpdateWithSWUploadFailedError();
    }
}

TEST_F(AutomaticChecks, OnlyACheckThatReadTheAppcastStartsTheInterval)
{
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    server.setReply("/appcast.xml", {200, "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:cv=\"http://corvilo.org/appcast\">"
                                          "<channel></channel></rss>", "application/rss+xml"});
    m_choice = {true, 2592000};
    // Offline: the upload fails, nothing is recorded and the next automatic check runs.
    ASSERT_TRUE(automatic());
    EXPECT_FALSE(QFileInfo::exists(QXAppcastUpdater::lastCheckFilename()));
    // The service answers and the appcast holds nothing newer.
    m_updater.startAutomaticCheckForUpdates();
    // Earlier checks may have raised the count already, so the wait is for a rise above this value
    // and not for a fixed number.
    const int finished = m_finished;
    m_updater.continueCheckForUpdatesWithURL(server.url("/appcast.xml"), 2, false, QString(), "corvilo");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_finished > finished; }, 30000));
    EXPECT_EQ(m_updater.lastError(), QString());
    EXPECT_TRUE(QFileInfo::exists(QXAppcastUpdater::lastCheckFilename()));
    EXPECT_FALSE(automatic()) << "within the interval";
    // Qt reports the current user's rights beside the owner's, so mode 0600 shows as these four
    // flags. Comparing for equality also fails on any right for group or others.
    EXPECT_TRUE(QFileInfo(QXAppcastUpdater::lastCheckFilename()).permissions() == (QFile::ReadOwner | QFile::WriteOwner
                                                                                    | QFile::ReadUser | QFile::WriteUser));
}

}  // namespace
