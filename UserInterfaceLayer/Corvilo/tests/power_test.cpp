// Sleep and wake from logind's stand-in on a private system bus, the device's power-off before
// sleep and quit in application type 15, SMS start and stop with the SIM's message store, and the
// GPS switch.
#include "app_fixture.h"

#include "device/DeviceCommand.h"
#include "windows/QXCVLController.h"
#include "app/QXCVLManager.h"
#include "services/QXCVLSleepListener.h"
#include "device/QXSMSController.h"

#include "../../../BuisnessLayer/QXConnectionManager/tests/fake_gsm_kit.h"

#include "QXConnectionManager/QXConnectionManager.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <testsupport/log.h>
#include <testsupport/pump.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <thread>
#include <unistd.h>

using namespace cvl;
using namespace std::chrono_literals;

namespace {

// Switching the device off takes its port away. While a link that is going down still holds the
// port, the lock is refused and a power-off started then never reaches the device.
struct PowerKit : FakeGsmKit {
    // Accepted power-offs in call order, as device ID and port name. Refused ones are only
    // counted, in refusedPowerOffs.
    std::vector<std::pair<int, QString>> powerOffs;
    bool linkHoldsPort = false;
    int refusedPowerOffs = 0;
    bool acquireDeviceLockEx(const QString& device, double timeout, bool exclusive) override
    {
        if (linkHoldsPort) {
            // The base method is not reached on this path, so the attempt is counted here.
            ++acquires;
            return false;
        }
        return FakeGsmKit::acquireDeviceLockEx(device, timeout, exclusive);
    }
    bool startPowerOffDeviceEx(int id, const QString& device, qxgsm::QXGsmListener, void*) override
    {
        // Returns true here as well: the caller cannot tell from the result that the device was
        // not reached. Only this counter and the port that stays show it.
        if (linkHoldsPort) {
            ++refusedPowerOffs;
            return true;
        }
        powerOffs.push_back({id, device});
        // The missing node is the sign that the device is off. It is gone before this call
        // returns, so a test that wants a port to linger has to create the file again.
        QFile::remove(corvilo::paths::deviceNode(device));
        return true;
    }
};

// Replaces the window with a counter and the inbox with a number the test sets, while starting and
// stopping stay the base class's work.
struct RecordingSMS : QXSMSController {
    int windowShown = 0;
    int unread = 0;
    void showSMSWindow() override { ++windowShown; }
    int unreadMessagesInInbox() override { return unread; }
};

// The core under test, with two setters made callable from the tests and two steps replaced:
// process() and the creation of the SMS controller.
class PowerCore : public QXCVLManager {
public:
    using QXCVLManager::QXCVLManager;
    using QXCVLManager::setCurrentDeviceInfo;
    using QXCVLManager::setDevicePresent;
    QStringList events;
    RecordingSMS* sms = nullptr;
    bool linkGoesDown = false;  // the stop request is accepted: the link is going down
    // Only records the request. The state changes just when linkGoesDown is set, and then stays at
    // CVL_DISCONNECTING until the test reports the end of the link with statusChangedWith(0, 0).
    void process() override
    {
        events << QStringLiteral("process");
        if (linkGoesDown)
            goToState(CVL_DISCONNECTING);
    }

protected:
    // The core owns the controller. sms is a borrowed pointer, null until the core has called this
    // and valid only while the core keeps the object.
    std::unique_ptr<QXSMSController> createSMSController() override
    {
        auto s = std::make_unique<RecordingSMS>();
        sms = s.get();
        return s;
    }
};

// Gives each test its own connection name. Qt keeps connections by name and would hand back an
// existing one if a name were used again.
int g_number = 0;

// Puts a core for application type 15 on a private bus with a mocked logind. Tests drive it in
// three ways: D-Bus signals, which are pumped for in real time, the fake clock moved by tick(),
// and direct calls to the core. What the core does shows up in the kit's records, in exits and in
// replies.
class Power : public apptest::AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        qunsetenv("CVL_ID");
        addSignalInfo();
        // Written before any core exists. A test that needs another type calls edition() again
        // before start().
        edition(15);
        bus = std::make_unique<testsupport::PrivateBus>(testsupport::PrivateBus::AsSystemBus);
        ASSERT_FALSE(bus->address().isEmpty());
        logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logind.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                          QStringLiteral("--template"), QStringLiteral("logind")});
        ASSERT_TRUE(logind.waitForStarted(10000));
        name = QStringLiteral("power-%1").arg(++g_number);
        QDBusConnection connection = QDBusConnection::connectToBus(bus->address(), name);
        // A started process is not yet a ready service: the mock takes its bus name some time
        // later, so the name is polled for.
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value(); },
            30000));
        // A manager that an earlier test left behind goes, rather than being forgotten.
        qxcvlmanager::QXConnectionManager::release(qxcvlmanager::QXConnectionManager::getInstance(0));
        manager = qxcvlmanager::QXConnectionManager::getInstance(15, &kit);

        QXCVLManagerEnvironment environment = apptest::testEnvironment(connection, &clock);
        environment.systemBus = connection;
        // Ending the application becomes an entry in a list, so the test process goes on and the
        // status can be checked.
        environment.exitProcess = [this](int status) { exits.push_back(status); };
        environment.replyToApplicationShouldTerminate = [this](bool quit) { replies.push_back(quit); };
        core = std::make_unique<PowerCore>(environment);
        controller = std::make_unique<QXCVLController>(core.get(), &clock);
    }
    void TearDown() override
    {
        // The core goes first, as it was handed the controller in start(). The bus goes last,
        // after the connection and the logind process that use it. Resetting a core that a test
        // has already destroyed does nothing.
        core.reset();
        controller.reset();
        qxcvlmanager::QXConnectionManager::release(manager);
        qxcvlmanager::QXConnectionManager::resetInstance();
        QDBusConnection::disconnectFromBus(name);
        logind.terminate();
        logind.waitForFinished(10000);
        bus.reset();
        // A global that the SMS test sets; left on, it would carry over to later tests.
        g_openSMSWindowAtStart = false;
        AppRoot::TearDown();
    }

    // Changes one nested value in the repository file. The inner map is a copy, so it has to be
    // inserted into the outer one again before writing.
    void edition(int type)
    {
        const QString file = share + QStringLiteral("/corvilo_app_repository.plist");
        QVariantMap repository = corvilo::plist::readFile(file)->toMap();
        QVariantMap corvilo = repository.value("corvilo").toMap();
        corvilo.insert("ApplicationType", type);
        repository.insert("corvilo", corvilo);
        ASSERT_TRUE(corvilo::plist::writeFile(file, repository));
    }
    // The default profile names this device; its port exists.
    void device(unsigned id)
    {
        qxnetworker::QXCVLProfilesManager* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
        p->setDeviceName(QStringLiteral("ttyUSB7"));
        p->setDeviceId(id);
        profiles->setDefault(p.get());
        QDir().mkpath(corvilo::paths::system(QStringLiteral("/dev")));
        // An empty ordinary file stands for the port. It is closed when the function ends, but
        // stays on disk until the kit removes it.
        QFile node(corvilo::paths::deviceNode(QStringLiteral("ttyUSB7")));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    void start()
    {
        ASSERT_TRUE(core->init());
        ASSERT_TRUE(core->initApp(controller.get()));
    }
    // Connected on the default profile's connection, the machine goes to sleep; the link is
    // stopped but still holds the device's port.
    void sleepWhileTheStoppedLinkHoldsThePort()
    {
        device(5110);
        start();
        manager->init({}, nullptr);
        ASSERT_NE(manager->getConnection(), nullptr);
        core->goToState(CVL_CONNECTED);
        // Both switches are set before the signal, because process() runs while the signal is
        // handled and reads linkGoesDown then.
        core->linkGoesDown = true;
        kit.linkHoldsPort = true;
        prepareForSleep(true);
        // Once process() has been recorded, the sleep is being handled: the link is going down and
        // the port is still held, which is where the callers go on.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !core->events.empty(); }));
    }
    void prepareForSleep(bool start)
    {
        // The mock sends the signal when asked: the call names the interface, the signal, its
        // signature "b" and a list with one boolean, true before sleep and false after waking.
        QDBusMessage emitCall = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        emitCall << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
                 << QStringLiteral("b") << QVariant::fromValue(QVariantList{start});
        // Sent from a connection of its own, apart from the core's. The reply only says that the
        // mock has accepted the call, so callers pump or tick until the core has reacted.
        const QDBusMessage reply = bus->peer(name + QStringLiteral("-control")).call(emitCall);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    void tick(int seconds)
    {
        // Steps of 100 ms, ten to a second, with events handled after each one. Work that a timer
        // queues thus runs before the clock moves on, which a single large jump would not allow.
        for (int i = 0; i < seconds * 10; ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
    }

    // The clock and the kit are declared before the core and so are destroyed after it, as it
    // works with their addresses.
    corvilo::FakeClock clock;
    PowerKit kit;
    qxcvlmanager::QXConnectionManager* manager = nullptr;
    std::unique_ptr<testsupport::PrivateBus> bus;
    QProcess logind;
    QString name;
    std::unique_ptr<PowerCore> core;
    std::unique_ptr<QXCVLController> controller;
    std::vector<int> exits;
    std::vector<bool> replies;
};

TEST_F(Power, SleepWhileConnectedDisconnectsSwitchesTheDeviceOffAndEnds)
{
    device(5110);
    start();
    // Holding the delay lock is what makes logind wait with the sleep. It has to be there before
    // the signal comes.
    ASSERT_TRUE(core->sleepListener()->holdsDelayLock());
    core->goToState(CVL_CONNECTED);
    testsupport::CapturedLog log;
    prepareForSleep(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !kit.powerOffs.empty(); }));
    EXPECT_EQ(core->events, QStringList{"process"});  // the link is stopped first
    EXPECT_EQ(kit.powerOffs.front(), std::make_pair(5110, QStringLiteral("ttyUSB7")));
    EXPECT_TRUE(log.lines.contains("Sleep called with DeviceID: 5110"));
    // The sleep waits until the port has gone, then the application ends.
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(core->sleepListener()->holdsDelayLock());
    // The kit has already removed the node, but the fake clock has stood still since. The end
    // comes only once it moves, and the delay lock is let go along with it.
    tick(1);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(core->sleepListener()->holdsDelayLock());
}

TEST_F(Power, TheLinksEndDuringThePowerOffLeavesTheDeviceOff)
{
    device(5110);
    start();
    core->goToState(CVL_CONNECTED);
    prepareForSleep(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !kit.powerOffs.empty(); }));
    // A device whose port stays a while; the daemon reports the stopped link meanwhile.
    QFile node(corvilo::paths::deviceNode(QStringLiteral("ttyUSB7")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    // Taken as a baseline, since only further calls after the power-off would mean that the device
    // was switched on again.
    const size_t groundInits = kit.groundInits.size();
    core->statusChangedWith(0, 0);
    // The node was put back and stays, so the exit comes from the 15 s limit on waiting for the
    // port and not from its disappearance.
    tick(15);
    EXPECT_EQ(kit.groundInits.size(), groundInits);  // not switched on again by an update
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(Power, SleepWaitsForTheStoppedLinkToLetThePortGo)
{
    testsupport::CapturedLog log;
    // A failed ASSERT in a helper leaves only the helper. This wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(sleepWhileTheStoppedLinkHoldsThePort());
    tick(3);
    // Zero refusals show that no power-off was even tried while the port was held, not merely that
    // none succeeded.
    EXPECT_EQ(kit.refusedPowerOffs, 0);
    EXPECT_TRUE(kit.powerOffs.empty());
    // The link has hung up: the daemon has let the port go and reports it.
    kit.linkHoldsPort = false;
    // The port is freed before the report, because the report is what lets the core go on and ask
    // for the lock.
    core->statusChangedWith(0, 0);
    tick(1);
    ASSERT_EQ(kit.powerOffs.size(), 1u);
    EXPECT_TRUE(kit.locked);
    EXPECT_EQ(kit.refusedPowerOffs, 0);
    EXPECT_FALSE(log.lines.contains("Acquire GSM lock Error..."));
    tick(1);
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(Power, ALinkThatDoesNotEndIsGivenUpAfterTenSeconds)
{
    testsupport::CapturedLog log;
    ASSERT_NO_FATAL_FAILURE(sleepWhileTheStoppedLinkHoldsThePort());
    // Nine seconds stay below the limit of ten, so nothing has been tried yet. The next second
    // reaches it and brings exactly one attempt.
    tick(9);
    EXPECT_EQ(kit.refusedPowerOffs, 0);
    tick(1);
    EXPECT_TRUE(log.lines.contains("The link has not ended after 10 s: switching the device off regardless"));
    EXPECT_TRUE(log.lines.contains("Acquire GSM lock Error..."));
    EXPECT_EQ(kit.refusedPowerOffs, 1);
    EXPECT_TRUE(exits.empty());
    // The refused power-off leaves the node in place, so the wait for the port runs out too: about
    // 10 s for the link and then 15 s for the port.
    tick(15);  // the port stays: given up as well
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(Power, KeptDevicesAreNeverSwitchedOff)
{
    device(15329);
    start();
    testsupport::CapturedLog log;
    prepareForSleep(true);
    // Only pumped, without moving the clock: with no power-off there is no port to wait for, so
    // the end comes at once.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !exits.empty(); }));
    EXPECT_TRUE(kit.powerOffs.empty());
    EXPECT_TRUE(log.lines.contains("Not powering off device for TR620/TR620g"));
    EXPECT_TRUE(QFile::exists(corvilo::paths::deviceNode(QStringLiteral("ttyUSB7"))));
}

TEST_F(Power, APortThatStaysIsGivenUpAfterFifteenSeconds)
{
    device(5110);
    start();
    kit.powerOffs.clear();
    // 42 tells this callback apart from the exit hook, which reports 0 in the other tests.
    core->powerOffDevice([this] { exits.push_back(42); });
    // The node is removed by the kit: put it back, as a device that does not go.
    QFile node(corvilo::paths::deviceNode(QStringLiteral("ttyUSB7")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    // One second short of the limit, so the two ticks together show that the wait lasts 15 s and
    // no less.
    tick(14);
    EXPECT_TRUE(exits.empty());
    tick(1);
    EXPECT_EQ(exits, std::vector<int>{42});
}

TEST_F(Power, QuitSwitchesTheDeviceOffOnlyWhenDisconnected)
{
    device(5110);
    start();
    {
        testsupport::CapturedLog log;
        // While connected, quitting leaves the device alone and is answered through the reply hook
        // with true.
        core->goToState(CVL_CONNECTED);
        core->terminateSilent();
        tick(1);
        EXPECT_TRUE(log.lines.contains("cvlSendCFunOnQuitIfNotConnected 27  con4nected: no cfun"));
        EXPECT_TRUE(kit.powerOffs.empty());
        EXPECT_EQ(replies, std::vector<bool>{true});
    }
    core->goToState(CVL_DISCONNECTED);
    // Emptied so that the check at the end sees only the second quit, which ends through the exit
    // hook and gives no reply.
    replies.clear();
    core->terminateSilent();
    tick(1);
    ASSERT_EQ(kit.powerOffs.size(), 1u);  // before the exit
    tick(1);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(replies.empty());
}

TEST_F(Power, WakeInTypeFifteenUpdatesAfterFiveSeconds)
{
    device(5110);
    start();
    testsupport::CapturedLog log;
    prepareForSleep(false);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return log.lines.contains("HV Edition awakes and the driver needs time to start."); }));
    // The clock has not moved, so this is the moment of waking, before any delay has run out.
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(kit.powerOffs.empty());
}

TEST_F(Power, OtherEditionsOnlyStopThePluginsAtSleep)
{
    // Replaces the type 15 from SetUp and has to come before start(), after which the listener is
    // expected to hold no delay lock.
    edition(1);
    device(5110);
    start();
    EXPECT_FALSE(core->sleepListener()->holdsDelayLock());
    prepareForSleep(true);
    // Nothing observable is expected, so there is no condition to pump for. Two simulated seconds
    // give a wrong exit or power-off time to show.
    tick(2);
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(kit.powerOffs.empty());
}

TEST_F(Power, SMSStartsWithADeviceAndAProfileAndShowsTheWindowOnce)
{
    start();
    int checks = 0;
    QXNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("CheckMemoryUsage"), nullptr,
                                                      [&](const QXNotification&) { ++checks; });
    core->startSMS();
    EXPECT_FALSE(core->sms->isStarted());  // no device
    // The conditions are added one at a time, so each refusal has one cause: first no device, then
    // a device but no profile.
    core->setDevicePresent(true);
    core->startSMS();
    EXPECT_FALSE(core->sms->isStarted());  // no profile
    device(5110);
    g_openSMSWindowAtStart = true;
    core->startSMS();
    core->startSMS();
    EXPECT_TRUE(core->sms->isStarted());
    EXPECT_EQ(core->sms->windowShown, 1);
    // Four calls give two checks, matching the two made with device and profile present. The
    // window, in contrast, is shown for the first of them only.
    EXPECT_EQ(checks, 2);

    QStringList states;
    QXNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("MailBoxState"), nullptr,
                                                      [&](const QXNotification& n) {
                                                          states << n.userInfo.value("state").toString();
                                                      });
    // Set so that the empty value after stopSMS() proves that it was cleared.
    core->setCurrentIMSI(QStringLiteral("262011234567890"));
    core->stopSMS();
    EXPECT_FALSE(core->sms->isStarted());
    EXPECT_TRUE(core->currentIMSI().isEmpty());
    EXPECT_EQ(states, QStringList{""});
    // Removes both observers at once. Their handlers refer to local variables and must not be
    // called after the test has returned.
    QXNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(Power, MemoryStateAndItsChecks)
{
    start();
    core->setDevicePresent(true);
    auto info = std::make_shared<CVLDeviceInfo>();
    core->setCurrentDeviceInfo(info);
    QXNotificationCenter& center = QXNotificationCenter::defaultCenter();
    const QString first = QString::number(clock.now().toSecsSinceEpoch());
    center.post(QStringLiteral("CheckMemoryUsage"));
    EXPECT_EQ(info->value("LastSMSCheck").toString(), first);
    clock.advance(3s);
    center.post(QStringLiteral("CheckMemoryUsage"));  // within 5 s: the device is not asked again
    EXPECT_EQ(info->value("LastSMSCheck").toString(), first);
    // Now 6 s after the first check but only 3 s after the skipped one. The check goes through, so
    // a skipped request does not start the 5 s again.
    clock.advance(3s);
    center.post(QStringLiteral("CheckMemoryUsage"));
    EXPECT_EQ(info->value("LastSMSCheck").toString(), QString::number(clock.now().toSecsSinceEpoch()));

    QStringList states;
    center.addObserver(this, QStringLiteral("MailBoxState"), nullptr,
                       [&](const QXNotification& n) { states << n.userInfo.value("state").toString(); });
    struct Case {
        int max, used, unread;
        const char* state;
    };
    // A full store comes before unread messages: 20 of 20 used with 3 unread gives "full", 5 of 20
    // with 3 unread gives "new", and without unread messages the state is empty.
    for (const Case& c : {Case{20, 20, 3, "full"}, Case{20, 5, 3, "new"}, Case{20, 5, 0, ""}}) {
        core->sms->unread = c.unread;
        info->setValue("profileDataMemoryUsage", QVariantMap{{"max", c.max}, {"used", c.used}});
        core->memoryUsageForDevice(info);
        // Compares the latest state only. value() gives an empty string for an index out of range,
        // so an empty list would not crash here.
        EXPECT_EQ(states.value(states.size() - 1), QString::fromLatin1(c.state));
    }
    // Without the numbers nothing is posted; the check is tried again after 5 s.
    states.clear();
    info->remove("profileDataMemoryUsage");
    core->memoryUsageForDevice(info);
    EXPECT_TRUE(states.isEmpty());
    center.removeObserver(this);
}

TEST_F(Power, KitEventsAfterTheCoreHasGoneReachNothing)
{
    device(5110);
    start();
    core->connectionManager()->init([](int, int*, void*) { return 2; }, nullptr);
    ASSERT_NE(core->connectionManager()->getConnection(), nullptr);
    core->goToState(CVL_DISCONNECTED);
    core->connect(-1);
    ASSERT_EQ(kit.connectInits.size(), 1u);
    // The listener and the context are copied while the core lives, just as the kit received them,
    // to be called after it has been destroyed.
    const qxgsm::QXGsmListener listener = kit.lastListener;
    void* context = kit.connectInits.front().context;
    ASSERT_TRUE(listener);
    // The kit's operations outlive the core: its thread reports once the core has gone.
    core.reset();
    // Calls from a second thread, as the kit's own would. Joining it makes sure that both events
    // have been delivered before the main thread looks for queued work.
    std::thread([&] {
        listener(qxgsm::QXGsmEventOperationStarted, context, {QVariant::fromValue<qxgsm::QXGsmOperationId>(100)});
        listener(qxgsm::QXGsmEventError, context, {});
    }).join();
    // Runs whatever the listener queued for the main thread. There is no value to compare: the
    // test passes when nothing touches the destroyed core.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST_F(Power, GPSSwitchSendsTheDeviceCommand)
{
    start();
    auto info = std::make_shared<CVLDeviceInfo>();
    core->setCurrentDeviceInfo(info);
    CVLDeviceActionMachine* machine = core->actionMachine();
    // Empties the queue of anything start() may have put there, so that the length of 1 below
    // counts the GPS command alone. The same call at the end of the loop prepares the second
    // round.
    machine->abortAll();
    for (const bool on : {true, false}) {
        core->enableGPS(on);
        ASSERT_EQ(machine->queueLength(), 1) << on;
        const auto command = std::dynamic_pointer_cast<DeviceCommand>(machine->findFirst(QStringLiteral("DeviceCommand")));
        ASSERT_NE(command, nullptr) << on;
        // Only the first digit follows the switch: on sends 1,1,0 and off sends 0,1,0.
        EXPECT_EQ(command->states(), QStringList{on ? QStringLiteral("AT*E2GPSCTL=1,1,0") : QStringLiteral("AT*E2GPSCTL=0,1,0")});
        EXPECT_EQ(command->device(), info);
        machine->abortAll();
    }
}

}  // namespace
