/*
 * Draws the frame of a frameless window and handles its moving and resizing. QXFrame paints the
 * body, title bar and bottom bar; QXWindow holds a content widget and an optional toolbar that
 * extends the title bar downwards. layoutFrame places both from titleBarHeight, so it has to run
 * again when that height changes; an event filter on the toolbar sees to this when the toolbar is
 * shown, hidden or resized. A press on the title bar or the corner mark is offered to the window
 * system first, with a drag done by hand as the fallback.
 */
#include "QXControls/QXWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

QXFrame::QXFrame()
    : m_innerGradient(qxcontrols::white(197 / 255.0), qxcontrols::white(150 / 255.0)),
      m_outerGradient(qxcontrols::white(179 / 255.0), qxcontrols::white(139 / 255.0))
{
}

void QXFrame::drawRect(QPainter& painter, const QRectF& b, double titleBarHeight, const QString& title, bool mainWindow,
                       bool showsResizeIndicator) const
{
    painter.save();
    // Source mode overwrites the old pixels with transparency, where normal blending would leave
    // them as they are. What the clip set next cuts off stays transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(b, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipPath(clippingPathForFrame(b));
    painter.fillRect(b, bodyColor());
    drawTitleBar(painter, QRectF(b.x(), b.y(), b.width(), titleBarHeight), title, mainWindow);
    drawBottomBar(painter, QRectF(b.x(), b.y() + b.height() - m_bottomBarHeight, b.width(), m_bottomBarHeight),
                  showsResizeIndicator);
    painter.restore();
}

void QXFrame::drawTitleBar(QPainter& painter, const QRectF& r, const QString& title, bool mainWindow) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // From the top: a line of the top edge colour, the gradient body, a line of the bottom edge colour.
    painter.fillRect(r, topWindowEdgeColor());
    // Each fill leaves a line of the one before: at height 22, row 0 keeps the top edge colour,
    // rows 1 to 20 get the gradient and row 21 keeps the bottom edge colour.
    painter.fillRect(QRectF(x, y + 1, w, h - 1), bottomEdgeColor());
    m_outerGradient.fillRect(painter, QRectF(x, y + 1, w, h - 2), 90);
    m_innerGradient.fillRect(painter, QRectF(x + 1, y + 1, w - 2, h - 2), 90);
    QFont font = painter.font();
    font.setPointSizeF(13);
    painter.save();
    painter.setFont(font);
    // Centred in m_titleBarHeight rather than in h, which also covers a shown toolbar.
    qxcontrols::drawEtchedText(painter, QRectF(x, y, w, m_titleBarHeight), Qt::AlignCenter, title,
                               titleColor(mainWindow), Qt::white);
    painter.restore();
}

void QXFrame::drawBottomBar(QPainter& painter, const QRectF& r, bool showsResizeIndicator) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // From the top: a line of grey 0.4, a highlight line, the gradient body, a dark line.
    painter.fillRect(r, qxcontrols::white(65 / 255.0));
    painter.fillRect(QRectF(x, y, w, h - 1), qxcontrols::white(0.4));
    painter.fillRect(QRectF(x, y + 1, w, h - 2), qxcontrols::white(226 / 255.0));
    // At height 20 the gradient fills rows 2 to 18, between the highlight in row 1 and the dark
    // line in row 19.
    m_outerGradient.fillRect(painter, QRectF(x, y + 2, w, h - 3), 90);
    m_innerGradient.fillRect(painter, QRectF(x + 1, y + 2, w - 2, h - 3), 90);
    if (showsResizeIndicator)
        drawResizeIndicators(painter, QRectF(x + w - 15, y + h - 15, 15, 15));
}

void QXFrame::drawResizeIndicators(QPainter& painter, const QRectF& r)
{
    const double right = r.x() + r.width() - 3;
    const double base = r.y() + r.height() - 4;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The white lines go first and one pixel lower, so the dark ones over them look engraved. In a
    // 15-pixel square at the origin, the shortest dark line runs from (12, 9) to (9, 11), the
    // longest from (12, 1) to (1, 11).
    for (const auto& [colour, shift] : {std::pair{QColor(Qt::white), 1.0}, std::pair{QColor(Qt::darkGray), 0.0}}) {
        painter.setPen(QPen(colour, 1.0));
        for (int i = 0; i < 3; ++i) {
            const double d = 2 + 4 * i;
            painter.drawLine(QPointF(right, base - d + shift), QPointF(right - d - 1, base + shift));
        }
    }
    painter.restore();
}

QXWindow::QXWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_content(new QWidget(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_content->setObjectName(QStringLiteral("contentView"));
    layoutFrame();
}

double QXWindow::titleBarHeight() const
{
    return m_frame.baseTitleBarHeight() + (toolbarIsShown() ? m_toolbar->height() : 0);
}

void QXWindow::setTitleBarHeight(double height)
{
    m_frame.setBaseTitleBarHeight(height);
    layoutFrame();
    update();
}

void QXWindow::setBottomBarHeight(double height)
{
    m_frame.setBottomBarHeight(height);
    // A repaint is enough, as layoutFrame does not use the bottom bar's height: the content widget
    // reaches down over the bar.
    update();
}

void QXWindow::setShowsResizeIndicator(bool shows)
{
    m_showsResizeIndicator = shows;
    update();
}

void QXWindow::setToolbar(QWidget* toolbar)
{
    if (m_toolbar)
        m_toolbar->removeEventFilter(this);
    m_toolbar = toolbar;
    if (toolbar) {
        toolbar->setParent(this);
        toolbar->resize(width(), toolbar->sizeHint().height() > 0 ? toolbar->sizeHint().height() : toolbar->height());
        toolbar->installEventFilter(this);
        // Needed because setParent hides the widget.
        toolbar->show();
    }
    layoutFrame();
    update();
}

// Uses isHidden because a toolbar in a window not yet shown is not visible, though its height must
// already count.
bool QXWindow::toolbarIsShown() const { return m_toolbar && !m_toolbar->isHidden(); }

// Takes off the title bar's height and passes the origin through: with a title bar of 22, a frame
// 300 high gives a content 278 high. frameRectForContentRect undoes this as long as the title bar
// height stays the same.
QRect QXWindow::contentRectForFrameRect(const QRect& frame) const
{
    return QRect(frame.x(), frame.y(), frame.width(), frame.height() - static_cast<int>(titleBarHeight()));
}

QRect QXWindow::frameRectForContentRect(const QRect& content) const
{
    return QRect(content.x(), content.y(), content.width(), content.height() + static_cast<int>(titleBarHeight()));
}

// Setting the toolbar's geometry can send it a Resize, which leads back here through eventFilter.
// It stops there, since setting the same geometry again sends none. A window lower than its title
// bar gets a content of height 0.
void QXWindow::layoutFrame()
{
    const int base = static_cast<int>(m_frame.baseTitleBarHeight());
    if (m_toolbar)
        m_toolbar->setGeometry(0, base, width(), m_toolbar->height());
    const int top = static_cast<int>(titleBarHeight());
    m_content->setGeometry(0, top, width(), std::max(0, height() - top));
}

void QXWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Embedded in another widget, it is drawn as a main window whatever the activation.
    m_frame.drawRect(painter, rect(), titleBarHeight(), windowTitle(), isActiveWindow() || !isWindow(),
                     m_showsResizeIndicator);
}

void QXWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutFrame();
}

bool QXWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolbar && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                 event->type() == QEvent::Resize)) {
        layoutFrame();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void QXWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

bool QXWindow::inResizeMark(const QPoint& p) const
{
    return m_showsResizeIndicator && p.x() >= width() - kResizeMarkSize && p.y() >= height() - kResizeMarkSize;
}

void QXWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    QWindow* handle = windowHandle();
    if (inResizeMark(p)) {
        // m_drag is set when there is no native window or the platform declines the request;
        // otherwise it stays unset and the window system does the work.
        if (!handle || !handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge))
            m_drag = Drag::Resize;
    } else if (p.y() < titleBarHeight()) {
        if (!handle || !handle->startSystemMove())
            m_drag = Drag::Move;
    }
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressGeometry = geometry();
    event->accept();
}

void QXWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Measured from the press and in global coordinates, as local ones would shift with the moving
    // window. A window 400 wide, pressed at x = 500, becomes 430 wide with the mouse at 530.
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    if (m_drag == Drag::Move)
        move(m_pressGeometry.topLeft() + delta);
    else if (m_drag == Drag::Resize)
        resize(std::max(minimumWidth(), m_pressGeometry.width() + delta.x()),
               std::max(minimumHeight(), m_pressGeometry.height() + delta.y()));
    else
        QWidget::mouseMoveEvent(event);
}

void QXWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag = Drag::None;
    QWidget::mouseReleaseEvent(event);
}
