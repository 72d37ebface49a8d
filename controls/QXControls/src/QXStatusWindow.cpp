/*
 * Shows a small frameless status window that stays on top, grows from a stub to its full size when
 * opened, and shrinks back before it really closes. The controller builds the window from a form,
 * owns it, and feeds its text and progress bar. Opening goes through makeKeyAndOrderFront into
 * animateTo. A close request on a visible window is refused at first; the shrink animation runs,
 * and its end calls close() again, which then goes through and emits windowWillClose.
 */
#include "QXControls/QXStatusWindow.h"

#include "QXControls/QXBox.h"
#include "QXControls/QXLevelIndicator.h"

#include "Invoke.h"
#include "ui_status_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

// --- window -------------------------------------------------------------------------------

QXStatusWindow::QXStatusWindow(const QRect& contentRect, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_extendedSize(contentRect.size())
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowOpacity(1.0);
    setMinimumSize(kStubWidth, kStubHeight);
    setGeometry(contentRect);
}

// A negative direction gives the full size, zero or a positive one the stub. The top-left corner
// stays put, so the window grows and shrinks at its right and bottom edges.
QRect QXStatusWindow::updateFrameWithDirection(int direction) const
{
    const QRect now = geometry();
    const QSize size = direction < 0 ? m_extendedSize : QSize(kStubWidth, kStubHeight);
    return QRect(now.topLeft(), size);
}

bool QXStatusWindow::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void QXStatusWindow::animateTo(const QRect& frame)
{
    if (m_animation)
        m_animation->stop();
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(m_durationMs);
    animation->setStartValue(geometry());
    animation->setEndValue(frame);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QXStatusWindow::makeKeyAndOrderFront()
{
    // Cleared before the old animation is stopped, so the handler of a pending close finds the
    // flag false and does not close the reopened window.
    m_shrinking = false;
    show();
    raise();
    activateWindow();
    animateTo(updateFrameWithDirection(-1));
}

void QXStatusWindow::closeEvent(QCloseEvent* event)
{
    if (m_shrunk) {
        m_shrunk = false;
        Q_EMIT windowWillClose();
        QWidget::closeEvent(event);
        return;
    }
    if (!isVisible()) {
        // Nothing to animate: collapsed at once.
        m_shrinking = false;
        if (m_animation)
            m_animation->stop();
        setGeometry(updateFrameWithDirection(1));
        Q_EMIT windowWillClose();
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    // A second request during the shrink is refused too, without restarting the animation.
    if (m_shrinking)
        return;
    m_shrinking = true;
    animateTo(updateFrameWithDirection(1));
    // Connected after animateTo, which replaces m_animation. Setting m_shrunk first makes the
    // nested close() take the first branch above instead of starting another shrink.
    connect(m_animation, &QAbstractAnimation::finished, this, [this] {
        if (!m_shrinking)
            return;
        m_shrinking = false;
        m_shrunk = true;
        close();
    });
}

// --- controller ---------------------------------------------------------------------------

QXStatusWindowController::QXStatusWindowController(QObject* parent) : QObject(parent)
{
    // The form's full size.
    m_window = new QXStatusWindow(QRect(0, 0, 200, 60));
    Ui::status_window ui;
    ui.setupUi(m_window);
    m_statusBox = ui.statusBox;
    m_statusProgress = ui.statusProgress;
    m_statusString = ui.statusString;

    m_statusProgress->setMaxValue(20);
    m_statusProgress->setStyle(QXLevelIndicator::StyleDiscrete);
    m_statusProgress->setScaleType(QXLevelIndicator::ScaleStretch);
    m_statusProgress->setMinSpaceBetweenBars(5);
    m_statusBox->setBoxColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
    m_statusBox->setBoxRadius(10);
    // The window has already stored 200 by 60 as its extended size, so this changes where the
    // growth starts, not where it ends.
    m_window->setGeometry(0, 0, QXStatusWindow::kStubWidth, QXStatusWindow::kStubHeight);
    connect(m_window, &QXStatusWindow::windowWillClose, this, &QXStatusWindowController::windowWillClose);
}

QXStatusWindowController::~QXStatusWindowController()
{
    delete m_window;
}

void QXStatusWindowController::showWindow()
{
    m_window->makeKeyAndOrderFront();
}

void QXStatusWindowController::close()
{
    m_window->close();
}

void QXStatusWindowController::updateStatusWith(const QString& text)
{
    m_statusString->setText(text);
}

void QXStatusWindowController::updateProgress(float fraction)
{
    // The cast below drops part of a bar: with the maximum of 20, a share of 0.47 gives 9.4 and
    // lights 9 bars. The upper bound is the largest 32-bit unsigned value, which keeps the cast in
    // range.
    const double bars = double(m_statusProgress->getMaxValue()) * double(fraction);
    // Negative shares and NaN light nothing.
    const double clamped = bars > 0 ? std::min(bars, 4294967295.0) : 0.0;
    m_statusProgress->setValue(static_cast<unsigned>(clamped));
}

void QXStatusWindowController::statusWindowWillClose(QXStatusWindowController*) {}

void QXStatusWindowController::windowWillClose()
{
    if (m_delegate && qxcontrols::respondsTo(m_delegate, "statusWindowWillClose"))
        qxcontrols::invoke(m_delegate, "statusWindowWillClose", this);
    m_statusString->setText(QString());
}
