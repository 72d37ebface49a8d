/* Statistics requests to the daemon, readers of the 656-byte statistics rows they return, and
 * short readable texts for bytes, rates and durations. */
#pragma once

#include "QXNetWorker/QXNetWorker.h"

#ifdef __cplusplus
#include <QString>
#include <vector>
extern "C" {
#endif

/* Row formats of a statistics request (parameter 31). */
enum { QXStatisticsSnapshot = 0, QXStatisticsSessions = 1 };

/* Each returns the reply's rows as an owned handle (releaseDataHandler), or null when the request
 * failed (the reason in getLastError). Null texts are not sent; times (seconds since 2001-01-01)
 * are sent only when above 0. */
QXNETWORKER_EXPORT QXNetDataRef readCurrentSessionStaticsticsShapshot(const char* device);
QXNETWORKER_EXPORT QXNetDataRef readSessionStaticsticsShapshot(const char* device, const char* sessionGUID,
                                                               const char* tags);
QXNETWORKER_EXPORT QXNetDataRef readStaticsticsShapshotForPeriod(const char* device, double start, double end,
                                                                 const char* tags);
QXNETWORKER_EXPORT QXNetDataRef readStaticsticsShapshotBeforeDate(const char* device, double date, const char* tags);
QXNETWORKER_EXPORT QXNetDataRef readSessionsStatisticsForPeriod(const char* device, double start, double end,
                                                                const char* tags);
QXNETWORKER_EXPORT QXNetDataRef readSessionsStatisticsBeforeDate(const char* device, double date, const char* tags);

/* Whole rows in a handle, and the row at an index (null past the end). */
QXNETWORKER_EXPORT size_t getRowsCount(QXNetDataRef data);
QXNETWORKER_EXPORT const uint8_t* getRowAtIndex(QXNetDataRef data, size_t index);

/* Fields of the first row; 0 or null when the handle holds no whole row. */
QXNETWORKER_EXPORT double readStartSessionTime(QXNetDataRef data);
QXNETWORKER_EXPORT double readStopSessionTime(QXNetDataRef data);
QXNETWORKER_EXPORT uint64_t readTotalIn(QXNetDataRef data);
QXNETWORKER_EXPORT uint64_t readTotalOut(QXNetDataRef data);
QXNETWORKER_EXPORT float readSpeedIn(QXNetDataRef data);
QXNETWORKER_EXPORT float readSpeedOut(QXNetDataRef data);
QXNETWORKER_EXPORT float readPeekIn(QXNetDataRef data);
QXNETWORKER_EXPORT float readPeekOut(QXNetDataRef data);
QXNETWORKER_EXPORT float readAverageIn(QXNetDataRef data);
QXNETWORKER_EXPORT float readAverageOut(QXNetDataRef data);
QXNETWORKER_EXPORT uint32_t readSessionTimeLimit(QXNetDataRef data);
QXNETWORKER_EXPORT uint32_t readSessionBytesLimit(QXNetDataRef data);
/* Owned UTF-8 copies. */
QXNETWORKER_EXPORT char* readIfName(QXNetDataRef data);
QXNETWORKER_EXPORT char* readDeviceName(QXNetDataRef data);
QXNETWORKER_EXPORT char* readSessionUUID(QXNetDataRef data);
QXNETWORKER_EXPORT char* readInfo(QXNetDataRef data);
QXNETWORKER_EXPORT char* readIPAddress(QXNetDataRef data);
/* Owned UTF-16 copies; the length in UTF-16 units goes to *length when given. */
QXNETWORKER_EXPORT uint16_t* readIfDescription(QXNetDataRef data, size_t* length);
QXNETWORKER_EXPORT uint16_t* readConnDescription(QXNetDataRef data, size_t* length);

/* Owned texts: bytes ("1.0KB"), bytes per second, and a duration ("24:00:00", "01:01:00:00"). */
QXNETWORKER_EXPORT char* getStringBytes(float bytes);
QXNETWORKER_EXPORT char* getStringBPS(float bytesPerSecond);
QXNETWORKER_EXPORT char* getStringTimeInterval(double seconds);

#ifdef __cplusplus
}

namespace qxnetworker {

/* Readable texts with localized units. */
QXNETWORKER_EXPORT QString copyReadableBytesString(double bytes);
QXNETWORKER_EXPORT QString copyReadableFrequencyString(double hertz);
QXNETWORKER_EXPORT QString copyReadableTimeIntervalString(double seconds);

/* One row inside a data handle; valid while the handle lives. */
class QXNETWORKER_EXPORT QXNetStatisticData {
public:
    explicit QXNetStatisticData(const uint8_t* row) : m_row(row) {}

    double startTime() const;
    double stopTime() const;
    uint32_t timeLimit() const;
    uint32_t bytesLimit() const;
    uint64_t totalIn() const;
    uint64_t totalOut() const;
    float speedIn() const;
    float speedOut() const;
    float peekSpeedIn() const;
    float peekSpeedOut() const;
    float averageSpeedIn() const;
    float averageSpeedOut() const;
    QString sessionID() const;
    QString ipAddress() const;
    QString netInterfaceName() const;
    QString deviceName() const;
    QString info() const;
    QString netInterfaceDescription() const;
    QString connectionDescription() const;

private:
    const uint8_t* m_row;
};

/* The session rows of one device. */
class QXNETWORKER_EXPORT QXNetStatistic {
public:
    explicit QXNetStatistic(const QString& deviceName = QString());
    ~QXNetStatistic();
    QXNetStatistic(const QXNetStatistic&) = delete;
    QXNetStatistic& operator=(const QXNetStatistic&) = delete;

    void querySessionsBeforeDate(double date, const QString& tags = QString());
    void querySessionsAfterDate(double start, double end, const QString& tags = QString());
    const std::vector<QXNetStatisticData>& getStatistic() const { return m_rows; }

private:
    void collectDataToArray();

    QString m_deviceName;
    QXNetDataRef m_data = nullptr;
    std::vector<QXNetStatisticData> m_rows;
};

}  // namespace qxnetworker
#endif
