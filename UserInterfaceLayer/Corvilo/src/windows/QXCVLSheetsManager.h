// Every alert of the application as a window-modal sheet on the main window. The callers name,
// per button, the method (an invokable method name) that the main observer performs when that
// button is pressed; an empty name performs nothing. Each sheet keeps its own methods, and
// sheets are shown one at a time: a request made while a sheet is up waits for it to end.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <utility>

class QAbstractButton;

namespace cvl {

using Selector = QByteArray;

class QXCVLSheetsManager : public QObject {
    Q_OBJECT
public:
    // The methods of one sheet.
    struct Context {
        Selector defSel, altSel, othSel, optSel;
    };

    static QXCVLSheetsManager& getInstance();

    void setWindow(QWidget* window) { m_mainWin = window; }
    void setMainObserver(QObject* observer) { m_mainObserver = observer; }
    QWidget* window() const { return m_mainWin; }

    // Typed sheets; type 13 also takes the names of the two transmission modes. A type without a
    // sheet shows nothing.
    void beginSheet(int type, const Selector& defaultSel, const Selector& alternateSel, const Selector& otherSel,
                    const QString& from = QString(), const QString& to = QString());
    void sheetProfileNotConnectableQuit(const Selector& quit, const Selector& update);
    void sheetNetworkNotFoundErrorQuit(const Selector& quit, const Selector& startAgain, const Selector& updateProfile);
    void sheetGsmNetworkErrorQuit(const Selector& quit, const Selector& startAgain, const Selector& updateProfile);
    void sheetGsmFatalErrorQuit(const Selector& quit, const Selector& startAgain, const Selector& updateProfile);
    void sheetSIMCardErrorQuit(const Selector& quit);
    void sheetGroudInitTimeoutQuit(const Selector& quit, const Selector& updateProfile, const Selector& cont);
    void sheetDeviceInitErrorQuit(const Selector& quit, const Selector& startAgain, const Selector& updateProfile);
    void sheetSIMCardNotAllowed(const Selector& quit);
    void sheetNetworkLost(const Selector& a, const Selector& selectAuto, const Selector& orSwitch, const QString& from,
                          const QString& to);
    void sheetManualNetworkNotFoundErrorQuit(const Selector& quit, const Selector& selectAutomatic,
                                             const Selector& updateProfile);

    // Plain error sheets: one "OK" button, no follow-up.
    void sheetProfileError();
    void sheetCVLInitError();
    void sheetGroundInitError();
    void sheetGeneralConnError();
    void sheetCloseConnError();
    void sheetGeneralCloseConnError();
    void sheetLaunchCVLConfError(const QString& reason);
    void sheetGeneralCVLRepositoryError(const QString& text);
    void sheetCVLConfigError(const QString& text);
    // A helper program (support report, document viewer) that cannot run.
    void sheetHelperProgramError(const QString& title, const QString& text);
    // The link ended at one of its limits, which the text names: one "OK" button.
    void sheetConnectionLimitReached(const QString& text);

    // Confirmation and option sheets.
    void sheetConnConfirmCancel(const Selector& cancel, const Selector& connect, const QString& title,
                                const QString& info);
    void sheetRoamingCancel(const Selector& cancel, const Selector& cont, const Selector& optionChanged,
                            const QString& title, const QString& info);
    void sheetDisconnect(const Selector& disconnect, const Selector& cancel, const Selector& optionChanged,
                         const QString& title, const QString& info);
    // A profile change asked for while connected: "Cancel" (default) or "Disconnect", which
    // closes the link before the configurator starts.
    void sheetChangeProfileCancel(const Selector& cancel, const Selector& disconnectAndChange);

    // Ends the typed sheet of that type on screen without performing any of its methods, and
    // drops such sheets still waiting (one whose cause has gone away).
    void dismissSheetsOfType(int type);

    // End of a typed or option sheet: 1 default, 0 alternate, -1 other.
    void sheetDidEnd(int returnCode, const Context& context);
    void optionChanged(QAbstractButton* checkBox, const Context& context);

    // A window-modal dialog (any, not only these sheets) is attached to the main window.
    bool isShowingAlert() const;
    // The sheet on screen, if any (tests).
    QWidget* currentSheet() const { return m_current; }
    int pendingSheets() const { return int(m_pending.size()); }

private:
    void present(std::function<QWidget*()> make, int type = 0);
    void finished();
    void perform(const Selector& selector);
    void plainError(const QString& title, const QString& message);

    QPointer<QWidget> m_mainWin;
    QPointer<QObject> m_mainObserver;
    QPointer<QWidget> m_current;
    // Waiting sheets with their type (0: not a typed sheet).
    std::deque<std::pair<int, std::function<QWidget*()>>> m_pending;
};

}  // namespace cvl
