/*
 * Picks the screen a window belongs on, then shrinks and moves the window to fit there, frame
 * included. The anchor's screen comes first, then the window's own, then the primary one.
 */
#include "QXControls/QXWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace QXWindowPlacement {

QScreen* screenFor(const QWidget* window, const QWidget* anchor)
{
    if (anchor) {
        const QWidget* top = anchor->window();
        if (QScreen* s = QGuiApplication::screenAt(top->frameGeometry().center()))
            return s;
        if (QScreen* s = top->screen())
            return s;
    }
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

void keepOnScreen(QWidget* window, const QWidget* anchor)
{
    if (!window)
        return;
    QScreen* screen = screenFor(window, anchor ? anchor : window->parentWidget());
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame around the window, once it has one.
    const QRect inner = window->geometry();
    const QRect outer = window->isVisible() ? window->frameGeometry() : inner;
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect room = area.marginsRemoved(frame);

    QSize size = inner.size();
    // The minimum size wins over the room, so the window can stay larger than the room.
    size.setWidth(std::max(std::min(size.width(), room.width()), window->minimumWidth()));
    size.setHeight(std::max(std::min(size.height(), room.height()), window->minimumHeight()));
    if (size != inner.size())
        window->resize(size);

    QPoint at = inner.topLeft();
    // right() is the last pixel inside, hence the + 1: room from 0 to 1919 and a width of 400
    // allow x up to 1520. The left and top limits apply last, so an oversized window keeps its
    // top-left corner in view.
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - size.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - size.height())));
    // move() places the outer frame, while at is the inner corner: under a title bar of 30, an
    // inner y of 100 needs a move to 70.
    if (at != inner.topLeft())
        window->move(at - QPoint(frame.left(), frame.top()));
}

}  // namespace QXWindowPlacement
