// The connect sequence over a real profile store, a scripted kit whose events come from a worker
// thread, and a scripted daemon on a real socket.
#include "QXCVLMobileConnector.h"

#include "fake_daemon.h"
#include "fake_gsm_kit.h"

#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <QXNetWorker/QXCVLProfile.h>
#include <QXNetWorker/QXCVLProfilesManager.h>
#include <corvilo/QXDistributedNotificationCenter.h>

#include <QDBusMessage>

#include "testsupport/application.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace qxnetmgr_command;
using qxnetworker::QXCVLPreferencesStorage;
using testing_support::FakeDaemon;
using testing_support::TempRoot;

namespace {

// Writes the delegate's calls into one list of prefixed strings, so that a test can compare the
// order across different callbacks. Progress is kept in a list of its own, because floats need
// rounding before they can be compared.
class Recorder : public QXCVLMobileConnectorDelegate {
public:
    QStringList log;
    std::vector<float> progress;
    void statusDidChange(const QString& s) override { log << QStringLiteral("status:") + s; }
    void statusDidChangeEx(const QString& s) override { log << QStringLiteral("ex:") + s; }
    void operationProgress(float p) override { progress.push_back(p); }
    void operationDidStart(int c) override { log << QStringLiteral("start:%1").arg(c); }
    void operationDidFinish(int c) override { log << QStringLiteral("finish:%1").arg(c); }
    void operationDidFinishWithError(int c) override { log << QStringLiteral("error:%1").arg(c); }
    void cvlOpen() override { log << QStringLiteral("open"); }
};

// Stands for the proxy to the running main application. The factory in the dependencies makes a
// new one for each call, so the count lives in the fixture and is reached through a pointer that
// must outlive the proxy.
class ExternalComm : public qxnetworker::QXCVLExternalCommProtocol {
public:
    explicit ExternalComm(int* invoked) : m_invoked(invoked) {}
    void invokeProcess() override { ++*m_invoked; }
    bool cvlIsBusy() override { return false; }
    bool cvlIsReadyForInvocation() override { return true; }
    void invokeConfiguration() override {}

private:
    int* m_invoked;
};

class Connector : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication("connector_test");
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        ASSERT_FALSE(bus.address().isEmpty());
        notifications = std::make_unique<QXDistributedNotificationCenter>(bus.peer(QStringLiteral("extra")));
        QXCVLPreferencesStorage::releaseInstance();
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        // The connector takes its device from the default profile, so the profile has to be in
        // place before a connector is made.
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        profiles->setDefault(p.get());
    }
    // The connector goes first, while the kit, the notification center and the stores it was
    // working with still exist. The profile and preference singletons are then dropped so that the
    // next test starts with fresh ones.
    void TearDown() override
    {
        connector.reset();
        qxnetworker::QXCVLProfilesManager::release(qxnetworker::QXCVLProfilesManager::getInstance());
        QXCVLPreferencesStorage::releaseInstance();
    }

    // Loads the shared file before changing one key and storing, so the other preferences in it
    // are kept and the new value is in the file as well as in memory. Call it before
    // makeConnector.
    void setPreference(const char* key, const QVariant& value)
    {
        auto* prefs = QXCVLPreferencesStorage::getInstance();
        prefs->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));
        prefs->setValue(value, QLatin1String(key));
        prefs->store();
    }

    // A connector that finds no running connection at start.
    void makeConnector(bool mainAppRunning = false)
    {
        QXCVLMobileConnector::Dependencies deps;
        deps.kit = &kit;
        deps.startDaemon = [] { return true; };
        // Chooses the path process() takes: false makes the connector run the connection itself,
        // true makes it hand the request to the proxy.
        deps.isCVLLaunched = [mainAppRunning] { return mainAppRunning; };
        deps.cvlProxy = [this](double) { return std::make_unique<ExternalComm>(&invoked); };
        deps.cvlPath = [] { return QStringLiteral("/usr/bin/Corvilo"); };
        deps.appType = [](const QString&) { return 2; };
        // Shows nothing and only keeps both callbacks, so the connector stays waiting until the
        // test calls answer or optionChanged itself.
        deps.roamingQuestion = [this](std::function<void(int)> done, std::function<void(bool)> changed) {
            questions++;
            answer = std::move(done);
            optionChanged = std::move(changed);
        };
        deps.notifications = notifications.get();
        // The constructor asks the daemon for its status on this thread, so the reply has to be
        // scripted before it runs. The request is collected afterwards, which leaves the fake
        // daemon ready for the next serve().
        daemon.serve({{buildStatusReply(QXNetStatusNoConnection)}});
        connector = std::make_unique<QXCVLMobileConnector>(&recorder, deps);
        daemon.request();
    }

    // The agent of a test root: no installed main application is found, so no connection of its own.
    void makeConnectorWithoutInstall()
    {
        QXCVLMobileConnector::Dependencies deps;
        deps.kit = &kit;
        deps.startDaemon = [] { return true; };
        deps.isCVLLaunched = [] { return true; };
        deps.cvlProxy = [this](double) { return std::make_unique<ExternalComm>(&invoked); };
        deps.cvlPath = [] { return QString(); };
        deps.notifications = notifications.get();
        // The link status is read over a bus connection of its own, which lets publishLink speak
        // to the connector from another peer.
        deps.statusBus = bus.peer(QStringLiteral("agent"));
        connector = std::make_unique<QXCVLMobileConnector>(&recorder, deps);
    }

    // The daemon's link status as it publishes it.
    void publishLink(int status, int ppp, QDBusConnection sender)
    {
        // The sender is a parameter because the connector minds who sends: a test passes either
        // the connection that owns the daemon's name or a stranger's. The pairs used are 1,2 for
        // dialing, 2,8 for connected, 3,10 for hanging up and 0,0 for no link.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/corvilo/NetworkConnection"),
                                                         QStringLiteral("org.corvilo.NetworkConnection"),
                                                         QStringLiteral("StatusChanged"));
        // The order and types of the arguments must match the slot linkStatusChanged(QString, int,
        // int).
        signal << QStringLiteral("ppp0") << status << ppp;
        ASSERT_TRUE(sender.send(signal));
    }

    // Posts from a short-lived peer, as another process would. A failed assertion leaves only this
    // helper, not the test that called it.
    void postFromApp(const char* name)
    {
        QXDistributedNotificationCenter app(bus.peer(QStringLiteral("app")));
        ASSERT_TRUE(app.post(QLatin1String(name), QStringLiteral("corvilo_app")));
    }

    // Looks at the last entry only, so it returns at once if that entry already stands there. Wait
    // for a text that differs from the current end of the log, or count the entries instead.
    bool waitForLast(const QString& entry)
    {
        return testsupport::pumpUntil([&] { return !recorder.log.isEmpty() && recorder.log.last() == entry; });
    }

    // Fires kit events from a thread of their own, as the kit does, and waits for the last.
    void fire(const std::vector<std::pair<int, QVariantList>>& events)
    {
        // The whole batch goes to the operation that is current at the call. Handling one of the
        // events may start the next operation with a new listener, and events for that one need
        // another fire().
        const qxgsm::QXGsmListener listener = kit.lastListener;
        std::thread worker([&] {
            for (const auto& [event, values] : events)
                listener(qxgsm::QXGsmStatusEvents(event), nullptr, values);
        });
        // Joining before the events are run cannot block, since the listener only queues them for
        // this thread. After it the complete batch is waiting in order.
        worker.join();
        // Queued to this thread: run them.
        testsupport::pumpUntil([&] { return false; }, 100);
    }

    // Takes a new request through ground initialisation and network information. Event 10 ends the
    // first and makes the connector ask for the second; event 7 ends that one with the given
    // status. With 1 the connector goes straight to connect initialisation, with 5 it treats the
    // network as roaming.
    void runGroundAndNetworkInfo(int networkStatus)
    {
        // The fake kit keeps the requests of earlier runs, so the checks compare with the counts
        // before this run and the helper can be used twice in one test.
        const size_t grounds = kit.groundInits.size();
        const size_t infos = kit.networkInfos.size();
        connector->process();
        ASSERT_EQ(kit.groundInits.size(), grounds + 1);
        fire({{16, {quint64(77)}}, {1, {}}, {14, {}}, {3, {}}, {10, {}}});
        ASSERT_EQ(kit.networkInfos.size(), infos + 1);
        fire({{7, {QVariantMap{{QStringLiteral("NetworkStatus"), networkStatus}}}}});
    }

    // The order of these members matters: the daemon takes its socket path from the root, so the
    // root must be built before it and destroyed after it.
    TempRoot root;
    FakeDaemon daemon{root.socketPath()};
    // One private bus serves as both session and system bus, so neither notifications nor link
    // signals touch the real ones.
    testsupport::PrivateBus bus{testsupport::PrivateBus::AsSessionBus | testsupport::PrivateBus::AsSystemBus};
    std::unique_ptr<QXDistributedNotificationCenter> notifications;
    FakeGsmKit kit;
    Recorder recorder;
    std::unique_ptr<QXCVLMobileConnector> connector;
    int invoked = 0;
    int questions = 0;
    std::function<void(int)> answer;
    std::function<void(bool)> optionChanged;
};

// Rounds to two decimals so that the lists can be compared with ==. A sum that comes out a little
// off 0.64 becomes 64 and then 64 / 100, which is the same float as the literal 0.64f.
std::vector<float> rounded(const std::vector<float>& values)
{
    std::vector<float> out;
    for (float v : values) out.push_back(std::round(v * 100.0f) / 100.0f);
    return out;
}

}  // namespace

TEST_F(Connector, CleanConnectReportsEveryStepAndItsProgress)
{
    makeConnector();
    runGroundAndNetworkInfo(1);
    ASSERT_EQ(kit.connectInits.size(), 1u);
    // The device lock taken for the request is still held here, across ground initialisation and
    // network information.
    EXPECT_TRUE(kit.locked);
    // The connect request goes out while fire() runs the queued event 7, so its reply must be
    // scripted first.
    daemon.serve({{buildServiceIdReply("svc-1")}});
    fire({{7, {}}});
    daemon.request();
    // Fed in directly instead of through the daemon. PPP status 8 with link status 1 is not yet
    // connected: it adds one more "Connecting..." but neither a detail line nor a finish.
    for (int ppp : {1, 2, 4, 5, 7, 8}) connector->statusChangedWith(1, ppp);
    // On link status 2 the connector asks the daemon for the session, so this reply too has to be
    // ready before the call.
    daemon.serve({{buildSessionGUIDReply("6A1B")}});
    connector->statusChangedWith(2, 8);
    daemon.request();

    EXPECT_EQ(recorder.log,
              (QStringList{"status:Core Init...", "start:2", "ex:Initializing device...", "ex:Accessing SIM Card...",
                           "ex:Searching network...", "status:Get Net Info...", "status:Connect Init...",
                           "ex:Initialization is finished", "status:Connecting...", "ex:Initializing...",
                           "status:Connecting...", "ex:Connecting Link(Dialing)...", "status:Connecting...",
                           "ex:Negotiating Link...", "status:Connecting...", "ex:Authenticating...",
                           "status:Connecting...", "ex:Negotiating Network(TCP/IP)...", "status:Connecting...",
                           "status:Connecting...", "finish:2"}));
    // The four operations weigh 0.2, 0.2, 0.2 and 0.4. The first three end at 0.2, 0.4 and 0.6,
    // and the PPP steps move through the rest: 0.8 is 0.6 plus half of 0.4.
    EXPECT_EQ(rounded(recorder.progress),
              (std::vector<float>{0.04f, 0.08f, 0.12f, 0.2f, 0.4f, 0.6f, 0.64f, 0.68f, 0.8f, 0.88f, 0.96f, 1.0f}));
    EXPECT_EQ(connector->state(), 2);
    EXPECT_FALSE(connector->isBusy());
    EXPECT_FALSE(kit.locked);  // released once the link is being set up
}

TEST_F(Connector, GroundInitFailuresEndTheRequest)
{
    struct Case {
        int event;
        const char* detail;
    } cases[] = {{6, "GSM Network Error"}, {9, "Error! Network not found"}, {11, "Ground initialization timeout."},
                 {12, "Undefined error"}, {18, "SIM not found"}, {19, "Ground initialization error. Device busy."},
                 {20, nullptr}};
    // One connector serves all the cases, which also shows that a failed request leaves it able to
    // start the next one.
    makeConnector();
    for (const Case& c : cases) {
        recorder.log.clear();
        connector->process();
        fire({{c.event, {}}});
        QStringList expected{"status:Core Init...", "start:2"};
        // Event 20 has no detail text, so its log goes straight from the start to the error.
        if (c.detail) expected << QStringLiteral("ex:") + QLatin1String(c.detail);
        expected << "status:Init Error!!!" << "error:-1";
        EXPECT_EQ(recorder.log, expected) << c.event;
        EXPECT_FALSE(connector->isBusy()) << c.event;
        EXPECT_FALSE(kit.locked) << c.event;
        EXPECT_TRUE(kit.networkInfos.empty());
    }
}

TEST_F(Connector, RoamingAsksAndCancelEndsWithTheLockFree)
{
    makeConnector();
    runGroundAndNetworkInfo(5);
    ASSERT_EQ(questions, 1);
    EXPECT_TRUE(kit.connectInits.empty());
    // The check box is stored as soon as it changes, without waiting for the answer. The
    // preference therefore stays off although the connect is cancelled next.
    optionChanged(false);
    EXPECT_FALSE(QXCVLPreferencesStorage::getInstance()->getValueForPreference("WarnWhenConnectingInRoaming").toBool());
    // The answer is handled within the call, so the checks need no event loop. Cancelling counts
    // as a finish with 0, not as an error.
    answer(0);
    EXPECT_EQ(recorder.log.back(), QStringLiteral("finish:0"));
    EXPECT_EQ(connector->state(), 0);
    EXPECT_FALSE(connector->isBusy());
    EXPECT_FALSE(kit.locked);
}

TEST_F(Connector, RoamingWithoutWarningAndNetworkInfoErrorsGoOn)
{
    setPreference("WarnWhenConnectingInRoaming", false);
    makeConnector();
    runGroundAndNetworkInfo(5);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(kit.connectInits.size(), 1u);

    // A failed network-information request, and a finish without its dictionary, still connect.
    for (const std::pair<int, QVariantList>& e : std::vector<std::pair<int, QVariantList>>{{6, {}}, {7, {}}}) {
        // Ends the connect left over from the run before, so that process() starts a new one.
        connector->statusChangedWith(0, 0);
        kit.connectInits.clear();
        connector->process();
        fire({{10, {}}});
        // A second fire() is needed because the network information request only starts while
        // event 10 is handled. Event 6, which ends a ground initialisation with an error, does not
        // stop the connect at this stage.
        fire({e});
        EXPECT_EQ(kit.connectInits.size(), 1u) << e.first;
    }
}

TEST_F(Connector, ConnectInitErrorAndRefusedConnect)
{
    makeConnector();
    runGroundAndNetworkInfo(1);
    // The same event number reads differently by stage: 19 means "Device busy" in ground
    // initialisation but gives "Undefined error" in connect initialisation.
    fire({{19, {}}});
    EXPECT_EQ(recorder.log.mid(recorder.log.size() - 3),
              (QStringList{"status:Connect Error...", "ex:Undefined error", "error:-1"}));
    EXPECT_FALSE(kit.locked);

    // Refused twice: two requests, then the error.
    runGroundAndNetworkInfo(1);
    daemon.serve({{buildStatusReply(QXNetStatusStartFailed)}});
    // The connector repeats the refused request while this thread is still inside fire(). A second
    // thread therefore takes the first request and scripts the reply to the repeat.
    std::thread second([this] {
        daemon.request();
        daemon.serve({{buildStatusReply(QXNetStatusStartFailed)}});
    });
    fire({{7, {}}});
    // Must come before the next request(), so that two threads do not use the fake daemon at once.
    second.join();
    daemon.request();
    EXPECT_EQ(recorder.log.mid(recorder.log.size() - 2), (QStringList{"status:Connect Error...", "error:-1"}));
    EXPECT_FALSE(connector->isBusy());
}

TEST_F(Connector, WithTheMainApplicationOnlyInvokeProcess)
{
    makeConnector(true);
    connector->process();
    EXPECT_EQ(invoked, 1);
    EXPECT_EQ(recorder.log, QStringList{"open"});
    EXPECT_TRUE(kit.groundInits.empty());
    EXPECT_FALSE(kit.locked);

    // Its notification drives the item.
    QXDistributedNotificationCenter app(bus.peer(QStringLiteral("app")));
    // The started notification makes the connector ask the daemon for the status, so the reply is
    // scripted before the post.
    daemon.serve({{buildStatusReply(QXNetStatusNoConnection)}});
    ASSERT_TRUE(app.post(QStringLiteral("QXCVLConnectionStartedNotification"), QStringLiteral("corvilo_app")));
    // Four entries are the "open" from process() and the three that the notification adds.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder.log.size() >= 4; }));
    daemon.request();
    EXPECT_EQ(recorder.log.mid(1), (QStringList{"start:2", "status:Connecting...", "ex:Initialization is finished"}));
}

TEST_F(Connector, WithoutAConnectionTheDaemonsStatusIsFollowed)
{
    QDBusConnection daemonBus = bus.peer(QStringLiteral("daemon"));
    // Without this name the signals sent below would count as a stranger's and be ignored.
    ASSERT_TRUE(daemonBus.registerService(QStringLiteral("org.corvilo.NetworkConnection")));
    makeConnectorWithoutInstall();
    EXPECT_EQ(connector->connectionManager(), nullptr);
    EXPECT_FALSE(connector->isConnected());

    postFromApp("QXCVLConnectionStartedNotification");
    ASSERT_TRUE(waitForLast(QStringLiteral("ex:Initialization is finished")));
    publishLink(1, 2, daemonBus);
    ASSERT_TRUE(waitForLast(QStringLiteral("status:Connecting...")));
    // Following a link that someone else is setting up does not make the connector busy; that is
    // kept for its own requests.
    EXPECT_FALSE(connector->isBusy());
    publishLink(2, 8, daemonBus);
    ASSERT_TRUE(waitForLast(QStringLiteral("finish:2")));
    EXPECT_TRUE(connector->isConnected());

    postFromApp("QXCVLConnectionStoppedNotification");
    ASSERT_TRUE(waitForLast(QStringLiteral("ex:Disconnecting Link(Hanging up)...")));
    publishLink(3, 10, daemonBus);
    // Waits for the status line because the detail line before it is the same text the stop
    // notification already logged, which would be found at once.
    ASSERT_TRUE(waitForLast(QStringLiteral("status:Disconnecting...")));
    publishLink(0, 0, daemonBus);
    ASSERT_TRUE(waitForLast(QStringLiteral("finish:0")));
    EXPECT_FALSE(connector->isConnected());
    // The hanging-up line stands twice: once from the stop notification and once from the
    // published status 3,10.
    EXPECT_EQ(recorder.log,
              (QStringList{"start:2", "status:Connecting...", "ex:Initialization is finished",
                           "ex:Connecting Link(Dialing)...", "status:Connecting...", "finish:2", "start:0",
                           "status:Disconnecting...", "ex:Disconnecting Link(Hanging up)...",
                           "ex:Disconnecting Link(Hanging up)...", "status:Disconnecting...", "finish:0"}));
}

TEST_F(Connector, ALinkUpBeforeTheNotificationEndsConnectedAndStrangersAreIgnored)
{
    QDBusConnection daemonBus = bus.peer(QStringLiteral("daemon"));
    ASSERT_TRUE(daemonBus.registerService(QStringLiteral("org.corvilo.NetworkConnection")));
    makeConnectorWithoutInstall();

    // Only the daemon's name speaks for the link.
    publishLink(2, 8, bus.peer(QStringLiteral("stranger")));
    publishLink(1, 2, daemonBus);
    ASSERT_TRUE(waitForLast(QStringLiteral("status:Connecting...")));
    // Checked only after the daemon's later signal has arrived, which gives the stranger's signal
    // its time without a fixed delay.
    EXPECT_FALSE(recorder.log.contains(QStringLiteral("finish:2")));

    publishLink(2, 8, daemonBus);
    ASSERT_TRUE(waitForLast(QStringLiteral("finish:2")));
    postFromApp("QXCVLConnectionStartedNotification");
    // Counts the entries because "finish:2" is already the last one before the post. The late
    // notification would leave the item at "Connecting..." if the known link status were not
    // applied again after it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder.log.count(QStringLiteral("finish:2")) == 2; }));
    EXPECT_EQ(recorder.log.last(), QStringLiteral("finish:2"));
    EXPECT_TRUE(connector->isConnected());
}

TEST(ConnectorLimits, MegabytesAndProgressShares)
{
    EXPECT_EQ(QXCVLMobileConnector::bytesLimitFromMegabytes(5), 5u << 20);
    // 4095 megabytes are 4293918720 bytes, the last whole megabyte that fits in 32 bits. 4096
    // would be exactly 2^32, one more than the largest value, and is held at 0xFFFFFFFF.
    EXPECT_EQ(QXCVLMobileConnector::bytesLimitFromMegabytes(4095), 4095u << 20);
    EXPECT_EQ(QXCVLMobileConnector::bytesLimitFromMegabytes(4096), 0xFFFFFFFFu);
    EXPECT_EQ(QXCVLMobileConnector::bytesLimitFromMegabytes(100000), 0xFFFFFFFFu);
    EXPECT_EQ(QXCVLMobileConnector::bytesLimitFromMegabytes(0), 0u);
    // Operations 0 to 2 give 0.6, and half of the last one's 0.4 adds 0.2. The index counts from
    // 0, so operation 1 when complete stands at 0.4.
    EXPECT_FLOAT_EQ(QXCVLMobileConnector::getProgressForOperation(3, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(QXCVLMobileConnector::getProgressForOperation(1, 1.0f), 0.4f);
}
