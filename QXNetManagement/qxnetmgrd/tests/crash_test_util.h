// Shared helpers of the crash reporter tests: a temporary root with the stand-in crash dump tool,
// and crash helpers started under a keeper process that is their parent and reports what
// waitpid tells it (so the tracer is never also the parent).
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/ptrace.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace crashtest {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// Reads one line from a descriptor, waiting at most the limit.
inline std::optional<std::string> readLine(int fd, std::chrono::milliseconds limit = 10s)
{
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r <= 0)
            continue;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return std::nullopt;
}

// A crash helper and its keeper.
struct Helper {
    pid_t pid = 0;       // the helper
    pid_t keeper = 0;    // its parent
    int in = -1;         // the helper's standard input
    int out = -1;        // the helper's standard output
    int events = -1;     // the keeper's reports: "stopped <sig>", "continued", "exited <code>", "signaled <sig>"
    std::string readyLine;

    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper()
    {
        if (pid > 0)
            ::kill(pid, SIGKILL);
        if (keeper > 0) {
            int st;
            ::waitpid(keeper, &st, 0);
        }
        for (int fd : {in, out, events})
            if (fd >= 0)
                ::close(fd);
    }
    void go() { ASSERT_EQ(::write(in, "g", 1), 1); }
    // The next report of the keeper.
    std::string nextEvent(std::chrono::milliseconds limit = 10s) { return readLine(events, limit).value_or("none"); }
};

inline void appendNumber(char*& p, long v)
{
    char digits[24];
    int n = 0;
    bool neg = v < 0;
    unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg)
        *p++ = '-';
    while (n)
        *p++ = digits[--n];
}

// A copy of a test program in a fresh temporary folder that every user may enter (the build
// tree may lie where another user cannot).
inline std::string sharedCopy(const char* program)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + u'/' + QFileInfo(QString::fromUtf8(program)).fileName();
    if (!QFile::exists(path)) {
        if (!dir.isValid() || !QFile::copy(QString::fromUtf8(program), path))
            return std::string();
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    return path.toStdString();
}

// The helper program for a user: as built for root; a shared copy for another user.
inline std::string helperPathFor(uid_t uid)
{
    return uid == 0 ? std::string(QXCRASH_HELPER_PATH) : sharedCopy(QXCRASH_HELPER_PATH);
}

// The crash watch program, a copy that every user may run.
inline std::string watcherPath()
{
    return sharedCopy(QXCRASHWATCH_PATH);
}

// Starts the helper in a mode, as a user (root when uid is 0), with the given environment.
inline std::unique_ptr<Helper> startHelper(const char* mode, uid_t uid = 0, std::vector<std::string> env = {})
{
    auto h = std::make_unique<Helper>();
    int in[2], out[2], ev[2];
    std::string path = helperPathFor(uid), modeText = mode;
    if (path.empty())
        return nullptr;
    if (::pipe2(in, O_CLOEXEC) < 0 || ::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(ev, O_CLOEXEC) < 0)
        return nullptr;
    char* argv[] = {path.data(), modeText.data(), nullptr};
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t keeper = ::fork();
    if (keeper == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Its own process group under the keeper: never an orphaned group, whose stop
            // signals from the terminal (SIGTSTP) the kernel would discard.
            ::setpgid(0, 0);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (uid != 0 && (::setgid(uid) < 0 || ::setuid(uid) < 0))
                ::_exit(126);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        for (;;) {
            int st = 0;
            if (::waitpid(child, &st, WUNTRACED | WCONTINUED) < 0)
                ::_exit(0);
            char line[64];
            char* p = line;
            const char* word = WIFSTOPPED(st) ? "stopped " : WIFCONTINUED(st) ? "continued" : WIFEXITED(st) ? "exited " : "signaled ";
            for (const char* w = word; *w; ++w)
                *p++ = *w;
            if (WIFSTOPPED(st))
                appendNumber(p, WSTOPSIG(st));
            else if (WIFEXITED(st))
                appendNumber(p, WEXITSTATUS(st));
            else if (WIFSIGNALED(st))
                appendNumber(p, WTERMSIG(st));
            *p++ = '\n';
            (void)!::write(ev[1], line, static_cast<size_t>(p - line));
            if (WIFEXITED(st) || WIFSIGNALED(st))
                ::_exit(0);
        }
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(ev[1]);
    h->keeper = keeper;
    h->in = in[1];
    h->out = out[0];
    h->events = ev[0];
    const auto ready = readLine(h->out);
    if (!ready || ready->rfind("ready ", 0) != 0)
        return h;  // pid stays 0
    h->readyLine = *ready;
    h->pid = static_cast<pid_t>(std::atoi(ready->c_str() + 6));
    return h;
}

// A process that traces the given one (as a debugger would) until it is killed; 0 on failure.
inline pid_t startDebugger(pid_t target)
{
    int ready[2];
    if (::pipe(ready) < 0)
        return 0;
    const pid_t debugger = ::fork();
    if (debugger == 0) {
        const char ok = ::ptrace(PTRACE_SEIZE, target, nullptr, nullptr) == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    char ok = 0;
    const bool got = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    if (got && ok == '1')
        return debugger;
    ::kill(debugger, SIGKILL);
    ::waitpid(debugger, nullptr, 0);
    return 0;
}

inline void stopDebugger(pid_t debugger)
{
    ::kill(debugger, SIGKILL);
    ::waitpid(debugger, nullptr, 0);
}

// A temporary root with the stand-in tool at <sbindir>/qxcrashdump, open to every user.
struct ToolRoot {
    QTemporaryDir dir;
    QString toolPath;
    QString callsPath;

    ToolRoot()
    {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString sbin = dir.path() + QStringLiteral(QXCRASH_TOOL_INSTALL_DIR);
        QDir().mkpath(sbin);
        ::chmod(QFile::encodeName(sbin).constData(), 0777);
        toolPath = sbin + "/qxcrashdump";
        callsPath = sbin + "/qxcrashdump.calls";
        QFile::copy(QStringLiteral(QXCRASH_TOOL_STANDIN_PATH), toolPath);
        ::chmod(QFile::encodeName(toolPath).constData(), 0755);
    }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        QFile f(callsPath);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out.push_back(line.toStdString());
        return out;
    }

    // Waits until the tool has been called n times.
    std::vector<std::string> waitForCalls(size_t n, std::chrono::milliseconds limit = 10s) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        auto c = calls();
        while (c.size() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
            c = calls();
        }
        return c;
    }
};

}  // namespace crashtest
