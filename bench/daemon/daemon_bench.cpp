// Requests per second and the 99th percentile of the answer time of the is-connected check over
// the daemon's socket, one connection per request as the client library makes them, against a
// minimal C server on the same machine: several rounds with 1, 8 and 64 client threads, the two
// servers taking turns to go first; the medians and their ratios. The clients run as one
// ordinary user (nobody), held to the daemon's per-user limit; every request that is closed
// without an answer is counted.
//   daemon_bench [seconds per run, default 2] [rounds, default 5]
// Run it as root: the daemon runs as root, the clients drop to nobody.
#include "qxnetmgr/QXNetAbstractCommand.h"
#include "qxnetmgr/QXNetMessages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <grp.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qxnetmgr_command;
using Clock = std::chrono::steady_clock;

namespace {

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool oneRequest(const std::string& path, const QByteArray& request)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return false;
    bool ok = ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size();
    unsigned char reply[20];
    size_t got = 0;
    while (ok && got < sizeof reply) {
        const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok && reply[4] == 11;  // no connection for this device
}

bool waitForSocket(const std::string& path)
{
    for (int i = 0; i < 2000; ++i) {
        const int fd = connectTo(path);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

pid_t spawn(const char* program, const std::vector<std::string>& args, const std::string& root)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!root.empty())
            ::setenv("CORVILO_ROOT", root.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    return pid;
}

struct Run {
    double perSecond = 0;
    double p99Micros = 0;
    long unanswered = 0;
};

// Requests per second with the given number of client threads, in a child process of nobody.
Run measure(const std::string& path, const QByteArray& request, int threads, double seconds)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Run run;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(1);
        std::atomic<long> done{0};
        std::atomic<long> failed{0};
        std::vector<std::vector<float>> times(static_cast<size_t>(threads));
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        std::vector<std::thread> pool;
        const auto start = Clock::now();
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                long mine = 0, bad = 0;
                std::vector<float>& mineTimes = times[static_cast<size_t>(t)];
                mineTimes.reserve(200000);
                for (auto now = Clock::now(); now < end;) {
                    const bool ok = oneRequest(path, request);
                    const auto after = Clock::now();
                    mineTimes.push_back(std::chrono::duration<float, std::micro>(after - now).count());
                    now = after;
                    ++(ok ? mine : bad);
                }
                done += mine;
                failed += bad;
            });
        }
        for (auto& th : pool)
            th.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<float> all;
        for (const auto& v : times)
            all.insert(all.end(), v.begin(), v.end());
        std::sort(all.begin(), all.end());
        run.perSecond = static_cast<double>(done) / elapsed;
        run.p99Micros = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
        run.unanswered = failed;
        (void)!::write(fds[1], &run, sizeof run);
        ::_exit(0);
    }
    ::close(fds[1]);
    Run run;
    if (::read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
        run.unanswered = -1;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    char tmpl[] = "/tmp/daemon_bench.XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (!dir)
        return 1;
    const std::string root = dir;
    ::chmod(dir, 0755);  // the clients run as nobody
    const std::string cPath = root + "/cserver.sock";
    const std::string daemonPath = root + "/var/run/qxnetmgr";

    // What the client library sends for an is-connected check.
    QXNetParamPtr device(QXNetAbstractCommand::string2Param("ttyUSB0"));
    setParamId(device.get(), QXNetParamDeviceName);
    QXNetParamPtr session(QXNetAbstractCommand::number2Param(100004));
    setParamId(session.get(), QXNetParamLoginSessionID);
    const QXNetParam* records[] = {device.get(), session.get()};
    const QByteArray request = buildRequest(QXNetMsgCheckConnection, QXNetPropReplyWanted, records);

    const pid_t cserver = spawn(CSERVER_PATH, {cPath}, "");
    const pid_t daemon = spawn(DAEMON_PATH, {"-n"}, root);
    if (!waitForSocket(cPath) || !waitForSocket(daemonPath)) {
        std::fprintf(stderr, "servers did not start\n");
        return 1;
    }
    if (::geteuid() != 0)
        std::fprintf(stderr, "warning: not root; the clients are the daemon's own user, who has no limits\n");
    std::printf("is-connected, one connection per request, %zd-byte request, %.1f s per run, %d rounds, clients as nobody\n",
                static_cast<ssize_t>(request.size()), seconds, rounds);
    std::printf("%8s %6s %12s %12s %6s %10s %10s %6s %10s\n", "clients", "round", "C req/s", "daemon req/s", "ratio",
                "C p99 us", "daemon p99", "ratio", "unanswered");
    long unansweredAll = 0;
    for (int threads : {1, 8, 64}) {
        std::vector<double> cs, ds, cp, dp;
        long unanswered = 0;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which server runs first, so that neither always meets a warmer machine.
            Run c, d;
            if (round % 2 == 0) {
                c = measure(cPath, request, threads, seconds);
                d = measure(daemonPath, request, threads, seconds);
            } else {
                d = measure(daemonPath, request, threads, seconds);
                c = measure(cPath, request, threads, seconds);
            }
            cs.push_back(c.perSecond);
            ds.push_back(d.perSecond);
            cp.push_back(c.p99Micros);
            dp.push_back(d.p99Micros);
            unanswered += d.unanswered;
            std::printf("%8d %6d %12.0f %12.0f %6.2f %10.0f %10.0f %6.2f %5ld/%ld\n", threads, round + 1, c.perSecond,
                        d.perSecond, d.perSecond / c.perSecond, c.p99Micros, d.p99Micros, d.p99Micros / c.p99Micros,
                        d.unanswered, c.unanswered);
        }
        const double c = median(cs), d = median(ds), pc = median(cp), pd = median(dp);
        std::printf("%8d %6s %12.0f %12.0f %6.2f %10.0f %10.0f %6.2f %10ld  <- medians; ratios daemon/C server\n",
                    threads, "median", c, d, d / c, pc, pd, pd / pc, unanswered);
        unansweredAll += unanswered;
    }
    ::kill(cserver, SIGTERM);
    ::kill(daemon, SIGTERM);
    ::waitpid(cserver, nullptr, 0);
    ::waitpid(daemon, nullptr, 0);
    std::string cleanup = "rm -rf '" + root + "'";
    return std::system(cleanup.c_str()) == 0 && unansweredAll == 0 ? 0 : 1;
}
