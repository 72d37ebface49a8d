#pragma once

#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace testsupport {

// The messages Qt logs while it lives (of one type, or of every type), each also passed on to the
// handler that was installed before. For one thread at a time; nested ones all record.
class CapturedLog {
public:
    explicit CapturedLog(std::optional<QtMsgType> only = std::nullopt);
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    std::optional<QtMsgType> m_only;
    QtMessageHandler m_previous = nullptr;
    CapturedLog* m_outer = nullptr;
};

}  // namespace testsupport
