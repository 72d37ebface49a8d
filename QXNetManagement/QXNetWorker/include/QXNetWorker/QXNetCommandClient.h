// The client side of the daemon protocol: one command object per request. Executing opens a new
// connection to the daemon's socket, sends one message and reads the reply and the status event
// as the property bits ask. Transport and protocol failures are thrown as QXNetCommandError
// (after the "EXCEPTION: ..." line on standard error).
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include "qxnetmgr/QXNetAbstractCommand.h"
#include "qxnetmgr/QXNetMessages.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qxnetworker {

using qxnetmgr_command::QXNetParam;
using qxnetmgr_command::QXNetParamPtr;

// A failure of the transport or the protocol; what() is the text that becomes the last error.
class QXNETWORKER_EXPORT QXNetCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QXNETWORKER_EXPORT QXNetAbstractCommandClient : public qxnetmgr_command::QXNetAbstractCommand {
public:
    QXNetAbstractCommandClient() = default;
    ~QXNetAbstractCommandClient() override;
    QXNetAbstractCommandClient(const QXNetAbstractCommandClient&) = delete;
    QXNetAbstractCommandClient& operator=(const QXNetAbstractCommandClient&) = delete;

    // Appends a record (owned from now on).
    virtual void addParam(QXNetParam* record);
    void addStringParam(std::uint32_t id, const QString& text);
    void addNumberParam(std::uint32_t id, std::uint32_t value);
    void addStringArrayParam(std::uint32_t id, const QString& joined, std::uint32_t count);

    void setCommandProps(std::uint32_t bits) { m_props = bits; }
    std::uint32_t getCommandProps() const { return m_props; }
    // Extended code of the last reply (0 before any reply).
    std::uint32_t getExtCode() const { return m_extCode; }

    // Runs the request; returns the status (0 success). Throws QXNetCommandError.
    virtual int exec() = 0;
    // The reply's payload (its packed parameters), or none.
    virtual std::optional<QByteArray> getReturnValue() const = 0;

    // Results read from the first record of the reply's payload.
    std::optional<QByteArray> getReturnString() const; // UTF-8 bytes; none without payload
    std::uint32_t getReturnNumber() const;              // 0 without payload
    std::optional<QByteArray> getReturnData() const;
    std::int64_t getReturnType() const;                 // parameter id, -1 without payload

    // The records in the order added (caller's parameters only).
    const std::vector<QXNetParamPtr>& params() const { return m_params; }

    // ---- transport (used by exec; public for tests) ----
    void openSockD();
    void closeSockD();
    void sendMessage(const QByteArray& message);
    // One whole message: the 20-byte header, then exactly the payload it announces.
    QByteArray readResponse();
    QByteArray sendMessageAndWait(const QByteArray& message);
    // The outgoing message: the caller's records, then 16 (login session id) and, when the
    // session's user is known, 18 (uid) and 17 (user name).
    QByteArray buildMsg(std::uint16_t type, std::uint32_t extendedCode = 0, std::uint32_t secondValue = 0);

protected:
    static qxnetmgr_command::QXNetMsg header(const QByteArray& message);
    static QByteArray payload(const QByteArray& message);
    // Reads the reply; throws "Protocol Error!!! Received wrong message" unless its type is expected.
    QByteArray readExpected(std::uint16_t type);

    int m_socket = -1;
    std::vector<QXNetParamPtr> m_params;
    std::uint32_t m_props = 0;
    std::uint32_t m_extCode = 0;
};

// Start connection (type 1).
class QXNETWORKER_EXPORT QXNetStartConnCommandClient : public QXNetAbstractCommandClient {
public:
    int exec() override;
    std::optional<QByteArray> getReturnValue() const override { return m_payload; }

private:
    std::optional<QByteArray> m_payload;
};

// Stop connection (type 2).
class QXNETWORKER_EXPORT QXNetStopConnCommandClient : public QXNetAbstractCommandClient {
public:
    int exec() override;
    std::optional<QByteArray> getReturnValue() const override { return std::nullopt; }
};

// Statistics (type 6); always sent with a reply wanted.
class QXNETWORKER_EXPORT QXNetReadStatisticsCommandClient : public QXNetAbstractCommandClient {
public:
    int exec() override;
    std::optional<QByteArray> getReturnValue() const override { return m_payload; }

private:
    std::optional<QByteArray> m_payload;
};

// Is-connected (7), set property (8), get property (9, property id as extended value),
// register client (10, process id as extended value).
class QXNETWORKER_EXPORT QXNetGeneralCommandClient : public QXNetAbstractCommandClient {
public:
    explicit QXNetGeneralCommandClient(std::uint16_t type, std::uint32_t extendedValue = 0)
        : m_type(type), m_extendedValue(extendedValue)
    {
    }
    int exec() override;
    std::optional<QByteArray> getReturnValue() const override { return m_payload; }
    std::uint16_t type() const { return m_type; }
    std::uint32_t secondValue() const { return m_secondValue; }

private:
    std::uint16_t m_type;
    std::uint32_t m_extendedValue;
    std::uint32_t m_secondValue = 0;
    std::optional<QByteArray> m_payload;
};

}  // namespace qxnetworker
