/*
 * Paints a plain coloured box: a repaint of the whole widget fills a rounded path, a partial one
 * fills just the given rectangle.
 */
#include "QXControls/QXBox.h"

#include <QPaintEvent>
#include <QPainter>

QXBox::QXBox(QWidget* parent) : QWidget(parent) {}

void QXBox::setBoxColor(const QColor& color)
{
    m_boxColor = color;
    update();
}

void QXBox::setBoxRadius(double radius)
{
    m_boxRadius = radius;
    update();
}

QPainterPath QXBox::getRoundedPathForRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (radius == 0) {
        path.addRect(rect);
        return path;
    }
    // The rounded path starts at (0, 0), which is also where the widget's own rect() lies.
    path.addRoundedRect(QRectF(QPointF(0, 0), rect.size()), radius, radius);
    return path;
}

void QXBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (event->rect() == rect()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(getRoundedPathForRect(QRectF(rect()), m_boxRadius), m_boxColor);
    } else {
        painter.fillRect(event->rect(), m_boxColor);
    }
}
