// The application core started for real in this process (temporary root, private bus, fake
// clock): its names and service, quitting, the status broadcasts, the inactive mode and the
// surface switches under the core's rules.
#include "app_fixture.h"

#include "windows/QXCVLController.h"
#include "app/QXCVLManager.h"
#include "plugins/QXCVLPluginsContainer.h"
#include "windows/QXCVLSheetsManager.h"
#include "windows/QXDockIconManager.h"
#include "device/QXSMSController.h"

#include "QXCustomControls/QXAlertWindowController.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"
#include "corvilo/plist.h"

#include <QTextEdit>
#include <QProgressBar>
#include <testsupport/pump.h>

#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingReply>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace cvl;
using apptest::pluginLog;

namespace {

// Notes the shutdown and then lets the real one run. The list belongs to the core that creates the
// object; only a pointer to it is kept here.
struct RecordingSMS : QXSMSController {
    QStringList* events;
    explicit RecordingSMS(QStringList* e) : events(e) {}
    void shutDown() override
    {
        events->append(QStringLiteral("sms shutDown"));
        QXSMSController::shutDown();
    }
};

class TestCore : public QXCVLManager {
public:
    using QXCVLManager::QXCVLManager;
    // The SMS controller, process() and the fake exit all write to this one list, so a test can
    // check their order and not just that each of them happened.
    QStringList events;
    // The base version is not called, so a connect or disconnect is only noted and no device is
    // needed.
    void process() override { events << QStringLiteral("process"); }

protected:
    // A virtual call made in a base constructor would not reach this override, and events would
    // not exist yet, so the core has to create its SMS controller after construction.
    std::unique_ptr<QXSMSController> createSMSController() override { return std::make_unique<RecordingSMS>(&events); }
};

// Qt keeps D-Bus connections in the process by name. A fresh number for each test prevents
// connectToBus() from handing back a connection that belongs to an earlier test's bus.
int g_busNumber = 0;

// Starts a core on a bus of its own, with the signal plug-in and a logging probe plug-in. The
// calls that would end the process or answer the desktop are replaced by functions that record
// them, so a test can go through a quit and look at the result afterwards.
class AppCore : public apptest::AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        qunsetenv("CVL_ID");
        addSignalInfo();
        addTestPlugin(QStringLiteral("Slot1/probe-0000000000AA-o9-s4-w50.so"));
        bus = std::make_unique<testsupport::PrivateBus>();
        ASSERT_FALSE(bus->address().isEmpty());
        connectionName = QStringLiteral("core-%1").arg(++g_busNumber);
        QXCVLManagerEnvironment environment =
            apptest::testEnvironment(QDBusConnection::connectToBus(bus->address(), connectionName), &clock);
        // Records the status instead of ending the test process. The plug-in log is copied at this
        // moment, because a later look could not tell what the plug-ins had heard before the exit.
        // core is still null while the function is being stored; it is used only when the function
        // is called.
        environment.exitProcess = [this](int status) {
            exits.push_back(status);
            logAtExit = pluginLog();
            core->events << QStringLiteral("exit");
        };
        environment.replyToApplicationShouldTerminate = [this](bool quit) { replies.push_back(quit); };
        environment.terminateApplication = [this] { ++terminateRequests; };
        core = std::make_unique<TestCore>(environment);
        controller = std::make_unique<QXCVLController>(core.get(), &clock);
    }
    void TearDown() override
    {
        // The core goes first, while the controller it was given in initApp() still exists. The
        // connection is closed after both, and the bus behind it ends last.
        core.reset();
        controller.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        bus.reset();
        AppRoot::TearDown();
    }
    void start()
    {
        // init() takes the bus names and fails if they are owned already; initApp() then brings in
        // the controller and its window. Both logs are emptied afterwards, so a test sees only
        // what it caused itself. core->events is not emptied.
        ASSERT_TRUE(core->init());
        ASSERT_TRUE(core->initApp(controller.get()));
        apptest::clearPluginLog();
        menus.calls.clear();
    }
    QWidget* window() const { return controller->getMainWindow(); }
    QXAlertWindowController* disconnectSheet() const
    {
        // The cast gives null when no sheet is open and also when the open sheet is of another
        // kind, so tests check the result before they use it.
        return qobject_cast<QXAlertWindowController*>(QXCVLSheetsManager::getInstance().currentSheet());
    }
    void press(QAbstractButton* b)
    {
        // The test runs no event loop after the click, so an object released with deleteLater()
        // would stay alive. Only the deferred deletions are delivered here; other posted events
        // keep waiting. A sheet that the click has closed must not be used afterwards.
        b->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are destroyed in reverse order, so the clock, declared first, outlives the core and
    // the controller that use it.
    corvilo::FakeClock clock;
    std::unique_ptr<testsupport::PrivateBus> bus;
    QString connectionName;
    std::unique_ptr<TestCore> core;
    std::unique_ptr<QXCVLController> controller;
    std::vector<int> exits;
    std::vector<bool> replies;
    QStringList logAtExit;
    int terminateRequests = 0;
};

}  // namespace

TEST_F(AppCore, GoodStartOwnsBothNamesAndIsReady)
{
    EXPECT_FALSE(core->cvlIsReadyForInvocation());
    start();
    // A second connection to the same bus sees the names and the service as another program would,
    // not through the core's own objects.
    QDBusConnection peer = bus->peer(QStringLiteral("peer-%1").arg(g_busNumber));
    ASSERT_TRUE(peer.isConnected());
    EXPECT_TRUE(peer.interface()->isServiceRegistered(QStringLiteral("org.corvilo.Corvilo")).value());
    EXPECT_TRUE(peer.interface()->isServiceRegistered(QStringLiteral("org.corvilo.QXCVLProfileModulName_sorvelat")).value());
    QDBusInterface service(QStringLiteral("org.corvilo.QXCVLProfileModulName_sorvelat"),
                           QStringLiteral("/org/corvilo/QXCVLProfileModulName_sorvelat"),
                           QStringLiteral("org.corvilo.QXCVLExternalCommProtocol"), peer);
    // The service answers on this same thread. A blocking call would stop the event loop that has
    // to deliver the request, so the call is asynchronous and the loop is pumped until the reply
    // is there.
    QDBusPendingReply<bool> ready = service.asyncCall(QStringLiteral("cvlIsReadyForInvocation"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ready.isFinished(); }));
    EXPECT_TRUE(ready.isValid());
    EXPECT_TRUE(ready.value());
    QDBusPendingReply<bool> busy = service.asyncCall(QStringLiteral("cvlIsBusy"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return busy.isFinished(); }));
    EXPECT_FALSE(busy.value());

    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    ASSERT_NE(core->signalInfoPlugin(), nullptr);
    EXPECT_EQ(core->signalInfoPlugin()->getProperty(QStringLiteral("pluginscontainer.Surface1")), QStringLiteral("yes"));
    EXPECT_EQ(core->signalInfoPlugin()->getProperty(QStringLiteral("pluginscontainer.Surface2")), QStringLiteral("yes"));
    EXPECT_EQ(core->signalInfoPlugin()->getMainView()->parentWidget(), controller->getContainerView());
    // The two are the signal plug-in and the probe, both added in SetUp().
    EXPECT_EQ(core->pluginsLocator()->plugins().size(), 2);
    EXPECT_EQ(core->pluginsContainerManager()->currentSurface(), 1);
    EXPECT_EQ(core->getSMSController()->deviceFamily(), QStringLiteral("hv"));
    EXPECT_FALSE(core->getSMSController()->backgroundMode());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(QFile::exists(qxnetworker::QXCVLPreferencesStorage::getInstance()->fileUrl()) ||
                !qxnetworker::QXCVLPreferencesStorage::getInstance()->fileUrl().isEmpty());
    clock.advance(corvilo::Millis(3000));
    apptest::saveArtifact(window(), QStringLiteral("main-window-started"));

    // A second core finds the names taken.
    QXCVLManagerEnvironment second;
    // The second core needs a connection of its own, because the bus assigns names to connections.
    // On the first connection the names would count as already owned by the caller, and no
    // conflict would arise.
    second.bus = QDBusConnection::connectToBus(bus->address(), connectionName + QStringLiteral("-second"));
    {
        QXCVLManager other(second);
        EXPECT_FALSE(other.init());
    }
    QDBusConnection::disconnectFromBus(connectionName + QStringLiteral("-second"));
    // Checked after the refused core has been destroyed: its cleanup must not give away the names
    // of the core that is running.
    EXPECT_TRUE(peer.interface()->isServiceRegistered(QStringLiteral("org.corvilo.Corvilo")).value());
}

TEST_F(AppCore, QuitsSilentlyWhenNotAskingAndKillsTheSupportAgent)
{
    // This desktop session's bus, which the agents started below inherit.
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/4141/bus");
    // Puts the variable back even when an ASSERT leaves the test early. A null array means that it
    // was not set at all, which differs from set but empty, so it is removed in that case.
    struct Restore {
        QByteArray bus;
        ~Restore() { bus.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS") : qputenv("DBUS_SESSION_BUS_ADDRESS", bus); }
    } restore{oldBus};
    start();
    // A copy of sleep under the agent's file name plays the agent. It would run for 60 seconds,
    // far longer than the test waits, so an early end means that the quit ended it.
    const QString agent = tmp.path() + QStringLiteral("/QXCVLSupportInfoAgent");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), agent));
    QFile(agent).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    struct Row {
        const char* name;
        int state;
        bool visible;
        bool warn;
    };
    // In each row exactly one condition for asking is missing: a connection, a visible window, or
    // the wish to be warned. The other two are met, so each condition is tested by itself.
    for (const Row& r : {Row{"not connected", CVL_DISCONNECTED, true, true}, Row{"window hidden", CVL_CONNECTED, false, true},
                         Row{"no warning wanted", CVL_CONNECTING, true, false}}) {
        SCOPED_TRACE(r.name);
        replies.clear();
        apptest::clearPluginLog();
        QProcess standIn;
        standIn.start(agent, {QStringLiteral("60")});
        ASSERT_TRUE(standIn.waitForStarted());
        core->goToState(r.state);
        window()->setVisible(r.visible);
        qxnetworker::QXCVLPreferencesStorage::getInstance()->setValue(r.warn, QStringLiteral("WarnWhenClosingMainWin"));

        EXPECT_EQ(core->terminate(), TerminateReply::Later);
        EXPECT_EQ(QXCVLSheetsManager::getInstance().currentSheet(), nullptr);
        // The quit is answered with Later first, and the real answer follows when the clock has
        // moved on by 100 ms. No answer may be there before that.
        EXPECT_TRUE(replies.empty());
        clock.advance(corvilo::Millis(100));
        EXPECT_EQ(replies, std::vector<bool>{true});
        EXPECT_EQ(core->getSMSController(), nullptr);
        EXPECT_TRUE(pluginLog().contains(QStringLiteral("probe-0000000000AA-o9-s4-w50.so stop")));
        // This waits in real time, as the agent is a real process that knows nothing of the fake
        // clock. CrashExit means that it was ended by a signal and did not return by itself.
        ASSERT_TRUE(standIn.waitForFinished(10000));
        EXPECT_EQ(standIn.exitStatus(), QProcess::CrashExit);
    }
    // Checked once after the loop and not in each row, because the first quit already removes the
    // SMS controller and the later rows run without one.
    EXPECT_TRUE(core->events.contains(QStringLiteral("sms shutDown")));

    // An agent of another desktop session (another session bus) is not this quit's to end.
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/run/user/4242/bus"));
    other.setProcessEnvironment(env);
    other.start(agent, {QStringLiteral("60")});
    ASSERT_TRUE(other.waitForStarted());
    replies.clear();
    EXPECT_EQ(core->terminate(), TerminateReply::Later);
    clock.advance(corvilo::Millis(100));
    EXPECT_EQ(replies, std::vector<bool>{true});
    // A wait that runs out is the wanted result: 300 ms after the quit was answered, the agent of
    // the other session is still running. The test then ends it itself.
    EXPECT_FALSE(other.waitForFinished(300));
    other.kill();
    other.waitForFinished();
    EXPECT_FALSE(core->events.contains(QStringLiteral("process")));
}

TEST_F(AppCore, QuitWhileConnectedAsksFirst)
{
    start();
    core->goToState(CVL_CONNECTED);
    // The question is asked only while the main window is visible, so it has to be shown first.
    controller->showMainWindow();

    // "No": quits without disconnecting.
    EXPECT_EQ(core->terminate(), TerminateReply::Later);
    QXAlertWindowController* sheet = disconnectSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(QXCVLSheetsManager::getInstance().isShowingAlert());
    EXPECT_TRUE(sheet->titleInfoTextField()->toPlainText().startsWith(QStringLiteral("Would you like to disconnect before?")));
    apptest::saveArtifact(sheet, QStringLiteral("quit-disconnect-sheet"));
    // The menus treat a sheet like operation 0.
    EXPECT_EQ(menus.calls, (std::vector<std::pair<bool, std::uint32_t>>{{true, 0}}));
    press(sheet->otherButton());
    EXPECT_EQ(menus.calls, (std::vector<std::pair<bool, std::uint32_t>>{{true, 0}, {false, 0}}));
    // Here the answer is there as soon as the button is pressed, without moving the clock, unlike
    // a quit that asks nothing.
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_FALSE(core->events.contains(QStringLiteral("process")));

    // "Yes": disconnects, stops the plug-ins and quits; unchecking the box is stored at once.
    replies.clear();
    // The first quit was only recorded, so the same core can be asked again. The sheet is fetched
    // anew below, since the earlier one was closed by its button.
    EXPECT_EQ(core->terminate(), TerminateReply::Later);
    sheet = disconnectSheet();
    ASSERT_NE(sheet, nullptr);
    press(sheet->switchButton());
    // The file is read instead of the storage object, and before "Yes" or "No" is pressed, so the
    // choice must already be on disk at that point. A missing entry would give an invalid value,
    // which does not equal false, and would fail too.
    const auto stored = corvilo::plist::readFile(qxnetworker::QXCVLPreferencesStorage::getInstance()->fileUrl());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->toMap().value(QStringLiteral("WarnWhenClosingMainWin")), false);
    press(sheet->defaultButton());
    EXPECT_EQ(replies, std::vector<bool>{true});
    // The list runs on from the first quit. One "sms shutDown" for two quits shows that the SMS
    // controller is shut down only once, and "process" comes from "Yes" alone.
    EXPECT_EQ(core->events, (QStringList{"sms shutDown", "process"}));
    EXPECT_TRUE(core->terminateAfterDisconnect());
    EXPECT_TRUE(core->dockIconManager()->isBlocked());
    EXPECT_TRUE(pluginLog().contains(QStringLiteral("probe-0000000000AA-o9-s4-w50.so stop")));
}

TEST_F(AppCore, ClosingTheWindowWhileConnectedAsksFirst)
{
    start();
    core->goToState(CVL_CONNECTING);
    controller->showMainWindow();
    // close() returns false because the window refuses the event while the question is open. The
    // window disappears only after the sheet has been answered.
    EXPECT_FALSE(window()->close());
    EXPECT_TRUE(window()->isVisible());
    QXAlertWindowController* sheet = disconnectSheet();
    ASSERT_NE(sheet, nullptr);
    press(sheet->otherButton());  // "No": close without disconnecting
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(core->events.contains(QStringLiteral("process")));

    // Without a connection there is nothing to ask, so the same call closes the window at once.
    core->goToState(CVL_DISCONNECTED);
    controller->showMainWindow();
    EXPECT_TRUE(window()->close());
}

TEST_F(AppCore, QuitAnnouncementReachesEveryPluginBeforeTheExit)
{
    start();
    core->statusWillChange(CVL_OP_QUIT, nullptr);
    EXPECT_EQ(exits, std::vector<int>{0});
    // The copy taken inside the fake exit is checked and not the current log, which proves that
    // the probe was told before the exit and not after it.
    EXPECT_TRUE(logAtExit.contains(QStringLiteral("probe-0000000000AA-o9-s4-w50.so will 7 QXCVLPluginLocator")));
    EXPECT_EQ(core->events, (QStringList{"sms shutDown", "exit"}));
}

TEST_F(AppCore, ConfiguratorResultTouchesNoPluginOrMenu)
{
    start();
    // The button is enabled first, so that finding it disabled below shows an effect of the
    // configuration.
    controller->enableConnect();
    core->statusWillChange(CVL_OP_CONFIGURE, nullptr);
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    EXPECT_FALSE(controller->getConnectButton()->isEnabled());
    EXPECT_EQ(pluginLog(), QStringList{"probe-0000000000AA-o9-s4-w50.so will 1 QXCVLPluginLocator"});
    ASSERT_EQ(menus.calls.size(), 1u);

    // Emptied between the two halves, so that the checks below cover the end of the configuration
    // alone: the state goes back, but neither the probe nor the menus hear of it.
    apptest::clearPluginLog();
    menus.calls.clear();
    core->statusDidChange(CVL_OP_CONFIGURE, nullptr);
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    EXPECT_TRUE(pluginLog().isEmpty());
    EXPECT_TRUE(menus.calls.empty());
}

TEST_F(AppCore, NetworkInformationTravelsFromTheSignalPluginToTheOthers)
{
    start();
    {
        // The signal plug-in reports a taken network information only with a default profile.
        qxnetworker::QXCVLProfilesManager* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        // The holder ends with this block, so the profile is released before the notification is
        // posted.
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        profiles->setDefault(p.get());
    }
    // Sets the bar's maximum to 0, so the 1 found at the end shows that it was stopped on the way.
    controller->startProgress();
    QXNotificationCenter::defaultCenter().post(
        QStringLiteral("NetworkInfoUpdatedNotification"), nullptr,
        {{"SimNumber", "001010123456789"}, {"NetworkStatus", 1}, {"OperatorID", "00101"}, {"OperatorShortName", "Test"}});
    // The information is relayed through the event loop, so the loop is pumped until the probe has
    // logged two lines. The exact comparison after it also rules out other lines.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pluginLog().size() >= 2; }, 5000));
    // Relayed with the signal plug-in as sender; the sender itself hears nothing back.
    EXPECT_EQ(pluginLog(), (QStringList{"probe-0000000000AA-o9-s4-w50.so did 3 ", "probe-0000000000AA-o9-s4-w50.so did 4 "}));
    ASSERT_EQ(menus.calls.size(), 2u);
    EXPECT_EQ(menus.calls[1], std::make_pair(false, std::uint32_t(4)));
    EXPECT_EQ(controller->connectProgress()->maximum(), 1);  // stopped by type 4
}

TEST_F(AppCore, InactiveWindowBecomesTransparent)
{
    start();
    auto* prefs = qxnetworker::QXCVLPreferencesStorage::getInstance();
    core->startInactiveMode();  // off by default
    clock.advance(corvilo::Millis(10000));
    EXPECT_DOUBLE_EQ(window()->windowOpacity(), 1.0);

    prefs->setValue(true, QStringLiteral("MakeMainWindowTransparentIfInactive"));
    prefs->setValue(5, QStringLiteral("InactiveTimeOutSeconds"));
    prefs->setValue(0.4, QStringLiteral("AlphaValueForMainWindow"));
    core->startInactiveMode();
    // Stopped at 4900 ms, just short of the 5 seconds. The next 1000 ms pass the original deadline
    // (5900 in all), so a timer that kept running would show here.
    clock.advance(corvilo::Millis(4900));
    EXPECT_DOUBLE_EQ(window()->windowOpacity(), 1.0);
    core->stopInactiveMode();  // active again in time
    clock.advance(corvilo::Millis(1000));
    EXPECT_DOUBLE_EQ(window()->windowOpacity(), 1.0);

    core->startInactiveMode();
    // A new start counts from zero: the 4900 ms of the cancelled round do not shorten it, and the
    // full 5000 ms are needed again.
    clock.advance(corvilo::Millis(5000));
    EXPECT_NEAR(window()->windowOpacity(), 0.4, 0.01);
}

TEST_F(AppCore, SurfaceSwitchesFollowTheCoresRules)
{
    start();
    // The signal plug-in comes first in the list and the probe second. The name is checked next,
    // because the rest of the test depends on having the right one.
    auto* probe = core->pluginsLocator()->plugins().at(1);
    ASSERT_EQ(probe->objectName(), QStringLiteral("probe-0000000000AA-o9-s4-w50.so"));
    // Places the probe on surface 2, so that the two surfaces differ and a switch can be seen.
    core->pluginsContainerManager()->dropPlugin(probe, 2);
    QWidget* area = controller->getContainerView();

    // Disconnected on surface 1: a click does nothing.
    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_EQ(core->pluginsContainerManager()->currentSurface(), 1);
    EXPECT_EQ(sleeps, 0);

    // Connected: each click flips, animated, and the new surface's plug-ins are updated once.
    core->goToState(CVL_CONNECTED);
    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_EQ(core->pluginsContainerManager()->currentSurface(), 2);
    EXPECT_EQ(sleeps, 20);
    // The log was emptied by start(), so this exact list shows a single update for the flip and
    // none for the refused click before it.
    EXPECT_EQ(pluginLog(), QStringList{"probe-0000000000AA-o9-s4-w50.so update"});
    EXPECT_EQ(probe->getMainView()->parentWidget(), area);
    // The signal plug-in is on both surfaces and takes the left edge, so the probe's view starts
    // where that view ends.
    EXPECT_EQ(probe->getMainView()->x(), core->signalInfoPlugin()->getMainView()->width());
    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_EQ(core->pluginsContainerManager()->currentSurface(), 1);
    EXPECT_EQ(core->signalInfoPlugin()->getMainView()->parentWidget(), area);

    // Disconnected on surface 2, a switch back to surface 1 is allowed.
    QTest::mouseClick(area, Qt::LeftButton);
    // The link ends while surface 2 is showing. A click from surface 1 is refused without a
    // connection, but the way back to surface 1 has to stay open, or the user would be stuck here.
    core->goToState(CVL_DISCONNECTED);
    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_EQ(core->pluginsContainerManager()->currentSurface(), 1);
}

// The main window with the five info plug-ins: on each surface the views stand side by side in the
// plug-in area, bottoms on its bottom edge, the area as wide as the widest surface and inside the
// window, and every text of a filled view fits its label.
TEST_F(AppCore, MainWindowHoldsEachSurfaceOfTheInfoPluginsWhole)
{
    // The libraries must lie in the plug-in folder before start(), which loads what it finds
    // there. The fifth info plug-in, the signal one, was added in SetUp().
    for (const char* name : {"QXCVLPeriodsInfoPlugin", "QXCVLActivityMonitorPlugin", "QXCVLTimerPlugin",
                             "QXCVLSessionInfoPlugin"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(INFO_PLUGIN_DIR "/%1.so").arg(QLatin1String(name)),
                                plugins + QStringLiteral("/%1.so").arg(QLatin1String(name))));
    start();
    QWidget* area = controller->getContainerView();
    ASSERT_TRUE(window()->rect().contains(area->geometry())) << "area " << area->geometry().width();

    struct Surface {
        int number;
        std::vector<const char*> classes;  // in packing order
    };
    const Surface surfaces[] = {
        {1, {"QXCVLSignalInfoPlugin", "QXCVLPeriodsInfoPlugin", "QXCVLSessionInfoPlugin"}},
        {2, {"QXCVLSignalInfoPlugin", "QXCVLActivityMonitorPlugin", "QXCVLTimerPlugin"}},
    };
    int widest = 0;
    for (const Surface& surface : surfaces) {
        SCOPED_TRACE(surface.number);
        core->pluginsContainerManager()->switchToSurface(surface.number, false);
        // The left edge expected for the next view, which moves on by the width of each view.
        // Views 100 and 80 wide must start at 0 and 100, and x ends at 180, the width of the
        // surface.
        int x = 0;
        for (const char* className : surface.classes) {
            SCOPED_TRACE(className);
            qxnetworker::QXCVLAbstractPlugin* plugin = nullptr;
            for (auto* p : core->pluginsLocator()->plugins())
                if (QLatin1String(p->metaObject()->className()) == QLatin1String(className))
                    plugin = p;
            ASSERT_NE(plugin, nullptr);
            QWidget* view = plugin->getMainView();
            ASSERT_EQ(view->parentWidget(), area);
            EXPECT_TRUE(view->isVisibleTo(window()));
            // The y value puts the bottom of the view on the bottom of the area: a view 60 high in
            // an area 100 high starts at 40.
            EXPECT_EQ(view->geometry(), QRect(x, area->height() - view->height(), view->width(), view->height()));
            x += view->width();

            // Filled as after a long session: every field of a grid holds a wide value and every
            // title shows.
            for (QLabel* label : view->findChildren<QLabel*>()) {
                // Only labels placed by their parent's own layout are filled. Others, which no
                // layout would resize to fit a text, are left as they are.
                QLayout* grid = label->parentWidget()->layout();
                if (!grid || grid->indexOf(label) < 0)
                    continue;
                // Titles and values that are already there stay; only empty fields get a sample.
                // The object name decides between a long duration and a large amount of data.
                if (label->text().isEmpty())
                    label->setText(label->objectName().contains(QLatin1String("time"), Qt::CaseInsensitive)
                                       ? QStringLiteral("01:01:00:00")
                                       : QStringLiteral("999.99GB"));
                label->show();
            }
            // Changed texts only post a request for a new layout, which is carried out when the
            // event is delivered. Without this line the checks below would measure the old
            // positions and sizes.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QLabel* label : view->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(view) || label->text().isEmpty())
                    continue;
                // A label's own position is relative to its direct parent, which may be nested
                // inside the view, so it is mapped into the view's coordinates first.
                const QRect inView(label->mapTo(view, QPoint(0, 0)), label->size());
                EXPECT_TRUE(view->rect().contains(inView)) << label->objectName().toStdString();
                // contentsRect() leaves out the label's frame and margins, so the text is compared
                // with the room that is really there for drawing. The check above finds labels
                // that stick out of the view, this one finds texts cut off inside their label.
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
            }
        }
        EXPECT_LE(x, area->width());
        widest = std::max(widest, x);
        apptest::saveArtifact(window(), QStringLiteral("main-window-surface-%1").arg(surface.number));
    }
    // Equality and not "at most": the area must be just as wide as the widest surface, with no
    // empty strip beside it.
    EXPECT_EQ(widest, area->width());
}
