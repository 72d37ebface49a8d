// The pieces the product's controls draw with: a two-colour linear gradient, the rounded
// rectangle, the library's image lookup and text over a one-point shadow.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineF>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// Fills at angle 0 (start colour at the left edge), 90 (from the rectangle's y edge to y + h)
// and -90 (from y + h to y). The points are in the painter's coordinates, whose y grows
// downward: 90 puts the start colour at the top edge, -90 at the bottom edge.
class QXCONTROLS_EXPORT QXGradient {
public:
    QXGradient(const QColor& start, const QColor& end);
    static QXGradient gradientWithStartColor(const QColor& start, const QColor& end) { return {start, end}; }

    // The gradient's two points; none, after the warning "Warning! Wrong angle", for another angle.
    static std::optional<QLineF> pointsFor(const QRectF& rect, double angle);
    // False when nothing was drawn (a wrong angle).
    bool fillRect(QPainter& painter, const QRectF& rect, double angle) const;
    bool fillPath(QPainter& painter, const QPainterPath& path, double angle) const;

    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }

private:
    QColor m_start;
    QColor m_end;
};

namespace qxcontrols {

// A grey level v (0..1) with an alpha.
inline QColor white(double v, double alpha = 1.0) { return QColor::fromRgbF(v, v, v, alpha); }

// The radius a rounded rectangle is drawn with: at most half the shorter side.
QXCONTROLS_EXPORT double roundRectRadius(const QRectF& rect, double radius);
// A closed rectangle with four quarter-circle corners.
QXCONTROLS_EXPORT QPainterPath bezierPathWithRoundRectInRect(const QRectF& rect, double radius);
// A rectangle whose four corners are rounded by `radius` (the window and panel outlines).
QXCONTROLS_EXPORT QPainterPath roundedClippingPath(const QRectF& rect, double radius);

// The image at base, or at base with ".tiff", ".png" or ".gif" (the first that reads); a null
// pixmap when there is none.
QXCONTROLS_EXPORT QPixmap imageAtBase(const QString& base);
// The same for an image built into the program (a ":/" resource): read once and kept.
QXCONTROLS_EXPORT QPixmap builtInImage(const QString& base);

// The library's image of that name (with or without its extension), loaded once and kept for
// the next lookup; a null pixmap when the library holds none.
QXCONTROLS_EXPORT QPixmap frameworkImageNamed(const QString& name);

// The image in that file, read by the format its suffix names; a file whose suffix names no format
// (or another format than its content) is read by its content. Only the suffix's image plug-in is
// loaded, where a plain QPixmap(path) loads every installed plug-in to sniff the file.
QXCONTROLS_EXPORT QImage imageFromFile(const QString& path);

// Draws text over a one-point shadow below it.
QXCONTROLS_EXPORT void drawEtchedText(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                                      const QColor& textColor, const QColor& shadowColor);

}  // namespace qxcontrols

// A label whose text is drawn over a one-point shadow (white unless set).
class QXCONTROLS_EXPORT QXEtchedText : public QLabel {
    Q_OBJECT
public:
    explicit QXEtchedText(QWidget* parent = nullptr);
    explicit QXEtchedText(const QString& text, QWidget* parent = nullptr);
    void setShadowColor(const QColor& color);
    QColor shadowColor() const { return m_shadowColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_shadowColor = Qt::white;
};
