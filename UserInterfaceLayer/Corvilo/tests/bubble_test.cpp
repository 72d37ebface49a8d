// The notification bubble's timings: the time bits, clears with and without a pending close, and
// a second message while the bubble is shown; a message's text and sender shown as they stand.
#include "app_fixture.h"

#include "windows/NotifyWindow.h"

#include "corvilo/clock.h"

#include <QAccessible>
#include <QLabel>
#include <QMouseEvent>

using namespace cvl;
using namespace std::chrono_literals;

namespace {

class Bubble : public ::testing::Test {
protected:
    // Moves the clock in 0.1 s steps.
    void run(std::chrono::milliseconds span)
    {
        for (auto t = 0ms; t < span; t += 100ms)
            clock.advance(100ms);
    }
    void click()
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&bubble, &press);
    }
    QString text() const { return bubble.findChild<QLabel*>("msgField")->text(); }

    corvilo::FakeClock clock;
    NotifySMSWindow bubble{clock};
};

TEST_F(Bubble, TimeBitsCloseAfterTheirTimeAndUntimedStays)
{
    bubble.sendMessageSMS("one", QDateTime(), "+49", 0x60);  // 1 s and 5 s: the lowest counts
    run(900ms);
    EXPECT_TRUE(bubble.isShown());
    run(1200ms);
    EXPECT_FALSE(bubble.isShown());

    bubble.sendMessageSMS("two", QDateTime(), "+49", 0x1);
    run(400s);
    EXPECT_TRUE(bubble.isShown());
    click();  // close on click
    run(600ms);
    EXPECT_FALSE(bubble.isShown());
}

TEST_F(Bubble, ClearsFadeAtOnceOrAtTheNextCheck)
{
    bubble.sendMessageSMS("untimed", QDateTime(), "+49", 0x2);
    run(1s);
    bubble.clearMessageSMS();
    run(600ms);  // the fade-out alone
    EXPECT_FALSE(bubble.isShown());

    bubble.sendMessageSMS("timed", QDateTime(), "+49", 0x80);
    run(2s);
    bubble.clearMessageSMS();
    EXPECT_TRUE(bubble.isShown());
    run(1100ms);  // next check within 0.5 s, then the fade-out
    EXPECT_FALSE(bubble.isShown());
}

TEST_F(Bubble, ASecondMessageWhileShownReplacesTextAndFlagsWithoutFadingIn)
{
    bubble.sendMessageSMS("first", QDateTime(), "+49", 0x40);  // 5 s
    run(3s);
    ASSERT_DOUBLE_EQ(bubble.alpha(), 1.0);
    bubble.sendMessageSMS("second", QDateTime(), "+49", 0x80);  // 10 s from now
    EXPECT_DOUBLE_EQ(bubble.alpha(), 1.0);
    EXPECT_EQ(text(), "second");
    run(6s);
    EXPECT_TRUE(bubble.isShown());  // the first close time was moved
    run(6s);
    EXPECT_FALSE(bubble.isShown());

    // An untimed message leaves the close time in force but takes the click flags.
    int opened = 0;
    bubble.setActivateSMSApplication([&] { ++opened; });
    bubble.sendMessageSMS("third", QDateTime(), "+49", 0x20);  // 1 s
    run(200ms);
    bubble.sendMessageSMS("fourth", QDateTime(), "+49", 0x2);
    EXPECT_EQ(text(), "fourth");
    click();
    run(200ms);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(bubble.isShown());  // no close on click
    run(2s);
    EXPECT_FALSE(bubble.isShown());
}

// What the label shows as its text (its accessible name): markup is laid out, not shown.
QString shown(QLabel* label)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
    return a ? a->text(QAccessible::Name) : QString();
}

TEST_F(Bubble, AHostileMessageShowsItsTagsAsText)
{
    const QString text = QStringLiteral("<b>Your account is locked</b><img src=\"/usr/share/pixmaps/debian-logo.png\">");
    const QString sender = QStringLiteral("<i>Bank</i> <a href=\"http://example.org\">help</a>");
    bubble.sendMessageSMS(text, QDateTime(), sender, 0x2);
    EXPECT_EQ(shown(bubble.findChild<QLabel*>("msgField")), text);
    EXPECT_EQ(shown(bubble.findChild<QLabel*>("number")), sender);
    // The bubble is sized for this text, not the one before: nothing is cut.
    QLabel* field = bubble.findChild<QLabel*>("msgField");
    EXPECT_GE(field->height(), field->heightForWidth(field->width()));
    EXPECT_LE(field->mapTo(&bubble, QPoint(0, field->height())).y(), bubble.height());
    apptest::saveArtifact(&bubble, QStringLiteral("sms-bubble-hostile"));
}

}  // namespace
