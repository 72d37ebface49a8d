// Two running series of values drawn as line graphs, one point every 2 pixels, either overlaid
// or mirrored around a centre line (series 2 rising above it, series 1 hanging below).
#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QWidget>

class __attribute__((visibility("default"))) QXGraphicActivity : public QWidget {
    Q_OBJECT

public:
    enum { ModeOverlaid = 1, ModeMirrored = 2 };

    // Keeps at most (initial width / 2) values per series; without a frame, the width at the
    // first resize event or the first value (after a form has set it) counts.
    explicit QXGraphicActivity(QWidget* parent = nullptr);
    explicit QXGraphicActivity(const QRect& frame, QWidget* parent = nullptr);

    unsigned countTics() const { return m_countTics; }
    const QList<float>& graphic1() const { return m_graphic1; }
    const QList<float>& graphic2() const { return m_graphic2; }

    // Appends to both series and redraws at once.
    void addGraphicActivityValue1(float first, float second);
    // Appends to series 1 or 2 (other numbers are ignored), dropping the oldest value beyond
    // countTics.
    void continueGraphic(unsigned series, float value);
    void reset();

    void setViewMode(int mode);
    int getViewMode() const { return m_viewMode; }
    QColor color1() const { return m_color1; }
    QColor color2() const { return m_color2; }
    void setColor1(const QColor& c) { m_color1 = c; }
    void setColor2(const QColor& c) { m_color2 = c; }

    static float getMaxFrom(const QList<float>& values);
    // Value i at x = 2i. Not inverted, values rise from the rect's bottom edge and the largest
    // touches its top; inverted, they hang from its top edge and the largest touches its
    // bottom. A series of zeros lies on its base edge.
    static QPainterPath bezierPathForArray(const QList<float>& values, const QRectF& rect, bool invert);

    // Where mode 2 puts the centre line (from the top) and the two series.
    struct MirroredLayout {
        double centreY;
        QRectF series2;
        QRectF series1;
    };
    static MirroredLayout mirroredLayout(const QSize& size);

    void drawMirroredGraphicsInRect(QPainter& painter, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    unsigned m_countTics = 0;
    bool m_ticsFixed = false;
    QList<float> m_graphic1;
    QList<float> m_graphic2;
    QColor m_color1 = QColor::fromRgbF(0, 1, 0);
    QColor m_color2 = QColor::fromRgbF(1, 0, 0);
    int m_viewMode = ModeMirrored;
};
