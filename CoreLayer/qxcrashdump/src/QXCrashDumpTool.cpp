/*
 * Shows one non-blocking warning box and turns whichever comes first, a button click or the timer,
 * into a single answer. Both paths end in respond(), which hides the box, may launch the support
 * agent as a detached process, and emits finished(). Since notifyToUser() returns at once, the
 * caller needs a running Qt event loop to get the answer.
 */
#include "QXCrashDumpTool.h"

#include "QXCrashDumpLog.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <syslog.h>

namespace qxcrashdump {
namespace {

constexpr corvilo::Millis kAlertTimeout{60000};
constexpr const char* kAgentName = "QXCVLSupportInfoAgent";

}  // namespace

QString findSupportAgent()
{
    return QStandardPaths::findExecutable(QString::fromLatin1(kAgentName));
}

QXCrashDumpTool::QXCrashDumpTool(corvilo::Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

QXCrashDumpTool::~QXCrashDumpTool()
{
    // The box has no parent, so it is deleted here; the QPointer yields null if it is already
    // gone.
    delete m_alert.data();
}

void QXCrashDumpTool::notifyToUser()
{
    if (m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("corvilo fatal error"),
                              QStringLiteral("Fatal error occured. Please send support info to the Tessaro."));
    m_alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_close = m_alert->addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    m_supportInfo = m_alert->addButton(QStringLiteral("Support Info"), QMessageBox::RejectRole);
    m_alert->setDefaultButton(static_cast<QPushButton*>(m_close));
    m_alert->setEscapeButton(m_close);
    // Any button but Support Info, including Close chosen by Escape, counts as the default
    // response.
    connect(m_alert, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
        respond(button == m_supportInfo ? AlternateResponse : DefaultResponse);
    });
    m_timeout = m_clock.createTimer();
    m_timeout->setCallback([this] { respond(TimedOut); });
    m_timeout->start(kAlertTimeout, false);
    m_alert->open();
}

void QXCrashDumpTool::respond(Response response)
{
    // A click and the time-out may both arrive; only the first passes.
    if (m_answered)
        return;
    m_answered = true;
    if (m_timeout)
        m_timeout->stop();
    if (m_alert)
        m_alert->hide();
    if (response == AlternateResponse) {
        const QString agent = findSupportAgent();
        if (agent.isEmpty()) {
            logLine(LOG_ERR, kLogError, "Support info agent %s is not installed", kAgentName);
        } else if (QProcess::startDetached(agent, {})) {
            logLine(LOG_INFO, kLogDebug, "Support info agent started: %s", qPrintable(agent));
        } else {
            logLine(LOG_ERR, kLogError, "Error start support info agent %s", qPrintable(agent));
        }
    }
    // A missing or failing agent is only logged; the exit code stays 0.
    Q_EMIT finished(0);
}

}  // namespace qxcrashdump
