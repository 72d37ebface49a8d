// PDUs decoded per second: our decoder (record and text) and libgammu's GSM_DecodePDUFrame on the
// same real PDUs, both starting from the hexadecimal text that a modem lists. Only the PDUs that
// both decoders accept are timed; the ratio of the two times ends the output.
#include "smskit/pdu.h"

#include <benchmark/benchmark.h>

#include <gammu.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Decodes the same hexadecimal PDUs with smskit and with libgammu and compares the times. pdus()
// reads the test data once and keeps the texts that both oursDecodes() and gammuDecodes() accept,
// and both benchmarks loop over that list. libgammu wants bytes, so its timed loop includes
// hexToBinary(). RatioReporter keeps the time of each benchmark by name, from which main() works
// out the ratio.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool hexToBinary(const std::string& hex, std::vector<unsigned char>& out)
{
    if (hex.size() % 2)
        return false;
    // Sets the size to fit this text exactly; a vector used again keeps its capacity, so the
    // benchmark loop seldom allocates.
    out.resize(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = hexValue(hex[2 * i]);
        const int lo = hexValue(hex[2 * i + 1]);
        // Leaves out partly filled, so callers must look at the result before they use the bytes.
        if (hi < 0 || lo < 0)
            return false;
        // Two digits make one byte: "4F" gives 4 * 16 + 15 = 79.
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

bool oursDecodes(const std::string& hex)
{
    smskit::pdu p;
    p.data = hex;
    smskit::sms record;
    return p.decodePdu(record) == smskit::kSmsOk;
}

bool gammuDecodes(const std::string& hex)
{
    auto message = std::make_unique<GSM_SMSMessage>();
    std::vector<unsigned char> bytes;
    size_t end = 0;
    // The order matters: the frame is decoded only when the conversion has filled bytes.
    return hexToBinary(hex, bytes) &&
           GSM_DecodePDUFrame(GSM_GetGlobalDebug(), message.get(), bytes.data(), bytes.size(), &end, TRUE) == ERR_NONE;
}

// The PDUs of the project's test data (deliver and submit cases) that both decoders accept.
const std::vector<std::string>& pdus()
{
    // Built on the first call, which main() makes before the benchmarks run, so reading and
    // filtering the file is not timed.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        QFile f(QStringLiteral(SMS_TESTDATA_DIR "/sms-pdus.json"));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
            std::exit(1);
        }
        int offered = 0;
        for (const auto& v : QJsonDocument::fromJson(f.readAll()).array()) {
            const QJsonObject c = v.toObject();
            // Such entries are passed over before the count, so the printed total covers only the
            // decoding cases.
            if (!c.contains("direction") || c["operation"].toString() == "encode")
                continue;
            ++offered;
            const std::string hex = c["pdu"].toString().toStdString();
            if (oursDecodes(hex) && gammuDecodes(hex))
                out.push_back(hex);
        }
        std::printf("%zu of %d PDUs accepted by both decoders\n", out.size(), offered);
        return out;
    }();
    return list;
}

void BM_CorviloDecodePdu(benchmark::State& state)
{
    const auto& list = pdus();
    int ok = 0;
    for (auto _ : state) {
        for (const std::string& hex : list) {
            smskit::pdu p;
            p.data = hex;
            smskit::sms record;
            if (p.decodePdu(record) == smskit::kSmsOk) {
                // Turning the coded text into a string belongs to the timed work, as libgammu's
                // call also fills in the text.
                record.decodeCodedString();
                ++ok;
            }
            benchmark::DoNotOptimize(record.utf8Bytes.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
    // Successes per pass over the list: 4000 in 100 passes gives 40, which equals the list's size
    // when each PDU decodes.
    state.counters["decoded"] = double(ok) / double(state.iterations());
}
BENCHMARK(BM_CorviloDecodePdu);

void BM_GammuDecodePduFrame(benchmark::State& state)
{
    const auto& list = pdus();
    // One message and one buffer serve the whole run; the message is reset for each PDU so that no
    // field of the one before remains.
    auto message = std::make_unique<GSM_SMSMessage>();
    std::vector<unsigned char> bytes;
    int ok = 0;
    for (auto _ : state) {
        for (const std::string& hex : list) {
            *message = GSM_SMSMessage{};
            if (!hexToBinary(hex, bytes))
                continue;
            size_t end = 0;
            if (GSM_DecodePDUFrame(GSM_GetGlobalDebug(), message.get(), bytes.data(), bytes.size(), &end, TRUE)
                == ERR_NONE)
                ++ok;
            benchmark::DoNotOptimize(message->Text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
    state.counters["decoded"] = double(ok) / double(state.iterations());
}
BENCHMARK(BM_GammuDecodePduFrame);

// Keeps each benchmark's real time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the library also reports aggregates such as the mean; these are
        // skipped, and the last repetition's time stays under the name.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        // The base class still prints the usual table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (pdus().empty()) {
        std::fprintf(stderr, "no PDU that both decoders accept\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that a filter left out gives 0 here, and then no ratio is printed. Both times
    // are for one pass over the same list, so their quotient also holds per PDU: 150 against 300
    // gives 0.50.
    const double ours = reporter.times["BM_CorviloDecodePdu"];
    const double gammu = reporter.times["BM_GammuDecodePduFrame"];
    if (ours > 0 && gammu > 0)
        std::printf("ratio ours/libgammu (time per PDU): %.2f\n", ours / gammu);
    return 0;
}
