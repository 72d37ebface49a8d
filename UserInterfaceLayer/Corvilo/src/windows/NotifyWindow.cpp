/*
 * Shows status messages in a translucent window driven by timers of the injected clock. A message
 * sets the text, size and position, starts the fade-in if needed and may add a timer that polls a
 * shared close time; a click or a clear request ends in the same fade-out. The SMS variant fills
 * in number and date first, then takes the same path. m_shown stays true until the fade-out has
 * finished, which lets a message arriving in between start the fade-in again.
 */
#include "NotifyWindow.h"

#include "ui_SMSNotifyWindow.h"
#include "core/QXCVLStrings.h"

#include "corvilo/paths.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace cvl {

// --- background ----------------------------------------------------------------------------------

NotifyBox::NotifyBox(QWidget* parent) : QWidget(parent) {}

void NotifyBox::drawNotifyBadge(QPainter& painter, const QRectF& rect, const QColor& colour, bool fill, double radius)
{
    // Truncates to whole pixels so that the edges stay on the pixel grid.
    const QRectF r(int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill) {
        painter.fillPath(path, colour);
    } else {
        QPen pen(colour, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.strokePath(path, pen);
    }
    painter.restore();
}

void NotifyBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The 2-pixel pen is centred on the widget's edge, so its inner half covers one pixel. The
    // fill is inset by that pixel and meets the outline without darkening it.
    drawNotifyBadge(painter, rect(), Qt::white, false, 9.0);
    QColor black(Qt::black);
    black.setAlphaF(0.55f);
    drawNotifyBadge(painter, QRectF(rect()).adjusted(1, 1, -1, -1), black, true, 9.0);
}

// --- the bubble ----------------------------------------------------------------------------------

NotifyWindow::NotifyWindow(corvilo::Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_clock(clock),
      m_fadeIn(clock.createTimer()),
      m_fadeOutTimer(clock.createTimer()),
      m_activateTimer(clock.createTimer())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // From 0, steps of 0.06 pass 1.0 at the 17th tick (1.02); the 18th stops the timer and sets
    // exactly 1.0, about 0.72 s in all.
    m_fadeIn->setCallback([this] {
        if (m_alpha < 1.0) {
            setAlpha(m_alpha + 0.06);
            return;
        }
        m_fadeIn->stop();
        setAlpha(1.0);
    });
    // From 1.0, steps of 0.09 reach -0.08 at the 12th tick, and the 13th hides the window. A
    // fade-out that interrupts a fade-in starts at the opacity reached so far and is shorter.
    m_fadeOutTimer->setCallback([this] {
        if (m_alpha > 0.0) {
            setAlpha(m_alpha - 0.09);
            return;
        }
        m_fadeOutTimer->stop();
        hide();
        m_shown = false;
    });
    m_activateTimer->setCallback([this] {
        if (m_activate)
            m_activate();
    });
}

NotifyWindow::~NotifyWindow() = default;

int NotifyWindow::displaySeconds(unsigned attributes)
{
    static constexpr std::pair<unsigned, int> kTimes[] = {
        {0x20, 1}, {0x40, 5}, {0x80, 10}, {0x100, 20}, {0x200, 30}, {0x400, 60}, {0x800, 120}, {0x1000, 300},
    };
    // The lowest set bit wins: 0xC0 holds both 0x40 and 0x80 and gives 5 seconds.
    for (const auto& [bit, seconds] : kTimes)
        if (attributes & bit)
            return seconds;
    return 0;
}

void NotifyWindow::setAlpha(double alpha)
{
    // m_alpha keeps the unclamped value, because the fade callbacks compare it with their limits;
    // the window gets the clamped one.
    m_alpha = alpha;
    setWindowOpacity(std::clamp(alpha, 0.0, 1.0));
}

void NotifyWindow::showMessage(const QString& text)
{
    // The size follows the new text.
    if (m_msgField)
        m_msgField->setText(text);
    // Has to come before move(), which uses the new width to align the right edge.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: an area from 0 to 1439 and a
        // width of 300 give x = 1140.
        move(visible.right() + 1 - width(), visible.top() + int(yOffset()));
    }
    // A bubble that is visible or still fading in just takes the new text. One that is fading out
    // starts again from transparent.
    if (m_shown && !m_fadeOutTimer->isActive())
        return;
    m_fadeOutTimer->stop();
    m_shown = true;
    setAlpha(0.0);
    show();
    raise();
    m_fadeIn->start(corvilo::Millis(kFadeStepMs), true);
}

void NotifyWindow::sendMessageBubble(const QString& text, unsigned attributes)
{
    showMessage(text);
    m_closeOnClick = attributes & kCloseOnClick;
    m_activateBMCOnClick = attributes & kActivateOnClick;
    if (const int seconds = displaySeconds(attributes)) {
        // The close time is shared by the running timers, so a later timed message also postpones
        // the timers of earlier ones.
        m_closeTime = m_clock.now().addSecs(seconds);
        // Finished timers are removed here and not in their own callback, where destroying the
        // timer would destroy the lambda while it runs.
        std::erase_if(m_closeTimers, [](const std::unique_ptr<corvilo::Timer>& t) { return !t->isActive(); });
        auto timer = m_clock.createTimer();
        corvilo::Timer* raw = timer.get();
        timer->setCallback([this, raw] {
            // A close time cleared to "pending, now" closes at this tick.
            if (m_closeTime.isValid() && m_clock.now() <= m_closeTime)
                return;
            raw->stop();
            fadeOut();
        });
        timer->start(corvilo::Millis(kCloseCheckMs), true);
        m_closeTimers.push_back(std::move(timer));
    }
}

void NotifyWindow::clearMessageBubble()
{
    const bool pending = std::any_of(m_closeTimers.begin(), m_closeTimers.end(),
                                     [](const std::unique_ptr<corvilo::Timer>& t) { return t->isActive(); });
    // With a timer running, the cleared close time makes its next tick start the fade-out, at most
    // about 500 ms later. Without one the fade starts at once.
    if (pending) {
        m_closeTime = QDateTime();
        return;
    }
    fadeOut();
}

void NotifyWindow::fadeOut()
{
    if (!m_shown)
        return;
    // Both fades write m_alpha, so the fade-in has to stop first.
    m_fadeIn->stop();
    if (!m_fadeOutTimer->isActive())
        m_fadeOutTimer->start(corvilo::Millis(kFadeStepMs), true);
}

void NotifyWindow::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (m_activateBMCOnClick)
        m_activateTimer->start(corvilo::Millis(kActivateDelayMs), false);
    if (m_closeOnClick) {
        qDebug().noquote() << "closeOnClick";
        clearMessageBubble();
    }
}

// --- the new-SMS bubble --------------------------------------------------------------------------

NotifySMSWindow::NotifySMSWindow(corvilo::Clock& clock, QWidget* parent)
    : NotifyWindow(clock, parent), m_ui(std::make_unique<Ui::SMSNotifyWindow>())
{
    m_ui->setupUi(this);
    setMessageField(m_ui->msgField);
    const QPixmap image(corvilo::paths::shareDir() + QStringLiteral("/SMS/SMS_Open.tiff"));
    if (!image.isNull())
        m_ui->imageView->setPixmap(image);
    m_ui->title->setText(L("New SMS"));
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().addMessageSMSObserver(this);
}

NotifySMSWindow::~NotifySMSWindow()
{
    // The relay was given a pointer to this window, which must be withdrawn before the window
    // goes.
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().removeMessageSMSObserver(this);
}

QString NotifySMSWindow::formatDate(const QDateTime& date)
{
    return QLocale::system().toString(date.toLocalTime(), QStringLiteral("dd. MMMM yyyy, HH:mm:ss"));
}

void NotifySMSWindow::sendMessageSMS(const QString& text, const QDateTime& date, const QString& number,
                                     unsigned attributes)
{
    // Number and date are set before the bubble is shown, since showing it adjusts the size to the
    // contents.
    m_ui->number->setText(number);
    m_ui->date->setText(formatDate(date.isValid() ? date : QDateTime::currentDateTime()));
    sendMessageBubble(text, attributes);
}

}  // namespace cvl
