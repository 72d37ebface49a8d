// The HUD panel: where a press starts a move or a resize, the drag rules over given screens,
// and the check box and push button looks.
#include "QXControls/QXHUDWindow.h"

#include "controls_test_support.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using qxcontrols::HUDDrag;
using qxcontrols::HUDScreen;

namespace {

// A screen with a 25-point bar at its top, and a second one to its right with a 60-point bar.
const QList<HUDScreen> kScreens{{QRectF(0, 0, 1000, 800), QRectF(0, 25, 1000, 775)},
                                {QRectF(1000, 0, 800, 600), QRectF(1000, 60, 800, 540)}};

// Describes a drag of a 300 x 200 window at (100, 100) on the first screen. The press point begin
// is relative to the window, and deltaX is its distance from the right edge: 5 for a press at x =
// 295. A drag built here is either a resize or a move, never both.
HUDDrag drag(bool resize, QPointF mouse, QPointF begin, QPointF eventDelta = {})
{
    HUDDrag d;
    d.screens = kScreens;
    d.windowScreen = 0;
    d.window = QRectF(100, 100, 300, 200);
    d.minimumSize = QSizeF(150, 100);
    d.mouse = mouse;
    d.begin = begin;
    d.pressHeight = 200;
    d.deltaX = 300 - begin.x();
    d.eventDelta = eventDelta;
    d.resize = resize;
    d.move = !resize;
    return d;
}

// Serves presses, moves and releases. A release reports no button as held any more, as Qt does for
// a real one. sendEvent delivers before it returns, so the caller can check the view's state on
// the next line.
void press(QWidget* view, QPointF pos, QEvent::Type type = QEvent::MouseButtonPress)
{
    QMouseEvent event(type, pos, view->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

}  // namespace

TEST(HUDWindowTest, DragRulesOverTheScreens)
{
    struct Case {
        const char* what;
        HUDDrag drag;
        // Empty when the drag gives the window no new frame.
        std::optional<QRectF> frame;
    };
    // In a resize the corner keeps its distance from the mouse: a press at (295, 195) is 5 from
    // both edges, so a mouse at (500, 400) gives 500 - 100 + 5 = 405 by 305. At (120, 120) the
    // same sum is 25 by 25 and the minimum of 150 x 100 applies. A press at x = 250 with the mouse
    // at 990 would put the right edge at 1040, so the width is cut to 900, ending at 1000.
    const Case cases[] = {
        {"resize follows the mouse, top fixed", drag(true, QPointF(500, 400), QPointF(295, 195)),
         QRectF(100, 100, 405, 305)},
        {"resize stops at the minimum", drag(true, QPointF(120, 120), QPointF(295, 195)), QRectF(100, 100, 150, 100)},
        {"resize past the right edge into no screen", drag(true, QPointF(990, 790), QPointF(250, 195)),
         QRectF(100, 100, 900, 695)},
        {"move keeps the grabbed point under the mouse", drag(false, QPointF(400, 300), QPointF(50, 10)),
         QRectF(350, 290, 300, 200)},
        {"move above the visible area pins the top", drag(false, QPointF(400, 10), QPointF(50, 10), QPointF(7, -20)),
         QRectF(107, 25, 300, 200)},
        {"a grab just under the top is pinned too", drag(false, QPointF(400, 30), QPointF(50, 10)),
         QRectF(350, 25, 300, 200)},
        {"move below the visible area keeps the height", drag(false, QPointF(400, 799), QPointF(50, 10), QPointF(7, 20)),
         QRectF(107, 100, 300, 200)},
        {"move left of the area keeps x", drag(false, QPointF(0, 300), QPointF(50, 10), QPointF(-7, 20)),
         QRectF(100, 120, 300, 200)},
        {"a corner outside stops the window", drag(false, QPointF(0, 10), QPointF(50, 10), QPointF(-7, -20)), std::nullopt},
        {"on the second screen its visible frame clamps", drag(false, QPointF(1500, 30), QPointF(50, 10), QPointF(9, -5)),
         QRectF(109, 60, 300, 200)},
    };
    // A free move puts the origin at mouse minus begin: (400 - 50, 300 - 10) = (350, 290). In the
    // rows where the mouse reaches an edge, one axis follows the event's delta instead: 100 + 7 =
    // 107 across the top, 100 + 20 = 120 along the left side. The limits come from the screen
    // under the mouse, not from windowScreen: at x = 1500 the top is pinned to 60, although the
    // window started on the first screen.
    for (const Case& c : cases)
        EXPECT_EQ(qxcontrols::hudDragFrame(c.drag), c.frame) << c.what;
    // With neither flag set there is no frame, even though the mouse has moved.
    HUDDrag idle = drag(false, QPointF(400, 300), QPointF(50, 10));
    idle.move = false;
    EXPECT_EQ(qxcontrols::hudDragFrame(idle), std::nullopt);
}

TEST(HUDWindowTest, PressPlacesDecideMoveOrResize)
{
    QXHUDWindow window;
    window.setWindowTitle(QStringLiteral("Signal"));
    window.setMinimumSize(120, 30);
    // At this height the title bar and the resize triangle overlap, which the first press needs to
    // show that resizing takes precedence.
    window.setGeometry(100, 100, 200, 30);
    window.show();
    QXHUDFrameView* view = window.frameView();
    // Replaces the machine's screens by fixed ones, so the result does not depend on the display.
    view->setScreens(kScreens);

    press(view, QPointF(198, 18));  // in the triangle and in the title bar
    EXPECT_TRUE(view->isResizing());
    EXPECT_FALSE(view->isMoving());
    press(view, QPointF(198, 18), QEvent::MouseButtonRelease);
    EXPECT_FALSE(view->isResizing());

    press(view, QPointF(50, 5));
    EXPECT_TRUE(view->isMoving());
    press(view, QPointF(50, 5), QEvent::MouseButtonRelease);

    // Read back rather than assumed, since the window system may have placed the shown window
    // elsewhere.
    const QRect before = window.geometry();
    // Below the title bar and left of the triangle, so neither mode starts, and the mouse move
    // that follows must leave the window where it is.
    press(view, QPointF(50, 25));
    EXPECT_FALSE(view->isMoving());
    EXPECT_FALSE(view->isResizing());
    press(view, QPointF(80, 28), QEvent::MouseMove);
    EXPECT_EQ(window.geometry(), before);
}

TEST(HUDWindowTest, ControlsLookAndScreenshot)
{
    // On with High stands for a checked box that is held down, the state which setChecked and
    // setDown build below.
    EXPECT_EQ(qxcontrols::hudCheckboxImageName(true, true), QStringLiteral("HUDCheckbox_On_High.tiff"));
    EXPECT_EQ(qxcontrols::hudCheckboxImageName(false, false), QStringLiteral("HUDCheckbox_Off_NotHigh.tiff"));

    QXHUDWindow window;
    window.setWindowTitle(QStringLiteral("Activity"));
    window.resize(220, 120);
    auto* box = new QXHUDButton(QStringLiteral("Show totals"), window.contentView());
    box->setCheckable(true);
    box->setChecked(true);
    box->setGeometry(10, 10, 150, 20);
    box->setDown(true);
    EXPECT_EQ(box->checkboxImageName(), QStringLiteral("HUDCheckbox_On_High.tiff"));
    // Released again so that the screenshot shows the box at rest.
    box->setDown(false);
    auto* button = new QXHUDButton(QStringLiteral("Reset"), window.contentView());
    button->setGeometry(10, 45, 90, 22);
    auto* empty = new QXHUDButton(QString(), window.contentView());
    empty->setGeometry(110, 45, 60, 22);
    EXPECT_TRUE(empty->text().isEmpty());
    EXPECT_EQ(empty->palette().color(QPalette::ButtonText), QColor(Qt::white));
    // Colour and font do not depend on a title: the empty button matches one made without
    // arguments.
    EXPECT_EQ(empty->font(), QXHUDButton().font());
    window.show();
    EXPECT_EQ(window.frameView()->closeButton()->geometry(), QRect(3, 3, 13, 13));
    saveArtifact(window, QStringLiteral("hud_window"));
}
