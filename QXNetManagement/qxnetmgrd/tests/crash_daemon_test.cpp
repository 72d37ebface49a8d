// The crash reporter with the real daemon: clients start their crash watch and register over
// the socket.
#include "crash_test_util.h"
#include <testsupport/daemon_under_test.h>

using namespace crashtest;

namespace {

// Runs the crash reporter end to end against a real daemon started as root: helper processes
// register over its socket, and the tests compare what the helpers report, the daemon's log and
// the recorded calls of the crash tool. The tool folder is declared before the daemon because the
// daemon is constructed with its path. A failed check in the set-up ends the test before its body
// runs.
class CrashDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!isRoot())
            GTEST_FAIL() << "the daemon's crash reporter needs root (the test command runs as root)";
        socketPath = daemon.socketPath();
        ASSERT_TRUE(daemon.start({.program = testsupport::DaemonUnderTest::selfDaemonisingPath(), .args = {"-f", "-d"}}))
            << daemon.output();
    }

    std::string logText() const { return daemon.log(); }
    bool waitForLog(const std::string& text) const { return daemon.waitForLog(text); }

    ToolRoot root;
    testsupport::DaemonUnderTest daemon{root.dir.path().toStdString()};
    std::string socketPath;
};

}  // namespace

TEST_F(CrashDaemon, ARegisteredClientThatCrashesIsReportedAsItsUserAndStillDies)
{
    auto helper = startHelper("segv", kNobody,
                              {"QXCRASH_SOCKET=" + socketPath, "QXCRASH_WATCHER=" + watcherPath(),
                               "QXCRASH_TOOL=" + root.toolPath.toStdString(), "DISPLAY=:3"});
    ASSERT_TRUE(helper && helper->pid > 0);
    // The last number is the result of the registration: 0 here, 12 in the refusal test below.
    EXPECT_EQ(helper->readyLine, "ready " + std::to_string(helper->pid) + " 0");
    const std::string pid = std::to_string(helper->pid);
    EXPECT_TRUE(waitForLog("[DAEMON] -> *QXCrashReporter: New client is registered: " + pid));
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "signaled 11");
    helper->pid = 0;

    // The alert in the user's session, started by the user's own watch.
    const auto calls = root.waitForCalls(1);
    // Must be fatal, since calls[0] below would be out of range on an empty list.
    ASSERT_EQ(calls.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the space after the pid keeps 12 from matching 123.
    EXPECT_EQ(calls[0].rfind("args=qxcrashdump " + pid + " uid=65534 gid=65534 ", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find("DISPLAY=:3;"), std::string::npos) << calls[0];
    EXPECT_TRUE(waitForLog("[DAEMON] -> *QXCrashReporter: Client unregistered: " + pid));
    // Read after the wait for the unregistered line; the two lines below get no wait of their own,
    // so they must be logged by then.
    const std::string log = logText();
    for (const std::string& line : {std::string("[DEBUG] -> Register new client with pid: ") + pid,
                                    std::string("[DAEMON] -> *QXCrashReporter: Client terminated: ") + pid})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(CrashDaemon, APidOfAnotherUserIsRefused)
{
    // A process of root, named by a client that runs as nobody.
    auto victim = startHelper("wait");
    ASSERT_TRUE(victim && victim->pid > 0);
    auto helper = startHelper("exit", kNobody,
                              {"QXCRASH_SOCKET=" + socketPath, "QXCRASH_REGISTER_PID=" + std::to_string(victim->pid)});
    ASSERT_TRUE(helper && helper->pid > 0);
    EXPECT_EQ(helper->readyLine, "ready " + std::to_string(helper->pid) + " 12");
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "exited 5");
    helper->pid = 0;
    // A missing line cannot be waited for; by now the helper has had its answer and exited.
    EXPECT_EQ(logText().find("New client is registered"), std::string::npos) << logText();
}

TEST_F(CrashDaemon, TheDaemonsOwnCrashStartsTheToolAndEndsIt)
{
    // Taken while the daemon still runs, for the comparison after its death.
    const pid_t pid = daemon.pid();
    const auto status = daemon.stopWithStatus(SIGSEGV);
    ASSERT_TRUE(status);
    const int st = *status;
    // WTERMSIG has a meaning only when WIFSIGNALED holds, so an ordinary exit with a code fails
    // here.
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV) << st;
    const auto calls = root.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("args=qxcrashdump " + std::to_string(pid) + " uid=0 ", 0), 0u) << calls[0];
}
