// The crash reporter with the real daemon: clients start their crash watch and register over
// the socket.
#include "crash_test_util.h"
#include "test_client.h"

#include <QFile>

using namespace crashtest;

namespace {

class CrashDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!isRoot())
            GTEST_FAIL() << "the daemon's crash reporter needs root (the test command runs as root)";
        socketPath = (root.dir.path() + "/var/run/qxnetmgr").toStdString();
        const std::string rootPath = root.dir.path().toStdString();
        const std::string out = rootPath + "/daemon.out";
        daemon = ::fork();
        if (daemon == 0) {
            ::setenv("CORVILO_ROOT", rootPath.c_str(), 1);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl(QXNETMGRD_PATH, "qxnetmgrd", "-f", "-d", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!QFile::exists(QString::fromStdString(socketPath)) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(socketPath)));
    }

    void TearDown() override
    {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            int st;
            ::waitpid(daemon, &st, 0);
        }
    }

    std::string logText() const
    {
        QFile f(root.dir.path() + "/var/log/qxnetmgr.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 10s) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (logText().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    ToolRoot root;
    std::string socketPath;
    pid_t daemon = 0;
};

}  // namespace

TEST_F(CrashDaemon, ARegisteredClientThatCrashesIsReportedAsItsUserAndStillDies)
{
    auto helper = startHelper("segv", kNobody,
                              {"QXCRASH_SOCKET=" + socketPath, "QXCRASH_WATCHER=" + watcherPath(),
                               "QXCRASH_TOOL=" + root.toolPath.toStdString(), "DISPLAY=:3"});
    ASSERT_TRUE(helper && helper->pid > 0);
    EXPECT_EQ(helper->readyLine, "ready " + std::to_string(helper->pid) + " 0");
    const std::string pid = std::to_string(helper->pid);
    EXPECT_TRUE(waitForLog("[DAEMON] -> *QXCrashReporter: New client is registered: " + pid));
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "signaled 11");
    helper->pid = 0;

    // The alert in the user's session, started by the user's own watch.
    const auto calls = root.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("args=qxcrashdump " + pid + " uid=65534 gid=65534 ", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find("DISPLAY=:3;"), std::string::npos) << calls[0];
    EXPECT_TRUE(waitForLog("[DAEMON] -> *QXCrashReporter: Client unregistered: " + pid));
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
    EXPECT_EQ(logText().find("New client is registered"), std::string::npos) << logText();
}

TEST_F(CrashDaemon, TheDaemonsOwnCrashStartsTheToolAndEndsIt)
{
    ::kill(daemon, SIGSEGV);
    int st = 0;
    ASSERT_EQ(::waitpid(daemon, &st, 0), daemon);
    const pid_t pid = daemon;
    daemon = 0;
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV) << st;
    const auto calls = root.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("args=qxcrashdump " + std::to_string(pid) + " uid=0 ", 0), 0u) << calls[0];
}
