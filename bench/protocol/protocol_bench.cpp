// Packs a start request with every parameter and parses it the way the daemon does; reports
// messages per second.
#include "qxnetmgr/QXNetAbstractCommand.h"
#include "qxnetmgr/QXNetMessages.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace qxnetmgr_command;

namespace {

// Builds a start-connection request and reads it back, timing the packing, the parsing and both
// together. packStart() makes the parameters one by one, gives each its id and hands them to
// buildRequest(); parse() feeds the bytes to a reader, walks the payload into a map and looks
// values up by id. The looked-up sizes and numbers are added into one sum, which gives the
// benchmark a result to keep.
void addString(std::vector<QXNetParamPtr>& list, std::uint32_t id, const char* text)
{
    list.emplace_back(QXNetAbstractCommand::string2Param(text));
    // The converter gets only the value, so the id is set afterwards on the element just added.
    setParamId(list.back().get(), id);
}

void addNumber(std::vector<QXNetParamPtr>& list, std::uint32_t id, std::uint32_t value)
{
    list.emplace_back(QXNetAbstractCommand::number2Param(value));
    setParamId(list.back().get(), id);
}

QByteArray packStart()
{
    std::vector<QXNetParamPtr> list;
    addString(list, QXNetParamProviderName, "Net One");
    addString(list, QXNetParamDeviceName, "ttyUSB0");
    addString(list, QXNetParamAuthName, "web");
    addString(list, QXNetParamAuthPassword, "web");
    list.emplace_back(QXNetAbstractCommand::stringArray2Param("10.0.0.1,10.0.0.2", 2));
    setParamId(list.back().get(), QXNetParamDNSAddresses);
    addNumber(list, QXNetParamBaudrate, 460800);
    addString(list, QXNetParamDialNumber, "*99#");
    addNumber(list, QXNetParamTimeLimit, 3600);
    addNumber(list, QXNetParamBytesLimit, 0);
    addNumber(list, QXNetParamIdleTime, 300);
    addString(list, QXNetParamConnectScript, "/home/ann/.local/share/corvilo/connect.chat");
    addString(list, QXNetParamAdditionalInfo, "tag");
    addNumber(list, QXNetParamIdleReminder, 60);
    addNumber(list, QXNetParamMTU, 1500);
    addString(list, QXNetParamDeviceDescription, "USB Modem");
    addNumber(list, QXNetParamLoginSessionID, 7);
    addNumber(list, QXNetParamUserID, 1000);
    addString(list, QXNetParamUserName, "ann");
    // Plain pointers for buildRequest(); list keeps the parameters and must outlive that call.
    std::vector<const QXNetParam*> records;
    for (const auto& p : list)
        records.push_back(p.get());
    return buildRequest(QXNetMsgStartConnection, QXNetPropReplyWanted | QXNetPropWaitStatusEvent, records);
}

std::size_t parse(const QByteArray& msg)
{
    QXNetMessageReader reader;
    reader.feed(msg);
    const QXNetParamMap map = QXNetParamMap::walk(reader.payload());
    std::size_t n = 0;
    // These ids have to follow what packStart() puts in: a missing parameter just adds 0 to the
    // sum and would go unnoticed.
    for (std::uint32_t id : {1u, 2u, 3u, 4u, 7u, 14u, 17u, 21u, 26u})
        n += static_cast<std::size_t>(map.string(id).value_or(QString()).size());
    // Has no fallback, unlike the other lookups, so the message must carry the address list.
    n += static_cast<std::size_t>(map.stringArray(QXNetParamDNSAddresses)->size());
    for (std::uint32_t id : {9u, 10u, 12u, 16u, 18u, 22u, 25u})
        n += static_cast<std::size_t>(map.number(id).value_or(0));
    return n;
}

void BM_PackStartRequest(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(packStart());
    // kIsRate divides the count by the run's time: 200 000 messages in 0.5 s are shown as 400 000
    // per second.
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ParseStartRequest(benchmark::State& state)
{
    // Packed once outside the loop, so that only parsing is timed.
    const QByteArray msg = packStart();
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(msg));
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PackAndParseStartRequest(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(packStart()));
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PackStartRequest);
BENCHMARK(BM_ParseStartRequest);
BENCHMARK(BM_PackAndParseStartRequest);
BENCHMARK_MAIN();
