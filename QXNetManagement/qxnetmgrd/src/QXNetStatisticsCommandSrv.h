// The statistics request (type 6): the live record of a service's or device's session, or the
// aggregate of a user's stored rows that match conditions with the live part added.
#pragma once

#include "QXNetCommandsSrv.h"
#include "QXNetStorage.h"

#include <memory>
#include <optional>

namespace qxnetmgr {

class QXCommandManager;
class QXSessionsManager;

class QXNetStatisticsCommandSrv final : public QXNetAbstractCommandSrv {
public:
    explicit QXNetStatisticsCommandSrv(QXSessionsManager& sessions);
    QXNetStatisticsCommandSrv(const QXNetStatisticsCommandSrv& other);
    QXNetStatisticsCommandSrv& operator=(const QXNetStatisticsCommandSrv&) = delete;

    int addParam(QXNetClient& client) override;
    int exec() override;
    // The answer of a successful exec.
    const QXNetIfSessionData* getReturnValue() const { return m_result ? &*m_result : nullptr; }

private:
    int getStatisticsFromStorage();
    void includeLastSessionStatisticsIfNeed();

    QXSessionsManager& m_sessions;
    std::optional<QString> m_deviceName;
    std::optional<QString> m_serviceId;
    std::optional<QString> m_sessionGUID;
    std::optional<uint32_t> m_intervalStart;
    std::optional<uint32_t> m_intervalEnd;
    std::optional<QString> m_additionalInfo;
    std::optional<uid_t> m_userId;  // parameter 18, else the caller's own uid
    std::optional<QXNetIfSessionData> m_result;
};

// Registers the statistics handler with the command server.
void registerStatisticsHandler(QXCommandManager& manager, QXSessionsManager& sessions);

}  // namespace qxnetmgr
