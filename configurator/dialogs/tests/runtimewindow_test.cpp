// The window layer: controls built from a table, found by name and index, placed in window
// coordinates, shown by tab and parent, and the class library's event rules.
#include "dialogs_fixture.h"

#include "cvl/runtimewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

namespace cvl::testing {
namespace {

const ControlRecord kTable[] = {
    {1, "Holder", -1, ControlClass::Canvas, 100, 10, 200, 40, true, true, nullptr, 0, nullptr, 0, 0, 0, nullptr, 0},
    {2, "Inside", -1, ControlClass::StaticText, 110, 20, 50, 20, true, true, "in", 0, "Holder", 0, 0, 0, nullptr, 0},
    {3, "Tabs", -1, ControlClass::TabPanel, 10, 60, 380, 200, true, true, "One\rTwo", 0, nullptr, 0, 0, 0, nullptr, 0},
    {4, "Box", -1, ControlClass::CheckBox, 20, 100, 100, 20, true, true, "box", 1, nullptr, 0, 0, 0, "Action=Box_Action", 0},
    {5, "Mode", 3, ControlClass::RadioButton, 20, 130, 100, 20, true, true, "three", 1, nullptr, 0, 0, 0, "Action=Mode_Action", 0},
    {6, "Mode", 7, ControlClass::RadioButton, 20, 160, 100, 20, true, true, "seven", 1, nullptr, 0, 0, 0, "Action=Mode_Action", 0},
    {7, "Choice", -1, ControlClass::PopupMenu, 20, 100, 150, 20, true, true, "first\rsecond", 2, nullptr, 0, 0, 0,
     "Change=Choice_Change", 0},
    {8, "Empty", -1, ControlClass::PopupMenu, 200, 100, 150, 20, true, true, nullptr, 2, nullptr, 0, 0, 0, "Change=Empty_Change", 0},
    {9, "Tick", -1, ControlClass::Timer, 0, 0, 0, 0, true, true, nullptr, 0, nullptr, 0, 0, 0, "Action=Tick_Action", 40},
    {10, "Log", -1, ControlClass::EditField, 20, 200, 300, 60, true, true, nullptr, 0, nullptr, 0, ControlFlag::MultiLine, 0, nullptr, 0},
};

class RuntimeWindowTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        window = std::make_unique<RuntimeWindow>(WindowRecord{"test", 400, 300}, kTable);
        for (const char* handler : {"Box_Action", "Mode_Action", "Choice_Change", "Empty_Change", "Tick_Action"})
            window->bindHandler(QString::fromLatin1(handler), [this, handler](RuntimeControl& c) {
                calls.append(QString::fromLatin1(handler) + u':' + QString::number(c.Index()));
            });
    }
    RuntimeControl& c(const char* name, int index = -1) const
    {
        RuntimeControl* found = window->RuntimeWindowControlByNameIndex(QString::fromLatin1(name), index);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    std::unique_ptr<RuntimeWindow> window;
    QStringList calls;
};

TEST_F(RuntimeWindowTest, ControlsAreFoundByNameAndIndexAndCarryTheirNames)
{
    EXPECT_EQ(window->RuntimeWindowControlByName(QStringLiteral("Mode"))->Index(), 3);
    EXPECT_EQ(c("Mode", 7).Caption(), QStringLiteral("seven"));
    EXPECT_EQ(c("Mode", 7).widget()->objectName(), QStringLiteral("Mode_7"));
    EXPECT_EQ(c("Box").widget()->objectName(), QStringLiteral("Box"));
    EXPECT_EQ(window->RuntimeWindowControlByNameIndex(QStringLiteral("Mode"), 4), nullptr);
    EXPECT_EQ(window->RuntimeWindowControlByNameIndex(QStringLiteral("Box"), 0), nullptr);
    EXPECT_EQ(window->RuntimeWindowControlByName(QStringLiteral("Nothing")), nullptr);
    EXPECT_EQ(window->controls().size(), std::size(kTable));
    EXPECT_TRUE(calls.isEmpty()) << "building runs no handler";

    // Texts keep their CR line ends, also in a multi-line edit field.
    c("Log").setText(QStringLiteral("AT\rOK"));
    c("Log").setText(c("Log").Text() + QStringLiteral("\rAT+CSQ"));
    EXPECT_EQ(c("Log").Text(), QStringLiteral("AT\rOK\rAT+CSQ"));
}

TEST_F(RuntimeWindowTest, ControlsOnTabsAndInsideControlsUseWindowCoordinatesAndFollowTheirHolders)
{
    EXPECT_EQ(c("Inside").Left(), 110);
    EXPECT_EQ(c("Inside").widget()->geometry(), QRect(110, 20, 50, 20));
    EXPECT_EQ(c("Box").Top(), 100);
    c("Box").setTop(111);
    EXPECT_EQ(c("Box").widget()->y(), 111);

    auto seen = [&](const char* name) { return c(name).widget()->isVisibleTo(window->content()); };
    EXPECT_TRUE(seen("Box"));
    EXPECT_FALSE(seen("Choice"));
    c("Tabs").setValue(1);
    EXPECT_FALSE(seen("Box"));
    EXPECT_TRUE(seen("Choice"));
    EXPECT_TRUE(c("Box").Visible()) << "the control's own Visible is kept";

    c("Holder").setVisible(false);
    EXPECT_FALSE(seen("Inside"));
    EXPECT_TRUE(c("Inside").Visible());
    c("Holder").setVisible(true);
    EXPECT_TRUE(seen("Inside"));
    c("Tabs").setVisible(false);
    EXPECT_FALSE(seen("Choice"));
}

TEST_F(RuntimeWindowTest, ValuesSetFromCodeRunActionsAndChangesLikeTheUser)
{
    c("Box").setValue(1);
    c("Box").setValue(1);  // no change, no action
    c("Box").setValue(0);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("Box_Action:-1"), QStringLiteral("Box_Action:-1")}));
    calls.clear();
    qobject_cast<QCheckBox*>(c("Box").widget())->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("Box_Action:-1")});
    calls.clear();

    // Radio buttons: the one set runs its action; the one cleared by it does not.
    c("Mode", 3).setValue(1);
    c("Mode", 7).setValue(1);
    EXPECT_EQ(c("Mode", 3).Value(), 0);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("Mode_Action:3"), QStringLiteral("Mode_Action:7")}));
    calls.clear();

    // Pop-up menus: a selection from code, and emptying, run Change; adding rows does not.
    EXPECT_EQ(c("Choice").ListIndex(), 0);
    c("Choice").setListIndex(1);
    c("Choice").InsertRow(0, QStringLiteral("zero"));
    EXPECT_EQ(c("Choice").ListIndex(), 2);
    EXPECT_EQ(c("Choice").Text(), QStringLiteral("second"));
    c("Choice").DeleteAllRows();
    EXPECT_EQ(c("Choice").ListIndex(), -1);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("Choice_Change:-1"), QStringLiteral("Choice_Change:-1")}));
    calls.clear();

    c("Empty").AddRow(QStringLiteral("a"));
    c("Empty").AddRow(QStringLiteral("b"));
    EXPECT_EQ(c("Empty").ListIndex(), -1);
    EXPECT_EQ(c("Empty").ListCount(), 2);
    EXPECT_EQ(c("Empty").List(1), QStringLiteral("b"));
    EXPECT_TRUE(calls.isEmpty());
    c("Empty").setListIndex(0);
    EXPECT_EQ(calls, QStringList{QStringLiteral("Empty_Change:-1")});
}

TEST_F(RuntimeWindowTest, ATimerRunsItsActionByMode)
{
    EXPECT_EQ(c("Tick").Mode(), 0);
    EXPECT_EQ(c("Tick").Period(), 40);
    c("Tick").setMode(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 5000));
    EXPECT_EQ(c("Tick").Mode(), 0) << "a single shot ends off";
    QTest::qWait(200);
    EXPECT_EQ(calls, QStringList{QStringLiteral("Tick_Action:-1")});
}

}  // namespace
}  // namespace cvl::testing
