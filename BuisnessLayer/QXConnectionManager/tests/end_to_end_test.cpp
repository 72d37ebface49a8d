// End to end: the real daemon (simulated PPP backend, recorded resolver) in a temporary root, the
// modem simulator on a pseudo-terminal, our GSM device kit, the profile store, and a private bus
// as system and session bus for the connection status.
#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"

#include "QXGsmKit/SerialGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXLoginSession.h"

#include "corvilo/paths.h"

#include <modemsim/fixture.h>
#include <testsupport/application.h>
#include <testsupport/daemon_modem.h>
#include <testsupport/pump.h>
#include <testsupport/private_bus.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

using namespace qxcvlmanager;
using qxnetworker::QXCVLProfile;
using qxnetworker::QXCVLProfilesManager;

namespace {

// The modem on ttyUSB0. The daemon's replay of the connect script gets its last reply only after
// a moment (the kit's own command, the first, at once), so that the status listener is installed
// before the link comes up.
std::string modemScenario()
{
    // The delay entry skips one match, so the kit's own command is answered at once and the
    // second, the daemon's, waits 500 ms.
    return modemsim::stickOnTtyUSB0(QJsonArray{QJsonObject{
        {"command", "+CGDCONT=1,\"IP\",\"web.brennvik.de\""}, {"kind", "delay"}, {"delayMs", 500}, {"skip", 1}}});
}

bool pumpUntil(const std::function<bool()>& done, int ms = 15000)
{
    return testsupport::pumpUntil(done, ms);
}

// The end event of a kit operation, handed over from the kit's thread.
struct KitEnd {
    // Guards event, which the kit's thread writes in listen and the test's thread reads in wait.
    std::mutex m;
    std::condition_variable cv;
    // 0 stands for "no end event yet", so it is also what wait returns when the time runs out.
    int event = 0;
    // Static, so that it can be passed as a plain function; the KitEnd travels as the context and
    // must outlive the operation it listens to.
    static void listen(qxgsm::QXGsmStatusEvents event, void* context, const QVariantList&)
    {
        auto* self = static_cast<KitEnd*>(context);
        // Progress events are dropped here, so wait wakes for the end of the operation and not for
        // a step on the way.
        if (!qxgsm::isOperationEndEvent(event))
            return;
        std::lock_guard l(self->m);
        self->event = event;
        self->cv.notify_all();
    }
    // Blocks for at most 20 seconds. The predicate is checked before sleeping, so an end event
    // that arrived before this call is not lost, and a spurious wake-up does not end the wait.
    int wait()
    {
        std::unique_lock l(m);
        cv.wait_for(l, std::chrono::seconds(20), [this] { return event != 0; });
        return event;
    }
};

// Keeps the statuses in order of arrival, so a test can search for one that was passed through as
// well as look at the latest.
struct Statuses {
    std::vector<int> seen;
    static void callback(QXNetBaseListener* record)
    {
        static_cast<Statuses*>(record->context)->seen.push_back(record->status);
    }
};

// The private bus is shared by the suite, while the daemon, the modem simulator, the kit and the
// manager are set up anew for a test. A failed ASSERT in SetUp skips the test body but TearDown
// still runs, so TearDown has to cope with a setup that stopped halfway.
class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using testsupport::PrivateBus;
        s_bus = new PrivateBus(PrivateBus::AsSystemBus | PrivateBus::AsSessionBus);
        s_address = s_bus->address();
        testsupport::ensureCoreApplication("qxcvlmanager_e2e_tests");
    }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_address.isEmpty()) << "no private bus";
        ASSERT_TRUE(daemon.valid());
        // The environment is set before the daemon starts and before this process first asks for
        // the profile store, so that both work in the temporary root.
        qputenv("CORVILO_ROOT", QFile::encodeName(root));
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        // A key inherited from the developer's shell must not reach the profile store.
        qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
        // This process's user is the requesting user (the owner of the connect script).
        qxnetworker::QXLoginSession::setSource([] {
            qxnetworker::QXLoginSessionInfo info;
            info.sessionId = 1;
            // getpwuid returns null for a user id without a passwd entry, as can happen in a
            // container; the name then falls back to "user".
            const passwd* pw = ::getpwuid(::getuid());
            info.dictionary = QVariantMap{
                {qxnetworker::QXLoginSession::kUserIDKey, static_cast<int>(::getuid())},
                {qxnetworker::QXLoginSession::kUserNameKey, QString::fromLocal8Bit(pw ? pw->pw_name : "user")},
                {qxnetworker::QXLoginSession::kOnConsoleKey, true}};
            return info;
        });

        // The modem comes first, so that its port is there when the daemon starts.
        ASSERT_TRUE(daemon.startModem(modemScenario())) << sim.error();
        ASSERT_TRUE(daemon.start({.args = {},
                                  .env = {{"CORVILO_PPP_BACKEND", "sim"},
                                          {"CORVILO_RESOLVER", "recorded"},
                                          {"CORVILO_CONSOLE_USER", ""}}},
                                 std::chrono::milliseconds(15000)))
            << "the daemon did not come up\n" << daemon.output();

        // The kit's limits, 3 s for a command and 5 s for registration, lie below the 20 s of
        // KitEnd::wait.
        qxgsm::SerialGsmKitOptions options;
        options.commandTimeoutMs = 3000;
        options.registrationTimeoutMs = 5000;
        options.pollIntervalMs = 100;
        kit = std::make_unique<qxgsm::SerialGsmKit>(options);
        // The manager gets a bare pointer; the fixture keeps ownership of the kit, which must
        // therefore outlive the manager.
        manager = QXConnectionManager::getInstance(1, kit.get());
        ASSERT_NE(manager, nullptr);
    }

    void TearDown() override
    {
        // Teardown runs against the order of setup: the manager goes before the kit it was given,
        // and the daemon stops before the simulator, so the modem still answers while the daemon
        // shuts its line down.
        QXConnectionManager::release(QXConnectionManager::getInstance(0));
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
        kit.reset();
        daemon.stop(SIGTERM, std::chrono::milliseconds(10000));
        sim.stop();
        // An empty source replaces the lambda from SetUp, so the made-up login session does not
        // leak into later tests.
        qxnetworker::QXLoginSession::setSource({});
        qunsetenv("CORVILO_ROOT");
    }

    // These values are tied to the rest of the test: the setup string is the command modemScenario
    // delays, and both it and the dial string "ATD*99#" are counted in the modem's log. Change
    // them together.
    void makeDefaultProfile()
    {
        QXCVLProfilesManager* profiles = QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Brennvik")));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        p->setModemName(QStringLiteral("Huawei E220"));
        p->setNetwork(QStringLiteral("Brennvik DE"));
        p->setDialNumber(QStringLiteral("*99#"));
        p->setConnectInitString(QStringLiteral("[LABEL_APN_LINE]"));
        p->setGPRSSetupString(QStringLiteral("AT+CGDCONT=1,\"IP\",\"web.brennvik.de\""));
        p->setDNSAddrs({QStringLiteral("10.0.0.1"), QStringLiteral("0.0.0.0")});
        p->setPinNumber(QStringLiteral("1234"));
        p->setIMSINumber(QStringLiteral("262021234567890"));
        profiles->setDefault(p.get());
    }

    // Members are initialised in the order of declaration, and sim and root below both read from
    // daemon, so it has to stay first.
    testsupport::DaemonWithModem daemon;
    modemsim::Sim& sim = daemon.sim;
    const QString root = QString::fromStdString(daemon.root());
    std::unique_ptr<qxgsm::SerialGsmKit> kit;
    QXConnectionManager* manager = nullptr;
    static testsupport::PrivateBus* s_bus;
    static QString s_address;
};

testsupport::PrivateBus* EndToEnd::s_bus = nullptr;
QString EndToEnd::s_address;

}  // namespace

// Walks through one whole session: the kit prepares the modem and writes the connect script, the
// daemon replays that script to dial, and the disconnect brings the line down again. The device
// lock is checked at each stage, since it must be free after the preparation and held while the
// connection is up.
TEST_F(EndToEnd, ConnectAndDisconnectThroughTheDaemon)
{
    makeDefaultProfile();
    ASSERT_EQ(manager->init({}, nullptr), QXConnectionManager::DeviceReady);
    QXConnection* c = manager->getConnection();
    ASSERT_NE(c, nullptr);

    KitEnd end;
    ASSERT_TRUE(c->startConnectInit(&KitEnd::listen, &end));
    // The end event has to be in before connect() is called, because the script that the daemon
    // replays is a result of this operation.
    ASSERT_EQ(end.wait(), qxgsm::QXGsmEventFinished);
    ASSERT_FALSE(c->connectScriptPath().isEmpty());
    EXPECT_FALSE(c->isAcquiredGsmLock());

    ASSERT_TRUE(c->connect()) << "status " << c->getErrorCode();
    EXPECT_FALSE(c->serviceId().isEmpty());
    EXPECT_TRUE(c->isAcquiredGsmLock());  // held from the accepted start

    Statuses statuses;
    QXNetBaseListener record{};
    record.callback = &Statuses::callback;
    record.context = &statuses;
    ASSERT_NE(c->addConnectionStatusListener(&record), nullptr);
    // Searches the whole list for 2, the connected status, rather than looking at the last entry,
    // because another status may already have followed it.
    ASSERT_TRUE(pumpUntil([&] {
        return std::find(statuses.seen.begin(), statuses.seen.end(), 2) != statuses.seen.end();
    })) << "no connected status\n" << sim.transcript();
    EXPECT_TRUE(c->isAcquiredGsmLock());
    // The kit's connect initialisation and then the daemon's replay of the script it wrote.
    int contexts = 0;
    int dials = 0;
    // The setup command is expected twice, once from the kit and once from the daemon's replay,
    // but the dial command once, as the kit's preparation does not dial.
    for (const std::string& line : sim.received("modem")) {
        contexts += line == "AT+CGDCONT=1,\"IP\",\"web.brennvik.de\"" ? 1 : 0;
        dials += line == "ATD*99#" ? 1 : 0;
    }
    EXPECT_EQ(contexts, 2);
    EXPECT_EQ(dials, 1) << "the daemon dials the profile's number once";

    ASSERT_TRUE(c->disconnect()) << "status " << c->getErrorCode();
    // Here the last entry counts: 0, the disconnected status, may also have been reported before
    // the connection came up.
    EXPECT_TRUE(pumpUntil([&] { return !statuses.seen.empty() && statuses.seen.back() == 0; })) << "no disconnected status";
    // Released with the stop; the daemon's line holds the port until it is down.
    EXPECT_TRUE(pumpUntil([&] { return !c->isAcquiredGsmLock(); }));
    // Ends the callbacks into record and statuses before these locals go out of scope.
    c->removeConnectionStatusListener();
}
