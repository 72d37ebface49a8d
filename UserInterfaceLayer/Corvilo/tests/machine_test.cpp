// The action machine: one action at a time, starts on later event-loop turns, removals.
#include "device/CVLDeviceActionMachine.h"

#include "corvilo/clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using corvilo::Millis;

// Logs every call the machine makes and returns a preset code from startAction(). With code 0 it
// counts as started and stays the running action until the test ends or removes it.
struct Action : cvl::CVLDeviceAction {
    Action(QString name, QStringList* log, int code = 0) : name(std::move(name)), log(log), code(code) {}
    int startAction() override
    {
        *log << "start " + name;
        return code;
    }
    void endAction(int c) override
    {
        *log << QStringLiteral("end %1 %2").arg(name).arg(c);
        // The base call is what takes the action out of the machine; without it the next action in
        // the queue would go on waiting.
        cvl::CVLDeviceAction::endAction(c);
    }
    void stopCommand() override
    {
        *log << "stop " + name;
        if (onStop)
            onStop();
    }
    // findFirst() compares this name, so each test can choose what its actions are found by.
    QString className() const override { return name; }
    QString name;
    QStringList* log;
    int code;
    std::function<void()> onStop;
};

struct MachineTest : ::testing::Test {
    corvilo::FakeClock clock;
    // Declared after the clock, whose address it is given: members are destroyed in reverse order,
    // so the clock outlives the machine.
    cvl::CVLDeviceActionMachine machine{&clock};
    QStringList log;
    std::shared_ptr<Action> make(const char* name, int code = 0) { return std::make_shared<Action>(name, &log, code); }
};

TEST_F(MachineTest, RunsOneActionAtATimeOnLaterTurns)
{
    EXPECT_FALSE(machine.runEngine());   // nothing queued: nothing changes
    EXPECT_FALSE(machine.isRunning());
    auto a = make("A"), b = make("B");
    machine.addAction(a);
    machine.addAction(b);
    EXPECT_TRUE(log.isEmpty());          // never inside addAction
    EXPECT_EQ(a->machine(), &machine);
    // An added action starts 100 ms after addAction(): nothing at 99 ms, A at 100.
    clock.advance(Millis(99));
    EXPECT_TRUE(log.isEmpty());
    clock.advance(Millis(1));
    EXPECT_EQ(log, QStringList{"start A"});
    clock.advance(Millis(1000));         // B waits while A runs
    EXPECT_EQ(log, QStringList{"start A"});
    a->endAction(0);
    EXPECT_EQ(log.size(), 2);            // B starts on the next turn, not inside the removal
    clock.advance(Millis(0));
    EXPECT_EQ(log, (QStringList{"start A", "end A 0", "start B"}));
    EXPECT_TRUE(machine.isRunning());
    // A running action stays in the queue until it ends, so the one counted here is B.
    EXPECT_EQ(machine.queueLength(), 1);
}

TEST_F(MachineTest, ActionsThatDoNotStartAreEndedWithTheirCodeAndRemoved)
{
    // For each of these codes the machine itself calls endAction() with the code. Y starts within
    // the same 100 ms step, because the turn after a removal has no further delay.
    for (int code : {cvl::kDeviceActionNotStarted, cvl::kDeviceActionAborted, cvl::kDeviceActionStartFailed}) {
        log.clear();
        machine.addAction(make("X", code));
        machine.addAction(make("Y"));
        clock.advance(Millis(100));
        EXPECT_EQ(log, (QStringList{"start X", QStringLiteral("end X %1").arg(code), "start Y"})) << code;
        EXPECT_TRUE(machine.isRunning());
        // Removed without endAction(), so no end line is logged. The shared pointer from
        // findFirst() lives to the end of the statement and keeps Y alive during the call; the
        // machine is then idle for the next code.
        machine.removeAction(machine.findFirst("Y").get());
        clock.advance(Millis(0));
        EXPECT_EQ(machine.queueLength(), 0);
    }
}

// A clock whose timers count being destroyed while their own callback runs.
struct GuardedClock final : corvilo::Clock {
    struct Timer final : corvilo::Timer {
        Timer(GuardedClock* owner, std::unique_ptr<corvilo::Timer> inner) : owner(owner), inner(std::move(inner))
        {
            // Uses the member, since the parameter of the same name has been moved from. The
            // closure holds its own share of the alive flag, which can therefore still be read
            // after this timer is gone.
            this->inner->setCallback([this, alive = alive] {
                const std::shared_ptr<bool> keep = alive;  // the closure may go with the timer
                firing = true;
                fire();
                // False means that the callback destroyed this timer; its members must then not be
                // touched.
                if (*keep)
                    firing = false;
            });
        }
        ~Timer() override
        {
            // firing is still set here only if the destruction happens within the timer's own
            // callback.
            if (firing)
                ++owner->destroyedWhileFiring;
            *alive = false;
        }
        void start(Millis interval, bool repeating) override { inner->start(interval, repeating); }
        void stop() override { inner->stop(); }
        bool isActive() const override { return inner->isActive(); }
        GuardedClock* owner;
        std::unique_ptr<corvilo::Timer> inner;
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        bool firing = false;
    };
    Millis monotonic() const override { return fake.monotonic(); }
    QDateTime now() const override { return fake.now(); }
    std::unique_ptr<corvilo::Timer> createTimer() override { return std::make_unique<Timer>(this, fake.createTimer()); }
    corvilo::FakeClock fake;
    int destroyedWhileFiring = 0;
};

TEST(MachineTimers, NoTimerIsDestroyedInsideItsOwnCallback)
{
    GuardedClock clock;
    cvl::CVLDeviceActionMachine machine{&clock};
    QStringList log;
    // Actions that end inside their start schedule from within the timer that started them.
    for (int i = 0; i < 3; ++i)
        machine.addAction(std::make_shared<Action>(QStringLiteral("X%1").arg(i), &log, cvl::kDeviceActionStartFailed));
    machine.addAction(std::make_shared<Action>("Y", &log));
    // Eight turns leave room for the three failing starts and for Y; reaching Y proves that the
    // chain ran through.
    for (int i = 0; i < 8; ++i)
        clock.fake.advance(Millis(100));
    EXPECT_EQ(log.last(), "start Y");
    EXPECT_EQ(clock.destroyedWhileFiring, 0);
}

TEST_F(MachineTest, FindFirstSeesRunningAndWaitingActions)
{
    auto info1 = make("NetworkInfoAction"), cmd = make("DeviceCommand"), info2 = make("NetworkInfoAction");
    machine.addAction(info1);
    machine.addAction(cmd);
    machine.addAction(info2);
    // Of two actions with the same name the one queued first is found, both while it waits and
    // while it runs.
    EXPECT_EQ(machine.findFirst("NetworkInfoAction"), info1);   // waiting
    clock.advance(Millis(100));
    EXPECT_EQ(machine.findFirst("NetworkInfoAction"), info1);   // running
    EXPECT_EQ(machine.findFirst("DeviceCommand"), cmd);
    EXPECT_EQ(machine.findFirst("NetworkInfo"), nullptr);       // exact names only
}

TEST_F(MachineTest, OnlyTheRunningHeadsRemovalIdlesTheMachine)
{
    auto a = make("A"), b = make("B"), c = make("C");
    machine.addAction(a);
    machine.addAction(b);
    machine.addAction(c);
    clock.advance(Millis(100));
    // If this removal idled the machine, B would start beside A in the next 100 ms.
    machine.removeAction(c.get());        // a waiting one leaves: A keeps the device
    clock.advance(Millis(100));
    EXPECT_EQ(log, QStringList{"start A"});
    a->endAction(cvl::kDeviceActionAborted);
    clock.advance(Millis(0));
    EXPECT_EQ(log.last(), "start B");
    a->endAction(0);                      // ended a second time (a late result)
    clock.advance(Millis(100));
    // Counted, not compared with the last line, because the second ending of A has logged its own
    // line after "start B".
    EXPECT_EQ(log.count("start B"), 1);   // B is not started again while it runs
    EXPECT_TRUE(machine.isRunning());
}

TEST_F(MachineTest, AbortAllStopsOutsideTheLockAndLetsNewActionsRun)
{
    auto a = make("A"), b = make("B");
    // endAction() re-enters the machine while abortAll() is still at work, so the queue must stand
    // being changed from inside stopCommand().
    a->onStop = [&] { a->endAction(cvl::kDeviceActionAborted); };   // ends itself, as the SMS actions do
    machine.addAction(a);
    machine.addAction(b);
    clock.advance(Millis(100));
    machine.abortAll();
    EXPECT_EQ(machine.queueLength(), 0);
    EXPECT_TRUE(log.contains("stop A"));
    // B was still waiting, yet it is told to stop as well.
    EXPECT_TRUE(log.contains("stop B"));
    auto d = make("D");
    machine.addAction(d);
    clock.advance(Millis(100));
    // A was running when everything was aborted; D can start only if the machine was left idle.
    EXPECT_EQ(log.last(), "start D");
}

}  // namespace
