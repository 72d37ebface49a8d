// The application's delegate and the controller of the main window: starts the core, forwards the
// window's buttons to it and offers it small operations on the window's controls.
#pragma once

#include "QXAnimation.h"
#include "QXCVLWindow.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QToolBar;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;

namespace Ui {
class QXCVLMainWindow;
}
namespace qxnetworker {
class QXStatusQueue;
}
namespace corvilo {
class Clock;
}

namespace cvl {

class QXCVLConfigDialogCtrl;
class QXCVLControllerCore;
class QXCVLSelectProfileWinCtrl;
class QXCVLPluginsContainerView;
class QXIconViewManager;
enum class TerminateReply;

// The main window; asks the controller before it closes and reports its sheets.
class QXCVLMainWindow : public QXCVLWindow {
    Q_OBJECT
public:
    explicit QXCVLMainWindow(QWidget* parent = nullptr);

Q_SIGNALS:
    void sheetWillBegin();
    void sheetDidEnd();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    friend class QXCVLController;
    class QXCVLController* m_controller = nullptr;
    bool m_closeAllowed = false;
};

// Fades the main window to its limit.
class QXAlphaWindowAnimation : public QXAnimation {
public:
    QXAlphaWindowAnimation(double seconds, float alphaLimit) : QXAnimation(seconds), m_alphaLimit(alphaLimit) {}
    void setCurrentProgress(double progress) override;
    float alphaLimit() const { return m_alphaLimit; }

private:
    float m_alphaLimit;
};

class QXCVLController : public QObject {
    Q_OBJECT
public:
    // The main window is made and set up (awakeFromNib) at once.
    explicit QXCVLController(QXCVLControllerCore* core, corvilo::Clock* clock = nullptr);
    ~QXCVLController() override;

    // Application delegate.
    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate();
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    QMenu* applicationDockMenu();
    bool windowShouldClose();
    void windowDidBecomeMain();
    void windowWillBeginSheet();
    void windowDidEndSheet();
    bool startFailed() const { return m_startFailed; }

    // Actions.
    void cvlConnect();
    void cvlPreferences();
    void cvlSupport();
    void cvlSupportInfo();
    // The About panel: name, version and licence.
    void cvlAbout();
    void cvlConfigure();
    void cvlChangeProfile() { cvlConfigure(); }
    void cvlHelp();
    void cvlStartManualCheckForUpdates();
    void cvlAlphaChanged(float alpha);
    void openSMS(QObject* sender);
    void newSMSAction(QObject* sender) { openSMS(sender); }
    void smsAction(QObject* sender) { openSMS(sender); }
    void activateSMSApplication(QObject* sender) { openSMS(sender); }
    void openGPS(QObject* sender);
    // Opens the home page with the user's default browser ("about:blank" without one).
    void openBrowser();
    // The page openBrowser opens.
    QString homePageUrl() const;

    // Operations for the core.
    void enableConnect() { setEnabledConnect(true); }
    // The toolbar variant of the main window: six image buttons, the window sized by the edition
    // and its contents scaled to the new width.
    static constexpr const char kToolbarIdentifier[] = "CVL MainWindow Toolbar";
    void setupToolbar();
    static QStringList toolbarDefaultItemIdentifiers();
    static QStringList toolbarAllowedItemIdentifiers();
    static QStringList toolbarControlIdentifiers();
    // A new item of the toolbar: an action whose widget is the item's button.
    QAction* toolbarItemForItemIdentifier(const QString& identifier);
    QImage imageForIdentifer(const QString& identifier) const;
    float calculateWindowHeight() const;
    float calculateWindowWidth() const;
    QAction* findItemWithIdentifiler(const QString& identifier) const;
    QToolBar* getToolbar() const { return m_toolbar; }
    float resizeFactorWidth() const { return m_resizeFactorWidth; }
    // The toolbar's SMS button.
    void enableSMS();
    void disableSMS();
    void mouseUpInToolbar();
    // Shows or hides the GPS item as the menus want it.
    void updateToolbar();
    void openOEMLogo() {}
    void disableConnect() { setEnabledConnect(false); }
    void setEnabledConnect(bool enabled);
    // Asked whenever Connect would be enabled: without a profile to connect with, or while the
    // configurator makes one, Connect stays disabled.
    void setConnectAllowed(std::function<bool()> allowed) { m_connectAllowed = std::move(allowed); }
    void enableConfig() { setEnabledConfig(true); }
    void disableConfig() { setEnabledConfig(false); }
    void setEnabledConfig(bool enabled);
    void setEnabledContainer(bool enabled);
    void changeConnectionTitle(const QString& title);
    void startProgress();
    void stopProgress();
    // Queues the text for the status line. A link result ("Connected", "Disconnected", a failed
    // connection) stays there until the user acts (Connect, Disconnect, the profile) or the device
    // or the link changes: later statuses that only repeat that nothing is going on do not replace it.
    void setStatus(const QString& status);
    Q_INVOKABLE void fireStatusUpdate();
    void changeReachableButton(const QIcon& image);
    void setHiddenRotationTooltip(bool hidden);
    void setEnabledLogoAnimation(bool) {}
    void setTitle(const QString& title);
    void makeCVLTransparentWithAlpha(float alpha);
    void showMainWindow();
    // Closes the main window without asking.
    void closeMainWindowNow();
    void setFrameUsingName(const QString& name);
    void setFrameAutosaveName(const QString& name) { m_frameName = name; }
    void saveFrame();

    QWidget* getMainWindow() const;
    QWidget* findMainWindow() const { return getMainWindow(); }
    // The preferences window (made on first use).
    QWidget* findPreferencesWindow() const;
    QWidget* findConfigDialogWindow();
    // The active configuration dialog and the profile choice window, made on first use.
    QXCVLConfigDialogCtrl* getConfigDialog();
    QXCVLSelectProfileWinCtrl* getSelectProfileWindow();
    // The main menu of the window file.
    QMenuBar* getMainMenu() const;
    QPushButton* getConnectButton() const;
    QPushButton* getChangeProfileButton() const;
    QPushButton* getReachableButton() const;
    QXCVLPluginsContainerView* getContainerView() const;
    QWidget* getToolbarView() const;
    QLabel* statusTextField() const;
    QProgressBar* connectProgress() const;
    QMenu* getDockMenu() const { return m_dockMenu.get(); }
    QXIconViewManager* logoManager() const { return m_logoManager.get(); }
    qxnetworker::QXStatusQueue* statusQueue() const { return m_statusQueue.get(); }

private:
    void awakeFromNib();
    // The user started something: the result in the status line has been seen.
    void userActed();

    QString m_heldStatus;  // the link result the status line keeps

    QXCVLControllerCore* m_core;
    corvilo::Clock* m_clock;
    std::unique_ptr<QXCVLMainWindow> m_mainWindow;
    QPointer<QWidget> m_aboutPanel;
    std::unique_ptr<Ui::QXCVLMainWindow> ui;
    std::unique_ptr<QMenu> m_dockMenu;
    std::unique_ptr<QXCVLConfigDialogCtrl> m_configDialog;
    std::unique_ptr<QXCVLSelectProfileWinCtrl> m_selectProfileWindow;
    std::unique_ptr<QXIconViewManager> m_logoManager;
    std::unique_ptr<qxnetworker::QXStatusQueue> m_statusQueue;
    std::function<bool()> m_connectAllowed;
    QToolBar* m_toolbar = nullptr;  // owned by the main window
    float m_resizeFactorWidth = 1.0f;
    float m_resizeFactorHeight = 1.0f;
    QString m_frameName;
    bool m_startFailed = false;
};

}  // namespace cvl
