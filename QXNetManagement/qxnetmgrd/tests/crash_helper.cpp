// A small client for the crash reporter tests. It starts its crash watch when QXCRASH_WATCHER
// names the watcher (with the tool QXCRASH_TOOL) and waits until it is traced, registers with the
// daemon when QXCRASH_SOCKET names its socket (the pid of QXCRASH_REGISTER_PID, else its own),
// prints "ready <pid> <status>" (status: the daemon's answer, or 1 when the watch did not begin),
// waits for one byte on standard input and then does what its mode says.
#include "CrashWatchStart.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int g_go[2];

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Register-client request with a wanted reply; the reply's status, or -1.
long registerWith(const char* socketPath, pid_t pid)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        return -1;
    uint8_t msg[20] = {};
    msg[0] = 1;   // reply wanted
    msg[2] = 10;  // register client
    put32(msg + 8, static_cast<uint32_t>(pid));
    if (::write(fd, msg, sizeof msg) != static_cast<ssize_t>(sizeof msg))
        return -1;
    uint8_t reply[20];
    size_t got = 0;
    while (got < sizeof reply) {
        const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
        if (n <= 0)
            return -1;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return static_cast<long>(reply[4] | (reply[5] << 8) | (reply[6] << 16) | (static_cast<uint32_t>(reply[7]) << 24));
}

// Whether a tracer has seized this process, waiting at most ten seconds.
bool waitUntilTraced()
{
    for (int i = 0; i < 2000; ++i) {
        FILE* f = std::fopen("/proc/self/status", "r");
        char line[256];
        long tracer = 0;
        while (f && std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1)
                break;
        if (f)
            std::fclose(f);
        if (tracer > 0)
            return true;
        ::usleep(5000);
    }
    return false;
}

void segv()
{
    volatile int* p = nullptr;
    *p = 1;
}

void* crashingThread(void*)
{
    char c;
    while (::read(g_go[0], &c, 1) < 0 && errno == EINTR) {
    }
    segv();
    return nullptr;
}

void* idleThread(void*)
{
    for (;;)
        ::pause();
    return nullptr;
}

volatile sig_atomic_t g_trapped = 0;
void onTrap(int) { g_trapped = 1; }

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "segv";
    pthread_t thread;
    if (::pipe(g_go) < 0)
        return 2;
    if (!std::strcmp(mode, "segv-thread"))
        ::pthread_create(&thread, nullptr, crashingThread, nullptr);
    if (!std::strcmp(mode, "wait"))
        ::pthread_create(&thread, nullptr, idleThread, nullptr);
    if (!std::strcmp(mode, "exit-threads"))
        for (int i = 0; i < 4; ++i)
            ::pthread_create(&thread, nullptr, idleThread, nullptr);

    // QXCRASH_UIDS="<real> <effective> <saved>": the user ids to take before anything else.
    if (const char* ids = std::getenv("QXCRASH_UIDS")) {
        unsigned r = 0, e = 0, s = 0;
        if (std::sscanf(ids, "%u %u %u", &r, &e, &s) != 3 || ::setresuid(r, e, s) != 0)
            return 6;
    }
    long status = 0;
    if (const char* watcher = std::getenv("QXCRASH_WATCHER")) {
        const char* tool = std::getenv("QXCRASH_TOOL");
        if (qxnetworker::startCrashWatch(watcher, ::getpid(), tool ? tool : "/nonexistent") < 0 || !waitUntilTraced())
            status = 1;
    }
    if (const char* socketPath = std::getenv("QXCRASH_SOCKET")) {
        const char* other = std::getenv("QXCRASH_REGISTER_PID");
        status = registerWith(socketPath, other ? static_cast<pid_t>(std::atol(other)) : ::getpid());
    }
    std::printf("ready %d %ld\n", static_cast<int>(::getpid()), status);
    std::fflush(stdout);
    char c;
    if (::read(0, &c, 1) != 1)
        return 3;

    if (!std::strcmp(mode, "segv")) {
        segv();
    } else if (!std::strcmp(mode, "abort")) {
        std::abort();
    } else if (!std::strcmp(mode, "fpe")) {
        volatile int zero = 0, seven = 7;
        volatile int r = seven / zero;
        (void)r;
    } else if (!std::strcmp(mode, "ill")) {
        __builtin_trap();
    } else if (!std::strcmp(mode, "bus")) {
        // A mapping past the end of an empty file.
        FILE* f = std::tmpfile();
        auto* p = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(f), 0));
        if (p != MAP_FAILED)
            (void)p[0];
    } else if (!std::strcmp(mode, "segv-thread")) {
        (void)!::write(g_go[1], "x", 1);
        ::pthread_join(thread, nullptr);
    } else if (!std::strcmp(mode, "segv-thread-late")) {
        ::pthread_create(&thread, nullptr, crashingThread, nullptr);
        (void)!::write(g_go[1], "x", 1);
        ::pthread_join(thread, nullptr);
    } else if (!std::strcmp(mode, "trap")) {
        // SIGTRAP that the process handles itself: it must arrive and be handled.
        std::signal(SIGTRAP, onTrap);
        ::raise(SIGTRAP);
        return g_trapped ? 7 : 1;
    } else if (!std::strcmp(mode, "kill-segv")) {
        // A SIGSEGV sent, not a fault: handled by the process, no crash.
        std::signal(SIGSEGV, onTrap);
        ::kill(::getpid(), SIGSEGV);
        return g_trapped ? 8 : 1;
    } else if (!std::strcmp(mode, "wait")) {
        for (;;)
            ::pause();
    } else if (!std::strcmp(mode, "exit") || !std::strcmp(mode, "exit-threads")) {
        return 5;
    }
    return 4;
}
