// Connect and disconnect as the core drives them, started for real on a private bus with the
// default profile bound: the roaming sheet, the connect request's second try, the daemon's
// statuses and the reachability colours; and the watchdog with the switch between 2G and 3G.
#include "app_fixture.h"

#include "windows/QXCVLController.h"
#include "device/QXCVLDeviceController.h"
#include "app/QXCVLManager.h"
#include "plugins/QXCVLPluginsContainer.h"
#include "Preferences/QXCVLPreferencesManager.h"
#include "device/NetworkInfoAction.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXCustomControls/QXAlertWindowController.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <modemsim/fixture.h>
#include <testsupport/log.h>
#include <testsupport/pump.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>

#include <pty.h>
#include <unistd.h>

using namespace cvl;

namespace {

// The daemon's answers to the start requests, in order (true: accepted).
class ScriptedCore : public QXCVLManager {
public:
    using QXCVLManager::QXCVLManager;
    // Consumed from the front, one entry for each start request. What a test leaves in it shows
    // how many tries were not made.
    std::deque<bool> answers;
    int requests = 0;
    // Gives the tests the protected setter, so a test can have a device without taking one up
    // through the device controller.
    void markDevicePresent() { setDevicePresent(true); }

protected:
    // Counts the request before looking at the script, so refused and unscripted requests count
    // too. An empty script refuses, so a test that sets no answers can't reach the connecting
    // state through here.
    bool connectRequest(qxcvlmanager::QXConnection&) override
    {
        ++requests;
        if (answers.empty())
            return false;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
};

// Numbers the D-Bus connection names within this process. Qt hands back the existing connection
// when a name is already in use, so two tests sharing a name could end up on the same bus.
int g_connectBus = 0;

// Runs the core and its main window controller against a private bus and a fake clock. Tests play
// the daemon and the kit by calling the core's handlers directly, so many results can be read
// straight after the call. Whatever comes over the bus or from a real port needs
// testsupport::pumpUntil instead.
class AppConnect : public apptest::AppRoot {
protected:
    // The bus must exist before the core, whose environment carries a connection to it. Core and
    // controller both get the address of the same fake clock, so a single advance moves the timers
    // of both.
    void SetUp() override
    {
        AppRoot::SetUp();
        qunsetenv("CVL_ID");
        addSignalInfo();
        bus = std::make_unique<testsupport::PrivateBus>();
        ASSERT_FALSE(bus->address().isEmpty());
        connectionName = QStringLiteral("connect-%1").arg(++g_connectBus);
        QXCVLManagerEnvironment environment =
            apptest::testEnvironment(QDBusConnection::connectToBus(bus->address(), connectionName), &clock);
        core = std::make_unique<ScriptedCore>(environment);
        controller = std::make_unique<QXCVLController>(core.get(), &clock);
    }
    // The order matters: sheets go first, then the bound connection, then the core, then the
    // controller. The two named D-Bus connections are closed once the core is gone, and the bus
    // ends after them. The profiles manager is a shared instance and is released here so that its
    // profiles don't carry over into the next test.
    void TearDown() override
    {
        dismissSheets();
        // SetUp or start() may have stopped early on a failed assertion, so neither the core nor
        // its connection manager is taken for granted.
        if (core && core->connectionManager())
            core->connectionManager()->removeConnection(core->connectionManager()->getConnection());
        core.reset();
        controller.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        QDBusConnection::disconnectFromBus(connectionName + QStringLiteral("-peer"));
        bus.reset();
        qxnetworker::QXCVLProfilesManager::release(qxnetworker::QXCVLProfilesManager::getInstance());
        AppRoot::TearDown();
    }
    // Closes the sheets by deleting them, without pressing a button, so a test that wants the
    // effect of an answer has to call it itself. The loop goes on until the manager reports no
    // current sheet, which also takes care of one that comes up after another has gone.
    static void dismissSheets()
    {
        while (QWidget* s = QXCVLSheetsManager::getInstance().currentSheet()) {
            delete s;
            QCoreApplication::processEvents();
        }
    }
    // Starts the core with a default profile of that technology, bound as the current connection.
    void start(const QString& protocol = QStringLiteral("HSDPA/UMTS/EDGE/GPRS"), unsigned deviceId = 15330)
    {
        {
            // The inner block ends the profile holder before the core starts, so the core finds
            // the profile stored as the default and not still held open here.
            auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
            qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("_ttyUSB1_262021234567890_x")));
            p->setDeviceName(QStringLiteral("ttyUSB1"));
            p->setProtocol(protocol);
            p->setDeviceId(deviceId);
            // Two commands, of which only the second sets the radio mode. The test of the
            // technology switch relies on this: it expects the first command and the [CVL] mark to
            // survive the rewriting.
            p->setCoreInitString(QStringLiteral("AT&F\r\n[CVL]AT+CFUN=1\r\n"));
            p->setIMSINumber(QStringLiteral("262021234567890"));
            p->setHomeOperatorID(QStringLiteral("26202"));
            profiles->setDefault(p.get());
        }
        // A failed assertion leaves only this function, not the test that called it. That is why
        // callers wrap start() in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a core
        // that was not started.
        ASSERT_TRUE(core->init());
        ASSERT_TRUE(core->initApp(controller.get()));
        core->connectionManager()->init([](int, int*, void*) { return 2; }, nullptr);
        ASSERT_NE(core->connectionManager()->getConnection(), nullptr);
        // Listens on a second connection to the same bus, so a name reaches the heard list only
        // after it has really travelled over D-Bus. Event processing is needed before looking at
        // the list.
        notifications = std::make_unique<QXDistributedNotificationCenter>(bus->peer(connectionName + QStringLiteral("-peer")));
        notifications->addObserver(this, QString(), QStringLiteral("corvilo_app"),
                                   [this](const QString& name, const QString&, const QVariantMap&) { heard << name; });
    }
    // Only stores the information. The core takes notice when the test next calls connect or
    // reports a finished reading through statusDidChange.
    void setNetworkInfo(const QVariantMap& info)
    {
        auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
        ASSERT_TRUE(repository->beginSession());
        repository->setDictionary(info, QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo));
        repository->endSession();
    }
    // Reading the status moves the clock by 1.5 s, because the status line shows a new text with a
    // delay. Called inside pumpUntil it moves the clock by that much at every poll, which also
    // drives the core's other timers. Don't use it where elapsed time is measured.
    QString status()
    {
        clock.advance(corvilo::Millis(1500));
        return controller->statusTextField()->text();
    }
    // Null means either that no sheet is up or that the current one is of another class. To show
    // that no question and no error appeared, a test has to check both this and messageSheet().
    static QXAlertWindowController* alert()
    {
        return qobject_cast<QXAlertWindowController*>(QXCVLSheetsManager::getInstance().currentSheet());
    }
    static QMessageBox* messageSheet()
    {
        return qobject_cast<QMessageBox*>(QXCVLSheetsManager::getInstance().currentSheet());
    }

    // Declared before the core and the controller, which keep its address. Members are destroyed
    // in reverse order, so the clock outlives both even when TearDown did not finish.
    corvilo::FakeClock clock;
    std::unique_ptr<testsupport::PrivateBus> bus;
    QString connectionName;
    std::unique_ptr<ScriptedCore> core;
    std::unique_ptr<QXCVLController> controller;
    std::unique_ptr<QXDistributedNotificationCenter> notifications;
    QStringList heard;
};

// Reads the value from the storage in memory. Whether it reached the disk has to be checked on the
// file itself, as the roaming test does.
bool preference(const char* name)
{
    return qxnetworker::QXCVLPreferencesStorage::getInstance()->getValueForPreference(QLatin1String(name)).toBool();
}

}  // namespace

// The country is the first three digits of the operator code: 26202 and 26201 share 262, while
// 20801 begins with 208. A code shorter than three digits has no country, so 26 does not even
// match itself, and an empty code matches nothing.
TEST(ConnectRules, SameCountryAndByteLimit)
{
    struct {
        const char *a, *b;
        bool same;
    } codes[] = {{"26202", "26201", true}, {"26202", "20801", false}, {"262", "262", true},
                 {"26", "26", false},      {"", "", false},           {"26202", "", false}};
    for (const auto& c : codes)
        EXPECT_EQ(QXCVLManager::isNetworkSameCountry(QLatin1String(c.a), QLatin1String(c.b)), c.same) << c.a << " " << c.b;
    EXPECT_EQ(QXCVLManager::bytesLimitFromMegabytes(0), 0u);
    EXPECT_EQ(QXCVLManager::bytesLimitFromMegabytes(1), 1u << 20);
    // The greatest whole number of megabytes that fits: 4095 times 1048576 is 4293918720, just
    // below the 32-bit maximum of 4294967295.
    EXPECT_EQ(QXCVLManager::bytesLimitFromMegabytes(4095), 4095u << 20);
    EXPECT_EQ(QXCVLManager::bytesLimitFromMegabytes(4096), 0xFFFFFFFFu);  // would wrap to 0, no limit
    // Without the cap this would not wrap to 0 but to 368 MB (70000 less 17 times 4096), a limit
    // that looks plausible and would end the link far too early.
    EXPECT_EQ(QXCVLManager::bytesLimitFromMegabytes(70000), 0xFFFFFFFFu);
}

// Which limit ended a link that went down unasked, from the core's last reading of its session
// (taken up to a few seconds before the daemon's check stopped it); a link lost far from every
// limit names none.
TEST(ConnectRules, TheLimitThatEndedTheLink)
{
    using R = QXCVLManager::SessionReading;
    // The present moment for all rows. Each reading was taken one second before it, in a session
    // that began 100 s before it, so a time limit of 100 is just reached at t although the reading
    // itself saw only 99 s.
    const double t = 1000000;
    auto reading = [t](double bytes, double speed, std::uint32_t bytesLimit, std::uint32_t timeLimit,
                       std::uint32_t idleLimit, double trafficAt) {
        R r;
        r.valid = true;
        r.at = t - 1;
        r.start = t - 100;
        r.bytes = bytes;
        r.speed = speed;
        r.bytesLimit = bytesLimit;
        r.timeLimit = timeLimit;
        r.idleLimit = idleLimit;
        r.trafficAt = trafficAt;
        return r;
    };
    // In the second row 48576 bytes are missing from the limit of 1048576, about one and a half
    // times the speed, so the bytes limit is still named. In the third 848576 are missing, about
    // 26 times the speed, and it is not. The idle rows differ in the age of the last traffic: 61 s
    // against a limit of 60, then 2 s.
    const struct {
        const char* what;
        R reading;
        // Empty stands for a link that no limit ended. A reading that was never taken gives this
        // too.
        const char* limit;
    } cases[] = {
        {"bytes over the limit", reading(1100000, 0, 1 << 20, 0, 0, t - 1), "bytes"},
        {"bytes short by what a check interval carries", reading(1000000, 32768, 1 << 20, 0, 0, t - 1), "bytes"},
        {"bytes far from the limit", reading(200000, 32768, 1 << 20, 0, 0, t - 1), ""},
        {"time limit passed", reading(500, 0, 0, 100, 0, t - 1), "time"},
        {"time limit far", reading(500, 0, 0, 3600, 0, t - 1), ""},
        {"idle the idle time", reading(500, 0, 0, 0, 60, t - 61), "idle"},
        {"traffic a moment ago", reading(500, 10, 0, 0, 60, t - 2), ""},
        {"no limit", reading(5000000, 0, 0, 0, 0, t - 1), ""},
        {"no reading", R(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QXCVLManager::limitReached(c.reading, t), QLatin1String(c.limit)) << c.what;

    // The limits are held in bytes and seconds and told in megabytes and minutes: 1048576 bytes
    // become 1 MB, 1800 s become 30 min and 300 s become 5 min. Only the beginning of each text is
    // compared, so what follows may change freely.
    R r = reading(0, 0, 1 << 20, 1800, 300, t);
    EXPECT_EQ(QXCVLManager::limitStatus(QStringLiteral("bytes")), QStringLiteral("Disconnected: data limit reached"));
    EXPECT_TRUE(QXCVLManager::limitText(QStringLiteral("bytes"), r).startsWith(QStringLiteral("Its data limit of 1 MB was reached.")));
    EXPECT_TRUE(QXCVLManager::limitText(QStringLiteral("time"), r).startsWith(QStringLiteral("Its time limit of 30 min was reached.")));
    EXPECT_TRUE(QXCVLManager::limitText(QStringLiteral("idle"), r).startsWith(QStringLiteral("It was idle for 5 min.")));
}

// The operator's country 208 differs from the home country 262, so connecting first raises the
// question. The second half keeps the warning on and changes only the operator, so the country
// alone explains why no question comes.
TEST_F(AppConnect, RoamingAbroadAsksAndItsBoxIsStoredAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    setNetworkInfo({{"NetworkStatus", 5}, {"OperatorID", "20801"}, {"HomeOperatorID", "26202"}});
    core->goToState(CVL_DISCONNECTED);
    // With -1 the connect goes through the roaming question and the connect initialisation. The
    // tests that pass 1 get the start request to the daemon directly.
    core->connect(-1);
    QXAlertWindowController* sheet = alert();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->switchButton(), nullptr);
    apptest::saveArtifact(sheet, QStringLiteral("roaming-sheet"));
    EXPECT_TRUE(apptest::showsNoRawKey(sheet));
    // The state must not move while the question is open, or cancelling would leave the core in a
    // connect that nobody confirmed.
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    // Two clicks show the box being stored both ways, whatever its first value was, and leave it
    // as it was found.
    for (int turn = 0; turn < 2; ++turn) {
        sheet->switchButton()->click();
        EXPECT_EQ(preference("WarnWhenConnectingInRoaming"), sheet->switchButton()->isChecked()) << turn;
        // Reads the file from disk after each click. The value in memory would look right even if
        // it were written only when the sheet closes or the program ends.
        const auto stored = corvilo::plist::readFile(qxnetworker::QXCVLPreferencesStorage::getInstance()->fileUrl());
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->toMap().value(QStringLiteral("WarnWhenConnectingInRoaming")).toBool(),
                  sheet->switchButton()->isChecked())
            << turn;
    }
    sheet->alternateButton()->click();  // Cancel
    dismissSheets();
    EXPECT_EQ(core->requests, 0);
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);

    // Roaming inside the home country: no question, the connect initialisation starts.
    qxnetworker::QXCVLPreferencesStorage::getInstance()->setValue(true, QStringLiteral("WarnWhenConnectingInRoaming"));
    // 26201 and 26202 share the country 262, so this roaming counts as being at home although the
    // warning is switched on.
    setNetworkInfo({{"NetworkStatus", 5}, {"OperatorID", "26201"}, {"HomeOperatorID", "26202"}});
    core->connect(-1);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(core->currentState(), CVL_CONNECT_INIT);
    EXPECT_EQ(status(), QStringLiteral("Connect Initialization..."));
}

// A refused start request is repeated once. In the first part the second try is accepted and the
// user sees nothing of the refusal; in the second part both are refused, so the core goes back to
// disconnected and shows an error.
TEST_F(AppConnect, ConnectRequestTriesTwice)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->answers = {false, true};
    core->connect(1);
    EXPECT_EQ(core->requests, 2);
    EXPECT_EQ(core->currentState(), CVL_CONNECTING);
    // The state changes within connect(), but the notification travels over the bus and needs the
    // event loop. Comparing the whole list also shows that the refused first try announced nothing
    // of its own.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QStringList{QStringLiteral("QXCVLConnectionStartedNotification")});
    EXPECT_EQ(messageSheet(), nullptr);

    core->requests = 0;
    // The third answer would be accepted, so a core that tried once more would end up connecting,
    // and both the count and the state below would tell.
    core->answers = {false, false, true};
    core->goToState(CVL_DISCONNECTED);
    core->connect(1);
    EXPECT_EQ(core->requests, 2) << "never a third try";
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    ASSERT_NE(messageSheet(), nullptr);
    apptest::saveArtifact(messageSheet(), QStringLiteral("general-connection-error"));
}

// The first number carries the state: 1 is connecting, 2 connected, 3 disconnecting and 0
// disconnected. The second chooses the finer text, such as link negotiation for 4 while
// connecting. A detail without a text, like 3, must leave the previous text standing and not blank
// the line.
TEST_F(AppConnect, DaemonStatusesDriveStatesTextsAndSurfaces)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->goToState(CVL_CONNECTING);
    core->statusChangedWith(1, 4);
    EXPECT_EQ(core->currentState(), CVL_CONNECTING);
    EXPECT_EQ(status(), QStringLiteral("Negotiating Link..."));
    core->statusChangedWith(1, 3);  // no text of its own
    EXPECT_EQ(status(), QStringLiteral("Negotiating Link..."));

    core->statusChangedWith(2, 8);
    EXPECT_EQ(core->currentState(), CVL_CONNECTED);
    EXPECT_EQ(status(), QStringLiteral("Connected"));
    EXPECT_EQ(controller->getMainWindow()->findChild<QPushButton*>(QStringLiteral("connectButton"))->text(),
              QStringLiteral("Disconnect"));
    // The surface changes after a delay. Pending events run first, then the clock moves 3 s;
    // asking straight after the status change could still find the old surface.
    QCoreApplication::processEvents();
    clock.advance(corvilo::Millis(3000));
    EXPECT_EQ(core->pluginsContainerManager()->currentSurface(), 2);
    // The rotation hint and the reachability lamp are pictures, never a bare character.
    auto* hint = controller->getMainWindow()->findChild<QLabel*>(QStringLiteral("rotateIcon"));
    ASSERT_NE(hint, nullptr);
    // Asks for visibility relative to the main window, which this test never shows. A plain
    // isVisible() would be false here whatever the state of the hint.
    EXPECT_TRUE(hint->isVisibleTo(controller->getMainWindow()));
    EXPECT_TRUE(hint->text().isEmpty());
    EXPECT_FALSE(hint->pixmap().isNull());
    EXPECT_FALSE(controller->getReachableButton()->icon().isNull()) << "a lamp before any change of reachability";
    EXPECT_TRUE(controller->getReachableButton()->text().isEmpty());
    EXPECT_TRUE(apptest::showsNoRawKey(controller->getMainWindow()));
    apptest::saveArtifact(controller->getMainWindow(), QStringLiteral("main-window-connected"));
    // Network information read while connected leaves the status line to the link.
    setNetworkInfo({{"NetworkStatus", 1}, {"OperatorID", "26202"}, {"HomeOperatorID", "26202"},
                    {"SimNumber", "262021234567890"}});
    core->markDevicePresent();
    // A finished reading may set the line to Ready when there is no link, as another test here
    // expects. While connected it must change neither the text nor the state.
    core->statusDidChange(CVL_OP_NETWORK_INFO, nullptr);
    EXPECT_EQ(status(), QStringLiteral("Connected"));
    EXPECT_EQ(core->currentState(), CVL_CONNECTED);

    core->statusChangedWith(3, 10);
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTING);
    EXPECT_EQ(status(), QStringLiteral("Disconnecting Link(Hanging up)..."));
    core->statusChangedWith(0, 0);
    EXPECT_EQ(status(), QStringLiteral("Disconnected"));
    EXPECT_EQ(controller->getMainWindow()->findChild<QPushButton*>(QStringLiteral("connectButton"))->text(),
              QStringLiteral("Connect"));
    clock.advance(corvilo::Millis(3000));
    EXPECT_EQ(core->pluginsContainerManager()->currentSurface(), 1);
}

// Flags 1, 2 and 3 give green. Value 4 alone gives red, and 6, which is 4 with 2, gives yellow:
// the network is there but needs a connection first. Yellow therefore does not count as reachable,
// and isReachable() is true for the green rows alone.
TEST_F(AppConnect, ReachabilityColours)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QPushButton* button = controller->getReachableButton();
    struct {
        std::uint32_t flags;
        const char* image;
        bool reachable;
        const char* tip;
    } rows[] = {{2, "Green.gif", true, "The Internet can be reached"},
                {1, "Green.gif", true, "The Internet can be reached"},
                {3, "Green.gif", true, "The Internet can be reached"},
                {6, "Yellow.gif", false, "The Internet can be reached once a connection is made"},
                {0, "Red.gif", false, "The Internet cannot be reached"},
                {4, "Red.gif", false, "The Internet cannot be reached"}};
    for (const auto& row : rows) {
        core->reachabilityChangedWith(row.flags, 0);
        EXPECT_EQ(button->property("imageName").toString(), QLatin1String(row.image)) << row.flags;
        EXPECT_EQ(core->isReachable(), row.reachable) << row.flags;
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->toolTip().toStdString(), row.tip) << row.flags;
        // An assistive technology names the lamp and reads its state.
        QAccessibleInterface* lamp = QAccessible::queryAccessibleInterface(button);
        // Fatal because the pointer is used in the next lines; a plain expectation would go on and
        // crash the whole test program.
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(lamp->text(QAccessible::Name), QStringLiteral("Internet reachability"));
        EXPECT_EQ(lamp->text(QAccessible::Description).toStdString(), row.tip) << row.flags;
    }
}

// With no connection to stop, disconnect() tells the menus and disables the button but leaves the
// state alone, since no link was brought down. Nothing is posted on the bus either.
TEST_F(AppConnect, DisconnectWithoutConnectionOnlyAnnounces)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->connectionManager()->removeConnection(core->connectionManager()->getConnection());
    core->goToState(CVL_CONNECTED);
    // Emptied after the preparing steps, which may call the menus themselves, so the comparison
    // below covers disconnect() alone.
    menus.calls.clear();
    core->disconnect();
    EXPECT_EQ(core->currentState(), CVL_CONNECTED);
    EXPECT_EQ(menus.calls, (std::vector<std::pair<bool, std::uint32_t>>{{true, CVL_OP_DISCONNECTED}}));
    EXPECT_FALSE(controller->getMainWindow()->findChild<QPushButton*>(QStringLiteral("connectButton"))->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.isEmpty());
}

// A connect asked for during the initialisation is kept by name instead of being started or lost.
// The end of the initialisation does not run it yet; the network information that comes next does,
// and empties the name so that it can't run a second time.
TEST_F(AppConnect, InvokeDuringGroundInitConnectsOnceReady)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->statusChangedWith(0, 0);  // a disconnected status: the core counts as updated
    dismissSheets();
    core->goToState(CVL_GROUND_INIT);
    core->invokeProcess();
    EXPECT_EQ(core->currentState(), CVL_GROUND_INIT);
    EXPECT_EQ(core->postUpdateSelector(), QByteArrayLiteral("process"));
    core->gsmInitDeviceStatusChanged(10, QVariant());
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    // The network information that follows the ready state runs the kept request once.
    core->markDevicePresent();
    core->statusDidChange(CVL_OP_NETWORK_INFO, nullptr);
    EXPECT_TRUE(core->postUpdateSelector().isEmpty());
    EXPECT_EQ(core->currentState(), CVL_CONNECT_INIT);
    EXPECT_EQ(status(), QStringLiteral("Connect Initialization..."));
}

// The signal check lays its text over the core's own status, and the earlier text must come back
// when it ends. The check is ended with a failure on purpose: that path brings no new network
// information that could set the line by itself.
TEST_F(AppConnect, TheStatusLineKeepsTheCoresStatusThroughASignalCheck)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->markDevicePresent();
    const struct {
        // Brings the core to the state whose text is expected. The rows run in order on the same
        // core, so the second starts from the ready state that the first left behind.
        std::function<void()> reach;
        const char* text;
    } rows[] = {
        {[this] {
             core->goToState(CVL_GROUND_INIT);
             core->gsmInitDeviceStatusChanged(10, QVariant());
         },
         "Ready"},
        {[this] { core->statusChangedWith(2, 0); }, "Connected"},
    };
    for (const auto& row : rows) {
        row.reach();
        dismissSheets();
        EXPECT_EQ(status(), QLatin1String(row.text));
        // The watchdog's signal check shows its text while it reads and clears it at its end.
        core->statusWillChange(CVL_OP_NETWORK_INFO, nullptr);
        EXPECT_EQ(status(), QStringLiteral("Checking signal strength..."));
        core->statusDidChange(CVL_OP_NETWORK_INFO_FAILED, nullptr);
        EXPECT_EQ(status(), QLatin1String(row.text));
    }
    apptest::saveArtifact(controller->getMainWindow(), QStringLiteral("main-window-connected"));
}

TEST_F(AppConnect, AReadFromBeforeTheRegistrationRaisesNoNetworkError)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->markDevicePresent();
    core->goToState(CVL_GROUND_INIT);
    // A signal check during the ground initialisation found the modem not registered yet ...
    core->updateNetworkInfo({{"NetworkStatus", 0}});
    // ... then the kit reports the home network and the end of the initialisation, and a read
    // that was under way meanwhile ends with its older answer.
    core->gsmInitDeviceStatusChanged(5, QVariant());
    core->gsmInitDeviceStatusChanged(7, QVariant());
    core->updateNetworkInfo({{"NetworkStatus", 0}});
    // A condition that never holds makes this a plain wait of 100 ms that keeps handling events.
    // The same pattern is used below wherever something must be shown not to happen.
    testsupport::pumpUntil([] { return false; }, 100);
    // The stored reading of 0 alone would raise the network error, as the test of a denied
    // registration shows. Here the registration event came just before it, so the reading must be
    // taken as out of date.
    core->checkNetwork();
    EXPECT_EQ(messageSheet(), nullptr);
    EXPECT_EQ(alert(), nullptr);
    // Each poll moves the fake clock by 1.5 s through status(), so timers of many seconds run out
    // within the real time allowed. The check for a sheet is repeated afterwards because an error
    // could also come from one of those timers.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return status() == QStringLiteral("Ready"); }, 10000));
    EXPECT_EQ(messageSheet(), nullptr);
}

TEST_F(AppConnect, InformationWithoutTheSimsIdentityAsksNothingOfTheUser)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->markDevicePresent();
    // The question can take two forms: the dialog is open, or it is put off and kept by name until
    // the main window can show it. Looking at only one of them would miss the other.
    auto asked = [this] {
        QWidget* dialog = controller->findConfigDialogWindow();
        return core->postUpdateSelector() == QByteArrayLiteral("configDialog") || (dialog && dialog->isVisible());
    };
    // The read found the network but not the SIM's identity (its IMSI could not be read).
    setNetworkInfo({{"NetworkStatus", 1}, {"OperatorID", "26202"}, {"OperatorShortName", "Brennvik"}});
    core->statusDidChange(CVL_OP_NETWORK_INFO, nullptr);
    EXPECT_FALSE(asked()) << "no active configuration dialog";
    EXPECT_EQ(status(), QStringLiteral("Ready"));
    // A SIM of another network still asks.
    setNetworkInfo({{"NetworkStatus", 1}, {"OperatorID", "20801"}, {"SimNumber", "208011234567890"}, {"HomeOperatorID", "20801"}});
    core->statusDidChange(CVL_OP_NETWORK_INFO, nullptr);
    EXPECT_TRUE(asked());
}

// The rows are a sequence and their order counts. The core remembers the last card it asked about,
// not every one: 208 asks, stays quiet when read again, and asks once more after another network's
// card and the fitting one came between. A changed profile also asks again, even for the same
// card.
TEST_F(AppConnect, TheActiveConfigurationOpensOnceForEachSimCardThatDoesNotFit)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->markDevicePresent();
    controller->showMainWindow();
    // The dialog opens at once only with the main window in use; otherwise the request is put off,
    // as the end of this test shows with the window hidden. The window system needs a moment to
    // activate it, hence the wait.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return controller->getMainWindow()->isActiveWindow(); }));
    auto* dialog = qobject_cast<QDialog*>(controller->findConfigDialogWindow());
    ASSERT_TRUE(dialog);
    // Changes the current default profile in place, so the core sees a different profile under the
    // same choice of default.
    auto setProfile = [](const QString& imsi, const QString& home) {
        qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
        p->setIMSINumber(imsi);
        p->setHomeOperatorID(home);
        p->setHomeProviderName(QStringLiteral("Brennvik"));
        p->setModemName(QStringLiteral("TR620"));
    };
    const QString ownSim = QStringLiteral("262021234567890");
    const struct {
        const char* what;
        QString sim, simHome, profileImsi, profileHome;
        bool opens;
    } reads[] = {
        {"the profile's own SIM card", ownSim, "26202", ownSim, "26202", false},
        {"a SIM card of another home network", "208011234567890", "20801", ownSim, "26202", true},
        {"the same SIM card read again", "208011234567890", "20801", ownSim, "26202", false},
        {"and again after the link went down", "208011234567890", "20801", ownSim, "26202", false},
        {"a third network's SIM card", "234151234567890", "23415", ownSim, "26202", true},
        {"the profile's own SIM card back", ownSim, "26202", ownSim, "26202", false},
        {"the second SIM card once more", "208011234567890", "20801", ownSim, "26202", true},
        // A profile that fits any home network: only its SIM card's network tells.
        {"another network under a profile for any network", "208011234567890", "20801", ownSim, "1", true},
        // A default profile without an IMSI of its own cannot be copied for any SIM card: it asks.
        {"a profile without a SIM card of its own", "208011234567890", "20801", "", "1", true},
        {"a SIM card of the profile's network", "262029999999999", "26202", "", "1", true},
        {"that SIM card read again", "262029999999999", "26202", "", "1", false},
    };
    for (const auto& read : reads) {
        setProfile(read.profileImsi, read.profileHome);
        setNetworkInfo({{"NetworkStatus", 1}, {"OperatorID", read.simHome}, {"OperatorShortName", "Net"},
                        {"SimNumber", read.sim}, {"HomeOperatorID", read.simHome}});
        // This step hangs on the wording of the row: a description that no longer ends in these
        // words would silently skip the link going up and down, and the row would only repeat the
        // one before it.
        if (QByteArrayView(read.what).endsWith("went down")) {
            core->goToState(CVL_CONNECTED);
            core->goToState(CVL_DISCONNECTED);
        }
        core->statusDidChange(CVL_OP_NETWORK_INFO, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->isVisible(), read.opens) << read.what;
        if (dialog->isVisible() && read.simHome == QLatin1String("20801") && read.profileHome != QLatin1String("1"))
            apptest::saveArtifact(dialog, QStringLiteral("active-configuration-sim-of-another-network"));
        // Closes the dialog without an answer and gives the focus back to the main window. Without
        // this the next row would begin with the dialog already visible, or with a main window
        // that is not active.
        dialog->reject();
        controller->getMainWindow()->activateWindow();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return controller->getMainWindow()->isActiveWindow(); }));
    }
    // Put off while the main window was hidden, for a SIM card that fits by the next reading.
    setProfile(ownSim, QStringLiteral("26202"));
    controller->getMainWindow()->hide();
    setNetworkInfo({{"NetworkStatus", 1}, {"OperatorID", "31026"}, {"SimNumber", "310261234567890"},
                    {"HomeOperatorID", "31026"}});
    core->statusDidChange(CVL_OP_NETWORK_INFO, nullptr);
    // With the main window hidden the question is kept by name and no dialog appears. The next
    // reading brings a card that fits, which must withdraw the kept question, or it would come up
    // later about a card that is no longer there.
    EXPECT_EQ(core->postUpdateSelector(), QByteArrayLiteral("configDialog"));
    EXPECT_FALSE(dialog->isVisible());
    setNetworkInfo({{"NetworkStatus", 1}, {"OperatorID", "26202"}, {"SimNumber", ownSim}, {"HomeOperatorID", "26202"}});
    core->statusDidChange(CVL_OP_NETWORK_INFO, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(core->postUpdateSelector().isEmpty());
}

TEST_F(AppConnect, PreferencesConnectionStartsTheConfiguratorWithoutTheActiveConfiguration)
{
    // Points to a place in the temporary directory where this test puts nothing, so a configurator
    // installed on the machine is not started by it.
    setEnv("CORVILO_CONFIGURATOR", tmp.path() + QStringLiteral("/none/CVL Configurator"));
    ASSERT_NO_FATAL_FAILURE(start());
    core->markDevicePresent();
    // The environment gets a function that returns the core, not the core itself, so the core is
    // looked up when it is needed.
    const QXCVLPreferencesEnvironment env = QXCVLPreferencesManager::coreEnvironment([this] { return core.get(); });
    // Both entries are checked for being set, because the test calls them next.
    ASSERT_TRUE(env.changeProfile && env.mainWindow);
    EXPECT_EQ(env.mainWindow(), controller->getMainWindow());
    controller->showMainWindow();
    env.changeProfile();
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING) << "the configurator is started";
    EXPECT_TRUE(core->postUpdateSelector().isEmpty());
    EXPECT_FALSE(controller->findConfigDialogWindow()->isVisible());
}

// The simulated modem answers on ttyUSB1 (SIM unlocked); ttyUSB7 is a port where nothing answers,
// named by the default profile, whose ground initialisation is running.
class AppGroundInit : public AppConnect {
protected:
    // Prepares two ports under the test's own device directory: one with a modem that answers, one
    // that stays silent. The default profile is then moved to the silent one, so the
    // initialisation started at the end is still under way when the test body begins.
    void SetUp() override
    {
        AppConnect::SetUp();
        // A configurator name of this test alone: the machine's other configurators do not count.
        setEnv("CORVILO_CONFIGURATOR", tmp.path() + QStringLiteral("/configurator-of-this-test"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/dev")));
        QFile file(QString::fromStdString(modemsim::scenario("halvik-tr620.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject simCard = scenario[QStringLiteral("sim")].toObject();
        // Replaces only the state of the SIM card in the scenario and keeps the rest of the file,
        // so no PIN stands between the core and the ready state.
        simCard[QStringLiteral("state")] = QStringLiteral("ready");
        scenario[QStringLiteral("sim")] = simCard;
        sim.setLinkDir((root + QStringLiteral("/dev")).toStdString());
        ASSERT_TRUE(sim.startJson(QJsonDocument(scenario).toJson().toStdString())) << sim.error();
        int slave = -1;
        // The master end stays open for the whole test and is never read or written. It keeps the
        // terminal behind ttyUSB7 alive: the port can be opened, but no answer ever comes.
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(::ptsname(master)), root + QStringLiteral("/dev/ttyUSB7")));
        ::close(slave);

        ASSERT_NO_FATAL_FAILURE(start());
        // Taken before the second profile becomes the default, since this name is how the tests
        // later choose the port with the modem.
        modemProfile = qxnetworker::QXCVLProfilesManager::getInstance()->copyDefaultProfileName();
        {
            auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
            qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("_ttyUSB7_262021234567890_x")));
            p->setDeviceName(QStringLiteral("ttyUSB7"));
            p->setDeviceId(15330);
            profiles->setDefault(p.get());
        }
        core->goToState(CVL_DISCONNECTED);
        core->updateApp();
        ASSERT_EQ(core->currentState(), CVL_GROUND_INIT);
    }
    // The core is taken down first, while the simulator and the silent terminal still exist, so it
    // doesn't see its ports vanish on the way. The check of master covers a SetUp that stopped
    // before the terminal was opened.
    void TearDown() override
    {
        AppConnect::TearDown();
        qunsetenv("CORVILO_CONFIGURATOR");
        sim.stop();
        if (master >= 0)
            ::close(master);
    }
    // The modem's port was initialised: the core is ready.
    bool readyOnTheModem()
    {
        if (!testsupport::pumpUntil(
                [&] { return core->currentState() == CVL_DISCONNECTED && status() == QStringLiteral("Ready"); }, 30000))
            return false;
        // The ready text alone would not tell which port was initialised. The registration query
        // among the lines the simulator received shows that the modem's port was really used.
        const auto lines = sim.received("data");
        return std::find(lines.begin(), lines.end(), std::string("AT+CREG?")) != lines.end();
    }

    modemsim::Sim sim;
    int master = -1;
    QString modemProfile;
};

TEST_F(AppGroundInit, AProfileChosenInTheMenuIsInitialisedOnItsOwnPort)
{
    QAction item;
    item.setData(modemProfile);
    menus.changeDefaultProfile(&item);
    EXPECT_TRUE(readyOnTheModem());
}

// After an error has ended the first initialisation, a new start must take the default profile as
// it is now and not the silent port it began with.
TEST_F(AppGroundInit, StartAgainAfterAnErrorInitialisesTheDeviceAnew)
{
    core->gsmInitDeviceStatusChanged(12, QVariant());  // the kit's error event ends the initialisation
    ASSERT_NE(messageSheet(), nullptr);
    dismissSheets();
    qxnetworker::QXCVLProfilesManager::getInstance()->changeDefault(modemProfile);
    core->_startGroundInitAgain();
    EXPECT_TRUE(readyOnTheModem());
}

TEST_F(AppGroundInit, TheConfiguratorsProfileIsInitialisedAfterItEnds)
{
    // The configurator starts before the kit has told the running initialisation's handle.
    core->goToState(CVL_CONFIGURING);
    core->disableOperationProcessing();
    qxnetworker::QXCVLProfilesManager::getInstance()->changeDefault(modemProfile);  // the hand-over
    // The name is the last part of the path that SetUp put into the environment. The core has to
    // recognise it as its own configurator before it goes on with the new profile.
    core->cvlConfiguratorDidTerminate(QStringLiteral("configurator-of-this-test"));
    EXPECT_TRUE(readyOnTheModem());
    // Operation processing was disabled while the configurator ran, so the button also shows that
    // its end enabled it again.
    EXPECT_TRUE(controller->getConnectButton()->isEnabled());
}

// The simulated TR620 (SIM unlocked) on ttyUSB1 and ttyUSB3, taken up through the device
// controller as at plug-in; the core's clock moves while the test waits.
class AppPortsGone : public AppConnect {
protected:
    void SetUp() override
    {
        AppConnect::SetUp();
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/dev")));
        QFile file(QString::fromStdString(modemsim::scenario("halvik-tr620.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject simCard = scenario[QStringLiteral("sim")].toObject();
        simCard[QStringLiteral("state")] = QStringLiteral("ready");
        scenario[QStringLiteral("sim")] = simCard;
        sim.setLinkDir((root + QStringLiteral("/dev")).toStdString());
        ASSERT_TRUE(sim.startJson(QJsonDocument(scenario).toJson().toStdString())) << sim.error();
        ASSERT_NO_FATAL_FAILURE(start());
        // Every 5 ms of real time move the core's clock by 20 ms, about four times as fast. Timers
        // of the core thus run on while a test waits for the simulated ports, without a call to
        // status().
        QObject::connect(&ticks, &QTimer::timeout, [this] { clock.advance(corvilo::Millis(20)); });
        ticks.start(5);
        device = std::make_shared<QXUSBDevice>();
        device->setTessaroID(15330);
        device->setProductName(QStringLiteral("Halvik TR620"));
        device->addInterface(QXSerialInterface::portWithCapabilities({"DataTransport"}, "/dev/ttyUSB1"));
        device->addInterface(QXSerialInterface::portWithCapabilities({"SMS"}, "/dev/ttyUSB3"));
    }
    // The ticking stops first. Otherwise the events handled during the teardown could still move
    // the clock and set off timers of a core that is being taken down.
    void TearDown() override
    {
        ticks.stop();
        AppConnect::TearDown();
        sim.stop();
    }
    // Reads the field directly, since status() would add 1.5 s at every poll and spoil the time
    // measured below. The limit is in real milliseconds, not in those of the fake clock.
    bool shows(const char* text, int ms = 60000)
    {
        return testsupport::pumpUntil([&] { return controller->statusTextField()->text() == QLatin1String(text); }, ms);
    }
    // The text, the state and the presence are checked together the moment the text appears. The
    // button may be enabled slightly later, so it is waited for separately.
    bool readyToConnect()
    {
        return shows("Ready") && core->currentState() == CVL_DISCONNECTED && core->devicePresent()
            && testsupport::pumpUntil([&] { return controller->getConnectButton()->isEnabled(); });
    }

    modemsim::Sim sim;
    QTimer ticks;
    QXUSBDevicePtr device;
};

TEST_F(AppPortsGone, PortsThatGoShowTheDeviceGoneWithoutASheetAndTheirReturnMakesItReady)
{
    core->deviceController()->noteDeviceBecameAvailable(device);
    ASSERT_TRUE(readyToConnect()) << controller->statusTextField()->text().toStdString();
    // Counts the identity queries on the message port. Each full initialisation is expected to
    // send one, so the difference between two counts tells how often the device was taken up.
    const auto identityReads = [this] {
        const std::vector<std::string> lines = sim.received("msg");
        return std::count(lines.begin(), lines.end(), std::string("at+cgsn"));
    };
    const auto readsBefore = identityReads();

    ASSERT_TRUE(sim.dropPort("msg"));
    ASSERT_TRUE(sim.dropPort("data"));
    // Measured on the core's clock, which the timer moves, so the bound below is in the same time
    // as the port watch and does not depend on the speed of the machine.
    const corvilo::Millis dropped = clock.monotonic();
    ASSERT_TRUE(shows("No device present.", 20000)) << controller->statusTextField()->text().toStdString();
    // The watch's look and the status line's delay.
    EXPECT_LE((clock.monotonic() - dropped).count(), 2 * QXCVLDeviceController::kPortWatchMs + 1500);
    EXPECT_FALSE(core->devicePresent());
    EXPECT_FALSE(controller->getConnectButton()->isEnabled());
    // Nothing follows: no initialisation error, no sheet.
    testsupport::pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(messageSheet(), nullptr);
    EXPECT_EQ(controller->statusTextField()->text(), QStringLiteral("No device present."));
    apptest::saveArtifact(controller->getMainWindow(), QStringLiteral("ports-gone"));

    ASSERT_TRUE(sim.returnPort("data"));
    ASSERT_TRUE(sim.returnPort("msg"));
    ASSERT_TRUE(readyToConnect()) << controller->statusTextField()->text().toStdString();
    EXPECT_EQ(messageSheet(), nullptr);
    // Two ports come back one after the other, but the device must be initialised once. A second
    // reading would mean that each returning port started its own initialisation.
    EXPECT_EQ(identityReads(), readsBefore + 1);
}

// With no device the update cycle (run by the end of a link, a retry) blames no profile and
// offers no profile change; a not-connectable sheet on screen ends when the device returns.
TEST_F(AppPortsGone, WithNoDeviceNoSheetBlamesTheProfileAndTheDevicesReturnEndsAStaleOne)
{
    core->deviceController()->noteDeviceBecameAvailable(device);
    ASSERT_TRUE(readyToConnect());
    ASSERT_TRUE(sim.dropPort("msg"));
    ASSERT_TRUE(sim.dropPort("data"));
    ASSERT_TRUE(shows("No device present.", 20000));
    core->updateApp();
    // Ends early if a sheet appears and otherwise waits the full 1.5 s, so a sheet that comes late
    // is caught as well.
    testsupport::pumpUntil([] { return messageSheet() != nullptr; }, 1500);
    EXPECT_EQ(messageSheet(), nullptr);
    EXPECT_FALSE(controller->getChangeProfileButton()->isEnabled());
    EXPECT_EQ(controller->statusTextField()->text(), QStringLiteral("No device present."));

    // Puts the sheet on screen directly, to stand for one raised before the device came back. The
    // test never closes it itself, so its absence at the end is the core's work.
    QXCVLSheetsManager::getInstance().sheetProfileNotConnectableQuit("_cvlTerminate", "_profileUpdate");
    ASSERT_NE(messageSheet(), nullptr);
    ASSERT_TRUE(sim.returnPort("data"));
    ASSERT_TRUE(sim.returnPort("msg"));
    ASSERT_TRUE(readyToConnect()) << controller->statusTextField()->text().toStdString();
    EXPECT_EQ(messageSheet(), nullptr);
}

TEST_F(AppPortsGone, AnInitialisationThatFailsAsThePortsGoEndsWithoutAnErrorSheet)
{
    core->deviceController()->noteDeviceBecameAvailable(device);
    ASSERT_TRUE(readyToConnect());
    ASSERT_TRUE(sim.dropPort("msg"));
    ASSERT_TRUE(sim.dropPort("data"));
    // The kit's error comes before the watch has looked.
    core->goToState(CVL_CONNECT_INIT);
    core->gsmOperationStatusChanged(12, {});
    EXPECT_EQ(messageSheet(), nullptr);
    // Read straight after the error with no waiting in between: the core must find out about the
    // missing ports while handling the error, not when the watch next looks. That is also what
    // keeps the error sheet away.
    EXPECT_FALSE(core->devicePresent());
    EXPECT_TRUE(shows("No device present.", 5000));
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
}

TEST_F(AppConnect, RemovalWhileConnectedWaitsForTheDisconnectAtMostThirtySeconds)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // No connection to stop: the disconnected state never comes.
    core->connectionManager()->removeConnection(core->connectionManager()->getConnection());
    core->goToState(CVL_CONNECTED);
    QTimer ticks;
    // deviceStatusChanged() returns only when its wait is over, so the clock has to be moved from
    // the event loop running inside it. At 5 s for every 10 ms, the 30 s pass in about six ticks.
    QObject::connect(&ticks, &QTimer::timeout, [this] { clock.advance(corvilo::Millis(5000)); });
    ticks.start(10);
    testsupport::CapturedLog warnings(QtWarningMsg);
    const corvilo::Millis before = clock.monotonic();
    core->deviceStatusChanged();
    ticks.stop();
    EXPECT_GE((clock.monotonic() - before).count(), 30000);
    // The upper bound leaves room for the coarse steps of 5 s and for a few ticks more, while
    // still showing that the wait ended by itself.
    EXPECT_LT((clock.monotonic() - before).count(), 60000);
    EXPECT_TRUE(warnings.lines.contains(QStringLiteral("Gave up waiting 30 s for the disconnected state")))
        << warnings.lines.join(u'\n').toStdString();
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    EXPECT_EQ(status(), QStringLiteral("No device present."));
}

// The target decides the mode: 3G alone gives 6, 2G alone gives 5 and both give 1. The command is
// found in capitals or small letters and written back in small ones. Every occurrence in a line is
// changed, so 5 followed by 1 becomes 6 twice, and a line without the command stays as it is.
TEST(WatchdogRules, TechnologiesAndRadioModes)
{
    EXPECT_TRUE(QXCVLManager::is2GOnly(QStringLiteral("EDGE/GPRS")));
    EXPECT_FALSE(QXCVLManager::is2GOnly(QStringLiteral("HSDPA/UMTS/EDGE/GPRS")));
    EXPECT_TRUE(QXCVLManager::is3GOnly(QStringLiteral("HSPA/UMTS")));
    EXPECT_FALSE(QXCVLManager::is3GOnly(QStringLiteral("UMTS/GPRS")));
    struct {
        const char *in, *target, *out;
    } rows[] = {
        {"AT+CFUN=1", "HSDPA/UMTS", "AT+cfun=6"},
        {"AT+cfun=6", "HSDPA/UMTS/EDGE/GPRS", "AT+cfun=1"},
        {"AT+CFUN=5;+CFUN=1", "HSPA/UMTS", "AT+cfun=6;+cfun=6"},
        {"AT+CFUN=1", "EDGE/GPRS", "AT+cfun=5"},
        {"AT&F", "EDGE/GPRS", "AT&F"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(QXCVLManager::rewriteRadioMode(QLatin1String(r.in), QLatin1String(r.target)), QLatin1String(r.out))
            << r.in << " -> " << r.target;
}

TEST_F(AppConnect, RegistrationDeniedShowsTheNetworkErrorAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // No registration event came before this reading, so it is believed and the error appears
    // without any time passing. The searching status, by contrast, is given a time-out first.
    core->updateNetworkInfo({{"NetworkStatus", 0}});
    core->checkNetwork();
    ASSERT_NE(messageSheet(), nullptr);
    apptest::saveArtifact(messageSheet(), QStringLiteral("gsm-network-error"));
}

TEST_F(AppConnect, ARegistrationReadBeforeTheDeviceRegisteredShowsNoError)
{
    // The watchdog's first read came while the SIM was still locked; then the device registered.
    ASSERT_NO_FATAL_FAILURE(start());
    core->updateNetworkInfo({{"NetworkStatus", 0}});
    core->gsmInitDeviceStatusChanged(5, QVariant());
    testsupport::pumpUntil([] { return false; }, 100);
    core->checkNetwork();
    EXPECT_EQ(messageSheet(), nullptr);
    // A read that began before and ended just after the registration is out of date too.
    core->updateNetworkInfo({{"NetworkStatus", 0}});
    core->checkNetwork();
    EXPECT_EQ(messageSheet(), nullptr);
    // Later, "not registered" is believed: the watchdog's read began after the registration (its
    // progress shows, whenever the kit's thread reported the read's start).
    clock.advance(corvilo::Millis(6000));
    // A Qt progress bar whose maximum and minimum are both 0 shows a moving busy sign, so this
    // tells that the watchdog's own read has begun before its answer is handed in below.
    EXPECT_EQ(controller->connectProgress()->maximum(), 0);
    core->updateNetworkInfo({{"NetworkStatus", 0}});
    core->checkNetwork();
    EXPECT_NE(messageSheet(), nullptr);
}

TEST_F(AppConnect, LostNetworkOffersTheOtherTechnologyAndTheSwitchRewritesTheProfile)
{
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("EDGE/GPRS"), 15330));
    const QString settings = corvilo::paths::configuratorSettingsFile();
    QDir().mkpath(QFileInfo(settings).path());
    {
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Status1=3\rStatus2=19\rStatus3=0\r");
    }
    core->goToState(CVL_DISCONNECTED);
    core->startWatchdog();
    core->updateNetworkInfo({{"NetworkStatus", 2}});  // searching
    core->checkNetwork();
    EXPECT_EQ(messageSheet(), nullptr);  // within the time-out
    // Goes one second past the time-out, which is in seconds while the clock takes milliseconds.
    // The product is computed in 64 bits so that a long time-out can't overflow.
    clock.advance(corvilo::Millis(qint64(cvl::getCVLNetworkTimeout() + 1) * 1000));
    core->checkNetwork();
    QMessageBox* sheet = messageSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(core->switchingNetwork());
    // The offered technology may stand in the heading or in the explanation below it; the test
    // leaves the layout of the sheet open.
    EXPECT_TRUE(sheet->text().contains(QStringLiteral("HSPA/UMTS")) || sheet->informativeText().contains(QStringLiteral("HSPA/UMTS")))
        << sheet->text().toStdString() << sheet->informativeText().toStdString();
    apptest::saveArtifact(sheet, QStringLiteral("network-lost"));

    dismissSheets();
    // The sheet was deleted without an answer, so the action behind its switch button is called
    // directly. It must also end the switching state that the offer began.
    core->_switchTo();
    EXPECT_FALSE(core->switchingNetwork());
    qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
    EXPECT_EQ(p->getProtocol(), QStringLiteral("HSPA/UMTS"));
    // Only the radio mode changes, from 1 to 6 for 3G alone. The reset command, the mark before
    // the second command and the line ends stay as start() wrote them.
    EXPECT_EQ(p->getCoreInitString(), QStringLiteral("AT&F\r\n[CVL]AT+cfun=6\r\n"));
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The switch changes Status2 from 19 to 18 and nothing else. The other entries, their order
    // and the carriage returns between them must stay, since the file belongs to the configurator.
    EXPECT_EQ(f.readAll(), QByteArray("Status1=3\rStatus2=18\rStatus3=0\r"));
}
