// The please-wait window, the try-again-or-abort question and the operator-set retry dialog,
// offscreen, with the engine's scaled timers.
#include "engine_fixture.h"

#include "cvl/operatordialogs.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace cvl::testing {
namespace {

class DialogTest : public EngineTest {
protected:
    void TearDown() override
    {
        if (FensterTimedPleaseWait::exists())
            delete &FensterTimedPleaseWait::instance();
        delete &FensterTrySetOpsOrAutomaticOrCancel::instance();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EngineTest::TearDown();
    }
    static void grab(QWidget& w, const QString& name)
    {
        QDir().mkpath(QStringLiteral(CVL_TEST_ARTIFACTS));
        w.grab().save(QStringLiteral(CVL_TEST_ARTIFACTS "/") + name + QStringLiteral(".png"));
    }
};

TEST_F(DialogTest, PleaseWaitHidesItselfOneSecondAfterItsDuration)
{
    EngineClock::setTimeScale(0.01);
    FensterTimedPleaseWait& wait = FensterTimedPleaseWait::instance();
    EXPECT_TRUE(wait.isVisible()) << "creating the window shows it";
    EXPECT_EQ(wait.size(), QSize(319, 142));
    EXPECT_EQ(wait.TimerCloseAtMaxiumWait.Mode(), 0);

    wait.start(300);
    EXPECT_EQ(wait.ProgressBar1->maximum(), 1505);
    EXPECT_EQ(wait.TimerCloseAtMaxiumWait.Period(), 301000);
    EXPECT_EQ(wait.TimerStepProgress.Period(), 200);
    runFor(1500);
    EXPECT_TRUE(wait.isVisible());
    EXPECT_GT(wait.ProgressBar1->value(), 0);
    grab(wait, QStringLiteral("please-wait"));
    ASSERT_TRUE(runUntil([&] { return !wait.isVisible(); }, 20000));
    EXPECT_EQ(wait.TimerStepProgress.Mode(), 0);
    EXPECT_EQ(wait.TimerCloseAtMaxiumWait.Mode(), 0);
    const int value = wait.ProgressBar1->value();
    runFor(50);
    EXPECT_EQ(wait.ProgressBar1->value(), value) << "the stepping stopped";

    // Zero seconds: one second, five steps.
    wait.show();
    wait.start(0);
    EXPECT_EQ(wait.ProgressBar1->maximum(), 5);
    EXPECT_EQ(wait.TimerCloseAtMaxiumWait.Period(), 1000);
    EXPECT_EQ(wait.ProgressBar1->value(), 0);
    ASSERT_TRUE(runUntil([&] { return !wait.isVisible(); }, 5000));
}

TEST_F(DialogTest, PleaseWaitCancelOnlyHidesIt)
{
    EngineClock::setTimeScale(0.001);
    FensterTimedPleaseWait& wait = FensterTimedPleaseWait::instance();
    wait.start(100);
    QTest::mouseClick(wait.PushButtonCancel, Qt::LeftButton);
    EXPECT_FALSE(wait.isVisible());
    EXPECT_EQ(wait.TimerStepProgress.Mode(), 2);
    EXPECT_EQ(wait.TimerCloseAtMaxiumWait.Mode(), 2);
    ASSERT_TRUE(runUntil([&] { return wait.TimerCloseAtMaxiumWait.Mode() == 0; }, 5000));
    EXPECT_EQ(wait.TimerStepProgress.Mode(), 0);
    EXPECT_FALSE(wait.isVisible());
}

TEST_F(DialogTest, PleaseWaitActivationSetsTitleAndCaption)
{
    FensterTimedPleaseWait& wait = FensterTimedPleaseWait::instance();
    const struct {
        QString caption;
        QString after;
    } cases[] = {
        {QStringLiteral("Abbrechen**"), texte(311)},
        {texte(319), texte(319)},
        {texte(319).toUpper(), texte(319).toUpper()},
    };
    for (const auto& c : cases) {
        wait.PushButtonCancel->setText(c.caption);
        wait.Event_Activate();
        EXPECT_EQ(wait.PushButtonCancel->text(), c.after) << c.caption.toStdString();
    }
    EXPECT_EQ(wait.StaticTextPleaseWait->text(), texte(345));
    EXPECT_EQ(wait.windowTitle(), QString(texte(345)).remove(u'.'));
    EXPECT_FALSE(wait.windowTitle().contains(u'.'));

    // The close box stops both timers and ends the instance.
    wait.start(100);
    QPointer<FensterTimedPleaseWait> alive = &wait;
    wait.close();
    EXPECT_EQ(wait.TimerStepProgress.Mode(), 0);
    EXPECT_EQ(wait.TimerCloseAtMaxiumWait.Mode(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(FensterTimedPleaseWait::exists());
}

TEST_F(DialogTest, PleaseWaitFileQuitClosesItAndQuits)
{
    FensterTimedPleaseWait& wait = FensterTimedPleaseWait::instance();
    wait.start(100);
    QPointer<FensterTimedPleaseWait> alive = &wait;
    auto* quit = wait.findChild<QAction*>(QStringLiteral("FileQuit"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(coreHooks->quits, 1);
    EXPECT_EQ(wait.TimerCloseAtMaxiumWait.Mode(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(DialogTest, TryAgainOrAbortReportsTheButton)
{
    const struct {
        const char* button;
        bool result;
    } cases[] = {{"PushButtonTryAgain", true}, {"PushButtonAbort", false}, {nullptr, false}};
    for (const auto& c : cases) {
        WindowTryAgainOrAbort dialog;
        EXPECT_EQ(dialog.windowTitle(), texte(396));
        EXPECT_EQ(dialog.PushButtonTryAgain->text(), texte(395));
        EXPECT_EQ(dialog.PushButtonAbort->text(), texte(311));
        EXPECT_EQ(dialog.StaticTextTryAgainOrAbortMessage->text(), texte(394));
        EXPECT_EQ(dialog.size(), QSize(577, 226));
        dialog.open();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible()) << "neither Escape nor Return chooses";
        if (c.button) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        } else {
            grab(dialog, QStringLiteral("try-again-or-abort"));
            dialog.close();
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.bTryAgain, c.result) << (c.button ? c.button : "close box");
    }
}

TEST_F(DialogTest, RetryDialogKeepsItsResultAcrossShowings)
{
    FensterTrySetOpsOrAutomaticOrCancel& dialog = FensterTrySetOpsOrAutomaticOrCancel::instance();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("SetOps failed an now ?**"));
    EXPECT_TRUE(dialog.StaticText1->text().startsWith(QStringLiteral("SetOps failed and now it's you. Often this is due to an bad reseption.")));
    EXPECT_EQ(dialog.PushButtonCancel->text(), QStringLiteral("Abbort**"));
    EXPECT_EQ(dialog.nResult, 0);
    const struct {
        QPushButton* button;
        int result;
    } cases[] = {{dialog.PushButtonSetOpsAgain, 2}, {dialog.PushButtonSetAutoOps, 3}, {dialog.PushButtonCancel, 1}};
    for (const auto& c : cases) {
        dialog.open();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.nResult, c.result);
        EXPECT_EQ(&FensterTrySetOpsOrAutomaticOrCancel::instance(), &dialog) << "the buttons keep the instance";
    }
    dialog.open();
    grab(dialog, QStringLiteral("operator-set-retry"));
    dialog.close();
    EXPECT_EQ(dialog.nResult, 1) << "the close box stores nothing";
    EXPECT_FALSE(FensterTrySetOpsOrAutomaticOrCancel::exists()) << "the close box ends the instance";
    EXPECT_EQ(FensterTrySetOpsOrAutomaticOrCancel::instance().nResult, 0);
}

// The sequences' view of the two questions: modal, the retry dialog's result reset before each showing.
TEST_F(DialogTest, ModalQuestionsAnswerTheSequences)
{
    WidgetOperatorSelectionDialogs dialogs;
    auto clickWhenShown = [](const char* name) {
        QTimer::singleShot(0, [name] {
            runUntil([] { return QApplication::activeModalWidget() != nullptr; });
            if (QWidget* modal = QApplication::activeModalWidget())
                if (auto* button = modal->findChild<QPushButton*>(QString::fromLatin1(name)))
                    button->click();
        });
    };
    clickWhenShown("PushButtonTryAgain");
    EXPECT_TRUE(dialogs.askTryAgain());
    clickWhenShown("PushButtonSetAutoOps");
    EXPECT_EQ(dialogs.askRetrySet(), 3);
    QTimer::singleShot(0, [] {
        runUntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    EXPECT_EQ(dialogs.askRetrySet(), 0) << "the close box means abort";
}

}  // namespace
}  // namespace cvl::testing
