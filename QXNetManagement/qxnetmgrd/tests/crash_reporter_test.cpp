// The crash reporter in the test process, watching real helper processes with ptrace.
#include "QXCrashReporter.h"

#include "crash_test_util.h"

#include "corvilo/clock.h"

#include <testsupport/application.h>

#include <QCoreApplication>

#include <sys/ptrace.h>

using namespace crashtest;
using qxnetmgr::QXCrashReporter;

namespace {

class CrashReporter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication("crash_reporter_test");
    }

    void SetUp() override
    {
        if (!isRoot())
            GTEST_FAIL() << "watching other processes with ptrace needs root (the test command runs as root)";
        reporter = std::make_unique<QXCrashReporter>(clock, QXCrashReporter::Options{root.toolPath, false});
        reporter->start();
    }

    // Runs the event loop until the condition holds or the limit passes.
    template <typename F>
    bool pumpUntil(F condition, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }

    ToolRoot root;
    corvilo::FakeClock clock;
    std::unique_ptr<QXCrashReporter> reporter;
};

std::string pidArgs(pid_t pid)
{
    return "args=qxcrashdump " + std::to_string(pid) + " ";
}

}  // namespace

TEST_F(CrashReporter, FaultsStartTheToolAndTheClientDiesByItsSignal)
{
    struct Case {
        const char* mode;
        int signo;
    };
    for (const Case& c : {Case{"segv", SIGSEGV}, Case{"abort", SIGABRT}, Case{"fpe", SIGFPE}, Case{"ill", SIGILL},
                          Case{"bus", SIGBUS}, Case{"segv-thread", SIGSEGV}, Case{"segv-thread-late", SIGSEGV}}) {
        SCOPED_TRACE(c.mode);
        const size_t before = root.calls().size();
        auto helper = startHelper(c.mode);
        ASSERT_TRUE(helper && helper->pid > 0);
        reporter->addClient(helper->pid);
        ASSERT_TRUE(reporter->isRegistered(helper->pid));
        helper->go();
        EXPECT_EQ(helper->nextEvent(), "signaled " + std::to_string(c.signo));
        const auto calls = root.waitForCalls(before + 1);
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().rfind(pidArgs(helper->pid), 0), 0u) << calls.back();
        EXPECT_NE(calls.back().find(" uid=0 gid=0 "), std::string::npos) << calls.back();
        helper->pid = 0;
    }
}

TEST_F(CrashReporter, SignalsThatAreNoFaultPassThrough)
{
    // SIGTRAP that the client handles itself, and a SIGSEGV sent with kill() that it handles.
    for (const auto& [mode, code] : {std::pair{"trap", 7}, std::pair{"kill-segv", 8}}) {
        SCOPED_TRACE(mode);
        auto helper = startHelper(mode);
        ASSERT_TRUE(helper && helper->pid > 0);
        reporter->addClient(helper->pid);
        ASSERT_TRUE(reporter->isRegistered(helper->pid));
        helper->go();
        EXPECT_EQ(helper->nextEvent(), "exited " + std::to_string(code));
        helper->pid = 0;
    }
    EXPECT_TRUE(root.calls().empty());
}

TEST_F(CrashReporter, ToolRunsAsTheClientsUserWithOnlyValidSessionVariables)
{
    auto helper = startHelper("segv", kNobody,
                              {"DISPLAY=:7", "WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=/run/user/65534",
                               "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus", "LD_PRELOAD=/tmp/evil.so",
                               "PATH=/tmp/evil"});
    ASSERT_TRUE(helper && helper->pid > 0);
    reporter->addClient(helper->pid);
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "signaled 11");
    helper->pid = 0;
    const auto calls = root.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    const std::string& call = calls[0];
    EXPECT_NE(call.find(" uid=65534 gid=65534 "), std::string::npos) << call;
    for (const char* expected : {"DISPLAY=:7;", "WAYLAND_DISPLAY=wayland-1;", "XDG_RUNTIME_DIR=/run/user/65534;",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus;"})
        EXPECT_NE(call.find(expected), std::string::npos) << expected << " in " << call;
    EXPECT_EQ(call.find("LD_PRELOAD"), std::string::npos) << call;
    EXPECT_EQ(call.find("/tmp/evil"), std::string::npos) << call;
}

QByteArray environBlock(const std::vector<std::string>& entries)
{
    QByteArray block;
    for (const std::string& e : entries)
        block.append(e.data(), static_cast<qsizetype>(e.size())).append('\0');
    return block;
}

TEST(CrashSessionEnvironment, KeepsOnlyWellFormedSessionVariables)
{
    const QByteArray bad = environBlock({"DISPLAY=:0", "HOME=/root", "WAYLAND_DISPLAY=wayland-0\n",
                                         "XDG_RUNTIME_DIR=/run/user/1000/../0",
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus\n",
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus;$(touch /x)",
                                         "DISPLAY=:9"});
    EXPECT_EQ(qxnetmgr::sessionEnvironment(bad).join(' ').toStdString(), "DISPLAY=:0");
    const QByteArray good = environBlock({"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=/run/user/1000/wayland-0",
                                          "DISPLAY=localhost:10.0",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-x,guid=ab12"});
    EXPECT_EQ(qxnetmgr::sessionEnvironment(good).join(' ').toStdString(),
              "DISPLAY=localhost:10.0 WAYLAND_DISPLAY=/run/user/1000/wayland-0 "
              "DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-x,guid=ab12 XDG_RUNTIME_DIR=/run/user/1000");
}

TEST_F(CrashReporter, GroupStopsOfAWatchedClientBehaveAsWithoutTracer)
{
    auto helper = startHelper("wait");
    ASSERT_TRUE(helper && helper->pid > 0);
    reporter->addClient(helper->pid);
    ASSERT_TRUE(reporter->isRegistered(helper->pid));
    helper->go();
    for (int stopSignal : {SIGSTOP, SIGTSTP}) {
        ::kill(helper->pid, stopSignal);
        EXPECT_EQ(helper->nextEvent(), "stopped " + std::to_string(stopSignal));
        // Still stopped a moment later: nothing continued it behind the user's back.
        EXPECT_EQ(helper->nextEvent(50ms), "none");
        ::kill(helper->pid, SIGCONT);
        EXPECT_EQ(helper->nextEvent(), "continued");
    }
    ::kill(helper->pid, SIGTERM);
    EXPECT_EQ(helper->nextEvent(), "signaled 15");
    helper->pid = 0;
    EXPECT_TRUE(root.calls().empty());
}

TEST_F(CrashReporter, AClientUnderADebuggerIsLeftUnwatched)
{
    auto helper = startHelper("segv");
    ASSERT_TRUE(helper && helper->pid > 0);
    const pid_t debugger = startDebugger(helper->pid);
    ASSERT_GT(debugger, 0);
    reporter->addClient(helper->pid);
    EXPECT_FALSE(reporter->isRegistered(helper->pid));
    EXPECT_EQ(reporter->clientCount(), 0);
    stopDebugger(debugger);
}

TEST_F(CrashReporter, ASecondRegistrationKeepsTheFirstAndTheCrashIsReportedOnce)
{
    auto helper = startHelper("segv");
    ASSERT_TRUE(helper && helper->pid > 0);
    reporter->addClient(helper->pid);
    reporter->addClient(helper->pid);
    EXPECT_EQ(reporter->clientCount(), 1);
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "signaled 11");
    helper->pid = 0;
    EXPECT_EQ(root.waitForCalls(1).size(), 1u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(root.calls().size(), 1u);
}

TEST_F(CrashReporter, AClientThatEndsIsForgottenOnItsEnd)
{
    auto helper = startHelper("exit");
    ASSERT_TRUE(helper && helper->pid > 0);
    const pid_t pid = helper->pid;
    reporter->addClient(pid);
    ASSERT_TRUE(reporter->isRegistered(pid));
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "exited 5");
    helper->pid = 0;
    EXPECT_TRUE(pumpUntil([&] { return !reporter->isRegistered(pid); }));
    EXPECT_TRUE(root.calls().empty());
}

TEST_F(CrashReporter, TheCleanerForgetsEndedClientsEverySixtySeconds)
{
    auto stays = startHelper("wait");
    auto ends = startHelper("exit");
    ASSERT_TRUE(stays && stays->pid > 0 && ends && ends->pid > 0);
    reporter->addClient(stays->pid);
    reporter->addClient(ends->pid);
    ASSERT_EQ(reporter->clientCount(), 2);
    ends->go();
    EXPECT_EQ(ends->nextEvent(), "exited 5");
    // No event loop runs here: only the cleaner can notice.
    clock.advance(std::chrono::seconds(59));
    EXPECT_TRUE(reporter->isRegistered(ends->pid));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(reporter->isRegistered(ends->pid));
    EXPECT_TRUE(reporter->isRegistered(stays->pid));
    ends->pid = 0;
}

TEST_F(CrashReporter, StopLeavesClientsRunningUntraced)
{
    auto helper = startHelper("wait");
    ASSERT_TRUE(helper && helper->pid > 0);
    reporter->addClient(helper->pid);
    ASSERT_TRUE(reporter->isRegistered(helper->pid));
    reporter->stop();
    EXPECT_EQ(reporter->clientCount(), 0);
    // Untraced again.
    QFile status(QStringLiteral("/proc/%1/status").arg(helper->pid));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    EXPECT_TRUE(status.readAll().contains("TracerPid:\t0\n"));
    helper->go();
    ::kill(helper->pid, SIGTERM);
    EXPECT_EQ(helper->nextEvent(), "signaled 15");
    helper->pid = 0;
}

TEST_F(CrashReporter, RegistrationsOfAUserAreCheckedThroughThePidfdAndCapped)
{
    const auto helperWithUids = [](const char* ids, const char* mode = "wait") {
        auto h = startHelper(mode, 0, {std::string("QXCRASH_UIDS=") + ids});
        return h && h->pid > 0 && h->readyLine.rfind("ready ", 0) == 0 ? std::move(h) : nullptr;
    };
    // Another user's process, and a set-uid one (real uid the user's, effective and saved root).
    auto roots = helperWithUids("0 0 0");
    auto setuid = helperWithUids("65534 0 0");
    auto saved = helperWithUids("65534 65534 0");
    ASSERT_TRUE(roots && setuid && saved);
    for (pid_t pid : {roots->pid, setuid->pid, saved->pid}) {
        EXPECT_FALSE(reporter->registerClient(pid, kNobody)) << pid;
        EXPECT_FALSE(reporter->isRegistered(pid));
    }
    // The user's own processes, up to the cap; registering does not wait for the seizing.
    std::vector<std::unique_ptr<Helper>> own;
    for (size_t i = 0; i <= QXCrashReporter::kMaxClientsPerUser; ++i) {
        own.push_back(helperWithUids("65534 65534 65534", "segv"));
        ASSERT_TRUE(own.back());
    }
    for (size_t i = 0; i < QXCrashReporter::kMaxClientsPerUser; ++i)
        EXPECT_TRUE(reporter->registerClient(own[i]->pid, kNobody)) << i;
    EXPECT_FALSE(reporter->registerClient(own.back()->pid, kNobody));
    EXPECT_EQ(reporter->clientCount(), static_cast<int>(QXCrashReporter::kMaxClientsPerUser));
    // Root is not held to the user's cap.
    EXPECT_TRUE(reporter->registerClient(roots->pid, 0));
    // A watched process still dies by its own fault, reported.
    const auto traced = [](pid_t pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        return status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n");
    };
    ASSERT_TRUE(pumpUntil([&] { return traced(own.front()->pid); }));
    const size_t before = root.calls().size();
    own.front()->go();
    ASSERT_TRUE(pumpUntil([&] { return root.calls().size() > before; }));
}
