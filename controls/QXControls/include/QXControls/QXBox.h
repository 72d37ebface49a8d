// A box filled with one colour, with rounded corners: the background of the status window and
// of the info plug-ins' views.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class QXCONTROLS_EXPORT QXBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor boxColor READ boxColor WRITE setBoxColor)
    Q_PROPERTY(double boxRadius READ boxRadius WRITE setBoxRadius)

public:
    explicit QXBox(QWidget* parent = nullptr);

    QColor boxColor() const { return m_boxColor; }
    void setBoxColor(const QColor& color);
    double boxRadius() const { return m_boxRadius; }
    void setBoxRadius(double radius);

    // A plain rectangle with radius 0; otherwise a rounded rectangle of the rect's size at the
    // origin.
    static QPainterPath getRoundedPathForRect(const QRectF& rect, double radius);

protected:
    // The whole box gets its rounded shape; a part of it is filled plainly.
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_boxColor = Qt::transparent;
    double m_boxRadius = 0;
};
