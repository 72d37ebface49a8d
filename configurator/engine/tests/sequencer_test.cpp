// The phase sequencer with its host timers, against the modem simulator.
#include "engine_fixture.h"

#include "cvl/statedserial.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;
using SequencerTest = EngineTest;

// Phase 1 as a test handler: on its first call it sends `command`, later calls are recorded only.
void sendOnFirstCall(RecordingEngineHooks* engine, const QString& command, int timeoutMs)
{
    engine->phase1 = [engine, command, timeoutMs] {
        // The hook records a call before it runs this body, so the first call already counts as 1.
        // The reply or time-out comes back as a second call, which must not send again.
        if (engine->callsOf(1) > 1)
            return;
        SendeString = command;
        Timeout = timeoutMs;
        Communication::AntwortString = AOK;
        Communication::Send_ToModem();
    };
}

TEST_F(SequencerTest, ACommandGoesOutOnceAfterThePauseAndItsReplyComesBackAsSerialData)
{
    // At this scale the 1 s pause is 50 ms and the 4000 ms time-out is 200 ms of real time.
    EngineClock::setTimeScale(0.05);
    startSim(scenarioJson(R"("network": {"rssi": 17})"));
    sendOnFirstCall(engine, QStringLiteral("AT+CSQ\r"), 4000);
    QElapsedTimer t;
    t.start();
    startPhase(1);
    // The dispatch and the send run inside startPhase, so the measured time includes the pause.
    EXPECT_GE(t.elapsed(), 50) << "the send waits 1 s of configurator time first";
    EXPECT_EQ(Fenster1().Timer1.Mode(), 1) << "reply time-out armed";
    EXPECT_EQ(Fenster1().Timer1.Period(), 4000);

    ASSERT_TRUE(runUntil([&] { return engine->callsOf(1) == 2; }));
    const auto& reply = engine->calls.last();
    EXPECT_EQ(reply.response, QStringLiteral("SERIALDATA"));
    EXPECT_TRUE(reply.reply.contains(QStringLiteral("+CSQ: 17,99"))) << reply.reply.toStdString();
    EXPECT_TRUE(reply.reply.contains(QStringLiteral("OK\r\n")));
    EXPECT_EQ(Fenster1().Timer1.Mode(), 0) << "the dispatch stops the reply time-out";
    // The reply has no PIN command in it, so the label shows it unmasked.
    EXPECT_EQ(MainWindow().Blindlabel().Text(), reply.reply);

    runFor(300);  // longer than the reply time-out
    EXPECT_EQ(engine->callsOf(1), 2) << "no TIMEOUT after the reply";
    EXPECT_EQ(received(), QStringList{QStringLiteral("AT+CSQ")}) << "sent once, ended by CR";
}

TEST_F(SequencerTest, TheCommandLeavesOnlyAfterThePause)
{
    // The 1 s pause becomes 100 ms here and the 5 s after a network scan become 500 ms.
    EngineClock::setTimeScale(0.1);
    int master = -1, slave = -1;
    char name[128] = {};
    // With a pseudo-terminal the test holds the modem's end itself and can time the first byte,
    // which the simulator's list of commands does not tell.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    bindPort(QString::fromLocal8Bit(name));
    // The port is opened before the clock starts, so opening it does not count as part of the
    // pause.
    ASSERT_TRUE(Communication::F_Port_On());

    // A reader on the modem's side notes when the first byte arrives.
    std::atomic<long long> arrivedAfterMs {-1};
    QByteArray got;
    const auto t0 = std::chrono::steady_clock::now();
    // The reader needs its own thread because Send_ToModem returns only after its waits, too late
    // to notice the first byte.
    std::thread reader([&] {
        pollfd p {master, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        arrivedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        char buf[64];
        // The arrival time is already noted; this short wait lets the rest of the command come in,
        // so that one read gets it whole.
        QThread::msleep(20);
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            got = QByteArray(buf, n);
    });
    SendeString = QStringLiteral("AT+COPS=?\r");
    Timeout = 120000;
    Communication::Send_ToModem();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The join must come before got is read, since the reader thread writes it without a lock.
    reader.join();
    EXPECT_GE(arrivedAfterMs.load(), 100) << "1 s pause before the write";
    // The full wait is 500 ms; the lower bound leaves 200 ms for a reader that wakes up late.
    EXPECT_GE(took - arrivedAfterMs.load(), 300) << "5 s more after a network scan";
    EXPECT_EQ(got, QByteArray("AT+COPS=?\r"));
    ::close(master);
    ::close(slave);
}

TEST_F(SequencerTest, ASilentModemGivesTimeout)
{
    // Echo is off as well, because an echoed command would count as serial data and the modem
    // would not be silent.
    startSim(scenarioJson(R"("faults": [{"match": ".*", "kind": "silence"}], "defaults": {"echo": false})"));
    sendOnFirstCall(engine, QStringLiteral("AT+CPIN?\r"), 3000);
    startPhase(1);
    ASSERT_TRUE(runUntil([&] { return engine->callsOf(1) == 2; }));
    EXPECT_EQ(engine->calls.last().response, QStringLiteral("TIMEOUT"));
    EXPECT_EQ(engine->calls.last().reply, QString());
    // The time-out of 3000 ms is 150 ms of real time, so a second one would fall within this wait.
    runFor(200);
    EXPECT_EQ(engine->callsOf(1), 2) << "one time-out per send";
    EXPECT_EQ(Fenster1().Timer1.Mode(), 0);
}

TEST_F(SequencerTest, AStuckDialogueMakesTheWatchdogShowItsTextAndQuit)
{
    // The watchdog's 50000 ms shrink to 250 ms and the 5000 ms reply time-out to 25 ms, which
    // keeps their order.
    EngineClock::setTimeScale(0.005);
    startSim(scenarioJson(R"("faults": [{"match": ".*", "kind": "silence"}], "defaults": {"echo": false})"));
    registerDeadlockTimer();
    // A command the silence covers: a plain "AT" has no command for a fault to match, and its
    // "OK" would reach the phase after the time-out on a loaded machine.
    sendOnFirstCall(engine, QStringLiteral("AT+CSQ\r"), 5000);
    // One busy indicator is switched on beforehand, so the check at the end proves that the
    // watchdog hides it.
    MainWindow().ChasingArrows1(3).setVisible(true);
    startPhase(1);
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 1);
    // 50000 ms after the time-out's dispatch (phase still 1) the watchdog ends the run.
    ASSERT_TRUE(runUntil([&] { return engine->quits == 1; }));
    EXPECT_EQ(engine->callsOf(1), 2) << "the time-out came first";
    EXPECT_EQ(coreHooks->messages, QStringList{texte(11)});
    EXPECT_EQ(Communication::GetBefehl(), 0);
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(MainWindow().ChasingArrows1(i).Visible());
}

TEST_F(SequencerTest, APortThatDoesNotOpenGetsNothingButTheTimeOutStillRuns)
{
    EngineClock::setTimeScale(0.02);
    bindPort(dir.path() + QStringLiteral("/ttyGONE"));
    // The first row has +CGATT=0 twice: the first is cut from the command and the second stays.
    // The last row shows that the cut also takes a mixed-case spelling.
    struct Row {
        QString command;
        int timeout;
        QString sent;
        int period;
    } rows[] = {
        {QStringLiteral("AT+CGATT=0;+cgatt=0\r"), 0, QStringLiteral("AT;+cgatt=0\r"), 15000},
        {QStringLiteral("AT+csq\r"), -5, QStringLiteral("AT+csq\r"), 15000},
        {QStringLiteral("AT+Cgatt=0\r"), 2500, QStringLiteral("AT\r"), 2500},
    };
    for (const Row& r : rows) {
        SendeString = r.command;
        Timeout = r.timeout;
        // These leftovers of an earlier exchange are set on purpose, to show that each send clears
        // them.
        M_ERROR = true;
        Response = QStringLiteral("x");
        Communication::EmpfString = QStringLiteral("y");
        QElapsedTimer t;
        t.start();
        Communication::Send_ToModem();
        // Three waits of 2 s and one of 1 s make 7 s, which is 140 ms at scale 0.02.
        EXPECT_GE(t.elapsed(), 140) << "three open attempts 2 s apart, then the 1 s pause";
        EXPECT_EQ(RealSendeString, r.sent);
        EXPECT_FALSE(M_ERROR);
        EXPECT_EQ(Response, QString());
        EXPECT_EQ(Communication::EmpfString, QString());
        EXPECT_FALSE(Port_Open);
        EXPECT_EQ(Fenster1().Timer1.Period(), r.period) << "a time-out of 0 or less is the default";
        EXPECT_EQ(Fenster1().Timer1.Mode(), 1);
    }
    // The phase is selected only now; the time-out armed for the last row, 2500 ms or 50 ms of
    // real time, is then dispatched to it.
    Communication::SetBefehl(1);
    ASSERT_TRUE(runUntil([&] { return engine->callsOf(1) == 1; }));
    EXPECT_EQ(engine->calls.last().response, QStringLiteral("TIMEOUT"));
}

TEST_F(SequencerTest, OpeningAndQuitting)
{
    EngineClock::setTimeScale(0.01);
    bindPort(dir.path() + QStringLiteral("/ttyGONE"));
    // The result does not say whether the port is open; a caller has to look at Port_Open.
    EXPECT_TRUE(Communication::F_Port_On()) << "true although every attempt failed";
    EXPECT_FALSE(Port_Open);
    App().quit_immediately = -100;
    EXPECT_FALSE(Communication::F_Port_On());

    // A negative exit status: the next dispatch quits and runs no handler.
    App().quit_immediately = -10;
    startPhase(1);
    EXPECT_EQ(engine->quits, 1);
    EXPECT_EQ(engine->callsOf(1), 0);
}

TEST_F(SequencerTest, TheDispatchKeepsTheWatchdog)
{
    EngineClock::setTimeScale(0.001);
    registerDeadlockTimer();
    klTimer& watchdog = Fenster1().TimerWrapMessageHandler;

    startPhase(3);
    EXPECT_EQ(watchdog.Mode(), 1);
    // The period is given in configurator time, although at this scale it lasts only 50 ms.
    EXPECT_EQ(watchdog.Period(), 50000);

    // Phase 4 (here without a port: the measurement times out) lengthens it for the rest of the run.
    CSQ = true;
    startPhase(4);
    EXPECT_EQ(watchdog.Period(), 300000);
    startPhase(3);
    // A later dispatch of another phase must not shorten the watchdog to 50000 again.
    EXPECT_EQ(watchdog.Period(), 300000);
    EXPECT_EQ(watchdog.Mode(), 1);

    // A dispatch that leaves phase 0 switches it off; selecting 0 without a dispatch does not.
    engine->phase3 = [] { Communication::SetBefehl(0); };
    // The phase is 3 when the dispatch begins and 0 when the handler returns; the value after the
    // handler decides.
    startPhase(3);
    EXPECT_EQ(watchdog.Mode(), 0);
    engine->phase3 = nullptr;
    // This dispatch arms the watchdog again, so that the bare SetBefehl(0) after it has something
    // to leave running.
    startPhase(3);
    Communication::SetBefehl(0);
    EXPECT_EQ(watchdog.Mode(), 1);
    startPhase(0);
    EXPECT_EQ(watchdog.Mode(), 0);

    // Phase 5 shows the network-service busy indicator.
    MainWindow().ChasingArrows1(3).setVisible(false);
    startPhase(5);
    EXPECT_TRUE(MainWindow().ChasingArrows1(3).Visible());
}

TEST_F(SequencerTest, AnExceptionInAHandlerIsSwallowedAndThePhaseStays)
{
    engine->phase3 = [] {
        // The step is changed before the throw to show that nothing is rolled back: the phase
        // started at step 2 and stays at 7.
        Communication::SetBefehlStep(7);
        throw std::runtime_error("handler failed");
    };
    startPhase(3, 2);
    EXPECT_EQ(Communication::GetBefehl(), 3);
    EXPECT_EQ(Communication::GetBefehlStep(), 7);
    engine->phase3 = nullptr;
    // The dispatcher is called directly because startPhase would set the phase and step anew and
    // hide what the exception left.
    Communication::Message_Handler();
    EXPECT_EQ(engine->callsOf(3), 2) << "the next event runs the same handler";
}

TEST_F(SequencerTest, TheSignallingTimerNeverDispatches)
{
    EngineClock::setTimeScale(0.01);
    // A phase with a recording hook is selected, so that a dispatch by the timer would be counted.
    Communication::SetBefehl(3);
    ASSERT_TRUE(Engine().appGlobalSignaling);
    EXPECT_TRUE(Engine().appGlobalSignaling->bLock);
    // At scale 0.01 these 60 ms are 6 s of configurator time.
    runFor(60);
    EXPECT_EQ(engine->callsOf(3), 0);
}

TEST_F(SequencerTest, TriesAndWaits)
{
    EngineClock::setTimeScale(0.05);
    Communication::F_Tries();
    EXPECT_EQ(SER, 2);
    EXPECT_TRUE(XOn);
    EXPECT_TRUE(CTS);
    EXPECT_FALSE(DTR);
    EXPECT_EQ(Modem_Baud, QStringLiteral("115200"));
    Communication::F_Tries();
    EXPECT_FALSE(CTS);
    EXPECT_EQ(Speed, 14) << "the second try applies the settings";
    EXPECT_FALSE(Fenster1().Serial1(2)->CTS());
    EXPECT_EQ(Fenster1().Serial1(2)->Baud(), 14);
    Communication::F_Tries();
    EXPECT_EQ(CountTries, 3);

    QElapsedTimer t;
    t.start();
    // Four seconds at scale 0.05 are 200 ms; with the accelerator on, the same wait takes about
    // 100 ms.
    Communication::F_wait(4);
    EXPECT_GE(t.elapsed(), 200);
    GlobalDBProperties::acceleratorEnabled = true;
    t.restart();
    Communication::F_wait(4);
    const qint64 accelerated = t.elapsed();
    EXPECT_GE(accelerated, 100);
    // The bound lies just below the 200 ms of the full wait, so a wait that was not halved fails
    // here.
    EXPECT_LT(accelerated, 190) << "the accelerator halves every wait";
}

TEST_F(SequencerTest, RepliesTooLateForTheDispatchStayBufferedForTheNextOne)
{
    // Waits of the dispatch at this scale: reads at 200, 300, 400 and 600 ms.
    EngineClock::setTimeScale(0.1);
    // The +CSQ reply at 500 ms is in time for the last read at 600 ms; the +CGMI reply at 900 ms
    // misses it.
    startSim(scenarioJson(
        R"("defaults": {"echo": false}, "faults": [{"command": "+CSQ", "kind": "delay", "delayMs": 500}, {"command": "+CGMI", "kind": "delay", "delayMs": 900}])"));
    ASSERT_TRUE(port().Open());
    struct Row {
        const char* command;
        const char* response;
        bool replyRead;
    } rows[] = {{"AT+CSQ\r", "SERIALDATA", true}, {"AT+CGMI\r", "SERIALDATAEMPTY", false}};
    for (const Row& r : rows) {
        engine->calls.clear();
        Communication::SetBefehl(1);
        Communication::AntwortString = AOK;
        SendeString = QString::fromLatin1(r.command);
        // Writing straight to the port avoids the pause of Send_ToModem and arms no reply time-out
        // that could dispatch in between.
        port().write(SendeString);
        // The data event is raised by hand before a byte has come, so the reads start at a known
        // moment.
        port().exDataAvaible();
        ASSERT_EQ(engine->callsOf(1), 1);
        EXPECT_EQ(engine->calls.last().response, QLatin1String(r.response)) << r.command;
        EXPECT_EQ(engine->calls.last().reply.contains(QStringLiteral("OK")), r.replyRead) << r.command;
        if (!r.replyRead) {
            // Its bytes raise a new event and go to the next dispatch.
            ASSERT_TRUE(runUntil([&] { return engine->callsOf(1) == 2; }, 5000));
            EXPECT_EQ(engine->calls.last().response, QStringLiteral("SERIALDATA"));
            EXPECT_TRUE(engine->calls.last().reply.contains(QStringLiteral("OK")));
        }
    }
}

TEST_F(SequencerTest, AReplyInPiecesIsReadAsOneText)
{
    // The engine reads 500 ms after the first byte here, so pieces sent with 40 ms delays are all
    // in by then.
    EngineClock::setTimeScale(kSimulatorTimeScale);
    startSim(scenarioJson(R"("defaults": {"echo": false}, "faults": [{"command": "+CSQ", "kind": "split", "pieces": 3, "delayMs": 40}])"));
    sendOnFirstCall(engine, QStringLiteral("AT+CSQ\r"), 4000);
    startPhase(1);
    ASSERT_TRUE(runUntil([&] { return engine->callsOf(1) == 2; }));
    // Pieces left over from the first read would raise another dispatch during this wait.
    runFor(300);
    ASSERT_EQ(engine->callsOf(1), 2) << "one dispatch for the whole reply";
    EXPECT_TRUE(engine->calls.last().reply.contains(QStringLiteral("+CSQ: 20,99\r\n\r\nOK\r\n"))) << engine->calls.last().reply.toStdString();
}

TEST_F(SequencerTest, InStateEngineModeARepliesStaysBufferedAndReachesNoPhase)
{
    startSim(scenarioJson({}));
    ASSERT_TRUE(port().Open());
    MainWindow().setVisible(true);
    port().initStatedSerial();
    Communication::SetBefehl(1);
    port().write(QStringLiteral("AT\r"));
    // The echo of AT and its CR is 3 bytes and the OK with its line ends is 6, so 9 bytes are the
    // whole reply.
    ASSERT_TRUE(runUntil([&] { return port().BytesAvailable() >= 9; }));
    runFor(50);
    EXPECT_EQ(engine->callsOf(1), 0);
    EXPECT_FALSE(port().bLock);
    EXPECT_TRUE(port().ReadAll().contains(QStringLiteral("OK")));
}

TEST_F(SequencerTest, WhileQuittingTheDispatchReadsNothing)
{
    startSim(scenarioJson({}));
    ASSERT_TRUE(port().Open());
    Communication::SetBefehl(1);
    // The port is opened before this is set, and the reply then arrives while the program is
    // already quitting.
    App().quit_immediately = -1;
    port().write(QStringLiteral("AT\r"));
    ASSERT_TRUE(runUntil([&] { return port().BytesAvailable() >= 9; }));
    runFor(50);
    EXPECT_EQ(engine->callsOf(1), 0);
    // Incoming data is merely ignored in this state; it does not call the quit hook, as a direct
    // dispatch does.
    EXPECT_EQ(engine->quits, 0);
}

}  // namespace
}  // namespace cvl::testing
