// Time for a session of 1000 AT commands (each waits for its final result code) on the
// simulated HSDPA stick. Run: build/bench/modemsim/modemsim_bench
#include "modemsim/fixture.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Opens the simulator's modem port as a raw terminal, switches echo off and times rounds of 1000
// commands that cycle through eight queries. command() sends one line and collects its answer up
// to the final OK before the next goes out, so the figure measures round trips one after another.
bool command(int fd, const std::string& line)
{
    const std::string out = line + "\r";
    if (::write(fd, out.data(), out.size()) != ssize_t(out.size()))
        return false;
    std::string got;
    // An answer may come in several reads, so only the end of the collected text is tested. The
    // size test goes first because size() - 6 would wrap around on a shorter text.
    while (got.size() < 6 || got.compare(got.size() - 6, 6, "\r\nOK\r\n") != 0) {
        pollfd p{fd, POLLIN, 0};
        // The 2 s limit holds for each wait. An answer that ends in anything but OK also fails
        // here, once the port falls silent.
        if (::poll(&p, 1, 2000) <= 0)
            return false;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n <= 0)
            return false;
        got.append(buf, size_t(n));
    }
    return true;
}

void BM_ThousandCommandSession(benchmark::State& state)
{
    modemsim::Sim sim;
    if (!sim.start(modemsim::scenario("hsdpa-stick.json"))) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    int fd = ::open(sim.path("modem").c_str(), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(fd, &t);
    // Without raw mode the terminal could turn CR into LF on input, and the CR LF ending that
    // command() looks for would not match.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    command(fd, "ATE0");
    const char* cmds[] = {"AT+CSQ", "AT+CREG?", "AT+COPS?", "AT+CPIN?", "AT+CGMI", "AT+CMGL=4", "AT^SYSINFO", "AT+CIND?"};
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            if (!command(fd, cmds[i % 8])) {
                state.SkipWithError("a command got no OK");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    ::close(fd);
}

}  // namespace

BENCHMARK(BM_ThousandCommandSession)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
