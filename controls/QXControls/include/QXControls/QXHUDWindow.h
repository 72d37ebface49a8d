// A dark, translucent floating panel with its own title bar, close button and resize corner, and
// the check boxes and push buttons drawn to match it.
//
// Geometry is in Qt's screen coordinates (y grows downward); the rules keep their meaning: a
// resize keeps the top edge fixed, and a move never takes the top above the visible area.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QList>
#include <QPointF>
#include <QPushButton>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace qxcontrols {

struct HUDScreen {
    QRectF frame;
    QRectF available;  // the visible frame: without panels and docks
};

// What a drag of the panel's frame view knows.
struct HUDDrag {
    QList<HUDScreen> screens;
    int windowScreen = 0;  // index of the window's screen
    QRectF window;         // the window's frame
    QSizeF minimumSize;
    QPointF mouse;         // global
    QPointF begin;         // where the mouse went down, in the view (from its top-left)
    double pressHeight = 0;  // the window's height then
    double deltaX = 0;     // from that point to the window's right edge
    QPointF eventDelta;    // this drag event's movement
    bool resize = false;
    bool move = false;
};

// The window's new frame for a drag event; none when the window stays.
QXCONTROLS_EXPORT std::optional<QRectF> hudDragFrame(const HUDDrag& drag);
// The first screen whose frame holds the point, or -1.
QXCONTROLS_EXPORT int hudScreenForPoint(const QList<HUDScreen>& screens, const QPointF& point);
// Whether the point lies in any screen's visible frame.
QXCONTROLS_EXPORT bool hudPointInScreen(const QList<HUDScreen>& screens, const QPointF& point);
// Whether the point lies outside the rectangle past one of its corners.
QXCONTROLS_EXPORT bool hudPointInCornerOfRect(const QPointF& p, const QRectF& r);

// The check box image for a state: "HUDCheckbox_On_High.tiff" and so on.
QXCONTROLS_EXPORT QString hudCheckboxImageName(bool checked, bool pressed);

}  // namespace qxcontrols

class QXHUDWindow;

// The panel's look, title, close button and the drag rules; the first child of the panel.
class QXCONTROLS_EXPORT QXHUDFrameView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 19.0;
    static constexpr double kCornerRadius = 6.5;
    static constexpr double kResizeZone = 15.0;

    explicit QXHUDFrameView(QXHUDWindow* window);

    double titleBarHeight() const { return kTitleBarHeight; }
    QRectF getTitleBarRect() const { return QRectF(0, 0, width(), kTitleBarHeight); }
    // The triangle in the bottom-right corner.
    QPolygonF getResizeIndicatorPath() const;
    // The content of a frame: 1 point in at the sides, below the title bar.
    static QRectF contentRectForFrameRect(const QRectF& frame);
    QPushButton* closeButton() const { return m_closeButton; }
    bool isResizing() const { return m_resizeWindow; }
    bool isMoving() const { return m_moveWindow; }

    // The screens as the window system gives them (tests set their own).
    void setScreens(const QList<qxcontrols::HUDScreen>& screens) { m_screens = screens; }
    QList<qxcontrols::HUDScreen> screens() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QXHUDWindow* m_window;
    QPushButton* m_closeButton;
    QList<qxcontrols::HUDScreen> m_screens;
    bool m_resizeWindow = false;
    bool m_moveWindow = false;
    QPointF m_begin;
    double m_deltaX = 0;
    double m_pressHeight = 0;
    QPointF m_lastGlobal;
};

// A borderless, translucent panel on top of other windows; its frame view fills it and its
// controls go into the content view below the title bar.
class QXCONTROLS_EXPORT QXHUDWindow : public QWidget {
    Q_OBJECT
public:
    explicit QXHUDWindow(QWidget* parent = nullptr);
    QXHUDFrameView* frameView() const { return m_frameView; }
    QWidget* contentView() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QXHUDFrameView* m_frameView;
    QWidget* m_content;
};

// A push button or, when checkable, a check box drawn from the HUD images, with a white title.
class QXCONTROLS_EXPORT QXHUDButton : public QPushButton {
    Q_OBJECT
public:
    explicit QXHUDButton(const QString& title = QString(), QWidget* parent = nullptr);
    // The title in white, keeping the font of the title before (nothing to keep when empty).
    void rebuildTitle();
    // The check box image the button shows now.
    QString checkboxImageName() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
