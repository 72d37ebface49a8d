// The daemon under test with stand-in programs: what reaches the started program, and when a
// start counts as ready.
#include <testsupport/daemon_under_test.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::DaemonUnderTest;
using namespace std::chrono_literals;

TEST(DaemonUnderTest, TheProgramGetsItsRootEnvironmentOutputAndSocket)
{
    ::setenv("DUT_INHERITED", "kept", 1);
    ::setenv("DUT_REMOVED", "present", 1);
    ::setenv("DUT_REPLACED", "old", 1);
    DaemonUnderTest daemon;
    ASSERT_TRUE(daemon.valid());
    // A listening socket as systemd passes it: the stand-in reads LISTEN_PID and finds fd 3 open.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(daemon.spawn({.program = "/bin/sh",
                              .args = {"-c", "echo \"$CORVILO_ROOT|$DUT_INHERITED|${DUT_REMOVED-unset}|$DUT_REPLACED|"
                                             "$DUT_EMPTY.|$LISTEN_FDS|$(test \"$LISTEN_PID\" = $$ && echo own)|"
                                             "$(test -e /proc/self/fd/3 && echo fd3)|$(ulimit -n)\"; echo fault >&2; exit 3"},
                              .env = {{"DUT_REPLACED", "new"}, {"DUT_EMPTY", ""}},
                              .unset = {"DUT_REMOVED"},
                              .separateErrors = true,
                              .fileLimit = 77,
                              .listenFd = listener}));
    ::close(listener);
    const auto status = daemon.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
    EXPECT_EQ(daemon.output(), daemon.root() + "|kept|unset|new|.|1|own|fd3|77\n");
    EXPECT_EQ(daemon.errors(), "fault\n");
    EXPECT_FALSE(daemon.running());
    EXPECT_EQ(daemon.stop(), 3) << "a stop after the end gives the end's status";
    for (const char* name : {"DUT_INHERITED", "DUT_REMOVED", "DUT_REPLACED"})
        ::unsetenv(name);
}

TEST(DaemonUnderTest, AStartIsReadyOnlyOnceTheSocketTakesConnections)
{
    // The stand-in makes its socket after a while and serves until it is ended.
    const std::string serve =
        "import os, socket, time\n"
        "time.sleep(0.4)\n"
        "p = os.environ['CORVILO_ROOT'] + '/var/run/qxnetmgr'\n"
        "os.makedirs(os.path.dirname(p), exist_ok=True)\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.bind(p)\n"
        "s.listen(8)\n"
        "print('listening', flush=True)\n"
        "while True:\n"
        "    s.accept()[0].close()\n";
    DaemonUnderTest daemon;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(daemon.start({.program = "/usr/bin/python3", .args = {"-c", serve}})) << daemon.output();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
    EXPECT_EQ(daemon.output(), "listening\n");
    EXPECT_TRUE(daemon.running());
    // Python ends on SIGTERM by the signal.
    const auto status = daemon.stopWithStatus(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    EXPECT_EQ(daemon.stop(), -1) << "not an exit";
}

TEST(DaemonUnderTest, AStartThatEndsOrNeverListensFailsAndLeavesNothingRunning)
{
    DaemonUnderTest daemon;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(daemon.start({.program = "/bin/sh", .args = {"-c", "echo no socket; exit 2"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "the end was not seen";
    EXPECT_EQ(daemon.output(), "no socket\n");
    EXPECT_EQ(daemon.stop(), 2);

    EXPECT_FALSE(daemon.start({.program = "/bin/sleep", .args = {"30"}}, 300ms));
    EXPECT_FALSE(daemon.running()) << "a start that timed out is killed";
    const pid_t pid = daemon.pid();
    EXPECT_NE(::kill(pid, 0), 0);

    EXPECT_FALSE(daemon.start({.program = "/nonexistent/qxnetmgrd"}));
    EXPECT_EQ(daemon.stop(), 127);
}

TEST(DaemonUnderTest, ItsOwnRootIsOpenToAllAndGoesWithIt)
{
    std::string root;
    {
        DaemonUnderTest daemon;
        root = daemon.root();
        struct stat st {};
        ASSERT_EQ(::stat(root.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        ASSERT_TRUE(daemon.spawn({.program = "/bin/sleep", .args = {"30"}}));
    }
    EXPECT_NE(::access(root.c_str(), F_OK), 0) << "the root was left";
    // A given root stays.
    char kept[] = "/tmp/dut-kept.XXXXXX";
    ASSERT_NE(::mkdtemp(kept), nullptr);
    {
        DaemonUnderTest daemon(kept);
        EXPECT_EQ(daemon.root(), kept);
        EXPECT_EQ(daemon.socketPath(), std::string(kept) + "/var/run/qxnetmgr");
    }
    EXPECT_EQ(::access(kept, F_OK), 0);
    ::rmdir(kept);
}
