// A small frameless window that floats on top and shows a line of text and a progress row of
// level bars on a translucent rounded box. It opens by growing out of a 20 x 10 stub and
// closes by shrinking back into it, its top edge staying in place.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QXBox;
class QXLevelIndicator;

class QXCONTROLS_EXPORT QXStatusWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStubWidth = 20;
    static constexpr int kStubHeight = 10;

    // A frameless tool window on top, whatever else; its full size is the rectangle's.
    explicit QXStatusWindow(const QRect& contentRect, QWidget* parent = nullptr);

    QSize maxSize() const { return m_extendedSize; }
    // The frame to animate to: grown to the full size for a negative direction, the stub
    // otherwise; left and top edges stay.
    QRect updateFrameWithDirection(int direction) const;

    // Shows the window and grows it to its full size.
    void makeKeyAndOrderFront();
    bool isAnimating() const;
    void setAnimationDuration(int ms) { m_durationMs = ms; }

Q_SIGNALS:
    // The window closes (after it has shrunk).
    void windowWillClose();

protected:
    // A close shrinks the window into its stub first, then closes it.
    void closeEvent(QCloseEvent* event) override;

private:
    void animateTo(const QRect& frame);

    QSize m_extendedSize;
    QPointer<QPropertyAnimation> m_animation;
    int m_durationMs = 200;
    bool m_shrinking = false;
    bool m_shrunk = false;
};

class QXCONTROLS_EXPORT QXStatusWindowController : public QObject {
    Q_OBJECT

public:
    // Loads the window from its form "status_window": 20 bars (discrete, stretched, gap 5), a
    // grey half-transparent box of radius 10, the window collapsed to (0, 0, 20, 10).
    explicit QXStatusWindowController(QObject* parent = nullptr);
    ~QXStatusWindowController() override;

    QXStatusWindow* window() const { return m_window; }
    QXBox* statusBox() const { return m_statusBox; }
    QXLevelIndicator* statusProgress() const { return m_statusProgress; }
    QLabel* statusString() const { return m_statusString; }

    // Not owned. Told `statusWindowWillClose(QXStatusWindowController*)` when it has that
    // invokable.
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    QObject* delegate() const { return m_delegate; }

    void showWindow();
    void close();
    void updateStatusWith(const QString& text);
    // Lights that share of the bars (0 for a negative share, every bar above 1).
    void updateProgress(float fraction);

    Q_INVOKABLE void statusWindowWillClose(QXStatusWindowController* controller);

private:
    void windowWillClose();

    QXStatusWindow* m_window = nullptr;
    QXBox* m_statusBox = nullptr;
    QXLevelIndicator* m_statusProgress = nullptr;
    QLabel* m_statusString = nullptr;
    QPointer<QObject> m_delegate;
};
