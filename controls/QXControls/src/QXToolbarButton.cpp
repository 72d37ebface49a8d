/*
 * A picture button that calls a named method on a target when clicked. A press starts a
 * single-shot timer that keeps the pressed look for a set time; a release during that time is
 * stored and handled when the timer ends, a later one at once. Both ways end in finishClick, which
 * sends the action if the mouse was released inside the button.
 */
#include "QXControls/QXToolbarButton.h"

#include "Invoke.h"
#include "QXControls/QXDrawing.h"

#include <QMouseEvent>
#include <QPainter>

QXToolbarButton::QXToolbarButton(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    m_pressedTimer.setSingleShot(true);
    m_pressedTimer.setInterval(kPressedLookMs);
    connect(&m_pressedTimer, &QTimer::timeout, this, &QXToolbarButton::pressedLookEnded);
}

void QXToolbarButton::setImage(const QPixmap& image)
{
    m_image = image;
    update();
}

void QXToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsHoverLook())
        painter.fillPath(qxcontrols::bezierPathWithRoundRectInRect(rect(), kHoverRadius), hoverColor());
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), m_image);
    }
    if (m_mouseDown)
        painter.fillPath(qxcontrols::bezierPathWithRoundRectInRect(rect(), kHoverRadius), QColor(0, 0, 0, 90));
}

void QXToolbarButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_mouseDown = true;
    m_tracking = true;
    // A release still waiting from the previous press is dropped and the timer starts afresh, so
    // two clicks within one pressed look send one action.
    m_pendingRelease.reset();
    repaint();
    m_pressedTimer.start();
}

void QXToolbarButton::pressedLookEnded()
{
    m_mouseDown = false;
    repaint();
    if (m_pendingRelease) {
        // Copied and cleared before the click is finished, because the action may run code that
        // comes back to this button.
        const QPointF pos = *m_pendingRelease;
        m_pendingRelease.reset();
        finishClick(pos);
    }
}

void QXToolbarButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (m_pressedTimer.isActive())
        m_pendingRelease = event->position();  // handed over once the pressed look ends
    else
        finishClick(event->position());
}

void QXToolbarButton::finishClick(const QPointF& pos)
{
    m_tracking = false;
    mouseUp();
    // The left and top edges count as inside, the right and bottom ones do not: at width 32, x =
    // 31.5 hits and 32 misses.
    if (pos.x() >= 0 && pos.x() < width() && pos.y() >= 0 && pos.y() < height() && m_target && !m_action.isEmpty()) {
        qxcontrols::invoke(m_target, m_action, this);
        Q_EMIT actionSent();
    }
}

// With an event, the call goes on to mouseReleaseEvent; finishClick passes none, which ends the
// chain.
void QXToolbarButton::mouseUp(QMouseEvent* event)
{
    m_mouseDown = false;
    repaint();
    if (event)
        mouseReleaseEvent(event);
}

void QXToolbarButton::enterEvent(QEnterEvent* event)
{
    m_haveMouse = true;
    update();
    QWidget::enterEvent(event);
}

void QXToolbarButton::leaveEvent(QEvent* event)
{
    m_haveMouse = false;
    if (parentWidget())
        parentWidget()->update();
    update();
    QWidget::leaveEvent(event);
}

void QXToolbarButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}
