// Messages per second read from an AT+CMGL reply by the message list parser, for listings of
// 10 000 and 100 000 messages, each read twice into one list as the inbox read does (unread, then
// listed again as read); then the same 100 000 cut at a full SIM's 255. The output ends with the
// time per message of the long listing over the short one: about 1 when the parser is linear.
#include "smskit/smsreplies.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <climits>
#include <cstdio>
#include <map>
#include <string>

namespace {

QString listing(int messages)
{
    QString reply = QStringLiteral("\r\n");
    reply.reserve(qsizetype(messages) * 96);
    for (int i = 1; i <= messages; ++i) {
        const QString pdu = QStringLiteral("07914477790000F1040C9144775218%1000052404121044000A0E8329BFD4697D9EC37")
                                .arg(i % 1000000, 6, 10, QLatin1Char('0'));
        reply += QStringLiteral("+CMGL: %1,1,,%2\r\n%3\r\n").arg(i).arg(pdu.size() / 2 - 8).arg(pdu);
    }
    return reply + QStringLiteral("\r\nOK\r\n");
}

const QString& cachedListing(int messages)
{
    static std::map<int, QString> cache;
    auto it = cache.find(messages);
    if (it == cache.end())
        it = cache.emplace(messages, listing(messages)).first;
    return it->second;
}

void readTwice(benchmark::State& state, int capacity)
{
    const int messages = int(state.range(0));
    const QString& reply = cachedListing(messages);
    const QString memory = QStringLiteral("ME");
    int taken = 0;
    for (auto _ : state) {
        smskit::pduList list;
        smskit::parseMessageList(reply, 0, memory, list, capacity);
        smskit::parseMessageList(reply, 1, memory, list, capacity);
        taken = list.length();
        benchmark::DoNotOptimize(taken);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * messages);
    state.counters["taken"] = taken;
}

void BM_CmglListing(benchmark::State& state) { readTwice(state, INT_MAX); }
BENCHMARK(BM_CmglListing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CmglListingCutAtSimSize(benchmark::State& state) { readTwice(state, 255); }
BENCHMARK(BM_CmglListingCutAtSimSize)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration for the ratio (the machine may be shared).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double shortList = reporter.times["BM_CmglListing/10000"];
    const double longList = reporter.times["BM_CmglListing/100000"];
    if (shortList > 0 && longList > 0)
        std::printf("time per message, 100 000 over 10 000: %.2f (linear: about 1; quadratic: 10)\n",
                    (longList / 100000) / (shortList / 10000));
    return 0;
}
