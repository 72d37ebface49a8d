// The request state machine on a fake port and a fake clock.
#include "enginefakes.h"

#include "smskit/SXRStateMachine.h"

#include "corvilo/QXNotificationCenter.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace smskit;
using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// The fixture is the machine's delegate itself: each report appends the state the machine has at
// delivery to seen. Time comes from the fake clock and the port from the factory below, so a test
// moves the machine only through requests, clock steps and port callbacks.
class Machine : public ::testing::Test, public StateMachineDelegate {
protected:
    void SetUp() override
    {
        // Whatever is still queued runs here, before the delegate is set, so it cannot add states
        // to this test's record.
        drainEvents();
        ASSERT_TRUE(node.open());  // stands for the device node: it must exist
        machine.setDelegate(this);
        machine.setDeviceType(SXRStateMachine::kSerialModemPort);
        machine.setFilename(node.fileName());
    }
    void machineStateChanged() override { seen.push_back(machine.state()); }

    // Requests, then runs the queued reports; the states the delegate heard since.
    std::vector<int> request(int n, const QVariant& custom = QVariant())
    {
        // Cleared before the request, so the result also holds a state that is reported at once
        // and not through the event loop.
        seen.clear();
        machine.requestState(n, custom);
        drainEvents();
        return seen;
    }
    std::vector<int> advance(corvilo::Millis by)
    {
        seen.clear();
        // Advancing the clock alone is not enough for the record: reports queued by a timer reach
        // the delegate only in drainEvents.
        clock.advance(by);
        drainEvents();
        return seen;
    }
    std::vector<int> arrive(const QString& text)
    {
        seen.clear();
        port->arrive(text);
        drainEvents();
        return seen;
    }
    // Opens the port; the init reply makes it idle.
    void open(const QString& family = QStringLiteral("hv"))
    {
        machine.setFamily(family);
        // The first request only makes the port and starts opening it; the state stays at -6 until
        // the port's callback arrives.
        ASSERT_EQ(request(1), std::vector<int>{-6});
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->calls, QStringList{"open"});
        // The fake port does not report its opening by itself, so the test plays that part.
        port->delegate->sxrGeneralCommDeviceOpenSuccessful();
        drainEvents();
        // The lg2 family gets no init command, so there is no reply to feed and the machine is
        // idle after the callback.
        if (family != QLatin1String("lg2")) {
            ASSERT_EQ(arrive("\r\nOK\r\n"), std::vector<int>{1});
        }
        ASSERT_EQ(machine.state(), 1);
        // The opening traffic is dropped, so tests can compare calls with exactly what their own
        // requests cause.
        port->calls.clear();
    }

    QTemporaryFile node;
    corvilo::FakeClock clock;
    // Not owned: the machine holds the port, so this pointer dangles once the machine releases it.
    // Tests that expect the release watch a destroyed flag instead.
    FakePort* port = nullptr;
    int portsMade = 0;
    // Declared after clock, port and portsMade because it refers to them: they are built before it
    // and outlive it.
    SXRStateMachine machine{clock, [this](const QString&) {
                                auto p = std::make_unique<FakePort>();
                                port = p.get();
                                ++portsMade;
                                return p;
                            }};
    std::vector<int> seen;
};

}  // namespace

TEST_F(Machine, BadRequestsGiveMinusTwo)
{
    open();
    // 24 and 13 are refused here only for want of a custom text; 24 with a text is sent at the end
    // of this test.
    for (int n : {51, 60, 39, 2, 41, 24, 13})
        EXPECT_EQ(request(n), std::vector<int>{-2}) << n;
    EXPECT_EQ(request(11, QVariant(42)), std::vector<int>{-2});  // neither text nor data
    // A refused request must leave the port untouched, and the next valid one must still go
    // through from -2.
    EXPECT_TRUE(port->calls.isEmpty());
    EXPECT_EQ(request(24, QStringLiteral("AT+CMGD=1\r")), std::vector<int>{});
    EXPECT_EQ(port->calls, QStringList{"send:AT+CMGD=1\r"});
}

TEST_F(Machine, FixedCommands)
{
    open();
    struct Row {
        int request;
        QVariant custom;
        const char* sent;
    };
    const Row rows[] = {
        {11, {}, "AT+CIMI\r"},          {12, {}, "AT+CSCA?\r"},           {15, {}, "AT+CMGL=0\r"},
        {16, {}, "AT+CMGL=1\r"},        {17, {}, "AT+CMGL=2\r"},          {18, {}, "AT+CMGL=3\r"},
        {19, {}, "AT+CPMS=\"MT\"\r"}, {20, {}, "AT+CPMS=\"SM\"\r"},   {21, {}, "AT+CPMS=\"ME\"\r"},
        {22, {}, "AT+CMGF=0\r"},        {23, {}, "AT+CPMS?\r"},           {29, {}, "AT+CPBS=\"SM\"\r"},
        {40, {}, "AT+CPBS=\"ME\"\r"}, {30, {}, "AT+CPBR=?\r"},          {31, {}, "AT+CSCS?\r"},
        {34, {}, "AT+CSCS=?\r"},        {37, {}, "AT\r"},                 {42, {}, "AT\r"},
        {42, QStringLiteral("AT+CGMI\r"), "AT+CGMI\r"},                   {44, {}, "AT\r"},
        {44, QStringLiteral("AT+CGMI\r"), "AT\r"},  // a text is not what 44 sends
        {43, {}, "AT\r"},
    };
    for (const Row& row : rows) {
        port->calls.clear();
        // No reply is fed for any row, so 5 ends the previous command first. What 5 itself does on
        // the port is cleared again, leaving one call to compare.
        request(5);
        port->calls.clear();
        request(row.request, row.custom);
        EXPECT_EQ(port->calls, QStringList{QStringLiteral("send:") + QLatin1String(row.sent)}) << row.request;
    }
}

TEST_F(Machine, OpeningNeedsAnExistingSerialNode)
{
    machine.setDeviceType(-1);
    EXPECT_EQ(request(1), std::vector<int>{-3});
    machine.setDeviceType(SXRStateMachine::kSerialModemPort);
    machine.setFilename(node.fileName() + QStringLiteral(".gone"));
    EXPECT_EQ(request(1), std::vector<int>{-3});
    // Both refusals come before the factory is asked: neither a wrong device type nor a missing
    // node may create a port.
    EXPECT_EQ(portsMade, 0);
}

TEST_F(Machine, OpensSendsTheInitCommandAndBecomesIdle)
{
    open();
    EXPECT_EQ(machine.requestedState(), 1);
    // Sending a command reports nothing; state 10 is heard only when the reply is complete.
    EXPECT_EQ(request(11), std::vector<int>{});
    EXPECT_EQ(port->calls, QStringList{"send:AT+CIMI\r"});
    EXPECT_EQ(arrive("\r\n262021234567890\r\n\r\nOK\r\n"), std::vector<int>{10});
    EXPECT_EQ(machine.buffer(), "\r\n262021234567890\r\n\r\nOK\r\n");
    EXPECT_EQ(request(5), std::vector<int>{1});
    EXPECT_TRUE(port->calls.contains("reset"));
    bool destroyed = false;
    // The flag lives in the test, since the port may not be read after request 0 has destroyed it.
    port->destroyed = &destroyed;
    EXPECT_EQ(request(0), std::vector<int>{0});
    EXPECT_TRUE(destroyed);
}

TEST_F(Machine, InitCommandOfTheFamilyAndLg2WithoutCommand)
{
    machine.setFamily("ardeno");
    request(1);
    // Set after the port exists but before it reports success, so the machine has to ask the port
    // for its init text at that moment.
    port->init = QStringLiteral("ATE0_OSSYS=0\r");
    port->delegate->sxrGeneralCommDeviceOpenSuccessful();
    EXPECT_EQ(port->calls.last(), "send:ATE0_OSSYS=0\r");
}

TEST_F(Machine, Lg2IsOpenAtOnceAndFramesDataCommands)
{
    open("lg2");
    EXPECT_TRUE(port->calls.isEmpty());
    request(44, QByteArray("\x10", 1));  // the first binary command loses its first byte
    request(44, QByteArray("AB"));
    // The first request has only one byte, which is dropped, so its frame carries no payload. The
    // second keeps both bytes: 41 42 in the frame is AB.
    EXPECT_EQ(port->calls, QStringList({"data:830006700003", "data:83000a700007ff41427e"}));
    // A binary LG command waits for its answer as the handshake does: its time-out is a conflict.
    request(49, QByteArray("AB"));
    EXPECT_EQ(port->calls.last(), "data:83000a700007ff41427e");
    EXPECT_EQ(advance(5000ms), std::vector<int>{-7});
}

TEST_F(Machine, SilentInitEndsInTimeOut)
{
    ASSERT_EQ(request(1), std::vector<int>{-6});
    port->delegate->sxrGeneralCommDeviceOpenSuccessful();
    EXPECT_EQ(port->calls.last(), "send:ATE0\r");
    EXPECT_EQ(advance(4999ms), std::vector<int>{});
    // The limit is exactly 5000 ms: nothing at 4999, then -8 with the last millisecond.
    EXPECT_EQ(advance(1ms), std::vector<int>{-8});
}

TEST_F(Machine, OpenFailureReleasesThePort)
{
    request(1);
    bool destroyed = false;
    port->destroyed = &destroyed;
    seen.clear();
    port->delegate->sxrGeneralCommDeviceOpenFailed();
    drainEvents();
    EXPECT_EQ(seen, std::vector<int>{-3});
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(machine.port(), nullptr);
}

TEST_F(Machine, ReplyShapes)
{
    open();
    struct Row {
        std::vector<const char*> pieces;
        std::vector<int> states;  // heard after the last piece
        const char* buffer;
    };
    // In order: a ^RSSI line is cut from the buffer, even when its number is split over two reads;
    // an error ends the reply and stays readable; the "> " prompt ends a reply without OK; an OK
    // with more text behind it does not end the reply, only one at the end does.
    const Row rows[] = {
        {{"\r\n^RSSI:18\r\n\r\nOK\r\n"}, {10}, "\r\nOK\r\n"},
        {{"\r\n^RSSI:1", "8\r\n\r\nOK\r\n"}, {10}, "\r\nOK\r\n"},
        {{"\r\n+CMS ERROR: 330\r\n"}, {-4}, "\r\n+CMS ERROR: 330\r\n"},
        {{"\r\n> "}, {10}, "\r\n> "},
        {{"OK\r\nmore", "\r\nOK\r\n"}, {10}, "OK\r\nmore\r\nOK\r\n"},
    };
    for (const Row& row : rows) {
        // Leaves the last row's result state and its text behind, so the buffer compared below
        // holds this row's pieces alone.
        request(5);
        request(13, QStringLiteral("AT+X\r"));
        port->calls.clear();
        // Runs over all pieces but the last. A row with one piece skips the loop, as its piece is
        // already the complete reply.
        for (size_t i = 0; i + 1 < row.pieces.size(); ++i) {
            EXPECT_EQ(arrive(row.pieces[i]), std::vector<int>{}) << row.pieces[i];
            EXPECT_EQ(port->calls.last(), "read");  // incomplete: reading goes on
        }
        EXPECT_EQ(arrive(row.pieces.back()), row.states) << row.pieces.back();
        EXPECT_EQ(machine.buffer(), QString::fromLatin1(row.buffer));
    }
}

TEST_F(Machine, ErrorsAreHeardAtOnce)
{
    open();
    request(12);
    seen.clear();
    // Fed to the port directly, because the arrive helper would drain the event queue and hide a
    // late report.
    port->arrive("\r\nERROR\r\n");
    EXPECT_EQ(seen, std::vector<int>{-4});  // before any event loop turn
}

TEST_F(Machine, TimeOutsFollowRequestsTwentySevenAndTwentyEight)
{
    open();
    EXPECT_EQ(request(11), std::vector<int>{});
    EXPECT_EQ(advance(5000ms), std::vector<int>{-8});

    request(5);
    // 27 raises the command time-out from 5 to 60 seconds and 28 sets it back. Both report 10
    // after 3 seconds without any reply, and the setting survives request 5.
    EXPECT_EQ(request(27), std::vector<int>{});
    EXPECT_EQ(advance(3000ms), std::vector<int>{10});
    request(5);
    request(11);
    EXPECT_EQ(advance(59999ms), std::vector<int>{});
    EXPECT_EQ(advance(1ms), std::vector<int>{-8});

    request(5);
    request(28);
    EXPECT_EQ(advance(3000ms), std::vector<int>{10});
    request(5);
    request(11);
    EXPECT_EQ(advance(5000ms), std::vector<int>{-8});

    for (int n : {46, 47, 48}) {
        request(5);
        request(n);
        // 46, 47 and 48 are plain waits of 1, 2 and 3 seconds. For 47 this advances (47 - 45) *
        // 1000 - 1 = 1999 ms, and the next millisecond completes it.
        EXPECT_EQ(advance(corvilo::Millis((n - 45) * 1000 - 1)), std::vector<int>{}) << n;
        EXPECT_EQ(advance(1ms), std::vector<int>{10}) << n;
    }
}

TEST_F(Machine, LgHandshakeTimesOutAsConflictForGood)
{
    open();
    request(11);
    EXPECT_EQ(advance(5000ms), std::vector<int>{-8});
    request(5);
    request(45);
    EXPECT_EQ(port->calls.last(), "send:at$lgapp=1\r");
    EXPECT_EQ(advance(5000ms), std::vector<int>{-7});
    request(5);
    request(11);
    // Before the handshake the same command timed out with -8. After it the code stays -7, even
    // though request 5 came in between.
    EXPECT_EQ(advance(5000ms), std::vector<int>{-7});
}

TEST_F(Machine, MemoryListWaitsHalfASecond)
{
    open();
    request(14);
    EXPECT_TRUE(port->calls.isEmpty());
    advance(499ms);
    // The command is held back for exactly 500 ms, so the port has seen nothing at 499.
    EXPECT_TRUE(port->calls.isEmpty());
    advance(1ms);
    EXPECT_EQ(port->calls, QStringList{"send:AT+CPMS=?\r"});
}

TEST_F(Machine, SimpleAnswerTakesWhatCameWithinOneSecond)
{
    open();
    request(43, QStringLiteral("AT+CGMI\r"));
    // Unlike other commands, 43 does not finish at the final OK; it collects text until its second
    // is over and then reports 10.
    EXPECT_EQ(arrive("\r\nhuawei\r\n\r\nOK\r\n"), std::vector<int>{});  // the window is still open
    EXPECT_EQ(advance(1000ms), std::vector<int>{10});
    EXPECT_EQ(machine.buffer(), "\r\nhuawei\r\n\r\nOK\r\n");
}

TEST_F(Machine, RequestTwentyFiveResetsThePortOnItsReply)
{
    open();
    request(25, QStringLiteral("AT+CMGS=20\r"));
    EXPECT_EQ(arrive("\r\n> "), std::vector<int>{10});
    // The reset has to be the last call, so it follows the reply and not the sending.
    EXPECT_EQ(port->calls.last(), "reset");
}

TEST_F(Machine, FullStopIsSilentButTheCommandTimerStillFires)
{
    open();
    request(11);
    bool destroyed = false;
    port->destroyed = &destroyed;
    seen.clear();
    machine.fullStop();
    drainEvents();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(machine.state(), 0);
    EXPECT_TRUE(destroyed);
    // The 5 second timer started by request 11 outlives the port, so a delegate can still hear -8
    // after the state was 0.
    EXPECT_EQ(advance(5000ms), std::vector<int>{-8});
}

TEST_F(Machine, InitTextsArePostedAsNotifications)
{
    open();
    QStringList texts;
    // The observer holds a reference to the local texts, so it must be removed before the test
    // ends. Naming the machine as sender keeps out notes of other machines.
    QXNotificationCenter::defaultCenter().addObserver(
        this, "SXRStateMachineHumanReadableInitStateString", &machine,
        [&](const QXNotification& n) { texts << n.userInfo.value("SXRStateMachineHumanReadableInitStateString").toString(); });
    port->delegate->sxrGeneralCommDeviceInitStateString(QStringLiteral("searching."));
    // Not a text, so no notification may follow: the list below has one entry. It is complete
    // without draining events, so posting happens within the call.
    port->delegate->sxrGeneralCommDeviceInitStateString(QVariant(3));
    QXNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(texts, QStringList{"searching."});
}
