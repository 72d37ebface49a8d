/*
 * Drives the token field and its collapsible box with key clicks, menu triggers and synthetic drag
 * events, then checks the resulting tokens and chips. The field leaves to its delegate how text
 * becomes a token, how a token is shown, which menu it has and how dropped data is read. In the
 * test delegate, completion fills a list of candidate tokens and committing a text searches that
 * list, so completion has to run before a person's editing text can turn into that person's token.
 */
#include "qxsms/AddrCollapsibleBox.h"
#include "qxsms/AddrTokenField.h"
#include "qxsms/addrpasteboard.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A delegate doing what the compose window does, in short.
class TestDelegate : public AddrTokenFieldDelegate {
public:
    // Candidates of the latest completion, rebuilt on each run. A text that matches none of them
    // becomes a typed token.
    QList<QXAdressTokenPtr> tokenValues;

    QStringList completionsForSubstring(AddrTokenField*, const QString& substring, int, int* selected) override
    {
        tokenValues.clear();
        QStringList out;
        for (const corvilo::ABPerson& p : QXAdressToken::addressBook().people()) {
            if (!p->firstName.startsWith(substring, Qt::CaseInsensitive) &&
                !p->lastName.startsWith(substring, Qt::CaseInsensitive) &&
                !p->organization.startsWith(substring, Qt::CaseInsensitive))
                continue;
            QXAdressTokenPtr t = QXAdressToken::withPerson(p);
            tokenValues.append(t);
            // Each call yields the form for the next number until a null string ends the walk, so
            // berg gives three entries. The loop relies on that null to stop.
            for (QString s = t->getEditingString(substring); !s.isNull(); s = t->getEditingString(substring))
                out.append(s);
        }
        // Sorting breaks the link between positions in out and in tokenValues, which is why a
        // chosen completion is found again by its text and not by index.
        out.sort();
        *selected = 0;
        return out;
    }
    QString displayStringForRepresentedObject(AddrTokenField*, const QXAdressTokenPtr& t) override
    {
        // A typed token has no editing form and would give a null string here, so it shows its
        // display string. A person is shown last name first with the number.
        return t->peopleUID().isEmpty() ? t->getDisplayString() : t->getEditingString(QString());
    }
    QString editingStringForRepresentedObject(AddrTokenField*, const QXAdressTokenPtr& t) override
    {
        return t->getDisplayString();
    }
    QXAdressTokenPtr representedObjectForEditingString(AddrTokenField*, const QString& text) override
    {
        for (const QXAdressTokenPtr& t : tokenValues) {
            // Passing true makes a match also choose the number named in the text, so the returned
            // token already carries the right selection.
            if (t->matchesDisplayString(text, true))
                return t;
        }
        return QXAdressToken::withString(text);
    }
    bool hasMenuForRepresentedObject(AddrTokenField* f, const QXAdressTokenPtr& t) override
    {
        return f->isEditable() && t->hasMenu();
    }
    QMenu* menuForRepresentedObject(AddrTokenField*, const QXAdressTokenPtr& t) override { return t->menuFor(); }
    bool writeRepresentedObjects(AddrTokenField*, const QList<QXAdressTokenPtr>&, QMimeData*) override
    {
        return true;
    }
    QList<QXAdressTokenPtr> readFromPasteboard(AddrTokenField*, const QMimeData* data) override
    {
        QList<QXAdressTokenPtr> out;
        // Uids take precedence over plain text when the data holds both.
        if (data->hasFormat(QLatin1String(addrpasteboard::kPeopleUIDs))) {
            for (const QString& uid :
                 addrpasteboard::decodeStrings(data->data(QLatin1String(addrpasteboard::kPeopleUIDs)))) {
                // Uids that are not in the address book are skipped, and the rest still become
                // tokens.
                if (corvilo::ABPerson p = QXAdressToken::findByUID(uid))
                    out.append(QXAdressToken::withPerson(p));
            }
        } else if (data->hasText()) {
            for (const QString& piece : data->text().split(QStringLiteral(", "))) {
                if (piece.isEmpty())
                    break;
                out.append(QXAdressToken::withString(piece));
            }
        }
        return out;
    }
};

QStringList chipTexts(const AddrTokenField& field)
{
    QStringList out;
    for (QToolButton* chip : field.chips())
        out << chip->text();
    return out;
}

// The caller owns the returned data; sending the events does not hand it over.
QMimeData* peopleDrag(const QStringList& uids)
{
    auto* data = new QMimeData;
    data->setData(QLatin1String(addrpasteboard::kPeopleUIDs), addrpasteboard::encodeList(QVariantList(uids.cbegin(), uids.cend())));
    return data;
}

// Drags `data` onto `target`; true when the drop was taken.
bool dropOn(QWidget& target, QMimeData* data, bool* entered = nullptr)
{
    const QPoint pos(10, 10);
    // Qt creates drag and drop events as ignored, so isAccepted turns true just when a handler
    // took the event. The enter event has to go first, because a widget gets a drop only after
    // accepting the enter.
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (entered)
        *entered = enter.isAccepted();
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

void saveArtifact(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(CORVILO_TEST_ARTIFACTS "/qxsms");
    // Saving an image does not create directories, so the path is made first; mkpath also succeeds
    // when it exists.
    QDir().mkpath(dir);
    EXPECT_TRUE(widget.grab().save(dir + u'/' + name + QStringLiteral(".png")));
}

// The window owns the box and the box owns the field, hence the plain pointers. The delegate is
// declared last and so is destroyed before the window and its children, which means the field must
// not call it while being destroyed.
struct FieldInBox {
    QWidget window;
    AddrCollapsibleBox* box;
    AddrTokenField* field;
    TestDelegate delegate;
    FieldInBox()
    {
        window.resize(420, 120);
        box = new AddrCollapsibleBox(QRect(10, 10, 400, 90), &window);
        field = new AddrTokenField(box);
        // Leaves a margin of 8 on each side of the 400 by 90 box: 8 + 384 + 8 and 8 + 74 + 8.
        field->setGeometry(8, 8, 384, 74);
        field->setDelegate(&delegate);
        box->setTokenField(field);
        window.show();
    }
};

}  // namespace

TEST(AddrTokenField, PersonAndTypedChipsAndCompletion)
{
    FieldInBox f;
    QXAdressTokenPtr berg = QXAdressToken::withPerson(QXAdressToken::findByUID("berg"));
    berg->selectNumber(0);
    f.field->setObjectValue({berg, QXAdressToken::withString("0170 123")});
    EXPECT_EQ(chipTexts(*f.field), (QStringList{"Berg Anna  <+49 170 1111111>", "0170 123"}));

    // Typed text becomes a plain token.
    QTest::keyClicks(f.field->editor(), QStringLiteral("0171 55"));
    QTest::keyClick(f.field->editor(), Qt::Key_Return);
    // ASSERT, since the next line indexes the third token.
    ASSERT_EQ(f.field->objectValue().size(), 3);
    EXPECT_EQ(f.field->objectValue()[2]->getDisplayString(), "0171 55");

    // A person with three numbers gives three completions; one chosen becomes that number's token.
    QTest::keyClicks(f.field->editor(), QStringLiteral("Ber"));
    int selected = -1;
    // Called directly so that tokenValues surely holds berg when the text below is committed;
    // otherwise that text would become a typed token with no person behind it.
    const QStringList completions = f.delegate.completionsForSubstring(f.field, "Ber", 3, &selected);
    EXPECT_EQ(completions.size(), 3);
    f.field->editor()->setText(QStringLiteral("Berg Anna  <030 222>"));
    ASSERT_TRUE(f.field->commitEditing());
    ASSERT_EQ(f.field->objectValue().size(), 4);
    EXPECT_EQ(f.field->objectValue()[3]->getSelectedNumber(), "030 222");
    // The commit must empty the editor, or the Backspace below would delete a character and not a
    // token.
    EXPECT_TRUE(f.field->editor()->text().isEmpty());

    // Backspace in the empty editor removes the last token.
    QTest::keyClick(f.field->editor(), Qt::Key_Backspace);
    EXPECT_EQ(f.field->objectValue().size(), 3);
    saveArtifact(f.window, QStringLiteral("token_field"));
}

TEST(AddrTokenField, AChipsTipShowsAMarkupSenderAsText)
{
    // A reply to a message whose sender is markup: the tip (laid out as rich text when it looks
    // like markup) shows it as it stands.
    FieldInBox f;
    const QString sender = QStringLiteral("<b>Bank</b><img src=\"/usr/share/pixmaps/debian-logo.png\">");
    f.field->setObjectValue({QXAdressToken::withString(sender)});
    const auto chips = f.field->chips();
    ASSERT_EQ(chips.size(), 1);
    QTextDocument shown;
    // Parsing the tip as HTML and reading back the plain text gives the sender only if its markup
    // was escaped; raw tags would vanish and leave little more than "Bank".
    shown.setHtml(chips.front()->toolTip());
    EXPECT_EQ(shown.toPlainText(), sender);
}

TEST(AddrTokenField, PersonMenuHasOneCheckableItemPerNumber)
{
    FieldInBox f;
    QXAdressTokenPtr berg = QXAdressToken::withPerson(QXAdressToken::findByUID("berg"));
    berg->selectNumber(1);
    f.field->setObjectValue({berg, QXAdressToken::withString("0170 123")});
    // The caller owns the menu, so it is deleted at the end of the test.
    std::unique_ptr<QMenu> menu(f.field->menuForToken(0));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Anna Berg");
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "+49 170 1111111");
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    items[2]->trigger();
    // The field and the test share one token, so the menu's choice is visible through berg.
    EXPECT_EQ(berg->getSelectedNumber(), "0171 333333");

    EXPECT_FALSE(f.field->menuForToken(1));  // typed token
    f.field->setEditable(false);
    EXPECT_FALSE(f.field->menuForToken(0));
}

TEST(AddrTokenField, DropsOnTheExpandedBoxAppendTokensAndOnTheCollapsedBoxNothing)
{
    FieldInBox f;
    f.field->setObjectValue({QXAdressToken::withString("0170 123")});
    std::unique_ptr<QMimeData> people(peopleDrag({"klein", "unknown", "acme"}));
    bool entered = false;
    EXPECT_TRUE(dropOn(*f.box, people.get(), &entered));
    EXPECT_TRUE(entered);
    EXPECT_FALSE(f.box->isHighlighted());
    // Klein and acme follow the existing chip in drag order, and "unknown" leaves no gap.
    EXPECT_EQ(chipTexts(*f.field), (QStringList{"0170 123", "Klein Karl  <0170 1234567>", "Acme GmbH <+49 89 555>"}));

    f.box->setExpanded(false, false);
    EXPECT_FALSE(dropOn(*f.box, people.get(), &entered));
    EXPECT_FALSE(entered);
    EXPECT_EQ(f.field->objectValue().size(), 3);

    // A box without a field refuses too.
    AddrCollapsibleBox lone(QRect(0, 0, 100, 60));
    EXPECT_FALSE(dropOn(lone, people.get(), &entered));
    EXPECT_FALSE(entered);
}

TEST(AddrTokenField, DropsOnTheFieldReadTheDataThroughTheDelegate)
{
    FieldInBox f;
    QMimeData text;
    text.setText(QStringLiteral("0170 1, 0170 2"));
    // Split at the comma and space into two tokens, so berg lands at index 2 below.
    EXPECT_TRUE(dropOn(*f.field, &text));
    std::unique_ptr<QMimeData> people(peopleDrag({"berg"}));
    EXPECT_TRUE(dropOn(*f.field, people.get()));
    ASSERT_EQ(f.field->objectValue().size(), 3);
    EXPECT_EQ(f.field->objectValue()[2]->peopleUID(), "berg");
    QMimeData nothing;
    nothing.setData("application/octet-stream", "x");
    // Neither uids nor text, so the delegate returns an empty list and the drop is refused.
    EXPECT_FALSE(dropOn(*f.field, &nothing));

    f.field->setEditable(false);
    // The same data was taken above; being read-only is what makes the field refuse it now.
    EXPECT_FALSE(dropOn(*f.field, people.get()));
    EXPECT_EQ(f.field->objectValue().size(), 3);
}
