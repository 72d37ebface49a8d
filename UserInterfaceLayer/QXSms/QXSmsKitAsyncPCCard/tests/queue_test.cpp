// The command queue on a fake state machine and a fake clock.
#include "enginefakes.h"

#include "smskit/SXRCommDeviceCommandQueue.h"

#include <gtest/gtest.h>

using namespace smskit;
using namespace smskit::queuekey;
using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// Drives the command queue by hand: the tests add entries made by the three small builders, report
// machine states as the device would, and compare the state the queue asks for next. The fixture
// is the queue's delegate, so results come back into its own lists, and notifications are noted by
// name. In these tests 1 stands for the open and ready port, 10 for a command that succeeded, 5
// for the reset after it and 0 for the closed port; negative states other than -6 are failures. A
// next command starts only once the machine is back at 1.
QVariantMap command(int state, const QString& step, int call = 0)
{
    return {{RequestedState, state}, {CallbackSignal, step}, {CallId, call}};
}
// A placeholder has no requested state, so the machine has nothing to perform for it and the queue
// stops there until it is replaced or dropped.
QVariantMap placeholder(int call = 0)
{
    return {{Placeholder, Placeholder}, {CallId, call}};
}
QVariantMap sequenceEnd(const QString& step, int call = 0)
{
    return {{SequenceFinished, SequenceFinished}, {CallbackSignal, step}, {CallId, call}};
}

// The fixture takes both delivery paths: plain results go to `results`, those for a named method
// to `named`, so a test can also prove that a result did not take the other path.
class Queue : public ::testing::Test, public CommandQueueDelegate {
protected:
    void SetUp() override
    {
        drainEvents();
        auto m = std::make_unique<FakeMachine>();
        // The raw pointer is taken before the move, as the queue owns the machine from then on; it
        // is valid only while `queue` lives.
        machine = m.get();
        queue = std::make_unique<SXRCommDeviceCommandQueue>(clock, std::move(m));
        queue->setDelegate(this);
        auto& centre = QXNotificationCenter::defaultCenter();
        for (const char* name : {kQueueEmptyNotification, kQueueConnectedNotification, kQueueDisconnectedNotification})
            centre.addObserver(this, name, nullptr, [this](const QXNotification& n) { posted << n.name; });
    }
    // The default centre outlives the fixture and the observer captures `this`, so a left-over
    // registration would write into a destroyed object.
    void TearDown() override { QXNotificationCenter::defaultCenter().removeObserver(this); }

    void commandResult(const QXNotification& n) override
    {
        EXPECT_EQ(n.sender, queue.get());
        results.push_back(n);
    }
    void performNamedMethod(const QString& method, const QVariantMap& result) override
    {
        named.emplace_back(method, result);
    }

    // Events are drained after the report, so the checks that follow see the queue's reaction even
    // where it goes through the event loop.
    void report(int state)
    {
        machine->report(state);
        drainEvents();
    }
    // The machine performs the head request and succeeds with `reply`; the reset follows.
    void succeed(const QString& reply)
    {
        // The reply has to be in place before 10 is reported. The final 1 ends the reset and
        // already starts the next entry, so after this call the last request may be that entry's.
        machine->text = reply;
        report(10);
        EXPECT_EQ(machine->lastRequest(), 5);
        report(1);
    }

    corvilo::FakeClock clock;
    FakeMachine* machine = nullptr;
    std::unique_ptr<SXRCommDeviceCommandQueue> queue;
    std::vector<QXNotification> results;
    std::vector<std::pair<QString, QVariantMap>> named;
    QStringList posted;
};

}  // namespace

TEST_F(Queue, OpensBeforeTheFirstCommandAndClosesFiveSecondsAfterIdle)
{
    queue->addCommand(command(11, "imsi"));
    EXPECT_EQ(machine->lastRequest(), 1);  // the port is closed: open first
    // -6 is reported while the port is still opening: the waiting command must not be sent yet, so
    // the open request remains the only one.
    report(-6);
    EXPECT_EQ(machine->requests.size(), 1u);
    report(1);
    EXPECT_TRUE(posted.contains(kQueueConnectedNotification));
    EXPECT_EQ(machine->lastRequest(), 11);
    succeed("\r\n262021234567890\r\n\r\nOK\r\n");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, "imsi");
    EXPECT_EQ(results[0].userInfo.value(CommandResult).toString(), "\r\n262021234567890\r\n\r\nOK\r\n");
    EXPECT_FALSE(results[0].userInfo.contains(CommandRawResult));
    EXPECT_TRUE(queue->isConnected());

    queue->addCommand(QVariantMap{{RequestedState, 0}});
    EXPECT_TRUE(queue->isEmpty());  // only the close request waits
    const size_t before = machine->requests.size();
    // Both sides of the limit are tested: nothing at 4999 ms, the close request at exactly 5000
    // ms.
    clock.advance(4999ms);
    EXPECT_EQ(machine->requests.size(), before);
    clock.advance(1ms);
    EXPECT_EQ(machine->lastRequest(), 0);
    report(0);
    EXPECT_TRUE(queue->entries().isEmpty());
    EXPECT_TRUE(posted.contains(kQueueDisconnectedNotification));
    EXPECT_TRUE(queue->isIdle());
}

TEST_F(Queue, AnEntryWithinTheDelayKeepsThePortOpen)
{
    // Setting the state directly skips the opening, so the first request is the entry's own.
    machine->current = 1;
    queue->addCommand(QVariantMap{{RequestedState, 0}});
    clock.advance(4000ms);
    queue->addCommand(command(12, "smsc"));
    EXPECT_EQ(machine->lastRequest(), 12);  // on the open port, the close request dropped
    EXPECT_EQ(queue->entries().size(), 1);
    // The dropped close request would have been due 1000 ms into this step; the unchanged last
    // request shows that its timer went with it.
    clock.advance(10000ms);
    EXPECT_EQ(machine->lastRequest(), 12);
}

TEST_F(Queue, PlaceholdersWaitForInsertCommand)
{
    machine->current = 1;
    queue->addCommands({command(14, "mem"), placeholder()});
    EXPECT_EQ(machine->lastRequest(), 14);
    queue->insertCommand(command(13, "wrong"));  // the head is no placeholder
    EXPECT_EQ(queue->entries().first().value(CallbackSignal).toString(), "mem");
    EXPECT_EQ(queue->entries().size(), 2);

    machine->text = "\r\nOK\r\n";
    report(10);  // result and reset
    ASSERT_EQ(results.size(), 1u);
    report(1);   // the queue waits at the placeholder
    EXPECT_EQ(machine->lastRequest(), 5);
    // Idle does not mean empty: the placeholder is still the head, but no command is running.
    EXPECT_TRUE(queue->isIdle());
    QVariantMap next = command(13, "mem2");
    next.insert(CommandCustom, "AT+CPMS=\"SM\",\"SM\",\"SM\"\r");
    // The command takes the placeholder's place and starts at once, because the machine is already
    // at 1.
    queue->insertCommand(next);
    EXPECT_EQ(machine->lastRequest(), 13);
    EXPECT_EQ(machine->requests.back().custom.toString(), "AT+CPMS=\"SM\",\"SM\",\"SM\"\r");
}

TEST_F(Queue, RemoveRestOfSequence)
{
    machine->current = 5;  // busy: nothing starts
    queue->addCommands({placeholder(), command(11, "a"), sequenceEnd("a-end"), command(12, "b")});
    // Everything up to and including the first sequence end goes, here three of the four entries,
    // and "b" stays.
    queue->removeRestOfCommandSequence();
    ASSERT_EQ(queue->entries().size(), 1);
    EXPECT_EQ(queue->entries().first().value(CallbackSignal).toString(), "b");
    queue->removeRestOfCommandSequence();  // no sequence end: everything goes
    EXPECT_TRUE(queue->entries().isEmpty());
}

// One reply gives two results: the first under the command's own name, the second under the name
// of the sequence end, which needs no request of its own.
TEST_F(Queue, SequenceEndDeliversTheLastReply)
{
    machine->current = 1;
    queue->addCommands({command(11, "a"), sequenceEnd("done")});
    succeed("");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].name, "done");
    EXPECT_EQ(results[1].userInfo.value(CommandResult).toString(), "ok");
    EXPECT_TRUE(queue->entries().isEmpty());
}

// Error 330 has an outcome value of its own, while 500 falls back to the general one, for which
// the key CommandError is also the value.
TEST_F(Queue, CommandErrorsEndOnlyTheirEntry)
{
    machine->current = 1;
    queue->addCommands({command(24, "send"), command(24, "send2"), command(11, "after")});
    machine->text = "\r\n+CMS ERROR: 330\r\n";
    report(-4);
    report(1);
    machine->text = "\r\n+CMS ERROR: 500\r\n";
    report(-4);
    report(1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].userInfo.value(CommandError).toString(), WrongServiceCenter);
    EXPECT_EQ(results[1].userInfo.value(CommandError).toString(), CommandError);
    EXPECT_EQ(machine->lastRequest(), 11);  // the rest still runs
}

TEST_F(Queue, ConnectionLevelFailuresEndEveryEntry)
{
    struct Row {
        int state;
        const char* key;  // nullptr: no outcome key
    };
    for (const Row& row : {Row{-8, nullptr}, Row{-3, ConnectionError}, Row{-5, ConnectionError},
                           Row{-7, LgAppConflict}}) {
        // The rows share one fixture, so each starts with no results and an open port, and ends by
        // reporting the close.
        results.clear();
        machine->current = 1;
        queue->addCommands({command(11, "a"), command(12, "b"), QVariantMap{{RequestedState, 0}}});
        report(row.state);
        // Only the head entry gets a result; "b" and the close request vanish without one.
        ASSERT_EQ(results.size(), 1u) << row.state;
        const QVariantMap& r = results[0].userInfo;
        EXPECT_EQ(results[0].name, "a");
        for (const char* key : {CommandResult, CommandError, ConnectionError, LgAppConflict})
            EXPECT_EQ(r.contains(key), row.key && QLatin1String(key) == QLatin1String(row.key)) << row.state << key;
        EXPECT_TRUE(queue->entries().isEmpty());
        EXPECT_EQ(machine->lastRequest(), 0);
        report(0);
    }
}

TEST_F(Queue, IsEmptyWhileOpening)
{
    queue->addCommand(command(11, "a"));
    EXPECT_FALSE(queue->isEmpty());
    // No report is sent here, so the answer changes with the machine's state alone: the entry is
    // still queued.
    machine->current = -6;
    EXPECT_TRUE(queue->isEmpty());
}

TEST_F(Queue, ResultsToANamedMethod)
{
    machine->current = 1;
    QVariantMap e = command(11, "a");
    e.insert(CallbackSelString, "gotImsi");
    QVariantMap notText = command(12, "b");
    // A number could be converted to text, yet it is not taken as a method name: that result
    // reaches neither list.
    notText.insert(CallbackSelString, 7);
    queue->addCommands({e, notText});
    succeed("\r\nX\r\n\r\nOK\r\n");
    succeed("\r\nOK\r\n");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].first, "gotImsi");
    EXPECT_EQ(named[0].second.value(CommandResult).toString(), "\r\nX\r\n\r\nOK\r\n");
    EXPECT_TRUE(results.empty());
}

TEST_F(Queue, FullStopIgnoresReportsUntilTheNextEntry)
{
    machine->current = 1;
    queue->addCommands({command(11, "a"), command(12, "b")});
    queue->fullStop();
    EXPECT_EQ(machine->fullStops, 1);
    EXPECT_TRUE(queue->entries().isEmpty());
    const size_t before = machine->requests.size();
    report(-8);  // the command timer still fires
    EXPECT_EQ(machine->requests.size(), before);
    EXPECT_TRUE(results.empty());
    // The next entry finds the machine left at -8: it is closed again and the entry opens the port.
    queue->addCommand(command(11, "c"));
    EXPECT_EQ(machine->fullStops, 2);
    EXPECT_EQ(machine->lastRequest(), 1);
}

TEST_F(Queue, AFailedStageDropsOnlyItsOwnCallsPlaceholder)
{
    machine->current = 1;
    queue->addCommands({command(14, "mem", 1), placeholder(1)});
    queue->addCommand(command(11, "imsi", 2));
    machine->text = "\r\n+CPMS: \"ME\",\"MT\",\"SM\"\r\n\r\nOK\r\n";
    // The result is out but the reset still runs, which leaves the placeholder as head with "imsi"
    // behind it.
    report(10);
    queue->dropPlaceholderOfCall(2);  // not the waiting call's
    EXPECT_EQ(queue->entries().size(), 2);
    queue->dropPlaceholderOfCall(1);
    ASSERT_EQ(queue->entries().size(), 1);
    report(1);
    EXPECT_EQ(machine->lastRequest(), 11);  // the queue goes on

    // With a sequence end, the rest of that call goes through it; a later call stays.
    queue->addCommands({placeholder(3), command(24, "x", 3), sequenceEnd("x-end", 3), command(12, "later", 4)});
    succeed("\r\nOK\r\n");  // finishes "imsi"; the queue now waits at call 3's placeholder
    // The placeholder, "x" and "x-end" go together, and as the port is ready "later" starts at
    // once.
    queue->dropPlaceholderOfCall(3);
    EXPECT_EQ(machine->lastRequest(), 12);
    ASSERT_EQ(queue->entries().size(), 1);
    EXPECT_EQ(queue->entries().first().value(CallbackSignal).toString(), "later");
}
