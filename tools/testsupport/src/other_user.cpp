#include "testsupport/other_user.h"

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

int asNobody(const std::function<int()>& f)
{
    const int result = asUser(kNobody, kNobody, f);
    return result == -2 ? -1 : result;
}

}  // namespace testsupport
