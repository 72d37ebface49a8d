// modemsim: a GSM/UMTS modem on pseudo-terminals, driven by a scenario file.
#include "scenario.h"
#include "simulator.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Reads the command line, loads one scenario, and runs a Simulator on it until it ends or a signal
// stops it. This pointer is the only way the signal handler can reach the simulator, so it is set
// just while that object is usable. The exit code is 2 for bad arguments or a bad scenario, 1 when
// starting fails, and otherwise what run returns.
modemsim::Simulator* g_sim = nullptr;

void onSignal(int)
{
    if (g_sim)
        g_sim->stop();
}

void usage()
{
    std::fprintf(stderr,
                 "usage: modemsim (--scenario FILE | --scenario-json TEXT) [--link-dir DIR] [--control SOCKET]\n"
                 "                [--transcript FILE]\n"
                 "Prints \"port <name> <role> <pty> <link>\" for each port, then \"ready <socket>\".\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QString scenarioPath, scenarioJson;
    modemsim::Options options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Null after the last argument, which makes take fail for an option without its value.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take = [&](QString* out) {
            if (!v)
                return false;
            *out = QString::fromLocal8Bit(v);
            ++i;
            return true;
        };
        bool ok = true;
        if (!std::strcmp(a, "--scenario"))
            ok = take(&scenarioPath);
        else if (!std::strcmp(a, "--scenario-json"))
            ok = take(&scenarioJson);
        else if (!std::strcmp(a, "--link-dir"))
            ok = take(&options.linkDir);
        else if (!std::strcmp(a, "--control"))
            ok = take(&options.controlPath);
        else if (!std::strcmp(a, "--transcript"))
            ok = take(&options.transcriptPath);
        else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            usage();
            return 0;
        } else
            ok = false;
        if (!ok) {
            usage();
            return 2;
        }
    }
    // Equal means both or neither were given; exactly one is needed. An empty value counts as not
    // given.
    if (scenarioPath.isEmpty() == scenarioJson.isEmpty()) {
        usage();
        return 2;
    }
    QString error;
    std::optional<modemsim::Scenario> scenario = scenarioPath.isEmpty()
        ? modemsim::Scenario::fromJson(scenarioJson.toUtf8(), QDir::currentPath(), &error)
        : modemsim::Scenario::fromFile(scenarioPath, &error);
    if (!scenario) {
        std::fprintf(stderr, "modemsim: %s\n", qPrintable(error));
        return 2;
    }
    modemsim::Simulator sim(std::move(*scenario), options);
    // Handlers first: whoever reads "ready" may stop us at once, and the links must still go.
    g_sim = &sim;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a peer that has closed then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    if (!sim.start(&error)) {
        std::fprintf(stderr, "modemsim: %s\n", qPrintable(error));
        g_sim = nullptr;
        return 1;
    }
    int rc = sim.run();
    // Cleared before sim is destroyed, so a late signal finds null and does nothing.
    g_sim = nullptr;
    return rc;
}
