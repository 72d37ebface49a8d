/*
 * Drives the sessions manager with a fake clock, a fake interface source and fake PPP links, so
 * hours of daemon time pass without waiting. A test sets up interfaces, services and connections,
 * starts the manager, changes counters or the interface list, and then lets time advance, reports
 * an interface change or raises the SIGHUP flag. It judges the result by the sessions that exist,
 * the stops requested and the rows in the users' stores. The PPP link source is set for the whole
 * process, so a test that needs a certain one installs it before any session or filter asks for
 * it.
 */
#include "QXCommandManager.h"
#include "QXIfSession.h"
#include "QXNetClient.h"
#include "QXNetCommandsSrv.h"
#include "QXNetConnection.h"
#include "QXNetSessionMgrEnv.h"
#include "QXSessionsManager.h"
#include "sessions_manager_fixture.h"

#include <QDir>
#include <QFile>

using namespace qxnetmgr;
using namespace qxtest;
using corvilo::Millis;

TEST(SessionFilters, OnlyActiveInterfacesThatAreNotEthernet)
{
    corvilo::FakeClock clock;
    FakeIfSource source(clock);
    auto ppp = std::make_shared<corvilo::sysconfig::FakePppLinkSource>();
    corvilo::sysconfig::setPppLinkSource(ppp);
    corvilo::sysconfig::PppLinkStatus running;
    running.status = corvilo::sysconfig::PppLinkStatus::kRunning;
    ppp->setLink(1, {"svc-up", "ppp0", running});
    // This link keeps a default status rather than a running one, so ppp1 must be rejected
    // although its interface has an address.
    ppp->setLink(2, {"svc-down", "ppp1", corvilo::sysconfig::PppLinkStatus{}});

    // An interface without an address does not count as active, even when its type would be
    // accepted.
    InterfaceInfo unaddressed = liveInterface("tun1", 7, kNoLink);
    unaddressed.address.reset();
    // enx1 has the same link type as the accepted tun0, so it has to be recognised as Ethernet by
    // its name and not by its type.
    source.list->interfaces = {liveInterface("en0", 2, ARPHRD_ETHER),     liveInterface("eth0", 3, ARPHRD_ETHER),
                               liveInterface("wlan0", 4, ARPHRD_ETHER),   liveInterface("ppp0", 5, ARPHRD_PPP, true),
                               liveInterface("ppp1", 6, ARPHRD_PPP, true), unaddressed,
                               liveInterface("tun0", 8, kNoLink),         liveInterface("enx1", 9, kNoLink)};
    source.services = {{"svc-up", {"ppp0", "ttyUSB0"}}, {"svc-down", {"ppp1", "ttyUSB1"}}};
    source.updateServices();
    const std::map<std::string, bool> expected = {{"en0", false},  {"eth0", false}, {"wlan0", false},
                                                  {"ppp0", true},  {"ppp1", false}, {"tun1", false},
                                                  {"tun0", true},  {"enx1", false}};
    auto factory = QXIfFilterFactory::getInstance();
    for (const auto& [name, accepted] : expected) {
        QXIfNet* i = source.container[name.c_str()];
        ASSERT_TRUE(i) << name;
        EXPECT_EQ(factory->getFilter()->filter(i), accepted) << name;
    }
    // The factory is a shared single instance handed out by `getInstance()`; copying it is an
    // error at run time.
    EXPECT_THROW({ QXIfFilterFactory copy(*factory); }, corvilo::QXException);
    // Takes the fake away again, since the link source would otherwise outlive this test.
    corvilo::sysconfig::setPppLinkSource(nullptr);
}

TEST_F(SessionsTest, IdleTimeCountsWhileCountersStandStillAndResetsWithTraffic)
{
    addTunnel("svc", "tun0", 8);
    sessions.start();
    advance(0);  // the first check takes the base sample
    QXIfSession* s = sessions.findSessionByServiceId("svc");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isIdle());
    // Checks run every two seconds. Both find the counters unchanged, so the idle time grows to 4;
    // the next check sees 500 bytes and sets it back to zero instead of reducing it.
    advance(4);  // two checks, no traffic
    EXPECT_TRUE(s->isIdle());
    EXPECT_DOUBLE_EQ(s->idleTime(), 4.0);
    source.setCounters("tun0", 500, 20);
    advance(2);
    EXPECT_FALSE(s->isIdle());
    EXPECT_DOUBLE_EQ(s->idleTime(), 0.0);
    EXPECT_EQ(uint64_t(s->getSessionData().totalBytesIn), 500u);
}

TEST_F(SessionsTest, IdleLimitStopsTheConnection)
{
    addTunnel("svc", "tun0", 8);
    addConnection("svc", 0)->idleLimit = 10;
    sessions.start();
    // After 8 seconds without traffic the limit of 10 is not reached. The check at 10 stops the
    // connection, so reaching the limit exactly is enough.
    advance(8);
    EXPECT_TRUE(stops.empty());
    advance(2);
    EXPECT_EQ(stops, std::vector<QString>{"svc"});
}

TEST_F(SessionsTest, BytesLimitCountsFromTheBaselineAndStopsTheConnection)
{
    addTunnel("svc", "tun0", 8);
    auto c = addConnection("svc", 0);
    c->bytesLimit = 1000;
    sessions.start();
    advance(0);
    // The limit applies to both directions together: 600 + 300 = 900 is still below 1000.
    source.setCounters("tun0", 600, 300);
    advance(2);
    EXPECT_TRUE(stops.empty());
    // A set-property that changes the limit restarts its count from the current totals.
    sessions.takeSessionSnapshotByService("svc", kSnapshotBytes);
    // The raw total is now 1100, but only 200 of it came after the baseline of 600 and 300, so
    // nothing may stop.
    source.setCounters("tun0", 600, 500);
    advance(2);
    EXPECT_TRUE(stops.empty());
    source.setCounters("tun0", 1200, 1000);  // 1300 since the baseline
    advance(2);
    ASSERT_EQ(stops, std::vector<QString>{"svc"});

    // The same limit without the snapshot: 600 + 500 from a zero baseline stops it.
    stops.clear();
    source.setCounters("tun0", 0, 0);
    source.services.clear();
    sessions.fireIfStatusChanged(nullptr);  // the old session goes
    addTunnel("svc2", "tun1", 9);
    addConnection("svc2", 0)->bytesLimit = 1000;
    // The new session has to exist and be checked once with its counters at zero before the
    // traffic is set. Otherwise the 1100 bytes could become part of its baseline and not count.
    sessions.fireIfStatusChanged(nullptr);
    advance(2);
    source.setCounters("tun1", 600, 500);
    advance(2);
    EXPECT_EQ(stops, std::vector<QString>{"svc2"});
}

// An interface that lives on between links (the simulated ppp0, a tunnel) keeps its counters:
// a new session counts from them, so its figures start at zero and a bytes limit counts only its
// own traffic. Counters near the 32-bit end wrap during the session.
struct CarriedCounters {
    const char* what;
    bool ppp;
    uint32_t in, out;
};

// GoogleTest finds this function by the type of its argument and uses it to print the parameter
// when a case fails.
void PrintTo(const CarriedCounters& c, std::ostream* os)
{
    *os << c.what << " carrying " << c.in << " in, " << c.out << " out";
}

// Runs the same test on tunnels and PPP links, which report their counters in different places: a
// tunnel through the interface source, a PPP link through its link status.
class SessionBaselineTest : public SessionsTest, public ::testing::WithParamInterface<CarriedCounters> {
protected:
    void setCounters(uint32_t in, uint32_t out)
    {
        if (!GetParam().ppp) {
            source.setCounters("if0", in, out);
            return;
        }
        // `running` is kept as a member so that new counters are sent together with the running
        // status. A fresh status object would make the link look as if it had gone down.
        running.bytesIn = in;
        running.bytesOut = out;
        ppp->setStatus(1, running);
    }

    std::shared_ptr<corvilo::sysconfig::FakePppLinkSource> ppp = std::make_shared<corvilo::sysconfig::FakePppLinkSource>();
    corvilo::sysconfig::PppLinkStatus running{};
};

TEST_P(SessionBaselineTest, ASessionCountsFromZeroWhateverItsInterfaceCarried)
{
    const CarriedCounters& c = GetParam();
    if (c.ppp) {
        running.status = corvilo::sysconfig::PppLinkStatus::kRunning;
        corvilo::sysconfig::setPppLinkSource(ppp);
        ppp->setLink(1, {"svc", "if0", running});
        source.list->interfaces = {liveInterface("if0", 5, ARPHRD_PPP, true)};
        source.services = {{"svc", {"if0", "ttyUSB0"}}};
    } else {
        source.list->interfaces = {liveInterface("if0", 5, kNoLink)};
        source.services = {{"svc", {"if0", QString()}}};
    }
    // The carried counters must be in place before `start()`, so that the session meets them at
    // its first sample. For PPP, link 1 must also have been set before its status can be changed.
    setCounters(c.in, c.out);
    addConnection("svc", 0)->bytesLimit = 1000;
    sessions.start();
    advance(2);
    QXIfSession* s = sessions.findSessionByServiceId("svc");
    ASSERT_TRUE(s);
    EXPECT_EQ(uint64_t(s->getSessionData().totalBytesIn), 0u);
    EXPECT_EQ(uint64_t(s->getSessionData().totalBytesOut), 0u);
    EXPECT_TRUE(stops.empty());
    // The addition is in unsigned 32-bit numbers, so the "wrapping" case goes from 0xFFFFFF00 to
    // 344 and its outgoing counter from 0xFFFFFFF0 to 284. The session must still see 600 and 300,
    // 900 together and below the limit.
    setCounters(c.in + 600, c.out + 300);
    advance(2);
    EXPECT_EQ(uint64_t(s->getSessionData().totalBytesIn), 600u);
    EXPECT_EQ(uint64_t(s->getSessionData().totalBytesOut), 300u);
    EXPECT_TRUE(stops.empty());
    setCounters(c.in + 700, c.out + 400);  // 1100 of the session's own
    advance(2);
    EXPECT_EQ(stops, std::vector<QString>{"svc"});
}

// The last argument turns `what` into the test name, so these texts must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Interfaces, SessionBaselineTest,
                         ::testing::Values(CarriedCounters{"tunnel", false, 5000000, 700000},
                                           CarriedCounters{"ppp_link", true, 5000000, 700000},
                                           CarriedCounters{"wrapping", false, 0xFFFFFF00u, 0xFFFFFFF0u}),
                         [](const ::testing::TestParamInfo<CarriedCounters>& info) { return std::string(info.param.what); });

TEST_F(SessionsTest, TimeLimitStopsTheConnectionBetween60And62Seconds)
{
    addTunnel("svc", "tun0", 8);
    addConnection("svc", 0)->timeLimit = 60;
    const double base = clock.absoluteNow();
    sessions.start();
    // Half-second steps find the moment of the stop closely, and the count of 140 ends the loop
    // after 70 seconds if no stop comes. The limit must be passed, not just reached, and checks
    // are two seconds apart, hence the range above 60 and up to 62.
    for (int i = 0; i < 140 && stops.empty(); ++i)
        advance(0.5);
    ASSERT_FALSE(stops.empty());
    EXPECT_GT(stopTimes.front() - base, 60.0);
    EXPECT_LE(stopTimes.front() - base, 62.0);
    // Set-property with a new time limit: the count starts again.
    stops.clear();
    sessions.takeSessionSnapshotByService("svc", kSnapshotTime);
    // 58 seconds after the new baseline are below the limit, while the time since the start is by
    // now far beyond it. A stop here would mean that the old start was still in use.
    advance(58);
    EXPECT_TRUE(stops.empty());
}

TEST_F(SessionsTest, EthernetNeverGetsASessionAndNothingIsWritten)
{
    source.list->interfaces.push_back(liveInterface("eth0", 2, ARPHRD_ETHER));
    // The interface belongs to a service, so only its Ethernet type keeps it from getting a
    // session.
    source.services["svc-eth"] = {"eth0", ""};
    sessions.start();
    advance(30);
    env.signalFlags |= kSigReconfigure;
    EXPECT_TRUE(manager.checkStatus());
    EXPECT_TRUE(sessions.sessions().empty());
    EXPECT_EQ(rowCount(console()), 0);  // the console user's store exists, empty
    EXPECT_EQ(clock.activeTimers(), 0);  // nothing to check or store: nothing ticks
}

TEST_F(SessionsTest, StoreTimerIsAlignedToLocalMidnight)
{
    struct Case {
        QTime now;
        double interval;
        int64_t delayMs;
    };
    const QDate day(2026, 3, 10);
    // The delay runs to the next multiple of the interval counted from local midnight: at 12:03:20
    // with 600 seconds that is 12:10:00, 400000 ms away. Exactly on a multiple it is zero, and one
    // millisecond later nearly the whole interval, 9999 ms.
    for (const Case& c : {Case{QTime(0, 0), 600, 0}, Case{QTime(12, 3, 20), 600, 400000}, Case{QTime(23, 59, 59), 10, 1000},
                          Case{QTime(0, 0, 0, 1), 10, 9999}}) {
        const QDateTime now(day, c.now, QTimeZone::systemTimeZone());
        EXPECT_EQ(QXSessionsManager::firstStoreDelay(now.toUTC(), c.interval).count(), c.delayMs) << c.now.toString().toStdString();
    }

    // This part needs a clock that starts at a chosen local time, so it builds its own manager and
    // source. It borrows the fixture's console user, which lets `console()` name the store that
    // this manager writes to.
    corvilo::FakeClock local{QDateTime(day, QTime(12, 3, 20), QTimeZone::systemTimeZone()).toUTC()};
    FakeIfSource src{local};
    QXSessionsManager m{local, src};
    QXNetSessionMgrEnv e;
    e.storeInterval = 600;
    m.setEnv(&e);
    src.console = source.console;
    src.list->interfaces.push_back(liveInterface("tun0", 8, kNoLink));
    src.services["svc"] = {"tun0", ""};
    m.start();
    // At 12:09:59 no row may exist yet, so the row a second later comes from the aligned timer and
    // not from the start.
    local.advance(Millis(399000));
    EXPECT_EQ(rowCount(console()), 0);
    local.advance(Millis(1000));  // 12:10:00
    EXPECT_EQ(rowCount(console()), 1);
    local.advance(Millis(600000));  // 12:20:00
    EXPECT_EQ(rowCount(console()), 2);
    m.stop();
}

TEST_F(SessionsTest, SighupWritesOneRowPerSessionAtOnce)
{
    addTunnel("svc1", "tun0", 8);
    addTunnel("svc2", "tun1", 9);
    sessions.start();
    // One second in, the first periodic store is not yet due, so the rows counted below can only
    // come from the signal.
    advance(1);
    ASSERT_EQ(sessions.sessions().size(), 2u);
    env.signalFlags |= kSigReconfigure;
    EXPECT_TRUE(manager.checkStatus());
    // Handling the signal has to clear its flag, or each later `checkStatus()` would write another
    // set of rows.
    EXPECT_EQ(env.signalFlags.load() & kSigReconfigure, 0u);
    EXPECT_EQ(rowCount(console()), 2);
}

TEST_F(SessionsTest, WithoutStoringNoRowIsEverWritten)
{
    // With the option set, the test goes through four occasions that otherwise write rows: the
    // timer, SIGHUP, the loss of an interface and the final stop. One session is kept until the
    // end so that the stop has something to close.
    env.options |= kOptNotStoreSessions;
    addTunnel("svc1", "tun0", 8);
    addTunnel("svc2", "tun1", 9);
    sessions.start();
    source.setCounters("tun0", 1000, 1000);
    advance(25);  // store ticks
    env.signalFlags |= kSigReconfigure;
    manager.checkStatus();  // SIGHUP
    source.services.erase("svc2");
    sessions.fireIfStatusChanged(nullptr);  // interface loss closes a session
    EXPECT_EQ(sessions.sessions().size(), 1u);
    sessions.stop();  // SIGTERM
    EXPECT_EQ(rowCount(console()), 0);  // stores opened and tables made, no rows
}

TEST_F(SessionsTest, StopWritesTheLastRowsWithTheirStopTime)
{
    addTunnel("svc", "tun0", 8);
    const double start = clock.absoluteNow();
    sessions.start();
    advance(7);  // the first periodic row, at 12:00:10
    source.setCounters("tun0", 4000, 100);
    advance(5);
    sessions.stop();
    EXPECT_TRUE(sessions.sessions().empty());
    auto db = openDb(console());
    auto q = db->prepare("SELECT STARTTIME, STOPTIME, TOTALBYTESIN FROM SESSIONTABLE ORDER BY SESSNAPNUM;");
    auto rs = q->execute();
    ASSERT_TRUE(rs->next());
    EXPECT_DOUBLE_EQ(rs->getDouble(0), start);  // the first row starts at the interface's start
    EXPECT_DOUBLE_EQ(rs->getDouble(1), start + 7);
    ASSERT_TRUE(rs->next());
    // Rows of one session join without overlap. Statistics add up the lengths of rows, so time
    // covered twice would be counted twice.
    EXPECT_DOUBLE_EQ(rs->getDouble(0), start + 7);  // the next where the first ended
    EXPECT_DOUBLE_EQ(rs->getDouble(1), start + 12);  // stopped now
    EXPECT_EQ(rs->getInt64(2), 4000);
    EXPECT_FALSE(rs->next());
}

TEST_F(SessionsTest, RowsGoToTheStoreOfTheConnectionsUser)
{
    const auto other = otherAccount();
    ASSERT_TRUE(other) << "no account 'nobody' on this machine";
    // Three owners are compared: a connection of an ordinary user, one of uid 0, and a service
    // without any connection. Only the first has a store of its own here; the rows of the other
    // two go to the console user's store.
    addTunnel("svc-user", "tun0", 8);
    addTunnel("svc-root", "tun1", 9);
    addTunnel("svc-zombi", "tun2", 10);
    addConnection("svc-user", other->second);
    addConnection("svc-root", 0);
    sessions.start();
    EXPECT_TRUE(sessions.findSessionByServiceId("svc-user")->isBound());
    EXPECT_FALSE(sessions.findSessionByServiceId("svc-zombi")->isBound());
    advance(10);
    EXPECT_EQ(rowCount(userStore(other->first, other->second)), 1);
    EXPECT_EQ(rowCount(console()), 2);  // the uid-0 connection and the zombi
}

TEST_F(SessionsTest, InterfaceLossClosesTheSessionAndANewLinkGetsANewGUID)
{
    addTunnel("svc", "tun0", 8);
    sessions.start();
    advance(3);
    // The GUID is copied, because the session it comes from is gone by the time it is compared.
    const QString first = *sessions.sessionGUIDByService("svc");
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(clock.activeTimers(), 2);  // check and store
    source.remove("tun0");
    sessions.fireIfStatusChanged(nullptr);
    EXPECT_FALSE(sessions.hasSessionForService("svc"));
    EXPECT_EQ(rowCount(console()), 1);  // the last row of the closed session
    EXPECT_EQ(clock.activeTimers(), 0);
    // The interface returns with the same name but another index, 11 instead of 8. It has to be
    // treated as a new link with a new GUID, not as the old session continued.
    source.list->interfaces.push_back(liveInterface("tun0", 11, kNoLink));
    sessions.fireIfStatusChanged(nullptr);
    ASSERT_TRUE(sessions.hasSessionForService("svc"));
    EXPECT_NE(*sessions.sessionGUIDByService("svc"), first);
    // The timers are back: the new session's rows are stored on the tick.
    EXPECT_EQ(clock.activeTimers(), 2);
    advance(10);
    EXPECT_EQ(rowCount(console()), 2);
}

TEST_F(SessionsTest, AFailingStoreSkipsTheTickAndTheDaemonGoesOn)
{
    addTunnel("svc", "tun0", 8);
    sessions.start();
    advance(1);
    // The user's file becomes something that cannot be opened.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(console())));
    // A folder in place of the file makes each attempt to open the store fail, also for root, whom
    // file permissions would not stop.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(console())));
    source.setCounters("tun0", 10, 10);
    // Twenty seconds cover periodic stores as well as checks. The failure must stay inside the
    // timer's work and not reach the clock that calls it.
    EXPECT_NO_THROW(advance(20));
    env.signalFlags |= kSigReconfigure;
    EXPECT_NO_THROW(manager.checkStatus());
    source.setCounters("tun0", 30, 10);
    advance(2);  // checks still run
    EXPECT_EQ(uint64_t(sessions.findSessionByServiceId("svc")->getSessionData().totalBytesIn), 30u);
    // A new link still gets its session (and its limits) while its store cannot be opened.
    addTunnel("svc2", "tun1", 9);
    sessions.fireIfStatusChanged(nullptr);
    EXPECT_TRUE(sessions.hasSessionForService("svc2"));
    // Once the file can be made again, the rows arrive.
    ASSERT_TRUE(QDir(QString::fromStdString(console())).removeRecursively());
    advance(2);
    // The signal is used because it stores at once, without waiting for the next tick. With two
    // sessions open, the test asks only for a minimum number of rows.
    for (int i = 0; i < 2; ++i) {
        env.signalFlags |= kSigReconfigure;
        manager.checkStatus();
    }
    EXPECT_GE(rowCount(console()), 3);
    EXPECT_NO_THROW(sessions.stop());
}

TEST_F(SessionsTest, PppSessionCarriesItsDeviceAndTheConnectionsTags)
{
    auto ppp = std::make_shared<corvilo::sysconfig::FakePppLinkSource>();
    corvilo::sysconfig::setPppLinkSource(ppp);
    corvilo::sysconfig::PppLinkStatus running;
    running.status = corvilo::sysconfig::PppLinkStatus::kRunning;
    running.elapsed = 30;
    ppp->setLink(1, {"svc-ppp", "ppp0", running});
    source.list->interfaces.push_back(liveInterface("ppp0", 5, ARPHRD_PPP, true));
    source.services["svc-ppp"] = {"ppp0", "ttyUSB0"};
    addConnection("svc-ppp", 0)->additionalInfo = QStringLiteral("work");
    sessions.start();
    // The link's traffic since the session began, as the PPP controller counts it.
    running.bytesIn = 1000;
    running.bytesOut = 200;
    ppp->setStatus(1, running);
    advance(0);
    QXIfSession* s = sessions.findSessionByDeviceName("ttyUSB0");
    ASSERT_TRUE(s);
    // A PPP session can be found by its device as well as by its interface name, and both must
    // lead to the same object.
    EXPECT_EQ(s, sessions.findSessionByDeviceName("ppp0"));
    const QXNetIfSessionData& d = s->getSessionData();
    EXPECT_EQ(d.connectionType, 1);
    EXPECT_STREQ(d.interfaceName, "ppp0");
    EXPECT_STREQ(d.deviceName, "ttyUSB0");
    EXPECT_STREQ(d.additionalInfo, "work");
    EXPECT_STREQ(d.ipAddress, "10.64.1.2");
    EXPECT_DOUBLE_EQ(d.startTime, clock.absoluteNow() - 30);  // the link's connect time
    EXPECT_EQ(uint64_t(d.totalBytesIn), 1000u);
    EXPECT_EQ(QString::fromLatin1(d.sessionId), s->getGUID());
    // A session stands for one live link under one GUID, so copying it throws.
    EXPECT_THROW({ QXIfSession copy(*s); }, corvilo::QXException);
}

TEST_F(SessionsTest, AnInterfaceThatCannotBeAskedCostsOnlyItsOwnSession)
{
    // A PPP interface with no PPP controller to ask about it.
    corvilo::sysconfig::setPppLinkSource(nullptr);
    // The PPP interface is listed before the tunnel, so giving up at the first failure in that
    // order would leave tun0 without its session. The second report of a change below repeats the
    // failure while the tunnel's session already exists, and must not disturb it.
    source.list->interfaces.push_back(liveInterface("ppp0", 5, ARPHRD_PPP, true));
    source.services["svc-a-ppp"] = {"ppp0", "ttyUSB0"};
    addTunnel("svc-b-tun", "tun0", 8);
    sessions.start();
    EXPECT_TRUE(sessions.hasSessionForService("svc-b-tun"));
    EXPECT_FALSE(sessions.hasSessionForService("svc-a-ppp"));
    sessions.fireIfStatusChanged(nullptr);
    EXPECT_TRUE(sessions.hasSessionForService("svc-b-tun"));
    EXPECT_EQ(sessions.sessions().size(), 1u);
}
