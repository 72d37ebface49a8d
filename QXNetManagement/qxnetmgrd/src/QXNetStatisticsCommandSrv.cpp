/*
 * Answers a statistics request in one of two ways. The registered handler builds a fresh command
 * for each request, addParam copies the parameters, and exec picks the path. Without an interval
 * or session GUID the answer is the current session's record, completed with the limits of its
 * connection. Otherwise the user's store delivers an aggregate, and the last live snapshot is
 * merged into it when it fits. The handler then sends either the raw record or a status.
 */
#include "QXNetStatisticsCommandSrv.h"

#include "QXCommandManager.h"
#include "QXNetClient.h"
#include "QXNetConnection.h"
#include "QXNetSessionMgrEnv.h"
#include "QXSessionsManager.h"

#include "corvilo/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <syslog.h>

namespace qxnetmgr {

namespace {

// strnlen stops at the field's width, so a field filled to its last byte without a NUL is still
// read within bounds.
QString fieldText(const char* field, size_t width)
{
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, width)));
}

uint32_t clampSeconds(double seconds)
{
    // Written as a negation so that NaN also becomes 0. Fractions are cut, 90.7 giving 90, and the
    // cap below avoids converting a double that does not fit 32 bits, which is undefined.
    if (!(seconds > 0))
        return 0;
    return seconds >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(seconds);
}

}  // namespace

QXNetStatisticsCommandSrv::QXNetStatisticsCommandSrv(QXSessionsManager& sessions) : m_sessions(sessions) {}

QXNetStatisticsCommandSrv::QXNetStatisticsCommandSrv(const QXNetStatisticsCommandSrv& other) = default;

int QXNetStatisticsCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractCommandSrv::addParam(client);
    m_deviceName = getStringParam(QXNetParamDeviceName);
    m_serviceId = getStringParam(QXNetParamServiceID);
    m_sessionGUID = getStringParam(QXNetParamSessionGUID);
    // An absent parameter stays empty rather than 0, because exec and the storage query choose
    // their path by presence.
    if (auto v = getNumberParam(QXNetParamIntervalStart))
        m_intervalStart = static_cast<uint32_t>(*v);
    if (auto v = getNumberParam(QXNetParamIntervalEnd))
        m_intervalEnd = static_cast<uint32_t>(*v);
    m_additionalInfo = getStringParam(QXNetParamAdditionalInfo);
    // The store is the caller's: the uid the server has checked, never a name from the request.
    if (auto v = getNumberParam(QXNetParamUserID))
        m_userId = static_cast<uid_t>(static_cast<uint32_t>(*v));
    else if (client.peerUid != static_cast<uid_t>(-1))
        m_userId = client.peerUid;
    return 0;
}

int QXNetStatisticsCommandSrv::exec()
{
    QXCommandManager& manager = m_sessions.commandManager();
    QXNetConnection* connection = nullptr;
    // The service id wins when the request names both a service and a device.
    if (m_serviceId) {
        m_result = m_sessions.getSessionDataByService(*m_serviceId);
        connection = manager.findConnectionByServiceId(*m_serviceId);
    } else if (m_deviceName) {
        m_result = m_sessions.getSessionDataByDevice(*m_deviceName);
        connection = manager.findConnectionByDeviceName(*m_deviceName);
    } else {
        return QXNetStatusNoServiceOrDevice;
    }
    // The limits belong to the connection kept by the command server. A session without such a
    // connection keeps the values of its own record.
    if (connection && m_result) {
        m_result->timeLimit = clampSeconds(connection->timeLimit);
        m_result->bytesLimit = connection->bytesLimit;
    }
    log(LOG_INFO, kLogDebug, "Execute get statistics request...");

    // Additional info alone does not lead to the store; it only narrows a request that has an
    // interval bound or a session GUID.
    if (m_intervalStart || m_intervalEnd || m_sessionGUID) {
        log(LOG_INFO, kLogDebug, "Complicated request. Analize additional params...");
        logEx(LOG_INFO, kLogDebug, "Request user UID: %d", m_userId ? static_cast<int>(*m_userId) : -1);
        // The live record fetched above must go: left in place, it would pass for a stored
        // aggregate when no row matches, and the merge would then add the live session to itself.
        m_result.reset();
        if (const int status = getStatisticsFromStorage())
            return status;
        if (!m_result) {
            log(LOG_INFO, kLogDebug, "Warning!!! Statistics data not available");
            return QXNetStatusNoStatistics;
        }
        includeLastSessionStatisticsIfNeed();
        return QXNetStatusSuccess;
    }
    log(LOG_INFO, kLogDebug, "Simple request. Just return statistics for current connection...");
    return m_result ? QXNetStatusSuccess : QXNetStatusNoSessionData;
}

int QXNetStatisticsCommandSrv::getStatisticsFromStorage()
{
    // Reached when the request has no user id and the peer's uid was unknown, that is -1.
    if (!m_userId)
        QX_THROW("Statistics request without a user");
    const QString name = accountName(*m_userId);
    if (name.isEmpty())
        QX_THROW("Statistics request for a user without an account");
    auto storage = QXNetStorageProvider::getDefaultStorage(name, *m_userId);
    storage->begin();
    // Runs finish() on the early return and on exceptions as well. It is declared after storage,
    // so it is destroyed first, while the storage object still exists.
    struct Finish {
        QXNetAbstractStorageFactory* s;
        ~Finish() { s->finish(); }
    } finishing{storage.get()};

    log(LOG_INFO, kLogDebug, "Check DB Net Storage...");
    // A user's first request finds a database without tables, which is then set up and yields no
    // rows.
    if (!storage->isValid()) {
        log(LOG_INFO, kLogDebug, "DB Net Storage not valid. Create new storage");
        storage->createStorage();
    }
    // Additional info replaces the device condition: with both given, rows of other devices can
    // match too. The merge of the live row follows the same rule.
    if (m_deviceName && !m_additionalInfo) {
        log(LOG_INFO, kLogDebug, "Device name added to the request conditions.");
        storage->addDeviceNameCondition(*m_deviceName);
    }
    if (m_sessionGUID) {
        log(LOG_INFO, kLogDebug, "Session GUID added to the request conditions");
        storage->addSessionCondition(*m_sessionGUID);
    }
    if (m_additionalInfo) {
        log(LOG_INFO, kLogDebug, "Additional info added to the request conditions");
        storage->addInfoCondition(*m_additionalInfo);
    }
    // A start needs an end, but an end alone is accepted and means everything that started before
    // it.
    if (m_intervalStart) {
        if (!m_intervalEnd) {
            log(LOG_INFO, kLogDebug, "Fatal error!!! Invalid condition");
            return QXNetStatusMissingArgument;
        }
        storage->addIntervalCondition(*m_intervalStart, *m_intervalEnd);
        log(LOG_INFO, kLogDebug, "Added interval condition to the request conditions");
    } else if (m_intervalEnd) {
        storage->addBeforeDateCondition(*m_intervalEnd);
        log(LOG_INFO, kLogDebug, "Added 'before date' condition to the request conditions");
    }
    log(LOG_INFO, kLogDebug, "Get statistics with conditions");
    // With no matching row m_result stays empty, and exec turns that into QXNetStatusNoStatistics.
    if (auto aggregate = storage->getStatisticsWithConditions())
        m_result = *aggregate;
    log(LOG_INFO, kLogDebug, "Finish statistics request");
    return 0;
}

void QXNetStatisticsCommandSrv::includeLastSessionStatisticsIfNeed()
{
    std::optional<QXNetIfSessionData> live;
    if (m_serviceId)
        live = m_sessions.getLastSnapshotDataByService(*m_serviceId);
    else if (m_deviceName)
        live = m_sessions.getLastSnapshotDataByDevice(*m_deviceName);
    if (!live || !m_result)
        return;
    const QXNetIfSessionData& row = *live;
    // The end is exclusive, as in the query's STARTTIME < end: with an end of 1000, a session that
    // started at 1000 is left out.
    if (m_intervalEnd && static_cast<double>(*m_intervalEnd) <= row.startTime)
        return;
    if (m_deviceName && !m_additionalInfo && *m_deviceName != fieldText(row.deviceName, sizeof row.deviceName))
        return;
    if (m_sessionGUID && *m_sessionGUID != fieldText(row.sessionId, sizeof row.sessionId))
        return;
    if (m_additionalInfo) {
        const QString info = fieldText(row.additionalInfo, sizeof row.additionalInfo);
        // A live row without info does not match, even when the search text is empty.
        if (info.isEmpty() || !info.contains(*m_additionalInfo, Qt::CaseInsensitive))
            return;
    }
    log(LOG_INFO, kLogDebug, "We should include current(run time) statistic.");
    QXNetIfSessionData& r = *m_result;
    r.totalBytesIn += row.totalBytesIn;
    r.totalBytesOut += row.totalBytesOut;
    // In an aggregate stopTime is the first start plus the summed durations, not a real end. With
    // a start of 1000 and 300 stored seconds it is 1300; a live session from 5000 to 5060 adds 60
    // and makes it 1360.
    r.stopTime += row.stopTime - row.startTime;
    r.peakIn = std::max(r.peakIn, row.peakIn);
    r.peakOut = std::max(r.peakOut, row.peakOut);
    // The stored and the live average count half each, so 100 and 50 give 75. A live average of 0
    // is skipped and does not halve the stored one.
    if (row.averageSpeedIn > 0)
        r.averageSpeedIn = (r.averageSpeedIn + row.averageSpeedIn) / 2;
    if (row.averageSpeedOut > 0)
        r.averageSpeedOut = (r.averageSpeedOut + row.averageSpeedOut) / 2;
}

void registerStatisticsHandler(QXCommandManager& manager, QXSessionsManager& sessions)
{
    // The lambda keeps a reference, so sessions must outlive the handler's registration.
    manager.setHandler(QXNetMsgStatistics, [&sessions](QXNetClient& client) {
        QXNetStatisticsCommandSrv command(sessions);
        command.addParam(client);
        const int status = command.exec();
        if (status != 0) {
            client.reply = std::make_unique<QXNetReturnStatusCommandSrv>(client.descriptor, QXNetMsgReturnStatus,
                                                                         static_cast<uint32_t>(status), 0);
            return;
        }
        auto reply = std::make_unique<QXNetReturnRawDataCommandSrv>(client.descriptor);
        // exec succeeds only with a result set, so the pointer is not null here.
        reply->addParam(static_cast<uint32_t>(sizeof(QXNetIfSessionData)), command.getReturnValue());
        client.reply = std::move(reply);
    });
}

}  // namespace qxnetmgr
