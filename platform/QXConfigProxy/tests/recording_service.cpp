#include "recording_service.h"

#include "QXConfigProxy/QXConfigProxy.h"

#include <QDBusMessage>

namespace configproxy_test {

RecordingService::RecordingService(QDBusConnection bus, bool answer) : m_bus(bus), m_answer(answer)
{
    m_registered = m_bus.registerVirtualObject(QLatin1String(qxconfigproxy::kServicePath), this)
                   && m_bus.registerService(QLatin1String(qxconfigproxy::kServiceName));
}

RecordingService::~RecordingService()
{
    m_bus.unregisterService(QLatin1String(qxconfigproxy::kServiceName));
    m_bus.unregisterObject(QLatin1String(qxconfigproxy::kServicePath));
}

std::vector<RecordedCall> RecordingService::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void RecordingService::setAnswer(bool answer)
{
    QMutexLocker lock(&m_mutex);
    m_answer = answer;
}

QString RecordingService::introspect(const QString&) const
{
    return {};
}

bool RecordingService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    bool answer;
    {
        QMutexLocker lock(&m_mutex);
        m_calls.push_back({message.interface(), message.member(), message.signature(), message.arguments()});
        answer = m_answer;
    }
    connection.send(message.createReply(QVariantList{answer}));
    return true;
}

}  // namespace configproxy_test
