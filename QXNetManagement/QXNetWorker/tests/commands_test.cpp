/*
 * Runs the command interface against a fake daemon on a socket in a temporary root. A test first
 * queues the daemon's replies with serve, then builds and runs a command, and finally reads back
 * the request to check its header and parameter records. Between them the tests cover how property
 * bits decide what is waited for, how failures become a status and an error text, and what the
 * commands add to a request themselves.
 */
#include "fake_daemon.h"

#include "QXNetWorker/QXLoginSession.h"
#include "QXNetWorker/QXNetCommandClient.h"
#include "QXNetWorker/QXNetWorker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace qxnetmgr_command;
using namespace qxnetworker;
using testing_support::FakeDaemon;
using testing_support::headerOf;
using testing_support::Record;
using testing_support::recordsOf;
using testing_support::TempRoot;

namespace {

// Turns null into an empty string for easy comparison. Tests that must tell no error from an empty
// one call getLastError directly.
QString lastError()
{
    const char* e = getLastError();
    return e ? QString::fromUtf8(e) : QString();
}

QByteArray statusEvent(std::int32_t status)
{
    return buildStatusEvent(status, 8);
}

// Builds just the 20 header bytes. The announced payload length need not match what is sent after
// it, which is how the short and oversized cases are made.
QByteArray headerAnnouncing(std::uint16_t type, std::uint32_t payloadLength)
{
    QXNetMsg h;
    h.type = type;
    h.payloadLength = payloadLength;
    QByteArray bytes(20, '\0');
    h.encode(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

class Commands : public ::testing::Test {
protected:
    // Declared before the daemon, which needs its socket path, and so destroyed after it.
    TempRoot root;
    FakeDaemon daemon{root.socketPath()};
};

}  // namespace

TEST_F(Commands, StartSendsCallerParamsThenSessionAndKeepsServiceId)
{
    daemon.serve({{buildServiceIdReply("service-1")}, {statusEvent(QXNetConnectionConnected)}});
    QXNetCommandRef h = getConnectCommand();
    addStringParam(h, QXNetParamDeviceName, "ttyUSB0");
    addNumberParam(h, QXNetParamTimeLimit, 3600);
    // The two bits add up to the 3 expected as the first header field below.
    setProperty(h, QXNetPropReplyWanted, 1);
    setProperty(h, QXNetPropWaitStatusEvent, 1);
    EXPECT_EQ(execCommand(h), 0);
    EXPECT_EQ(getLastError(), nullptr);
    char* sid = getReturnString(h);
    EXPECT_STREQ(sid, "service-1");
    std::free(sid);
    EXPECT_EQ(getReturnValueType(h), QXNetParamTypeString);
    releaseCommand(h);

    const QByteArray request = daemon.request();
    // The payload length leaves out the 20-byte header.
    EXPECT_EQ(headerOf(request), (QXNetMsg{3, 1, 0, 0, 0, static_cast<std::uint32_t>(request.size() - 20)}));
    // The caller's records 2 and 9 come first in the order they were added, followed by 16, 18 and
    // 17, which the command adds from the session.
    const std::vector<Record> expected = {
        {2, 0, "ttyUSB0"}, {9, 3600, {}}, {16, 42, {}}, {18, 1000, {}}, {17, 0, "ann"}};
    EXPECT_EQ(recordsOf(request), expected);
}

TEST_F(Commands, StartOutcomesFollowThePropertyBits)
{
    struct Case {
        const char* name;
        std::uint32_t bits;
        std::vector<FakeDaemon::Step> steps;
        int status;
    };
    // Bit 1 waits for the reply and bit 2 for the status event. With both, a failed reply ends the
    // command at once with its own status 7, and no event is queued for it. An event other than
    // connected turns a good reply into 11.
    const Case cases[] = {
        {"event other than connected", 3, {{buildServiceIdReply("s")}, {statusEvent(QXNetConnectionDisconnected)}}, 11},
        {"invalid service event", 3, {{buildServiceIdReply("s")}, {statusEvent(QXNetConnectionInvalid)}}, 11},
        {"failed start returns at once", 3, {{buildStatusReply(QXNetStatusAlreadyConnected)}}, 7},
        {"only bit 2 waits for the event", 2, {{statusEvent(QXNetConnectionConnected)}}, 0},
        {"neither bit only sends", 0, {}, 0},
        {"reply without event", 1, {{buildServiceIdReply("s")}}, 0},
    };
    for (const Case& c : cases) {
        daemon.serve(c.steps);
        QXNetStartConnCommandClient command;
        command.addStringParam(QXNetParamDeviceName, QStringLiteral("ttyUSB0"));
        command.setCommandProps(c.bits);
        EXPECT_EQ(command.exec(), c.status) << c.name;
        EXPECT_EQ(headerOf(daemon.request()).properties, c.bits) << c.name;
    }
}

// The same disconnected event that makes a start end with 11 makes a stop succeed with 0. The
// status reply carries no string, so none is returned.
TEST_F(Commands, StopCountsAnyEventAsDone)
{
    daemon.serve({{buildStatusReply(0)}, {statusEvent(QXNetConnectionDisconnected)}});
    QXNetCommandRef h = getDisconnectCommand();
    addStringParam(h, QXNetParamServiceID, "service-1");
    setProperty(h, 3, 1);
    EXPECT_EQ(execCommand(h), 0);
    EXPECT_EQ(getReturnString(h), nullptr);
    EXPECT_EQ(headerOf(daemon.request()).type, QXNetMsgStopConnection);
    releaseCommand(h);
}

// These failures are thrown inside exec; execCommand turns them into 12 and keeps the exception's
// text as the last error.
TEST_F(Commands, TransportAndProtocolFailuresBecomeStatus12WithTheirText)
{
    struct Case {
        const char* name;
        std::vector<FakeDaemon::Step> steps;
        std::uint32_t bits;
        const char* error;
    };
    // The short payload announces 30 bytes and sends 10. The oversized one sends no payload at
    // all, so it has to be refused from the header alone.
    const Case cases[] = {
        {"wrong reply type", {{statusEvent(2)}}, 1, "Protocol Error!!! Received wrong message"},
        {"wrong event type", {{buildServiceIdReply("s")}, {buildStatusReply(0)}}, 3,
         "Protocol Error!!! Received wrong message"},
        {"short header", {{buildStatusReply(0).left(5)}}, 1, "Socket error. Can not read message. Incomplete message"},
        {"nothing at all", {}, 1, "Socket error. Can not read message. Incomplete message"},
        {"short payload", {{headerAnnouncing(4, 30) + QByteArray(10, '\0')}}, 1,
         "Socket error. Can not read message. Incomplete message. size = %d"},
        {"payload over the bound", {{headerAnnouncing(4, 70000)}}, 1,
         "Socket error. Can not read message. Message too long"},
    };
    for (const Case& c : cases) {
        daemon.serve(c.steps);
        QXNetCommandRef h = getConnectCommand();
        setProperty(h, c.bits, 1);
        EXPECT_EQ(execCommand(h), 12) << c.name;
        EXPECT_EQ(lastError(), QString::fromLatin1(c.error)) << c.name;
        // The handle stays usable and is released normally.
        std::free(getReturnString(h));
        releaseCommand(h);
        daemon.request();
    }
}

TEST_F(Commands, AReplySplitAcrossReadsIsReadWhole)
{
    const QByteArray reply = buildServiceIdReply("a-rather-long-service-identifier");
    // The first piece ends inside the 20-byte header. The second holds its remaining 13 bytes and
    // 7 of the payload, and the third holds the rest, so both header and payload need more than
    // one read.
    daemon.serve({{reply.left(7)}, {reply.mid(7, 20), 20}, {reply.mid(27), 20}});
    QXNetCommandRef h = getIsConnectedCommand();
    addStringParam(h, QXNetParamDeviceName, "ttyUSB0");
    EXPECT_EQ(execCommand(h), 0);
    char* sid = getReturnString(h);
    EXPECT_STREQ(sid, "a-rather-long-service-identifier");
    std::free(sid);
    releaseCommand(h);
}

TEST_F(Commands, StatisticsAndGeneralRequestsAlwaysWantAReply)
{
    daemon.serve({{buildStatusReply(QXNetStatusNoStatistics)}});
    QXNetCommandRef stats = getSessionStatisticsCommand();
    EXPECT_EQ(execCommand(stats), 20);
    EXPECT_EQ(lastError(), QString::fromLatin1(statusText(20)));
    EXPECT_EQ(getReturnData(stats), nullptr);
    releaseCommand(stats);
    // The caller set no property bits, so the 1 comes from the command itself.
    EXPECT_EQ(headerOf(daemon.request()).properties, 1u);

    // Get-property: the property id travels in the extended value; the reply's extended code is kept
    // and a payload is kept whatever the status.
    daemon.serve({{buildStatusReply(0, 3)}});
    QXNetCommandRef get = makeGetPropertyCommand(QXNetPropertyConnectionProperties);
    // Bit 2 set here does not reach the daemon: the header below still carries 1.
    setProperty(get, 2, 1);
    EXPECT_EQ(execCommand(get), 0);
    EXPECT_EQ(getExtRetcode(get), 3u);
    EXPECT_EQ(getReturnValueType(get), QXNetParamTypeNone);
    releaseCommand(get);
    const QByteArray request = daemon.request();
    // The payload length is taken from the request itself, so this compares just the other fields.
    EXPECT_EQ(headerOf(request), (QXNetMsg{1, 9, 0, 24, 0, headerOf(request).payloadLength}));

    QXNetGeneralCommandClient isConnected(QXNetMsgCheckConnection);
    daemon.serve({{buildServiceIdReply("s", QXNetStatusNoInterfaceSession)}});
    // The status is a failure, yet the string from the reply is still there to read.
    EXPECT_EQ(isConnected.exec(), 21);
    EXPECT_EQ(isConnected.getReturnString(), QByteArray("s"));
    daemon.request();
}

// The pid travels in the header's extended code, not as a parameter record. The crash watch has no
// part in the result, since a failure to start it is just logged.
TEST_F(Commands, RegisterClientSendsThePid)
{
    daemon.serve({{buildStatusReply(0)}});
    EXPECT_EQ(registerNetMgrClient(4321), 0);
    const QByteArray request = daemon.request();
    EXPECT_EQ(headerOf(request).type, QXNetMsgRegisterClient);
    EXPECT_EQ(headerOf(request).extendedCode, 4321u);
    EXPECT_EQ(headerOf(request).properties, 1u);
}

TEST_F(Commands, LastErrorIsClearedBySuccess)
{
    daemon.serve({{buildStatusReply(QXNetStatusNoConnection)}});
    QXNetCommandRef h = getIsConnectedCommand();
    EXPECT_EQ(execCommand(h), 11);
    EXPECT_FALSE(lastError().isEmpty());
    daemon.request();
    daemon.serve({{buildStatusReply(0)}});
    // The same handle is run a second time, which shows that a command can be reused after a
    // failure. Success then resets the last error to null.
    EXPECT_EQ(execCommand(h), 0);
    EXPECT_EQ(getLastError(), nullptr);
    releaseCommand(h);
    daemon.request();
}

TEST(CommandsWithoutDaemon, NothingListeningGives12AndTheSocketText)
{
    TempRoot root;
    QXNetCommandRef h = getIsConnectedCommand();
    EXPECT_EQ(execCommand(h), 12);
    EXPECT_EQ(lastError(), QStringLiteral("Unable to establish socket for qxnetmgrd. Abort."));
    releaseCommand(h);
    // registerNetMgrClient does not go through runCommand, so the exception that became 12 above
    // comes out here as it is.
    EXPECT_THROW(registerNetMgrClient(1), QXNetCommandError);
}

TEST(CommandsSession, WithoutSessionUserOnlyTheSessionIdIsAdded)
{
    TempRoot root(false);
    FakeDaemon daemon(root.socketPath());
    daemon.serve({{buildStatusReply(0)}});
    QXNetCommandRef h = getIsConnectedCommand();
    EXPECT_EQ(execCommand(h), 0);
    releaseCommand(h);
    // Compared with a root that has a session user, records 18 and 17 are gone and just the
    // session id in record 16 remains.
    EXPECT_EQ(recordsOf(daemon.request()), (std::vector<Record>{{16, 42, {}}}));

    // A session that cannot be read fails the request before anything is sent.
    QXLoginSession::setSource([] {
        QXLoginSessionInfo info;
        info.status = -1;
        return info;
    });
    h = getIsConnectedCommand();
    EXPECT_EQ(execCommand(h), 12);
    EXPECT_STREQ(getLastError(), "Error determine current client session id");
    releaseCommand(h);
}
