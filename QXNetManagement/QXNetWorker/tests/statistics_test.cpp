/*
 * Tests the statistics client against a fake daemon on a socket in a temporary root. In each
 * exchange a reply is queued with serve, the client call sends its request, and daemon.request()
 * returns the bytes that arrived. A good reply is a run of fixed-size session rows, read through
 * C-style functions on a row handle or through QXNetStatistic. The handle has to be released with
 * releaseDataHandler, and the texts that the readers return with free. Formatting of readable
 * values is tested without a daemon.
 */
#include "fake_daemon.h"

#include "QXNetWorker/QXNetStatistics.h"

#include "qxnetmgr/QXNetIfSessionData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace qxnetmgr_command;
using namespace qxnetworker;
using testing_support::FakeDaemon;
using testing_support::headerOf;
using testing_support::Record;
using testing_support::recordsOf;
using testing_support::TempRoot;

namespace {

// Numeric fields get values that differ from each other, so a reader that takes the neighbouring
// field is caught.
QXNetIfSessionData sampleRow()
{
    QXNetIfSessionData d = emptySessionData();
    d.startTime = 787000000.5;
    d.stopTime = 787003600.25;
    // Above 2^32, so a count cut to 32 bits anywhere on the way would show.
    d.totalBytesIn = 5000000000ull;
    d.totalBytesOut = 12345;
    d.speedIn = 1.5f;
    d.speedOut = 2.5f;
    d.peakIn = 300.f;
    d.peakOut = 400.f;
    d.averageSpeedIn = 10.f;
    d.averageSpeedOut = 20.f;
    std::memcpy(d.interfaceName, "ppp0123456", 10);  // fills its width: no NUL inside the field
    std::strcpy(d.deviceName, "ttyUSB0");
    const char32_t description[] = U"Modem \U0001F4F6";
    // Seven characters and the terminator, 8 times 4 bytes: sizeof includes the closing zero.
    std::memcpy(d.interfaceDescription, description, sizeof description);
    std::strcpy(d.sessionId, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The last Unicode code point is 0x10FFFF, so this value is one past the range.
    d.connectionTypeDescription[0] = 0x110000;  // no character: shown as a replacement
    std::strcpy(d.additionalInfo, "imsi=001010123456789;");
    std::strcpy(d.ipAddress, "10.64.64.64");
    d.timeLimit = 3600;
    d.bytesLimit = 1000000;
    return d;
}

}  // namespace

TEST(Statistics, RequestBuildersSendTheirParameterSets)
{
    TempRoot root;
    FakeDaemon daemon(root.socketPath());
    // These three records close each request, after those that the call itself adds.
    const Record session16{16, 42, {}}, uid{18, 1000, {}}, user{17, 0, "ann"};
    struct Case {
        const char* name;
        std::function<QXNetDataRef()> request;
        std::vector<Record> sent;
    };
    // The cases also fix how odd arguments are sent. 100.9 is cut to 100, and 5e9 is held at
    // 0xFFFFFFFF, the largest 32-bit value. A start of 0, an end of -5 and null texts send no
    // record at all. The number in record 31 is 0 for the snapshot calls and 1 for the calls that
    // list sessions.
    const std::vector<Case> cases = {
        {"current", [] { return readCurrentSessionStaticsticsShapshot("ttyUSB0"); },
         {{2, 0, "ttyUSB0"}, {31, 0, {}}}},
        {"session with array tags", [] { return readSessionStaticsticsShapshot("ttyUSB0", "guid", "imsi=1;"); },
         {{2, 0, "ttyUSB0"}, {8, 0, "guid"}, {21, 2, "imsi=1;"}, {31, 0, {}}}},
        {"period", [] { return readStaticsticsShapshotForPeriod("ttyUSB0", 100.9, 5e9, nullptr); },
         {{2, 0, "ttyUSB0"}, {19, 100, {}}, {20, 0xFFFFFFFFu, {}}, {31, 0, {}}}},
        {"period from 0", [] { return readStaticsticsShapshotForPeriod("ttyUSB0", 0, 200, "x"); },
         {{2, 0, "ttyUSB0"}, {20, 200, {}}, {21, 0, "x"}, {31, 0, {}}}},
        {"before date", [] { return readStaticsticsShapshotBeforeDate(nullptr, 300, nullptr); },
         {{20, 300, {}}, {31, 0, {}}}},
        {"sessions in period", [] { return readSessionsStatisticsForPeriod("ttyUSB0", 1, 2, nullptr); },
         {{2, 0, "ttyUSB0"}, {19, 1, {}}, {20, 2, {}}, {31, 1, {}}}},
        {"sessions before", [] { return readSessionsStatisticsBeforeDate("ttyUSB0", -5, nullptr); },
         {{2, 0, "ttyUSB0"}, {31, 1, {}}}},
    };
    for (const Case& c : cases) {
        // The reply is queued first because the request call below waits for its answer before it
        // returns.
        daemon.serve({{buildRawDataReply(sessionDataBytes(sampleRow()))}});
        QXNetDataRef rows = c.request();
        ASSERT_NE(rows, nullptr) << c.name;
        EXPECT_EQ(getRowsCount(rows), 1u);
        releaseDataHandler(rows);
        const QByteArray request = daemon.request();
        EXPECT_EQ(headerOf(request).type, QXNetMsgStatistics) << c.name;
        std::vector<Record> expected = c.sent;
        // The vectors are compared in order, so this also pins where the common records stand:
        // behind the call's own.
        expected.insert(expected.end(), {session16, uid, user});
        EXPECT_EQ(recordsOf(request), expected) << c.name;
    }

    // A failed request gives none, with the reason left as the last error.
    daemon.serve({{buildStatusReply(QXNetStatusNoStatistics)}});
    EXPECT_EQ(readCurrentSessionStaticsticsShapshot("ttyUSB0"), nullptr);
    // A null result alone does not tell why; the reason has to be fetched with getLastError.
    EXPECT_NE(getLastError(), nullptr);
    daemon.request();
}

TEST(Statistics, ReadersSeeTheFirstRow)
{
    TempRoot root;
    FakeDaemon daemon(root.socketPath());
    QXNetIfSessionData second = sampleRow();
    second.totalBytesIn = 1;
    // Rows follow each other without a separator. The second differs in totalBytesIn, 1 instead of
    // 5000000000, so a reader shows which row it used.
    daemon.serve({{buildRawDataReply(sessionDataBytes(sampleRow()) + sessionDataBytes(second))}});
    QXNetDataRef rows = readSessionsStatisticsBeforeDate("ttyUSB0", 0, nullptr);
    ASSERT_NE(rows, nullptr);
    // Two rows of 656 bytes each.
    EXPECT_EQ(qxDataLength(rows), 1312u);
    EXPECT_EQ(getRowsCount(rows), 2u);
    // Indexes start at 0, so with two rows the index 2 is already past the end and gives null.
    EXPECT_EQ(getRowAtIndex(rows, 2), nullptr);
    EXPECT_EQ(QXNetStatisticData(getRowAtIndex(rows, 1)).totalIn(), 1u);

    EXPECT_DOUBLE_EQ(readStartSessionTime(rows), 787000000.5);
    EXPECT_DOUBLE_EQ(readStopSessionTime(rows), 787003600.25);
    EXPECT_EQ(readTotalIn(rows), 5000000000ull);
    EXPECT_EQ(readTotalOut(rows), 12345u);
    EXPECT_FLOAT_EQ(readSpeedIn(rows), 1.5f);
    EXPECT_FLOAT_EQ(readSpeedOut(rows), 2.5f);
    EXPECT_FLOAT_EQ(readPeekIn(rows), 300.f);
    EXPECT_FLOAT_EQ(readPeekOut(rows), 400.f);
    EXPECT_FLOAT_EQ(readAverageIn(rows), 10.f);
    EXPECT_FLOAT_EQ(readAverageOut(rows), 20.f);
    EXPECT_EQ(readSessionTimeLimit(rows), 3600u);
    EXPECT_EQ(readSessionBytesLimit(rows), 1000000u);
    // Each reader returns a text of its own that the loop frees. The interface name is the hard
    // case: its ten characters fill the field, so the reader has to add the terminator itself.
    const std::pair<char* (*)(QXNetDataRef), const char*> texts[] = {
        {readIfName, "ppp0123456"},
        {readDeviceName, "ttyUSB0"},
        {readSessionUUID, "0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {readInfo, "imsi=001010123456789;"},
        {readIPAddress, "10.64.64.64"},
    };
    for (const auto& [reader, expected] : texts) {
        char* text = reader(rows);
        EXPECT_STREQ(text, expected);
        std::free(text);
    }
    size_t length = 0;
    // The length comes back in UTF-16 units, not in bytes or characters: six for "Modem " and a
    // surrogate pair for the symbol make 8.
    uint16_t* description = readIfDescription(rows, &length);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(description), static_cast<qsizetype>(length)),
              QString::fromUtf8("Modem \xF0\x9F\x93\xB6"));
    EXPECT_EQ(length, 8u);  // the last character takes two UTF-16 units
    std::free(description);
    uint16_t* connection = readConnDescription(rows, &length);
    // The invalid code point becomes the single unit 0xFFFD instead of being dropped or ending the
    // text.
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(connection[0], 0xFFFD);
    std::free(connection);
    releaseDataHandler(rows);
    daemon.request();

    // No whole row: readers give nothing rather than reading past the data.
    EXPECT_EQ(readTotalIn(nullptr), 0u);
    EXPECT_EQ(readIfName(nullptr), nullptr);
}

TEST(Statistics, SessionObjectsWrapEachRow)
{
    TempRoot root;
    FakeDaemon daemon(root.socketPath());
    daemon.serve({{buildRawDataReply(sessionDataBytes(sampleRow()).repeated(3))}});
    QXNetStatistic statistic(QStringLiteral("ttyUSB0"));
    statistic.querySessionsAfterDate(10, 20);
    ASSERT_EQ(statistic.getStatistic().size(), 3u);
    // row refers into the list that statistic holds. The query further down empties that list, so
    // row must not be used after it.
    const QXNetStatisticData& row = statistic.getStatistic().at(2);
    EXPECT_EQ(row.deviceName(), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(row.netInterfaceName(), QStringLiteral("ppp0123456"));
    EXPECT_EQ(row.bytesLimit(), 1000000u);
    EXPECT_EQ(recordsOf(daemon.request()).back(), (Record{17, 0, "ann"}));

    daemon.serve({{buildStatusReply(QXNetStatusNoStatistics)}});
    statistic.querySessionsBeforeDate(10);
    // A failed query leaves an empty list, not the three rows of the query before.
    EXPECT_TRUE(statistic.getStatistic().empty());
    daemon.request();
}

TEST(ReadableValues, BytesRatesAndDurations)
{
    // A unit is kept up to and including 1024 and changes just above it: 1024 stays "1024B", while
    // 1025 / 1024 gives "1.0KB". Gigabytes get two decimals: 1610612736 / 1073741824 is 1.50.
    const std::pair<double, const char*> bytes[] = {
        {0, "0B"}, {1024, "1024B"}, {1025, "1.0KB"}, {1048576, "1024.0KB"}, {1048577, "1.0MB"},
        {1073741824, "1024.0MB"}, {1610612736, "1.50GB"},
    };
    for (const auto& [value, text] : bytes) {
        EXPECT_EQ(copyReadableBytesString(value), QString::fromLatin1(text)) << value;
        // These values are exactly representable as float, so the cast does not move one across a
        // unit boundary.
        char* c = getStringBytes(static_cast<float>(value));
        EXPECT_STREQ(c, text);
        std::free(c);
    }
    char* huge = getStringBPS(3.0e38f);  // far wider than the buffer: cut, not overrun
    // The text is 19 characters long: 17 from the number, then the unit. The number is what gets
    // shortened, so the unit survives.
    EXPECT_EQ(std::strlen(huge), 19u);
    EXPECT_STREQ(huge + 17, "GB");
    std::free(huge);

    // Frequencies step by 1000 under the same rule: 1000 stays in Hz, and 3000000001 is just over
    // the limit for GHz.
    const std::pair<double, const char*> hertz[] = {
        {999, "999Hz"}, {1000, "1000Hz"}, {1500, "1.5KHz"}, {2500000, "2.5MHz"}, {3000000001.0, "3.00GHz"},
    };
    for (const auto& [value, text] : hertz)
        EXPECT_EQ(copyReadableFrequencyString(value), QString::fromLatin1(text)) << value;

    // Negative spans count as zero and fractions of a second are dropped, so 59.9 shows 59. Hours
    // run on past a day: 89999 seconds is 24:59:59. From 90000, which is 25 hours, a day field is
    // put in front, giving one day and one hour.
    const std::pair<double, const char*> durations[] = {
        {-5, "00:00:00"},   {59.9, "00:00:59"}, {3661, "01:01:01"},       {86400, "24:00:00"},
        {89999, "24:59:59"}, {90000, "01:01:00:00"}, {1e12, "49710:06:15:15"},
    };
    for (const auto& [value, text] : durations) {
        EXPECT_EQ(copyReadableTimeIntervalString(value), QString::fromLatin1(text)) << value;
        char* c = getStringTimeInterval(value);
        EXPECT_STREQ(c, text);
        std::free(c);
    }
}
