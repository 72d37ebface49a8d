// The crash dump tool's alert: tells the user that a process of the product crashed and offers
// to open the support report agent. It answers once: after a button or the 60 s time-out.
#pragma once

#include "corvilo/clock.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <sys/types.h>


namespace qxcrashdump {

// The support report agent's program, found by name on PATH; empty when it is not installed.
QString findSupportAgent();

class QXCrashDumpTool : public QObject {
    Q_OBJECT
public:
    enum Response { DefaultResponse = 0, AlternateResponse = 1, TimedOut = 3 };

    explicit QXCrashDumpTool(corvilo::Clock& clock = corvilo::Clock::system(), QObject* parent = nullptr);
    ~QXCrashDumpTool() override;

    // Shows the alert.
    void notifyToUser();
    // Reserved: a crash dump of the process is not collected.
    int getCrashDump(pid_t) { return 0; }

    QMessageBox* alert() const { return m_alert; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* supportInfoButton() const { return m_supportInfo; }

Q_SIGNALS:
    // The alert is answered; the tool ends with this exit code.
    void finished(int exitCode);

private:
    void respond(Response response);

    corvilo::Clock& m_clock;
    QPointer<QMessageBox> m_alert;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_supportInfo = nullptr;
    std::unique_ptr<corvilo::Timer> m_timeout;
    bool m_answered = false;
};

}  // namespace qxcrashdump
