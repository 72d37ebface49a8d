// A stand-in for the main application's profile service on a test bus: records every call with
// its signature and arguments and answers a chosen boolean.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QString>
#include <QVariantList>

#include <vector>

namespace configproxy_test {

struct RecordedCall {
    QString interface;
    QString member;
    QString signature;
    QVariantList arguments;
};

class RecordingService : public QDBusVirtualObject {
public:
    // Registers the service's name and path on `bus`; `registered()` tells whether that worked.
    explicit RecordingService(QDBusConnection bus, bool answer = true);
    ~RecordingService() override;

    bool registered() const { return m_registered; }
    // A copy: the service may answer on a thread of its own.
    std::vector<RecordedCall> calls() const;
    void setAnswer(bool answer);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_bus;
    mutable QMutex m_mutex;
    bool m_answer;
    bool m_registered = false;
    std::vector<RecordedCall> m_calls;
};

}  // namespace configproxy_test
