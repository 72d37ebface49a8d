#include "testsupport/daemon_under_test.h"

#include "testsupport/daemon_client.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool nameIs(const char* entry, const std::string& name)
{
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// Writes a number into the buffer (no allocation: for the forked child).
void writeNumber(char* out, long v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n)
        *out++ = digits[--n];
    *out = '\0';
}

}  // namespace

const char* daemonServicePath()
{
    return CORVILO_DAEMON_SERVICE_PATH;
}

const char* daemonSelfDaemonisingPath()
{
    return CORVILO_DAEMON_PATH;
}

DaemonUnderTest::DaemonUnderTest(std::string root)
    : root_(std::move(root))
{
    if (!root_.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/daemon-under-test.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    // Clients of other users reach the socket below it.
    ::chmod(pattern.c_str(), 0755);
    root_ = pattern;
    ownRoot_ = true;
}

DaemonUnderTest::~DaemonUnderTest()
{
    if (running() && !stopWithStatus(SIGTERM))
        stopWithStatus(SIGKILL);
    if (ownRoot_) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

bool DaemonUnderTest::spawn(const Options& options)
{
    // One daemon at a time (one that ended unseen is collected first).
    if (!valid() || (running() && !reap(false)))
        return false;
    // Everything the child needs, made before the fork.
    std::vector<std::string> args = options.args;
    args.insert(args.begin(), options.program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The last setting of a name holds.
    std::vector<std::string> set = {"CORVILO_ROOT=" + root_};
    for (const auto& [name, value] : options.env) {
        std::erase_if(set, [&](const std::string& entry) { return nameIs(entry.c_str(), name); });
        set.push_back(name + '=' + value);
    }
    if (options.listenFd >= 0)
        set.push_back("LISTEN_FDS=1");
    std::vector<std::string> names;
    for (const std::string& entry : set)
        names.push_back(entry.substr(0, entry.find('=')));
    for (const std::string& name : options.unset)
        names.push_back(name);
    if (options.listenFd >= 0)
        names.push_back("LISTEN_PID");
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& name : names)
            replaced = replaced || nameIs(*e, name);
        if (!replaced)
            envp.push_back(*e);
    }
    for (std::string& entry : set)
        envp.push_back(entry.data());
    // LISTEN_PID is the daemon's own pid, written in by the child.
    char listenPid[40] = "LISTEN_PID=";
    if (options.listenFd >= 0)
        envp.push_back(listenPid);
    envp.push_back(nullptr);

    const std::string out = outputPath(), err = errorsPath();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.appendOutput ? O_APPEND : O_TRUNC);
    const int outFd = ::open(out.c_str(), flags, 0644);
    const int errFd = options.separateErrors ? ::open(err.c_str(), flags, 0644) : outFd;
    if (outFd < 0 || errFd < 0) {
        if (outFd >= 0)
            ::close(outFd);
        return false;
    }

    status_.reset();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (options.fileLimit) {
            const rlimit l{options.fileLimit, options.fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &l);
        }
        if (options.listenFd >= 0) {
            if (options.listenFd == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(options.listenFd, 3);
            writeNumber(listenPid + std::strlen(listenPid), static_cast<long>(::getpid()));
        }
        if (options.inChild)
            options.inChild();
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    if (errFd != outFd)
        ::close(errFd);
    if (pid_ < 0) {
        pid_ = 0;
        return false;
    }
    return true;
}

bool DaemonUnderTest::start(const Options& options, std::chrono::milliseconds limit)
{
    if (!spawn(options))
        return false;
    if (waitUntilAnswering(limit))
        return true;
    if (running())
        stopWithStatus(SIGKILL);
    return false;
}

bool DaemonUnderTest::waitUntilAnswering(std::chrono::milliseconds limit)
{
    const std::string path = socketPath();
    const auto end = Clock::now() + limit;
    for (;;) {
        const int fd = client::connectTo(path);
        if (fd >= 0) {
            ::close(fd);
            return running();
        }
        if (!running() || reap(false) || Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

bool DaemonUnderTest::reap(bool block)
{
    if (!running())
        return true;
    int st = 0;
    pid_t r;
    do
        r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        status_ = r == pid_ ? st : -1;
        return true;
    }
    return false;
}

std::optional<int> DaemonUnderTest::waitForExit(std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!reap(false)) {
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

std::optional<int> DaemonUnderTest::stopWithStatus(int signo, std::chrono::milliseconds limit)
{
    if (!running())
        return status_;
    ::kill(pid_, signo);
    if (auto st = waitForExit(limit))
        return st;
    ::kill(pid_, SIGKILL);
    reap(true);
    return std::nullopt;
}

int DaemonUnderTest::stop(int signo, std::chrono::milliseconds limit)
{
    const auto st = stopWithStatus(signo, limit);
    return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
}

std::string DaemonUnderTest::output() const
{
    return readAll(outputPath());
}

std::string DaemonUnderTest::errors() const
{
    return readAll(errorsPath());
}

std::string DaemonUnderTest::log() const
{
    return readAll(logPath());
}

bool DaemonUnderTest::waitForLog(const std::string& text, std::chrono::milliseconds limit) const
{
    const auto end = Clock::now() + limit;
    while (log().find(text) == std::string::npos) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace testsupport
