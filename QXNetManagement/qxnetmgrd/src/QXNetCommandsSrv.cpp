#include "QXNetCommandsSrv.h"

#include "QXCommandManager.h"
#include "QXDaemonServices.h"
#include "QXNetClient.h"
#include "QXNetConnection.h"
#include "QXNetSessionMgrEnv.h"

#include "corvilo/error.h"

#include <cerrno>
#include <pwd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <vector>

namespace qxnetmgr {

QString accountName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return QString();
    return QString::fromUtf8(found->pw_name);
}

// ---- parameters ----

int QXNetAbstractCommandSrv::addParam(QXNetClient& client)
{
    log(LOG_INFO, kLogDebug, "Process client params...");
    m_client = &client;
    m_params.clear();
    if (client.message.size() >= wire::kHeaderSize) {
        const wire::Header h = wire::parseHeader(client.message.data());
        m_requestWord = static_cast<uint32_t>(h.properties) | (static_cast<uint32_t>(h.type) << 16);
        m_extendedCode = h.extendedCode;
        const size_t payload = client.message.size() - wire::kHeaderSize;
        m_params = wire::walkParams(client.message.data() + wire::kHeaderSize,
                                    static_cast<uint32_t>(std::min<size_t>(payload, h.payloadLength)));
    }
    log(LOG_INFO, kLogDebug, "Success process client params");
    return 0;
}

std::optional<QString> QXNetAbstractCommandSrv::getStringParam(uint32_t id) const
{
    auto it = m_params.find(id);
    if (it == m_params.end()) {
        logEx(LOG_INFO, kLogDebug, "Client request: Parameter '%d' does not exists", id);
        return std::nullopt;
    }
    logEx(LOG_INFO, kLogDebug, "Client request: Parameter '%d' exists", id);
    return QString::fromUtf8(reinterpret_cast<const char*>(it->second.data),
                             static_cast<qsizetype>(it->second.dataLength));
}

std::optional<int32_t> QXNetAbstractCommandSrv::getNumberParam(uint32_t id) const
{
    auto it = m_params.find(id);
    if (it == m_params.end()) {
        logEx(LOG_INFO, kLogDebug, "Client request: Parameter '%d' does not exists", id);
        return std::nullopt;
    }
    logEx(LOG_INFO, kLogDebug, "Client request: Parameter '%d' exist", id);
    return static_cast<int32_t>(it->second.number);
}

std::optional<QStringList> QXNetAbstractCommandSrv::getStringArrayParam(uint32_t id) const
{
    auto it = m_params.find(id);
    if (it == m_params.end()) {
        logEx(LOG_INFO, kLogDebug, "Client request: Parameter '%d' does not exists", id);
        return std::nullopt;
    }
    logEx(LOG_INFO, kLogDebug, "Client request: Parameter '%d' exists", id);
    const QByteArray data(reinterpret_cast<const char*>(it->second.data),
                          static_cast<qsizetype>(it->second.dataLength));
    logEx(LOG_INFO, kLogDebug, "Param array size: %d", static_cast<int>(it->second.number));
    logEx(LOG_INFO, kLogDebug, "Param array data: %s", data.constData());
    QStringList items;
    const uint32_t count = it->second.number;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == ',' || data[i] == ':' || data[i] == ';') {
            if (i > start)
                items << QString::fromUtf8(data.mid(start, i - start));
            start = i + 1;
            if (count != 0 && static_cast<uint32_t>(items.size()) >= count)
                break;
        }
    }
    log(LOG_INFO, kLogDebug, "Param array unpacked successfully");
    return items;
}

std::optional<QXRequestUser> QXNetAbstractCommandSrv::requestUser() const
{
    const auto uid = getNumberParam(kParamUserId);
    if (!uid)
        return std::nullopt;
    QXRequestUser user;
    user.uid = static_cast<uid_t>(static_cast<uint32_t>(*uid));
    user.name = accountName(user.uid);
    return user;
}

// ---- replies ----

ssize_t QXNetAbstractReturnCommandSrv::writeN(int descriptor, const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::send(descriptor, p + done, length - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int QXNetAbstractReturnCommandSrv::addParam(QXNetClient& client)
{
    m_descriptor = client.descriptor;
    return QXNetAbstractCommandSrv::addParam(client);
}

int QXNetAbstractReturnCommandSrv::sendResponse(const uint8_t* message, size_t length)
{
    if (writeN(m_descriptor, message, length) < 0) {
        logEx(LOG_INFO, kLogManager, "Error send response to client %d: %s", m_descriptor, strerror(errno));
        return -1;
    }
    return 0;
}

int QXNetAbstractReturnCommandSrv::sendRetCode(uint16_t type, uint32_t status, uint32_t extendedCode,
                                               uint32_t secondValue)
{
    uint8_t buffer[wire::kHeaderSize];
    wire::writeHeader(buffer, wire::Header{0, type, status, extendedCode, secondValue, 0});
    return sendResponse(buffer, sizeof buffer);
}

int QXNetAbstractReturnCommandSrv::sendRetCodeWithParam(uint16_t type, uint32_t status, uint32_t extendedCode,
                                                        uint32_t paramId, const void* data, uint32_t dataLength)
{
    std::vector<uint8_t> buffer(wire::kHeaderSize + wire::kParamOverhead + dataLength, 0);
    wire::writeHeader(buffer.data(),
                      wire::Header{0, type, status, extendedCode, 0, dataLength + wire::kParamOverhead});
    uint8_t* r = buffer.data() + wire::kHeaderSize;
    wire::wr32(r, paramId);
    wire::wr32(r + 4, dataLength);
    wire::wr32(r + 8, 0);
    wire::wr32(r + 12, 0);  // readers of a reply take the single record at offset 20
    if (dataLength)
        std::memcpy(r + wire::kParamHeadSize, data, dataLength);
    return sendResponse(buffer.data(), buffer.size());
}

int QXNetReturnStatusCommandSrv::exec()
{
    sendRetCode(m_type, m_status, m_extended);
    return 0;
}

int QXNetReturnSIDCommandSrv::addParam(const QByteArray& serviceId)
{
    m_serviceId = serviceId;
    return 0;
}

int QXNetReturnSIDCommandSrv::exec()
{
    sendRetCodeWithParam(kMsgReply, m_status, 0, kParamServiceId, m_serviceId.constData(),
                         static_cast<uint32_t>(m_serviceId.size()));
    return 0;
}

int QXNetReturnRawDataCommandSrv::addParam(uint32_t length, const void* data)
{
    m_data = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length));
    return 0;
}

int QXNetReturnRawDataCommandSrv::exec()
{
    sendRetCodeWithParam(kMsgReply, 0, 0, kParamRawData, m_data.constData(), static_cast<uint32_t>(m_data.size()));
    return 0;
}

int QXNetReadParamsCommandSrv::exec()
{
    m_serviceId = getStringParam(kParamServiceId);
    m_deviceName = getStringParam(kParamDeviceName);
    return 0;
}

// ---- is-connected ----

int QXNetCheckConnectionCommandSrv::addParam(const QString& serviceId)
{
    m_serviceId = serviceId;
    return 0;
}

int QXNetCheckConnectionCommandSrv::exec()
{
    if (!m_serviceId)
        return kStatusNoServiceId;
    m_hasSession = m_sessions.hasSessionForService(*m_serviceId);
    return 0;
}

// ---- set properties ----

QXNetSetPropertiesCommandSrv::QXNetSetPropertiesCommandSrv(const QXNetSetPropertiesCommandSrv& other)
    : QXNetAbstractReturnCommandSrv(other), m_manager(other.m_manager)
{
    QX_THROW("Copy constructor not supported by QXNetSetPropertiesCommandSrv class");
}

QXNetSetPropertiesCommandSrv& QXNetSetPropertiesCommandSrv::operator=(const QXNetSetPropertiesCommandSrv&)
{
    QX_THROW("Operator '=' not supported by  QXNetSetPropertiesCommandSrv class");
}

int QXNetSetPropertiesCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractReturnCommandSrv::addParam(client);
    m_serviceId = getStringParam(kParamServiceId);
    return 0;
}

int QXNetSetPropertiesCommandSrv::findConnnection()
{
    if (!m_looked) {
        m_looked = true;
        if (!m_serviceId)
            m_lookupStatus = kStatusNoServiceIdForSet;
        else if (!(m_connection = m_manager.findConnectionByServiceId(*m_serviceId)))
            m_lookupStatus = kStatusNoConnection;
    }
    return m_lookupStatus;
}

int QXNetSetPropertiesCommandSrv::updateTimeLimit()
{
    const auto v = getNumberParam(kParamTimeLimit);
    if (!v)
        return 0;
    if (const int st = findConnnection())
        return st;
    const double limit = static_cast<double>(static_cast<uint32_t>(*v));
    if (limit != m_connection->timeLimit)
        m_changed |= kTimeLimitChanged;
    m_connection->timeLimit = limit;
    return 0;
}

int QXNetSetPropertiesCommandSrv::updateBytesLimit()
{
    const auto v = getNumberParam(kParamBytesLimit);
    if (!v)
        return 0;
    if (const int st = findConnnection())
        return st;
    const auto limit = static_cast<uint32_t>(*v);
    if (limit != m_connection->bytesLimit) {
        m_connection->bytesLimit = limit;
        m_changed |= kBytesLimitChanged;
    }
    return 0;
}

int QXNetSetPropertiesCommandSrv::updateIdleTime()
{
    const auto v = getNumberParam(kParamIdleTime);
    if (!v)
        return 0;
    if (const int st = findConnnection())
        return st;
    m_connection->idleLimit = static_cast<double>(static_cast<uint32_t>(*v));
    return 0;
}

int QXNetSetPropertiesCommandSrv::exec()
{
    using Updater = int (QXNetSetPropertiesCommandSrv::*)();
    static constexpr Updater kUpdaters[] = {&QXNetSetPropertiesCommandSrv::updateTimeLimit,
                                            &QXNetSetPropertiesCommandSrv::updateBytesLimit,
                                            &QXNetSetPropertiesCommandSrv::updateIdleTime};
    int status = 0;
    for (Updater u : kUpdaters) {
        if ((status = (this->*u)()) != 0)
            break;
    }
    if (status == 0 && m_connection) {
        m_connection->setProperties(requestProperties());
        m_manager.sessions().takeSessionSnapshotByService(m_connection->serviceId, m_changed);
    }
    sendRetCode(kMsgReply, static_cast<uint32_t>(status), 0);
    return status;
}

// ---- get property ----

int QXNetGetPropertyCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractReturnCommandSrv::addParam(client);
    m_serviceId = getStringParam(kParamServiceId);
    m_propertyId = extendedCode();
    return 0;
}

int QXNetGetPropertyCommandSrv::exec()
{
    if (m_propertyId == kPropertySessionGUID) {
        if (!m_serviceId) {
            log(LOG_ERR, kLogError, "Error get session GUID. Invalid service id.");
            sendRetCode(kMsgReply, kStatusNoServiceId, 0);
            return kStatusNoServiceId;
        }
        const auto guid = m_manager.sessions().sessionGUIDByService(*m_serviceId);
        if (!guid) {
            log(LOG_ERR, kLogError, "Error get session GUID. Session not found by service ID.");
            sendRetCode(kMsgReply, kStatusNoSession, 0);
            return kStatusNoSession;
        }
        const QByteArray text = guid->toUtf8();
        logEx(LOG_INFO, kLogDebug, "Get session GUID: '%s' for service ID: '%s'", text.constData(),
              m_serviceId->toUtf8().constData());
        sendRetCodeWithParam(kMsgReply, 0, 0, kParamSessionGUID, text.constData(), static_cast<uint32_t>(text.size()));
        return 0;
    }
    if (m_propertyId == kPropertyConnectionFlags) {
        if (!m_serviceId) {
            log(LOG_ERR, kLogError, "Error get connection flags. Invalid service id.");
            sendRetCode(kMsgReply, kStatusNoServiceId, 0);
            return kStatusNoServiceId;
        }
        QXNetConnection* c = m_manager.findConnectionByServiceId(*m_serviceId);
        if (!c) {
            sendRetCode(kMsgReply, kStatusNoConnection, 0);
            return kStatusNoConnection;
        }
        sendRetCode(kMsgReply, 0, c->properties());
        return 0;
    }
    logEx(LOG_ERR, kLogError, "Property with ID='%d' not supported", static_cast<int>(m_propertyId));
    sendRetCode(kMsgReply, kStatusPropertyNotSupported, 0);
    return kStatusPropertyNotSupported;
}

// ---- register client ----

int QXNetRegisterClientCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractCommandSrv::addParam(client);
    m_pid = static_cast<pid_t>(extendedCode());
    return 0;
}

int QXNetRegisterClientCommandSrv::exec()
{
    logEx(LOG_INFO, kLogDebug, "Register new client with pid: %d", static_cast<int>(m_pid));
    m_reporter.addClient(m_pid);
    return 0;
}

}  // namespace qxnetmgr
