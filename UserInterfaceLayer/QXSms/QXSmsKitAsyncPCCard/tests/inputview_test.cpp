#include "smskit/SXRMessageInputView.h"
#include "smskit/smstextcount.h"

#include "corvilo/QXNotificationCenter.h"

#include "view_artifacts.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace smskit;

namespace {

QString repeat(const QString& s, int n)
{
    return s.repeated(n);
}

struct CountCase {
    const char* what;
    QString text;
    int parts;
    int free;
    bool ucs2;
};

// Counts the "no more characters" posts of one view.
struct NoMoreSpy {
    int count = 0;
    explicit NoMoreSpy(SXRMessageInputView& view)
    {
        QXNotificationCenter::defaultCenter().addObserver(this, QLatin1String(SXRMessageInputView::kNoMoreCharactersAllowed),
                                                          view.getTextView(), [this](const QXNotification&) { ++count; });
    }
    ~NoMoreSpy() { QXNotificationCenter::defaultCenter().removeObserver(this); }
};

void typeAtEnd(SXRMessageInputView& view, const QString& text)
{
    QTextCursor c = view.getTextView()->textCursor();
    c.movePosition(QTextCursor::End);
    view.getTextView()->setTextCursor(c);
    view.getTextView()->insertPlainText(text);
}

}  // namespace

TEST(MessageInputView, CountersFollowTheCoding)
{
    const CountCase cases[] = {
        {"empty", QString(), 1, 160, false},
        {"160 GSM", repeat("a", 160), 1, 0, false},
        {"161 GSM", repeat("a", 161), 2, 145, false},
        {"306 GSM", repeat("a", 306), 2, 0, false},
        {"euro and 159", QStringLiteral("€") + repeat("a", 159), 2, 145, false},
        {"70 UCS2", repeat(QStringLiteral("Ж"), 70), 1, 0, true},
        {"71 UCS2", repeat(QStringLiteral("Ж"), 71), 2, 63, true},
        {"question marks stay GSM", repeat("?", 10), 1, 150, false},
    };
    SXRMessageInputView view;
    view.setSpecialCharsAllowed(true);
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        view.setMessageText(c.text);
        EXPECT_EQ(view.numParts(), c.parts);
        EXPECT_EQ(view.freeChars(), c.free);
        EXPECT_EQ(view.messageText(), c.text);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(view.specialCharsEnabled(), c.ucs2);
        }
        // The mailbox's part count is the same function.
        const SmsTextCount pure = countSmsText(c.text);
        EXPECT_EQ(pure.parts, c.parts);
        EXPECT_EQ(pure.freeChars, c.free);
    }
    EXPECT_EQ(countSmsText(repeat("a", 1530)).parts, 10);
}

TEST(MessageInputView, SinglePartRefusesTheNextCharacterAndPosts)
{
    SXRMessageInputView view;
    NoMoreSpy spy(view);
    view.setSinglePart(true);
    view.setMessageText(repeat("a", 160));
    typeAtEnd(view, QStringLiteral("b"));
    EXPECT_EQ(view.messageText(), repeat("a", 160));
    EXPECT_EQ(spy.count, 1);
    EXPECT_EQ(view.numParts(), 1);
    EXPECT_EQ(view.freeChars(), 0);

    // An insertion in the middle is kept; the end is cut.
    QTextCursor c = view.getTextView()->textCursor();
    c.setPosition(10);
    c.insertText(QStringLiteral("XY"));
    EXPECT_EQ(view.messageText(), repeat("a", 10) + QStringLiteral("XY") + repeat("a", 148));
    EXPECT_EQ(spy.count, 2);

    // An extension character in the middle still does not fit after the cut: the text returns.
    c.setPosition(5);
    c.insertText(QStringLiteral("€"));
    EXPECT_EQ(view.messageText(), repeat("a", 10) + QStringLiteral("XY") + repeat("a", 148));
    EXPECT_EQ(spy.count, 3);
    EXPECT_EQ(view.freeChars(), 0);
}

TEST(MessageInputView, CharactersOutsideTheGsmAlphabetsNeedPermission)
{
    SXRMessageInputView view;
    QSignalSpy beeps(&view, &SXRMessageInputView::beeped);
    view.setMessageText(QStringLiteral("Hallo"));
    typeAtEnd(view, QStringLiteral("Ж"));
    EXPECT_EQ(view.messageText(), "Hallo");
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_FALSE(view.specialCharsEnabled());

    // Inserted before the end, the refused character is not left in the text.
    QTextCursor c = view.getTextView()->textCursor();
    c.setPosition(0);
    c.insertText(QStringLiteral("Ж"));
    EXPECT_EQ(view.messageText(), "Hallo");
    EXPECT_EQ(beeps.count(), 2);
    beeps.clear();

    // Allowing does not re-check: the next change does, with the UCS2 sizes.
    view.setSpecialCharsAllowed(true);
    EXPECT_EQ(view.freeChars(), 155);
    typeAtEnd(view, QStringLiteral("Ж"));
    EXPECT_EQ(view.messageText(), QStringLiteral("HalloЖ"));
    EXPECT_TRUE(view.specialCharsEnabled());
    EXPECT_EQ(view.freeChars(), 64);
    EXPECT_EQ(beeps.count(), 0);
}

TEST(MessageInputView, AnEmptiedViewCutsALongPasteToTheTextAcceptedBefore)
{
    SXRMessageInputView view;
    NoMoreSpy spy(view);
    view.setSinglePart(true);
    view.setMessageText(repeat("a", 100));
    view.getTextView()->clear();
    EXPECT_EQ(view.freeChars(), 160);
    view.getTextView()->insertPlainText(repeat("b", 200));
    EXPECT_EQ(view.messageText(), repeat("b", 100));
    EXPECT_EQ(spy.count, 1);
    EXPECT_EQ(view.freeChars(), 60);  // the counters show the text that stays
}

TEST(MessageInputView, LayoutAboveAndBelowTheMinimumSize)
{
    SXRMessageInputView view;
    view.resize(400, 300);
    view.setMessageText(QStringLiteral("Hello from the offscreen test"));
    view.show();
    auto* box = view.findChild<QCheckBox*>("spellCheck");
    auto* line = view.findChild<QWidget*>("line");
    auto* scroll = view.findChild<QWidget*>("scrollView");
    auto* charLabel = view.findChild<QLabel*>("charCountLabel");
    auto* charField = view.findChild<QLabel*>("charCountField");
    auto* partField = view.findChild<QLabel*>("partCountField");
    ASSERT_TRUE(box && line && scroll && charLabel && charField && partField);
    EXPECT_EQ(charLabel->text(), "labelCharCount");  // untranslated keys show themselves
    EXPECT_EQ(box->text(), "buttonSpellCheck");
    EXPECT_FALSE(view.findChild<QLabel*>("partCountLabel2"));

    EXPECT_EQ(box->x(), 10);
    EXPECT_EQ(box->geometry().bottom(), 300 - 10 - 1);
    EXPECT_EQ(line->geometry(), QRect(10, box->y() - 11, 380, 1));
    EXPECT_EQ(charField->geometry().bottom(), line->y() - 10 - 1);
    EXPECT_EQ(charLabel->y(), charField->y() - 3);
    EXPECT_LT(charLabel->x(), charField->x());
    EXPECT_LT(charField->x(), partField->x());
    EXPECT_EQ(scroll->geometry().top(), 1);
    EXPECT_EQ(scroll->geometry().bottom(), charLabel->y() - 10 - 1);
    EXPECT_EQ(scroll->width(), 400);
    saveArtifact(view, QStringLiteral("message_input_view"));

    view.resize(349, 300);
    EXPECT_TRUE(box->geometry().isEmpty());
    EXPECT_TRUE(charField->geometry().isEmpty());
    EXPECT_EQ(scroll->geometry(), QRect(10, 10, 329, 280));
    view.resize(400, 149);
    EXPECT_EQ(scroll->geometry(), QRect(10, 10, 380, 129));
    saveArtifact(view, QStringLiteral("message_input_view_small"));
    // Large enough again, the counters show again.
    view.resize(400, 300);
    EXPECT_FALSE(charField->geometry().isEmpty());
    EXPECT_FALSE(partField->geometry().isEmpty());
    EXPECT_LT(charField->x(), partField->x());
}

TEST(MessageInputView, SpellCheckBoxKeepsTheTextViewFlag)
{
    SXRMessageInputView view;
    EXPECT_FALSE(view.spellCheckEnabled());
    view.findChild<QCheckBox*>("spellCheck")->click();
    EXPECT_TRUE(view.spellCheckEnabled());
    view.setSpellCheckEnabled(false);
    EXPECT_FALSE(view.findChild<QCheckBox*>("spellCheck")->isChecked());
    EXPECT_FALSE(view.getTextView()->isContinuousSpellCheckingEnabled());
}
