// How often the idle daemon wakes without clients (its threads' voluntary context switches over
// a quiet spell), then its resident memory and the answer time of a fresh request while one
// ordinary user (nobody) holds 10 000 idle connections to its socket, against the same figures
// at rest.
//   daemon_idle_bench [connections, default 10000] [quiet seconds, default 60; 0 skips]
// Run it as root: the daemon runs as root, the connections come from nobody (root's own
// connections are not held to the per-user limits).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One get-property request (always answered); its round trip in microseconds, -1 on failure.
double roundTrip(const std::string& path)
{
    const auto begin = Clock::now();
    const int fd = connectTo(path);
    if (fd < 0)
        return -1;
    unsigned char msg[20] = {1, 0, 9, 0, 0, 0, 0, 0, 99};
    bool ok = ::send(fd, msg, sizeof msg, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof msg);
    unsigned char reply[20];
    size_t got = 0;
    while (ok && got < sizeof reply) {
        const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
        ok = n > 0;
        got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    ::close(fd);
    if (!ok)
        return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

struct Answers {
    double median = -1, worst = -1;
};

Answers answers(const std::string& path, int count = 200)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const double t = roundTrip(path);
        if (t >= 0)
            times.push_back(t);
    }
    Answers a;
    if (times.empty())
        return a;
    std::sort(times.begin(), times.end());
    a.median = times[times.size() / 2];
    a.worst = times.back();
    return a;
}

long rssKiB(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    }
    std::fclose(f);
    return kib;
}

// Voluntary and involuntary context switches of every thread of the process.
std::pair<long, long> contextSwitches(pid_t pid)
{
    long voluntary = 0, involuntary = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return {-1, -1};
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        FILE* f = std::fopen((tasks + "/" + entry->d_name + "/status").c_str(), "r");
        if (!f)
            continue;
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0)
                voluntary += std::atol(line + 24);
            else if (std::strncmp(line, "nonvoluntary_ctxt_switches:", 27) == 0)
                involuntary += std::atol(line + 27);
        }
        std::fclose(f);
    }
    ::closedir(dir);
    return {voluntary, involuntary};
}

int threadCount(pid_t pid)
{
    int n = 0;
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir)
        return -1;
    while (const dirent* entry = ::readdir(dir))
        n += entry->d_name[0] != '.';
    ::closedir(dir);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int quietSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (::geteuid() != 0)
        std::fprintf(stderr, "warning: not root; the connections come from the daemon's own user, who has no limits\n");
    char rootTemplate[] = "/tmp/daemon_idle_bench.XXXXXX";
    if (!::mkdtemp(rootTemplate))
        return 1;
    const std::string root = rootTemplate;
    ::chmod(root.c_str(), 0755);
    const std::string socketPath = root + "/var/run/qxnetmgr";

    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::setenv("CORVILO_ROOT", root.c_str(), 1);
        ::setenv("CORVILO_CONSOLE_USER", "", 1);
        ::setenv("CORVILO_RESOLVER", "recorded", 1);
        const int out = ::open((root + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(DAEMON_PATH, DAEMON_PATH, "-f", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 2000; ++i) {
        const int fd = connectTo(socketPath);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The quiet spell: no client, no connection. The start's own work settles first.
    long wakeups = -1, involuntary = -1;
    if (quietSeconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto before = contextSwitches(daemon);
        std::this_thread::sleep_for(std::chrono::seconds(quietSeconds));
        const auto after = contextSwitches(daemon);
        wakeups = after.first - before.first;
        involuntary = after.second - before.second;
    }
    const long rssBefore = rssKiB(daemon);
    const Answers quiet = answers(socketPath);

    // The holder: nobody, with a descriptor table large enough.
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return 1;
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        rlimit l{};
        ::getrlimit(RLIMIT_NOFILE, &l);
        l.rlim_cur = l.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &l);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(1);
        std::vector<int> fds;
        for (int i = 0; i < wanted; ++i) {
            const int fd = connectTo(socketPath);
            if (fd >= 0)
                fds.push_back(fd);
        }
        // Give the daemon time to take (or refuse) every one of them.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        int open = 0;
        for (int fd : fds) {
            char c;
            open += ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) < 0 ? 1 : 0;
        }
        (void)!::write(ready[1], &open, sizeof open);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    int held = -1;
    (void)!::read(ready[0], &held, sizeof held);
    const long rssLoaded = rssKiB(daemon);
    const Answers loaded = answers(socketPath);
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);

    if (quietSeconds > 0)
        std::printf("idle daemon, %d s without clients: %ld wake-ups (voluntary context switches of its %d "
                    "threads), %ld involuntary\n",
                    quietSeconds, wakeups, threadCount(daemon), involuntary);
    std::printf("connections opened by one user:  %d (held open by the daemon: %d)\n", wanted, held);
    std::printf("daemon resident memory:          %ld KiB at rest, %ld KiB with them\n", rssBefore, rssLoaded);
    std::printf("answer time of a fresh request:  median %.0f us, worst %.0f us at rest; "
                "median %.0f us, worst %.0f us with them\n",
                quiet.median, quiet.worst, loaded.median, loaded.worst);

    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    const std::string cleanup = "rm -rf '" + root + "'";
    (void)!std::system(cleanup.c_str());
    return loaded.median >= 0 ? 0 : 1;
}
