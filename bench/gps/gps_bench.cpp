// Sentences per second of the NMEA parser on each receiver log, side by side with gpsd's
// gpsdecode (Debian gpsd-clients) run as a program on the same bytes. Each log is repeated to
// about 2 MB so that gpsdecode's start-up is small beside its work. Wall-clock time for both.
//
//   build/bench/gps/gps_bench [--benchmark_filter=telit]
#include "qxgps/NMEAParser.h"
#include "corvilo/QXNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Each log is measured twice: by the parser inside this process, and by a spawned gpsdecode that
// reads the same bytes as its standard input. main prepares one input per log, registers both
// benchmarks with a pointer to it, and only then runs them. The inputs and the scratch folder must
// therefore outlive the runs.
extern char** environ;

namespace {

// A lower bound, since whole copies are appended: a log of 300,000 bytes is taken 7 times, giving
// 2,100,000 bytes against the 2,097,152 wanted.
constexpr qsizetype kTargetBytes = 2 * 1024 * 1024;

struct Input {
    QByteArray bytes;
    int64_t sentences = 0;  // '$' lines offered to the decoder
    QString file;           // the same bytes on disk, for gpsdecode
};

Input makeInput(const QByteArray& log, const QString& path)
{
    Input in;
    while (in.bytes.size() < kTargetBytes)
        in.bytes += log;
    for (const QByteArray& line : in.bytes.split('\n'))
        in.sentences += line.startsWith('$') ? 1 : 0;
    QFile f(path);
    // The path is set only after a complete write. An empty path makes gpsdecodeBench skip this
    // log, while the parser can still run from memory.
    if (f.open(QIODevice::WriteOnly) && f.write(in.bytes) == in.bytes.size())
        in.file = path;
    return in;
}

void parserBench(benchmark::State& state, const Input* in)
{
    QXNotificationCenter center;  // announcements are made, as in the product; nobody listens
    for (auto _ : state) {
        // A new parser for each pass, so no state carries over from the pass before; its
        // construction is part of the measured time.
        CNMEAParser parser(&center);
        parser.ParseBuffer(reinterpret_cast<const uint8_t*>(in->bytes.constData()),
                           static_cast<size_t>(in->bytes.size()));
        benchmark::DoNotOptimize(parser.m_dwCommandCount);
    }
    // Totals over all passes: 50 passes over 30,000 sentences count as 1,500,000 items.
    state.SetItemsProcessed(state.iterations() * in->sentences);
    state.SetBytesProcessed(state.iterations() * in->bytes.size());
}

std::string findProgram(const char* name)
{
    const QByteArray path = qgetenv("PATH");
    for (const QByteArray& dir : path.split(':')) {
        const std::string candidate = dir.toStdString() + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void gpsdecodeBench(benchmark::State& state, const Input* in)
{
    // Looked up before the timed loop, so the search through PATH is not measured.
    const std::string program = findProgram("gpsdecode");
    if (program.empty() || in->file.isEmpty()) {
        state.SkipWithError("gpsdecode not installed (Debian gpsd-clients)");
        return;
    }
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in->file.toLocal8Bit().constData(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // Waiting here makes a pass last as long as the child does. Any exit code is accepted; a
        // failed spawn or an end by signal stops the benchmark.
        if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            state.SkipWithError("gpsdecode failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * in->sentences);
    state.SetBytesProcessed(state.iterations() * in->bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const QString dir = QStringLiteral(CORVILO_TESTDATA_DIR "/nmea");
    const QStringList logs = QDir(dir).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    if (logs.isEmpty()) {
        std::fprintf(stderr, "no NMEA logs in %s\n", qPrintable(dir));
        return 1;
    }
    QTemporaryDir scratch;
    // Held by pointer because the benchmarks keep raw addresses, which must stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<Input>> inputs;
    for (const QString& name : logs) {
        QFile f(dir + u'/' + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        inputs.push_back(std::make_unique<Input>(makeInput(f.readAll(), scratch.filePath(name))));
        const Input* in = inputs.back().get();
        const std::string stem = QFileInfo(name).completeBaseName().toStdString();
        benchmark::RegisterBenchmark(("CNMEAParser/" + stem).c_str(), parserBench, in)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        // Wall-clock time matters here: the child's work does not appear in this process's own CPU
        // time, so rates based on that would be far too high.
        benchmark::RegisterBenchmark(("gpsdecode/" + stem).c_str(), gpsdecodeBench, in)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
