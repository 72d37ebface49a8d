/*
 * Checks a status window that grows from a small stub when shown and shrinks back before it hides,
 * together with the box and the level indicator it holds. Text, progress and the delegate go in
 * through the controller, and results are read back from the widgets it hands out. Growing and
 * shrinking take time, so the tests turn the event loop with pumpUntil before they read a final
 * geometry. The delegates are QObject classes declared in this source file, which is why its moc
 * output is included at the end.
 */
#include "QXControls/QXBox.h"
#include "QXControls/QXLevelIndicator.h"
#include "QXControls/QXStatusWindow.h"

#include "controls_test_support.h"

#include "testsupport/pump.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Q_INVOKABLE puts the method into the meta-object, where it can be looked up by name. The call
// count shows a missing or doubled notice.
class CloseDelegate : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    QXStatusWindowController* seen = nullptr;
    Q_INVOKABLE void statusWindowWillClose(QXStatusWindowController* c)
    {
        ++calls;
        seen = c;
    }
};

// Has no statusWindowWillClose, so closing must run to its end without a receiver for the notice.
class SilentDelegate : public QObject {
    Q_OBJECT
public:
    int calls = 0;
};

// Paints into a throwaway image first, because the bar list describes the last drawing and would
// be out of date after a progress change. The pixels are not looked at, so the image needs no
// fill.
int litBars(QXLevelIndicator* v)
{
    QImage img(v->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    v->drawRect(p, v->rect());
    int lit = 0;
    for (const auto& b : v->lastDrawnBars())
        lit += b.lit ? 1 : 0;
    return lit;
}

}  // namespace

TEST(StatusWindowTest, ControllerSetsUpTheCollapsedWindow)
{
    QXStatusWindowController c;
    QXStatusWindow* w = c.window();
    EXPECT_EQ(w->objectName(), QStringLiteral("status_window"));
    EXPECT_EQ(c.statusBox()->objectName(), QStringLiteral("statusBox"));
    EXPECT_EQ(c.statusProgress()->objectName(), QStringLiteral("statusProgress"));
    EXPECT_EQ(c.statusString()->objectName(), QStringLiteral("statusString"));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt::Tool is a combination of several type bits, so the whole masked type is compared;
    // testFlag alone would not tell it apart from other types.
    EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 20, 10));
    EXPECT_EQ(w->maxSize(), QSize(200, 60));

    EXPECT_EQ(c.statusProgress()->getMaxValue(), 20u);
    EXPECT_EQ(c.statusProgress()->getStyle(), QXLevelIndicator::StyleDiscrete);
    EXPECT_EQ(c.statusProgress()->getScaleType(), QXLevelIndicator::ScaleStretch);
    EXPECT_EQ(c.statusProgress()->getMinSpaceBetweenBars(), 5u);
    EXPECT_EQ(c.statusBox()->boxRadius(), 10);
    EXPECT_EQ(c.statusBox()->boxColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST(StatusWindowTest, GrowsFromItsStubAndShrinksBackWithTheTopEdgeInPlace)
{
    QXStatusWindowController c;
    CloseDelegate delegate;
    c.setDelegate(&delegate);
    QXStatusWindow* w = c.window();
    w->move(300, 120);
    const QRect stub(300, 120, 20, 10);
    ASSERT_EQ(w->geometry(), stub);

    c.updateStatusWith(QStringLiteral("Connecting..."));
    c.updateProgress(0.5f);
    c.showWindow();
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !w->isAnimating(); }));
    // The top left corner stays at 300, 120 and only the size changes, from 20 by 10 to the
    // maximum of 200 by 60.
    EXPECT_EQ(w->geometry(), QRect(300, 120, 200, 60));
    saveArtifact(*w, QStringLiteral("status-window"));

    c.close();
    EXPECT_TRUE(w->isVisible());  // shrinking first
    // The delegate is not told within close() itself; the call has arrived by the time the window
    // is hidden.
    EXPECT_EQ(delegate.calls, 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !w->isVisible(); }));
    EXPECT_EQ(w->geometry(), stub);
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(delegate.seen, &c);
    EXPECT_TRUE(c.statusString()->text().isEmpty());

    // The window is kept and shows again.
    c.showWindow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !w->isAnimating(); }));
    EXPECT_EQ(w->geometry(), QRect(300, 120, 200, 60));
}

TEST(StatusWindowTest, ProgressLightsItsShareOfTheBars)
{
    QXStatusWindowController c;
    // The share is taken of 20 bars: 0.5 lights 10, and 0.07 gives 1.4, which lights 1. Values
    // outside 0 to 1 are held to the ends, so 1.2 lights 20 and -0.3 none.
    const struct {
        float fraction;
        int lit;
    } rows[] = {{0.5f, 10}, {1.2f, 20}, {-0.3f, 0}, {0.0f, 0}, {1.0f, 20}, {0.07f, 1}};
    for (const auto& row : rows) {
        c.updateProgress(row.fraction);
        EXPECT_EQ(litBars(c.statusProgress()), row.lit) << row.fraction;
    }
}

TEST(StatusWindowTest, DelegateWithoutTheMethodIsNotCalled)
{
    QXStatusWindowController c;
    SilentDelegate delegate;
    c.setDelegate(&delegate);
    // Closing a window that was never shown clears the text at once.
    c.updateStatusWith(QStringLiteral("Searching"));
    c.close();
    EXPECT_TRUE(c.statusString()->text().isEmpty());
    EXPECT_EQ(c.window()->geometry(), QRect(0, 0, 20, 10));

    c.updateStatusWith(QStringLiteral("Searching"));
    c.showWindow();
    // Closing follows showing with no wait between them, so close() must also work before the
    // window has finished growing.
    c.close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !c.window()->isVisible(); }));
    EXPECT_TRUE(c.statusString()->text().isEmpty());
}

TEST(StatusWindowTest, BoxPathIsPlainForRadiusZero)
{
    // The rectangle lies away from the origin on purpose: the plain path keeps the offset of 5, 5,
    // while the rounded one starts at 0, 0.
    const QRectF r(5, 5, 100, 40);
    QPainterPath plain;
    plain.addRect(r);
    EXPECT_EQ(QXBox::getRoundedPathForRect(r, 0), plain);

    // Rounded: the rect's size at the origin, corners cut off.
    const QPainterPath rounded = QXBox::getRoundedPathForRect(r, 10);
    EXPECT_EQ(rounded.boundingRect(), QRectF(0, 0, 100, 40));
    // With radius 10 the corner's arc is centred on 10, 10. The point 1, 1 is about 12.7 away from
    // it and so falls outside.
    EXPECT_FALSE(rounded.contains(QPointF(1, 1)));
    EXPECT_FALSE(rounded.contains(QPointF(99, 39)));
    EXPECT_TRUE(rounded.contains(QPointF(50, 1)));
    EXPECT_TRUE(rounded.contains(QPointF(1, 20)));

    QXBox box;
    box.resize(120, 50);
    box.setBoxColor(QColor(40, 90, 160, 200));
    box.setBoxRadius(12);
    QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corner's alpha means something only after this
    // fill.
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out the widget's window background, which would otherwise cover
    // the transparent corners.
    box.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(img.pixelColor(60, 25).alpha(), 200);
    saveArtifact(box, QStringLiteral("box"));
}

#include "status_window_test.moc"
