// Delivers the daemon's connection-status signal for one service id to a listener record, and
// follows the daemon itself: when it goes away (its link goes with it) the record hears of the
// end; until it is back its socket is knocked on, with a growing pause, which starts it under
// socket activation; when it is back the status is read from it again.
#pragma once

#include "QXNetWorker/QXNetWorker.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QDBusServiceWatcher;

namespace qxnetworker {

inline constexpr const char kConnectionService[] = "org.corvilo.NetworkConnection";
inline constexpr const char kConnectionPath[] = "/org/corvilo/NetworkConnection";
inline constexpr const char kConnectionInterface[] = "org.corvilo.NetworkConnection";

class ConnectionStatusListener : public QObject {
    Q_OBJECT
public:
    // The first and the longest pause between two knocks on the daemon's socket.
    static constexpr int kFirstKnockMs = 250;
    static constexpr int kLongestKnockMs = 4000;

    ConnectionStatusListener(const QString& serviceId, QXNetBaseListener* record);
    ~ConnectionStatusListener() override;
    bool isValid() const { return m_connected; }

private Q_SLOTS:
    void statusChanged(const QString& serviceId, int status, int pppStatus);

private:
    void daemonOwnerChanged(const QString& newOwner);
    void knock();
    void readStatusAgain();
    // Hands a status to the record, unless (always false) it holds that status already.
    void tell(int status, int pppStatus, bool always);

    QString m_serviceId;
    QXNetBaseListener* m_record;
    bool m_connected = false;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_knock;
    int m_knockMs = kFirstKnockMs;
};

}  // namespace qxnetworker
