// The command device's calling convention and reporting, over its queue on a fake machine.
#include "enginefakes.h"

#include "smskit/SXRCommDevice.h"

#include <gtest/gtest.h>

using namespace smskit;
using namespace enginetest;

namespace {

// A fake state machine takes the place of the port, so each test plays the modem's side itself: it
// calls the device, checks the number of the request handed down, and answers through finish().
// The device owns the queue and the queue owns the machine, so the machine pointer here is only
// borrowed and ends with the device.
class CommDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events left over from an earlier test are delivered now, before there is a device they
        // could reach.
        drainEvents();
        auto m = std::make_unique<FakeMachine>();
        // The pointer is taken before the machine is moved into the queue, since the unique
        // pointer is empty afterwards.
        machine = m.get();
        // State 1 is also where finish() returns the machine to; from it a request goes straight
        // down without an opening step.
        machine->current = 1;
        device = std::make_unique<SXRCommDevice>(clock, std::make_unique<SXRCommDeviceCommandQueue>(clock, std::move(m)));
    }
    SmsInvocation recorder()
    {
        return SXRCommDevice::getInvocation([this](const QXNotification& n) { reports.push_back(n); });
    }
    // The machine finishes the head request with `state` and the reply text, then resets.
    void finish(int state, const QString& reply = {})
    {
        // The text is set before the state is reported, because the queue may read the reply while
        // it handles the report.
        machine->text = reply;
        machine->report(state);
        drainEvents();
        // After some outcomes the queue asks for request 5 first. Reporting state 1 answers it and
        // lets the next entry go down; without that, a script of several steps would stop here.
        if (machine->lastRequest() == 5) {
            machine->report(1);
            drainEvents();
        }
    }

    // The device is built on this clock, so the clock is declared first and destroyed last.
    corvilo::FakeClock clock;
    FakeMachine* machine = nullptr;
    std::unique_ptr<SXRCommDevice> device;
    std::vector<QXNotification> reports;
};

}  // namespace

TEST_F(CommDevice, ReportFormsByOutcome)
{
    struct Row {
        int state;
        const char* reply;
        QVariantMap expected;
    };
    // The expected maps are compared whole, so an additional key in a report fails a row too.
    const QVariantMap failed{{commkey::CommandReturnedError, commkey::CommandReturnedError},
                             {commkey::CommandStep, step::GetImsi}};
    const QVariantMap lost{{commkey::ConnectionError, commkey::ConnectionError}, {commkey::CommandStep, step::GetImsi}};
    // State 10 carries the reply with its line ends and OK removed, -4 and -2 are failures of the
    // command, -3 and -5 a lost connection, and -8 gives a report with no content. Thus a caller
    // can tell an empty value from no outcome at all.
    const Row rows[] = {
        {10, "\r\n262021234567890\r\n\r\nOK\r\n", {{commkey::ReturnValue, "262021234567890"}}},
        {10, "\r\nOK\r\n", {{commkey::ReturnValue, ""}}},  // the empty IMSI of an odd reply
        {-4, "\r\n+CMS ERROR: 330\r\n", failed},           // no wrong-service-centre form for the caller
        {-2, "", failed},
        {-3, "", lost},
        {-5, "", lost},
        {-8, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        reports.clear();
        // The row before may have ended in a lost connection, so the machine is put back to state
        // 1 by hand.
        machine->current = 1;
        device->getImsi(recorder());
        ASSERT_EQ(machine->lastRequest(), 11);
        finish(row.state, QString::fromLatin1(row.reply));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].name, step::GetImsi);
        EXPECT_EQ(reports[0].sender, device.get());
        EXPECT_EQ(reports[0].userInfo, row.expected);
    }
}

TEST_F(CommDevice, ABrokenInvocationReportsNothing)
{
    // CommandInfo normally holds the invocation to call. The three calls below put a text, a
    // number and a real invocation there.
    QVariantMap e{{queuekey::CommandResult, "x"}};
    e.insert(commkey::CommandInfo, QStringLiteral("never again"));
    // A text where the method belongs is a programming error: an assertion, never a throw.
#ifdef QT_NO_DEBUG
    device->returnResult("x", QXNotification{step::GetImsi, nullptr, e});
#else
    // The death test runs in a child process, so the reports of this test stay untouched; the
    // message has to contain the offending text.
    EXPECT_DEATH(device->returnResult("x", QXNotification{step::GetImsi, nullptr, e}), "never again");
#endif
    // A number is passed over in silence, and only the real invocation afterwards accounts for the
    // single report.
    e.insert(commkey::CommandInfo, 5);
    device->returnResult("x", QXNotification{step::GetImsi, nullptr, e});
    e.insert(commkey::CommandInfo, QVariant::fromValue(recorder()));
    device->returnResult("x", QXNotification{step::GetImsi, nullptr, e});
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(CommDevice, CloseRespectsStayConnectedOnPortKindOne)
{
    // The wish to stay connected holds for port kind 1 only: there close() queues nothing, while
    // kind 2 queues the request with the flag still set. The argument travels with it as the
    // signal for its end.
    device->setStayConnected(true);
    device->setType(1);
    device->close(QVariant());
    EXPECT_TRUE(device->commandQueue().entries().isEmpty());
    device->setType(2);
    device->close(QStringLiteral("finished"));
    ASSERT_EQ(device->commandQueue().entries().size(), 1);
    EXPECT_EQ(device->commandQueue().entries().first().value(commkey::RequestFinishedSignal).toString(), "finished");
}

TEST_F(CommDevice, NotFinishedYetPostsOnceTheQueueEmpties)
{
    // On an empty queue the answer is no, and nothing will be posted later.
    EXPECT_FALSE(device->notFinishedYet());
    int finished = 0;
    QXNotificationCenter::defaultCenter().addObserver(this, kFinishedQueueNotification, device.get(),
                                                      [&](const QXNotification&) { ++finished; });
    device->getImsi(recorder());
    // This question while work is pending is what orders the notification. The second request
    // below is not preceded by one, so the count stays at 1.
    EXPECT_TRUE(device->notFinishedYet());
    finish(10, "\r\n1\r\n\r\nOK\r\n");
    EXPECT_EQ(finished, 1);
    device->getImsi(recorder());
    finish(10, "\r\n1\r\n\r\nOK\r\n");
    EXPECT_EQ(finished, 1);  // observed once per question
    // The observer refers to the local counter, so it must be gone before the test returns.
    QXNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(CommDevice, MemoryScriptFillsItsPlaceholder)
{
    device->setPreferredSmsMemory(recorder());
    // Request 14 asks for the lists. Its reply decides the text of request 13, which had been
    // queued without one.
    ASSERT_EQ(machine->lastRequest(), 14);
    finish(10, "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n");
    ASSERT_EQ(machine->lastRequest(), 13);
    EXPECT_EQ(machine->requests.back().custom.toString(), "AT+CPMS=\"ME\",\"ME\",\"ME\"\r");
    // The first step succeeded, but a script reports only at its end, so nothing may have arrived
    // yet.
    EXPECT_TRUE(reports.empty());
    // An error in the second step is reported once, under the name of that step.
    finish(-4, "\r\nERROR\r\n");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, step::SetPreferredSmsMemory2);
    EXPECT_TRUE(reports[0].userInfo.contains(commkey::CommandReturnedError));
}

TEST_F(CommDevice, DictionaryReports)
{
    // The request itself is the source of the report: the callback signal becomes the step, the
    // result becomes the return value, and the internal key does not reach the receiver.
    QVariantMap request{{queuekey::CallbackSignal, "step"},
                        {queuekey::CommandResult, "value"},
                        {commkey::CommandInfo, QVariant::fromValue(recorder())}};
    device->returnOkResultforCommandRequest(request);
    device->returnProgressforCommandRequest(request, 1, 3);
    device->returnProgressforCommandRequest(request, 1, 0);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].userInfo.value(commkey::CommandStep).toString(), "step");
    EXPECT_EQ(reports[0].userInfo.value(commkey::ReturnValue).toString(), "value");
    EXPECT_FALSE(reports[0].userInfo.contains(queuekey::CallbackSignal));
    EXPECT_EQ(reports[1].userInfo.value(commkey::CommandStep).toString(), "progress");
    // One of three is 33.33 percent and is reported as 33.0, a whole number held in a double. A
    // total of zero gives 0.0 and no division.
    EXPECT_EQ(reports[1].userInfo.value(commkey::ReturnValue), QVariant(33.0));
    EXPECT_EQ(reports[2].userInfo.value(commkey::ReturnValue), QVariant(0.0));
}

// The inbox read takes no more messages from a memory than the size its selection announced;
// a selection that announces none leaves the listing whole.
TEST_F(CommDevice, InboxListingsStopAtTheSizeTheMemoryAnnounced)
{
    // The index also ends the message line, so every entry of a listing differs from the others.
    const auto listing = [](int from, int to) {
        QString reply = QStringLiteral("\r\n");
        for (int i = from; i <= to; ++i)
            reply += QStringLiteral("+CMGL: %1,1,,5\r\n07911326040000F0%1\r\n").arg(i);
        return reply + QStringLiteral("\r\nOK\r\n");
    };
    // The selection answers with pairs of used and total places, so 1,3 announces a size of 3 and
    // three of the six messages are taken. Without such numbers all six remain; the two that both
    // listings contain do not make eight.
    const std::pair<const char*, int> rows[] = {{"\r\n+CPMS: 1,3,1,3,1,3\r\n\r\nOK\r\n", 3}, {"\r\nOK\r\n", 6}};
    for (const auto& [selected, taken] : rows) {
        SCOPED_TRACE(selected);
        reports.clear();
        device->getMessagesInbox(recorder());
        ASSERT_EQ(machine->lastRequest(), 14);
        finish(10, "\r\n+CPMS: (\"SM\"),(\"SM\"),(\"SM\")\r\n\r\nOK\r\n");
        ASSERT_EQ(machine->lastRequest(), 22);
        // The steps depend on each other, so each request is checked before it is answered: the
        // memories, request 22, the selection with request 38, then the two listings with 15 and
        // 16.
        finish(10, "\r\nOK\r\n");
        ASSERT_EQ(machine->lastRequest(), 38);
        finish(10, QString::fromLatin1(selected));
        ASSERT_EQ(machine->lastRequest(), 15);
        finish(10, listing(1, 2));
        ASSERT_EQ(machine->lastRequest(), 16);
        finish(10, listing(1, 6));
        ASSERT_EQ(reports.size(), 1u);
        const auto list = reports[0].userInfo.value(commkey::ReturnValue).value<PduListRef>();
        // A return value of another type would give a null reference here, so it is checked before
        // use.
        ASSERT_TRUE(list);
        EXPECT_EQ(list->liste().length(), taken);
    }
}
