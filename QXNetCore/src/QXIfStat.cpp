/*
 * Turns successive readings of an interface's or link's 32-bit byte counters into totals, speeds,
 * peaks and averages. A new object is a single sample; adding a newer sample to an older one with
 * += accumulates the growth between them in the older object, which then becomes the base for the
 * next one.
 */
#include "QXNetCore/QXIfStat.h"

#include "corvilo/clock.h"
#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/ppplink.h"

#include <algorithm>
#include <cstdio>

namespace {

double now()
{
    return corvilo::Clock::system().absoluteNow();
}

std::string readable(double value, const char* gb, const char* mb, const char* kb, const char* b)
{
    // The comparisons are strict: 1024 prints as "1024B", 1536 as "1.5KB" and 1048576 as
    // "1024.0KB".
    char text[20];
    if (value > 1073741824.0)
        std::snprintf(text, sizeof text, "%.2f%s", value / 1073741824.0, gb);
    else if (value > 1048576.0)
        std::snprintf(text, sizeof text, "%.1f%s", value / 1048576.0, mb);
    else if (value > 1024.0)
        std::snprintf(text, sizeof text, "%.1f%s", value / 1024.0, kb);
    else
        std::snprintf(text, sizeof text, "%.0f%s", value, b);
    return text;
}

}  // namespace

QXIfStat::QXIfStat(uint32_t bytesIn, uint32_t bytesOut, double time)
    : startTime(time), lastTime(time), totalIn(bytesIn), totalOut(bytesOut), lastCountIn(bytesIn), lastCountOut(bytesOut)
{
}

QXIfStat::QXIfStat(uint32_t bytesIn, uint32_t bytesOut) : QXIfStat(bytesIn, bytesOut, now()) {}

QXIfStat::QXIfStat(const corvilo::sysconfig::InterfaceInfo& counters) : QXIfStat(counters, now()) {}

QXIfStat::QXIfStat(const corvilo::sysconfig::InterfaceInfo& counters, double time)
    : QXIfStat(counters.bytesIn, counters.bytesOut, time)
{
}

QXIfStat::QXIfStat(const corvilo::sysconfig::PppLinkStatus& status) : QXIfStat(status, now()) {}

QXIfStat::QXIfStat(const corvilo::sysconfig::PppLinkStatus& status, double time)
    : QXIfStat(status.bytesIn, status.bytesOut, time)
{
}

QXIfStat& QXIfStat::operator+=(const QXIfStat& newer)
{
    // A sample older than the last one is ignored, leaving the counters and the time as they were.
    const double dt = newer.lastTime - lastTime;
    if (dt < 0)
        return *this;
    // Unsigned 32-bit arithmetic: a counter that wrapped still gives the bytes since the last sample.
    const uint32_t growIn = newer.lastCountIn - lastCountIn;
    // For example, going from 4294967290 to 10 gives 16.
    const uint32_t growOut = newer.lastCountOut - lastCountOut;
    totalIn += growIn;
    totalOut += growOut;
    deltaIn = growIn;
    deltaOut = growOut;
    // Two samples with the same time still add their bytes, but the speeds and peaks stay as they
    // were.
    if (dt > 0) {
        speedIn = deltaIn / dt;
        speedOut = deltaOut / dt;
        peakIn = std::max(peakIn, speedIn);
        peakOut = std::max(peakOut, speedOut);
    }
    elapsed += dt;
    // The sums hold growth since the first sample, whereas the totals began at the counter's first
    // value. Growth of 3000 bytes in 2 s, then 1000 in 2 s, averages 1000 B/s.
    sumIn += deltaIn;
    sumOut += deltaOut;
    if (elapsed > 0) {  // no time yet: no average rather than a division by zero
        averageIn = sumIn / elapsed;
        averageOut = sumOut / elapsed;
    }
    lastCountIn = newer.lastCountIn;
    lastCountOut = newer.lastCountOut;
    lastTime = newer.lastTime;
    return *this;
}

std::string QXIfStat::getStringBPS(double bytesPerSecond)
{
    return readable(bytesPerSecond, "GB/s", "MB/s", "KB/s", "B/s");
}

std::string QXIfStat::getStringBytes(double bytes)
{
    return readable(bytes, "GB", "MB", "KB", "B");
}
