// The command server in this process, over a real Unix socket in a temporary root; the
// clients run on other threads (or, for another user, in forked processes).
#include "QXCommandManager.h"
#include "QXDaemonMain.h"
#include "QXNetCommandsSrv.h"
#include "QXNetSessionMgrEnv.h"
#include <testsupport/daemon_client.h>

#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <testsupport/application.h>

#include <gtest/gtest.h>

#include <csignal>
#include <array>
#include <atomic>
#include <future>
#include <grp.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace qxnetmgr;
using namespace testsupport::client;
using namespace std::chrono_literals;

namespace {

// The manager's view of stored sessions, steered by the test: a service has a session exactly when
// its id is in withSession. Snapshot and store calls are only recorded, so a test can check that
// they happened and with which flags.
class FakeSessions final : public QXSessionsQuery {
public:
    bool hasSessionForService(const QString& sid) override { return withSession.count(sid) > 0; }
    std::optional<QString> sessionGUIDByService(const QString& sid) override
    {
        if (!withSession.count(sid))
            return std::nullopt;
        // The GUID is derived from the id, so a reply shows which service was looked up: "S1"
        // gives "GUID-S1".
        return QStringLiteral("GUID-") + sid;
    }
    void takeSessionSnapshotByService(const QString& sid, unsigned flags) override
    {
        snapshots.emplace_back(sid, flags);
    }
    void storeAllSessions() override { ++stored; }

    std::set<QString> withSession;
    std::vector<std::pair<QString, unsigned>> snapshots;
    int stored = 0;
};

// Keeps the service ids in call order and does nothing else, so a test can tell how often and for
// which service the manager called a hook.
class FakeCore final : public QXNetCoreHooks {
public:
    void restoreService(const QString& sid) override { restored.push_back(sid); }
    void connectionEstablished(QXNetConnection& c) override { established.push_back(c.serviceId); }
    QStringList restored, established;
};

// Accepts every process except pid 1. The pid and the requester are recorded before that check, so
// refused registrations are in both lists too.
class FakeReporter final : public QXCrashReporterIf {
public:
    void start() override {}
    void stop() override {}
    bool registerClient(pid_t pid, uid_t requester, std::function<void(bool)> done) override
    {
        pids.push_back(pid);
        requesters.push_back(requester);
        if (pid == 1)
            return false;
        // The completion callback runs before registerClient returns, so the manager gets its
        // answer while it is still inside the call.
        done(true);
        return true;
    }
    std::vector<pid_t> pids;
    std::vector<uid_t> requesters;
};

// Gives the test handlers the parameter parsing of the abstract command. exec is pure filler: the
// handlers call addParam with the client and then read the values, and never run the command.
class Params final : public QXNetAbstractCommandSrv {
public:
    int exec() override { return 0; }
};

// Sent after a request to prove that nothing else was answered: replies on one socket come in
// order, so if the next reply has status 18, the request before it got none.
const Bytes kMarker = request(0, QXNetMsgGetProperty, 99);  // always answered with 18

// Runs the manager on the test's own thread with fake time, sessions, hooks and reporter. Its
// socket is served only while that thread processes events, so blocking client calls must go
// through client() or asNobody(), or both sides would wait for each other.
class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication("qxnetmgrd_tests");
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set before the environment, the manager and the socket path are made, so that they are
        // looked up under the temporary root and not in the real system.
        qputenv("CORVILO_ROOT", dir.path().toUtf8());
        e = createEnv("qxnetmgrd_tests");
        manager = std::make_unique<QXCommandManager>(clock, sessions, core, reporter);
        manager->setEnv(e);
        manager->start();
        path = corvilo::paths::daemonSocket().toStdString();
    }

    void TearDown() override
    {
        // The manager goes first, while the environment given to it and the root variable are
        // still in place.
        manager.reset();
        clearAll(0);
        qunsetenv("CORVILO_ROOT");
    }

    // Serves the event loop until done() holds. The limit is real time, since the fake clock moves
    // only when a test advances it. A timeout ends this function alone; the calling test goes on
    // with a recorded failure.
    void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(done()) << "timed out";
    }

    // Runs f on another thread while this thread serves the event loop.
    template <class F>
    auto client(F f) -> decltype(f())
    {
        // The async policy forces a real thread. A deferred future would never report ready, and f
        // would not start until get(), when nobody serves the loop any more. As the call returns
        // only after f has ended, f may capture the caller's locals by reference.
        auto future = std::async(std::launch::async, f);
        pumpUntil([&] { return future.wait_for(0ms) == std::future_status::ready; });
        return future.get();
    }

    // Runs f in a forked process under the uid and gid 65534 ("nobody"); returns f's result.
    int asNobody(const std::function<int()>& f)
    {
        // The pipe brings back one int, since memory written by the forked child is not seen here.
        // A result of -1 means no pipe or no answer from the child, and -2 means the child could
        // not change its user.
        int fds[2];
        if (::pipe(fds) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            int result = -2;
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups or its gid. f does not run unless all three steps succeed, so a test
            // cannot pass by accident as root.
            if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
                result = f();
            (void)!::write(fds[1], &result, sizeof result);
            ::_exit(0);
        }
        ::close(fds[1]);
        int result = -1;
        bool got = false;
        pumpUntil([&] {
            pollfd p{fds[0], POLLIN, 0};
            // The "|| true" ends the wait on end of file as well. If the child dies without
            // writing, poll reports the closed pipe, read returns 0 and result keeps its -1
            // instead of the loop running into the time limit.
            if (!got && ::poll(&p, 1, 0) > 0)
                got = ::read(fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result) || true;
            return got;
        });
        ::close(fds[0]);
        ::waitpid(pid, nullptr, 0);
        return result;
    }

    QTemporaryDir dir;
    corvilo::FakeClock clock;
    FakeSessions sessions;
    FakeCore core;
    FakeReporter reporter;
    QXNetSessionMgrEnv* e = nullptr;
    // Declared after the clock and the fakes handed to its constructor, so it would be destroyed
    // before them.
    std::unique_ptr<QXCommandManager> manager;
    std::string path;
};

std::shared_ptr<QXNetConnection> connection(const char* sid, const char* device, uint16_t properties)
{
    auto c = std::make_shared<QXNetConnection>();
    c->serviceId = QString::fromUtf8(sid);
    c->deviceName = QString::fromUtf8(device);
    // The request's properties are the low 16 bits, with 1 in the high half: properties 3 give
    // 0x00010003.
    c->requestWord = (1u << 16) | properties;
    return c;
}

}  // namespace

TEST_F(Server, RepliesFollowTheRequestProperties)
{
    struct Case {
        const char* what;
        Bytes req;
        std::optional<uint32_t> status;  // nullopt: no reply at all
    };
    const uint32_t self = static_cast<uint32_t>(::getpid());
    // Flag 1 asks for a reply to types such as 7 and 10, while types 8 and 9 are answered without
    // it. Unknown types stay silent even with the flag.
    const std::vector<Case> cases = {
        {"unknown type 3 with flag 1", request(1, 3), std::nullopt},
        {"type 11 with flag 1", request(1, 11), std::nullopt},
        {"type 0", request(1, 0), std::nullopt},
        {"is-connected, unknown device", request(1, 7, 0, {strParam(2, "ttyUSB9")}), 11},
        {"is-connected without flag 1", request(0, 7, 0, {strParam(2, "ttyUSB9")}), std::nullopt},
        {"is-connected naming nothing", request(1, 7), 11},
        {"get property 24, unknown service", request(0, 9, 24, {strParam(11, "nope")}), 11},
        {"get property 24 without service id", request(0, 9, 24), 19},
        {"get property 8, no session", request(0, 9, 8, {strParam(11, "nope")}), 13},
        {"set property, service id only", request(0, 8, 0, {strParam(11, "nope")}), 0},
        {"set property without service id", request(0, 8, 0, {numParam(9, 5)}), 14},
        {"set property, unknown service", request(0, 8, 0, {strParam(11, "nope"), numParam(9, 5)}), 11},
        {"register client", request(1, 10, self), 0},
        {"register client without flag 1", request(0, 10, self), std::nullopt},
        {"start without its command yet", request(0, 1, 0, {strParam(2, "ttyUSB0")}), 12},
    };
    // All on one connection: each request is followed by the marker, so a reply that should
    // not be there shows up in place of the marker's.
    const auto results = client([&] {
        std::vector<std::optional<uint32_t>> firsts;
        const int fd = connectTo(path);
        for (const Case& c : cases) {
            sendAll(fd, c.req);
            sendAll(fd, kMarker);
            auto first = readReply(fd);
            if (!first) {
                // 999 stands for a missing reply, a value that no case expects. The marker's reply
                // is not waited for then.
                firsts.push_back(999);
                continue;
            }
            // This is already the marker's reply, so the request itself had none. For the same
            // reason no case in the table may expect status 18.
            if (first->status == QXNetStatusPropertyNotSupported) {
                firsts.push_back(std::nullopt);
                continue;
            }
            firsts.push_back(first->status);
            auto marker = readReply(fd);
            // After a real reply the very next one must be the marker's. Anything else means that
            // the request was answered twice or the marker was lost, and 998 makes the case fail.
            if (!marker || marker->status != QXNetStatusPropertyNotSupported)
                firsts.back() = 998;
        }
        ::close(fd);
        return firsts;
    });
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].status) << cases[i].what;
    // Two entries for two registrations: the one without flag 1 gets no reply but is still passed
    // to the reporter. Both name this process, as the clients are threads of it.
    EXPECT_EQ(reporter.pids, (std::vector<pid_t>{::getpid(), ::getpid()}));
}

TEST_F(Server, HeaderInPiecesIsProcessedOnceAndASlowClientBlocksNobody)
{
    const Bytes req = request(1, 7);
    const int slow = client([&] {
        const int fd = connectTo(path);
        // The header has 20 bytes. Sending 7 leaves the server with an incomplete one until the
        // other 13 follow below.
        sendAll(fd, Bytes(req.begin(), req.begin() + 7));
        return fd;
    });
    // Makes sure that the server holds the unfinished client before the second one comes,
    // otherwise the test could pass without the two ever overlapping.
    pumpUntil([&] { return manager->clientCount() == 1; });
    const auto other = client([&] { return roundTrip(path, request(1, 7, 0, {strParam(2, "x")})); });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 11u);

    const auto replies = client([&] {
        sendAll(slow, Bytes(req.begin() + 7, req.end()));
        auto first = readReply(slow);
        // If the completed header had been handled twice, the second reply would be a further 11
        // in place of the marker's 18.
        sendAll(slow, kMarker);
        auto second = readReply(slow);
        ::close(slow);
        return std::make_pair(first, second);
    });
    ASSERT_TRUE(replies.first);
    EXPECT_EQ(replies.first->status, 11u);
    ASSERT_TRUE(replies.second);
    EXPECT_EQ(replies.second->status, QXNetStatusPropertyNotSupported);  // only one reply before it
}

TEST_F(Server, ConnectionQueriesAndProperties)
{
    manager->addConnection(connection("S1", "ttyUSB0", 3));
    auto ask = [&](const Bytes& r) { return client([&] { return roundTrip(path, r); }); };

    auto byDevice = ask(request(1, 7, 0, {strParam(2, "ttyUSB0")}));
    ASSERT_TRUE(byDevice);
    // The connection is known but has no session yet, which gives 21; the service id is returned
    // all the same. Once withSession holds S1, the same kind of query gives 0.
    EXPECT_EQ(byDevice->status, 21u);
    EXPECT_EQ(byDevice->paramId, QXNetParamServiceID);
    EXPECT_EQ(byDevice->paramData, "S1");

    sessions.withSession.insert(QStringLiteral("S1"));
    // The service id decides here: S1 is found although no connection uses the device "other".
    auto bySid = ask(request(1, 7, 0, {strParam(11, "S1"), strParam(2, "other")}));
    ASSERT_TRUE(bySid);
    EXPECT_EQ(bySid->status, 0u);
    EXPECT_EQ(bySid->paramData, "S1");

    auto guid = ask(request(0, 9, 8, {strParam(11, "S1")}));
    ASSERT_TRUE(guid);
    EXPECT_EQ(guid->paramId, QXNetParamSessionGUID);
    EXPECT_EQ(guid->paramData, "GUID-S1");

    auto flags = ask(request(0, 9, 24, {strParam(11, "S1")}));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->status, 0u);
    // These are the properties that the connection was made with, the low half of its requestWord.
    EXPECT_EQ(flags->extended, 3u);

    // Time limit changed, bytes limit unchanged: only the time count restarts.
    auto set = ask(request(1, 8, 0, {strParam(11, "S1"), numParam(9, 1800), numParam(10, 0), numParam(12, 60)}));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 0u);
    QXNetConnection* c = manager->findConnectionByServiceId(QStringLiteral("S1"));
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->timeLimit, 1800.0);
    EXPECT_DOUBLE_EQ(c->idleLimit, 60.0);
    ASSERT_EQ(sessions.snapshots.size(), 1u);
    // One snapshot with flags 2 stands for the time count alone. The bytes limit was sent as 0 and
    // counts as unchanged, so it adds neither a flag nor a second snapshot.
    EXPECT_EQ(sessions.snapshots[0].second, 2u);

    // A garbage record after the service id: the request is handled with what came before.
    Bytes garbage = strParam(3, "zz");
    garbage[12] = 1;
    auto after = ask(request(0, 9, 24, {strParam(11, "S1"), garbage}));
    ASSERT_TRUE(after);
    // The set request above carried properties 1, and the connection now reports 1 where it
    // reported 3 before. The number also shows that the service id ahead of the broken record was
    // used.
    EXPECT_EQ(after->extended, 1u);
}

// Checks answered as soon as a client connects keep their order with everything else: with the
// requests after them on the same socket, and with a connection started a moment before.
TEST_F(Server, ChecksAnsweredOnArrivalKeepTheirOrder)
{
    // A handler does its work and leaves the answer in c.reply, which the manager sends. The
    // connection is added before the reply is set, so a client that has read status 0 can count on
    // finding it.
    manager->setHandler(QXNetMsgStartConnection, [this](QXNetClient& c) {
        manager->addConnection(connection("SW", "ttyUSB0", 3));
        c.reply = std::make_unique<QXNetReturnStatusCommandSrv>(c.descriptor, QXNetMsgReturnStatus, 0, 0);
    });
    const Bytes check = request(1, 7, 0, {strParam(2, "ttyUSB0")});
    const auto statuses = client([&] {
        std::vector<uint32_t> got;
        const auto next = [&](int fd) {
            auto r = readReply(fd);
            got.push_back(r ? r->status : 999);
        };
        // Three requests in one write, then one more on the same socket.
        const int fd = connectTo(path);
        Bytes three = check;
        three.insert(three.end(), kMarker.begin(), kMarker.end());
        three.insert(three.end(), check.begin(), check.end());
        sendAll(fd, three);
        for (int i = 0; i < 3; ++i)
            next(fd);
        sendAll(fd, check);
        next(fd);
        // A check, then a start on the same socket; a check on a new socket sees the connection.
        const int other = connectTo(path);
        sendAll(other, check);
        next(other);
        sendAll(other, request(1, QXNetMsgStartConnection, 0, {strParam(2, "ttyUSB0")}));
        next(other);
        const auto after = roundTrip(path, check);
        got.push_back(after ? after->status : 999);
        ::close(fd);
        ::close(other);
        return got;
    });
    // In order: check, marker and check from the single write give 11, 18, 11; the later check on
    // that socket gives 11; the second socket gets 11 and then 0 for its start; the check on a new
    // socket finds the connection without a session, 21.
    EXPECT_EQ(statuses, (std::vector<uint32_t>{11, QXNetStatusPropertyNotSupported, 11, 11, 11, 0, 21}));
    pumpUntil([&] { return manager->clientCount() == 0; });
}

TEST_F(Server, AThrownCommandGetsStatus12)
{
    // Three kinds of exception: the project's own, a standard one, and a plain int that only a
    // catch-all can stop. Each must end as a reply and not leave the event loop.
    manager->setHandler(QXNetMsgStartConnection, [](QXNetClient&) { QX_THROW("Connection failed"); });
    manager->setHandler(QXNetMsgStopConnection, [](QXNetClient&) { throw std::runtime_error("bad"); });
    manager->setHandler(QXNetMsgStatistics, [](QXNetClient&) { throw 5; });
    testing::internal::CaptureStderr();
    // The requests carry no flag 1, yet a failed command is still answered.
    for (uint16_t type : {QXNetMsgStartConnection, QXNetMsgStopConnection, QXNetMsgStatistics}) {
        auto r = client([&] { return roundTrip(path, request(0, type)); });
        ASSERT_TRUE(r) << type;
        EXPECT_EQ(r->type, QXNetMsgReturnStatus);
        EXPECT_EQ(r->status, QXNetStatusCommandFailed) << type;
        // 20 bytes is a bare header, so the failure reply has no parameters.
        EXPECT_EQ(r->size, 20u);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(manager->isListening());
}

TEST_F(Server, WaitingClientsGetOneStatusEventAndClosingCostsNothing)
{
    manager->setHandler(QXNetMsgStartConnection, [this](QXNetClient& c) {
        Params p;
        p.addParam(c);
        auto conn = connection(p.getStringParam(2)->toUtf8().constData(), "dev", p.requestProperties());
        // Flag 2 asks for later status events, so the connection remembers this client. The
        // request below uses properties 3, that is flags 1 and 2 together.
        if (p.requestProperties() & 2)
            conn->waitingClient = &c;
        manager->addConnection(conn);
        auto reply = std::make_unique<QXNetReturnSIDCommandSrv>(c.descriptor);
        reply->addParam(conn->serviceId.toUtf8());
        c.reply = std::move(reply);
    });
    const auto start = [&](const char* sid) {
        return client([&] {
            const int fd = connectTo(path);
            sendAll(fd, request(3, QXNetMsgStartConnection, 0, {strParam(2, sid)}));
            auto r = readReply(fd);
            // The socket stays open on success because the event is to arrive on it later. The
            // returned id is compared too, so -1 also covers a reply for another service.
            return (r && r->paramData == sid) ? fd : -1;
        });
    };
    const int stays = start("SA");
    const int leaves = start("SB");
    ASSERT_GE(stays, 0);
    ASSERT_GE(leaves, 0);
    ::close(leaves);
    // The server must have noticed the closed socket before the next report, as the test is about
    // a connection whose waiting client has already been removed.
    pumpUntil([&] { return manager->clientCount() == 1; });

    manager->connectionChanged(QStringLiteral("SB"), 0, 0);  // its client is gone: nothing to send
    EXPECT_EQ(manager->findConnectionByServiceId(QStringLiteral("SB")), nullptr);
    // State 0 ends the connection: it is gone from the manager and its service has been handed to
    // the core to restore.
    EXPECT_EQ(core.restored, QStringList{QStringLiteral("SB")});

    manager->connectionChanged(QStringLiteral("SA"), 1, 2);  // connecting: no event
    manager->connectionChanged(QStringLiteral("SA"), 2, 8);
    manager->connectionChanged(QStringLiteral("SA"), 2, 8);  // a second report sends nothing more
    // Both reports of state 2 reach the core hook; only the event to the client is limited to one.
    EXPECT_EQ(core.established.size(), 2);
    const auto events = client([&] {
        std::vector<Reply> got;
        // Reads until no reply comes any more, so that a surplus event would be collected and
        // counted instead of staying unread in the socket.
        while (auto r = readReply(stays, 300))
            got.push_back(*r);
        ::close(stays);
        return got;
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, QXNetMsgStatusEvent);
    // Status and extended carry the two numbers given to connectionChanged, here 2 and 8.
    EXPECT_EQ(events[0].status, 2u);
    EXPECT_EQ(events[0].extended, 8u);
    manager->connectionChanged(QStringLiteral("unknown"), 0, 0);  // only logged
}

TEST_F(Server, OversizedLengthsDropOnlyThatClient)
{
    const auto dropped = client([&] {
        std::vector<bool> out;
        // The last value is 2^32 - 20: adding the 20-byte header in 32 bits would wrap to 0 and
        // look like a tiny message. The first is one byte over the limit, the second the largest
        // possible length.
        for (uint32_t length : {QXCommandManager::kMaxPayload + 1, 0xFFFFFFFFu, 0xFFFFFFECu}) {
            const int fd = connectTo(path);
            Bytes h = request(1, 7);
            // The payload length is in bytes 16 to 19 of the header, lowest byte first. Only the
            // header is sent, so the server has to decide on the announced length alone.
            h[16] = static_cast<uint8_t>(length);
            h[17] = static_cast<uint8_t>(length >> 8);
            h[18] = static_cast<uint8_t>(length >> 16);
            h[19] = static_cast<uint8_t>(length >> 24);
            sendAll(fd, h);
            out.push_back(peerClosed(fd, 5000));
            ::close(fd);
        }
        return out;
    });
    EXPECT_EQ(dropped, (std::vector<bool>{true, true, true}));
    // The largest accepted payload is still served.
    const std::string big(QXCommandManager::kMaxPayload - 20, 'x');
    auto r = client([&] { return roundTrip(path, request(1, 7, 0, {strParam(2, big)})); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 11u);
}

TEST_F(Server, AMessageHasOneDeadlineAndSilentClientsGoUnlessTheyWait)
{
    manager->setHandler(QXNetMsgStartConnection, [this](QXNetClient& c) {
        auto conn = connection("SW", "dev", 3);
        // Being named as waitingClient is what spares this client from the idle sweep; after its
        // reply it is as silent as the other two.
        conn->waitingClient = &c;
        manager->addConnection(conn);
        c.reply = std::make_unique<QXNetReturnStatusCommandSrv>(c.descriptor, QXNetMsgReturnStatus, 0, 0);
    });
    const auto fds = client([&] {
        const int half = connectTo(path);
        sendAll(half, Bytes(7, 1));
        const int idle = connectTo(path);
        const int waiting = connectTo(path);
        sendAll(waiting, request(1, QXNetMsgStartConnection));
        readReply(waiting);
        return std::array<int, 3>{half, idle, waiting};
    });
    pumpUntil([&] { return manager->clientCount() == 3; });
    // More bytes of the same message do not move its deadline.
    clock.advance(manager->idleTimeout() / 2);
    // 7 + 5 = 12 bytes, still less than a header, so the message remains unfinished.
    client([&] { return sendAll(fds[0], Bytes(5, 1)); });
    pumpUntil([&] { return manager->clientCount() == 3; });
    // The clock now stands at least 1 ms short of one full timeout since the start, and nobody may
    // have been dropped yet. The next advance goes past it.
    clock.advance(manager->idleTimeout() / 2 - 1ms);
    EXPECT_EQ(manager->clientCount(), 3u);
    clock.advance(manager->idleTimeout());
    EXPECT_EQ(manager->clientCount(), 1u);
    EXPECT_TRUE(client([&] { return peerClosed(fds[0], 5000) && peerClosed(fds[1], 5000); }));
    // Only one client is left, and the pointer still being set shows that it is the waiting one.
    EXPECT_NE(manager->findConnectionByServiceId(QStringLiteral("SW"))->waitingClient, nullptr);
    for (int fd : fds)
        ::close(fd);
}

TEST_F(Server, OneUserIsCappedInConnectionsAndBufferedBytes)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to run a client as another user (the test command runs as root)";
    ::chmod(dir.path().toUtf8().constData(), 0755);
    const std::string sock = path;
    const int extra = 10;
    const int cap = static_cast<int>(QXCommandManager::kMaxClientsPerUser);
    // Connections beyond the cap are closed at once; those within it are served.
    const int closed = asNobody([&] {
        std::vector<int> fds;
        for (int i = 0; i < cap + extra; ++i)
            fds.push_back(connectTo(sock));
        const int n = countClosed(fds, extra, 10000);
        // The first socket was opened before the cap was reached, so it must still be served. If
        // it is not, -1 replaces the count and the test fails whatever was closed.
        sendAll(fds.front(), kMarker);
        auto r = readReply(fds.front());
        return r && r->status == 18 ? n : -1;
    });
    EXPECT_EQ(closed, extra);
    // The child's sockets close when it exits. They have to be gone from the manager first, or
    // they would use up the same user's connection allowance in the next part.
    pumpUntil([&] { return manager->clientCount() == 0; });

    // Half-received messages: one user's buffered bytes stop at the cap.
    const uint32_t length = QXCommandManager::kMaxPayload;
    const size_t perClient = 60000;
    // The division rounds down, so three more senders put the total at least two full messages
    // over the cap.
    const int senders = static_cast<int>(QXCommandManager::kMaxBufferedPerUser / perClient) + 3;
    const int dropped = asNobody([&] {
        std::vector<int> fds;
        for (int i = 0; i < senders; ++i) {
            const int fd = connectTo(sock);
            Bytes b = request(1, 7);
            for (int i = 0; i < 4; ++i)
                b[16 + i] = static_cast<uint8_t>(length >> (8 * i));
            // Each client sends 60000 payload bytes but announces kMaxPayload, so the server keeps
            // the bytes buffered while it waits for the rest.
            b.resize(20 + perClient, 'x');
            sendAll(fd, b);
            fds.push_back(fd);
        }
        return countClosed(fds, 1, 10000);
    });
    EXPECT_GE(dropped, 1);
    // Dropping some clients has to be enough to get back under the cap; the others keep their
    // connections.
    EXPECT_LT(dropped, senders);
    // Root is held to neither cap.
    const std::string big(QXCommandManager::kMaxPayload - 20, 'x');
    auto r = client([&] { return roundTrip(path, request(1, 7, 0, {strParam(2, big)})); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 11u);
}

// Signals wake the loop through a pipe; no timer runs while there is no client.
// Clients of one user that each send a request and hang up as soon as it is answered: every
// request is answered, however many of them have hung up before the loop has seen it.
TEST_F(Server, ManyClientsOfOneUserAreAllAnswered)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to run a client as another user (the test command runs as root)";
    ::chmod(dir.path().toUtf8().constData(), 0755);
    const std::string sock = path;
    const int unanswered = asNobody([&] {
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        // 8 threads with 300 round trips each make 2400 requests. A thread has one socket open at
        // a time, so more than 8 clients at once can only be ones that hung up and were not yet
        // noticed.
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 300; ++i) {
                    auto r = roundTrip(sock, kMarker);
                    if (!r || r->status != 18)
                        ++bad;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        return bad.load();
    });
    EXPECT_EQ(unanswered, 0);
    pumpUntil([&] { return manager->clientCount() == 0; });
}

TEST_F(Server, SignalsAreActedOnAtOnceAndNothingTicksWhileIdle)
{
    EXPECT_EQ(clock.activeTimers(), 0);
    installSignalHandlers();
    // raise returns after the handler has run on this thread. The sessions are stored later, when
    // the loop is pumped, and not in the handler itself.
    std::raise(SIGHUP);
    pumpUntil([&] { return sessions.stored == 1; });
    // The flag is cleared once it has been acted on, so one signal does not store the sessions
    // again on the next pass.
    EXPECT_EQ(e->signalFlags.load(), 0u);
    EXPECT_EQ(clock.activeTimers(), 0);

    // The idle sweep runs while a client is there, and stops with its last client.
    const int fd = client([&] { return connectTo(path); });
    pumpUntil([&] { return manager->clientCount() == 1; });
    EXPECT_EQ(clock.activeTimers(), 1);
    ::close(fd);
    pumpUntil([&] { return manager->clientCount() == 0; });
    EXPECT_EQ(clock.activeTimers(), 0);

    std::raise(SIGTERM);
    // Still listening straight after the signal: shutting down is left to the event loop as well.
    EXPECT_TRUE(manager->isListening());
    pumpUntil([&] { return !manager->isListening(); });
    EXPECT_EQ(e->signalFlags.load(), 0u);
    // Puts back the default actions, so that a later signal does not reach handlers that belong to
    // this test's environment.
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

TEST_F(Server, IdentityOfThePeer)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "needs root to run a client as another user (the test command runs as root)";
    ::chmod(dir.path().toUtf8().constData(), 0755);  // let the other user reach the socket
    std::vector<QString> names;
    int ran = 0;
    manager->setHandler(QXNetMsgStartConnection, [&](QXNetClient& c) {
        // Counted before anything else, so an unchanged value means that the request was turned
        // away before the handler was called.
        ++ran;
        Params p;
        p.addParam(c);
        const auto user = p.requestUser();
        names.push_back(user ? user->name : QStringLiteral("-"));
        c.reply = std::make_unique<QXNetReturnStatusCommandSrv>(c.descriptor, QXNetMsgReturnStatus, 0, 0);
    });
    const std::string sock = path;
    const auto statusAsNobody = [&](const Bytes& req) {
        return asNobody([&] {
            auto r = roundTrip(sock, req);
            return r ? static_cast<int>(r->status) : -1;
        });
    };
    // A non-root peer cannot name root, neither by user id nor by process.
    EXPECT_EQ(statusAsNobody(request(1, QXNetMsgStartConnection, 0, {strParam(17, "nobody"), numParam(18, 0)})), 12);
    EXPECT_EQ(ran, 0);
    // A registration the reporter refuses is answered with 12; the reporter learns the peer.
    EXPECT_EQ(statusAsNobody(request(1, QXNetMsgRegisterClient, 1)), 12);
    // The uid is that of the connected peer, not one named in the request, which holds only the
    // pid.
    EXPECT_EQ(reporter.requesters, std::vector<uid_t>{65534});
    // It may name itself.
    EXPECT_EQ(statusAsNobody(request(1, QXNetMsgStartConnection, 0, {strParam(17, "root"), numParam(18, 65534)})), 0);
    EXPECT_EQ(asNobody([&] {
                  // getpid is evaluated in the forked child, so the client registers its own
                  // process.
                  auto r = roundTrip(sock, request(1, QXNetMsgRegisterClient, static_cast<uint32_t>(::getpid())));
                  return r ? static_cast<int>(r->status) : -1;
              }),
              0);
    // Root may name anyone; the account name always comes from the uid.
    auto r = client([&] {
        return roundTrip(sock, request(1, QXNetMsgStartConnection, 0, {strParam(17, "../../etc/x"), numParam(18, 65534)}));
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
    // Two runs: the other user naming itself, and root naming uid 65534. The attempt to name uid 0
    // is not among them.
    EXPECT_EQ(ran, 2);
    // The names sent were "root" and "../../etc/x"; both times the handler sees the account that
    // belongs to uid 65534.
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("nobody"), QStringLiteral("nobody")}));
    // The refused pid 1 and the child's own pid.
    EXPECT_EQ(reporter.pids.size(), 2u);
}
