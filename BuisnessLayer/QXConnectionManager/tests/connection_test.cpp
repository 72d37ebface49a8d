// The connection manager and the connection over a real profile store, a fake GSM device kit
// and a scripted daemon on a real Unix socket in a temporary root.
#include "fake_daemon.h"
#include "fake_gsm_kit.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXReachability.h"

#include "corvilo/error.h"
#include "qxnetmgr/QXNetMessages.h"

#include <testsupport/thrown.h>

#include <gtest/gtest.h>

#include <functional>

using namespace qxcvlmanager;
using namespace qxnetmgr_command;
using qxnetworker::QXCVLProfile;
using qxnetworker::QXCVLProfilesManager;
using testing_support::FakeDaemon;
using testing_support::headerOf;
using testing_support::Record;
using testing_support::recordsOf;
using testing_support::TempRoot;
using testsupport::thrownText;

namespace {

// The caller's records of a request, without the login-session records the library appends.
std::vector<Record> callerRecords(const QByteArray& request)
{
    // The session records differ between machines and logins, so exact comparisons are made
    // without them.
    std::vector<Record> records = recordsOf(request);
    // Strips from the end and stops at the first other id, so a record with one of these ids
    // further forward would stay and fail the comparison.
    while (!records.empty() && (records.back().id == 16 || records.back().id == 17 || records.back().id == 18))
        records.pop_back();
    return records;
}

// Keeps the order of the records, which lets a test check the sequence in which connect() adds its
// parameters.
std::vector<std::uint32_t> idsOf(const std::vector<Record>& records)
{
    std::vector<std::uint32_t> ids;
    for (const Record& r : records)
        ids.push_back(r.id);
    return ids;
}

// The result points into the given vector, so that vector has to be a named one that outlives the
// pointer. Null means the id was not sent.
const Record* find(const std::vector<Record>& records, std::uint32_t id)
{
    for (const Record& r : records) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

// Gives each test a fresh manager of type 2 over the fake kit, with a daemon listening inside the
// temporary root. Tests fill a profile, let init() build the connection, queue the daemon's reply
// and then look at the request that arrived.
class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before makeDefaultProfile() or init() first asks for the profile store, and the
        // store key is removed so that a value from the caller's environment cannot influence the
        // test.
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
        manager = QXConnectionManager::getInstance(2, &kit);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        // Type 0 fetches the singleton without creating one, and release() accepts null, so this
        // also works when a test has already removed it. The manager goes before the store because
        // its connection still closes a profile.
        QXConnectionManager::release(QXConnectionManager::getInstance(0));
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
    }

    void makeDefaultProfile(const std::function<void(QXCVLProfile&)>& fill)
    {
        QXCVLProfilesManager* profiles = QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        // Runs after the device name is set, so a test can override that name too.
        fill(*p);
        // Made the default last, once the profile carries its values; the holder then drops its
        // own reference.
        profiles->setDefault(p.get());
    }
    // A default profile, the connection made over it.
    QXConnection& connectionWith(const std::function<void(QXCVLProfile&)>& fill)
    {
        makeDefaultProfile(fill);
        // init() deletes the previous connection, so a reference from an earlier call of this
        // helper must not be used after the next one.
        EXPECT_EQ(manager->init({}, nullptr), QXConnectionManager::DeviceReady);
        return *manager->getConnection();
    }
    // Runs a start request answered with a service id; the request.
    QByteArray startWith(QXConnection& c, const QByteArray& serviceId, bool* ok = nullptr)
    {
        // Queued before connect(), which waits for the daemon's reply inside the call.
        daemon.serve({{buildServiceIdReply(serviceId)}});
        const bool accepted = c.connect();
        if (ok)
            *ok = accepted;
        return daemon.request();
    }

    // Declared before the daemon, whose initialiser needs the socket path. Destruction runs the
    // other way round, so the daemon stops before its root disappears.
    TempRoot root;
    FakeDaemon daemon{root.socketPath()};
    FakeGsmKit kit;
    QXConnectionManager* manager = nullptr;
};

}  // namespace

TEST_F(Connection, ManagerSingletonIsCreatedOnlyWithAPositiveType)
{
    // Drops the manager made by SetUp(), since the type is looked at while there is no singleton.
    QXConnectionManager::release(manager);
    EXPECT_EQ(QXConnectionManager::getInstance(0), nullptr);
    EXPECT_EQ(QXConnectionManager::getInstance(-1, &kit), nullptr);
    QXConnectionManager* m = QXConnectionManager::getInstance(5, &kit);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getSoftType(), 5);
    EXPECT_EQ(QXConnectionManager::getInstance(0), m);
    // The existing manager comes back and the new type 9 is ignored.
    EXPECT_EQ(QXConnectionManager::getInstance(9, &kit)->getSoftType(), 5);
    QXConnectionManager::resetInstance();  // forgotten, not deleted
    EXPECT_EQ(QXConnectionManager::getInstance(0), nullptr);
    QXConnectionManager::release(m);        // not the singleton any more: nothing happens
    // A second manager now exists beside m; releasing it must not affect the forgotten one.
    manager = QXConnectionManager::getInstance(2, &kit);
    QXConnectionManager::release(manager);
    EXPECT_EQ(QXConnectionManager::getInstance(0), nullptr);
    delete m;  // the forgotten one belongs to the caller now
}

TEST_F(Connection, InitWithoutADefaultProfileAsksTheHelper)
{
    // Without a profile and without a helper there is no way to go on, so init() throws instead of
    // returning a result.
    EXPECT_EQ(thrownText([&] { manager->init({}, nullptr); }), "Profile does not exists. Undefined initialization helper");
    int context = 0;
    void* seenContext = nullptr;
    // The helper's 4 has the same value as Waiting and is passed on as the result.
    EXPECT_EQ(manager->init([&](int request, int*, void* ctx) {
        EXPECT_EQ(request, 1);
        seenContext = ctx;
        return 4;
    }, &context), QXConnectionManager::Waiting);
    EXPECT_EQ(seenContext, &context);
    // 2 is neither "go on" (1) nor "wait" (4), so it counts as failure.
    EXPECT_EQ(thrownText([&] { manager->init([](int, int*, void*) { return 2; }, nullptr); }),
              "Initialization error. Profile does not exists.");
    // The three attempts ended before a connection was built.
    EXPECT_EQ(manager->getConnection(), nullptr);

    // The helper makes the profile (as the configurator does) and lets init go on.
    EXPECT_EQ(manager->init([&](int, int*, void*) {
        // init() opens the default profile straight after the answer 1, so the profile has to be
        // complete when the helper returns.
        makeDefaultProfile([](QXCVLProfile&) {});
        return 1;
    }, nullptr), QXConnectionManager::DeviceReady);
    ASSERT_NE(manager->getConnection(), nullptr);
    EXPECT_EQ(kit.readyAsked, QStringLiteral("ttyUSB0"));
    // A device that is not ready changes the result to 3, yet the connection is still created, as
    // the removal below relies on.
    kit.deviceReady = false;
    EXPECT_EQ(manager->init({}, nullptr), QXConnectionManager::DeviceNotReady);
    EXPECT_EQ(manager->removeConnection(manager->getConnection()), 1);
    EXPECT_EQ(manager->getConnection(), nullptr);
    // With nothing left to delete the result is the same 1, and the argument plays no part.
    EXPECT_EQ(manager->removeConnection(nullptr), 1);
}

TEST_F(Connection, InitHandsTheProfilesPinTextToTheKit)
{
    // The PIN as the profile stores it, and what the kit is expected to receive; nullopt means a
    // call that clears the PIN.
    struct Case {
        const char* stored;
        std::optional<QString> given;
    };
    const Case cases[] = {
        {"0123", QStringLiteral("0123")},  // leading zero kept
        {"12345678", QStringLiteral("12345678")},
        {"", std::nullopt},
        {"12ab", QStringLiteral("12ab")},  // the kit refuses it; init goes on
    };
    for (const Case& c : cases) {
        makeDefaultProfile([&](QXCVLProfile& p) { p.setPinNumber(QString::fromLatin1(c.stored)); });
        // Emptied for every case, so that the size check below proves one setPin() call per
        // init(), including the case without a PIN.
        kit.pins.clear();
        // Also expected for "12ab": a refused PIN is reported and does not stop the
        // initialisation.
        EXPECT_EQ(manager->init({}, nullptr), QXConnectionManager::DeviceReady) << c.stored;
        // An assertion that ends the test, because the next line reads element 0.
        ASSERT_EQ(kit.pins.size(), 1u) << c.stored;
        EXPECT_EQ(kit.pins[0], c.given) << c.stored;
    }
}

TEST_F(Connection, AProfileWithoutDeviceNameIsInvalid)
{
    // Overrides the "ttyUSB0" that the fixture sets first. init() still builds the connection; the
    // exception comes from the readiness check at its end.
    makeDefaultProfile([](QXCVLProfile& p) { p.setDeviceName(QString()); });
    EXPECT_EQ(thrownText([&] { manager->init({}, nullptr); }), "Invalid connection profile");
}

TEST_F(Connection, StartRequestCarriesTheProfileInOrder)
{
    // Values picked to reach the conversions on the way: two DNS entries to drop, 3600.9 to
    // truncate and 1e12 to clamp.
    QXConnection& c = connectionWith([](QXCVLProfile& p) {
        p.setNetwork(QStringLiteral("Telekom"));
        p.setModemName(QStringLiteral("Huawei E1750"));
        p.setAuthName(QStringLiteral("tm"));
        p.setAuthPasswd(QStringLiteral("secret"));
        p.setDialNumber(QStringLiteral("*99#"));
        p.setIMSINumber(QStringLiteral("262011234567890"));
        p.setDNSAddrs({QStringLiteral("10.0.0.1"), QString(), QStringLiteral("0.0.0.0"), QStringLiteral("10.0.0.2")});
        p.setMaxDownSpeed(7200000);
        p.setTimeLimit(3600.9);
        p.setBytesLimit(5000000);
        p.setIdleTime(1e12);
        p.setMTU(1400);
    });
    kit.scriptToHandBack = QStringLiteral("/run/user/1000/corvilo/ttyUSB0.chat");
    // Has to come before the start request, because the script path it stores is sent as parameter
    // 14.
    ASSERT_TRUE(c.startConnectInit(nullptr, nullptr));
    // The reminder has no counterpart in the profile; the setter is its source.
    c.setIdleReminderTime(300);
    // 60 must not show up in the request, since the profile's 3600.9 is above 0.
    c.setTimeLimit(60);  // the profile's own limits win

    bool ok = false;
    const QByteArray request = startWith(c, "serviceA", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(headerOf(request).type, QXNetMsgStartConnection);
    EXPECT_EQ(headerOf(request).properties, QXNetPropReplyWanted);
    const std::vector<Record> r = callerRecords(request);
    // The order in which connect() adds them: the texts with the tags (21), the script (14) and
    // the DNS list (5), then the numbers from the baud rate (6) to the MTU (25).
    EXPECT_EQ(idsOf(r), (std::vector<std::uint32_t>{1, 2, 26, 3, 4, 7, 21, 14, 5, 6, 9, 10, 12, 22, 25}));
    EXPECT_EQ(r[0], (Record{1, 0, "Telekom"}));
    EXPECT_EQ(r[1], (Record{2, 0, "ttyUSB0"}));
    EXPECT_EQ(r[2], (Record{26, 0, "Huawei E1750"}));
    EXPECT_EQ(r[5], (Record{7, 0, "*99#"}));
    EXPECT_EQ(r[6], (Record{21, 2, "imsi=262011234567890;"}));  // ends in ";": an array
    EXPECT_EQ(r[7], (Record{14, 0, "/run/user/1000/corvilo/ttyUSB0.chat"}));
    EXPECT_EQ(r[8], (Record{5, 2, "10.0.0.1;10.0.0.2"}));
    EXPECT_EQ(r[9], (Record{6, 7200000, {}}));
    // 3600.9 truncated, not rounded to 3601.
    EXPECT_EQ(r[10], (Record{9, 3600, {}}));
    EXPECT_EQ(r[11], (Record{10, 5000000, {}}));
    // 1e12 does not fit into 32 bits and arrives as the largest value.
    EXPECT_EQ(r[12], (Record{12, 4294967295u, {}}));
    EXPECT_EQ(r[13], (Record{22, 300, {}}));
    EXPECT_EQ(r[14], (Record{25, 1400, {}}));
    EXPECT_EQ(c.serviceId(), QStringLiteral("serviceA"));
    EXPECT_EQ(c.getErrorCode(), 0);
    EXPECT_TRUE(kit.locked);  // held from the accepted start
}

TEST_F(Connection, AMinimalProfileSendsOnlyWhatExists)
{
    // Both DNS entries count as absent, so the request must not carry an empty DNS parameter.
    QXConnection& c = connectionWith([](QXCVLProfile& p) {
        p.setDNSAddrs({QStringLiteral("0.0.0.0"), QString()});
    });
    const std::vector<Record> r = callerRecords(startWith(c, "s"));
    // The device name and the tags remain: unset texts are null and unset numbers are 0, and both
    // are left out.
    EXPECT_EQ(idsOf(r), (std::vector<std::uint32_t>{2, 21}));
    EXPECT_EQ(r[1], (Record{21, 2, "imsi=*;"}));
}

TEST_F(Connection, LimitsFallBackAndUpdateAlwaysSendsThem)
{
    // One row gives profile and fallback values for time, bytes and idle time, followed by the
    // three numbers expected on the wire.
    struct Case {
        double profileTime;
        std::uint32_t fallbackTime;
        std::uint32_t profileBytes, fallbackBytes;
        double profileIdle;
        std::uint32_t fallbackIdle;
        std::uint32_t time, bytes, idle;  // expected; 0: left out of the start request
    };
    // In the third row 90.5 beats 600 and becomes 90, 7 beats 1000, and the idle time of -5 counts
    // as unset, so 120 is used. In the fourth, -1 with a fallback of 0 leaves no time limit, while
    // the profile's 30 stands for the idle time.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 600, 0, 1000, 0, 120, 600, 1000, 120},
        {90.5, 600, 7, 1000, -5, 120, 90, 7, 120},
        {-1, 0, 0, 0, 30, 0, 0, 0, 30},
    };
    for (const Case& k : cases) {
        // A new connection for every row, which starts without a service id and without the
        // previous row's fallbacks.
        QXConnection& c = connectionWith([&](QXCVLProfile& p) {
            p.setTimeLimit(k.profileTime);
            p.setBytesLimit(k.profileBytes);
            p.setIdleTime(k.profileIdle);
        });
        c.setTimeLimit(k.fallbackTime);
        c.setBytesLimit(k.fallbackBytes);
        c.setIdleTime(k.fallbackIdle);
        // True without a queued reply, because the call returns before it builds a command.
        EXPECT_TRUE(c.updateSrv());  // no service id yet: nothing sent
        const std::vector<Record> start = callerRecords(startWith(c, "svc"));
        // Ids of the time, bytes and idle limits, paired with the expected numbers; a 0 means the
        // record has to be missing.
        for (auto [id, want] : {std::pair{9u, k.time}, {10u, k.bytes}, {12u, k.idle}}) {
            const Record* rec = find(start, id);
            if (want == 0)
                EXPECT_EQ(rec, nullptr) << id;
            else
                EXPECT_TRUE(rec && rec->number == want) << id;
        }
        daemon.serve({{buildStatusReply(0)}});
        EXPECT_TRUE(c.updateSrv());
        const QByteArray update = daemon.request();
        EXPECT_EQ(headerOf(update).type, QXNetMsgSetProperties);
        // The service id leads, and the limits follow even when they are 0. For the first row that
        // is 9, 10 and 12 with 0 each.
        EXPECT_EQ(callerRecords(update), (std::vector<Record>{{11, 0, "svc"}, {9, k.time, {}}, {10, k.bytes, {}},
                                                              {12, k.idle, {}}}));
        // The next row replaces this connection without disconnect(), and the destructor does not
        // release the lock, so the fake is reset by hand.
        kit.locked = false;
    }
}

TEST_F(Connection, AFailedStartReleasesTheLockAndKeepsTheOldServiceId)
{
    QXConnection& c = connectionWith([](QXCVLProfile&) {});
    // Leaves "svc-1" behind as the kept id; the stop that follows frees the lock but not the id.
    startWith(c, "svc-1");
    daemon.serve({{buildStatusReply(0)}});
    ASSERT_TRUE(c.disconnect());
    EXPECT_FALSE(kit.locked);

    daemon.serve({{buildStatusReply(QXNetStatusStartFailed)}});
    EXPECT_FALSE(c.connect());
    daemon.request();
    // The daemon's start-failed status, kept as the last error code.
    EXPECT_EQ(c.getErrorCode(), 6);
    EXPECT_FALSE(kit.locked);
    // The failed start returned before the reply's id was read.
    EXPECT_EQ(c.serviceId(), QStringLiteral("svc-1"));

    // The daemon goes away mid-request: status 12, the same outcome.
    daemon.serve({});
    // Here no reply arrives; execCommand() reports this as a status instead of throwing, so
    // connect() takes the same path as for a refusal.
    EXPECT_FALSE(c.connect());
    EXPECT_EQ(c.getErrorCode(), 12);
    EXPECT_FALSE(kit.locked);
    EXPECT_EQ(c.serviceId(), QStringLiteral("svc-1"));
}

TEST_F(Connection, IsConnectedMapsTheStatusAndTakesTheRepliedServiceId)
{
    QXConnection& c = connectionWith([](QXCVLProfile&) {});
    struct Case {
        QByteArray reply;
        int result;
        QString serviceId;
    };
    // The order matters: the last case starts with "svc-21" kept, so the null id it expects proves
    // that a reply without an id clears the old one.
    const Case cases[] = {
        {buildServiceIdReply("svc-0"), QXConnection::Connected, QStringLiteral("svc-0")},
        {buildServiceIdReply("svc-21", QXNetStatusNoInterfaceSession), QXConnection::ConnectedWithoutSession,
         QStringLiteral("svc-21")},
        {buildStatusReply(QXNetStatusNoConnection), QXConnection::NotConnected, QString()},  // clears the old id
    };
    for (const Case& k : cases) {
        daemon.serve({{k.reply}});
        EXPECT_EQ(c.isConnected(), k.result);
        const QByteArray request = daemon.request();
        EXPECT_EQ(headerOf(request).type, QXNetMsgCheckConnection);
        // The question is asked by device name; the kept service id from the previous case is not
        // sent.
        EXPECT_EQ(callerRecords(request), (std::vector<Record>{{2, 0, "ttyUSB0"}}));
        EXPECT_EQ(c.serviceId(), k.serviceId);
    }
}

TEST_F(Connection, DisconnectStopsTheKeptServiceAndReleasesTheLock)
{
    QXConnection& c = connectionWith([](QXCVLProfile&) {});
    // The connection has not been started yet, so the daemon answers that there is none.
    daemon.serve({{buildStatusReply(QXNetStatusNoConnection)}});
    EXPECT_FALSE(c.disconnect());  // no service id: none sent
    // The request was sent all the same, with an empty list of caller records.
    EXPECT_EQ(callerRecords(daemon.request()), std::vector<Record>{});
    EXPECT_EQ(c.getErrorCode(), 11);

    startWith(c, "svc-9");
    // Asks the kit whether the device is locked, which the accepted start has brought about.
    EXPECT_TRUE(c.isAcquiredGsmLock());
    daemon.serve({{buildStatusReply(0)}});
    EXPECT_TRUE(c.disconnect());
    const QByteArray request = daemon.request();
    EXPECT_EQ(headerOf(request).type, QXNetMsgStopConnection);
    EXPECT_EQ(headerOf(request).properties, QXNetPropReplyWanted);
    EXPECT_EQ(callerRecords(request), (std::vector<Record>{{11, 0, "svc-9"}}));
    EXPECT_FALSE(kit.locked);
    // One release in total: the first disconnect() found the lock not held and did not call the
    // kit.
    EXPECT_EQ(kit.unlocks, 1);
    // True means "not held any more", and the unchanged count below shows that the kit was not
    // asked to unlock again.
    EXPECT_TRUE(c.unlockGsmLock());  // not held: nothing to release
    EXPECT_EQ(kit.unlocks, 1);
}

TEST_F(Connection, SessionGuidFromTheDaemonAndTheProfile)
{
    QXConnection& c = connectionWith([](QXCVLProfile& p) {
        p.setLastConnectionSessionGUID(QStringLiteral("last-guid"));
    });
    // Returns before a command is made, so no reply has to be queued.
    EXPECT_TRUE(c.getSessionGUID().isNull());  // no service id: no request
    // Read from the profile, so it is available without a daemon or a service id.
    EXPECT_EQ(c.getLastSessionGUID(), QStringLiteral("last-guid"));
    startWith(c, "svc");
    daemon.serve({{buildSessionGUIDReply("6A1B")}});
    EXPECT_EQ(c.getSessionGUID(), QStringLiteral("6A1B"));
    const QByteArray request = daemon.request();
    EXPECT_EQ(headerOf(request).type, QXNetMsgGetProperty);
    // The wanted property is named in the header; the one record says which service is meant.
    EXPECT_EQ(headerOf(request).extendedCode, QXNetPropertySessionGUID);
    EXPECT_EQ(callerRecords(request), (std::vector<Record>{{11, 0, "svc"}}));
    daemon.serve({{buildStatusReply(QXNetStatusNoSessionData)}});
    // An error status gives a null string, and 13 stays readable as the last error code.
    EXPECT_TRUE(c.getSessionGUID().isNull());
    EXPECT_EQ(c.getErrorCode(), 13);
}

TEST_F(Connection, DeviceOperationsPassTheProfileAndTheListenerThrough)
{
    // A distinct value for the device id and each init string, so that a mix-up between the kit's
    // arguments would show.
    QXConnection& c = connectionWith([](QXCVLProfile& p) {
        p.setDeviceId(5106);
        p.setCoreInitString(QStringLiteral("AT&F"));
        p.setConnectInitString(QStringLiteral("ATZ|[LABEL_APN_LINE]"));
        p.setGPRSSetupString(QStringLiteral("AT+CGDCONT=1,\"IP\",\"internet\""));
    });
    int context = 0;
    int heard = 0;
    // Checks that the context pointer arrives unchanged, and counts the calls so that a listener
    // that was dropped on the way is noticed.
    auto listener = [&](qxgsm::QXGsmStatusEvents event, void* ctx, const QVariantList&) {
        EXPECT_EQ(event, qxgsm::QXGsmEventFinished);
        EXPECT_EQ(ctx, &context);
        ++heard;
    };
    // 0 means started here, the reverse of the bool the kit returns.
    EXPECT_EQ(c.startGroundInit(listener, &context), 0);
    ASSERT_EQ(kit.groundInits.size(), 1u);
    EXPECT_EQ(kit.groundInits[0].deviceId, 5106);
    EXPECT_EQ(kit.groundInits[0].device, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(kit.groundInits[0].initString, QStringLiteral("AT&F"));
    // The fake keeps the listener without calling it; the test plays the kit and passes back the
    // stored context.
    kit.lastListener(qxgsm::QXGsmEventFinished, kit.groundInits[0].context, {});
    EXPECT_EQ(heard, 1);

    kit.scriptToHandBack = QStringLiteral("/run/script-1");
    EXPECT_TRUE(c.startConnectInit(listener, &context));
    ASSERT_EQ(kit.connectInits.size(), 1u);
    // The label is still in the text: the connection hands over the replacement map and leaves the
    // substitution to the kit.
    EXPECT_EQ(kit.connectInits[0].initString, QStringLiteral("ATZ|[LABEL_APN_LINE]"));
    EXPECT_EQ(kit.connectInits[0].replacements,
              (QMap<QString, QString>{{QStringLiteral("[LABEL_APN_LINE]"), QStringLiteral("AT+CGDCONT=1,\"IP\",\"internet\"")}}));
    EXPECT_EQ(c.connectScriptPath(), QStringLiteral("/run/script-1"));
    kit.scriptToHandBack.clear();  // no new script: the earlier one stays
    // With an empty path from the kit, the script of the first call has to survive for the next
    // start request.
    EXPECT_TRUE(c.startConnectInit(listener, &context));
    EXPECT_EQ(c.connectScriptPath(), QStringLiteral("/run/script-1"));

    EXPECT_TRUE(c.startGetNetworkInfo(listener, &context));
    EXPECT_EQ(kit.networkInfos.at(0).deviceId, 5106);
    // Makes the fake refuse to start, which turns into the result 1.
    kit.startResult = false;
    EXPECT_EQ(c.startGroundInit(listener, &context), 1);

    // Without a data-context set-up there is nothing to replace.
    QXConnection& plain = connectionWith([](QXCVLProfile& p) { p.setGPRSSetupString(QString()); });
    // From here on c is gone, since building this connection deleted the earlier one.
    plain.startConnectInit(listener, &context);
    EXPECT_TRUE(kit.connectInits.back().replacements.isEmpty());
}

TEST_F(Connection, ConnectionTagsNameTheImsi)
{
    QXConnection& c = connectionWith([](QXCVLProfile& p) { p.setIMSINumber(QStringLiteral("001010123456789")); });
    bool has = false;
    // The two leading zeros have to survive, so the IMSI is handled as text.
    EXPECT_EQ(c.copyConnectionTags(&has), QStringLiteral("imsi=001010123456789;"));
    EXPECT_TRUE(has);
    // This deletes the connection behind c; has is reused and must change from true to false.
    QXConnection& none = connectionWith([](QXCVLProfile& p) { p.setIMSINumber(QString()); });
    // The tag keeps its form with "*" in place of the number, so the text is not empty.
    EXPECT_EQ(none.copyConnectionTags(&has), QStringLiteral("imsi=*;"));
    EXPECT_FALSE(has);
    EXPECT_EQ(none.getDeviceName(), QStringLiteral("ttyUSB0"));
}

TEST_F(Connection, NoStatusListenerWithoutServiceId)
{
    QXConnection& c = connectionWith([](QXCVLProfile&) {});
    QXNetBaseListener record{};
    // Null and no exception: a missing service id is an expected state, while the error text is
    // kept for an installation that fails.
    EXPECT_EQ(c.addConnectionStatusListener(&record), nullptr);
}

// toU32() is static and needs no profile, so the bounds can be checked directly.
TEST_F(Connection, DoublesBecomeClampedTruncatedNumbers)
{
    EXPECT_EQ(QXConnection::toU32(-3), 0u);
    // Above 0 but below 1: it passes the first check and truncation makes it 0.
    EXPECT_EQ(QXConnection::toU32(0.99), 0u);
    EXPECT_EQ(QXConnection::toU32(1.99), 1u);
    // Just above the largest 32-bit number, so it is clamped before the cast instead of being
    // truncated by it.
    EXPECT_EQ(QXConnection::toU32(4294967295.5), 4294967295u);
    EXPECT_EQ(QXConnection::toU32(1e300), 4294967295u);
    EXPECT_EQ(QXConnection::toU32(std::nan("")), 0u);
}

TEST_F(Connection, OneReachabilityListenerAndAClearErrorForABadHost)
{
    // Replaces name lookup, routing and kernel notifications, so the result does not depend on the
    // machine's network.
    qxnetworker::QXReachabilityBackend backend;
    backend.resolve = [](const QString&) {
        return QList<corvilo::IpAddress>{*corvilo::IpAddress::fromText(QStringLiteral("192.0.2.7"))};
    };
    backend.route = [](const corvilo::IpAddress&) { return std::optional<qxnetworker::QXRoute>(qxnetworker::QXRoute{}); };
    backend.watchKernel = false;
    qxnetworker::setReachabilityBackend(backend);

    QXNetBaseListener record{};
    // The handle stays null after the exception, which is why the next call can still install a
    // listener.
    EXPECT_EQ(thrownText([&] { manager->addReachabilityListener(&record, QStringLiteral("999.1.1.1")); }),
              "Error add reachability listener for corvilo");
    QXNetListenerRef first = manager->addReachabilityListener(&record, QStringLiteral("update.example.org"));
    ASSERT_NE(first, nullptr);
    // The second host is ignored while a listener is installed; the first handle comes back.
    EXPECT_EQ(manager->addReachabilityListener(&record, QStringLiteral("other.example.org")), first);
    EXPECT_NE(manager->getReachability(QStringLiteral("update.example.org")) & QXReachabilityReachable, 0u);
    // For the malformed address the query gives 0, no flags, where the add call throws.
    EXPECT_EQ(manager->getReachability(QStringLiteral("999.1.1.1")), 0u);
    // Removed before the fake backend is taken away, so that no listener outlives the backend it
    // was installed with.
    manager->removeReachabilityListener();
    qxnetworker::setReachabilityBackend({});
}
