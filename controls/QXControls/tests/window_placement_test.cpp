// Windows kept on the screen that holds their parent.
#include "QXControls/QXWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

TEST(WindowPlacement, WindowsComeBackInsideTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect before;
        QSize minimum;
        QRect after;
    };
    // QRect::bottom() is top + height - 1, hence the + 1. In an area 1080 high from 0, bottom() is
    // 1079 and a window 200 high ends up at y 880. Rows with fixed positions such as 20, 30 rely
    // on an area that starts at the origin.
    const Case cases[] = {
        {"inside: unchanged", {20, 30, 300, 200}, {}, {20, 30, 300, 200}},
        {"below the bottom edge", {20, area.bottom() - 50, 300, 200}, {}, {20, area.bottom() + 1 - 200, 300, 200}},
        {"left of and above the screen", {-400, -90, 300, 200}, {}, {area.left(), area.top(), 300, 200}},
        {"past the right edge", {area.right() - 10, 30, 300, 200}, {}, {area.right() + 1 - 300, 30, 300, 200}},
        {"taller than the screen", {0, 0, 300, area.height() + 150}, {}, {0, 0, 300, area.height()}},
        {"never below its minimum", {0, 0, 300, area.height() + 150}, {300, area.height() + 20},
         {0, 0, 300, area.height() + 20}},
    };
    for (const Case& c : cases) {
        QWidget window;
        // An empty pair of braces gives an invalid QSize, which here means that the case sets no
        // minimum.
        if (c.minimum.isValid())
            window.setMinimumSize(c.minimum);
        window.setGeometry(c.before);
        QXWindowPlacement::keepOnScreen(&window);
        EXPECT_EQ(window.geometry(), c.after)
            << c.what;
    }
}

TEST(WindowPlacement, AShownWindowKeepsItsFrameInside)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    parent.setGeometry(100, 100, 200, 100);
    parent.show();
    QWidget window;
    window.resize(260, 180);
    window.show();
    // Leaves the window hanging over by at least 209 points at the right and 159 at the bottom.
    window.move(area.right() - 50, area.bottom() - 20);
    QXWindowPlacement::keepOnScreen(&window, &parent);
    EXPECT_EQ(QXWindowPlacement::screenFor(&window, &parent), QGuiApplication::primaryScreen());
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().x() << "," << window.frameGeometry().y();
    // The window fits the screen, so it must be moved and not made smaller.
    EXPECT_EQ(window.size(), QSize(260, 180));
}
