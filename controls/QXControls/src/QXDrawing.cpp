/*
 * Supplies shared drawing helpers: two-colour gradients, rounded paths, image loading and text
 * with a shadow. Filling a path with a gradient clips to the path and reuses the rectangle fill.
 * Image lookups run from frameworkImageNamed through the cache in builtInImage to imageAtBase,
 * which tries file suffixes, and imageFromFile, which decodes. QXEtchedText is a label that paints
 * through drawEtchedText.
 */
#include "QXControls/QXDrawing.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QtDebug>

#include <algorithm>

QXGradient::QXGradient(const QColor& start, const QColor& end) : m_start(start.toRgb()), m_end(end.toRgb()) {}

// Gives the line the gradient runs along: 0 is left to right, 90 top to bottom, -90 bottom to top.
// For a 100 x 40 rect at (10, 20), 90 runs from (10, 20) to (10, 60). Other angles yield nothing,
// and the fill then paints nothing and returns false.
std::optional<QLineF> QXGradient::pointsFor(const QRectF& r, double angle)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    if (angle == 0)
        return QLineF(x, y, x + w, y);
    if (angle == 90)
        return QLineF(x, y, x, y + h);
    if (angle == -90)
        return QLineF(x, y + h, x, y);
    qWarning("Warning! Wrong angle");
    return std::nullopt;
}

bool QXGradient::fillRect(QPainter& painter, const QRectF& rect, double angle) const
{
    const auto points = pointsFor(rect, angle);
    if (!points)
        return false;
    QLinearGradient gradient(points->p1(), points->p2());
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(1, m_end);
    painter.fillRect(rect, gradient);
    return true;
}

bool QXGradient::fillPath(QPainter& painter, const QPainterPath& path, double angle) const
{
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    const bool drawn = fillRect(painter, path.boundingRect(), angle);
    painter.restore();
    return drawn;
}

namespace qxcontrols {

// Limits the radius to half the shorter side so that opposite arcs can't overlap: 15 on a 100 x 20
// rect becomes 10.
double roundRectRadius(const QRectF& rect, double radius)
{
    const double half = std::min(rect.width(), rect.height()) / 2.0;
    return radius < half ? radius : half;
}

QPainterPath bezierPathWithRoundRectInRect(const QRectF& rect, double radius)
{
    const double r = roundRectRadius(rect, radius);
    const QRectF in = rect.adjusted(r, r, -r, -r);
    // Quarter arcs about the inner rectangle's corners, in drawing order around the outline.
    QPainterPath path;
    path.arcMoveTo(QRectF(in.left() - r, in.top() - r, 2 * r, 2 * r), 180);
    // Negative sweeps run clockwise. arcTo joins an arc to the one before with a straight line,
    // and closeSubpath adds the left side.
    path.arcTo(QRectF(in.left() - r, in.top() - r, 2 * r, 2 * r), 180, -90);
    path.arcTo(QRectF(in.right() - r, in.top() - r, 2 * r, 2 * r), 90, -90);
    path.arcTo(QRectF(in.right() - r, in.bottom() - r, 2 * r, 2 * r), 0, -90);
    path.arcTo(QRectF(in.left() - r, in.bottom() - r, 2 * r, 2 * r), 270, -90);
    path.closeSubpath();
    return path;
}

QPainterPath roundedClippingPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QImage imageFromFile(const QString& path)
{
    if (!QFile::exists(path))
        return {};
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (!format.isEmpty()) {
        QImageReader reader(path, format);
        // With detection off, the suffix alone picks the decoder. A file whose content doesn't
        // match its suffix fails here and goes to the detecting reader below.
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return QImageReader(path).read();
}

QPixmap imageAtBase(const QString& base)
{
    // The empty suffix comes first so that a base which already has its extension is found as
    // given.
    for (const QString& suffix : {QString(), QStringLiteral(".tiff"), QStringLiteral(".png"), QStringLiteral(".gif")}) {
        const QString path = base + suffix;
        if (!QFile::exists(path) || QFileInfo(path).isDir())
            continue;
        const QPixmap image = QPixmap::fromImage(imageFromFile(path));
        if (!image.isNull())
            return image;
    }
    return {};
}

QPixmap builtInImage(const QString& base)
{
    // Built-in images never change. Never freed: no pixmap may go after the application.
    static auto& kept = *new QHash<QString, QPixmap>;
    const auto found = kept.constFind(base);
    if (found != kept.constEnd())
        return *found;
    const QPixmap image = imageAtBase(base);
    // A failed load isn't stored, so the next call looks again.
    if (!image.isNull())
        kept.insert(base, image);
    return image;
}

QPixmap frameworkImageNamed(const QString& name) { return builtInImage(QStringLiteral(":/QXControls/") + name); }

void drawEtchedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QColor& textColor,
                    const QColor& shadowColor)
{
    painter.save();
    painter.setPen(shadowColor);
    painter.drawText(rect.translated(0, 1), flags, text);
    painter.setPen(textColor);
    painter.drawText(rect, flags, text);
    painter.restore();
}

}  // namespace qxcontrols

QXEtchedText::QXEtchedText(QWidget* parent) : QLabel(parent) {}

QXEtchedText::QXEtchedText(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void QXEtchedText::setShadowColor(const QColor& color)
{
    m_shadowColor = color;
    update();
}

// QLabel's own painting isn't called, so the text is drawn as a plain string. Multiplying by
// wordWrap() adds either the wrap flag or 0.
void QXEtchedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    qxcontrols::drawEtchedText(painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap * wordWrap(),
                               text(), palette().color(foregroundRole()), m_shadowColor);
}
