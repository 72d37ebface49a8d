// The root daemon for a test or a benchmark: a private root folder with its socket, the daemon
// started there with the given options and environment, a wait until its socket answers, its
// stop, and its output and log.
//
//   testsupport::DaemonUnderTest daemon;                     // a fresh root of its own
//   ASSERT_TRUE(daemon.start({.env = {{"CORVILO_CONSOLE_USER", ""}}})) << daemon.output();
//   auto reply = testsupport::client::roundTrip(daemon.socketPath(), request);
//   EXPECT_EQ(daemon.stop(), 0);                             // SIGTERM; its exit code
//
// No Qt and no library of the product: plain system calls, so that a forked child may use it and
// the benchmarks link it. The child gets its arguments and environment ready-made before the fork.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The service build (qxnetmgrd_launchd) and the self-daemonising one (qxnetmgrd) of the tree.
const char* daemonServicePath();
const char* daemonSelfDaemonisingPath();

// How the daemon is started.
struct DaemonOptions {
    std::string program = daemonServicePath();
    std::vector<std::string> args = {"-f", "-t", "0.1"};
    // Set in the daemon's environment (an empty value sets the variable empty) over the
    // caller's own and CORVILO_ROOT; `unset` names variables taken out.
    std::vector<std::pair<std::string, std::string>> env = {};
    std::vector<std::string> unset = {};
    // Standard output and error both go to outputPath(); with separateErrors standard error
    // goes to errorsPath(). appendOutput keeps what earlier starts wrote.
    bool separateErrors = false;
    bool appendOutput = false;
    // The hard and soft limit of open files of the daemon (0: the caller's).
    rlim_t fileLimit = 0;
    // A listening socket handed over as systemd does for a socket unit: descriptor 3, with
    // LISTEN_FDS and LISTEN_PID.
    int listenFd = -1;
    // Runs in the child just before the daemon is executed (e.g. to enter a network of its
    // own): plain system calls only.
    std::function<void()> inChild = {};
};

class DaemonUnderTest {
public:
    using Options = DaemonOptions;
    static const char* servicePath() { return daemonServicePath(); }
    static const char* selfDaemonisingPath() { return daemonSelfDaemonisingPath(); }

    // The daemon's root: a fresh folder of its own (open to every user, removed at the end) when
    // root is empty, else that folder, which stays.
    explicit DaemonUnderTest(std::string root = {});
    ~DaemonUnderTest();  // stops a running daemon (SIGTERM, then SIGKILL)
    DaemonUnderTest(const DaemonUnderTest&) = delete;
    DaemonUnderTest& operator=(const DaemonUnderTest&) = delete;

    bool valid() const { return !root_.empty(); }
    const std::string& root() const { return root_; }
    std::string socketPath() const { return root_ + "/var/run/qxnetmgr"; }
    std::string logPath() const { return root_ + "/var/log/qxnetmgr.log"; }
    std::string outputPath() const { return root_ + "/daemon.out"; }
    std::string errorsPath() const { return root_ + "/daemon.err"; }

    // Starts the daemon and waits until its socket takes a connection: true then; false when it
    // ended first or the time ran out (it is then killed). output() tells why.
    bool start(const Options& options = {}, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Starts the daemon and returns at once (a start that is to fail, or a socket of its own).
    bool spawn(const Options& options = {});
    // Waits until the daemon's socket takes a connection; false when the daemon ended first.
    bool waitUntilAnswering(std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The wait status once the daemon has ended by itself, waiting at most the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sends the signal and waits for the end: the wait status, or nothing when the daemon did not
    // end in time (it is then killed). Nothing is sent when it is not running.
    std::optional<int> stopWithStatus(int signo = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The same as an exit code: -1 when it did not exit normally or in time.
    int stop(int signo = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The wait status of its last end, or nothing while it runs or before a start.
    std::optional<int> lastStatus() const { return status_; }

    bool running() const { return pid_ > 0 && !status_; }
    pid_t pid() const { return pid_; }  // also after its end, until the next start

    std::string output() const;
    std::string errors() const;
    std::string log() const;
    // Waits until the log holds the text.
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    bool reap(bool block);

    std::string root_;
    bool ownRoot_ = false;
    pid_t pid_ = 0;
    std::optional<int> status_;
};

}  // namespace testsupport
