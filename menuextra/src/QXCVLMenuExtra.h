// The menu-bar item: a tray icon whose view widens to a scrolling status text while a connect or
// disconnect runs, a status window with a detail line and progress below it, the connection time
// while connected, and the menu "cvl_menu_extra". It is the connector's delegate.
#pragma once

#include "QXCVLMobileConnector.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QMenu;
class QAction;
class QSystemTrayIcon;
class QXStatusWindowController;
class QXCVLMenuExtra;

// The item's picture: 22 wide for the icon, 100 while a text scrolls, text width + 22 for a still
// text; shown in a frameless panel at the tray icon while wider than the icon.
class QXCVLMenuExtraView : public QWidget {
    Q_OBJECT
public:
    explicit QXCVLMenuExtraView(QXCVLMenuExtra* extra);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QXCVLMenuExtra* m_extra;
};

class QXCVLMenuExtra : public QObject, public QXCVLMobileConnectorDelegate {
    Q_OBJECT
public:
    enum Tag { TagProcess = 9000, TagShowTime = 9001, TagShowStatus = 9002, TagShowStatusWindow = 9003,
               TagConfigure = 9010 };
    static constexpr int kIconWidth = 22;
    static constexpr int kScrollWidth = 100;
    static constexpr int kHeight = 22;
    static constexpr int kTextGap = 20;

    explicit QXCVLMenuExtra(QXCVLMobileConnector::Dependencies deps = QXCVLMobileConnector::Dependencies());
    ~QXCVLMenuExtra() override;

    // Adds the tray icon; false (logged) without a system tray.
    bool loadCVLMenuExtra();
    void removeCVLMenuExtra();
    bool isCVLMenuExtraLoaded() const;
    bool isNative() const { return false; }

    // Menu actions.
    void cvlProcess();
    void cvlOpen() override;
    void cvlConfigure();
    void cvlShowTime();
    void cvlShowStatus();
    void cvlShowStatusWindow();
    // Title, check mark and enabling of an item by its tag.
    void cvlValidateMenuItem(QAction* item);
    void cvlMenu();
    void beginExtraMenu();
    void endExtraMenu();
    bool isMenuVisible() const;
    void showStatusWindowOrCloseIfVisible(bool closeIfVisible);
    QPoint getPositionForWindow(const QSize& windowSize, const QSize& maxSize) const;
    // Where a window of that size goes for the item at `item` on a screen of `screen`: below the
    // item, or above it when the item lies at the screen's bottom, always inside the screen.
    static QPoint positionInScreen(const QRect& item, const QSize& size, const QRect& screen);

    // Connector reports.
    void statusDidChange(const QString& text) override;
    void statusDidChangeEx(const QString& text) override;
    void operationProgress(float fraction) override;
    void operationDidStart(int code) override;
    void operationDidFinish(int code) override;
    void operationDidFinishWithError(int code) override;

    // Text, width and drawing.
    void updateStatus(const QString& text);
    void startStatusAnimation();
    void stopStatusAnimation();
    void showStatus();
    void resizeExtraViewWithWidth(int width);
    // One scroll tick: the offset moves one pixel.
    void renderExtraView();
    QImage image();
    QImage renderExtraImage();
    // The scroll offset after the wrap of a text of `textWidth` pixels (repeats with a 20-pixel gap).
    static int wrappedOffset(int offset, int textWidth);

    void startConnectionTimer();
    void stopConnectionTimer();
    void fireConnectionTimeUpdate();

    QXCVLMobileConnector* connector() const { return m_connector.get(); }
    QXStatusWindowController* statusWindowController() const { return m_statusWindowCtrl.get(); }
    QMenu* menu() const { return m_menu.get(); }
    QXCVLMenuExtraView* extraView() const { return m_extraView.get(); }
    QString statusString() const { return m_statusString; }
    // What the item tells of the link (its tool tip): "Connected" with the time beside the icon
    // while connected, the running operation's text, else "Corvilo".
    QString stateText() const;
    int windowOffset() const { return m_windowOffset; }
    int viewWidth() const;
    int targetWidth() const { return m_targetWidth; }
    bool isScrolling() const { return m_statusAnimationTimer.isActive(); }
    bool isConnectionTimerRunning() const { return m_connectionTimer.isActive(); }
    QSystemTrayIcon* statusItem() const { return m_statusItem; }

    Q_INVOKABLE void statusWindowWillClose(QXStatusWindowController* controller);

private:
    void coreInit();
    void resizeStep();
    bool updatePreference(const char* key, QAction* item);
    void updateToolTip();
    void placeView();

    QXCVLMobileConnector::Dependencies m_deps;
    std::unique_ptr<QXCVLMobileConnector> m_connector;
    QSystemTrayIcon* m_statusItem = nullptr;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QXStatusWindowController> m_statusWindowCtrl;
    std::unique_ptr<QXCVLMenuExtraView> m_extraView;
    QPixmap m_cvlIcon;
    QImage m_renderedImage;
    bool m_isExtraMenuVisible = false;
    QString m_statusString;
    QImage m_statusStringImage;
    QTimer m_statusAnimationTimer;
    QTimer m_resizeTimer;
    QTimer m_stopTimer;
    QTimer m_connectionTimer;
    int m_windowOffset = 0;
    int m_targetWidth = kIconWidth;
    bool m_isConnected = false;
    // The last finished operation left the link up.
    bool m_linkUp = false;
    bool m_cvlIsBusy = false;
    // The main application runs and answers for the connection (read when the menu opens).
    bool m_cvlLaunched = false;
    bool m_cvlReady = false;
    QFont m_font;
};
