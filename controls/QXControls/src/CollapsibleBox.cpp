/*
 * Switches a box between two sizes by swapping its current size with a remembered one, and slides
 * a view's neighbours along when it changes height. setExpanded makes the swap and hands the new
 * size to setFrameSize, which jumps there, animates, or leaves the movement to a delegate. The
 * target rectangle keeps the box's top-left corner. A second view type passes changes of its own
 * frame on to its window.
 */
#include "QXControls/CollapsibleBox.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

CollapsibleBox::CollapsibleBox(QWidget* parent) : CollapsibleBox(QRect(), parent) {}

CollapsibleBox::CollapsibleBox(const QRect& frame, QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    if (frame.isValid())
        setGeometry(frame);
    m_otherFrameSize = QSize(frame.width(), kCollapsedHeight);
}

void CollapsibleBox::setExpanded(bool flag, bool animate)
{
    if (m_expanded == flag)
        return;
    m_expanded = flag;
    // The stored size must be read before size() overwrites it. With 200 x 150 on screen and 200 x
    // 20 stored, the box goes to 200 x 20 and keeps 200 x 150 for the way back.
    const QSize target = m_otherFrameSize;
    m_otherFrameSize = size();
    Q_EMIT expandedChanged(flag);
    setFrameSize(target, animate);
}

QRect CollapsibleBox::frameForNewSizePinnedToTopLeft(const QSize& size) const
{
    // Child widgets grow downward: the top-left corner is the frame's position.
    return QRect(geometry().topLeft(), size);
}

void CollapsibleBox::setFrameSizeWithPinningToTopLeft(const QSize& size)
{
    // Children keep their offsets from the top edge, so the content stays at the top.
    setGeometry(frameForNewSizePinnedToTopLeft(size));
}

void CollapsibleBox::setFrameSize(const QSize& size, bool animate)
{
    if (!animate) {
        const QRect old = geometry();
        setFrameSizeWithPinningToTopLeft(size);
        // A shrinking box uncovers part of its old rectangle, which the parent has to repaint.
        if (parentWidget())
            parentWidget()->update(old);
        update();
        return;
    }
    const QRect target = frameForNewSizePinnedToTopLeft(size);
    if (m_animationDelegate) {
        bool animateHere = true;
        // asked is false when the delegate has no such method, and the box then animates itself.
        // An answer of false leaves the movement to the delegate.
        const bool asked = QMetaObject::invokeMethod(m_animationDelegate, "collapsibleBox", Qt::DirectConnection,
                                                     Q_RETURN_ARG(bool, animateHere), Q_ARG(CollapsibleBox*, this),
                                                     Q_ARG(QRect, target), Q_ARG(bool, m_expanded));
        if (asked && !animateHere)
            return;
    }
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(geometry());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

NSCollapsButton* CollapsibleBox::searchCollapsButton(QWidget* view)
{
    if (!view)
        return nullptr;
    if (auto* button = qobject_cast<NSCollapsButton*>(view))
        return button;
    for (QObject* child : view->children()) {
        if (auto* sub = qobject_cast<QWidget*>(child)) {
            if (NSCollapsButton* found = searchCollapsButton(sub))
                return found;
        }
    }
    return nullptr;
}

void CollapsibleBox::stdAnimateViewAndSiblings(QWidget* view, const QRect& target)
{
    if (!view)
        return;
    const QRect old = view->geometry();
    // The travel of the bottom edge: a view at y 10 shrinking from height 50 to 20 gives 30 - 60 =
    // -30, so what lies below moves up by 30.
    const int dy = (target.y() + target.height()) - (old.y() + old.height());
    auto* group = new QParallelAnimationGroup(view);
    auto add = [group](QWidget* w, const QRect& to) {
        auto* a = new QPropertyAnimation(w, "geometry", group);
        a->setDuration(kAnimationMs);
        a->setStartValue(w->geometry());
        a->setEndValue(to);
        group->addAnimation(a);
    };
    add(view, target);
    if (QWidget* parent = view->parentWidget()) {
        for (QObject* child : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            if (!sibling || sibling == view || sibling->isWindow())
                continue;
            const QRect g = sibling->geometry();
            // Lying below the view: its bottom edge lower than the view's.
            if (g.y() + g.height() > old.y() + old.height())
                add(sibling, g.translated(0, dy));
        }
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void NSWindowResizeView::setFrame(const QRect& frame)
{
    // Resizing the window can lay this view out again; the flag drops such nested calls.
    if (m_inBlockDraw)
        return;
    m_inBlockDraw = true;
    const QRect old = geometry();
    const int dx = frame.x() - old.x();
    const int dy = frame.y() - old.y();
    setGeometry(frame);
    // The window grows or shrinks at its left and bottom edges.
    if (QWidget* w = window(); w && w != this) {
        // Taking dx off the width keeps the right edge still: dx = -10 moves the left edge out and
        // widens the window by 10.
        const QRect g = w->geometry();
        w->setGeometry(g.x() + dx, g.y(), g.width() - dx, g.height() + dy);
    }
    m_inBlockDraw = false;
}
