// The core and the main window: closing it, its transparency while the application is inactive,
// its level, the preferences window, the status line and the toolbar's images.
#include "QXCVLManager.h"
#include "QXCVLManagerHelpers.h"

#include "Preferences/QXCVLPreferencesManager.h"
#include "windows/MyIconLoader.h"
#include "windows/QXCVLController.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "corvilo/clock.h"

#include <QAbstractButton>
#include <QDebug>
#include <QWidget>

namespace cvl {
namespace {

using managerhelpers::describe;
using managerhelpers::prefs;

}  // namespace

// Tells the caller whether the window may close now. False means that the sheet has taken over,
// and its answer closes the window later through _closeMainWin(). The sheet gets its actions as
// method names, so renaming one of those methods requires changing the strings here.
bool QXCVLManager::closeMainWindow()
{
    if ((m_state == CVL_CONNECTED || m_state == CVL_CONNECTING) && preference("WarnWhenClosingMainWin")) {
        QXCVLSheetsManager::getInstance().sheetDisconnect("_disconnectBeforeAndCloseWin", "_closeMainWin",
                                                          "_warnCloseWinChanged", L("Would you like to disconnect before?"),
                                                          L("Disconnect_Before_Close_Main_Win_Info"));
        return false;
    }
    return true;
}

void QXCVLManager::_disconnectBeforeAndCloseWin()
{
    // The link may have ended while the sheet was open, so the state is tested again; process()
    // then is not called for a link that is no longer there.
    if (m_state != CVL_CONNECTED && m_state != CVL_CONNECTING)
        return;
    process();
    stopPluginsNow();
    _closeMainWin();
}

void QXCVLManager::_closeMainWin()
{
    if (m_controller)
        m_controller->closeMainWindowNow();
}

void QXCVLManager::_warnCloseWinChanged(QAbstractButton* optionButton)
{
    // A null button stores false, which turns the warning off. The value is set before store()
    // runs, so a failed save is merely logged and does not reach the caller.
    prefs().setValue(optionButton && optionButton->isChecked(), QStringLiteral("WarnWhenClosingMainWin"));
    try {
        prefs().store();
    } catch (const std::exception& e) {
        qWarning().noquote() << describe(e);
    }
}

void QXCVLManager::startInactiveMode()
{
    // Dropping the earlier timer first makes a repeated call restart the countdown. It also means
    // that no timer remains when the preference has been switched off.
    stopInactiveMode();
    if (!preference("MakeMainWindowTransparentIfInactive"))
        return;
    const int seconds = prefs().getValueForPreference(QStringLiteral("InactiveTimeOutSeconds")).toInt();
    m_inactiveTimer = m_clock->createTimer();
    m_inactiveTimer->setCallback([this] { finishInactiveMode(); });
    // The seconds are widened to 64 bits before the multiplication, so a large setting does not
    // overflow an int. A setting of 30 gives 30000 ms.
    m_inactiveTimer->start(corvilo::Millis(qint64(seconds) * 1000), false);
}

void QXCVLManager::finishInactiveMode()
{
    // The timer is stopped but not released, because this method runs inside its callback and
    // releasing it here could destroy the callback while it executes.
    if (m_inactiveTimer)
        m_inactiveTimer->stop();
    if (m_controller)
        m_controller->makeCVLTransparentWithAlpha(
            prefs().getValueForPreference(QStringLiteral("AlphaValueForMainWindow")).toFloat());
}

void QXCVLManager::stopInactiveMode()
{
    if (m_inactiveTimer)
        m_inactiveTimer->stop();
    m_inactiveTimer.reset();
}

void QXCVLManager::updateBehavior()
{
    QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
    if (!window)
        return;
    const bool onTop = preference("ShowMainWindowAlwaysOnTop");
    // Returns early when the flag already fits, because changing a window flag makes Qt hide the
    // window.
    if (bool(window->windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Must be read before the flag changes, since setWindowFlag() hides the window. The show()
    // below brings back a window that was visible and leaves a hidden one hidden.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        window->show();
}

void QXCVLManager::preferences()
{
    if (!m_controller || !m_controller->findPreferencesWindow()) {
        qWarning("Fatal Error. Preferences window can not be found");
        return;
    }
    QXCVLPreferencesManager& manager = QXCVLPreferencesManager::getInstance();
    // The values must be in place before the window appears; values loaded earlier are not read
    // again.
    if (!manager.valuesWereLoaded())
        manager.loadValues();
    manager.showWindow();
}

// Creates the loader on first use. The manager keeps ownership, so callers must not delete the
// returned pointer.
IconLoaderProtocol* QXCVLManager::iconLoader()
{
    if (!m_iconLoader)
        m_iconLoader = std::make_unique<MyIconLoader>();
    return m_iconLoader.get();
}

void QXCVLManager::setStatus(const QString& text)
{
    // The signal check's text only passes: the empty text that ends it (or a failed read) brings
    // back the core's last status of its own ("Ready", "Connected", ...).
    const bool passing = text == L("Checking signal strength...");
    // After "Connected", the signal check shows its own text without replacing m_lastingStatus, so
    // the empty text that follows shows "Connected" again. The check is recognised by its
    // translated text, so whoever sets it must use the same L() key.
    const QString shown = text.isEmpty() ? m_lastingStatus : text;
    if (!text.isEmpty() && !passing)
        m_lastingStatus = text;
    // Each new status line also goes to the log.
    if (shown != m_lastStatus && !shown.isEmpty())
        qInfo().noquote() << "status:" << shown;
    m_lastStatus = shown;
    if (m_controller)
        m_controller->setStatus(shown);
}

bool QXCVLManager::preference(const char* name) const
{
    return prefs().getValueForPreference(QLatin1String(name)).toBool();
}

}  // namespace cvl
