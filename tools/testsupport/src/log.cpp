#include "testsupport/log.h"

#include <QMutex>
#include <QMutexLocker>

namespace testsupport {
namespace {

CapturedLog* g_current = nullptr;
QMutex g_mutex;  // messages may come from other threads

}  // namespace

CapturedLog::CapturedLog(std::optional<QtMsgType> only) : m_only(only), m_outer(g_current)
{
    QMutexLocker lock(&g_mutex);
    g_current = this;
    m_previous = qInstallMessageHandler(&CapturedLog::handle);
}

CapturedLog::~CapturedLog()
{
    QMutexLocker lock(&g_mutex);
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

void CapturedLog::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Every live log records; the first handler that is not one of them gets the message.
    QMutexLocker lock(&g_mutex);
    for (CapturedLog* log = g_current; log; log = log->m_outer) {
        if (!log->m_only || *log->m_only == type)
            log->lines.append(text);
        if (log->m_previous != &CapturedLog::handle) {
            if (log->m_previous)
                log->m_previous(type, context, text);
            return;
        }
    }
}

}  // namespace testsupport
