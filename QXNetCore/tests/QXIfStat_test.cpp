/*
 * Checks how a running traffic sample folds later samples into itself, and how rates and amounts
 * are printed. A sample built from two raw counters and a time is the accumulator on the left of
 * += and a plain reading on the right. Counter differences feed the totals, and time differences
 * feed the speeds and averages, so samples have to be folded in time order.
 */
#include "QXNetCore/QXIfStat.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(QXIfStat, NewSampleStartsAtTheRawCounters)
{
    QXIfStat s(1000, 2000, 50.0);
    EXPECT_EQ(s.startTime, 50.0);
    EXPECT_EQ(s.lastTime, 50.0);
    EXPECT_EQ(s.totalIn, 1000u);
    EXPECT_EQ(s.totalOut, 2000u);
    EXPECT_EQ(s.lastCountIn, 1000u);
    EXPECT_EQ(s.deltaIn, 0u);
    EXPECT_EQ(s.elapsed, 0.0);
    EXPECT_EQ(s.averageIn, 0.0);
}

TEST(QXIfStat, FoldingWrapsSpeedsPeaksAndAverages)
{
    QXIfStat s(4294967000u, 100, 10.0);
    // The counter has 296 bytes left before 4294967296 and counts 200 after it, so the delta is
    // 496, or 248 per second over 2 seconds.
    s += QXIfStat(200, 300, 12.0);  // the receive counter wrapped
    EXPECT_EQ(s.totalIn, 4294967000ull + 496);
    EXPECT_EQ(s.deltaIn, 496u);
    EXPECT_EQ(s.totalOut, 300u);
    EXPECT_EQ(s.deltaOut, 200u);
    EXPECT_DOUBLE_EQ(s.speedIn, 248.0);
    EXPECT_DOUBLE_EQ(s.speedOut, 100.0);
    EXPECT_DOUBLE_EQ(s.peakIn, 248.0);
    EXPECT_DOUBLE_EQ(s.elapsed, 2.0);
    EXPECT_DOUBLE_EQ(s.averageIn, 248.0);
    EXPECT_EQ(s.startTime, 10.0);
    EXPECT_EQ(s.lastTime, 12.0);

    // A slower interval keeps the peak.
    s += QXIfStat(300, 300, 14.0);
    EXPECT_DOUBLE_EQ(s.speedIn, 50.0);
    EXPECT_DOUBLE_EQ(s.peakIn, 248.0);
    EXPECT_DOUBLE_EQ(s.speedOut, 0.0);
    EXPECT_DOUBLE_EQ(s.averageIn, (496.0 + 100.0) / 4.0);
    EXPECT_EQ(s.deltaOut, 0u);
}

TEST(QXIfStat, EqualTimesKeepSpeedsAndAnEarlierTimeChangesNothing)
{
    QXIfStat s(0, 0, 10.0);
    s += QXIfStat(100, 100, 12.0);
    s += QXIfStat(500, 100, 12.0);  // same time: bytes count, speeds and peaks stay
    EXPECT_EQ(s.totalIn, 500u);
    EXPECT_EQ(s.deltaIn, 400u);
    EXPECT_DOUBLE_EQ(s.speedIn, 50.0);
    EXPECT_DOUBLE_EQ(s.peakIn, 50.0);
    // All 500 bytes count over the 2 seconds elapsed, while the speed stays at 100 / 2 = 50 from
    // the last interval that had a length.
    EXPECT_DOUBLE_EQ(s.averageIn, 250.0);

    QXIfStat before = s;
    s += QXIfStat(9999, 9999, 11.0);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);

    // Two samples at one time from the start: no average out of a zero interval.
    QXIfStat z(0, 0, 5.0);
    z += QXIfStat(10, 10, 5.0);
    EXPECT_EQ(z.averageIn, 0.0);
    EXPECT_EQ(z.speedIn, 0.0);
}

TEST(QXIfStat, ReadableRatesAndAmounts)
{
    // A unit changes only above its bound: 1024 still prints as bytes, and 1025 becomes 1.0KB.
    // Gigabytes carry two decimals, the smaller scaled units one.
    struct Row {
        double value;
        const char* bps;
        const char* bytes;
    } rows[] = {
        {0, "0B/s", "0B"},
        {1024, "1024B/s", "1024B"},
        {1025, "1.0KB/s", "1.0KB"},
        {1536, "1.5KB/s", "1.5KB"},
        {1048576, "1024.0KB/s", "1024.0KB"},
        {1048577, "1.0MB/s", "1.0MB"},
        {1073741824, "1024.0MB/s", "1024.0MB"},
        {1073741825, "1.00GB/s", "1.00GB"},
        {5.5 * 1073741824, "5.50GB/s", "5.50GB"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(QXIfStat::getStringBPS(r.value), r.bps) << r.value;
        EXPECT_EQ(QXIfStat::getStringBytes(r.value), r.bytes) << r.value;
    }
}
