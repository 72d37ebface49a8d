/*
 * Draws buttons whose image scales with them, and enables them according to what their target
 * answers. Painting goes through a cell, which asks its button for image, title, image area and
 * pressed look. A click looks up the target and calls the action by name. Validation requests
 * travel as notifications: each button picks those meant for it, then validates now, later, or
 * disables itself. Radio buttons add an on/off value and clear their siblings when clicked. Set
 * targets and actions before AwakeScaledImageButtons, because waking a button validates it.
 */
#include "QXControls/NSScaledImageButton.h"

#include "Invoke.h"

#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

const QString kValidateNotify = QStringLiteral("ValidateScaledImageNotify");
const QString kDelayKey = QStringLiteral("Delay");

// Null stands for the system clock. A button reads this once, in its constructor, so a change
// reaches only buttons made later.
corvilo::Clock* g_defaultClock = nullptr;

void postValidation(QObject* object, double delay)
{
    QVariantMap info;
    // A delay of 0 is left out; the receiver reads a missing key as 0 and validates at once.
    if (delay != 0)
        info.insert(kDelayKey, delay);
    QXNotificationCenter::defaultCenter().post(kValidateNotify, object, info);
}

}  // namespace

// --- cell ---------------------------------------------------------------------------------

QPixmap NSScaledImageButtonCell::getImage() const
{
    auto* button = qobject_cast<NSScaledImageButton*>(m_control);
    if (!button)
        return m_control->icon().pixmap(m_control->iconSize());
    return button->imagePosition() == NSScaledImageButton::NoImage ? QPixmap() : button->image();
}

QString NSScaledImageButtonCell::getScaledButtonTitle() const
{
    auto* button = qobject_cast<NSScaledImageButton*>(m_control);
    if (button && button->imagePosition() == NSScaledImageButton::ImageOnly)
        return QString();
    return m_control->text();
}

QRectF NSScaledImageButtonCell::calculateImageFrame(const QRectF& rect) const
{
    auto* button = qobject_cast<NSScaledImageButton*>(m_control);
    return button ? button->calculateImageFrame(rect) : rect;
}

bool NSScaledImageButtonCell::customBackGround() const
{
    auto* button = qobject_cast<NSScaledImageButton*>(m_control);
    return button && button->customBackGround();
}

bool NSScaledImageButtonCell::drawHighlightState(QPainter& painter, const QRectF& rect) const
{
    auto* button = qobject_cast<NSScaledImageButton*>(m_control);
    return button && button->drawHighlightState(painter, rect);
}

QRectF NSScaledImageButtonCell::imageArea(const QRectF& frame, QRectF* titleRect) const
{
    const QString title = getScaledButtonTitle();
    // titleRect stays as it was; drawInteriorWithFrame draws no title in this case.
    if (title.isEmpty())
        return frame;
    // Rounded to a whole number, 16.4 to 16 and 16.5 to 17. With 16, a 40 x 40 frame leaves 40 x
    // 24 for an image above the title.
    const qreal th = std::floor(QFontMetricsF(m_control->font()).height() + 0.5);
    auto* button = qobject_cast<NSScaledImageButton*>(m_control);
    if (button && button->imagePosition() == NSScaledImageButton::ImageAbove) {
        // The title along the bottom edge, the image above it.
        if (titleRect)
            *titleRect = QRectF(frame.x(), frame.bottom() - th, frame.width(), th);
        return QRectF(frame.x(), frame.y(), frame.width(), frame.height() - th);
    }
    if (titleRect)
        *titleRect = frame;
    return frame;
}

QRectF NSScaledImageButtonCell::imageRectForFrame(const QRectF& frame) const
{
    const QPixmap image = getImage();
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return QRectF();
    const QRectF r = calculateImageFrame(imageArea(frame, nullptr));
    const qreal iw = image.width();
    const qreal ih = image.height();
    // The shape of the frame, not of the image, picks the side to fill. If calculateImageFrame
    // returns its input, a 10 x 10 image without a title gets 20 x 20 at y 10 in a 20 x 40 frame,
    // and 20 x 20 at x 10 in a 40 x 20 frame.
    if (frame.height() > frame.width()) {
        const qreal h = r.width() * ih / iw;
        return QRectF(r.x(), r.y() + (r.height() - h) / 2, r.width(), h);
    }
    const qreal w = r.height() * iw / ih;
    return QRectF(r.x() + (r.width() - w) / 2, r.y(), w, r.height());
}

qreal NSScaledImageButtonCell::imageOpacity() const
{
    return m_control->isEnabled() || customBackGround() ? 1.0 : 0.5;
}

void NSScaledImageButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) const
{
    QRectF titleRect;
    imageArea(frame, &titleRect);
    const QString title = getScaledButtonTitle();
    if (!title.isEmpty()) {
        painter.save();
        painter.setFont(m_control->font());
        painter.setPen(m_control->palette().color(m_control->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                  QPalette::ButtonText));
        painter.drawText(titleRect, Qt::AlignCenter, title);
        painter.restore();
    }
    const QRectF target = imageRectForFrame(frame);
    if (target.isEmpty())
        return;
    const QPixmap image = getImage();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(imageOpacity());
    painter.drawPixmap(target, image, QRectF(image.rect()));
    // drawHighlightState may paint its own pressed look and answer false, which skips the fade.
    // Otherwise the image is cut out of itself at 0.7, so an opaque pixel keeps 0.3 of its alpha.
    if (m_control->isDown() && drawHighlightState(painter, frame)) {
        // The pressed button shows a faded image.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.setOpacity(0.7);
        painter.drawPixmap(target, image, QRectF(image.rect()));
    }
    painter.restore();
}

// --- button -------------------------------------------------------------------------------

NSScaledImageButton::NSScaledImageButton(QWidget* parent)
    : QAbstractButton(parent), m_cell(this), m_clock(g_defaultClock ? g_defaultClock : &corvilo::Clock::system())
{
    connect(this, &QAbstractButton::clicked, this, [this] { sendAction(); });
    QPointer<NSScaledImageButton> self(this);
    // No sender is named here; MyValidateScaledImageNotify compares it with m_target at delivery,
    // so setTarget needs no new registration.
    QXNotificationCenter::defaultCenter().addObserver(this, kValidateNotify, nullptr,
                                                      [self](const QXNotification& n) {
        if (!self)
            return;
        if (QThread::currentThread() == self->thread()) {
            self->MyValidateScaledImageNotify(n);
            return;
        }
        // Widgets belong to their own thread, so a notification posted from another one is queued
        // with a copy of n. self is checked again because the button may be gone by then.
        QMetaObject::invokeMethod(self.data(), [self, n] {
            if (self)
                self->MyValidateScaledImageNotify(n);
        }, Qt::QueuedConnection);
    });
}

NSScaledImageButton::~NSScaledImageButton()
{
    QXNotificationCenter::defaultCenter().removeObserver(this);
}

void NSScaledImageButton::setDefaultClock(corvilo::Clock* clock)
{
    g_defaultClock = clock;
}

void NSScaledImageButton::setImage(const QPixmap& image)
{
    m_image = image;
    UpdateImage(image);
    update();
}

void NSScaledImageButton::setAlternateImage(const QPixmap& image)
{
    m_alternateImage = image;
    update();
}

void NSScaledImageButton::setImagePosition(int position)
{
    m_imagePosition = position;
    update();
}

void NSScaledImageButton::setTarget(QObject* target)
{
    // Without this, the end of an earlier target would clear the new one.
    disconnect(m_targetGone);
    m_target = target;
    if (target)
        m_targetGone = connect(target, &QObject::destroyed, this, [this] { m_target = nullptr; });
}

void NSScaledImageButton::setTag(int tag)
{
    m_tag = tag;
}

void NSScaledImageButton::setIntValue(int value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
}

void NSScaledImageButton::UpdateImage(const QPixmap&) {}

bool NSScaledImageButton::drawHighlightState(QPainter&, const QRectF&)
{
    return true;
}

QObject* NSScaledImageButton::targetForAction() const
{
    // A set target wins even if it lacks the method; ValidateButton then disables the button.
    // Without one, the nearest ancestor that has the method is taken.
    if (m_target)
        return m_target;
    for (QObject* o = parent(); o; o = o->parent()) {
        if (qxcontrols::respondsTo(o, m_action))
            return o;
    }
    return nullptr;
}

void NSScaledImageButton::awakeFromNib()
{
    if (!m_image.isNull())
        setImage(m_image);
    if (!m_alternateImage.isNull())
        setAlternateImage(m_alternateImage);
    UpdateTheButton();
    enableValidation();
}

void NSScaledImageButton::enableValidation()
{
    ValidateButton();
}

// Asks the narrower validator first, and the general one only if that is missing. With neither,
// having the action method is enough. A validator that returns no bool leaves the button disabled,
// since invoke then answers false.
void NSScaledImageButton::ValidateButton()
{
    QObject* t = targetForAction();
    bool enable = false;
    if (!t || !qxcontrols::respondsTo(t, m_action))
        enable = false;
    else if (qxcontrols::respondsTo(t, "validateScaledImageButton"))
        qxcontrols::invoke(t, "validateScaledImageButton", this, &enable);
    else if (qxcontrols::respondsTo(t, "validateUserInterfaceItem"))
        qxcontrols::invoke(t, "validateUserInterfaceItem", this, &enable);
    else
        enable = true;
    setEnabled(enable);
}

void NSScaledImageButton::DelayValidateButton(double seconds)
{
    // Finished timers are cleared here, on the next request, and not inside their own callback.
    // Requests do not replace each other: two delays give two validations.
    std::erase_if(m_delayed, [](const auto& t) { return !t->isActive(); });
    auto timer = m_clock->createTimer();
    timer->setCallback([this] { ValidateButton(); });
    timer->start(corvilo::Millis(std::llround(seconds * 1000.0)), false);
    m_delayed.push_back(std::move(timer));
}

void NSScaledImageButton::MyValidateScaledImageNotify(const QXNotification& notification)
{
    // A request without a sender reaches every button. One with a sender counts only for a target
    // given by setTarget, not for one found among the parents.
    if (notification.sender && notification.sender != static_cast<const void*>(m_target))
        return;
    const double delay = notification.userInfo.value(kDelayKey).toDouble();
    if (delay > 0)
        DelayValidateButton(delay);
    else if (delay < 0)
        setEnabled(false);
    else
        ValidateButton();
}

void NSScaledImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_cell.drawInteriorWithFrame(painter, QRectF(rect()));
}

void NSScaledImageButton::sendAction()
{
    if (QObject* t = targetForAction())
        qxcontrols::invoke(t, m_action, this);
}

// --- radio button -------------------------------------------------------------------------

NSScaledRadioButton::NSScaledRadioButton(QWidget* parent) : NSScaledImageButton(parent) {}

bool NSScaledRadioButton::drawHighlightState(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(rect, QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.6f));
    painter.restore();
    // Tells drawInteriorWithFrame that the pressed look is done, so that it adds no fade.
    return false;
}

void NSScaledRadioButton::refreshRadios(QWidget* view)
{
    if (!view)
        return;
    // Only direct children are cleared; radios inside a nested widget keep their values.
    for (QObject* child : view->children()) {
        auto* radio = qobject_cast<NSScaledRadioButton*>(child);
        if (radio && radio != this)
            radio->setIntValue(0);
    }
}

QRectF NSScaledRadioButton::calculateImageFrame(const QRectF& rect) const
{
    // The sides are cut to multiples of 8 and the result centred: 40 x 40 becomes 38 x 32 after
    // the margins, then 32 x 32 at (4, 4).
    const QRectF inset = rect.adjusted(1, 4, -1, -4);
    const qreal w = std::floor(inset.width() / 8) * 8;
    const qreal h = std::floor(inset.height() / 8) * 8;
    return QRectF(inset.x() + (inset.width() - w) / 2, inset.y() + (inset.height() - h) / 2, w, h);
}

void NSScaledRadioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn before the cell, so that the shade of a selected radio lies behind the image.
    if (intValue() != 0)
        drawHighlightState(painter, QRectF(rect()));
    cell().drawInteriorWithFrame(painter, QRectF(rect()));
}

void NSScaledRadioButton::sendAction()
{
    // The action goes out first, so its handler still reads the values from before the click.
    NSScaledImageButton::sendAction();
    refreshRadios(parentWidget());
    setIntValue(1);
}

// --- functions ----------------------------------------------------------------------------

void ValidateScaledImageButtonsDelayed(QObject* object, float delay)
{
    postValidation(object, delay);
}

void ValidateScaledImageButtons(QObject* object)
{
    postValidation(object, 0);
}

void DisableScaledImageButtons(QObject* object)
{
    // Any negative delay means disable. A later validation can enable the buttons again, including
    // one already waiting on a timer.
    postValidation(object, -1);
}

NSScaledRadioButton* getSelectScaledRadioWithTag(QWidget* view, int tag)
{
    if (!view)
        return nullptr;
    for (QObject* child : view->children()) {
        // A child is tested before its own children, so among equal tags the first in this order
        // is returned. view itself is not tested.
        auto* radio = qobject_cast<NSScaledRadioButton*>(child);
        if (radio && radio->tag() == tag)
            return radio;
        if (auto* sub = qobject_cast<QWidget*>(child)) {
            if (NSScaledRadioButton* found = getSelectScaledRadioWithTag(sub, tag))
                return found;
        }
    }
    return nullptr;
}

void SelectScaledRadioWithTag(QWidget* view, int tag)
{
    // Sends no action and leaves the values of other radios alone.
    if (NSScaledRadioButton* radio = getSelectScaledRadioWithTag(view, tag))
        radio->setIntValue(1);
}

void AwakeScaledImageButtons(QWidget* root)
{
    if (!root)
        return;
    // findChildren returns descendants only, so the root needs its own test.
    if (auto* self = qobject_cast<NSScaledImageButton*>(root))
        self->awakeFromNib();
    for (NSScaledImageButton* button : root->findChildren<NSScaledImageButton*>())
        button->awakeFromNib();
}
