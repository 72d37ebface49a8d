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

#include <testsupport/daemon_client.h>
#include <testsupport/daemon_under_test.h>
#include <testsupport/other_user.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qxnetmgr_command;
using Clock = std::chrono::steady_clock;
namespace client = testsupport::client;

namespace {

// One is-connected request on a connection of its own: answered with "no connection".
bool oneRequest(const std::string& path, const client::Bytes& request)
{
    const auto reply = client::roundTrip(path, request);
    return reply && reply->status == 11;  // no connection for this device
}

// The minimal server, on its socket.
pid_t startCServer(const std::string& socketPath)
{
    std::string program = CSERVER_PATH, socket = socketPath;
    char* argv[] = {program.data(), socket.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    return pid;
}

struct Run {
    double perSecond = 0;
    double p99Micros = 0;
    long unanswered = 0;
};

// Requests per second with the given number of client threads, in a child process of nobody
// (of this user when it is not root).
Run measure(const std::string& path, const client::Bytes& request, int threads, double seconds)
{
    const unsigned uid = ::geteuid() == 0 ? testsupport::kNobody : ::geteuid();
    const unsigned gid = ::geteuid() == 0 ? testsupport::kNobody : ::getegid();
    const auto run = testsupport::asUserFor<Run>(uid, gid, [&] {
        Run run;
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
        return run;
    });
    return run.value_or(Run{0, 0, -1});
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
    // The daemon's root, open to the clients of nobody.
    testsupport::DaemonUnderTest daemon;
    if (!daemon.valid())
        return 1;
    const std::string cPath = daemon.root() + "/cserver.sock";
    const std::string daemonPath = daemon.socketPath();

    // What the client library sends for an is-connected check.
    QXNetParamPtr device(QXNetAbstractCommand::string2Param("ttyUSB0"));
    setParamId(device.get(), QXNetParamDeviceName);
    QXNetParamPtr session(QXNetAbstractCommand::number2Param(100004));
    setParamId(session.get(), QXNetParamLoginSessionID);
    const QXNetParam* records[] = {device.get(), session.get()};
    const QByteArray built = buildRequest(QXNetMsgCheckConnection, QXNetPropReplyWanted, records);
    const client::Bytes request(built.begin(), built.end());

    const pid_t cserver = startCServer(cPath);
    if (!client::waitUntilAccepting(cPath, 10000) || !daemon.start({.args = {"-n"}}, std::chrono::seconds(10))) {
        std::fprintf(stderr, "servers did not start\n%s", daemon.output().c_str());
        ::kill(cserver, SIGTERM);
        ::waitpid(cserver, nullptr, 0);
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
    ::waitpid(cserver, nullptr, 0);
    daemon.stop();
    return unansweredAll == 0 ? 0 : 1;
}
