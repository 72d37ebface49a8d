/*
 * Tests image buttons that are enabled or disabled by asking the receiver of their action. A
 * button looks for that receiver, then follows its validator's answer, or becomes enabled if it
 * has the action but no validator. Free functions set this off for one target's buttons or for
 * every button, at once or after a delay, also from another thread. The fixture installs a fake
 * clock, so a delay passes only when a test advances it. Further tests cover image placement, the
 * look of a disabled button, and radio buttons that clear their siblings and can be selected by
 * tag.
 */
#include "QXControls/NSScaledImageButton.h"

#include "controls_test_support.h"

#include "corvilo/clock.h"
#include "testsupport/pump.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

// A target that validates its buttons with its answer.
class ValidatingTarget : public QObject {
    Q_OBJECT
public:
    bool answer = true;
    int asked = 0;
    int sent = 0;
    QObject* lastSender = nullptr;
    // Looked up by name through the meta-object, so it must stay invokable. The counter lets tests
    // tell a validation that answered yes from one that never happened.
    Q_INVOKABLE bool validateScaledImageButton(NSScaledImageButton*)
    {
        ++asked;
        return answer;
    }
public Q_SLOTS:
    void send(QObject* sender)
    {
        ++sent;
        lastSender = sender;
    }
};

// A target with the menu-style validator only.
class ItemTarget : public QObject {
    Q_OBJECT
public:
    bool answer = true;
    Q_INVOKABLE bool validateUserInterfaceItem(QObject*) { return answer; }
public Q_SLOTS:
    // Takes no sender, unlike the slot in ValidatingTarget. An action is given by its bare name
    // and both forms are accepted.
    void send() {}
};

// A target without a validator.
class PlainTarget : public QWidget {
    Q_OBJECT
public Q_SLOTS:
    // The class is a widget so that it can also stand in the parent chain, where a button without
    // a target looks for its receiver.
    void send() {}
};

QPixmap solidImage(int w, int h, QColor colour = Qt::red)
{
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

class ScaledButtonTest : public ::testing::Test {
protected:
    // Runs before the test body makes its buttons. TearDown takes the clock away again before the
    // fixture, which owns it, is destroyed.
    void SetUp() override { NSScaledImageButton::setDefaultClock(&clock); }
    void TearDown() override { NSScaledImageButton::setDefaultClock(nullptr); }

    // Does not validate: the button stays enabled, as it was constructed, until a test triggers a
    // validation.
    std::unique_ptr<NSScaledImageButton> button(QObject* target, const char* action = "send")
    {
        auto b = std::make_unique<NSScaledImageButton>();
        b->setTarget(target);
        b->setAction(action);
        return b;
    }

    corvilo::FakeClock clock;
};

}  // namespace

TEST_F(ScaledButtonTest, ValidationAsksTheReceiverOfTheAction)
{
    struct Row {
        const char* name;
        // A function returning the base pointer lets rows with different target classes, or with
        // none, share one table.
        std::function<QObject*()> make;
        const char* action;
        bool enabled;
    };
    ValidatingTarget yes;
    ValidatingTarget no;
    no.answer = false;
    ItemTarget itemYes;
    ItemTarget itemNo;
    itemNo.answer = false;
    PlainTarget plain;
    const Row rows[] = {
        {"no target", [] { return nullptr; }, "send", false},
        {"no action", [&] { return &yes; }, "", false},
        {"target without the action", [&] { return &yes; }, "missing", false},
        {"validator answers yes", [&] { return &yes; }, "send", true},
        {"validator answers no", [&] { return &no; }, "send", false},
        {"item validator yes", [&] { return &itemYes; }, "send", true},
        {"item validator no", [&] { return &itemNo; }, "send", false},
        {"no validator", [&] { return &plain; }, "send", true},
    };
    for (const Row& row : rows) {
        auto b = button(row.make(), row.action);
        // Starts from the opposite of the expected state, so a validation that did nothing would
        // fail in each row.
        b->setEnabled(!row.enabled);
        b->awakeFromNib();
        EXPECT_EQ(b->isEnabled(), row.enabled) << row.name;
    }

    // Without a target the nearest parent that has the action receives it.
    PlainTarget window;
    // Has no send slot, so the search must pass over it and go on to window.
    auto* inner = new QWidget(&window);
    auto* b = new NSScaledImageButton(inner);
    b->setAction("send");
    b->awakeFromNib();
    EXPECT_EQ(b->targetForAction(), &window);
    EXPECT_TRUE(b->isEnabled());
}

TEST_F(ScaledButtonTest, DelayedValidationReachesOnlyTheTargetsButtons)
{
    ValidatingTarget a;
    ValidatingTarget b;
    // Both answer no, so a validation that wrongly reached the other target's button would disable
    // it and be seen.
    a.answer = b.answer = false;
    auto ba = button(&a);
    auto bb = button(&b);

    ValidateScaledImageButtonsDelayed(&a, 0.5f);
    EXPECT_TRUE(ba->isEnabled());
    // One millisecond short of the 0.5 s, then exactly on it, to pin down the moment of the
    // validation.
    clock.advance(corvilo::Millis(499));
    EXPECT_TRUE(ba->isEnabled());
    clock.advance(corvilo::Millis(1));
    EXPECT_FALSE(ba->isEnabled());
    EXPECT_TRUE(bb->isEnabled());
    EXPECT_EQ(b.asked, 0);

    // Without an object every button validates, at once.
    a.answer = true;
    // The other target still answers no, so its button, which the delayed call left alone, is
    // disabled now.
    ValidateScaledImageButtons(nullptr);
    EXPECT_TRUE(ba->isEnabled());
    EXPECT_FALSE(bb->isEnabled());

    // Two delays schedule two validations.
    ValidateScaledImageButtonsDelayed(&a, 0.2f);
    ValidateScaledImageButtonsDelayed(&a, 0.4f);
    // Read after both calls, since scheduling alone asks nothing. The two requests for the same
    // target are not merged into one.
    const int before = a.asked;
    clock.advance(corvilo::Millis(400));
    EXPECT_EQ(a.asked, before + 2);
}

TEST_F(ScaledButtonTest, NotificationFromAnotherThreadIsHandledOnTheButtonsThread)
{
    ValidatingTarget a;
    a.answer = false;
    auto ba = button(&a);
    std::thread poster([&a] { ValidateScaledImageButtons(&a); });
    // After the join the notification has certainly been posted. The button is still enabled
    // because this thread has not processed events yet; pumpUntil lets it do so.
    poster.join();
    EXPECT_TRUE(ba->isEnabled());  // not touched from the other thread
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !ba->isEnabled(); }));
}

TEST_F(ScaledButtonTest, DisableWinsOverTheTargetsAnswer)
{
    ValidatingTarget a;
    ValidatingTarget other;
    auto ba = button(&a);
    auto bo = button(&other);
    // Validates both buttons with a yes first, so the disabled state below can come only from
    // DisableScaledImageButtons.
    ba->awakeFromNib();
    bo->awakeFromNib();
    DisableScaledImageButtons(&a);
    EXPECT_FALSE(ba->isEnabled());
    EXPECT_TRUE(bo->isEnabled());
    // Disabling does not consult the target; its yes would have kept the button enabled.
    EXPECT_EQ(a.asked, 1);  // only by awakeFromNib
}

TEST_F(ScaledButtonTest, ImageFramesKeepTheImagesProportions)
{
    // A radio button: inset (1, 4), sizes cut to multiples of 8, centred.
    NSScaledRadioButton radio;
    // The inset leaves 30 - 2 = 28 by 30 - 8 = 22, cut to 24 by 16. Centring gives x = (30 - 24) /
    // 2 = 3 and y = (30 - 16) / 2 = 7.
    EXPECT_EQ(radio.calculateImageFrame(QRectF(0, 0, 30, 30)), QRectF(3, 7, 24, 16));

    // A tall, narrow button fits a wide image to its width, centred vertically.
    NSScaledImageButton tall;
    tall.setImage(solidImage(40, 20));
    // The 40 x 20 image is halved to fit the width of 20, which makes it 10 high and leaves (40 -
    // 10) / 2 = 15 above it. In the 60 x 10 frame the height decides: again 20 x 10, with 20 free
    // on either side.
    EXPECT_EQ(tall.cell().imageRectForFrame(QRectF(0, 0, 20, 40)), QRectF(0, 15, 20, 10));
    // A wide button fits the image to its height, centred horizontally.
    EXPECT_EQ(tall.cell().imageRectForFrame(QRectF(0, 0, 60, 10)), QRectF(20, 0, 20, 10));

    // A title under the image takes the text height off the bottom.
    tall.setText(QStringLiteral("Send"));
    tall.setImagePosition(NSScaledImageButton::ImageAbove);
    const QRectF withTitle = tall.cell().imageRectForFrame(QRectF(0, 0, 60, 40));
    EXPECT_EQ(withTitle.top(), 0);
    // A loose bound, because the height of the title depends on the font of the machine.
    EXPECT_LT(withTitle.bottom(), 40 - 8);
    // Position 0 has no image; a zero-size image draws only the title.
    tall.setImagePosition(NSScaledImageButton::NoImage);
    EXPECT_TRUE(tall.cell().imageRectForFrame(QRectF(0, 0, 60, 40)).isEmpty());
    tall.setImagePosition(NSScaledImageButton::ImageAbove);
    tall.setImage(QPixmap());
    EXPECT_TRUE(tall.cell().imageRectForFrame(QRectF(0, 0, 60, 40)).isEmpty());
}

TEST_F(ScaledButtonTest, DisabledButtonDrawsItsImageAtHalfOpacity)
{
    NSScaledImageButton b;
    b.resize(20, 20);
    b.setImage(solidImage(20, 20));
    auto alphaAtCentre = [&b] {
        QImage img(b.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Leaves out DrawWindowBackground, which is among the default flags: an opaque background
        // would hide the alpha of the image.
        b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return qAlpha(img.pixel(10, 10));
    };
    EXPECT_EQ(alphaAtCentre(), 255);
    b.setEnabled(false);
    // Half of 255 is 127.5; the tolerance allows for rounding in the blending.
    EXPECT_NEAR(alphaAtCentre(), 128, 2);
}

TEST_F(ScaledButtonTest, ClickedRadioClearsItsSiblingsOnly)
{
    ValidatingTarget target;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    NSScaledRadioButton* radios[3];
    // The first two radios share window as their parent. The third gets a parent of its own, so it
    // is no sibling of theirs although it stands in the same window.
    for (int i = 0; i < 2; ++i) {
        radios[i] = new NSScaledRadioButton(&window);
        radios[i]->setTag(i + 1);
        radios[i]->setImage(solidImage(24, 16, Qt::darkBlue));
        radios[i]->setTarget(&target);
        radios[i]->setAction("send");
        radios[i]->setFixedSize(30, 30);
        layout->addWidget(radios[i]);
    }
    auto* nested = new QWidget(&window);
    layout->addWidget(nested);
    radios[2] = new NSScaledRadioButton(nested);
    radios[2]->setTag(3);
    radios[2]->setImage(solidImage(24, 16, Qt::darkBlue));
    radios[2]->setFixedSize(30, 30);
    (new QHBoxLayout(nested))->addWidget(radios[2]);
    // One radio in each group starts switched on, so the click shows which of them it clears.
    radios[1]->setIntValue(1);
    radios[2]->setIntValue(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(radios[0], Qt::LeftButton);
    EXPECT_EQ(radios[0]->intValue(), 1);
    EXPECT_EQ(radios[1]->intValue(), 0);
    EXPECT_EQ(radios[2]->intValue(), 1);  // in a nested view
    EXPECT_EQ(target.sent, 1);
    EXPECT_EQ(target.lastSender, radios[0]);
    saveArtifact(window, QStringLiteral("scaled-radio-buttons"));

    // Selecting by tag finds a nested one and touches nothing else.
    radios[2]->setIntValue(0);
    EXPECT_EQ(getSelectScaledRadioWithTag(&window, 3), radios[2]);
    // An unknown tag and a null view both give null, which callers must be ready for.
    EXPECT_EQ(getSelectScaledRadioWithTag(&window, 9), nullptr);
    EXPECT_EQ(getSelectScaledRadioWithTag(nullptr, 1), nullptr);
    SelectScaledRadioWithTag(&window, 3);
    EXPECT_EQ(radios[2]->intValue(), 1);
    EXPECT_EQ(radios[0]->intValue(), 1);
    SelectScaledRadioWithTag(&window, 9);  // none: nothing happens

    // The first in order wins when two share a tag.
    radios[1]->setTag(3);
    // This radio is a direct child of window, added before the nested view that holds the other
    // one with tag 3.
    EXPECT_EQ(getSelectScaledRadioWithTag(&window, 3), radios[1]);
}

TEST_F(ScaledButtonTest, ScreenshotOfPlainButtons)
{
    PlainTarget target;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    const QColor colours[] = {Qt::darkGreen, Qt::darkRed};
    for (int i = 0; i < 2; ++i) {
        auto* b = new NSScaledImageButton(&window);
        b->setImage(solidImage(32, 32, colours[i]));
        b->setText(i == 0 ? QStringLiteral("Send") : QStringLiteral("Delete"));
        b->setImagePosition(NSScaledImageButton::ImageAbove);
        b->setTarget(&target);
        // PlainTarget has no slot called missing, so validation disables the second button and the
        // screenshot shows both states.
        b->setAction(i == 0 ? "send" : "missing");
        b->setFixedSize(60, 56);
        layout->addWidget(b);
    }
    // Comes after the loop because validation needs the target and the action of each button to be
    // set.
    AwakeScaledImageButtons(&window);
    const auto buttons = window.findChildren<NSScaledImageButton*>();
    // Stops the test on a wrong count, since the next lines index the list. findChildren lists
    // siblings in the order they were added, so the first is the Send button.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    saveArtifact(window, QStringLiteral("scaled-image-buttons"));
}

#include "scaled_button_test.moc"
