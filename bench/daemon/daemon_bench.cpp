// Requests per second of the is-connected check over the daemon's socket, one connection per
// request as the client library makes them, against a minimal C server on the same machine:
// several rounds with 1 and with 8 client threads, the two servers taking turns to go first; the
// medians and their ratio.
//   daemon_bench [seconds per run, default 2] [rounds, default 5]
#include "qxnetmgr/QXNetAbstractCommand.h"
#include "qxnetmgr/QXNetMessages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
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

// Requests per second with the given number of client threads.
double measure(const std::string& path, const QByteArray& request, int threads, double seconds)
{
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            long mine = 0, bad = 0;
            while (Clock::now() < end) {
                if (oneRequest(path, request))
                    ++mine;
                else
                    ++bad;
            }
            done += mine;
            failed += bad;
        });
    }
    for (auto& th : pool)
        th.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed)
        std::fprintf(stderr, "  %ld requests failed\n", failed.load());
    return static_cast<double>(done) / elapsed;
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
    std::printf("is-connected, one connection per request, %zd-byte request, %.1f s per run, %d rounds\n",
                static_cast<ssize_t>(request.size()), seconds, rounds);
    std::printf("%8s %6s %16s %16s %8s\n", "clients", "round", "C server req/s", "daemon req/s", "ratio");
    for (int threads : {1, 8}) {
        std::vector<double> cs, ds;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which server runs first, so that neither always meets a warmer machine.
            double c = 0, d = 0;
            if (round % 2 == 0) {
                c = measure(cPath, request, threads, seconds);
                d = measure(daemonPath, request, threads, seconds);
            } else {
                d = measure(daemonPath, request, threads, seconds);
                c = measure(cPath, request, threads, seconds);
            }
            cs.push_back(c);
            ds.push_back(d);
            std::printf("%8d %6d %16.0f %16.0f %8.2f\n", threads, round + 1, c, d, d / c);
        }
        const double c = median(cs), d = median(ds);
        std::printf("%8d %6s %16.0f %16.0f %8.2f  <- medians; ratio daemon/C server\n", threads, "median", c, d, d / c);
    }
    ::kill(cserver, SIGTERM);
    ::kill(daemon, SIGTERM);
    ::waitpid(cserver, nullptr, 0);
    ::waitpid(daemon, nullptr, 0);
    std::string cleanup = "rm -rf '" + root + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
