// How often the idle daemon wakes without clients (its threads' voluntary context switches over
// a quiet spell), then its resident memory and the answer time of a fresh request while one
// ordinary user (nobody) holds 10 000 idle connections to its socket, against the same figures
// at rest.
//   daemon_idle_bench [connections, default 10000] [quiet seconds, default 60; 0 skips]
// Run it as root: the daemon runs as root, the connections come from nobody (root's own
// connections are not held to the per-user limits).
#include <testsupport/daemon_client.h>
#include <testsupport/daemon_under_test.h>
#include <testsupport/other_user.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
namespace client = testsupport::client;

namespace {

// One get-property request (always answered); its round trip in microseconds, -1 on failure.
double roundTrip(const std::string& path)
{
    const auto begin = Clock::now();
    if (!client::roundTrip(path, client::request(1, 9, 99)))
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
    // The daemon's root, open to the connections of nobody.
    testsupport::DaemonUnderTest daemonUnderTest;
    const std::string socketPath = daemonUnderTest.socketPath();
    if (!daemonUnderTest.start({.args = {"-f"}, .env = {{"CORVILO_CONSOLE_USER", ""}, {"CORVILO_RESOLVER", "recorded"}}})) {
        std::fprintf(stderr, "the daemon did not start\n%s", daemonUnderTest.output().c_str());
        return 1;
    }
    const pid_t daemon = daemonUnderTest.pid();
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

    // The holder: nobody (this user when it is not root), with a descriptor table large enough,
    // in a child that a thread of this program waits for while the answers are timed.
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return 1;
    const unsigned uid = ::geteuid() == 0 ? testsupport::kNobody : ::geteuid();
    const unsigned gid = ::geteuid() == 0 ? testsupport::kNobody : ::getegid();
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    const rlimit raised{l.rlim_max, l.rlim_max};
    // The pipes stay open here until the holder has ended: it may not have been made yet.
    std::thread holder([&] {
        const auto done = testsupport::asUserFor<int>(uid, gid, [&] {
            ::setrlimit(RLIMIT_NOFILE, &raised);
            std::vector<int> fds;
            for (int i = 0; i < wanted; ++i) {
                const int fd = client::connectTo(socketPath);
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
            return 0;
        });
        if (!done) {
            const int none = -1;  // no holder: the wait for it ends
            (void)!::write(ready[1], &none, sizeof none);
        }
    });
    int held = -1;
    (void)!::read(ready[0], &held, sizeof held);
    const long rssLoaded = rssKiB(daemon);
    const Answers loaded = answers(socketPath);
    (void)!::write(release[1], "x", 1);
    holder.join();
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);

    if (quietSeconds > 0)
        std::printf("idle daemon, %d s without clients: %ld wake-ups (voluntary context switches of its %d "
                    "threads), %ld involuntary\n",
                    quietSeconds, wakeups, threadCount(daemon), involuntary);
    std::printf("connections opened by one user:  %d (held open by the daemon: %d)\n", wanted, held);
    std::printf("daemon resident memory:          %ld KiB at rest, %ld KiB with them\n", rssBefore, rssLoaded);
    std::printf("answer time of a fresh request:  median %.0f us, worst %.0f us at rest; "
                "median %.0f us, worst %.0f us with them\n",
                quiet.median, quiet.worst, loaded.median, loaded.worst);

    daemonUnderTest.stop();
    return loaded.median >= 0 ? 0 : 1;
}
