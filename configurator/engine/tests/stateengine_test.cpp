// The timed AT state engine: against the modem simulator, and tick by tick on a pseudo-terminal.
#include "engine_fixture.h"

#include "cvl/stateengine.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Keeps the results in order, so a test can check how often the hook ran as well as what it was
// given.
class CountingResult : public StateResultHook {
public:
    void handleStateResult(const QString& result) override { results.append(result); }
    QStringList results;
};

// Notes the mode of port 2 at the moment of the call, because a check after the call could not
// tell which came first.
class CountingTimeout : public StateControlerTimeoutHook {
public:
    void handleTimeOut() override
    {
        ++calls;
        portActiveAtCall = Fenster1().Serial1(2)->mControlerActive;
    }
    int calls = 0;
    // Starts as true, so a hook that never ran cannot pass for one that found the port released.
    bool portActiveAtCall = true;
};

class StateEngineTest : public EngineTest {
protected:
    // The port in state-engine mode, as the operator selection puts it.
    void enterStateEngineMode()
    {
        // The order matters: initStatedSerial does nothing while the main window is hidden. The
        // last assertion stops the helper if the switch did not happen.
        ASSERT_TRUE(Communication::F_Port_On());
        MainWindow().setVisible(true);
        port().initStatedSerial();
        ASSERT_TRUE(port().mControlerActive);
    }
    // The network list as the operator selection asks it.
    StateList networkListStates(const std::shared_ptr<StateResultHook>& hook)
    {
        auto first = std::make_shared<KlStateATcommand>(&port(), 80, QStringLiteral("AT+cops=0"));
        auto second = std::make_shared<KlStateATcommand>(&port(), 110, QStringLiteral("AT+COPS=?"));
        // Only the second state reports a result, so the OK of the first command does not show up
        // as a network list.
        second->setResultHook(hook);
        for (const auto& s : {first, second})
            s->setReplyHook(&MainWindow().EditFieldTerminaloutput());
        return {first, second};
    }
};

TEST_F(StateEngineTest, TwoStatesGiveTheWholeListReplyOnceAndThePortGoesBackToTheSequencer)
{
    EngineClock::setTimeScale(0.005);
    startSimFile("pin-locked-sim.json");
    // rfind with position 0 looks at the start of the text only, so this asks whether the answer
    // begins with OK.
    ASSERT_EQ(sim.control("state").rfind("OK", 0), 0u);
    enterStateEngineMode();
    // The SIM is unlocked first, outside the engine.
    port().write(QStringLiteral("AT+CPIN=\"1234\"\r"));
    ASSERT_TRUE(runUntil([&] { return port().BytesAvailable() > 0 && received().size() == 1; }));
    // Lets the rest of the PIN reply arrive, and ReadAll then discards it. An OK left in the
    // buffer would complete the first state before its command was sent.
    runFor(30);
    port().ReadAll();

    auto result = std::make_shared<CountingResult>();
    auto timeout = std::make_shared<CountingTimeout>();
    KlStateControlerSerial controller;
    controller.initKlStateControlerSerial(networkListStates(result), 300);
    controller.setTimeOutHook(timeout);
    controller.start();
    ASSERT_TRUE(runUntil([&] { return !result->results.isEmpty(); }, 5000));
    // Time for a second result or a late time-out to show, before the counts are checked.
    runFor(100);

    ASSERT_EQ(result->results.size(), 1);
    const QString& list = result->results.first();
    EXPECT_TRUE(list.contains(QStringLiteral("+COPS: ("))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("\"E-Plus\"")));
    EXPECT_TRUE(list.contains(QStringLiteral("\"brennvik.de\"")));
    EXPECT_TRUE(list.endsWith(QStringLiteral("OK\r\n")));
    // mid(1) leaves out the PIN command that the test sent itself.
    EXPECT_EQ(received().mid(1), (QStringList{QStringLiteral("AT+cops=0"), QStringLiteral("AT+COPS=?")}));
    // Two states, with indexes 0 and 1, so an index of 2 means that the list has been worked
    // through.
    EXPECT_EQ(controller.getStateIndex(), 2);
    EXPECT_EQ(controller.mActionTimer->Mode(), 0);
    EXPECT_EQ(controller.mStopTimer->Mode(), 0);
    EXPECT_EQ(timeout->calls, 0);
    // On completion the controller lets go of the hook, so a late timer has nothing left to call.
    EXPECT_FALSE(controller.mTimeOutHook);

    // Complete: the port is back with the sequencer, whose next reply reaches its phase.
    EXPECT_FALSE(port().mControlerActive);
    // Makes phase 1 the current one, so that the reply to the next command is counted as its call.
    Communication::SetBefehl(1);
    port().write(QStringLiteral("AT\r"));
    ASSERT_TRUE(runUntil([&] { return engine->callsOf(1) == 1; }));
    EXPECT_EQ(engine->calls.last().response, QStringLiteral("SERIALDATA"));
    EXPECT_EQ(timeout->calls, 0) << "never after completion";
}

TEST_F(StateEngineTest, ASilentModemCallsTheTimeOutHookExactlyOnce)
{
    // At this scale the stop time-out of 300 seconds is over after about 600 ms, well within the
    // 5000 ms allowed below.
    EngineClock::setTimeScale(0.002);
    startSim(scenarioJson(R"("defaults": {"echo": false}, "faults": [{"match": ".*", "kind": "silence"}])"));
    enterStateEngineMode();
    auto result = std::make_shared<CountingResult>();
    auto timeout = std::make_shared<CountingTimeout>();
    KlStateControlerSerial controller;
    controller.initKlStateControlerSerial(networkListStates(result), 300);
    controller.setTimeOutHook(timeout);
    controller.start();
    ASSERT_TRUE(runUntil([&] { return timeout->calls > 0; }, 5000));
    // Runs on after the first call, so that a second one would be counted.
    runFor(200);
    EXPECT_EQ(timeout->calls, 1);
    EXPECT_FALSE(timeout->portActiveAtCall) << "the port is back with the sequencer before the hook runs";
    EXPECT_TRUE(result->results.isEmpty());
    EXPECT_EQ(controller.mActionTimer->Mode(), 0);
    EXPECT_EQ(controller.mStopTimer->Mode(), 0);
    // Without an OK the first state never reaches its goal, so the index stays at 0.
    EXPECT_EQ(controller.getStateIndex(), 0);
    const QStringList sent = received();
    EXPECT_GE(sent.size(), 2) << "the command is repeated at its period";
    // Every command sent is the first one, in whatever case it is written. The second command,
    // with "=?", would not match and would make the numbers differ.
    EXPECT_EQ(sent.filter(QStringLiteral("AT+COPS=0"), Qt::CaseInsensitive).size(), sent.size());
}

// A pseudo-terminal standing in for the modem: the test writes the replies.
class TickTest : public StateEngineTest {
protected:
    void SetUp() override
    {
        StateEngineTest::SetUp();
        char name[128] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // Puts the port on the slave side. What the port writes can then be read from the master,
        // and what the test writes there arrives as a reply.
        bindPort(QString::fromLocal8Bit(name));
        enterStateEngineMode();
    }
    void TearDown() override
    {
        // The base class cleans up first, while both descriptors are still open, so the port does
        // not meet a hang-up in the middle of it.
        StateEngineTest::TearDown();
        ::close(master);
        ::close(slave);
    }
    void reply(const QByteArray& bytes)
    {
        // Bytes still unread from an earlier reply are counted in, so the wait below ends only
        // when the new ones have been added.
        const qsizetype before = port().BytesAvailable();
        ASSERT_EQ(::write(master, bytes.constData(), bytes.size()), bytes.size());
        // The next action() must find the whole reply. Without this wait a tick could run before
        // the bytes reach the port, and the number of commands sent would depend on timing.
        ASSERT_TRUE(runUntil([&] { return port().BytesAvailable() >= before + bytes.size(); }));
    }
    QByteArray sent()
    {
        QByteArray out;
        char buf[256];
        // The master is non-blocking since SetUp, so the loop ends when nothing is left. Each call
        // returns only what was sent since the last one.
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            out.append(buf, n);
        return out;
    }
    int master = -1;
    int slave = -1;
};

TEST_F(TickTest, ABufferedReplySkipsTheFirstCommand)
{
    // The OK is in the buffer before the controller exists, so its first tick already finds the
    // goal of the first state reached.
    reply("\r\nOK\r\n");
    auto first = std::make_shared<KlStateATcommand>(&port(), 100, QStringLiteral("ATI"));
    auto second = std::make_shared<KlStateATcommand>(&port(), 100, QStringLiteral("AT+CSQ"));
    Control label;
    KlStateControlerSerial controller;
    controller.initKlStateControlerSerial({first, second}, 100);
    controller.setStateDisplayHook(&label);
    EXPECT_EQ(controller.mActionTimer->Period(), 100000);
    controller.start();
    // start runs the first tick itself, before the event loop turns. ATI is not sent, and the same
    // tick goes on to send the second command.
    EXPECT_EQ(sent(), QByteArray("AT+CSQ\r"));
    EXPECT_EQ(controller.getStateIndex(), 1);
    // This is the default name of a state, the same that a plain State has, and not the position
    // in the list, which is already 1.
    EXPECT_EQ(label.Text(), QStringLiteral("Stateindex 0"));
    EXPECT_EQ(controller.getStateName(), QStringLiteral("Stateindex 0"));
    EXPECT_EQ(controller.mActionTimer->Period(), 100000);
    EXPECT_EQ(controller.mActionTimer->Mode(), 2);
    reply("+CSQ: 9,99\r\nOK\r\n");
    // The test calls the tick by hand, since the timer with its 100000 ms would not fire in time.
    controller.action();
    // The closing text is added to the name already on display and does not replace it.
    EXPECT_EQ(label.Text(), QStringLiteral("Stateindex 0States abgeschlossen\r"));
    EXPECT_EQ(controller.mActionTimer->Mode(), 0);
}

TEST_F(TickTest, AnOkSplitBetweenTicksDoesNotCountAndTheResultKeepsEverything)
{
    auto state = std::make_shared<KlStateATcommand>(&port(), 100, QStringLiteral("AT+COPS=1,2,\"26203\""));
    auto result = std::make_shared<CountingResult>();
    state->setResultHook(result);
    KlStateControlerSerial controller;
    controller.initKlStateControlerSerial({state}, 100);
    controller.action();  // the first tick, as start() runs it
    reply("\r\nO");
    // The buffer holds only "\r\nO", so the goal is not reached and the command goes out again.
    controller.action();
    reply("K\r\n");
    // Each tick looks only at what arrived since the one before. "K\r\n" alone is no OK, so the
    // command is sent a third time.
    controller.action();
    EXPECT_TRUE(result->results.isEmpty());
    reply("\r\nERROR\r\n");
    controller.action();
    reply("\r\nOK\r\n");
    controller.action();
    // The first four ticks each send: the opening one, the two with the split OK and the one with
    // ERROR. The fifth finds a whole OK and sends nothing.
    EXPECT_EQ(sent(), QByteArray("AT+COPS=1,2,\"26203\"\r").repeated(4));
    ASSERT_EQ(result->results.size(), 1);
    // The result joins the pieces of all ticks, so the split OK and the ERROR are in it although
    // neither reached the goal.
    EXPECT_EQ(result->results.first(), QStringLiteral("\r\nOK\r\n\r\nERROR\r\n\r\nOK\r\n"));
    EXPECT_FALSE(port().mControlerActive);
    controller.action();
    EXPECT_EQ(result->results.size(), 1) << "a result hook runs at most once";
}

TEST_F(TickTest, RepliesGoToTheTerminalFieldOnlyWhenTheTerminalLogIsEnabled)
{
    for (const bool enabled : {false, true}) {
        // Fresh preferences in each round, so the first one runs without the entry, which has to
        // count as switched off.
        App().Preferences = std::make_unique<cvl::Preferences>(QStringLiteral("Talvera.ini"), Ordner_Specific);
        if (enabled)
            App().Preferences->changeItem(QStringLiteral("EnableTerminalLog"), QStringLiteral("TRUE"));
        Control& field = MainWindow().EditFieldTerminaloutput();
        field.setText(QStringLiteral("log"));
        auto state = std::make_shared<KlStateATcommand>(&port(), 100, QStringLiteral("AT"));
        state->setReplyHook(&field);
        // Replaces OK as the goal, so the reply below is passed on to the field without completing
        // the state.
        state->setExpectedReply(QStringLiteral("READY"));
        reply("\r\nOK\r\n");
        EXPECT_FALSE(state->checkGoal()) << "the goal is the expected reply";
        // The reply is added to the old text after a "\r", which gives "log", "\r" and then
        // "\r\nOK\r\n". It stands there once, so the check of the first round has already taken
        // its own bytes out of the buffer.
        EXPECT_EQ(field.Text(), enabled ? QStringLiteral("log\r\r\nOK\r\n") : QStringLiteral("log"));
    }
}

TEST_F(TickTest, MisuseShowsItsMessageAndGoesOn)
{
    // The parameterless constructors here, the base action() below and the stop time of 0 add one
    // message each, in this order. checkGoal and getName add none, or the comparison of the list
    // would fail.
    KlSerialState bare;
    KlActionTimer timer;
    State plain;
    plain.action();
    EXPECT_FALSE(plain.checkGoal());
    EXPECT_EQ(plain.getName(), QStringLiteral("Stateindex 0"));
    KlStateControlerSerial controller;
    controller.initKlStateControlerSerial({}, 0);
    EXPECT_EQ(coreHooks->messages,
              (QStringList{QStringLiteral("creator von klserailstate should be called with 2 parameter"),
                           QStringLiteral("please call the constructor of klAtionTimer with one parameter!"),
                           QStringLiteral("The methode action should be overwritten; This is a msg from the supperclass state"),
                           QStringLiteral("StateControler.Statecontroler  has a parammeter stoptimeoutsec = 0; This makes no sense!")}));
    // An empty list is complete at once; a stop time-out of 0 stops at the next turn of the loop.
    auto timeout = std::make_shared<CountingTimeout>();
    controller.setTimeOutHook(timeout);
    controller.start();
    // Both timers must come to rest, whether the empty list or the time-out ends the run.
    ASSERT_TRUE(runUntil([&] { return controller.mStopTimer->Mode() == 0 && controller.mActionTimer->Mode() == 0; }));
}

}  // namespace
}  // namespace cvl::testing
