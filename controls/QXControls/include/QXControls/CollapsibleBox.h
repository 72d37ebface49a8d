// A box that switches between an expanded and a collapsed size with its top-left corner
// pinned, optionally animated (0.25 s), its content staying at the top. Each switch exchanges
// the current size and otherFrameSize.
//
// The animation delegate (not owned) may take the animation over: when it has the invokable
// `bool collapsibleBox(CollapsibleBox* box, QRect shouldAnimateToFrame, bool expanding)` and
// answers false, the box does not animate (the delegate does, for instance with
// stdAnimateViewAndSiblings).
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class NSCollapsButton;

class QXCONTROLS_EXPORT CollapsibleBox : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(QSize otherFrameSize READ otherFrameSize WRITE setOtherFrameSize)

public:
    static constexpr int kAnimationMs = 250;
    static constexpr int kCollapsedHeight = 38;

    // Expanded, with the collapsed size (the frame's width, 38).
    explicit CollapsibleBox(QWidget* parent = nullptr);
    explicit CollapsibleBox(const QRect& frame, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool flag) { setExpanded(flag, true); }
    void setExpanded(bool flag, bool animate);
    QSize otherFrameSize() const { return m_otherFrameSize; }
    void setOtherFrameSize(const QSize& size) { m_otherFrameSize = size; }

    QObject* animationDelegate() const { return m_animationDelegate; }
    void setAnimationDelegate(QObject* delegate) { m_animationDelegate = delegate; }

    // The current frame with the new size, its top edge in place.
    QRect frameForNewSizePinnedToTopLeft(const QSize& size) const;
    void setFrameSizeWithPinningToTopLeft(const QSize& size);
    void setFrameSize(const QSize& size, bool animate);

    // Depth first in child order: the view itself when it is a collapse button, else the first
    // one among its children.
    static NSCollapsButton* searchCollapsButton(QWidget* view);
    NSCollapsButton* getFirstCollapsButton() { return searchCollapsButton(this); }

    // Moves `view` to `target` in one 0.25 s animation, and with it every sibling lying below
    // the view, by the change of the view's bottom edge.
    static void stdAnimateViewAndSiblings(QWidget* view, const QRect& target);

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    bool m_expanded = true;
    QSize m_otherFrameSize;
    QPointer<QObject> m_animationDelegate;
};

// The button that belongs to a collapsible box.
class QXCONTROLS_EXPORT NSCollapsButton : public QPushButton {
    Q_OBJECT

public:
    explicit NSCollapsButton(QWidget* parent = nullptr) : QPushButton(parent) {}

    CollapsibleBox* collapsibleBox() const { return m_collapsibleBox; }
    void setCollapsibleBox(CollapsibleBox* box) { m_collapsibleBox = box; }

private:
    QPointer<CollapsibleBox> m_collapsibleBox;
};

// A box that carries its window along: moving it changes the window's frame so that the
// window's right and top edges stay where they were.
class QXCONTROLS_EXPORT NSWindowResizeView : public QFrame {
    Q_OBJECT

public:
    explicit NSWindowResizeView(QWidget* parent = nullptr) : QFrame(parent) {}

    void setFrame(const QRect& frame);

private:
    bool m_inBlockDraw = false;
};
