// The view of a toolbar item: its image filling its area, a grey rounded background while the
// mouse is over it, a 0.3 s pressed look when clicked, and its action sent at the release over it.
// Its state changes only through enable() and disable(); its own setEnabled does nothing.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QXCONTROLS_EXPORT QXToolbarButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPressedLookMs = 300;
    static constexpr double kHoverRadius = 6.0;
    static QColor hoverColor() { return QColor::fromRgbF(0.5, 0.5, 0.5, 0.75); }

    explicit QXToolbarButton(QWidget* parent = nullptr);

    void setImage(const QPixmap& image);
    QPixmap image() const { return m_image; }
    // The action: a method of the target by name taking the button (or nothing).
    void setTarget(QObject* target) { m_target = target; }
    QObject* target() const { return m_target; }
    void setAction(const QByteArray& action) { m_action = action; }
    QByteArray action() const { return m_action; }

    void enable() { QWidget::setEnabled(true); }
    void disable() { QWidget::setEnabled(false); }
    // Ignored: only enable() and disable() change the state.
    void setEnabled(bool) {}

    bool haveMouse() const { return m_haveMouse; }
    bool isPressedLook() const { return m_mouseDown; }
    // The grey background is drawn now.
    bool showsHoverLook() const { return m_haveMouse && isEnabled() && !m_mouseDown; }

    // Clears the pressed look; with a release event, also ends the click (the action goes out
    // when the release lies inside the button).
    void mouseUp(QMouseEvent* event = nullptr);

Q_SIGNALS:
    // After the action was sent.
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void pressedLookEnded();
    void finishClick(const QPointF& releasePos);

    QPixmap m_image;
    QPointer<QObject> m_target;
    QByteArray m_action;
    bool m_haveMouse = false;
    bool m_mouseDown = false;
    bool m_tracking = false;                  // between a left press and its release
    std::optional<QPointF> m_pendingRelease;  // a release during the pressed look
    QTimer m_pressedTimer;
};
