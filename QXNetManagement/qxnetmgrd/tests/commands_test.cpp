/*
 * Checks how commands read the records of a request and how replies are written, without a running
 * server. Requests are built as bytes and put into a client record; addParam hands that to a
 * command, whose lookups are then compared. Replies go through a socket pair and are read back
 * with the client helpers the other tests use. The last tests cover a peer that has gone and a
 * command that refuses to be copied.
 */
#include "QXCommandManager.h"
#include "QXNetCommandsSrv.h"
#include <testsupport/daemon_client.h>

#include "corvilo/error.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace qxnetmgr;
using namespace testsupport::client;

namespace {

// A client record holding one message, as the server leaves it for the commands.
struct ClientWith {
    explicit ClientWith(const Bytes& message)
    {
        // Total and received both get the full size, so the record stands for a message that has
        // arrived completely.
        client.message.assign(message.begin(), message.end());
        client.total = static_cast<uint32_t>(message.size());
        client.received = client.total;
    }
    QXNetClient client;
};

// Gives the abstract command an empty exec so that a test can create one and call the lookups it
// inherits.
class Params final : public QXNetAbstractCommandSrv {
public:
    int exec() override { return 0; }
};

}  // namespace

// Record 2 is sent twice and the first value is returned. Numbers come back signed, so 0xFFFFFFFF
// reads as -1. A missing string gives no value, not an empty string.
TEST(Commands, ParameterLookupFirstRecordWinsAndNumbersReadSigned)
{
    ClientWith c(request(1, 1, 0,
                         {strParam(2, "ttyUSB0"), strParam(2, "ttyUSB1"), numParam(9, 0xFFFFFFFFu),
                          numParam(12, 1800)}));
    Params p;
    p.addParam(c.client);
    EXPECT_EQ(p.getStringParam(2), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(p.getNumberParam(9), -1);
    EXPECT_EQ(p.getNumberParam(12), 1800);
    EXPECT_EQ(p.getNumberParam(2), 0);  // a string record's number field
    EXPECT_FALSE(p.getStringParam(3).has_value());
    EXPECT_EQ(p.requestWord(), 0x00010001u);
}

// Commas, semicolons and colons all separate items, and empty items are dropped. A count above
// zero cuts the list: "a;b:c" with 2 gives a and b. A count of zero still gives the one item there
// is.
TEST(Commands, StringArrays)
{
    struct Case {
        std::string data;
        uint32_t count;
        QStringList items;
    };
    const Case cases[] = {
        {"10.0.0.1,10.0.0.2", 2, {"10.0.0.1", "10.0.0.2"}},
        {"10.0.0.1", 0, {"10.0.0.1"}},
        {"a,,b", 2, {"a", "b"}},
        {"a;b:c", 2, {"a", "b"}},
        {"a,b", 1000000, {"a", "b"}},  // the count is only an upper bound
        {"", 3, {}},
    };
    for (const Case& k : cases) {
        Bytes param = strParam(5, k.data);
        // The count is stored low byte first from offset 8; three bytes are enough for 1000000,
        // which is 0x0F4240.
        param[8] = static_cast<uint8_t>(k.count);
        param[9] = static_cast<uint8_t>(k.count >> 8);
        param[10] = static_cast<uint8_t>(k.count >> 16);
        ClientWith c(request(1, 1, 0, {param}));
        Params p;
        p.addParam(c.client);
        EXPECT_EQ(p.getStringArrayParam(5), k.items) << k.data;
    }
}

// Records are found by stepping over the ones before them, so the walk cannot go on past a record
// with a false size. What came before it (11) stays readable, what follows (2) is not found.
TEST(Commands, RecordThatDoesNotFitEndsTheWalk)
{
    Bytes bad = strParam(3, "xyz");
    bad[12] = 0;  // total size 0
    Bytes huge = strParam(4, "abc");
    huge[4] = 0xff;  // data length past its record
    for (const Bytes& garbage : {bad, huge}) {
        ClientWith c(request(1, 1, 0, {strParam(11, "S1"), garbage, strParam(2, "ttyUSB0")}));
        Params p;
        p.addParam(c.client);
        EXPECT_EQ(p.getStringParam(11), QStringLiteral("S1"));
        EXPECT_FALSE(p.getStringParam(2).has_value());
    }
}

// Record 18, the user id, decides alone: id 0 gives root although record 17 holds a path. With
// only a name there is no user at all, even when the name exists.
TEST(Commands, AccountNameComesFromTheUserDatabaseNeverFromTheRequest)
{
    ClientWith c(request(1, 1, 0, {strParam(17, "../../etc/evil"), numParam(18, 0)}));
    Params p;
    p.addParam(c.client);
    const auto user = p.requestUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, 0u);
    EXPECT_EQ(user->name, QStringLiteral("root"));

    ClientWith none(request(1, 1, 0, {strParam(17, "root")}));
    Params q;
    q.addParam(none.client);
    EXPECT_FALSE(q.requestUser().has_value());

    // The acting user comes first, the user acted for second: root may act for others, 1000 only
    // for itself here.
    EXPECT_TRUE(mayActFor(0, 1000));
    EXPECT_TRUE(mayActFor(1000, 1000));
    EXPECT_FALSE(mayActFor(1000, 0));
}

TEST(Commands, ReplyForms)
{
    // Both ends are in this thread: the short replies wait in the socket's buffer and stay
    // readable after the writing end is closed.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    QXNetReturnStatusCommandSrv(sv[0], QXNetMsgReturnStatus, 11, 0).exec();
    QXNetReturnSIDCommandSrv sid(sv[0], 21);
    sid.addParam(QByteArray("A"));
    sid.exec();
    QXNetReturnRawDataCommandSrv raw(sv[0]);
    // The zero in the middle shows that the data goes by its length and does not end at a zero
    // byte.
    const char data[3] = {1, 0, 2};
    raw.addParam(3, data);
    raw.exec();
    ::close(sv[0]);

    auto status = readReply(sv[1], 1000);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 20u);
    EXPECT_EQ(status->type, QXNetMsgReturnStatus);
    EXPECT_EQ(status->status, 11u);
    auto s = readReply(sv[1], 1000);
    ASSERT_TRUE(s);
    // 20 bytes of message header, 20 of record header and 1 of data.
    EXPECT_EQ(s->size, 41u);
    EXPECT_EQ(s->status, 21u);
    EXPECT_EQ(s->paramId, QXNetParamServiceID);
    EXPECT_EQ(s->paramData, "A");
    auto r = readReply(sv[1], 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->paramId, QXNetParamSessionData);
    EXPECT_EQ(r->paramData, std::string(data, 3));
    ::close(sv[1]);
}

TEST(Commands, WritingToAClosedPeerFailsQuietly)
{
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(sv[1]);
    // Would raise SIGPIPE and end the process if the write were not guarded.
    EXPECT_EQ(QXNetAbstractReturnCommandSrv::writeN(sv[0], "x", 1), -1);
    ::close(sv[0]);
}

TEST(Commands, SetPropertiesRefusesCopies)
{
    corvilo::FakeClock clock;
    QXNoSessions sessions;
    QXNoNetCore core;
    QXNoCrashReporter reporter;
    QXCommandManager manager(clock, sessions, core, reporter);
    QXNetSetPropertiesCommandSrv a(manager);
    // Keeps what is written to stderr while the copies are refused out of the test's output.
    testing::internal::CaptureStderr();
    try {
        QXNetSetPropertiesCommandSrv b(a);
        FAIL() << "copied";
    } catch (const corvilo::QXException& e) {
        EXPECT_EQ(e.text(), "Copy constructor not supported by QXNetSetPropertiesCommandSrv class");
    }
    QXNetSetPropertiesCommandSrv c(manager);
    try {
        c = a;
        FAIL() << "assigned";
    } catch (const corvilo::QXException& e) {
        // The text is compared exactly, including the two spaces after "by".
        EXPECT_EQ(e.text(), "Operator '=' not supported by  QXNetSetPropertiesCommandSrv class");
    }
    testing::internal::GetCapturedStderr();
}
