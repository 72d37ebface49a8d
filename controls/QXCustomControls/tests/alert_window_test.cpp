// The alert window: which title lands on which button and ends with which code, the default
// "OK", the widening rules, the text rules, the check box reports and the free-window form.
#include "QXCustomControls/QXAlertWindowController.h"

#include "corvilo/error.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace {

struct Ended {
    int calls = 0;
    // None of the button codes, so a handler that never ran shows up.
    int code = 99;
    void* context = nullptr;
};

// Opens sheets on a visible window and records in ended what their handler reports. The alerts are
// children of the window, so one that is still waiting for its deletion goes with it.
class AlertWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(500, 300);
        window.show();
    }
    // The parameters follow the order of the static function, so alt ends up on otherButton and
    // oth on alternateButton. An option box starts checked and has no selector.
    QXAlertWindowController* sheet(const QString& def, const QString& alt, const QString& oth,
                                   const QString& option = QString())
    {
        return QXAlertWindowController::qxBeginAlertSheetForWindow(
            &window, QStringLiteral("Title"), def, alt, oth, option,
            [this](QXAlertWindowController*, int code, void* ctx) {
                ++ended.calls;
                ended.code = code;
                ended.context = ctx;
            },
            nullptr, true, &context, QIcon(), QStringLiteral("Message"));
    }
    // The result of saving is not checked, so a picture that can't be written doesn't fail a test.
    static void save(QWidget* w, const char* name)
    {
        const QString dir = QStringLiteral(CORVILO_ARTIFACTS_DIR);
        QDir().mkpath(dir);
        w->grab().save(dir + QStringLiteral("/") + QLatin1String(name) + QStringLiteral(".png"));
    }

    QWidget window;
    Ended ended;
    // Its address is what counts: it is passed as the context and compared when it comes back.
    int context = 0;
};

}  // namespace

TEST_F(AlertWindow, TitlesLandOnTheirButtonsAndEndWithTheirCodes)
{
    struct Row {
        const char* which;  // the argument whose button is pressed
        int code;
    };
    // Each row names the title argument or key to use and the code it must give; Return has to
    // match the default button and Escape the one with the alternate title.
    for (const Row& row : {Row{"default", 1}, Row{"alternate", 0}, Row{"other", -1}, Row{"return", 1}, Row{"escape", 0}}) {
        SCOPED_TRACE(row.which);
        // Clears the last row's result, so the call count of 1 below holds for this row alone.
        ended = {};
        // QPointer turns null when the alert is deleted, which the end of the loop relies on.
        QPointer<QXAlertWindowController> alert = sheet(QStringLiteral("Connect"), QStringLiteral("Cancel"), QStringLiteral("Later"));
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Connect"));
        EXPECT_EQ(alert->otherButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(alert->alternateButton()->text(), QStringLiteral("Later"));
        const QString which = QLatin1String(row.which);
        if (which == QLatin1String("default"))
            alert->defaultButton()->click();
        else if (which == QLatin1String("alternate"))
            alert->otherButton()->click();
        else if (which == QLatin1String("other"))
            alert->alternateButton()->click();
        else if (which == QLatin1String("return"))
            QTest::keyClick(alert, Qt::Key_Return);
        else
            QTest::keyClick(alert, Qt::Key_Escape);
        // Clicks and key events run the handler before they return, so no waiting is needed.
        EXPECT_EQ(ended.calls, 1);
        EXPECT_EQ(ended.code, row.code);
        EXPECT_EQ(ended.context, &context);
        // No event loop runs here, so the deletion requested by deleteLater has to be delivered by
        // hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alert.isNull());
    }
}

TEST_F(AlertWindow, TwoButtonsAndOkByDefault)
{
    QXAlertWindowController* alert = sheet(QStringLiteral("Connect"), QStringLiteral("Cancel"), QString());
    EXPECT_TRUE(alert->defaultButton()->isVisible());
    EXPECT_TRUE(alert->otherButton()->isVisible());
    EXPECT_FALSE(alert->alternateButton()->isVisible());
    EXPECT_FALSE(alert->switchButton()->isVisible());
    save(alert, "alert-two-buttons");
    alert->defaultButton()->click();

    // With all three titles empty, the default button alone appears and takes the text "OK". The
    // first alert has ended by now but may still await its deletion.
    QXAlertWindowController* plain = sheet(QString(), QString(), QString());
    EXPECT_EQ(plain->defaultButton()->text(), QStringLiteral("OK"));
    EXPECT_FALSE(plain->otherButton()->isVisible());
    plain->defaultButton()->click();
}

TEST_F(AlertWindow, LongDefaultTitleWidensLeftwardsAndFinallyTheWindow)
{
    // Never filled or shown, so it gives the geometry of the form to compare with.
    QXAlertWindowController probe;
    const QRect defaultFrame = probe.defaultButton()->geometry();
    const QRect otherFrame = probe.otherButton()->geometry();
    const int width = probe.width();

    // Wider than before, not past the alternate button: the right edge stays, the other button
    // moves left by the same growth, the window keeps its width.
    QXAlertWindowController* a = sheet(QStringLiteral("Connect with the profile of today"), QStringLiteral("Cancel"), QString());
    const int growth = a->defaultButton()->width() - defaultFrame.width();
    ASSERT_GT(growth, 0);
    EXPECT_EQ(a->defaultButton()->geometry().right(), defaultFrame.right());
    // Holds exactly as long as "Cancel" fits the form's button width; growth of its own would move
    // the left edge further.
    EXPECT_EQ(a->otherButton()->x(), otherFrame.x() - growth);
    EXPECT_EQ(a->width(), width);
    a->defaultButton()->click();

    // So long that the other button would pass the alternate button: the window grows.
    const QString longTitle = QStringLiteral("Connect now with the profile that was chosen today for roaming abroad");
    QXAlertWindowController* b = sheet(longTitle, QStringLiteral("Cancel"), QString());
    EXPECT_GT(b->width(), width);
    // Three limits together: the other button doesn't pass the alternate button's x, the two
    // buttons stay in order, and the default button ends inside the window.
    EXPECT_GE(b->otherButton()->x(), b->alternateButton()->x());
    EXPECT_LE(b->otherButton()->geometry().right(), b->defaultButton()->x());
    EXPECT_LE(b->defaultButton()->geometry().right(), b->width());
    save(b, "alert-wide");
    b->defaultButton()->click();
}

TEST_F(AlertWindow, TextRules)
{
    QXAlertWindowController alert;
    // Checks that the exception is thrown at all; the second attempt below checks its text and
    // would pass silently if nothing were thrown.
    EXPECT_THROW(alert.setTitle(QString(), QString()), corvilo::QXException);
    try {
        alert.setTitle(QString(), QString());
    } catch (const corvilo::QXException& e) {
        EXPECT_EQ(e.text(), "Invalid 'title' and 'message' parameters");
    }
    // Format marks in the arguments must come out as typed, not be filled in.
    alert.setTitle(QStringLiteral("Title %d"), QStringLiteral("Text %@"));
    EXPECT_EQ(alert.titleInfoTextField()->toPlainText(), QStringLiteral("Title %d\n\nText %@"));
    QTextCursor c(alert.titleInfoTextField()->document());
    // charFormat describes the character before the cursor, so position 1 reads the first letter,
    // here of the title.
    c.setPosition(1);
    EXPECT_TRUE(c.charFormat().font().bold());

    QXAlertWindowController onlyMessage;
    onlyMessage.setTitle(QString(), QStringLiteral("Just this"));
    EXPECT_EQ(onlyMessage.titleInfoTextField()->toPlainText(), QStringLiteral("Just this"));
    QTextCursor m(onlyMessage.titleInfoTextField()->document());
    // Again the first letter, which now belongs to a message without a title and must not be bold.
    m.setPosition(1);
    EXPECT_FALSE(m.charFormat().font().bold());

    // A long message makes the window taller, not wider.
    QXAlertWindowController tall;
    const QSize before = tall.size();
    // Each of the 400 letters becomes "word ", giving 2000 characters with spaces to wrap at.
    tall.setTitle(QStringLiteral("T"), QString(400, QLatin1Char('w')).replace(QLatin1Char('w'), QStringLiteral("word ")));
    EXPECT_GT(tall.height(), before.height());
    EXPECT_EQ(tall.width(), before.width());
}

TEST_F(AlertWindow, CheckBoxReportsEveryChange)
{
    std::vector<bool> seen;
    QXAlertWindowController* alert = QXAlertWindowController::qxBeginAlertSheetForWindow(
        &window, QStringLiteral("Title"), QStringLiteral("Yes"), QStringLiteral("No"), QString(),
        QStringLiteral("Warn me when closing main window"), nullptr,
        [&](QAbstractButton* box, void* ctx) {
            // The selector gets the same context pointer as the end handler would.
            EXPECT_EQ(ctx, &context);
            seen.push_back(box->isChecked());
        },
        true, &context, QIcon(), QStringLiteral("Info"));
    EXPECT_TRUE(alert->switchButton()->isVisible());
    // The box starts checked, yet the selector must not have heard of it: the list below begins
    // with the first click.
    EXPECT_TRUE(alert->switchButton()->isChecked());
    save(alert, "alert-option");
    alert->switchButton()->click();
    alert->switchButton()->click();
    // Two clicks from checked give unchecked, then checked, with nothing in front for the initial
    // state.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // No end handler was passed here, so ending the alert must also work without one.
    alert->otherButton()->click();
}

TEST_F(AlertWindow, FreeWindowHasNoTitleAndComesToTheFront)
{
    int code = 99;
    QXAlertWindowController* alert = QXAlertWindowController::qxShowAlertWindowWithTitle(
        QStringLiteral("Title"), QString(), QString(), QString(), QString(),
        [&](QXAlertWindowController*, int c, void*) { code = c; }, nullptr, false, nullptr, QIcon(),
        QStringLiteral("Message"));
    // 1 marks the free window; a sheet has 0.
    EXPECT_EQ(alert->alertType(), 1);
    EXPECT_TRUE(alert->windowTitle().isEmpty());
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->windowFlags() & Qt::WindowStaysOnTopHint);
    // The free window hangs on no other window, so nothing but its own deferred deletion removes
    // it.
    EXPECT_EQ(alert->parentWidget(), nullptr);
    save(alert, "alert-free-window");
    alert->defaultButton()->click();
    // The empty default title still gives a working button with code 1.
    EXPECT_EQ(code, 1);
}
