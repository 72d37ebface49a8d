// Any bytes on an AT port: the interpreter answers or discards, never crashes.
#include "modem.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const modemsim::Scenario scenario = [] {
        QString error;
        return *modemsim::Scenario::fromJson(
            R"J({"sms": {"messages": [{"index": 1, "pdu": "07912143658709F1040B918100551512F20000111010214365000AE8329BFD4697D9EC37"}]},
                "vendor": [{"match": "\\^X(\\d*)", "reply": "^X: {1} {rssi}"}],
                "timing": {"escapeGuardMs": 0}})J",
            QString(), &error);
    }();
    modemsim::Modem modem(scenario);
    modemsim::AtChannel at(modem, "fuzz");
    qint64 t = 0;
    // Feed in slices so that time passes, escapes and prompts get exercised.
    for (size_t off = 0; off < size; off += 7) {
        at.feed(QByteArray(reinterpret_cast<const char*>(data) + off, int(std::min<size_t>(7, size - off))), t);
        t += 300;
        at.timer(t);
        at.takeOutput();
    }
    return 0;
}
