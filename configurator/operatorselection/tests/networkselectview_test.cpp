// The hidden "Network" window, its tagged list, the selection model and the controller's state
// table, offscreen.
#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/modulutils.h"
#include "cvl/networkselect.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

using namespace cvl;

namespace {

// Records the events that its window sends instead of dropping them.
class RecordingController : public ctrl_networkselect {
public:
    // Does not call the base class, so the state table is left alone and the list holds just what
    // the window sent, in order.
    int iEvent(int event) override
    {
        events << event;
        return 0;
    }
    QList<int> events;
};

class NetworkWindowTest : public ::testing::Test {
protected:
    // The folder has to be set before the resource manager is made, and the language before a test
    // builds its window, because the window takes its captions from the text table.
    void SetUp() override
    {
        GlobalsAndUtils::setFolders(QStringLiteral(CVL_RESOURCES_DIR));
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
    }
    void TearDown() override
    {
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        resetApp();
    }
    void saveShot(QWidget& w, const QString& name)
    {
        QDir().mkpath(QStringLiteral(CVL_TEST_ARTIFACTS));
        EXPECT_TRUE(w.grab().save(QStringLiteral(CVL_TEST_ARTIFACTS "/") + name));
    }
    // Selects through the selection model, which needs neither a visible window nor a mouse.
    // ClearAndSelect drops the earlier selection, so exactly one row is selected afterwards.
    void select(myListBox* list, int row)
    {
        list->selectionModel()->select(list->rows()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
};

TEST_F(NetworkWindowTest, OpensHiddenWithItsTextsAndTheButtonUnderTheList)
{
    ctrl_networkselect ctrl;
    vw_networkselectWindow& w = *ctrl.vw_networkselect;
    ASSERT_FALSE(GlobalsAndUtils::texte(319).isEmpty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Network"));
    EXPECT_EQ(w.ListBox1()->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              GlobalsAndUtils::texte(399));
    EXPECT_EQ(w.ListBox1()->rows()->ListCount(), 0);
    // Kept as a function because the same placement must hold twice, after construction and after
    // an activation.
    const auto check = [&] {
        EXPECT_EQ(w.PushButtonClose()->text(), GlobalsAndUtils::texte(319));
        EXPECT_EQ(w.ListBox1()->geometry(), QRect(13, 1, 280, 505));
        // The list ends at 13 + 280 = 293, and the button ends there too, whatever its caption's
        // length. The list's lower edge is 1 + 505 = 506, which leaves a gap of 10 above the
        // button, and the window is 10 wider than 293.
        EXPECT_EQ(w.PushButtonClose()->x() + w.PushButtonClose()->width(), 293);
        EXPECT_EQ(w.PushButtonClose()->y(), 516);
        // The layout engine sizes the push button by its caption: 0.52 of the text size per
        // character, plus 35.
        EXPECT_EQ(w.PushButtonClose()->width(), int(GlobalsAndUtils::texte(319).size() * 12 * 0.52 + 35));
        EXPECT_EQ(w.size(), QSize(303, 546));
    };
    check();
    // A second activation places everything where it was.
    QEvent activate(QEvent::WindowActivate);
    // sendEvent() delivers at once, so the check that follows sees the finished layout without
    // running the event loop.
    QCoreApplication::sendEvent(&w, &activate);
    check();
    w.ListBox1()->addRow(QStringLiteral("t"), QStringLiteral("DE Brennvik web - [262-02]"));
    saveShot(w, QStringLiteral("NetworkWindow.png"));
}

TEST_F(NetworkWindowTest, TheListAndTheCloseButtonSendTheirEvents)
{
    RecordingController ctrl;
    myListBox* list = ctrl.vw_networkselect->ListBox1();
    // Deselecting an empty list sends nothing.
    list->clearSelection();
    EXPECT_TRUE(ctrl.events.isEmpty());
    list->rows()->AddRow(QStringLiteral("one"));
    select(list, 0);
    // Each action sends its own event and then 12. In the transition table 10 leads from state 1
    // to 3 and 11 to 4, and 12 leads from either to 2, so the order of the pair matters.
    EXPECT_EQ(ctrl.events, (QList<int>{10, 12}));
    ctrl.events.clear();
    QTest::mouseClick(ctrl.vw_networkselect->PushButtonClose(), Qt::LeftButton);
    EXPECT_EQ(ctrl.events, (QList<int>{11, 12}));
    // The button leaves the window as it was.
    EXPECT_FALSE(ctrl.vw_networkselect->isVisible());
    EXPECT_EQ(list->rows()->ListCount(), 1);
}

TEST_F(NetworkWindowTest, TaggedRowsGiveTheirTagAndPlainRowsNothing)
{
    ctrl_networkselect ctrl;
    myListBox* list = ctrl.vw_networkselect->ListBox1();
    // Qt treats a null and an empty string as equal, so this holds for either kind of "nothing
    // selected".
    EXPECT_EQ(list->getselection(), QString());
    list->addRow(QStringLiteral("26202"), QStringLiteral("Brennvik"));
    // A number is accepted as a tag too, but comes back as text: 7 is read as "7".
    list->addRow(7, QStringLiteral("Seven"));
    list->rows()->AddRow(QStringLiteral("plain"));
    const struct {
        int row;
        QString tag;
    } cases[] = {{0, QStringLiteral("26202")}, {1, QStringLiteral("7")}, {2, QString()}};
    for (const auto& c : cases) {
        select(list, c.row);
        EXPECT_EQ(list->getselection(), c.tag) << c.row;
    }
    select(list, 0);
    // Called while a tagged row is selected. Rows, dictionary and selection must all be cleared
    // together, or the old tag could turn up again for a new row.
    list->deleteallrows();
    EXPECT_EQ(list->rows()->ListCount(), 0);
    EXPECT_TRUE(list->myDictionary.isEmpty());
    EXPECT_EQ(list->getselection(), QString());
    // A later plain row of an earlier tagged text has no tag.
    list->rows()->AddRow(QStringLiteral("Brennvik"));
    select(list, 0);
    EXPECT_EQ(list->getselection(), QString());
}

TEST(NetworkModel, TheDefaultRecordIsTheOwnSettingPlaceholdersAsStored)
{
    mdl_networkselect model;
    const QString record = model.generateDefaultVPN();
    // Thirteen separators make fourteen fields. The record ends in a separator followed by the
    // carriage return, so the last field is the line end alone and the data are in fields 0 to 12.
    EXPECT_EQ(record.count(u';'), 13);
    EXPECT_TRUE(record.endsWith(u'\r'));
    const QStringList fields = record.split(u';');
    ASSERT_EQ(fields.size(), 14);
    EXPECT_EQ(fields[0], QStringLiteral("00001"));
    EXPECT_EQ(fields[1], QStringLiteral("!! [MARK_CUSTOM_SETTING]"));
    EXPECT_EQ(fields[12], QStringLiteral("VPNX"));
    EXPECT_EQ(fields[13], QStringLiteral("\r"));
    // Empty fields keep their separators; without them "VPNX" would not be at position 12.
    EXPECT_TRUE(fields[9].isEmpty() && fields[10].isEmpty() && fields[11].isEmpty());
    // The record is the one a placeholder setting writes.
    EXPECT_EQ(record, ConfigCustomSettings().getOldVPNString());
    EXPECT_TRUE(model.NetArray.isEmpty());
}

TEST_F(NetworkWindowTest, TheModelForwardsTheOwnSettingToTheController)
{
    auto ctrl = std::make_unique<ctrl_networkselect>();
    // The model gets a function and not a pointer, and the variable is captured by reference. It
    // therefore asks for the controller anew and notices when that is gone.
    mdl_networkselect model([&] { return ctrl.get(); });
    ConfigListModel& rows = *ctrl->vw_networkselect->ListBox1()->rows();
    rows.AddRow(QStringLiteral("other"));
    // Switched off: nothing is listed.
    GlobalDBProperties::customSettingsConfig = std::make_shared<ConfigCustomSettings>();
    model.addCustomConfig();
    EXPECT_EQ(ctrl->getIndexOfCustomSettingsEntry(), -1);
    GlobalDBProperties::customSettingsActive = true;
    model.addCustomConfig();
    // The own setting goes in above the row that was already there. Before, -1 stood for no entry.
    EXPECT_EQ(ctrl->getIndexOfCustomSettingsEntry(), 0);
    EXPECT_EQ(rows.ListCount(), 2);
    model.deleteCustomConfig();
    EXPECT_EQ(ctrl->getIndexOfCustomSettingsEntry(), -1);
    ASSERT_EQ(rows.ListCount(), 1);
    EXPECT_EQ(rows.text(0), QStringLiteral("other"));
    // A second removal finds nothing to remove.
    model.deleteCustomConfig();
    EXPECT_EQ(rows.ListCount(), 1);
    // From here the function returns null and the model must throw instead of using it. The rows
    // reference points into the destroyed window and must not be used below.
    ctrl.reset();
    EXPECT_THROW(model.addCustomConfig(), NilObjectException);
    // A model made without a function has no controller to ask and throws in the same way.
    EXPECT_THROW(mdl_networkselect().deleteCustomConfig(), NilObjectException);
}

TEST_F(NetworkWindowTest, TheControllerStaysInItsStartState)
{
    ctrl_networkselect ctrl;
    QStringList logged;
    // The listener refers to a local list, so it has to be taken out again before the test ends.
    ModulUtils::setDebugListener([&](const QString& text) { logged << text; });
    EXPECT_EQ(ctrl.getState(), 2);
    EXPECT_FALSE(ctrl.getChoosedOperator());
    EXPECT_FALSE(ctrl.getChoosedConfig());
    EXPECT_TRUE(ctrl.getChoosedConfigs().isEmpty());
    EXPECT_FALSE(ctrl.bInitialised);
    // Event 13 would lead from state 2 to 1 in the table, and the table step returns the new
    // state. The 0 returned for each event shows that the controller's own method does not pass
    // that on; it only logs, one line per event.
    for (int event : {13, 10, 11, 12, 14, 0, -1})
        EXPECT_EQ(ctrl.iEvent(event), 0) << event;
    EXPECT_EQ(ctrl.getState(), 2);
    EXPECT_EQ(logged.size(), 7);
    ModulUtils::setDebugListener({});
}

TEST_F(NetworkWindowTest, TheTableStepFollowsTheTransitionTable)
{
    ctrl_networkselect ctrl;
    // Besides the listed steps, the cases cover events without a step, such as 14 in state 1, and
    // states without any, such as 5 and 0. Both leave the state as it was.
    const struct {
        int from, event, to;
    } cases[] = {
        {1, 10, 3}, {1, 11, 4}, {1, 14, 1}, {1, 12, 1}, {1, 13, 1},
        {2, 13, 1}, {2, 12, 2}, {2, 11, 2}, {2, 10, 2},
        {3, 12, 2}, {3, 10, 3}, {4, 12, 2}, {4, 14, 4},
        {5, 12, 5}, {0, 10, 0},
    };
    for (const auto& c : cases) {
        // The state is set directly, so no case depends on the one before.
        ctrl.myState = c.from;
        // The qualified call goes to the base class and passes over the controller's override,
        // which would return 0.
        EXPECT_EQ(ctrl.CtrlSt::iEvent(c.event), c.to) << c.from << "/" << c.event;
        EXPECT_EQ(ctrl.getState(), c.to);
    }
    // Each state has a row of its own.
    ctrl.TableTransition[3].insert(99, 1);
    EXPECT_FALSE(ctrl.TableTransition[4].contains(99));
}

}  // namespace
