// The text-input dialog: its layout from the Cancel caption, its answers, and how it closes.
#include "dialogs_fixture.h"

#include "cvl/eingabe.h"
#include "cvl/hostwindow.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace cvl::testing {
namespace {

using GlobalsAndUtils::texte;

QRect rect(const Control& c)
{
    return QRect(c.Left(), c.Top(), c.Width(), c.Height());
}

class EingabeTest : public DialogsTest {
protected:
    void TearDown() override
    {
        dropEingabe();
        DialogsTest::TearDown();
    }

    // Runs `user` once the dialog is up, then shows it modally through the engine's interface.
    void ask(std::function<void(EingabeWindow&)> user, int limit = 10)
    {
        Eingabe& pin = *Engine().pinDialog;
        pin.setTitle(texte(52));
        pin.setText1(texte(53));
        pin.setEditField1LimitText(limit);
        GlobalsAndUtils::Response.clear();
        QTimer::singleShot(0, &application(), [user] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            ASSERT_EQ(modal, EingabeAccessor().dialog());
            user(EingabeAccessor());
        });
        pin.ShowModal();
    }

    void SetUp() override
    {
        DialogsTest::SetUp();
        Engine().pinDialog = std::make_unique<PinDialog>();
    }
};

TEST_F(EingabeTest, TheLayoutFollowsTheCancelCaption)
{
    ASSERT_EQ(texte(612), QStringLiteral("Cancel"));
    EingabeWindow& w = EingabeAccessor();
    EXPECT_EQ(w.WindowWidth(), 207);
    EXPECT_EQ(w.WindowHeight(), 128);
    EXPECT_EQ(w.dialog()->size(), QSize(207, 128));
    EXPECT_EQ(rect(w.Text1()), QRect(20, 13, 177, 23));
    EXPECT_EQ(rect(w.EditField1()), QRect(59, 46, 97, 22));
    EXPECT_EQ(rect(w.ButtonAbbruch()), QRect(23, 88, 72, 20));
    EXPECT_EQ(rect(w.ButtonOK()), QRect(119, 88, 73, 20));
    EXPECT_EQ(w.ButtonAbbruch().Caption(), QStringLiteral("Cancel"));
    EXPECT_EQ(w.ButtonOK().Caption(), QStringLiteral("OK"));
    EXPECT_EQ(w.Title(), QStringLiteral("Namenlos"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(w.EditField1().widget())->echoMode(), QLineEdit::Password);

    // A long prompt is cut off: neither the line nor the dialog grows.
    Engine().pinDialog->setTitle(texte(52));
    Engine().pinDialog->setText1(texte(53) + texte(53) + texte(53));
    EXPECT_EQ(rect(w.Text1()), QRect(20, 13, 177, 23));
    EXPECT_FALSE(qobject_cast<QLabel*>(w.Text1().widget())->wordWrap());
    EXPECT_EQ(w.dialog()->size(), QSize(207, 128));
    w.dialog()->show();
    screenshot(*w.dialog(), QStringLiteral("eingabe"));
    w.dialog()->hide();
}

// The PIN prompt of each language fits the prompt line's fixed 177 x 23 on one line.
TEST_F(EingabeTest, ThePinPromptShowsWhole)
{
    for (const int language : {2, 1}) {
        App().setlanguage(language);
        dropEingabe();
        Engine().pinDialog->setTitle(texte(52));
        Engine().pinDialog->setText1(texte(53));
        EingabeWindow& w = EingabeAccessor();
        auto* label = qobject_cast<QLabel*>(w.Text1().widget());
        ASSERT_NE(label, nullptr);
        ASSERT_FALSE(texte(53).isEmpty()) << language;
        EXPECT_EQ(label->text(), texte(53));
        EXPECT_EQ(rect(w.Text1()), QRect(20, 13, 177, 23));
        EXPECT_FALSE(label->wordWrap());
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString() << " is cut";
        EXPECT_LE(label->sizeHint().width(), label->width()) << language;
        EXPECT_LE(metrics.height(), label->contentsRect().height()) << language;
        w.dialog()->show();
        screenshot(*w.dialog(), QStringLiteral("eingabe-pin-") + App().Language);
        w.dialog()->hide();
    }
}

TEST_F(EingabeTest, AnEmptyCancelCaptionGivesAButton35Wide)
{
    App().mResourceManager.reset();  // no texts: every number reads empty
    EingabeWindow& w = EingabeAccessor();
    EXPECT_EQ(rect(w.ButtonAbbruch()), QRect(41, 88, 35, 20));
    EXPECT_EQ(w.ButtonOK().Width(), 73);
}

TEST_F(EingabeTest, OkAndCancelAnswerThroughTheSessionRecord)
{
    Engine().mDeadlockTimer = &Fenster1().TimerWrapMessageHandler;
    Fenster1().TimerWrapMessageHandler.setMode(0);

    // OK with an empty field.
    ask([](EingabeWindow& w) { QTest::mouseClick(w.ButtonOK().widget(), Qt::LeftButton); });
    EXPECT_EQ(GlobalsAndUtils::Response, QStringLiteral("Eingabe OK"));
    EXPECT_EQ(GlobalsAndUtils::PIN_Store, QString());
    EXPECT_EQ(Communication::EmpfString, QString());
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 1) << "the watchdog runs again";
    EXPECT_FALSE(eingabeExists()) << "a closed dialog is gone";

    // Typed, masked and cut to the limit of 10; Return presses OK.
    ask([](EingabeWindow& w) {
        QTest::keyClicks(w.EditField1().widget(), QStringLiteral("123456789012"));
        QTest::keyClick(w.EditField1().widget(), Qt::Key_Return);
    });
    EXPECT_EQ(GlobalsAndUtils::Response, QStringLiteral("Eingabe OK"));
    EXPECT_EQ(GlobalsAndUtils::PIN_Store, QStringLiteral("1234567890"));
    EXPECT_EQ(Communication::EmpfString, QStringLiteral("1234567890"));

    // Cancel after OK keeps the stored entry.
    Fenster1().TimerWrapMessageHandler.setMode(0);
    ask([](EingabeWindow& w) {
        QTest::keyClicks(w.EditField1().widget(), QStringLiteral("999"));
        QTest::mouseClick(w.ButtonAbbruch().widget(), Qt::LeftButton);
    });
    EXPECT_EQ(GlobalsAndUtils::Response, QStringLiteral("Eingabe Abbruch"));
    EXPECT_EQ(GlobalsAndUtils::PIN_Store, QStringLiteral("1234567890"));
    EXPECT_EQ(Communication::EmpfString, QString());
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 1);
}

TEST_F(EingabeTest, TheCloseBoxAndEscapeAnswerNothing)
{
    Engine().mDeadlockTimer = &Fenster1().TimerWrapMessageHandler;
    Fenster1().TimerWrapMessageHandler.setMode(0);
    Communication::EmpfString = QStringLiteral("before");
    GlobalsAndUtils::PIN_Store = QStringLiteral("1111");
    ask([](EingabeWindow& w) {
        QTest::keyClick(w.EditField1().widget(), Qt::Key_Escape);
        EXPECT_TRUE(w.dialog()->isVisible()) << "Escape is not Cancel";
        w.dialog()->close();
    });
    EXPECT_EQ(GlobalsAndUtils::Response, QString());
    EXPECT_EQ(Communication::EmpfString, QStringLiteral("before"));
    EXPECT_EQ(GlobalsAndUtils::PIN_Store, QStringLiteral("1111"));
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 0) << "the watchdog stays off";
}

}  // namespace
}  // namespace cvl::testing
