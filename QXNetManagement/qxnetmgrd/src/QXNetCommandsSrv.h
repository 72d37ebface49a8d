// Server-side command objects: parameter access, replies, and the smaller requests
// (is-connected, set and get property, register client).
#pragma once

#include "qxnetmgr/QXNetAbstractCommand.h"
#include "qxnetmgr/QXNetMessages.h"
#include "qxnetmgr/QXNetProtocol.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <sys/types.h>

namespace qxnetmgr {

struct QXNetClient;
class QXCommandManager;
class QXSessionsQuery;
class QXCrashReporterIf;

using namespace qxnetmgr_command;

// The user a request names: the uid of parameter 18 and that uid's account name from the user
// database (the name the client sends in parameter 17 is never used for anything).
struct QXRequestUser {
    uid_t uid = 0;
    QString name;  // empty when the uid has no account
};
QString accountName(uid_t uid);
// A peer may act for itself; root may act for anyone.
inline bool mayActFor(uid_t peer, uid_t named) { return peer == 0 || peer == named; }

class QXNetAbstractCommandSrv : public qxnetmgr_command::QXNetAbstractCommand {
public:
    QXNetAbstractCommandSrv() = default;
    ~QXNetAbstractCommandSrv() override = default;

    // Reads the parameters of the client's current message and remembers the client.
    virtual int addParam(QXNetClient& client);
    virtual int exec() = 0;

    std::optional<QString> getStringParam(uint32_t id) const;
    std::optional<int32_t> getNumberParam(uint32_t id) const;
    std::optional<QStringList> getStringArrayParam(uint32_t id) const;
    std::optional<QXRequestUser> requestUser() const;

    QXNetClient* client() const { return m_client; }
    uint32_t requestWord() const { return m_requestWord; }
    uint16_t requestProperties() const { return static_cast<uint16_t>(m_requestWord & 0xffff); }
    uint32_t extendedCode() const { return m_extendedCode; }

protected:
    QXNetParamMap m_params;  // records inside the client's message buffer
    QXNetClient* m_client = nullptr;
    uint32_t m_requestWord = 0;
    uint32_t m_extendedCode = 0;
};

class QXNetAbstractReturnCommandSrv : public QXNetAbstractCommandSrv {
public:
    explicit QXNetAbstractReturnCommandSrv(int descriptor = -1) : m_descriptor(descriptor) {}
    int addParam(QXNetClient& client) override;

    int sendResponse(const uint8_t* message, size_t length);
    int sendResponse(const QByteArray& message);
    int sendRetCode(uint16_t type, uint32_t status, uint32_t extendedCode, uint32_t secondValue = 0);
    int sendRetCodeWithParam(uint16_t type, uint32_t status, uint32_t extendedCode, const QXNetParam* record);

    // Writes every byte, retrying after EINTR; -1 on any other failure (never raises SIGPIPE).
    static ssize_t writeN(int descriptor, const void* data, size_t length);

protected:
    int m_descriptor;
};

class QXNetReturnStatusCommandSrv final : public QXNetAbstractReturnCommandSrv {
public:
    QXNetReturnStatusCommandSrv(int descriptor, uint16_t type, uint32_t status, uint32_t extendedCode)
        : QXNetAbstractReturnCommandSrv(descriptor), m_type(type), m_status(status), m_extended(extendedCode) {}
    int addParam(QXNetClient&) override { return 0; }
    int exec() override;

private:
    uint16_t m_type;
    uint32_t m_status;
    uint32_t m_extended;
};

class QXNetReturnSIDCommandSrv final : public QXNetAbstractReturnCommandSrv {
public:
    explicit QXNetReturnSIDCommandSrv(int descriptor, uint32_t status = 0)
        : QXNetAbstractReturnCommandSrv(descriptor), m_status(status) {}
    using QXNetAbstractReturnCommandSrv::addParam;
    int addParam(const QByteArray& serviceId);
    int exec() override;

private:
    QByteArray m_serviceId;
    uint32_t m_status;
};

class QXNetReturnRawDataCommandSrv final : public QXNetAbstractReturnCommandSrv {
public:
    explicit QXNetReturnRawDataCommandSrv(int descriptor) : QXNetAbstractReturnCommandSrv(descriptor) {}
    using QXNetAbstractReturnCommandSrv::addParam;
    int addParam(uint32_t length, const void* data);
    int exec() override;

private:
    QByteArray m_data;
};

class QXNetReadParamsCommandSrv final : public QXNetAbstractCommandSrv {
public:
    int exec() override;
    const std::optional<QString>& getServiceId() const { return m_serviceId; }
    const std::optional<QString>& getDeviceName() const { return m_deviceName; }

private:
    std::optional<QString> m_serviceId;
    std::optional<QString> m_deviceName;
};

class QXNetCheckConnectionCommandSrv final : public QXNetAbstractCommandSrv {
public:
    explicit QXNetCheckConnectionCommandSrv(QXSessionsQuery& sessions) : m_sessions(sessions) {}
    using QXNetAbstractCommandSrv::addParam;
    int addParam(const QString& serviceId);
    int exec() override;
    bool hasSession() const { return m_hasSession; }

private:
    QXSessionsQuery& m_sessions;
    std::optional<QString> m_serviceId;
    bool m_hasSession = false;
};

class QXNetConnection;

class QXNetSetPropertiesCommandSrv final : public QXNetAbstractReturnCommandSrv {
public:
    explicit QXNetSetPropertiesCommandSrv(QXCommandManager& manager) : m_manager(manager) {}
    QXNetSetPropertiesCommandSrv(const QXNetSetPropertiesCommandSrv& other);
    QXNetSetPropertiesCommandSrv& operator=(const QXNetSetPropertiesCommandSrv& other);
    int addParam(QXNetClient& client) override;
    int exec() override;  // writes its reply itself

    enum ChangedLimit : unsigned { kBytesLimitChanged = 1, kTimeLimitChanged = 2 };

private:
    int findConnnection();
    int updateTimeLimit();
    int updateBytesLimit();
    int updateIdleTime();

    QXCommandManager& m_manager;
    std::optional<QString> m_serviceId;
    QXNetConnection* m_connection = nullptr;
    bool m_looked = false;
    int m_lookupStatus = 0;
    unsigned m_changed = 0;
};

class QXNetGetPropertyCommandSrv final : public QXNetAbstractReturnCommandSrv {
public:
    explicit QXNetGetPropertyCommandSrv(QXCommandManager& manager) : m_manager(manager) {}
    int addParam(QXNetClient& client) override;
    int exec() override;  // writes its reply itself

private:
    // False (the refusal sent) when the client may not control the service's connection.
    bool mayQuery();

    QXCommandManager& m_manager;
    std::optional<QString> m_serviceId;
    uint32_t m_propertyId = 0;
};

class QXNetRegisterClientCommandSrv final : public QXNetAbstractCommandSrv {
public:
    // done runs once the process is recorded or refused (see QXCrashReporterIf).
    QXNetRegisterClientCommandSrv(QXCrashReporterIf& reporter, std::function<void(bool)> done = {})
        : m_reporter(reporter), m_done(std::move(done))
    {
    }
    int addParam(QXNetClient& client) override;
    // 0 when taken (the answer waits for done), 12 when refused.
    int exec() override;

private:
    QXCrashReporterIf& m_reporter;
    std::function<void(bool)> m_done;
    pid_t m_pid = 0;
};

}  // namespace qxnetmgr
