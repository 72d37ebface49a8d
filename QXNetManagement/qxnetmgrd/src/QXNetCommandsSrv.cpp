/*
 * Turns a client's raw message into command objects that read its parameters, do one small job
 * and, in the replying classes, write the answer to a socket. A caller first runs addParam, which
 * decodes the message header and walks the records behind it, and then exec, which works on what
 * was read. The reply helpers build a message and pass it down through sendResponse to writeN. The
 * set and get requests reach connections and sessions through the command manager, and ask it
 * whether a remembered client may control the connection before they change or report anything.
 */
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

// getpwuid_r keeps the strings of the entry in the local buffer, so the name has to be copied into
// a QString before returning. An unknown uid is not an error to that call: it returns 0 and leaves
// found null, which is why both are tested. Either case gives an empty name.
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
    m_params = QXNetParamMap();
    // A message shorter than the header leaves the parameter map empty, and the request word and
    // extended code keep their previous values, 0 in a fresh command.
    if (client.message.size() >= kQXNetMsgSize) {
        const QXNetMsg h = QXNetMsg::decode(client.message.data());
        // The type goes in the high half and the properties in the low half: type 5 with
        // properties 3 gives 0x00050003, from which requestProperties() takes the 3 back.
        m_requestWord = static_cast<uint32_t>(h.properties) | (static_cast<uint32_t>(h.type) << 16);
        m_extendedCode = h.extendedCode;
        // The length in the header is only the client's claim, so the bytes really received cap
        // it: a claim of 500 with 120 bytes behind the header lets walk see 120. Without the cap
        // it would read past the buffer.
        const size_t payload = std::min<size_t>(client.message.size() - kQXNetMsgSize, h.payloadLength);
        m_params = QXNetParamMap::walk(client.message.data() + kQXNetMsgSize, payload);
    }
    log(LOG_INFO, kLogDebug, "Success process client params");
    return 0;
}

std::optional<QString> QXNetAbstractCommandSrv::getStringParam(uint32_t id) const
{
    auto v = m_params.string(id);
    logEx(LOG_INFO, kLogDebug, v ? "Client request: Parameter '%d' exists" : "Client request: Parameter '%d' does not exists",
          static_cast<int>(id));
    return v;
}

std::optional<int32_t> QXNetAbstractCommandSrv::getNumberParam(uint32_t id) const
{
    auto v = m_params.number(id);
    logEx(LOG_INFO, kLogDebug, v ? "Client request: Parameter '%d' exist" : "Client request: Parameter '%d' does not exists",
          static_cast<int>(id));
    return v;
}

std::optional<QStringList> QXNetAbstractCommandSrv::getStringArrayParam(uint32_t id) const
{
    // The level is asked once, so that with debug logging off no entry of the array is converted
    // to UTF-8.
    const bool debug = logEnabled(kLogDebug);
    auto v = m_params.stringArray(id, [debug](const QString& text) {
        if (debug)
            log(LOG_INFO, kLogDebug, text.toUtf8().constData());
    });
    logEx(LOG_INFO, kLogDebug, v ? "Client request: Parameter '%d' exists" : "Client request: Parameter '%d' does not exists",
          static_cast<int>(id));
    return v;
}

std::optional<QXRequestUser> QXNetAbstractCommandSrv::requestUser() const
{
    const auto uid = getNumberParam(QXNetParamUserID);
    if (!uid)
        return std::nullopt;
    QXRequestUser user;
    // Numbers arrive as signed 32-bit values, so a uid above 2147483647 looks negative here; -2
    // becomes 4294967294.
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
        // send may take fewer bytes than offered: if 10 of 24 go out, the next round starts at p +
        // 10 with 14 left. A -1 can therefore come after part of the message has been sent, and
        // repeating the whole message would then garble the stream.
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
    // Replaces the descriptor given to the constructor, so replies go to the client whose message
    // is being read.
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

int QXNetAbstractReturnCommandSrv::sendResponse(const QByteArray& message)
{
    return sendResponse(reinterpret_cast<const uint8_t*>(message.constData()), static_cast<size_t>(message.size()));
}

int QXNetAbstractReturnCommandSrv::sendRetCode(uint16_t type, uint32_t status, uint32_t extendedCode,
                                               uint32_t secondValue)
{
    return sendResponse(buildReturnCode(type, status, extendedCode, secondValue));
}

int QXNetAbstractReturnCommandSrv::sendRetCodeWithParam(uint16_t type, uint32_t status, uint32_t extendedCode,
                                                        const QXNetParam* record)
{
    QByteArray message = buildParamReply(status, extendedCode, record);
    // buildParamReply is given no type, so the type is written into the finished message at bytes
    // 2 and 3, low byte first: 0x0102 is stored as 02 01. This must happen before sending.
    writeLE16(reinterpret_cast<uint8_t*>(message.data()) + 2, type);
    return sendResponse(message);
}

int QXNetReturnStatusCommandSrv::exec()
{
    // A failed send is logged in sendResponse and does not show in the result, which is 0 either
    // way.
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
    sendResponse(buildServiceIdReply(m_serviceId, m_status));
    return 0;
}

int QXNetReturnRawDataCommandSrv::addParam(uint32_t length, const void* data)
{
    // This QByteArray constructor copies the bytes, so the caller may release its data before exec
    // runs.
    m_data = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length));
    return 0;
}

int QXNetReturnRawDataCommandSrv::exec()
{
    sendResponse(buildRawDataReply(m_data));
    return 0;
}

int QXNetReadParamsCommandSrv::exec()
{
    // Needs addParam to have run on the client's message first; a parameter that was not sent
    // leaves its optional empty.
    m_serviceId = getStringParam(QXNetParamServiceID);
    m_deviceName = getStringParam(QXNetParamDeviceName);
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
    // On this path m_hasSession is not updated, so callers should look at the status before
    // trusting hasSession().
    if (!m_serviceId)
        return QXNetStatusMissingArgument;
    m_hasSession = m_sessions.hasSessionForService(*m_serviceId);
    return 0;
}

// ---- set properties ----

QXNetSetPropertiesCommandSrv::QXNetSetPropertiesCommandSrv(const QXNetSetPropertiesCommandSrv& other)
    : QXNetAbstractReturnCommandSrv(other), m_manager(other.m_manager)
{
    // The initializer list is still required, because m_manager is a reference and has to be bound
    // before the body runs.
    QX_THROW("Copy constructor not supported by QXNetSetPropertiesCommandSrv class");
}

QXNetSetPropertiesCommandSrv& QXNetSetPropertiesCommandSrv::operator=(const QXNetSetPropertiesCommandSrv&)
{
    QX_THROW("Operator '=' not supported by  QXNetSetPropertiesCommandSrv class");
}

int QXNetSetPropertiesCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractReturnCommandSrv::addParam(client);
    m_serviceId = getStringParam(QXNetParamServiceID);
    return 0;
}

int QXNetSetPropertiesCommandSrv::findConnnection()
{
    // Each updater calls this, but the lookup and the permission check run once per command.
    // m_looked is set before the outcome is known, so a failure is remembered too and later calls
    // return the same status.
    if (!m_looked) {
        m_looked = true;
        if (!m_serviceId)
            m_lookupStatus = QXNetStatusSetWithoutServiceID;
        else if (!(m_connection = m_manager.findConnectionByServiceId(*m_serviceId)))
            m_lookupStatus = QXNetStatusNoConnection;
        else if (client() && !m_manager.mayControl(*client(), m_connection)) {
            // The pointer is cleared so that exec, which takes a non-null m_connection as leave to
            // change it, cannot touch a connection the client may not control.
            m_connection = nullptr;
            m_lookupStatus = QXNetStatusCommandFailed;
        }
    }
    return m_lookupStatus;
}

int QXNetSetPropertiesCommandSrv::updateTimeLimit()
{
    // An absent parameter counts as success and does not trigger the lookup, so a request that
    // names no limit never needs a connection.
    const auto v = getNumberParam(QXNetParamTimeLimit);
    if (!v)
        return 0;
    if (const int st = findConnnection())
        return st;
    // A double holds any 32-bit value exactly, so the comparison below is reliable. Going through
    // uint32_t keeps large limits positive: -1 on the wire becomes 4294967295.
    const double limit = static_cast<double>(static_cast<uint32_t>(*v));
    if (limit != m_connection->timeLimit)
        m_changed |= kTimeLimitChanged;
    m_connection->timeLimit = limit;
    return 0;
}

int QXNetSetPropertiesCommandSrv::updateBytesLimit()
{
    const auto v = getNumberParam(QXNetParamBytesLimit);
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
    const auto v = getNumberParam(QXNetParamIdleTime);
    if (!v)
        return 0;
    if (const int st = findConnnection())
        return st;
    // Unlike the other two limits this one has no change bit, so a new idle time alone leaves
    // m_changed at 0.
    m_connection->idleLimit = static_cast<double>(static_cast<uint32_t>(*v));
    return 0;
}

int QXNetSetPropertiesCommandSrv::exec()
{
    using Updater = int (QXNetSetPropertiesCommandSrv::*)();
    // The loop in exec stops at the first non-zero status. As the lookup result is shared, a
    // failure comes from the first limit present in the request, before any limit has been
    // written.
    static constexpr Updater kUpdaters[] = {&QXNetSetPropertiesCommandSrv::updateTimeLimit,
                                            &QXNetSetPropertiesCommandSrv::updateBytesLimit,
                                            &QXNetSetPropertiesCommandSrv::updateIdleTime};
    int status = 0;
    for (Updater u : kUpdaters) {
        if ((status = (this->*u)()) != 0)
            break;
    }
    // m_connection is still null when the request named no limit; then nothing is changed and
    // status 0 is sent.
    if (status == 0 && m_connection) {
        m_connection->setProperties(requestProperties());
        // m_changed combines the bits: 1 for bytes, 2 for time, 3 when both got new values.
        // Sending a limit equal to the current one sets no bit.
        m_manager.sessions().takeSessionSnapshotByService(m_connection->serviceId, m_changed);
    }
    sendRetCode(QXNetMsgReturnStatus, static_cast<uint32_t>(status), 0);
    return status;
}

// ---- get property ----

int QXNetGetPropertyCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractReturnCommandSrv::addParam(client);
    m_serviceId = getStringParam(QXNetParamServiceID);
    // The property asked for travels in the header's extended code, not in a parameter record.
    m_propertyId = extendedCode();
    return 0;
}

bool QXNetGetPropertyCommandSrv::mayQuery()
{
    // Dereferences m_serviceId, so exec must have checked it first. A command with no remembered
    // client skips the permission check.
    if (!client() || m_manager.mayControl(*client(), m_manager.findConnectionByServiceId(*m_serviceId)))
        return true;
    sendRetCode(QXNetMsgReturnStatus, QXNetStatusCommandFailed, 0);
    return false;
}

int QXNetGetPropertyCommandSrv::exec()
{
    if (m_propertyId == QXNetPropertySessionGUID) {
        if (!m_serviceId) {
            log(LOG_ERR, kLogError, "Error get session GUID. Invalid service id.");
            sendRetCode(QXNetMsgReturnStatus, QXNetStatusMissingArgument, 0);
            return QXNetStatusMissingArgument;
        }
        // A connection's properties answer whoever may control it, as its other requests do.
        if (!mayQuery())
            return QXNetStatusCommandFailed;
        // Comes after mayQuery, so a refused client gets the refusal and does not learn whether a
        // session exists.
        const auto guid = m_manager.sessions().sessionGUIDByService(*m_serviceId);
        if (!guid) {
            log(LOG_ERR, kLogError, "Error get session GUID. Session not found by service ID.");
            sendRetCode(QXNetMsgReturnStatus, QXNetStatusNoSessionData, 0);
            return QXNetStatusNoSessionData;
        }
        const QByteArray text = guid->toUtf8();
        logEx(LOG_INFO, kLogDebug, "Get session GUID: '%s' for service ID: '%s'", text.constData(),
              m_serviceId->toUtf8().constData());
        sendResponse(buildSessionGUIDReply(text));
        return 0;
    }
    if (m_propertyId == QXNetPropertyConnectionProperties) {
        if (!m_serviceId) {
            log(LOG_ERR, kLogError, "Error get connection flags. Invalid service id.");
            sendRetCode(QXNetMsgReturnStatus, QXNetStatusMissingArgument, 0);
            return QXNetStatusMissingArgument;
        }
        if (!mayQuery())
            return QXNetStatusCommandFailed;
        QXNetConnection* c = m_manager.findConnectionByServiceId(*m_serviceId);
        if (!c) {
            sendRetCode(QXNetMsgReturnStatus, QXNetStatusNoConnection, 0);
            return QXNetStatusNoConnection;
        }
        // Status 0 marks success, and the property word itself is carried in the extended code
        // field of the reply.
        sendRetCode(QXNetMsgReturnStatus, 0, c->properties());
        return 0;
    }
    logEx(LOG_ERR, kLogError, "Property with ID='%d' not supported", static_cast<int>(m_propertyId));
    sendRetCode(QXNetMsgReturnStatus, QXNetStatusPropertyNotSupported, 0);
    return QXNetStatusPropertyNotSupported;
}

// ---- register client ----

int QXNetRegisterClientCommandSrv::addParam(QXNetClient& client)
{
    QXNetAbstractCommandSrv::addParam(client);
    // The process id to register is taken from the header's extended code, so a message too short
    // for a header leaves it 0.
    m_pid = static_cast<pid_t>(extendedCode());
    return 0;
}

int QXNetRegisterClientCommandSrv::exec()
{
    logEx(LOG_INFO, kLogDebug, "Register new client with pid: %d", static_cast<int>(m_pid));
    // With no remembered client the registration is made in the name of uid 0; otherwise the uid
    // is the peer's own, not one named in the message.
    const uid_t requester = client() ? client()->peerUid : 0;
    return m_reporter.registerClient(m_pid, requester, m_done) ? 0 : static_cast<int>(QXNetStatusCommandFailed);
}

}  // namespace qxnetmgr
