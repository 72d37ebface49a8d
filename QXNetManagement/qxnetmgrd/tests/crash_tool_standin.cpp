// Stands in for the crash dump tool: appends one line with its arguments, user, group and
// environment to "qxcrashdump.calls" beside its own executable, then ends.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return 1;
    std::string path(exe, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/')) + "/qxcrashdump.calls";
    std::string line = "args=";
    for (int i = 0; i < argc; ++i)
        line += (i ? " " : "") + std::string(argv[i]);
    line += " uid=" + std::to_string(::getuid()) + " gid=" + std::to_string(::getgid()) + " env=";
    for (char** e = environ; *e; ++e)
        line += std::string(*e) + ";";
    line += "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0)
        return 1;
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok ? 0 : 1;
}
