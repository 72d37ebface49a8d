// The toolbar-style scaled image button: drawn on a capsule background cut from one template
// image ("Capsule-Template" among the library's images, or an alternate image set on the
// button), with looks for pressed, mouse over, normal and disabled, as a whole capsule or the
// first, inner or last segment of a row of joined buttons.
//
// The direction and image alignment word comes from the dynamic property
// "ToolbarButtonDirectionKey" (as a .ui file sets it), else from the button's tag.
#pragma once

#include "QXControls/NSScaledImageButton.h"

#include <QList>
#include <QVariant>

class QXCONTROLS_EXPORT NSToolbarImageButton : public NSScaledImageButton {
    Q_OBJECT

public:
    static constexpr const char kDirectionKey[] = "ToolbarButtonDirectionKey";
    static constexpr const char kTemplateName[] = "Capsule-Template";

    // Directions.
    enum { Capsule = 0, FirstSegment = 1, LastSegment = 2, InnerSegment = 3, NoBackground = 9 };
    // Looks (the template's rows from the bottom, five pieces each).
    enum { StatePressed = 0, StateMouseOver = 5, StateNormal = 10, StateDisabled = 15 };

    explicit NSToolbarImageButton(QWidget* parent = nullptr);

    int buttonDirection() const { return m_direction & 0x0F; }
    void setButtonDirection(int direction);
    int imageAlign() const { return (m_direction >> 4) & 0x0F; }
    void setImageAlign(int align);
    // The whole word: bits 0 to 3 the direction, bits 4 to 7 the alignment.
    unsigned directionWord() const { return static_cast<unsigned>(m_direction); }

    QVariant valueForKey(const QString& key) const;
    void setValueForKey(const QVariant& value, const QString& key);

    // Loads the template from the library's images when there are no pieces yet.
    void checkBackGround();
    // Cuts a template of positive size into pieces, unless pieces exist already.
    void setAlternateImage(const QPixmap& image) override;
    // Nothing while pieces exist; the button's own alternate image otherwise.
    QPixmap alternateImage() const override;
    const QList<QPixmap>& pieces() const { return m_pieces; }
    // Cutting a template: the 20 pieces of 4 rows, rows counted from the bottom edge.
    static QList<QPixmap> cutTemplate(const QPixmap& templ);

    int getButState() const;
    bool customBackGround() const override;
    QRectF calculateImageFrame(const QRectF& rect) const override;

    // One piece of the background: its number and where it is drawn.
    struct PiecePlacement {
        int piece;
        QRect rect;
    };
    // The background for a look, by direction (empty without a custom background).
    QList<PiecePlacement> backgroundFor(int state) const;
    void drawBackGround(QPainter& painter, int state);

    // The button follows the mouse (what a tracking rectangle gave).
    bool isTracking() const { return m_tracking; }
    bool inTrack() const { return m_inTrack; }
    void updateTrackingRect();

    void awakeFromNib() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public:
    void setTag(int tag) override;

private:
    QList<PiecePlacement> threePieces(int left, int middle, int right) const;
    void setDirectionWord(int word);

    QList<QPixmap> m_pieces;
    QPixmap m_offeredTemplate;  // the last template set, cut again by awakeFromNib
    int m_direction = 0;
    bool m_tracking = false;
    bool m_inTrack = false;
};
