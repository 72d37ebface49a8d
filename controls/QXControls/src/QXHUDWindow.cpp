/*
 * Builds a dark, frameless tool window that draws its own title bar and does its own moving and
 * resizing. QXHUDWindow stacks a content widget over a QXHUDFrameView, which paints the frame and
 * takes the mouse. A press stores the grab offsets and picks move or resize, a mouse move packs
 * them with the screen layout into a HUDDrag, hudDragFrame works out the new frame without
 * touching a widget, and a release ends the drag. QXHUDButton paints push buttons and checkboxes
 * from images.
 */
#include "QXControls/QXHUDWindow.h"

#include "QXControls/QXDrawing.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>

namespace qxcontrols {

int hudScreenForPoint(const QList<HUDScreen>& screens, const QPointF& point)
{
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i].frame.contains(point))
            return i;
    return -1;
}

// Tests the available areas, whereas hudScreenForPoint tests full frames, so a point under a menu
// bar or dock can be on a screen and still fail here.
bool hudPointInScreen(const QList<HUDScreen>& screens, const QPointF& point)
{
    for (const HUDScreen& s : screens)
        if (s.available.contains(point))
            return true;
    return false;
}

namespace {
// A point exactly on an edge counts as outside in these four tests.
bool leftOf(const QPointF& p, const QRectF& r) { return p.x() <= r.x(); }
bool rightOf(const QPointF& p, const QRectF& r) { return p.x() >= r.x() + r.width(); }
bool above(const QPointF& p, const QRectF& r) { return p.y() <= r.y(); }
bool below(const QPointF& p, const QRectF& r) { return p.y() >= r.y() + r.height(); }
}  // namespace

bool hudPointInCornerOfRect(const QPointF& p, const QRectF& r)
{
    return (leftOf(p, r) || rightOf(p, r)) && (above(p, r) || below(p, r));
}

// Returns the window's new frame in global coordinates, or nothing when it should stay as it is.
// Resizing is handled first, so it wins if both flags are set.
std::optional<QRectF> hudDragFrame(const HUDDrag& d)
{
    if (d.screens.isEmpty() || d.windowScreen < 0 || d.windowScreen >= d.screens.size())
        return std::nullopt;
    const QPointF m = d.mouse;
    const int under = hudScreenForPoint(d.screens, m);
    const bool sameScreen = under == d.windowScreen;
    // V is the area of the screen under the mouse, or the window's own when the mouse is on no
    // screen. In that last case under is -1 and sameScreen is false, so the limits that need
    // sameScreen don't apply.
    const QRectF V = (under >= 0 && !sameScreen) ? d.screens[under].available : d.screens[d.windowScreen].available;
    // The area the mouse may move the window in: 1 point in at the sides, 2 at the bottom.
    const QRectF R(V.x() + 1, V.y(), V.width() - 2, V.height() - 2);
    const QRectF F = d.window;

    if (d.resize) {
        const double top = F.y();
        // The top-left corner stays put, while pressHeight - begin.y and deltaX keep the grab's
        // distance from the bottom and right edges. A 300 x 200 window at (100, 100), grabbed 5
        // inside both edges and dragged to (445, 345), becomes 350 x 250.
        double newH = m.y() + (d.pressHeight - d.begin.y()) - top;
        double newW = m.x() + d.deltaX - F.x();
        if (newW <= d.minimumSize.width())
            newW = d.minimumSize.width();
        if (d.minimumSize.height() >= newH)
            newH = d.minimumSize.height();
        const QPointF corner(F.x() + newW, top + newH);
        // Cuts the width back to V's right edge once the new corner has left every available area;
        // the height isn't limited here.
        if (!hudPointInScreen(d.screens, corner) && F.x() + newW > V.x() + V.width() && sameScreen)
            newW = V.x() + V.width() - F.x();
        return QRectF(F.x(), top, newW, newH);
    }
    if (!d.move)
        return std::nullopt;

    // Starts from the mouse's travel since the last event. The cases below replace one or both
    // coordinates, so with the mouse past a single edge the window still slides along that edge.
    double newX = F.x() + d.eventDelta.x();
    double newY = F.y() + d.eventDelta.y();
    const bool outside = leftOf(m, R) || rightOf(m, R) || above(m, R) || below(m, R);
    if (!outside) {
        newX = m.x() - d.begin.x();  // the grabbed point stays under the mouse
        newY = m.y() - d.begin.y();
    } else if (hudPointInCornerOfRect(m, R)) {
        return std::nullopt;
    } else if (above(m, R)) {
        newY = V.y();
    } else if (below(m, R)) {
        newY = F.y();
    } else {
        newX = F.x();
    }
    if (newY < V.y() && sameScreen)
        newY = V.y();
    return QRectF(newX, newY, F.width(), F.height());
}

QString hudCheckboxImageName(bool checked, bool pressed)
{
    return QStringLiteral("HUDCheckbox_%1_%2.tiff")
        .arg(checked ? QStringLiteral("On") : QStringLiteral("Off"),
             pressed ? QStringLiteral("High") : QStringLiteral("NotHigh"));
}

}  // namespace qxcontrols

using namespace qxcontrols;

// Called from QXHUDWindow's initializer list, so window is ready only as a QWidget here; its own
// members may not be set yet.
QXHUDFrameView::QXHUDFrameView(QXHUDWindow* window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("hudFrameView"));
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("hudCloseButton"));
    m_closeButton->setFlat(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setGeometry(3, 3, 13, 13);
    const QPixmap image = frameworkImageNamed(QStringLiteral("HUDCloseButton"));
    if (!image.isNull()) {
        m_closeButton->setIcon(image);
        m_closeButton->setIconSize(QSize(13, 13));
    }
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_closeButton, &QPushButton::clicked, window, &QWidget::close);
}

QPolygonF QXHUDFrameView::getResizeIndicatorPath() const
{
    const double r = width(), b = height();
    return QPolygonF({QPointF(r, b), QPointF(r, b - kResizeZone), QPointF(r - kResizeZone, b), QPointF(r, b)});
}

QRectF QXHUDFrameView::contentRectForFrameRect(const QRectF& f)
{
    return QRectF(f.x() + 1, f.y() + kTitleBarHeight, f.width() - 2, f.height() - kTitleBarHeight);
}

QList<HUDScreen> QXHUDFrameView::screens() const
{
    if (!m_screens.isEmpty())
        return m_screens;
    QList<HUDScreen> list;
    for (QScreen* s : QGuiApplication::screens())
        list.append({s->geometry(), s->availableGeometry()});
    return list;
}

void QXHUDFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode overwrites the old pixels with transparency. This has to come before the clip is
    // set, or the areas outside the rounded corners would not be cleared.
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipPath(roundedClippingPath(rect(), kCornerRadius));
    painter.fillRect(rect(), white(32 / 255.0, 230 / 255.0));
    const QRectF bar = getTitleBarRect();
    painter.fillRect(bar, white(64 / 255.0, 0.9));
    QFont font = painter.font();
    font.setPointSizeF(11);
    painter.setFont(font);
    drawEtchedText(painter, bar, Qt::AlignCenter, m_window->windowTitle(), Qt::white, white(32 / 255.0, 0.5));
    // The resize mark: three short diagonals in the bottom-right corner.
    const double right = width() - 3, base = height() - 3;
    painter.setPen(QPen(Qt::lightGray, 1.0));
    for (double d : {2.0, 6.0, 10.0})
        painter.drawLine(QPointF(right, base - d), QPointF(right - d - 1, base));
}

void QXHUDFrameView::mousePressEvent(QMouseEvent* event)
{
    m_begin = event->position();
    m_deltaX = m_window->width() - m_begin.x();
    m_lastGlobal = event->globalPosition();
    m_pressHeight = m_window->height();
    // The resize triangle is tested first, so it wins where it overlaps the title bar in a very
    // low window.
    if (getResizeIndicatorPath().containsPoint(m_begin, Qt::OddEvenFill))
        m_resizeWindow = true;
    else if (getTitleBarRect().contains(m_begin))
        m_moveWindow = true;
    event->accept();
}

void QXHUDFrameView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || (!m_resizeWindow && !m_moveWindow))
        return;
    HUDDrag drag;
    drag.screens = screens();
    const QPointF mouse = event->globalPosition();
    // A window whose centre lies on no screen is treated as being on the first one.
    drag.windowScreen = std::max(0, hudScreenForPoint(drag.screens, m_window->frameGeometry().center()));
    drag.window = m_window->geometry();
    drag.minimumSize = m_window->minimumSize();
    drag.mouse = mouse;
    drag.begin = m_begin;
    drag.pressHeight = m_pressHeight;
    drag.deltaX = m_deltaX;
    drag.eventDelta = mouse - m_lastGlobal;
    drag.resize = m_resizeWindow;
    drag.move = m_moveWindow;
    // Updated before the frame is checked, so eventDelta covers a single event even after a
    // refused move.
    m_lastGlobal = mouse;
    const auto frame = hudDragFrame(drag);
    if (!frame)
        return;
    if (m_resizeWindow)
        m_window->setGeometry(frame->toRect());
    else
        m_window->move(frame->topLeft().toPoint());
}

void QXHUDFrameView::mouseReleaseEvent(QMouseEvent* event)
{
    m_resizeWindow = false;
    m_moveWindow = false;
    QWidget::mouseReleaseEvent(event);
}

QXHUDWindow::QXHUDWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_frameView(new QXHUDFrameView(this)),
      m_content(new QWidget(this))
{
    // Needed for the pixels the frame view clears to show what is behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    m_content->setObjectName(QStringLiteral("contentView"));
    m_frameView->lower();
}

void QXHUDWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_frameView->setGeometry(rect());
    const QRectF content = QXHUDFrameView::contentRectForFrameRect(rect());
    // Leaves a strip at the bottom uncovered, since the content widget would otherwise take the
    // presses meant for the frame view's resize corner.
    m_content->setGeometry(content.toRect().adjusted(0, 0, 0, -static_cast<int>(QXHUDFrameView::kResizeZone)));
    m_content->raise();
    m_frameView->closeButton()->raise();
}

void QXHUDWindow::changeEvent(QEvent* event)
{
    // The frame view paints the title itself, so a new one needs a repaint there.
    if (event->type() == QEvent::WindowTitleChange)
        m_frameView->update();
    QWidget::changeEvent(event);
}

QXHUDButton::QXHUDButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    rebuildTitle();
}

void QXHUDButton::rebuildTitle()
{
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
}

QString QXHUDButton::checkboxImageName() const { return hudCheckboxImageName(isChecked(), isDown()); }

void QXHUDButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF f = rect();
    painter.setPen(palette().color(QPalette::ButtonText));
    if (isCheckable()) {
        const QPixmap box = frameworkImageNamed(checkboxImageName());
        double textX = f.x() + 2;
        if (!box.isNull()) {
            painter.drawPixmap(QPointF(f.x() + 2, f.y() + (f.height() - box.height()) / 2), box);
            // A box 16 pixels wide puts the text at 2 + 16 + 4 = 22; without a box it starts at 2.
            textX += box.width() + 4;
        }
        painter.drawText(QRectF(textX, f.y(), f.width() - textX, f.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    const QString suffix = isDown() ? QStringLiteral("High") : QStringLiteral("NotHigh");
    const QPixmap left = frameworkImageNamed(QStringLiteral("HUDButtonLeft_%1.tiff").arg(suffix));
    const QPixmap fill = frameworkImageNamed(QStringLiteral("HUDButtonFill_%1.tiff").arg(suffix));
    const QPixmap right = frameworkImageNamed(QStringLiteral("HUDButtonRight_%1.tiff").arg(suffix));
    // The caps sit half their width in from the sides. On a 100-pixel button with 10-pixel caps,
    // the left one covers 5 to 15, the fill 15 to 85 and the right one 85 to 95.
    const double lw = left.width(), rw = right.width();
    const double top = f.y() + (f.height() - left.height()) / 2;
    if (!left.isNull())
        painter.drawPixmap(QPointF(f.x() + lw / 2, top), left);
    if (!right.isNull())
        painter.drawPixmap(QPointF(f.x() + f.width() - 1.5 * rw, top), right);
    const double fillWidth = f.width() - 1.5 * lw - 1.5 * rw;
    if (!fill.isNull() && fillWidth > 0)
        painter.drawPixmap(QRectF(f.x() + 1.5 * lw, top, fillWidth, fill.height()), fill, fill.rect());
    painter.drawText(f, Qt::AlignCenter, text());
}
