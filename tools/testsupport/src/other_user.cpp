#include "testsupport/other_user.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

int asUser(unsigned uid, unsigned gid, const std::function<int()>& f)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int result = -2;
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)
            result = f();
        (void)!::write(fds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    int result = -1;
    if (::read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result = -1;
    ::close(fds[0]);
    while (::waitpid(pid, nullptr, 0) < 0) {
    }
    return result;
}

bool asUserInto(unsigned uid, unsigned gid, void* out, std::size_t size, const std::function<void(void*)>& f)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const bool same = ::getuid() == uid && ::geteuid() == uid && ::getgid() == gid;
        if (same || (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)) {
            f(out);
            (void)!::write(fds[1], out, size);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fds[0], static_cast<char*>(out) + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return got == size;
}

int asNobody(const std::function<int()>& f)
{
    const int result = asUser(kNobody, kNobody, f);
    return result == -2 ? -1 : result;
}

}  // namespace testsupport
