// Delivers the daemon's connection-status signal for one service id to a listener record.
#pragma once

#include "QXNetWorker/QXNetWorker.h"

#include <QObject>
#include <QString>

namespace qxnetworker {

inline constexpr const char kConnectionService[] = "org.corvilo.NetworkConnection";
inline constexpr const char kConnectionPath[] = "/org/corvilo/NetworkConnection";
inline constexpr const char kConnectionInterface[] = "org.corvilo.NetworkConnection";

class ConnectionStatusListener : public QObject {
    Q_OBJECT
public:
    ConnectionStatusListener(const QString& serviceId, QXNetBaseListener* record);
    ~ConnectionStatusListener() override;
    bool isValid() const { return m_connected; }

private Q_SLOTS:
    void statusChanged(const QString& serviceId, int status, int pppStatus);

private:
    QString m_serviceId;
    QXNetBaseListener* m_record;
    bool m_connected = false;
};

}  // namespace qxnetworker
