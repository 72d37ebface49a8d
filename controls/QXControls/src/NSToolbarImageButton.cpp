/*
 * Draws a toolbar button whose background is cut from a template image and laid out in three
 * parts, so that neighbouring buttons can join into one strip. The direction word picks the end
 * pieces, and the button's state picks the group they come from. setAlternateImage takes in the
 * template and hides it from the base class; paintEvent then goes through getButState and
 * backgroundFor before the cell draws on top. Hover works only while m_tracking is set, so that
 * flag is refreshed when parent, direction or visibility changes.
 */
#include "QXControls/NSToolbarImageButton.h"

#include "QXControls/QXDrawing.h"

#include <QDynamicPropertyChangeEvent>
#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

QString imageResource(const QString& name)
{
    return QStringLiteral(":/QXControls/") + name;
}

}  // namespace

NSToolbarImageButton::NSToolbarImageButton(QWidget* parent) : NSScaledImageButton(parent)
{
    checkBackGround();
    updateTrackingRect();
}

void NSToolbarImageButton::setDirectionWord(int word)
{
    m_direction = word;
    updateTrackingRect();
    update();
}

// The low four bits hold the direction and the next four the alignment, and both setters leave the
// other bits alone. On a word of 0x21, direction 3 gives 0x23 and alignment 3 gives 0x31.
void NSToolbarImageButton::setButtonDirection(int direction)
{
    setDirectionWord((m_direction & ~0x0F) | (direction & 0x0F));
}

void NSToolbarImageButton::setImageAlign(int align)
{
    setDirectionWord((m_direction & ~0xF0) | ((align & 0x0F) << 4));
}

QVariant NSToolbarImageButton::valueForKey(const QString& key) const
{
    if (key == QLatin1String(kDirectionKey))
        return QVariant::fromValue(directionWord());
    return property(key.toUtf8().constData());
}

void NSToolbarImageButton::setValueForKey(const QVariant& value, const QString& key)
{
    // This writes the word directly and sets no property, so a later setTag still replaces it
    // while the property is unset.
    if (key == QLatin1String(kDirectionKey))
        setDirectionWord(value.toInt());
    else
        setProperty(key.toUtf8().constData(), value);
}

void NSToolbarImageButton::setTag(int tag)
{
    NSScaledImageButton::setTag(tag);
    // The tag gives the direction when the key is absent.
    if (!property(kDirectionKey).isValid())
        setDirectionWord(tag);
}

bool NSToolbarImageButton::event(QEvent* e)
{
    if (e->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
        if (name == kDirectionKey) {
            const QVariant v = property(kDirectionKey);
            // Removing the property sends this event too, with an invalid value, and the tag takes
            // over again.
            setDirectionWord(v.isValid() ? v.toInt() : tag());
        }
    } else if (e->type() == QEvent::ParentChange) {
        updateTrackingRect();
    }
    return NSScaledImageButton::event(e);
}

// Walks the template from the bottom row up and left to right, which fixes the piece indexes used
// by backgroundFor. One pixel line under each row is left out. A 50 x 84 template gives pieces of
// 10 x 20 in rows starting at y = 63, 42, 21 and 0, so pieces 0 to 4 are the bottom row.
QList<QPixmap> NSToolbarImageButton::cutTemplate(const QPixmap& templ)
{
    QList<QPixmap> pieces;
    const double W = templ.width();
    const double H = templ.height();
    if (W <= 0 || H <= 0)
        return pieces;
    const double pw = W / 5;
    const double ph = H / 4 - 1;
    for (double y = 1; y < H; y += ph + 1) {
        for (double x = 0; x < W; x += pw) {
            // y counts from the bottom edge; the image's rows count from the top.
            const QRectF source(x, H - y - ph, pw, ph);
            pieces.append(templ.copy(source.toRect()));
        }
    }
    return pieces;
}

void NSToolbarImageButton::setAlternateImage(const QPixmap& image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return;
    // Kept even when pieces exist already, so that awakeFromNib can cut the latest image given.
    m_offeredTemplate = image;
    if (!m_pieces.isEmpty())
        return;
    m_pieces = cutTemplate(image);
    // The template is never shown as an alternate image.
    NSScaledImageButton::setAlternateImage(QPixmap());
}

QPixmap NSToolbarImageButton::alternateImage() const
{
    return m_pieces.isEmpty() ? NSScaledImageButton::alternateImage() : QPixmap();
}

void NSToolbarImageButton::checkBackGround()
{
    if (!m_pieces.isEmpty())
        return;
    const QString path = imageResource(QLatin1String(kTemplateName));
    if (QFile::exists(path))
        setAlternateImage(QPixmap::fromImage(qxcontrols::imageFromFile(path)));
}

int NSToolbarImageButton::getButState() const
{
    if (!isEnabled())
        return StateDisabled;
    if (isDown())
        return StatePressed;
    if (m_inTrack)
        return StateMouseOver;
    return StateNormal;
}

bool NSToolbarImageButton::customBackGround() const
{
    return !m_pieces.isEmpty() && buttonDirection() != NoBackground;
}

// Insets the frame, then for a positive alignment a shrinks it to multiples of 2^a and centres the
// result. A 32 x 30 rect at the origin with a = 2 is inset to 30 x 26, then becomes 28 x 24 at (2,
// 3).
QRectF NSToolbarImageButton::calculateImageFrame(const QRectF& rect) const
{
    const QRectF inset = rect.adjusted(1, 2, -1, -2);
    const int a = imageAlign();
    if (a <= 0)
        return inset;
    const double step = std::pow(2.0, a);
    const double w = std::floor(inset.width() / step) * step;
    const double h = std::floor(inset.height() / step) * step;
    return QRectF(inset.x() + (inset.width() - w) / 2, inset.y() + (inset.height() - h) / 2, w, h);
}

QList<NSToolbarImageButton::PiecePlacement> NSToolbarImageButton::threePieces(int left, int middle, int right) const
{
    const int W = width();
    const int H = height();
    auto pieceWidth = [this](int n) { return n < m_pieces.size() ? m_pieces[n].width() : 0; };
    const int lw = pieceWidth(left);
    const int mw = W - 2 * pieceWidth(middle);
    QList<PiecePlacement> out;
    if (left < m_pieces.size())
        out.append({left, QRect(0, 0, lw, H)});
    if (middle < m_pieces.size())
        out.append({middle, QRect(lw, 0, mw, H)});
    if (right < m_pieces.size())
        out.append({right, QRect(lw + mw, 0, pieceWidth(right), H)});
    return out;
}

// The state value is itself the index of the first piece in its group. Offsets 0 and 4 are the
// free left and right ends, 3 and 1 the left and right ends that meet a neighbour, and 2 the
// stretched middle.
QList<NSToolbarImageButton::PiecePlacement> NSToolbarImageButton::backgroundFor(int s) const
{
    if (!customBackGround())
        return {};
    switch (buttonDirection()) {
    case Capsule:
        return threePieces(s, s + 2, s + 4);
    case FirstSegment:
        return threePieces(s, s + 2, s + 1);
    case LastSegment:
        return threePieces(s + 3, s + 2, s + 4);
    case InnerSegment:
        return threePieces(s + 3, s + 2, s + 1);
    default:
        return {};
    }
}

void NSToolbarImageButton::drawBackGround(QPainter& painter, int state)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    for (const PiecePlacement& p : backgroundFor(state)) {
        const QPixmap& piece = m_pieces[p.piece];
        painter.drawPixmap(p.rect, piece, piece.rect());
    }
    painter.restore();
}

void NSToolbarImageButton::paintEvent(QPaintEvent*)
{
    checkBackGround();
    QPainter painter(this);
    if (customBackGround())
        drawBackGround(painter, getButState());
    cell().drawInteriorWithFrame(painter, QRectF(rect()));
}

void NSToolbarImageButton::updateTrackingRect()
{
    m_tracking = parentWidget() && buttonDirection() != NoBackground && !isHidden();
    if (!m_tracking && m_inTrack) {
        m_inTrack = false;
        update();
    }
}

void NSToolbarImageButton::enterEvent(QEnterEvent* e)
{
    if (m_tracking) {
        // Hover starts only if the window is active on entry; activating it with the mouse already
        // inside waits for the next enter event.
        m_inTrack = window()->isActiveWindow();
        update();
    }
    NSScaledImageButton::enterEvent(e);
}

void NSToolbarImageButton::leaveEvent(QEvent* e)
{
    if (m_tracking) {
        m_inTrack = false;
        update();
    }
    NSScaledImageButton::leaveEvent(e);
}

void NSToolbarImageButton::resizeEvent(QResizeEvent* e)
{
    updateTrackingRect();
    NSScaledImageButton::resizeEvent(e);
}

void NSToolbarImageButton::showEvent(QShowEvent* e)
{
    updateTrackingRect();
    NSScaledImageButton::showEvent(e);
}

// A hide event also comes when just an ancestor is hidden, where isHidden() stays false, so the
// flags are cleared here directly.
void NSToolbarImageButton::hideEvent(QHideEvent* e)
{
    m_tracking = false;
    m_inTrack = false;
    NSScaledImageButton::hideEvent(e);
}

void NSToolbarImageButton::awakeFromNib()
{
    // The pieces must go first, since setAlternateImage cuts nothing while some exist.
    m_pieces.clear();
    NSScaledImageButton::awakeFromNib();
    // A template set before (as from a .ui file) wins over the library's own.
    if (!m_offeredTemplate.isNull())
        setAlternateImage(m_offeredTemplate);
    checkBackGround();
    QTimer::singleShot(120, this, [this] { updateTrackingRect(); });
}
