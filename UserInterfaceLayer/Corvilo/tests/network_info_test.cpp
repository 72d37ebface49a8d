// The network-information action through the real kit on the simulated Halvik message port, with a
// private user repository and profile store.
#include "device_fixture.h"

#include "device/CVLDeviceActionMachine.h"
#include "device/NetworkInfoAction.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"

namespace {

using corvilo::Millis;
using devtest::DeviceTest;
using qxnetworker::QXCVLProfilesManager;
using qxnetworker::QXCVLUserRepository;

// Queues network-information actions on a simulated clock and checks three results: the
// notification that is posted, the values kept in the user repository and the active provider of
// the default profile. Tests that need a device first write a default profile, whose port names
// decide how the read goes, then queue the action and either pump until the notification arrives
// or advance the clock by hand. The kit, the clock and the simulator come from the base fixture,
// so its set-up runs first and its tear-down last. The profile manager and the preferences storage
// are shared instances, released after each test so that its state does not reach the next one.
struct NetworkInfoTest : DeviceTest {
    void SetUp() override
    {
        DeviceTest::SetUp();
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        qputenv("CORVILO_SHARE_DIR", QFile::encodeName(root.path() + "/share"));
        QDir().mkpath(root.path() + "/share");
        // The observer is registered under the fixture's address, the key that TearDown removes it
        // by. The handler writes to fixture members, so it must not stay registered longer than
        // the fixture lives.
        QXNotificationCenter::defaultCenter().addObserver(this, cvl::kNetworkInfoUpdatedNotification, nullptr,
                                                          [this](const QXNotification& n) {
                                                              posted << n.userInfo;
                                                              onMainThread = QThread::currentThread() == qApp->thread();
                                                          });
    }
    void TearDown() override
    {
        QXNotificationCenter::defaultCenter().removeObserver(this);
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
        qxnetworker::QXCVLPreferencesStorage::releaseInstance();
        DeviceTest::TearDown();
    }
    // Both port names are written even when null, so the arguments alone decide whether the
    // profile has a monitor port, a main port or both. It becomes the default only once it is
    // filled in.
    void makeDefaultProfile(const QString& monitorPort, const QString& port = QString())
    {
        auto* manager = QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder p(manager->open("Brennvik"));
        p->setDeviceId(15330);
        p->setDeviceName(port);
        p->setMonitorDeviceName(monitorPort);
        manager->setDefault(p.get());
    }
    // The value is copied out before the session ends, so each beginSession has its endSession and
    // the caller needs no open session. A path with nothing stored gives an invalid QVariant,
    // which the failed read checks for.
    QVariant stored(const char* key) const
    {
        auto repository = QXCVLUserRepository::sharedUserRepository();
        repository->beginSession();
        const QVariant v = repository->valueForPath(QStringLiteral("/Application Info/GSM Network Info/") + key);
        repository->endSession();
        return v;
    }
    QString activeProviderID() const
    {
        qxnetworker::QXCVLProfileHolder p(QXCVLProfilesManager::getInstance()->open());
        return p->getActiveProviderID();
    }
    // All three callbacks append to one list, so progress shows starts, stops and status texts in
    // the order they happened.
    std::shared_ptr<cvl::NetworkInfoAction> action()
    {
        cvl::NetworkInfoEnvironment env;
        env.kit = &kit;
        env.startProgress = [this] { progress << "start"; };
        env.stopProgress = [this] { progress << "stop"; };
        env.setStatus = [this](const QString& s) { progress << s; };
        return cvl::NetworkInfoAction::create(env);
    }

    cvl::CVLDeviceActionMachine machine{&clock};
    QList<QVariantMap> posted;
    bool onMainThread = false;
    QStringList progress;
};

TEST_F(NetworkInfoTest, AReadIsStoredAndNamesTheActiveProviderWhenRegistered)
{
    ASSERT_TRUE(startSim()) << sim.error();
    makeDefaultProfile("ttyUSB3");
    machine.addAction(action());
    // Waits for both conditions, because the notification and the removal from the queue need not
    // come at the same moment.
    ASSERT_TRUE(settle([&] { return !posted.isEmpty() && machine.queueLength() == 0; }));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(posted.first().value("OperatorID"), "26202");
    EXPECT_EQ(stored("OperatorID"), "26202");
    EXPECT_EQ(stored("NetworkStatus").toInt(), 1);
    EXPECT_EQ(activeProviderID(), "26202");
    // The last entry is empty: the status text is cleared after the progress has stopped.
    EXPECT_EQ(progress, (QStringList{"start", "Checking signal strength...", "stop", ""}));
}

TEST_F(NetworkInfoTest, SearchingIsStoredWithoutChangingTheProvider)
{
    ASSERT_TRUE(startSim()) << sim.error();
    // Set before the action is queued, so that the read already finds state 2. The state is
    // stored, but no provider is named for it.
    ASSERT_TRUE(sim.setRegistration(2));
    makeDefaultProfile("ttyUSB3");
    machine.addAction(action());
    ASSERT_TRUE(settle([&] { return !posted.isEmpty() && machine.queueLength() == 0; }));
    EXPECT_EQ(stored("NetworkStatus").toInt(), 2);
    EXPECT_TRUE(activeProviderID().isEmpty());
}

TEST_F(NetworkInfoTest, ASecondActionWhileOneReadsIsNotStarted)
{
    ASSERT_TRUE(startSim()) << sim.error();
    makeDefaultProfile("ttyUSB3");
    auto first = action(), second = action();
    machine.addAction(first);
    clock.advance(Millis(100));
    // A non-zero ID shows that the kit's read is under way, which the rest of the test depends on.
    ASSERT_NE(first->getOperationID(), 0u);
    first->endAction(cvl::kDeviceActionAborted);   // the core stops its watchdog while the read runs
    machine.addAction(second);
    clock.advance(Millis(100));
    EXPECT_EQ(second->getOperationID(), 0u);       // 704514: ended and removed at once
    EXPECT_EQ(machine.queueLength(), 0);
    ASSERT_TRUE(settle([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted.size(), 1);                   // the late result is still stored
    EXPECT_EQ(stored("OperatorID"), "26202");
    EXPECT_TRUE(first->terminated());
}

TEST_F(NetworkInfoTest, AFailedReadKeepsTheStoredInformationAndCountsErrors)
{
    makeDefaultProfile("ttyUSB9");   // no such port: the kit reports an error
    auto a = action();
    machine.addAction(a);
    // A failed read also posts the notification, with an empty map, so the same wait works as for
    // a good read.
    ASSERT_TRUE(settle([&] { return !posted.isEmpty() && machine.queueLength() == 0; }));
    EXPECT_TRUE(posted.first().isEmpty());
    EXPECT_FALSE(stored("OperatorID").isValid());
    testsupport::CapturedLog log;
    // Null stands for a read without a result. Four calls log 1, 2, 3 and 3: the counter stops at
    // 3, and the failure that came through the kit beforehand is not part of it.
    for (int i = 0; i < 4; ++i)
        a->gsmNetworkInfoReady(nullptr);
    EXPECT_EQ(log.lines.filter("errorCount = "),
              (QStringList{"errorCount = 1", "errorCount = 2", "errorCount = 3", "errorCount = 3"}));
}

TEST_F(NetworkInfoTest, NothingIsReadWhileConnectedWithoutAMonitorPort)
{
    makeDefaultProfile(QString(), "ttyUSB1");
    // Built by hand because action() sets no isConnected. The progress callbacks stay unset here.
    cvl::NetworkInfoEnvironment env;
    env.kit = &kit;
    env.isConnected = [] { return true; };
    auto a = cvl::NetworkInfoAction::create(env);
    machine.addAction(a);
    clock.advance(Millis(1000));
    EXPECT_TRUE(machine.isRunning());             // it keeps the device until it is ended
    EXPECT_EQ(machine.findFirst("NetworkInfoAction"), a);
    a->endAction(cvl::kDeviceActionAborted);
    EXPECT_EQ(machine.queueLength(), 0);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(NetworkInfoTest, AReadTheKitRefusesGivesTheDeviceBack)
{
    makeDefaultProfile("../ttyUSB3");   // no device name the kit accepts
    auto a = action();
    machine.addAction(a);
    // Unlike the missing port ttyUSB9, a refused name starts no operation: the ID stays 0, nothing
    // is posted and the queue is empty again within 100 ms.
    clock.advance(Millis(100));
    EXPECT_EQ(machine.queueLength(), 0);
    EXPECT_TRUE(a->terminated());
    EXPECT_EQ(a->getOperationID(), 0u);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(NetworkInfoTest, TheTimeOutIs120WithoutASetting)
{
    EXPECT_EQ(cvl::getCVLNetworkTimeout(), 120);
    // The leading three digits, the country code, decide: 262 equals 262 although the networks 02
    // and 03 differ, while 262 and 208 do not match.
    EXPECT_TRUE(cvl::NetworkInfoAction::isNetworkSameCountry("26202", "26203"));
    EXPECT_FALSE(cvl::NetworkInfoAction::isNetworkSameCountry("26202", "20801"));
}

}  // namespace
