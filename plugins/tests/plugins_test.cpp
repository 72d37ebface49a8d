// The five info plug-ins loaded from the build's plug-in folder: their identities, and the timer,
// activity monitor, last-session and billing-period plug-ins fed statistics by a scripted daemon
// on a fake clock.
#include "plugin_harness.h"

#include "fake_daemon.h"
#include "fake_gsm_kit.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXCustomControls/QXGraphicActivity.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/plist.h"

#include "qxnetmgr/QXNetIfSessionData.h"
#include "qxnetmgr/QXNetMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstring>
#include <thread>

using namespace harness;
using namespace qxnetmgr_command;
using qxnetworker::QXCVLProfilesManager;
using namespace qxcvlmanager;
using testing_support::FakeDaemon;
using testing_support::TempRoot;

namespace {

// Builds the statistics record the daemon would send. The bytes come in the order out, in, so the
// third argument ends up in the upload fields and the fourth in the download fields. A stop of 0
// stands for a session still running. Speeds and peaks stay as emptySessionData leaves them until
// a test sets them.
QXNetIfSessionData row(double start, double stop, std::uint64_t out, std::uint64_t in)
{
    QXNetIfSessionData d = emptySessionData();
    d.startTime = start;
    d.stopTime = stop;
    d.totalBytesOut = out;
    d.totalBytesIn = in;
    std::strcpy(d.deviceName, "ttyUSB0");
    return d;
}

QByteArray reply(const QXNetIfSessionData& d) { return buildRawDataReply(sessionDataBytes(d)); }
// The daemon's answer when it has no record to give. The plug-ins differ in how they take it: the
// timer and the activity monitor keep their texts, the session and periods views empty the fields
// concerned.
QByteArray noStatistics() { return buildStatusReply(QXNetStatusNoStatistics); }

// The plug-ins are loaded once and live as long as the process, while the clock, daemon and
// connection manager here are made anew for each test. SetUp therefore hands the plug-ins the new
// clock, and TearDown has to stop them and take it back before it is destroyed, or they would keep
// a pointer to a dead object.
class InfoPlugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is set before the first getInstance below, so that whatever the
        // singletons read from it while being made is already in place.
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        // Cleared so that the tests start alike whatever the shell that runs them has set.
        qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
        // The application's repository, without a skin font size unless a test adds one.
        ASSERT_TRUE(share.isValid());
        qputenv("CORVILO_SHARE_DIR", QFile::encodeName(share.path()));
        writeRepository({});
        // A file that does not load as a plug-in is left out of the map, and plugin() then returns
        // null. The count stops the test here, before a body uses such a pointer.
        ASSERT_EQ(plugins().size(), 5);
        QXCVLProfilesManager* profiles = QXCVLProfilesManager::getInstance();
        {
            // The holder's scope ends before the connection manager is made. The IMSI set here is
            // the one the session and periods tests look for in their requests.
            qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
            p->setDeviceName(QStringLiteral("ttyUSB0"));
            p->setIMSINumber(QStringLiteral("001010123456789"));
            profiles->setDefault(p.get());
        }
        manager = QXConnectionManager::getInstance(2, &kit);
        ASSERT_NE(manager, nullptr);
        // The fake kit has to yield a ready device: the session and periods plug-ins read
        // statistics through the connection this sets up.
        ASSERT_EQ(manager->init({}, nullptr), QXConnectionManager::DeviceReady);
        // From here on timers fire only when a test advances the clock. Plug-ins without a
        // setClock method are passed over by the helper.
        for (Plugin* p : plugins())
            harness::setClock(p, &clock);
    }
    void TearDown() override
    {
        // Without a connection the stops below ask the daemon nothing.
        QXConnectionManager::release(QXConnectionManager::getInstance(0));
        // The disconnected status comes first, while the clock is still set, so that running
        // timers are stopped on the clock that holds them. Only then is the clock withdrawn.
        // Plug-ins a test did not start get the same calls, so status 6 must be harmless when
        // nothing runs.
        for (Plugin* p : plugins()) {
            p->statusDidChange(6, nullptr);
            harness::setClock(p, nullptr);
        }
        // Released so that the next test gets fresh singletons instead of this test's profile and
        // preferences.
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
        qxnetworker::QXCVLPreferencesStorage::releaseInstance();
    }

    // Writes the repository file anew, with the given map as the skin's plug-in settings. An empty
    // map leaves the Plugins entry out altogether, which is the case of a skin without a font
    // size. SetUp has already written that form, so a test that wants a size calls this again
    // before it touches a view.
    void writeRepository(const QVariantMap& plugins)
    {
        QVariantMap skin;
        if (!plugins.isEmpty())
            skin.insert(QStringLiteral("Plugins"), plugins);
        const QVariantMap top{{QStringLiteral("corvilo"), QVariantMap{{QStringLiteral("ApplicationType"), 1},
                                                                      {QStringLiteral("Skin"), skin}}}};
        ASSERT_TRUE(corvilo::plist::writeFile(share.filePath(QStringLiteral("corvilo_app_repository.plist")), top));
    }

    // Runs action while the daemon answers one request with bytes; the request.
    QByteArray answered(const QByteArray& bytes, const std::function<void()>& action)
    {
        // The answer is laid ready first, because the plug-in sends its request and reads the
        // reply inside action, on this thread. This fits actions that make exactly one request; an
        // update that makes two needs a server thread, as in the tests further down.
        daemon.serve({{bytes}});
        action();
        return daemon.request();
    }

    QTemporaryDir share;
    // Declared before daemon, which takes its socket path from it: members are initialised in the
    // order of their declaration and destroyed in reverse.
    TempRoot root;
    FakeDaemon daemon{root.socketPath()};
    FakeGsmKit kit;
    corvilo::FakeClock clock;
    QXConnectionManager* manager = nullptr;
};

}  // namespace

TEST_F(InfoPlugins, IdentityOfEachPlugin)
{
    // The form is the object name of the plug-in's main window and also names its screenshot.
    // Order values need not be unique: two plug-ins share 50 and two share 100.
    struct Row {
        const char* className;
        const char* uuid;
        std::uint32_t order;
        QList<std::uint32_t> services;
        const char* title;
        const char* form;
    };
    const std::vector<Row> rows = {
        {"QXCVLSignalInfoPlugin", "F8094CEC-DC0D-4DD1-8CDE-FCB593EF5C54", 0, {3}, "CVL Signal Info", "cvlsignalinfo"},
        {"QXCVLPeriodsInfoPlugin", "9E2B86C0-FC70-11DA-820C-000A95C7CBF8", 50, {0}, "CVL Periods Statistics",
         "cvl_periods_info"},
        {"QXCVLActivityMonitorPlugin", "74F582C3-4FD5-4B79-8039-F0ADFF0267C9", 50, {}, "CVL Activity Monitor",
         "cvlactivitymonitor"},
        {"QXCVLTimerPlugin", "95E2BEB2-6BB5-11DA-A6B4-0003939E0248", 100, {}, "CVL Timer", "cvltimermonitor"},
        {"QXCVLSessionInfoPlugin", "F5350BA8-FD1A-11DA-AB18-000A95C7CBF8", 100, {0}, "CVL Last Session Statistics",
         "cvl_session_info"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.className);
        Plugin* p = plugin(r.className);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getUUID(), QUuid(QString::fromLatin1(r.uuid)));
        EXPECT_EQ(p->getOrder(), r.order);
        EXPECT_EQ(p->getServices(), r.services);
        EXPECT_EQ(p->getTitle(), QString::fromLatin1(r.title));
        EXPECT_EQ(p->getPluginVersion(), 0x2000u);
        EXPECT_EQ(p->getDockMenu(), nullptr);
        QWidget* window = p->getMainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), QString::fromLatin1(r.form));
        QWidget* view = p->getMainView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->objectName(), QStringLiteral("mainView"));
        EXPECT_GT(view->width(), 0);
        auto* box = view->findChild<QWidget*>(QStringLiteral("contentBox"));
        ASSERT_NE(box, nullptr);
        // Colour and radius are read as Qt properties by name, so the test needs no knowledge of
        // the box's own class.
        EXPECT_EQ(box->property("boxColor").value<QColor>(), QColor(Qt::white));
        EXPECT_EQ(box->property("boxRadius").toDouble(), 5.0);
        screenshot(p, QString::fromLatin1(r.form));
    }
}

TEST_F(InfoPlugins, TimerShowsBytesAtOnceAndTheTimeFromTheFirstTick)
{
    Plugin* timer = plugin("QXCVLTimerPlugin");
    const double now = clock.absoluteNow();
    // Wrapped in answered because the timer plug-in reads the statistics as soon as the connected
    // status arrives, without waiting for a tick. The session began 89 seconds ago and has no stop
    // time.
    answered(reply(row(now - 89, 0, 1536, 0)), [&] { timer->statusDidChange(5, nullptr); });
    // The bytes are there at once, 1536 / 1024 = 1.5KB, but the time field stays empty until the
    // first tick.
    EXPECT_EQ(text(timer, "timeTextField"), QString());
    EXPECT_EQ(text(timer, "upTextField"), QStringLiteral("1.5KB"));
    EXPECT_EQ(text(timer, "downTextField"), QStringLiteral("0B"));
    EXPECT_EQ(text(timer, "totalTextField"), QStringLiteral("1.5KB"));

    // The connected status again restarts with one timer.
    answered(reply(row(now - 89, 0, 1536, 0)), [&] { timer->statusDidChange(5, nullptr); });
    // A second connected status must replace the running timer; one added to it would send two
    // requests a tick.
    EXPECT_EQ(clock.activeTimers(), 1);
    EXPECT_TRUE(ask(timer, "isTimerRunning"));

    // The tick comes one second later, so 89 seconds have become 90, shown as 00:01:30.
    answered(reply(row(now - 89, 0, 1536, 0)), [&] { clock.advance(corvilo::Millis(1000)); });
    EXPECT_EQ(text(timer, "timeTextField"), QStringLiteral("00:01:30"));

    // The time at which the next tick will fire. With a start 26 hours before it the tick sees
    // exactly 26 hours, which is one day and two hours, so a days part appears in front:
    // 01:02:00:00.
    const double later = clock.absoluteNow() + 1;
    answered(reply(row(later - 26 * 3600, 0, 1536, 5000000000ull)), [&] { clock.advance(corvilo::Millis(1000)); });
    EXPECT_EQ(text(timer, "timeTextField"), QStringLiteral("01:02:00:00"));
    // 5000001536 bytes divided by 1024 three times is about 4.657. Gigabytes have two decimals,
    // where the smaller units above have one.
    EXPECT_EQ(text(timer, "totalTextField"), QStringLiteral("4.66GB"));
    screenshot(timer, QStringLiteral("cvltimermonitor-running"));

    // The session is gone: the fields keep their texts until the disconnected status.
    answered(noStatistics(), [&] { clock.advance(corvilo::Millis(1000)); });
    EXPECT_EQ(text(timer, "timeTextField"), QStringLiteral("01:02:00:00"));

    // No answer is prepared, since the disconnected status makes the timer plug-in empty its
    // fields without asking the daemon.
    timer->statusDidChange(6, nullptr);
    for (const char* f : {"timeTextField", "upTextField", "downTextField", "totalTextField"})
        EXPECT_EQ(text(timer, f), QString()) << f;
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_FALSE(ask(timer, "isTimerRunning"));
}

TEST_F(InfoPlugins, ActivityMonitorShowsSpeedsAndFeedsTheGraph)
{
    Plugin* monitor = plugin("QXCVLActivityMonitorPlugin");
    // Looked up with its own class and not as a plain widget, so that the values fed to both
    // curves can be read back.
    auto* graph = monitor->getMainView()->findChild<QXGraphicActivity*>(QStringLiteral("activityControlView"));
    ASSERT_NE(graph, nullptr);
    const char* fields[] = {"curDownSpeedTextField", "curUploadSpeedTextField", "peakDownSpeedTextField",
                            "peakUploadSpeedTextField"};

    monitor->update();  // not monitoring: no request, nothing shown
    for (const char* f : fields)
        EXPECT_EQ(text(monitor, f), QString()) << f;

    // Unlike the timer plug-in, the monitor asks nothing when the connection comes up; its first
    // request goes out with the tick two seconds later.
    monitor->statusDidChange(5, nullptr);
    EXPECT_EQ(clock.activeTimers(), 1);
    // Only speeds and peaks matter here. The four values differ, so a field filled from the wrong
    // one would show. 2048 gives 2.0KB, while 512 is below 1024 and stays in whole bytes.
    QXNetIfSessionData d = row(1, 0, 0, 0);
    d.speedIn = 2048;
    d.speedOut = 512;
    d.peakIn = 4096;
    d.peakOut = 1536;
    answered(reply(d), [&] { clock.advance(corvilo::Millis(2000)); });
    EXPECT_EQ(text(monitor, "curDownSpeedTextField"), QStringLiteral("2.0KB"));
    EXPECT_EQ(text(monitor, "curUploadSpeedTextField"), QStringLiteral("512B"));
    EXPECT_EQ(text(monitor, "peakDownSpeedTextField"), QStringLiteral("4.0KB"));
    EXPECT_EQ(text(monitor, "peakUploadSpeedTextField"), QStringLiteral("1.5KB"));
    // The first curve takes the download speed, the second the upload speed, both as plain bytes
    // and not as the rounded text.
    EXPECT_EQ(graph->graphic1(), QList<float>{2048});
    EXPECT_EQ(graph->graphic2(), QList<float>{512});

    d.speedIn = 100;
    d.speedOut = 0;
    // While monitoring, a direct update reads at once and adds a point, just as a tick does.
    answered(reply(d), [&] { monitor->update(); });
    EXPECT_EQ(graph->graphic1(), (QList<float>{2048, 100}));
    EXPECT_EQ(text(monitor, "curUploadSpeedTextField"), QStringLiteral("0B"));
    screenshot(monitor, QStringLiteral("cvlactivitymonitor-running"));

    // A failed read keeps what is shown.
    answered(noStatistics(), [&] { clock.advance(corvilo::Millis(2000)); });
    EXPECT_EQ(text(monitor, "curDownSpeedTextField"), QStringLiteral("100B"));
    // A read without statistics adds no point either, so the curve does not drop to zero because
    // of it.
    EXPECT_EQ(graph->graphic1().size(), 2);

    monitor->statusDidChange(5, nullptr);  // again: one timer, emptied graph
    EXPECT_EQ(clock.activeTimers(), 1);
    EXPECT_TRUE(graph->graphic1().isEmpty());
    answered(reply(d), [&] { clock.advance(corvilo::Millis(2000)); });
    EXPECT_EQ(graph->graphic1().size(), 1);

    // The disconnected status empties both curves and the fields. The update after it runs with no
    // answer prepared, since the monitor has gone back to asking nothing.
    monitor->statusDidChange(6, nullptr);
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_TRUE(graph->graphic1().isEmpty());
    EXPECT_TRUE(graph->graphic2().isEmpty());
    monitor->update();
    for (const char* f : fields)
        EXPECT_EQ(text(monitor, f), QString()) << f;
}

TEST_F(InfoPlugins, LastSessionOfTheCurrentSim)
{
    Plugin* session = plugin("QXCVLSessionInfoPlugin");
    const char* titles[] = {"upTitle", "downTitle", "totalTitle"};
    session->update();  // no session GUID yet: no request
    EXPECT_EQ(text(session, "sessionTime"), QString());
    for (const char* t : titles)
        EXPECT_FALSE(titleShown(session, t)) << t;

    {
        // The GUID is stored on the profile of the current SIM, and the holder is gone before
        // update looks it up.
        qxnetworker::QXCVLProfileHolder p(QXCVLProfilesManager::getInstance()->open(QStringLiteral("Home")));
        p->setLastConnectionSessionGUID(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    }
    // The request is kept to prove what was asked for: the stored session of this SIM. The session
    // lasted 120 seconds, shown as 00:02:00, and 1048577 bytes are one more than a megabyte, shown
    // as 1.0MB.
    const QByteArray request =
        answered(reply(row(800000000, 800000120, 1048577, 0)), [&] { session->update(); });
    EXPECT_TRUE(request.contains("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_TRUE(request.contains("imsi=001010123456789;"));
    EXPECT_EQ(text(session, "sessionTime"), QStringLiteral("00:02:00"));
    EXPECT_EQ(text(session, "sessionUp"), QStringLiteral("1.0MB"));
    EXPECT_EQ(text(session, "sessionDown"), QStringLiteral("0B"));
    EXPECT_EQ(text(session, "sessionTotal"), QStringLiteral("1.0MB"));
    for (const char* t : titles)
        EXPECT_TRUE(titleShown(session, t)) << t;
    screenshot(session, QStringLiteral("cvl_session_info-filled"));

    // No answer: the fields are emptied.
    answered(noStatistics(), [&] { session->update(); });
    EXPECT_EQ(text(session, "sessionTotal"), QString());
    EXPECT_FALSE(titleShown(session, "totalTitle"));

    // Without a connection update changes nothing.
    answered(reply(row(800000000, 800000120, 1048577, 0)), [&] { session->update(); });
    manager->removeConnection(manager->getConnection());
    session->update();
    EXPECT_EQ(text(session, "sessionTotal"), QStringLiteral("1.0MB"));
}

TEST_F(InfoPlugins, LastSessionWhileConnectedIsTheLastEndedOne)
{
    Plugin* session = plugin("QXCVLSessionInfoPlugin");
    const QString ended = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const QByteArray running = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    {
        qxnetworker::QXCVLProfileHolder p(QXCVLProfilesManager::getInstance()->open(QStringLiteral("Home")));
        p->setLastConnectionSessionGUID(ended);
    }
    // The connection came up: its session's GUID is recorded for the SIM.
    qxnetworker::QXCVLUserRepository::sharedUserRepository()->updateCurrSessionGUID(QString::fromLatin1(running));
    QXConnection* connection = manager->getConnection();
    // Connecting takes one request, answered with a service id. Its request is collected right
    // away, so that it is not mistaken for one of the plug-in's.
    daemon.serve({{buildServiceIdReply("svc")}});
    ASSERT_TRUE(connection->connect());
    daemon.request();

    QByteArray statisticsRequest;
    // A connected update makes two requests within one call: first the GUID of the running
    // session, then the statistics. The calling thread is blocked in update meanwhile, so a second
    // thread plays the daemon and keeps the second request for the checks.
    std::thread server([&] {
        daemon.serve({{buildSessionGUIDReply(running)}});
        daemon.request();
        daemon.serve({{reply(row(800000000, 800000120, 1048577, 0))}});
        statisticsRequest = daemon.request();
    });
    session->update();
    // Joined before statisticsRequest is read, since the other thread writes it.
    server.join();
    EXPECT_TRUE(statisticsRequest.contains(ended.toLatin1()));
    EXPECT_FALSE(statisticsRequest.contains(running));
    EXPECT_EQ(text(session, "sessionTime"), QStringLiteral("00:02:00"));
    EXPECT_EQ(text(session, "sessionTotal"), QStringLiteral("1.0MB"));
    screenshot(session, QStringLiteral("cvl_session_info-connected"));

    // The first session of the SIM: nothing has ended yet, nothing is asked or shown.
    {
        qxnetworker::QXCVLProfileHolder p(QXCVLProfilesManager::getInstance()->open(QStringLiteral("Home")));
        p->setLastConnectionSessionGUID(QString::fromLatin1(running));
    }
    // Only the GUID is answered. It equals the last one on the profile, so there is no ended
    // session to ask about, and the plug-in clears its fields without a second request.
    answered(buildSessionGUIDReply(running), [&] { session->update(); });
    EXPECT_EQ(text(session, "sessionTime"), QString());
    EXPECT_EQ(text(session, "sessionTotal"), QString());
    EXPECT_FALSE(titleShown(session, "totalTitle"));

    // Ends the connection with a status of 0 as the reply, so that TearDown does not meet one
    // still open.
    daemon.serve({{buildStatusReply(0)}});
    EXPECT_TRUE(connection->disconnect());
    daemon.request();
}

TEST_F(InfoPlugins, PeriodsShowTheCurrentAndThePreviousPeriod)
{
    Plugin* periods = plugin("QXCVLPeriodsInfoPlugin");
    auto* prefs = qxnetworker::QXCVLPreferencesStorage::getInstance();
    prefs->load(QStringLiteral("periods-test.plist"));
    // The bounds as the plug-in stores them, in the order current start, current end, last start,
    // last end.
    const auto bounds = [&] { return askList(periods, "bounds"); };
    const QDateTime now = clock.now();
    const QDate today = now.date();
    // Midnight in the time zone of the fake clock, because the bounds are calendar days there and
    // not days of UTC.
    const auto midnight = [&](const QDate& d) { return corvilo::toAbsoluteTime(QDateTime(d, QTime(0, 0), now.timeZone())); };
    const double tomorrow = midnight(today.addDays(1));

    // Type 0: everything before tomorrow, no previous period.
    const QByteArray request =
        answered(reply(row(700000000, 700003600, 2048, 1536)), [&] { periods->update(); });
    EXPECT_EQ(bounds(), (QList<double>{0, tomorrow, 0, 0}));
    EXPECT_TRUE(request.contains("imsi=001010123456789;"));
    EXPECT_EQ(text(periods, "currentPeriodTime"), QStringLiteral("01:00:00"));
    EXPECT_EQ(text(periods, "currentPeriodUp"), QStringLiteral("2.0KB"));
    EXPECT_EQ(text(periods, "currentPeriodDown"), QStringLiteral("1.5KB"));
    EXPECT_EQ(text(periods, "currentPeriodTotal"), QStringLiteral("3.5KB"));
    EXPECT_TRUE(titleShown(periods, "currentTotalTitle"));
    EXPECT_EQ(text(periods, "lastPeriodTotal"), QString());
    EXPECT_FALSE(titleShown(periods, "lastTotalTitle"));
    EXPECT_FALSE(titleShown(periods, "lastTitle")) << "no heading over a period that does not exist";
    screenshot(periods, QStringLiteral("cvl_periods_info-no-period"));

    // Monthly: two requests, the previous period in its own fields.
    prefs->setValue(1, QStringLiteral("TypeOfPeriod"));
    prefs->setValue(1, QStringLiteral("DayOfMonth"));
    // The order of the answers matters: the first request is for the current period, the second
    // for the previous one. The lengths differ, one minute against two hours, so swapped fields
    // would be noticed.
    std::thread server([&] {
        daemon.serve({{reply(row(700000000, 700000060, 1, 0))}});
        daemon.request();
        daemon.serve({{reply(row(600000000, 600007200, 1048577, 0))}});
        daemon.request();
    });
    periods->update();
    server.join();
    EXPECT_EQ(bounds().at(2), midnight(QDate(today.year(), today.month(), 1).addMonths(-1)));
    EXPECT_EQ(text(periods, "currentPeriodTime"), QStringLiteral("00:01:00"));
    EXPECT_EQ(text(periods, "lastPeriodTime"), QStringLiteral("02:00:00"));
    EXPECT_EQ(text(periods, "lastPeriodUp"), QStringLiteral("1.0MB"));
    EXPECT_TRUE(titleShown(periods, "lastUpTitle"));
    EXPECT_TRUE(titleShown(periods, "lastTitle"));
    screenshot(periods, QStringLiteral("cvl_periods_info-filled"));
    // A row's two titles share its first cell: one of them is drawn.
    const auto drawn = [&](const char* title) {
        auto* label = periods->getMainView()->findChild<QLabel*>(QString::fromLatin1(title));
        return label && !label->isHidden() && label->palette().color(QPalette::WindowText).alpha() > 0;
    };
    EXPECT_TRUE(drawn("currentUpTitle"));
    EXPECT_FALSE(drawn("lastUpTitle"));

    // Nothing yet in the current period: the previous period's titles name the rows.
    std::thread quiet([&] {
        daemon.serve({{noStatistics()}});
        daemon.request();
        daemon.serve({{reply(row(600000000, 600007200, 1048577, 0))}});
        daemon.request();
    });
    periods->update();
    quiet.join();
    EXPECT_EQ(text(periods, "currentPeriodUp"), QString());
    EXPECT_EQ(text(periods, "lastPeriodUp"), QStringLiteral("1.0MB"));
    for (const char* title : {"currentUpTitle", "currentDownTitle", "currentTotalTitle"})
        EXPECT_FALSE(drawn(title)) << title;
    for (const char* title : {"lastUpTitle", "lastDownTitle", "lastTotalTitle"})
        EXPECT_TRUE(drawn(title)) << title;
    screenshot(periods, QStringLiteral("cvl_periods_info-previous-only"));

    // While connected the current period refreshes every 2 s with the stored bounds.
    periods->statusDidChange(5, nullptr);
    EXPECT_TRUE(ask(periods, "isRefreshing"));
    // A single answer per tick, as the refresh covers the current period only; the ended one can
    // no longer grow.
    answered(reply(row(700000000, 700000180, 1, 0)), [&] { clock.advance(corvilo::Millis(2000)); });
    EXPECT_EQ(text(periods, "currentPeriodTime"), QStringLiteral("00:03:00"));
    // The disconnected status makes one last request before the refresh ends, so the final figures
    // are shown: 240 seconds, or 00:04:00.
    answered(reply(row(700000000, 700000240, 1, 0)), [&] { periods->statusDidChange(6, nullptr); });
    EXPECT_FALSE(ask(periods, "isRefreshing"));
    EXPECT_EQ(text(periods, "currentPeriodTime"), QStringLiteral("00:04:00"));

    // A failed computation: no request, bounds 0, the fields as they were; the refresh asks nothing.
    prefs->setValue(2, QStringLiteral("TypeOfPeriod"));
    prefs->setValue(QStringLiteral("01.01.2009"), QStringLiteral("StartOrResetDate"));
    // Type 2 with a valid start date, but a unit the computation does not know, so it throws
    // instead of yielding bounds.
    prefs->setValue(2, QStringLiteral("AtomOfPeriod"));
    periods->update();
    EXPECT_EQ(bounds(), (QList<double>{0, 0, 0, 0}));
    EXPECT_EQ(text(periods, "currentPeriodTime"), QStringLiteral("00:04:00"));
    // A full cycle of connect, tick and disconnect without a prepared answer: with the bounds at 0
    // neither the tick nor the closing read goes to the daemon.
    periods->statusDidChange(5, nullptr);
    clock.advance(corvilo::Millis(2000));
    periods->statusDidChange(6, nullptr);
    EXPECT_EQ(text(periods, "lastPeriodTime"), QStringLiteral("02:00:00"));
}

TEST_F(InfoPlugins, SkinFontSizeReachesTheControls)
{
    // The views are made on first use, here after the repository has a size.
    writeRepository({{QStringLiteral("FontSize"), 15.5}});
    struct Row {
        const char* className;
        const char* reference;
    };
    for (const Row& r : {Row{"QXCVLTimerPlugin", "timeTextField"}, Row{"QXCVLSessionInfoPlugin", "sessionTime"},
                         Row{"QXCVLActivityMonitorPlugin", "curUploadSpeedTextField"},
                         Row{"QXCVLPeriodsInfoPlugin", "currentPeriodTime"}}) {
        SCOPED_TRACE(r.className);
        QWidget* panel = plugin(r.className)->getMainView()->findChild<QWidget*>(QStringLiteral("contentView"));
        ASSERT_NE(panel, nullptr);
        // The labels must share the family of one reference field, so the skin's setting is
        // applied to the whole panel and not field by field.
        const QString family = panel->findChild<QWidget*>(QString::fromLatin1(r.reference))->font().family();
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            EXPECT_EQ(label->font().pointSizeF(), 15.5) << label->objectName().toStdString();
            EXPECT_EQ(label->font().family(), family);
        }
    }
    // Setting size and family must leave the weight alone: this heading stays bold.
    QLabel* title = plugin("QXCVLPeriodsInfoPlugin")->getMainView()->findChild<QLabel*>(QStringLiteral("periodTitle"));
    EXPECT_TRUE(title->font().bold());
    // The signal view: the provider and protocol fields only.
    Plugin* signal = plugin("QXCVLSignalInfoPlugin");
    for (const char* name : {"providerTextField", "protocolTextField"})
        EXPECT_EQ(signal->getMainView()->findChild<QLabel*>(QString::fromLatin1(name))->font().pointSizeF(), 15.5);
    screenshot(plugin("QXCVLPeriodsInfoPlugin"), QStringLiteral("cvl_periods_info-skin-font"));
}

// The counterpart of the test above. SetUp wrote a skin without plug-in settings, so the labels
// keep the 9 points of their form and the heading its bold type.
TEST_F(InfoPlugins, WithoutASkinFontSizeTheFormFontsStay)
{
    QWidget* panel = plugin("QXCVLTimerPlugin")->getMainView()->findChild<QWidget*>(QStringLiteral("contentView"));
    ASSERT_NE(panel, nullptr);
    for (QLabel* label : panel->findChildren<QLabel*>())
        EXPECT_EQ(label->font().pointSizeF(), 9.0) << label->objectName().toStdString();
    QLabel* title = plugin("QXCVLPeriodsInfoPlugin")->getMainView()->findChild<QLabel*>(QStringLiteral("periodTitle"));
    EXPECT_TRUE(title->font().bold());
}
