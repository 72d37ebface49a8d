// Follows the "Active" property of one logind session on the system bus.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

namespace qxnetworker {

class SessionWatcher : public QObject {
    Q_OBJECT
public:
    SessionWatcher(const QString& logindSession, std::function<void(bool)> onChange);

private Q_SLOTS:
    void propertiesChanged(const QDBusMessage& message);

private:
    void subscribe(const QString& path);

    std::function<void(bool)> m_onChange;
};

}  // namespace qxnetworker
