/*
 * Tests a box that folds to a low strip, the search for its button, the animation that carries
 * sibling views along, and a view whose frame change resizes its window. The box holds two sizes,
 * the present one and the one it takes at the next toggle, and the tests check both. The expanded
 * state flips during the call while an animated frame arrives later through the event loop, so the
 * tests pump events until a geometry is reached. Toggles without animation are compared at once.
 */
#include "QXControls/CollapsibleBox.h"

#include "controls_test_support.h"

#include "testsupport/pump.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Takes the animation over: answers no and remembers what it was asked.
class VetoDelegate : public QObject {
    Q_OBJECT
public:
    int asked = 0;
    QRect frame;
    bool expanding = true;
    // The class has no base but QObject, so the box can reach this method only by name through the
    // meta-object; Q_INVOKABLE puts it there.
    Q_INVOKABLE bool collapsibleBox(CollapsibleBox*, QRect shouldAnimateToFrame, bool expanding)
    {
        ++asked;
        frame = shouldAnimateToFrame;
        this->expanding = expanding;
        return false;
    }
};

bool settlesAt(QWidget* w, const QRect& frame)
{
    // Compares the whole rectangle, so a frame passed on the way does not count as settled. The
    // animation needs the running event loop to advance.
    return testsupport::pumpUntil([&] { return w->geometry() == frame; });
}

}  // namespace

TEST(CollapsibleBoxTest, CollapsesAndExpandsWithTheTopEdgeFixed)
{
    QWidget parent;
    parent.resize(400, 400);
    auto* box = new CollapsibleBox(QRect(10, 50, 300, 200), &parent);
    auto* title = new QLabel(QStringLiteral("Recipients"), box);
    title->setGeometry(8, 5, 200, 20);
    EXPECT_TRUE(box->isExpanded());
    // While expanded, the other size is the collapsed one: the box's width and a height of 38.
    EXPECT_EQ(box->otherFrameSize(), QSize(300, 38));
    QSignalSpy changed(box, &CollapsibleBox::expandedChanged);

    box->setExpanded(false);
    EXPECT_FALSE(box->isExpanded());  // before the animation runs
    ASSERT_TRUE(settlesAt(box, QRect(10, 50, 300, 38)));
    EXPECT_EQ(box->otherFrameSize(), QSize(300, 200));
    EXPECT_EQ(title->geometry(), QRect(8, 5, 200, 20));  // the content stays at the top
    parent.show();
    saveArtifact(parent, QStringLiteral("collapsible-box-collapsed"));

    box->setExpanded(true);
    ASSERT_TRUE(settlesAt(box, QRect(10, 50, 300, 200)));
    saveArtifact(parent, QStringLiteral("collapsible-box-expanded"));

    // Already expanded: nothing changes.
    box->setExpanded(true);
    EXPECT_EQ(box->geometry(), QRect(10, 50, 300, 200));
    EXPECT_EQ(box->otherFrameSize(), QSize(300, 38));
    // Three calls but two signals: the repeated setExpanded(true) emits none.
    EXPECT_EQ(changed.count(), 2);

    // Without animation the frame changes at once; a box resized while expanded comes back
    // to that size.
    box->resize(320, 240);
    box->setExpanded(false, false);
    // The collapsed width is the remembered 300, not the new 320. Collapsing stores the current
    // 320 x 240, which the next expansion restores.
    EXPECT_EQ(box->geometry(), QRect(10, 50, 300, 38));
    box->setExpanded(true, false);
    EXPECT_EQ(box->geometry(), QRect(10, 50, 320, 240));
    // "expanded" is a property.
    EXPECT_TRUE(box->setProperty("expanded", false));
    // setProperty returns true only for a declared property that took the value; the state is
    // checked as well because it flips without waiting for the frame.
    EXPECT_FALSE(box->isExpanded());
}

TEST(CollapsibleBoxTest, VetoingDelegateLeavesTheFrame)
{
    QWidget parent;
    auto* box = new CollapsibleBox(QRect(10, 50, 300, 200), &parent);
    VetoDelegate delegate;
    box->setAnimationDelegate(&delegate);
    box->setExpanded(false);
    EXPECT_FALSE(box->isExpanded());
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_EQ(delegate.frame, QRect(10, 50, 300, 38));
    EXPECT_FALSE(delegate.expanding);
    // Gives an animation time to move the frame, so an unchanged frame shows that the veto held.
    QTest::qWait(400);
    EXPECT_EQ(box->geometry(), QRect(10, 50, 300, 200));
    // The collapse stored the expanded size although the frame never shrank, so both sizes are now
    // 300 x 200.
    EXPECT_EQ(box->otherFrameSize(), QSize(300, 200));

    // Without animation the delegate is not asked.
    box->setExpanded(true, false);
    EXPECT_EQ(delegate.asked, 1);
}

TEST(CollapsibleBoxTest, SearchFindsTheFirstButtonDepthFirst)
{
    CollapsibleBox box(QRect(0, 0, 300, 200));
    auto* a = new QWidget(&box);
    new QLabel(a);
    auto* b = new QWidget(a);
    auto* first = new NSCollapsButton(b);
    auto* c = new QWidget(&box);
    new NSCollapsButton(c);
    first->setCollapsibleBox(&box);
    EXPECT_EQ(box.getFirstCollapsButton(), first);
    EXPECT_EQ(first->collapsibleBox(), &box);
    // The search includes the view it starts from. A subtree without a button and a null view both
    // give null.
    EXPECT_EQ(CollapsibleBox::searchCollapsButton(first), first);
    EXPECT_EQ(CollapsibleBox::searchCollapsButton(new QWidget(&box)), nullptr);
    EXPECT_EQ(CollapsibleBox::searchCollapsButton(nullptr), nullptr);
}

TEST(CollapsibleBoxTest, AnimatingAViewMovesTheSiblingsBelowIt)
{
    QWidget parent;
    parent.resize(200, 500);
    auto* above = new QWidget(&parent);
    above->setGeometry(0, 0, 100, 50);
    auto* view = new QWidget(&parent);
    view->setGeometry(0, 100, 100, 200);
    auto* below = new QWidget(&parent);
    below->setGeometry(0, 320, 100, 40);
    auto* beside = new QWidget(&parent);
    beside->setGeometry(120, 60, 60, 100);  // its bottom edge above the view's

    CollapsibleBox::stdAnimateViewAndSiblings(view, QRect(0, 100, 100, 38));
    ASSERT_TRUE(settlesAt(view, QRect(0, 100, 100, 38)));
    // The view loses 200 - 38 = 162 in height, so the sibling below moves up from 320 to 158 and
    // keeps its size.
    ASSERT_TRUE(settlesAt(below, QRect(0, 158, 100, 40)));
    EXPECT_EQ(above->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(beside->geometry(), QRect(120, 60, 60, 100));
}

TEST(CollapsibleBoxTest, MovingAResizeViewKeepsTheWindowsRightAndTopEdges)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* view = new NSWindowResizeView(&window);
    view->setGeometry(0, 0, 300, 200);

    view->setFrame(QRect(10, 20, 290, 200));
    EXPECT_EQ(view->geometry(), QRect(10, 20, 290, 200));
    const QRect g = window.geometry();
    EXPECT_EQ(g.x() + g.width(), 400);  // right edge
    EXPECT_EQ(g.y(), 100);              // top edge
    // The left edge goes from 100 to 110 while the width drops from 300 to 290, so the right edge
    // stays at 400. The height grows by the view's y of 20, downwards from the fixed top.
    EXPECT_EQ(g, QRect(110, 100, 290, 220));
}

#include "collapsible_box_test.moc"
