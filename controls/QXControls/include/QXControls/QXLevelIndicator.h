// A level shown as a row of image bars: lit bars with the skin's coloured image, unlit bars
// with a grey one. Styles: 1 discrete (every bar of the view's height), 2 rating (bars rising
// from half to full height, left to right); any other style paints a red area.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QPixmap>
#include <QWidget>

class QXCONTROLS_EXPORT QXLevelIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr const char kSkinImagePath[] = "/corvilo/Skin/LevelIndicator/ImageName";
    static constexpr const char kDefaultSelectedImage[] = "AquaBlueTransprent300.gif";
    static constexpr const char kGreyImage[] = "AquaGreyTransparent300.gif";

    enum { StyleDiscrete = 1, StyleRating = 2 };
    enum { ScaleAspect = 1, ScaleStretch = 2 };

    explicit QXLevelIndicator(QWidget* parent = nullptr);
    explicit QXLevelIndicator(const QRect& frame, QWidget* parent = nullptr);

    // An image of the library by name; null when the library has none of that name.
    static QPixmap frameworkImage(const QString& name);
    // The lit image's name: the skin's value, or the default when the repository has none.
    static QString selectedImageName();

    // None of the setters redraws.
    unsigned getMaxValue() const { return m_maxValue; }
    void setMaxValue(unsigned v) { m_maxValue = v; }
    unsigned getValue() const { return m_value; }
    int getStyle() const { return m_style; }
    void setStyle(int v) { m_style = v; }
    int getScaleType() const { return m_scaleType; }
    void setScaleType(int v) { m_scaleType = v; }
    unsigned getMinSpaceBetweenBars() const { return m_minSpaceBetweenBars; }
    void setMinSpaceBetweenBars(unsigned v) { m_minSpaceBetweenBars = v; }
    unsigned getMinBarWidth() const { return m_minBarWidth; }
    void setMinBarWidth(unsigned v) { m_minBarWidth = v; }
    const QPixmap& selectedImage() const { return m_selectedImage; }
    const QPixmap& greyImage() const { return m_greyImage; }

    // Stores the value and repaints at once the bars between the old and the new value (every
    // bar when the value is unchanged).
    void setValue(unsigned value);

    // The bars between which a value change repaints (inclusive).
    void calculateLeftThreshold(unsigned* left, unsigned* right) const;
    // Size of bar `index` in a view of `size`.
    QSize barSize(unsigned index, const QSize& size) const;
    QRect barRect(unsigned index) const;

    // One bar as drawn: its index, rectangle and whether it is lit.
    struct Bar {
        unsigned index;
        QRect rect;
        bool lit;
    };
    // Draws the view into `painter` over `rect` (the widget's size). Throws corvilo::QXException
    // "Incorrect scale type for level indicator" for a scale type other than 1 or 2.
    void drawRect(QPainter& painter, const QRect& rect);
    // The bars the last drawing painted.
    const QList<Bar>& lastDrawnBars() const { return m_lastDrawn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void init();
    void render(QPainter& painter, const QRect& rect, bool rating);
    void drawLevelBarInRect(QPainter& painter, const QRect& rect, bool selected);

    QPixmap m_selectedImage;
    QPixmap m_greyImage;
    unsigned m_minValue = 0;
    unsigned m_maxValue = 10;
    unsigned m_previousValue = 0;
    unsigned m_value = 0;
    int m_style = StyleDiscrete;
    int m_scaleType = ScaleAspect;
    unsigned m_minSpaceBetweenBars = 1;
    unsigned m_minBarWidth = 10;
    bool m_updateFlag = false;
    double m_k = 0;
    QList<Bar> m_lastDrawn;
};
