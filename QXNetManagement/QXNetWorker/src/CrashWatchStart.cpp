#include "CrashWatchStart.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/close_range.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qxnetworker {
namespace {

bool readAll(int fd, void* out, size_t size)
{
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

pid_t startCrashWatch(const char* watcherPath, pid_t pid, const char* toolPath, const char* procDir)
{
    if (pid <= 0 || !toolPath || !procDir || ::access(watcherPath, X_OK) != 0) {
        if (pid <= 0 || !toolPath || !procDir)
            errno = EINVAL;
        return -1;
    }
    // Everything the children use is made before fork: after it only async-signal-safe calls.
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%d", static_cast<int>(pid));
    char arg0[] = "qxcrashwatch";
    std::string tool(toolPath), proc(procDir);
    char* argv[] = {arg0, pidText, tool.data(), proc.data(), nullptr};
    int go[2], report[2];
    if (::pipe2(go, O_CLOEXEC) < 0)
        return -1;
    if (::pipe2(report, O_CLOEXEC) < 0) {
        const int err = errno;
        ::close(go[0]);
        ::close(go[1]);
        errno = err;
        return -1;
    }
    // A short-lived intermediate process: the watcher is nobody's child here, and it waits for
    // the word to go, given once it may trace this process.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t watcher = ::_Fork();
        if (watcher == 0) {
            // Only the parent holds the writing end: its end without a word ends this one too.
            ::close(go[1]);
            char c;
            ssize_t n;
            do {
                n = ::read(go[0], &c, 1);
            } while (n < 0 && errno == EINTR);
            if (n == 1) {
                // Nothing of the client's open files goes on into the watcher.
                ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
                ::execve(watcherPath, argv, environ);
            }
            ::_exit(127);
        }
        (void)!::write(report[1], &watcher, sizeof watcher);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(report[1]);
    pid_t watcher = -1;
    int err = 0;
    if (middle < 0)
        err = errno;
    else {
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (!readAll(report[0], &watcher, sizeof watcher) || watcher <= 0) {
            watcher = -1;
            err = ECHILD;
        }
    }
    ::close(report[0]);
    if (watcher > 0) {
        // Yama's restricted mode lets only a named process trace a non-descendant; elsewhere
        // the call fails with EINVAL and nothing is needed.
        if (pid == ::getpid())
            ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(watcher), 0, 0, 0);
        (void)!::write(go[1], "g", 1);
    }
    ::close(go[1]);
    if (watcher < 0)
        errno = err;
    return watcher;
}

}  // namespace qxnetworker
