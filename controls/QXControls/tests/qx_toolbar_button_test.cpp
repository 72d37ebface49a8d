// The main window's toolbar button: hover, the 0.3 s pressed look, the action at the release.
#include "QXControls/QXToolbarButton.h"

#include "controls_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Target : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    QObject* sender = nullptr;
public Q_SLOTS:
    // Found by the bare name given to setAction, so renaming the slot breaks the link without a
    // compile error. The argument is the button that sends the action.
    void toolbarAction(QObject* button)
    {
        ++calls;
        sender = button;
    }
};

struct ToolbarFixture {
    QWidget bar;
    // A child of bar, which deletes it. The initialiser uses bar, so bar must stay declared before
    // it.
    QXToolbarButton* button = new QXToolbarButton(&bar);
    Target target;

    ToolbarFixture()
    {
        QPixmap image(32, 32);
        image.fill(Qt::darkCyan);
        button->setImage(image);
        button->setGeometry(4, 4, 32, 32);
        button->setTarget(&target);
        button->setAction("toolbarAction");
        bar.resize(80, 40);
        bar.show();
    }
    // The position is relative to the button, and the event goes straight to it. A release outside
    // therefore still arrives, as it does in Qt after a press has grabbed the mouse.
    void send(QEvent::Type type, QPointF pos)
    {
        QMouseEvent event(type, pos, button->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &event);
    }
};

bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts.
    return condition();
}

}  // namespace

TEST(QXToolbarButtonTest, QuickClickShowsThePressedLookThenSendsOneAction)
{
    ToolbarFixture f;
    QElapsedTimer clock;
    clock.start();
    f.send(QEvent::MouseButtonPress, QPointF(10, 10));
    f.send(QEvent::MouseButtonRelease, QPointF(10, 10));
    EXPECT_TRUE(f.button->isPressedLook());
    EXPECT_EQ(f.target.calls, 0);  // the release waits for the pressed look to end
    saveArtifact(f.bar, QStringLiteral("qx_toolbar_button_pressed"));
    ASSERT_TRUE(waitFor([&] { return f.target.calls > 0; }));
    // The clock started before the press. A coarse Qt timer may fire 5 % early, 15 ms of 300, so
    // 20 ms are allowed.
    EXPECT_GE(clock.elapsed(), QXToolbarButton::kPressedLookMs - 20);
    EXPECT_FALSE(f.button->isPressedLook());
    EXPECT_EQ(f.target.sender, f.button);
    // Leaves time for a second action, which the count of 1 would reveal.
    QTest::qWait(50);
    EXPECT_EQ(f.target.calls, 1);
}

TEST(QXToolbarButtonTest, ReleaseOutsideSendsNothing)
{
    ToolbarFixture f;
    f.send(QEvent::MouseButtonPress, QPointF(10, 10));
    // The first release comes after the pressed look has ended and the second one while it still
    // lasts, so both paths are tried.
    ASSERT_TRUE(waitFor([&] { return !f.button->isPressedLook(); }));
    f.send(QEvent::MouseButtonRelease, QPointF(60, 10));
    f.send(QEvent::MouseButtonPress, QPointF(10, 10));
    f.send(QEvent::MouseButtonRelease, QPointF(32, 10));  // x == width lies outside
    ASSERT_TRUE(waitFor([&] { return !f.button->isPressedLook(); }));
    QTest::qWait(20);
    EXPECT_EQ(f.target.calls, 0);
}

TEST(QXToolbarButtonTest, OnlyEnableAndDisableChangeTheState)
{
    ToolbarFixture f;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(f.button, &enter);
    EXPECT_TRUE(f.button->showsHoverLook());
    saveArtifact(f.bar, QStringLiteral("qx_toolbar_button_hover"));

    // The inherited setEnabled has no effect here; disable() and enable() are the calls that
    // switch the state.
    f.button->setEnabled(false);
    EXPECT_TRUE(f.button->isEnabled());
    f.button->disable();
    EXPECT_FALSE(f.button->isEnabled());
    EXPECT_FALSE(f.button->showsHoverLook());
    f.send(QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_FALSE(f.button->isPressedLook());  // the click goes on to the plain widget
    f.button->enable();
    // The button kept track of the mouse while disabled, so the hover look returns without a new
    // enter event.
    EXPECT_TRUE(f.button->showsHoverLook());

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.button, &leave);
    EXPECT_FALSE(f.button->haveMouse());
}

TEST(QXToolbarButtonTest, MouseUpWithoutEventClearsThePressedLook)
{
    ToolbarFixture f;
    f.send(QEvent::MouseButtonPress, QPointF(10, 10));
    ASSERT_TRUE(f.button->isPressedLook());
    // Ends the look at once, without a release event and without waiting for the timer.
    f.button->mouseUp();
    EXPECT_FALSE(f.button->isPressedLook());
}

#include "qx_toolbar_button_test.moc"
