// PDUs decoded per second: our decoder (record and text) and libgammu's GSM_DecodePDUFrame on the
// same real PDUs, both starting from the hexadecimal text that a modem lists.
#include "smskit/pdu.h"

#include <benchmark/benchmark.h>

#include <gammu.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The decodable PDUs of the outside test data (deliver and submit cases).
const std::vector<std::string>& pdus()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        QFile f(QStringLiteral(SMS_TESTDATA_DIR "/sms-pdus.json"));
        if (f.open(QIODevice::ReadOnly)) {
            for (const auto& v : QJsonDocument::fromJson(f.readAll()).array()) {
                const QJsonObject c = v.toObject();
                if (c.contains("direction") && c["operation"].toString() != "encode")
                    out.push_back(c["pdu"].toString().toStdString());
            }
        }
        if (out.empty()) {
            std::fprintf(stderr, "sms-pdus.json not found; using built-in PDUs\n");
            out = {"07912143658709F1040B918100551512F20000111010214365000AE8329BFD4697D9EC37",
                   "07911326040000F0310D0B911326880736F40000A90FF7FBDD454E87CDE1B0DB357EB701"};
        }
        return out;
    }();
    return list;
}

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
    out.resize(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = hexValue(hex[2 * i]);
        const int lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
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
                record.decodeCodedString();
                ++ok;
            }
            benchmark::DoNotOptimize(record.utf8Bytes.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
    state.counters["decoded"] = double(ok) / double(state.iterations());
}
BENCHMARK(BM_CorviloDecodePdu);

void BM_GammuDecodePduFrame(benchmark::State& state)
{
    const auto& list = pdus();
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

}  // namespace

BENCHMARK_MAIN();
