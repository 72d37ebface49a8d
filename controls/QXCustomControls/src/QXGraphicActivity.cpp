/*
 * Keeps two bounded lists of values and paints them as line paths. continueGraphic appends and
 * trims; paintEvent has bezierPathForArray scale each list by its own maximum, so the heights of
 * the two curves can't be compared with each other. The capacity is set once and survives later
 * resizing. continueGraphic alone asks for no redraw, unlike the other functions that change the
 * lists or the mode.
 */
#include "QXCustomControls/QXGraphicActivity.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

QXGraphicActivity::QXGraphicActivity(QWidget* parent) : QWidget(parent) {}

QXGraphicActivity::QXGraphicActivity(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    m_countTics = static_cast<unsigned>(std::max(frame.width(), 0) / 2);
    // Keeps a later resize event from working out the capacity again.
    m_ticsFixed = true;
}

void QXGraphicActivity::resizeEvent(QResizeEvent* event)
{
    if (!m_ticsFixed) {
        m_countTics = static_cast<unsigned>(std::max(event->size().width(), 0) / 2);
        m_ticsFixed = true;
    }
    QWidget::resizeEvent(event);
}

void QXGraphicActivity::addGraphicActivityValue1(float first, float second)
{
    continueGraphic(1, first);
    continueGraphic(2, second);
    repaint();
}

void QXGraphicActivity::continueGraphic(unsigned series, float value)
{
    QList<float>* values = series == 1 ? &m_graphic1 : series == 2 ? &m_graphic2 : nullptr;
    if (!values)
        return;
    if (!m_ticsFixed) {
        m_countTics = static_cast<unsigned>(std::max(width(), 0) / 2);
        m_ticsFixed = true;
    }
    values->append(value);
    // Each call adds one value, so one removal is enough. With a capacity of 0 the new value
    // itself goes.
    if (static_cast<unsigned>(values->size()) > m_countTics)
        values->removeFirst();
}

void QXGraphicActivity::reset()
{
    m_graphic1.clear();
    m_graphic2.clear();
    update();
}

void QXGraphicActivity::setViewMode(int mode)
{
    m_viewMode = mode;
    update();
}

float QXGraphicActivity::getMaxFrom(const QList<float>& values)
{
    // Starting at 0 means negative values never count and the result is never below 0.
    float m = 0;
    for (float v : values)
        m = std::max(m, v);
    return m;
}

QPainterPath QXGraphicActivity::bezierPathForArray(const QList<float>& values, const QRectF& rect, bool invert)
{
    QPainterPath path;
    const double m = getMaxFrom(values);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // A maximum of 0 (all values 0 or below) draws the base line.
        const double share = m > 0 ? values[i] / m : 0.0;
        // For 0, 5, 10 in a rect from y 1 to 20, the 5 has share 0.5 and lies at 20 - 9.5 = 10.5.
        // A negative value beside a positive maximum falls outside the base edge.
        const double y = invert ? rect.top() + share * rect.height() : rect.bottom() - share * rect.height();
        const QPointF p(2.0 * double(i), y);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

// Height 41 gives c = 20: the line at y 21, series 2 from 1 to 20 and series 1 from 22 to 41.
QXGraphicActivity::MirroredLayout QXGraphicActivity::mirroredLayout(const QSize& size)
{
    const int H = size.height();
    const double W = size.width();
    const int c = H / 2;  // the centre line, c from the bottom edge
    MirroredLayout l;
    l.centreY = H - c;
    // Series 2 from c + 1 to 2c above the bottom, series 1 from 0 to c - 1.
    l.series2 = QRectF(0, H - 2 * c, W, c - 1);
    l.series1 = QRectF(0, H - (c - 1), W, c - 1);
    return l;
}

void QXGraphicActivity::drawMirroredGraphicsInRect(QPainter& painter, const QRect& rect)
{
    const MirroredLayout l = mirroredLayout(rect.size());
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(QPointF(0, l.centreY), QPointF(rect.width(), l.centreY));
    painter.setPen(QPen(m_color2, 1));
    painter.drawPath(bezierPathForArray(m_graphic2, l.series2, false));
    painter.setPen(QPen(m_color1, 1));
    painter.drawPath(bezierPathForArray(m_graphic1, l.series1, true));
}

void QXGraphicActivity::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // White shaded by 3 %.
    painter.fillRect(rect(), QColor::fromRgbF(0.97f, 0.97f, 0.97f));
    painter.setBrush(Qt::NoBrush);
    // Series 1 is drawn last and covers series 2 where they cross. Unknown modes leave just the
    // background.
    if (m_viewMode == ModeOverlaid) {
        painter.setPen(QPen(m_color2, 1));
        painter.drawPath(bezierPathForArray(m_graphic2, QRectF(rect()), false));
        painter.setPen(QPen(m_color1, 1));
        painter.drawPath(bezierPathForArray(m_graphic1, QRectF(rect()), false));
    } else if (m_viewMode == ModeMirrored) {
        drawMirroredGraphicsInRect(painter, rect());
    }
}
