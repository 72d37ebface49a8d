// Image buttons whose image is scaled to the button keeping its proportions, dimmed while
// disabled, and enabled or disabled by asking their target whenever "ValidateScaledImageNotify"
// is posted on the local notification centre.
//
// Target and action: the target is a QObject, the action the name of one of its slots or
// invokables taking nothing or the button. Without a target the button's parents are asked, the
// nearest first. A target validates a button through an invokable
// `bool validateScaledImageButton(NSScaledImageButton*)` or, failing that,
// `bool validateUserInterfaceItem(NSScaledImageButton*)` (QObject* parameters do as well).
//
// A button takes part in validation from its creation; its owner calls awakeFromNib() (or
// AwakeScaledImageButtons() for a whole window) once target and action are wired, which
// validates it at once.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QAbstractButton>
#include <QPixmap>

#include <memory>
#include <vector>

class QPainter;
struct QXNotification;

namespace corvilo {
class Clock;
class Timer;
}  // namespace corvilo

class NSScaledImageButton;
class NSScaledRadioButton;

// The drawing of the family: title, fitted image, disabled and pressed looks.
class QXCONTROLS_EXPORT NSScaledImageButtonCell {
public:
    explicit NSScaledImageButtonCell(QAbstractButton* control) : m_control(control) {}

    // The image, or a null image when the image position is 0 (no image).
    QPixmap getImage() const;
    // The title, or an empty text when the image position is 1 (image only).
    QString getScaledButtonTitle() const;
    // The questions that go to an NSScaledImageButton control; for another control the
    // rectangle comes back unchanged and the answers are no.
    QRectF calculateImageFrame(const QRectF& rect) const;
    bool customBackGround() const;
    bool drawHighlightState(QPainter& painter, const QRectF& rect) const;

    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) const;

    // Where drawInteriorWithFrame puts the image for a cell frame (empty without an image), and
    // at what opacity.
    QRectF imageRectForFrame(const QRectF& frame) const;
    qreal imageOpacity() const;

private:
    QRectF imageArea(const QRectF& frame, QRectF* titleRect) const;

    QAbstractButton* m_control;
};

class QXCONTROLS_EXPORT NSScaledImageButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QPixmap image READ image WRITE setImage)
    Q_PROPERTY(QPixmap alternateImage READ alternateImage WRITE setAlternateImage)
    Q_PROPERTY(int imagePosition READ imagePosition WRITE setImagePosition)
    Q_PROPERTY(QByteArray action READ action WRITE setAction)
    Q_PROPERTY(int tag READ tag WRITE setTag)
    Q_PROPERTY(int intValue READ intValue WRITE setIntValue)

public:
    // Image positions: 0 no image, 1 image only, 2 left, 3 right, 4 below, 5 above the title,
    // 6 overlapping it.
    enum ImagePosition { NoImage = 0, ImageOnly = 1, ImageLeft, ImageRight, ImageBelow, ImageAbove, ImageOverlaps };

    explicit NSScaledImageButton(QWidget* parent = nullptr);
    ~NSScaledImageButton() override;

    // The clock of delayed validations for buttons created from now on (nullptr: the system's).
    static void setDefaultClock(corvilo::Clock* clock);
    void setClock(corvilo::Clock& clock) { m_clock = &clock; }

    QPixmap image() const { return m_image; }
    virtual void setImage(const QPixmap& image);
    virtual QPixmap alternateImage() const { return m_alternateImage; }
    virtual void setAlternateImage(const QPixmap& image);
    int imagePosition() const { return m_imagePosition; }
    void setImagePosition(int position);

    QObject* target() const { return m_target; }
    void setTarget(QObject* target);
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    int tag() const { return m_tag; }
    virtual void setTag(int tag);
    int intValue() const { return m_value; }
    virtual void setIntValue(int value);

    NSScaledImageButtonCell& cell() { return m_cell; }
    const NSScaledImageButtonCell& cell() const { return m_cell; }

    // The object that receives the action: the target, else the nearest parent that has it.
    QObject* targetForAction() const;

    // Set-up once the owner has wired target and action: images set again (a subclass sees
    // them), UpdateTheButton, then enableValidation.
    virtual void awakeFromNib();
    // Validates at once (the notification is observed from creation on).
    void enableValidation();
    void ValidateButton();
    void DelayValidateButton(double seconds);
    void MyValidateScaledImageNotify(const QXNotification& notification);

    // Hooks of the family.
    virtual void UpdateImage(const QPixmap& image);
    virtual bool doScaleTheImage() const { return true; }
    virtual bool customBackGround() const { return false; }
    // Draws the pressed look's background; answers whether the faded image overlay follows.
    virtual bool drawHighlightState(QPainter& painter, const QRectF& rect);
    virtual void UpdateTheButton() {}
    virtual QRectF calculateImageFrame(const QRectF& rect) const { return rect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The click: sends the action to its receiver.
    virtual void sendAction();

private:
    NSScaledImageButtonCell m_cell;
    QPixmap m_image;
    QPixmap m_alternateImage;
    int m_imagePosition = ImageOnly;
    QObject* m_target = nullptr;
    QMetaObject::Connection m_targetGone;
    QByteArray m_action;
    int m_tag = 0;
    int m_value = 0;
    corvilo::Clock* m_clock;
    std::vector<std::unique_ptr<corvilo::Timer>> m_delayed;
};

// A radio button; the radio buttons with the same parent form one group. The selected one
// sits on a grey field.
class QXCONTROLS_EXPORT NSScaledRadioButton : public NSScaledImageButton {
    Q_OBJECT

public:
    explicit NSScaledRadioButton(QWidget* parent = nullptr);

    bool drawHighlightState(QPainter& painter, const QRectF& rect) override;
    // Gives every other radio button among the direct children of `view` the value 0.
    void refreshRadios(QWidget* view);
    QRectF calculateImageFrame(const QRectF& rect) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void sendAction() override;
};

// Posts "ValidateScaledImageNotify" for `object`'s buttons (every button when null); a positive
// delay validates after that many seconds, a negative one disables at once.
QXCONTROLS_EXPORT void ValidateScaledImageButtonsDelayed(QObject* object, float delay);
QXCONTROLS_EXPORT void ValidateScaledImageButtons(QObject* object);
QXCONTROLS_EXPORT void DisableScaledImageButtons(QObject* object);
// The first radio button with `tag` in `view`'s tree of children, in order; nullptr when none.
QXCONTROLS_EXPORT NSScaledRadioButton* getSelectScaledRadioWithTag(QWidget* view, int tag);
// Gives that radio button the value 1; nothing when there is none.
QXCONTROLS_EXPORT void SelectScaledRadioWithTag(QWidget* view, int tag);
// awakeFromNib for every scaled image button in `root`'s tree.
QXCONTROLS_EXPORT void AwakeScaledImageButtons(QWidget* root);
