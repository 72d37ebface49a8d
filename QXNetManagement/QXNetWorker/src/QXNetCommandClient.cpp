/*
 * Sends requests to the network daemon over a local stream socket and turns its answers into
 * status codes, payloads or exceptions. Parameter records collect in m_params, buildMsg joins them
 * with the login session's identity into one message, and exec then connects, sends, reads and
 * closes. A reply is a fixed-size header followed by as many payload bytes as that header
 * announces. Transport and protocol failures throw QXNetCommandError, while a status from the
 * daemon comes back as exec's return value. The getReturn methods decode a reply's payload, so
 * they belong after exec.
 */
#include "QXNetWorker/QXNetCommandClient.h"

#include "QXNetWorker/QXLoginSession.h"

#include "corvilo/paths.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qxnetworker {

using namespace qxnetmgr_command;

namespace {

// Prints the text with its place and throws, so a check that ends in QXNET_FAIL needs no return
// after it.
[[noreturn]] void fail(const char* text, const char* file, int line)
{
    std::fprintf(stderr, "EXCEPTION: %s. In %s, line %d.\n", text, file, line);
    throw QXNetCommandError(text);
}

// Has to be a macro: __FILE__ and __LINE__ then name the failing check rather than fail itself.
#define QXNET_FAIL(text) fail((text), __FILE__, __LINE__)

// Reads until length bytes are in, the peer closes, or an error; returns the bytes read, or -1.
qsizetype readExactly(int fd, char* out, qsizetype length)
{
    qsizetype have = 0;
    while (have < length) {
        const ssize_t n = ::read(fd, out + have, static_cast<std::size_t>(length - have));
        if (n < 0) {
            // A signal interrupted the read before any byte came in; have is unchanged, so the
            // next pass asks for the same range.
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of stream gives a short count instead of -1, which lets readResponse tell a cut-off
        // message from a read error.
        if (n == 0)
            break;
        have += n;
    }
    return have;
}

// Closes the command's socket when exec leaves, by return or by throw.
struct SocketCloser {
    QXNetAbstractCommandClient& command;
    ~SocketCloser() { command.closeSockD(); }
};

}  // namespace

QXNetAbstractCommandClient::~QXNetAbstractCommandClient()
{
    closeSockD();
}

void QXNetAbstractCommandClient::addParam(QXNetParam* record)
{
    // Ownership passes to m_params. A null record is dropped, because buildMsg hands the stored
    // pointers on to buildRequest.
    if (record)
        m_params.emplace_back(record);
}

void QXNetAbstractCommandClient::addStringParam(std::uint32_t id, const QString& text)
{
    QXNetParam* p = string2Param(text);
    setParamId(p, id);
    addParam(p);
}

void QXNetAbstractCommandClient::addNumberParam(std::uint32_t id, std::uint32_t value)
{
    QXNetParam* p = number2Param(value);
    setParamId(p, id);
    addParam(p);
}

void QXNetAbstractCommandClient::addStringArrayParam(std::uint32_t id, const QString& joined, std::uint32_t count)
{
    QXNetParam* p = stringArray2Param(joined, count);
    setParamId(p, id);
    addParam(p);
}

std::optional<QByteArray> QXNetAbstractCommandClient::getReturnString() const
{
    const auto payload = getReturnValue();
    if (!payload)
        return std::nullopt;
    const auto record = readReplyParam(*payload);
    if (!record)
        return std::nullopt;
    return record->data;
}

// Zero stands for a missing payload, an unreadable record and a real zero alike; getReturnType
// returns -1 for the first two and so tells them apart.
std::uint32_t QXNetAbstractCommandClient::getReturnNumber() const
{
    const auto payload = getReturnValue();
    if (!payload)
        return 0;
    const auto record = readReplyParam(*payload);
    return record ? record->number : 0;
}

std::optional<QByteArray> QXNetAbstractCommandClient::getReturnData() const
{
    return getReturnString();
}

std::int64_t QXNetAbstractCommandClient::getReturnType() const
{
    const auto payload = getReturnValue();
    if (!payload)
        return -1;
    const auto record = readReplyParam(*payload);
    return record ? static_cast<std::int64_t>(record->id) : -1;
}

void QXNetAbstractCommandClient::openSockD()
{
    // A socket left from an earlier run is closed first, since overwriting m_socket would leak it.
    closeSockD();
    const QByteArray path = QFile::encodeName(corvilo::paths::daemonSocket());
    int error = 0;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
    } else {
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // One byte stays reserved for the closing NUL: with Linux's 108-byte sun_path, a path of
        // 107 bytes passes and one of 108 is refused.
        if (static_cast<std::size_t>(path.size()) >= sizeof addr.sun_path) {
            error = ENAMETOOLONG;
        } else {
            std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
            // Counts the family field, the path and its NUL; the zeroed addr supplies that NUL, as
            // memcpy copies the path alone.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(path.size()) + 1);
            int rc;
            do {
                rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length);
            } while (rc < 0 && errno == EINTR);
            if (rc == 0) {
                // m_socket takes the descriptor after a successful connect. On failure it stays -1
                // and fd is closed below.
                m_socket = fd;
                return;
            }
            // Saved at once, because close may overwrite errno before the message is printed.
            error = errno;
        }
        ::close(fd);
    }
    std::fprintf(stderr, "Unable to establish socket for qxnetmgrd: %s\n", std::strerror(error));
    QXNET_FAIL("Unable to establish socket for qxnetmgrd. Abort.");
}

void QXNetAbstractCommandClient::closeSockD()
{
    // The -1 mark makes repeated calls harmless. SocketCloser and the destructor both end here,
    // and closing the same number twice could hit a descriptor opened in between.
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

void QXNetAbstractCommandClient::sendMessage(const QByteArray& message)
{
    // send may accept just part of the message, so each pass continues from the first unsent byte.
    qsizetype sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL: a daemon that went away gives an error, not SIGPIPE.
        const ssize_t n = ::send(m_socket, message.constData() + sent, static_cast<std::size_t>(message.size() - sent),
                                 MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            QXNET_FAIL("Error write data to the socket");
        sent += n;
    }
}

QByteArray QXNetAbstractCommandClient::readResponse()
{
    QByteArray message(static_cast<qsizetype>(kQXNetMsgSize), '\0');
    const qsizetype got = readExactly(m_socket, message.data(), message.size());
    if (got < 0)
        QXNET_FAIL("Error read data from the socket. Error read header");
    if (got != message.size())
        QXNET_FAIL("Socket error. Can not read message. Incomplete message");
    const QXNetMsg h = header(message);
    // Checked before the resize, so the announced length cannot make the buffer grow past the
    // limit.
    if (h.payloadLength > kQXNetMaxPayloadLength)
        QXNET_FAIL("Socket error. Can not read message. Message too long");
    // A bare header is a complete reply; reading on could block for bytes that do not come.
    if (h.payloadLength == 0)
        return message;
    // Growing the array keeps the header in front, so header and payload can later take their
    // parts from the same message.
    message.resize(static_cast<qsizetype>(kQXNetMsgSize + h.payloadLength));
    const qsizetype payloadGot = readExactly(m_socket, message.data() + kQXNetMsgSize, static_cast<qsizetype>(h.payloadLength));
    if (payloadGot < 0)
        QXNET_FAIL("Error read data from the socket");
    if (payloadGot != static_cast<qsizetype>(h.payloadLength)) {
        std::fprintf(stderr, "EXCEPTION: In %s, line %d. Socket error. Can not read message. Incomplete message. size = %d\n",
                     __FILE__, __LINE__, static_cast<int>(payloadGot));
        throw QXNetCommandError("Socket error. Can not read message. Incomplete message. size = %d");
    }
    return message;
}

// Needs an open socket and accepts a reply of whatever type; readExpected is the variant that
// checks it.
QByteArray QXNetAbstractCommandClient::sendMessageAndWait(const QByteArray& message)
{
    sendMessage(message);
    return readResponse();
}

QByteArray QXNetAbstractCommandClient::buildMsg(std::uint16_t type, std::uint32_t extendedCode, std::uint32_t secondValue)
{
    const QXLoginSession session;
    if (session.getStatus() != 0)
        QXNET_FAIL("Error determine current client session id");
    std::vector<const QXNetParam*> records;
    records.reserve(m_params.size() + 3);
    // These pointers are borrowed. The identity records below join this local list and not
    // m_params, so running a command again does not pile them up.
    for (const auto& p : m_params)
        records.push_back(p.get());
    QXNetParamPtr sessionId(number2Param(session.getSessionID()));
    setParamId(sessionId.get(), QXNetParamLoginSessionID);
    records.push_back(sessionId.get());
    // Declared outside the if because records holds raw pointers to them, which must stay valid
    // until buildRequest returns.
    QXNetParamPtr uid;
    QXNetParamPtr user;
    if (session.isSessionInfoAvailable()) {
        uid.reset(number2Param(static_cast<std::uint32_t>(session.getUserUID())));
        setParamId(uid.get(), QXNetParamUserID);
        records.push_back(uid.get());
        user.reset(string2Param(session.getSessionUserName()));
        setParamId(user.get(), QXNetParamUserName);
        records.push_back(user.get());
    }
    return buildRequest(type, static_cast<std::uint16_t>(m_props & 0xFFFF), records, extendedCode, secondValue);
}

QXNetMsg QXNetAbstractCommandClient::header(const QByteArray& message)
{
    // The array must hold at least a whole header, which readResponse ensures for the messages it
    // returns.
    return QXNetMsg::decode(reinterpret_cast<const std::uint8_t*>(message.constData()));
}

QByteArray QXNetAbstractCommandClient::payload(const QByteArray& message)
{
    return message.mid(static_cast<qsizetype>(kQXNetMsgSize));
}

QByteArray QXNetAbstractCommandClient::readExpected(std::uint16_t type)
{
    QByteArray message = readResponse();
    // A message of another type ends the exchange with an exception instead of being skipped, so
    // replies must arrive in the order they are read.
    if (header(message).type != type)
        QXNET_FAIL("Protocol Error!!! Received wrong message");
    return message;
}

// ---- start and stop ----

namespace {

// The common flow of start and stop. keepPayload receives the reply's payload when its status is
// 0; the result of the status event is left to eventResult.
template <typename KeepPayload, typename EventResult>
int runConnectionRequest(QXNetAbstractCommandClient& command, std::uint16_t type, std::uint32_t& extCode,
                         KeepPayload keepPayload, EventResult eventResult,
                         QByteArray (QXNetAbstractCommandClient::*read)(std::uint16_t))
{
    // Built before connecting, so a failed session lookup throws without opening a connection.
    const QByteArray message = command.buildMsg(type);
    command.openSockD();
    SocketCloser closer{command};
    const bool replyWanted = command.getCommandProps() & QXNetPropReplyWanted;
    const bool waitForEvent = command.getCommandProps() & QXNetPropWaitStatusEvent;
    command.sendMessage(message);
    if (replyWanted) {
        const QByteArray reply = (command.*read)(QXNetMsgReturnStatus);
        const QXNetMsg h = QXNetMsg::decode(reinterpret_cast<const std::uint8_t*>(reply.constData()));
        extCode = h.extendedCode;
        // A refusal ends the run here: no status event is awaited and the payload is dropped, but
        // extCode is already stored for the caller.
        if (h.status != 0)
            return static_cast<int>(h.status);
        if (h.payloadLength != 0)
            keepPayload(reply.mid(static_cast<qsizetype>(kQXNetMsgSize)));
    }
    // Without the event flag, 0 means that the daemon accepted the request, or, if no reply was
    // wanted either, merely that it was sent.
    if (!waitForEvent)
        return 0;
    const QByteArray event = (command.*read)(QXNetMsgStatusEvent);
    return eventResult(QXNetMsg::decode(reinterpret_cast<const std::uint8_t*>(event.constData())).connectionStatus());
}

}  // namespace

// With both flags set, a reply of status 0 followed by a QXNetConnectionConnected event gives 0;
// an event with another status gives QXNetStatusNoConnection.
int QXNetStartConnCommandClient::exec()
{
    return runConnectionRequest(
        *this, QXNetMsgStartConnection, m_extCode, [this](const QByteArray& p) { m_payload = p; },
        [](std::int32_t status) { return status == QXNetConnectionConnected ? 0 : static_cast<int>(QXNetStatusNoConnection); },
        &QXNetStartConnCommandClient::readExpected);
}

// The arrival of the status event is enough here; its connection status does not change the
// result.
int QXNetStopConnCommandClient::exec()
{
    return runConnectionRequest(
        *this, QXNetMsgStopConnection, m_extCode, [](const QByteArray&) {}, [](std::int32_t) { return 0; },
        &QXNetStopConnCommandClient::readExpected);
}

// ---- statistics and general requests ----

namespace {

// Sends one request on a socket of its own and returns the status reply.
QByteArray statusExchange(QXNetAbstractCommandClient& command, const QByteArray& message,
                          QByteArray (QXNetAbstractCommandClient::*read)(std::uint16_t))
{
    command.openSockD();
    SocketCloser closer{command};
    command.sendMessage(message);
    return (command.*read)(QXNetMsgReturnStatus);
}

}  // namespace

int QXNetReadStatisticsCommandClient::exec()
{
    // Set before buildMsg runs, because the low 16 bits of m_props go into the message.
    m_props = QXNetPropReplyWanted;
    const QByteArray reply =
        statusExchange(*this, buildMsg(QXNetMsgStatistics), &QXNetReadStatisticsCommandClient::readExpected);
    const QXNetMsg h = header(reply);
    m_extCode = h.extendedCode;
    // Cleared first, so a failed or empty reply does not leave the payload of an earlier run
    // behind.
    m_payload.reset();
    if (h.status == 0 && h.payloadLength != 0)
        m_payload = payload(reply);
    return static_cast<int>(h.status);
}

int QXNetGeneralCommandClient::exec()
{
    m_props = QXNetPropReplyWanted;
    const QByteArray reply = statusExchange(*this, buildMsg(m_type, m_extendedValue, m_secondValue),
                                            &QXNetGeneralCommandClient::readExpected);
    const QXNetMsg h = header(reply);
    m_extCode = h.extendedCode;
    // Both values serve as input and output: the reply replaces what was sent, so a second exec
    // sends the daemon's values unless they are set again.
    m_extendedValue = h.extendedCode;
    m_secondValue = h.secondValue;
    m_payload.reset();
    // Unlike the statistics command, this one keeps the payload for a nonzero status too.
    if (h.payloadLength != 0)
        m_payload = payload(reply);
    return static_cast<int>(h.status);
}

}  // namespace qxnetworker
