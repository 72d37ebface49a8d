// The step engine and the device command on the simulated Halvik message port.
#include "device_fixture.h"

#include "device/CVLDeviceActionMachine.h"
#include "device/QXCVLDeviceController.h"

#include "corvilo/serial/lock.h"
#include "testsupport/pump.h"

#include <QProcess>

#include <atomic>

namespace {

using corvilo::Millis;
using devtest::DeviceTest;
using devtest::Heard;

// True when the step engine holds the port.
bool portHeld(const char* port)
{
    // The owner text matters as well as the lock itself: a port locked by the device kit or by
    // another process has a holder too, but does not count as held by the engine.
    const auto holder = corvilo::serial::PortLock::holder(QString::fromLatin1(port));
    return holder && holder->owner == QLatin1String("device commands");
}

// Runs that end by themselves go through run(). Tests that must act in the middle of a run, such
// as an abort or the release of a lock, call runWithStates themselves and listen with their own
// Heard.
struct EngineTest : DeviceTest {
    // Runs a list straight on the engine; returns the final message.
    QString run(const cvl::CVLDeviceInfoPtr& info, const QStringList& states, QList<QStringList>* lines = nullptr,
                int stepMs = 5)
    {
        // The listener has to exist before the run starts, because a port that cannot be opened
        // ends the run inside runWithStates.
        Heard finished(cvl::kStateEngineFinishedNotification);
        info->stateEngine->runWithStates(states, info->value(cvl::devicekey::DeviceMsgPath).toString(), this,
                                         [&](const QStringList& l) {
                                             if (lines)
                                                 lines->append(l);
                                             // Sampled inside the parser call, the one moment here
                                             // that is certainly within the run; by the time
                                             // settle() returns the lock has been given back.
                                             lockHeldInRun = portHeld("ttyUSB3");
                                         });
        settle([&] { return !finished.messages.isEmpty(); }, stepMs);
        // A run may report its end once at most. If it never ends, settle() gives up after 60 s of
        // real time and the result is an empty string, which matches none of the expected
        // messages.
        EXPECT_LE(finished.messages.size(), 1);
        return finished.messages.value(0);
    }
    // Holds the result of the latest parser call, and stays false when a run delivers no data
    // lines.
    bool lockHeldInRun = false;
};

TEST_F(EngineTest, EchoIsIgnoredDataLinesReachTheParserAndTheLockIsHeldForTheRun)
{
    ASSERT_TRUE(startSim()) << sim.error();
    auto info = deviceInfo();
    QList<QStringList> lines;
    Heard update(cvl::kStateEngineUpdateInfoNotification);
    EXPECT_EQ(run(info, {"ATV1E1", "nop", "at+cgsn", "at+cgmr"}, &lines), "Ok");
    EXPECT_EQ(received("msg"), (QStringList{"ATV1E1", "at+cgsn", "at+cgmr"}));
    EXPECT_TRUE(received("data").isEmpty());
    // Each list starts with the command, followed by its data lines. ATV1E1 answers without data,
    // so the parser is not called for it.
    EXPECT_EQ(lines, (QList<QStringList>{{"at+cgsn", "356789012345675"}, {"at+cgmr", "R1A029"}}));
    // One empty message goes out for each command written and the final message closes the run.
    // The nop adds none: four states give three empty messages and "Ok".
    EXPECT_EQ(update.messages, (QStringList{"", "", "", "Ok"}));
    EXPECT_TRUE(lockHeldInRun);
    EXPECT_FALSE(portHeld("ttyUSB3"));
    EXPECT_FALSE(info->stateEngine->isRunning());
}

TEST_F(EngineTest, ANopOnlyListEndsOkWithoutWriting)
{
    ASSERT_TRUE(startSim()) << sim.error();
    auto info = deviceInfo();
    // The fake clock moves only in settle(), 5 ms a turn, so the difference is the time the engine
    // asked for and not the speed of the machine.
    const auto start = clock.monotonic();
    EXPECT_EQ(run(info, {"nop", "nop"}), "Ok");
    // The nops are paced by the clock even though nothing is written; 250 ms takes at least 50
    // turns of settle().
    EXPECT_GE(clock.monotonic() - start, Millis(250));
    EXPECT_TRUE(received("msg").isEmpty());
}

TEST_F(EngineTest, ErrorsEndTheRunWithTheirMessage)
{
    ASSERT_TRUE(startSim("halvik-tr620.json", {}, false)) << sim.error();   // the SIM wants its PIN
    struct Case {
        QStringList states;
        const char* message;
    } cases[] = {
        {{"ATV1E1", "at+bogus", "at+cgmr"}, "Modem error"},   // ERROR
        {{"at+cmee=1", "at+cimi"}, "Command error"},          // +CME ERROR: 11
        {{"ATV1E1"}, "Ok"},                                   // the next run starts clean
    };
    // All cases share one device info and so one engine, which shows that a failed run leaves
    // nothing behind for the next.
    auto info = deviceInfo();
    for (const Case& c : cases) {
        EXPECT_EQ(run(info, c.states), c.message) << c.states.join(',').toStdString();
        EXPECT_FALSE(portHeld("ttyUSB3"));
    }
    // The command after the failing one is dropped: at+cgmr follows at+bogus in the first list and
    // never reaches the port.
    EXPECT_FALSE(received("msg").contains("at+cgmr"));
}

TEST_F(EngineTest, SilenceRestartsTheList23TimesThenTimesOut)
{
    // "+CGMR" is echoed and then never answered.
    ASSERT_TRUE(startSim("halvik-tr620.json", QJsonArray{QJsonObject{{"command", "+CGMR"}, {"kind", "silence"}}}))
        << sim.error();
    auto info = deviceInfo();
    // Each command is announced before it is written; the watchdog is let run only once the
    // simulator has logged every command written so far, however slowly it reads.
    Heard update(cvl::kStateEngineUpdateInfoNotification);
    Heard finished(cvl::kStateEngineFinishedNotification);
    info->stateEngine->runWithStates({"ATV1E1", "at+cgmr"}, "/dev/ttyUSB3", this, nullptr);
    // Empty update messages count the commands announced, and received() counts those the
    // simulator has logged. While the second number is behind, settle() holds the clock still;
    // otherwise the watchdog could fire for a command that the simulator has not read yet.
    const auto allLogged = [&] { return received("msg").size() >= update.messages.count(QString()); };
    ASSERT_TRUE(settle([&] { return !finished.messages.isEmpty(); }, 50, allLogged));
    EXPECT_EQ(finished.messages, QStringList{"Timeout ..."});
    // The list runs once and is restarted 23 times, which makes 24 passes. The counter also counts
    // the last expiry, the one that gives up, and so ends at 24.
    EXPECT_EQ(info->stateEngine->retries(), 24);
    // Two commands in each of 24 passes make 48 announcements.
    EXPECT_EQ(update.messages.count(QString()), 48);
    EXPECT_EQ(received("msg").count("at+cgmr"), 24);
    EXPECT_EQ(received("msg").count("ATV1E1"), 24);
    EXPECT_FALSE(portHeld("ttyUSB3"));
}

TEST_F(EngineTest, AnAbortFromOutsideEndsTheRunOnceAndStopsTheWatchdog)
{
    ASSERT_TRUE(startSim("halvik-tr620.json", QJsonArray{QJsonObject{{"command", "+CGMR"}, {"kind", "silence"}}}))
        << sim.error();
    auto info = deviceInfo();
    Heard finished(cvl::kStateEngineFinishedNotification);
    info->stateEngine->runWithStates({"at+cgmr"}, "/dev/ttyUSB3", this, nullptr);
    // The abort has to hit a run that is waiting for its answer, so the command must have arrived
    // first.
    ASSERT_TRUE(settle([&] { return received("msg").size() == 1; }));
    info->stateEngine->abort("Stopped");
    // The run is already over, so this call posts no second message.
    info->stateEngine->abort("Again");
    // A minute on the fake clock would bring out a watchdog that was still armed, as another
    // message or as a second at+cgmr.
    clock.advance(Millis(60000));
    EXPECT_EQ(finished.messages, QStringList{"Stopped"});
    EXPECT_EQ(received("msg").size(), 1);   // no restart after the abort
    EXPECT_FALSE(portHeld("ttyUSB3"));
}

TEST_F(EngineTest, AVanishedPortEndsTheRunAtOnceWithTheModemFailure)
{
    ASSERT_TRUE(startSim("halvik-tr620.json", QJsonArray{QJsonObject{{"command", "+CGMR"}, {"kind", "drop"}}}))
        << sim.error();
    auto info = deviceInfo();
    const auto start = clock.monotonic();
    EXPECT_EQ(run(info, {"ATV1E1", "at+cgmr"}), "StateEngine.doStep: Modem failure");
    // The loss of the port is noticed as such, without waiting for the silence to be timed out.
    EXPECT_LT(clock.monotonic() - start, Millis(cvl::StateEngine::kWatchdogMs));  // not after the watchdog
    // Unlike silence, a vanished port does not restart the list.
    EXPECT_EQ(info->stateEngine->retries(), 0);
    // The lock file must go even though the port it stands for no longer exists.
    EXPECT_FALSE(QFile::exists(root.path() + "/run/lock/LCK..ttyUSB3"));
}

TEST_F(EngineTest, TheKitsPortIsWaitedForUntilTheKitLetsGo)
{
    ASSERT_TRUE(startSim()) << sim.error();
    ASSERT_TRUE(sim.setRegistration(2));  // the kit keeps searching on the port
    // This kit hides the fixture's member of the same name. The engine made by deviceInfo() uses
    // the member, so the port is held by a kit that is not the engine's own.
    qxgsm::SerialGsmKit kit(qxgsm::SerialGsmKitOptions{2000, 30000, 50, 10});
    // Atomic, so that the kit's callback can set it from another thread while the pump below reads
    // it.
    std::atomic<int> last{0};
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB3", "ATE0",
                                      [&](qxgsm::QXGsmStatusEvents e, void*, const QVariantList&) { last = int(e); },
                                      nullptr));
    // Once the registration query is seen, the kit has the port open and keeps it while it
    // searches.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return received("msg").contains("AT+CREG?"); }, 10000));
    auto info = deviceInfo();
    Heard finished(cvl::kStateEngineFinishedNotification);
    testsupport::CapturedLog log(QtWarningMsg);
    info->stateEngine->runWithStates({"at+cgmr"}, "/dev/ttyUSB3", this, nullptr);
    clock.advance(Millis(3000));  // the first try of 3.0 s fails
    EXPECT_TRUE(log.lines.join('\n').contains("ttyUSB3 is in use by device kit")) << log.lines.join('\n').toStdString();
    EXPECT_FALSE(received("msg").contains("at+cgmr"));
    ASSERT_TRUE(sim.setRegistration(1));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return last == qxgsm::QXGsmEventFinished; }, 10000));
    // The finished event alone is not enough: the port is free only when the kit no longer counts
    // it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return kit.numberOfPorts() == 0; }, 5000));
    ASSERT_TRUE(settle([&] { return !finished.messages.isEmpty(); }));
    EXPECT_EQ(finished.messages, QStringList{"Ok"});
    // The failed first try wrote nothing, so the command appears once.
    EXPECT_EQ(received("msg").count("at+cgmr"), 1);
}

TEST_F(EngineTest, ALockHeldElsewhereIsWaitedForAndTheRunStartsOnTheSecondTry)
{
    ASSERT_TRUE(startSim()) << sim.error();
    QProcess holder;
    holder.start(QStringLiteral(LOCK_HOLDER), {"external", "ttyUSB3", "5"});
    ASSERT_TRUE(holder.waitForStarted() && holder.waitForReadyRead(10000));
    // The helper process prints "held" when it has the lock; starting the engine earlier would
    // race with it.
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    auto info = deviceInfo();
    Heard finished(cvl::kStateEngineFinishedNotification);
    info->stateEngine->runWithStates({"ATV1E1"}, "/dev/ttyUSB3", this, nullptr);
    clock.advance(Millis(3000));   // the first try of 3.0 s fails
    EXPECT_TRUE(received("msg").isEmpty());
    holder.closeWriteChannel();    // the other process lets go during the second try
    // The clock stands still until the other process has ended, so the second try is sure to find
    // the port free.
    ASSERT_TRUE(holder.waitForFinished(10000));
    ASSERT_TRUE(settle([&] { return !finished.messages.isEmpty(); }));
    EXPECT_EQ(finished.messages, QStringList{"Ok"});
    // Two tries of 3.0 s and 2 s for the command itself give 8000 ms. A third try would go past
    // that.
    EXPECT_LT(clock.monotonic(), Millis(6000 + 2000));
    EXPECT_EQ(received("msg"), QStringList{"ATV1E1"});
}

TEST_F(EngineTest, FortyFailedLockTriesEndTheRunWithTheInitialisationError)
{
    ASSERT_TRUE(startSim()) << sim.error();
    QProcess holder;
    holder.start(QStringLiteral(LOCK_HOLDER), {"external", "ttyUSB3", "5"});
    ASSERT_TRUE(holder.waitForStarted() && holder.waitForReadyRead(10000));
    auto info = deviceInfo();
    Heard finished(cvl::kStateEngineFinishedNotification);
    info->stateEngine->runWithStates({"ATV1E1"}, "/dev/ttyUSB3", this, nullptr);
    // Forty tries of 3.0 s take 120000 ms. At 119800 ms the run must still be waiting, and 400 ms
    // later, at 120200 ms, it must have ended.
    clock.advance(Millis(40 * 3000 - 200));
    EXPECT_TRUE(finished.messages.isEmpty());
    clock.advance(Millis(400));
    EXPECT_EQ(finished.messages, QStringList{"StateEngine.runWithStates: initialization error"});
    // The lock is released only after the end was reported, so the result is due to the tries
    // running out.
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    EXPECT_TRUE(received("msg").isEmpty());
}

TEST_F(EngineTest, AnUnopenablePortEndsWithTheInitialisationError)
{
    auto info = deviceInfo();
    info->setValue(cvl::devicekey::DeviceMsgPath, "/dev/ttyUSB9");
    Heard finished(cvl::kStateEngineFinishedNotification);
    info->stateEngine->runWithStates({"ATV1E1"}, "/dev/ttyUSB9", this, nullptr);
    // No simulator runs, so the port does not exist. The clock is not moved and no events are
    // processed: the message is posted before runWithStates returns.
    EXPECT_EQ(finished.messages, QStringList{"StateEngine.runWithStates: initialization error"});
    EXPECT_FALSE(portHeld("ttyUSB9"));
}

// Commands through the machine: the parsers fill the device info, a failed list posts the device
// error instead of its notification, and the next queued command runs after each.
TEST_F(EngineTest, CommandsRecordTheirResultsAndTheNextRunsAfterEach)
{
    ASSERT_TRUE(startSim()) << sim.error();
    cvl::CVLDeviceActionMachine machine(&clock);
    auto info = deviceInfo();
    // Both commands name the same notification. The bad one must show up only under the error
    // name, which is why two listeners are needed.
    Heard done("profileDataNotification"), failed(cvl::kDeviceErrorNotification);
    auto bad = cvl::DeviceCommand::withDevice(info, QStringList{"at+bogus"}, "profileDataNotification");
    auto good = cvl::DeviceCommand::withDevice(info, QStringList{"at&f", "ATV1E1", "at+cgsn", "at+cgmr", "at+cpms?"},
                                               "profileDataNotification");
    ASSERT_TRUE(bad && good);
    machine.addAction(bad);
    machine.addAction(good);
    ASSERT_TRUE(settle([&] { return !done.messages.isEmpty(); }));
    // The sender is the device info itself. One entry in each list shows that the bad command did
    // not also report success and that the good one did not fail.
    EXPECT_EQ(failed.senders, QList<const void*>{info.get()});
    EXPECT_EQ(done.senders, QList<const void*>{info.get()});
    EXPECT_EQ(info->value(cvl::devicekey::ImeiNumber), "356789012345675");
    EXPECT_EQ(info->value(cvl::devicekey::DeviceRevision), "R1A029");
    // The answer to at+cpms? is split into the kind of memory, the number of entries used and the
    // room there is, here 1 of 100.
    EXPECT_EQ(info->value(cvl::devicekey::MemoryUsage).toMap(),
              (QVariantMap{{"type", "ME"}, {"used", "1"}, {"max", "100"}}));
    // The notification can come before the command has left the queue, so the events run on until
    // the queue is empty.
    settle([&] { return machine.queueLength() == 0; });
    EXPECT_EQ(machine.queueLength(), 0);
    EXPECT_FALSE(machine.isRunning());
    // Wrong kinds are refused when the command is made.
    EXPECT_EQ(cvl::DeviceCommand::withDevice(info, QVariant("at"), {}), nullptr);
    EXPECT_EQ(cvl::DeviceCommand::withDevice(nullptr, QStringList{"at"}, {}), nullptr);
}

}  // namespace
