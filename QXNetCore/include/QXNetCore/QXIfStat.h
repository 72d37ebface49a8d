// One traffic sample of a network interface. Folding a newer sample into an older one (+=)
// turns the older one into running totals, deltas, current, peak and average speeds.
#pragma once

#include <cstdint>
#include <string>

namespace corvilo::sysconfig {
struct InterfaceInfo;
struct PppLinkStatus;
}  // namespace corvilo::sysconfig

struct QXIfStat {
    double startTime = 0;     // absolute time of the first sample
    double lastTime = 0;      // absolute time of the latest folded sample
    uint64_t totalIn = 0;     // bytes received; starts at the first sample's raw counter
    uint64_t totalOut = 0;
    uint32_t lastCountIn = 0;  // raw counters at the latest sample
    uint32_t lastCountOut = 0;
    uint32_t deltaIn = 0;      // bytes between the last two samples
    uint32_t deltaOut = 0;
    double peakIn = 0;         // bytes per second
    double peakOut = 0;
    double speedIn = 0;        // over the last interval
    double speedOut = 0;
    double averageIn = 0;      // sumIn / elapsed
    double averageOut = 0;
    double elapsed = 0;        // seconds summed over all folds
    double sumIn = 0;
    double sumOut = 0;

    // A new sample of the raw 32-bit counters at an absolute time (now when not given).
    QXIfStat(uint32_t bytesIn, uint32_t bytesOut, double time);
    QXIfStat(uint32_t bytesIn, uint32_t bytesOut);
    explicit QXIfStat(const corvilo::sysconfig::InterfaceInfo& counters);
    QXIfStat(const corvilo::sysconfig::InterfaceInfo& counters, double time);
    explicit QXIfStat(const corvilo::sysconfig::PppLinkStatus& status);
    QXIfStat(const corvilo::sysconfig::PppLinkStatus& status, double time);

    // Folds a newer sample in. A newer sample with an earlier time changes nothing; counters
    // that wrapped still add the bytes since the last sample; speeds change only when time
    // moved on.
    QXIfStat& operator+=(const QXIfStat& newer);

    // Readable rates and amounts: "1.50GB/s", "1.0MB", "1.0KB/s", "512B".
    static std::string getStringBPS(double bytesPerSecond);
    static std::string getStringBytes(double bytes);
};
