/*
 * Checks how statistics requests are answered from the live PPP session, from the rows stored for
 * it, or from both together. The fixture starts a session on ppp0, moves its counters and the fake
 * clock by hand, and sends each request through the command manager over a socket pair. Most tests
 * first call runTwentySeconds(), which leaves two stored rows and a live remainder, so the
 * expected totals are sums of 100, 200 and 50 bytes. The caller is the account running the tests,
 * and its store must be the one the sessions write to.
 */
#include "sessions_manager_fixture.h"
#include <testsupport/daemon_client.h>

#include "qxnetmgr/QXNetIfSessionData.h"

#include <fcntl.h>
#include <sys/socket.h>

using namespace qxnetmgr;
using namespace qxtest;
using namespace testsupport::client;

namespace {

// A PPP link of the modem ttyUSB0 whose counters the test moves, with a started connection.
class StatisticsTest : public SessionsTest {
protected:
    void SetUp() override
    {
        SessionsTest::SetUp();
        // The caller's own store is the console user's here, so that the rows it reads are there.
        me = ::getuid();
        // Replaces the console user set by the base SetUp(), so it must come after that call and
        // before sessions.start().
        source.console = corvilo::sysconfig::ConsoleUser{accountName(me), me, ::getgid()};
        // A fatal failure in SetUp() skips the test body, so no test runs against a store without
        // an account name.
        ASSERT_FALSE(source.console->name.isEmpty());
        ppp = std::make_shared<corvilo::sysconfig::FakePppLinkSource>();
        corvilo::sysconfig::setPppLinkSource(ppp);
        link.status = corvilo::sysconfig::PppLinkStatus::kRunning;
        ppp->setLink(1, {"svc-ppp", "ppp0", link});
        source.list->interfaces.push_back(liveInterface("ppp0", 5, ARPHRD_PPP, true));
        source.services["svc-ppp"] = {"ppp0", "ttyUSB0"};
        connection = addConnection("svc-ppp", me);
        connection->deviceName = "ttyUSB0";
        connection->timeLimit = 3600;
        connection->bytesLimit = 5000000;
        connection->additionalInfo = "work,home";
        // Taken with no advance before sessions.start(), so it equals the session's start time
        // exactly.
        start = clock.absoluteNow();
        sessions.start();
    }
    void traffic(uint32_t in, uint32_t out)
    {
        link.bytesIn = in;
        link.bytesOut = out;
        // Hands over the whole status, not just the counters; link still holds kRunning from
        // SetUp(), so the link stays up. The counters are running totals, not increments.
        ppp->setStatus(1, link);
    }
    // One request through the command server; the reply.
    Reply ask(std::vector<Bytes> params)
    {
        // Both ends belong to this process, so the user asking is me.
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
        EXPECT_TRUE(sendAll(pair[1], request(1, QXNetMsgStatistics, 0, params)));
        // The request is already waiting in the socket when the manager gets its end. That end is
        // the manager's from here on; only the other one is closed below.
        manager.newClient(pair[0]);
        auto reply = readReply(pair[1], 2000);
        ::close(pair[1]);
        EXPECT_TRUE(reply);
        // A fatal assertion cannot be used in a function that returns a value, so a missing reply
        // is reported and an empty one is returned.
        return reply.value_or(Reply{});
    }
    static QXNetIfSessionData record(const Reply& r)
    {
        EXPECT_EQ(r.paramId, static_cast<uint32_t>(QXNetParamSessionData));
        EXPECT_EQ(r.paramData.size(), qxnetmgr_command::kQXNetIfSessionDataSize);
        return qxnetmgr_command::sessionDataFromBytes(r.paramData.data(), r.paramData.size());
    }
    // Rows at +7 (100 bytes in, the store runs at 12:00:10) and +17 (200 more), then 50 more that are still live at +20.
    void runTwentySeconds()
    {
        // The clock starts at 12:00:03, so the stores at 12:00:10 and 12:00:20 fall at +7 and +17.
        // Each row holds the growth since the one before: 10 bytes out, then 30 - 10 = 20, and 35
        // - 30 = 5 stay live. Traffic is set before the advance that crosses a store, or it would
        // miss that row.
        advance(5);
        traffic(100, 10);
        advance(2);  // row 1
        advance(5);
        traffic(300, 30);
        advance(5);  // row 2
        traffic(350, 35);
        advance(3);
    }
    // Needs a live session for the service, since the result is dereferenced unchecked.
    std::string guid() { return sessions.sessionGUIDByService("svc-ppp")->toStdString(); }
    // Fractions are cut off, which loses nothing here because the fake clock starts on a whole
    // second.
    static Bytes seconds(uint32_t id, double t) { return numParam(id, static_cast<uint32_t>(t)); }

    uid_t me = 0;
    std::shared_ptr<corvilo::sysconfig::FakePppLinkSource> ppp;
    corvilo::sysconfig::PppLinkStatus link;
    std::shared_ptr<QXNetConnection> connection;
    double start = 0;
};

}  // namespace

// The requests come at +2, before the first store at +7, so the totals can only be those of the
// live session. The limits and the additional info come from the connection filled in by SetUp().
TEST_F(StatisticsTest, SimpleRequestAnswersTheLiveRecordWithTheLimits)
{
    advance(1);
    traffic(2000, 300);
    advance(1);
    // The device name and the service ID must each be enough to find the same session.
    for (const Bytes& by : {strParam(QXNetParamDeviceName, "ttyUSB0"), strParam(QXNetParamServiceID, "svc-ppp")}) {
        const Reply r = ask({by});
        ASSERT_EQ(r.status, 0u);
        const QXNetIfSessionData d = record(r);
        EXPECT_EQ(uint64_t(d.totalBytesIn), 2000u);
        EXPECT_EQ(uint64_t(d.totalBytesOut), 300u);
        EXPECT_EQ(d.timeLimit, 3600u);
        EXPECT_EQ(d.bytesLimit, 5000000u);
        EXPECT_STREQ(d.deviceName, "ttyUSB0");
        EXPECT_STREQ(d.additionalInfo, "work,home");
    }
}

TEST_F(StatisticsTest, GuidRequestIsTheStoredRowsPlusTheLivePart)
{
    runTwentySeconds();
    const Reply r = ask({strParam(QXNetParamServiceID, "svc-ppp"), strParam(QXNetParamSessionGUID, guid())});
    ASSERT_EQ(r.status, 0u);
    const QXNetIfSessionData d = record(r);
    // 100 and 200 from the rows plus 50 live; the live total alone would also be 350, so counting
    // a stored part twice would show here.
    EXPECT_EQ(uint64_t(d.totalBytesIn), 350u);
    EXPECT_EQ(uint64_t(d.totalBytesOut), 35u);
    EXPECT_DOUBLE_EQ(d.startTime, start);
    // The advances add up to 5 + 2 + 5 + 5 + 3 = 20, so the stop time is that of the request, not
    // of the last row at +17.
    EXPECT_NEAR(d.stopTime - d.startTime, 20.0, 1e-6);  // connected so far
    EXPECT_STREQ(d.sessionId, guid().c_str());
}

// A row counts by its start, not its stop: the first runs from 0 to +7 and is counted whole
// although the period ends at +5. The second starts at +7 and the live part at +17, so both are
// left out.
TEST_F(StatisticsTest, PeriodRequestSumsTheRowsThatStartedInIt)
{
    runTwentySeconds();
    const Bytes sid = strParam(QXNetParamServiceID, "svc-ppp");
    // Only the first row started in [start, start + 5); the live part started after the end.
    Reply r = ask({sid, seconds(QXNetParamIntervalStart, start), seconds(QXNetParamIntervalEnd, start + 5)});
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(uint64_t(record(r).totalBytesIn), 100u);
    // The whole month: both rows and the live part.
    r = ask({sid, seconds(QXNetParamIntervalStart, start - 86400), seconds(QXNetParamIntervalEnd, start + 86400)});
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(uint64_t(record(r).totalBytesIn), 350u);
    // An end alone: rows that started before it.
    r = ask({sid, seconds(QXNetParamIntervalEnd, start + 5)});
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(uint64_t(record(r).totalBytesIn), 100u);
}

TEST_F(StatisticsTest, AdditionalInfoReplacesTheDeviceCondition)
{
    runTwentySeconds();
    const Bytes end = seconds(QXNetParamIntervalEnd, start + 86400);
    // HOME has to match the item home in work,home, so case does not matter and one item of the
    // list is enough.
    Reply r = ask({strParam(QXNetParamDeviceName, "ttyUSB0"), strParam(QXNetParamAdditionalInfo, "HOME"), end,
                   strParam(QXNetParamServiceID, "svc-ppp")});
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(uint64_t(record(r).totalBytesIn), 350u);
    // Same service and period as before, so the additional info alone rules out both the rows and
    // the live part.
    r = ask({strParam(QXNetParamServiceID, "svc-ppp"), strParam(QXNetParamAdditionalInfo, "office"), end});
    EXPECT_EQ(r.status, static_cast<uint32_t>(QXNetStatusNoStatistics));
}

TEST_F(StatisticsTest, FailuresAnswerTheirStatus)
{
    // Rows and a live session exist, so each failure below comes from the request itself and not
    // from a lack of data.
    runTwentySeconds();
    struct Case {
        const char* what;
        std::vector<Bytes> params;
        uint32_t status;
    };
    const Case cases[] = {
        {"start without end", {strParam(QXNetParamServiceID, "svc-ppp"), seconds(QXNetParamIntervalStart, start)},
         QXNetStatusMissingArgument},
        {"neither service nor device", {strParam(QXNetParamSessionGUID, guid())}, QXNetStatusNoServiceOrDevice},
        {"simple request without a session", {strParam(QXNetParamDeviceName, "ttyACM7")}, QXNetStatusNoSessionData},
        {"no stored row matches",
         {strParam(QXNetParamServiceID, "svc-ppp"), strParam(QXNetParamSessionGUID, "00000000-0000-0000-0000-000000000000")},
         QXNetStatusNoStatistics},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.params).status, c.status) << c.what;
}

// The request pairs another user's name with the caller's own uid. The answer must still be the
// caller's 350 bytes, which shows that the name does not choose the file.
TEST_F(StatisticsTest, TheStoreIsTheCallersWhateverNameTheRequestGives)
{
    runTwentySeconds();
    // Another user's file under the name the request gives: never read.
    {
        QXNetSQLiteStorageFactory other(userStore("mallory", 4242));
        other.createStorage();
        auto row = qxnetmgr_command::emptySessionData();
        // The row starts inside the period asked for below, and its 999999 bytes cannot be
        // confused with the caller's total.
        row.startTime = start;
        row.stopTime = start + 1;
        row.totalBytesIn = 999999;
        other.insertSessionSnapshot(row);
    }
    const Reply r = ask({strParam(QXNetParamServiceID, "svc-ppp"), strParam(QXNetParamUserName, "mallory"),
                         numParam(QXNetParamUserID, me), seconds(QXNetParamIntervalEnd, start + 86400)});
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(uint64_t(record(r).totalBytesIn), 350u);
}
