// A frameless top-level window that draws its own grey frame: a gradient title bar (22 points
// plus a shown toolbar), a gradient bottom bar (30 points) with a resize mark, corners rounded
// by 5 points. The title bar moves the window and the mark resizes it, through the window system
// where it offers that and by hand where it does not.
#pragma once

#include "QXControls/QXControlsExport.h"
#include "QXControls/QXDrawing.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

// The frame's geometry and drawing, in the window's coordinates (y grows downward).
class QXCONTROLS_EXPORT QXFrame {
public:
    QXFrame();

    static QColor topWindowEdgeColor() { return qxcontrols::white(222 / 255.0); }
    static QColor bottomEdgeColor() { return qxcontrols::white(0.4); }
    static QColor titleColor(bool mainWindow) { return qxcontrols::white(0, mainWindow ? 0.9 : 0.5); }
    static QColor bodyColor() { return qxcontrols::white(224 / 255.0); }
    static QPainterPath clippingPathForFrame(const QRectF& rect) { return qxcontrols::roundedClippingPath(rect, 5.0); }

    double baseTitleBarHeight() const { return m_titleBarHeight; }
    void setBaseTitleBarHeight(double height) { m_titleBarHeight = height; }
    double bottomBarHeight() const { return m_bottomBarHeight; }
    void setBottomBarHeight(double height) { m_bottomBarHeight = height; }
    const QXGradient& innerGradient() const { return m_innerGradient; }
    const QXGradient& outerGradient() const { return m_outerGradient; }

    // The whole frame; titleBarHeight includes a shown toolbar.
    void drawRect(QPainter& painter, const QRectF& bounds, double titleBarHeight, const QString& title, bool mainWindow,
                  bool showsResizeIndicator) const;
    void drawTitleBar(QPainter& painter, const QRectF& rect, const QString& title, bool mainWindow) const;
    void drawBottomBar(QPainter& painter, const QRectF& rect, bool showsResizeIndicator) const;
    static void drawResizeIndicators(QPainter& painter, const QRectF& rect);

private:
    double m_titleBarHeight = 22.0;
    double m_bottomBarHeight = 30.0;
    QXGradient m_innerGradient;
    QXGradient m_outerGradient;
};

class QXCONTROLS_EXPORT QXWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kResizeMarkSize = 15;

    explicit QXWindow(QWidget* parent = nullptr);

    // 22 (or as set) plus the toolbar's height while it is shown.
    double titleBarHeight() const;
    void setTitleBarHeight(double height);
    double bottomBarHeight() const { return m_frame.bottomBarHeight(); }
    void setBottomBarHeight(double height);
    bool showsResizeIndicator() const { return m_showsResizeIndicator; }
    void setShowsResizeIndicator(bool shows);

    // The toolbar sits under the title; while shown it adds its height to the title bar.
    void setToolbar(QWidget* toolbar);
    QWidget* toolbar() const { return m_toolbar; }
    bool toolbarIsShown() const;
    // The window's controls go into the content view, which lies below the title bar and over
    // the bottom bar.
    QWidget* contentView() const { return m_content; }

    // The content rectangle of a frame: the height less the title bar.
    QRect contentRectForFrameRect(const QRect& frame) const;
    QRect frameRectForContentRect(const QRect& content) const;
    const QXFrame& frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutFrame();
    bool inResizeMark(const QPoint& p) const;

    QXFrame m_frame;
    QPointer<QWidget> m_toolbar;
    QWidget* m_content;
    bool m_showsResizeIndicator = true;
    enum class Drag { None, Move, Resize } m_drag = Drag::None;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
};
