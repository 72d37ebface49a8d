// The preferences window: numeric-field checks while typing, loading and storing the shared
// preferences, reset and cancel, the toolbar's items, pane switching and the change notice.
#include "app_fixture.h"

#include "Preferences/QXCVLPreferencesCtrl.h"
#include "Preferences/QXCVLPreferencesManager.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"

#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <testsupport/pump.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QWindow>

using namespace cvl;
using Storage = qxnetworker::QXCVLPreferencesStorage;

namespace {

// Each test writes its starting values with preset(), builds the manager and window with open(),
// works the controls and reads the result back with stored(). A test that needs a notification
// centre has to fill center before open(), because open() copies the bare pointer; mainWindow is
// looked up through a callback and is read whenever the manager asks for it.
class Preferences : public apptest::AppRoot {
protected:
    // The storage is one instance for the whole process, so every test loads the shared
    // preferences file again, after the base fixture has done its own set-up.
    void SetUp() override
    {
        apptest::AppRoot::SetUp();
        storage()->load(QLatin1String(Storage::kSharedPreferencesFile));
    }
    // The window holds a reference to the manager and therefore goes first. Both go before the
    // base fixture is torn down, and before center and mainWindow, which live until the fixture
    // object itself is destroyed.
    void TearDown() override
    {
        ctrl.reset();
        manager.reset();
        apptest::AppRoot::TearDown();
    }
    static Storage* storage() { return Storage::getInstance(); }
    QString prefsFile() const { return storage()->fileUrl(); }
    // Reads the file from disk instead of asking the storage, so a test sees what was really
    // written and not what is held in memory. A file that can't be read gives an empty map.
    QVariantMap stored() const { return corvilo::plist::readFile(prefsFile()).value_or(QVariant()).toMap(); }
    // Sets the values in the shared storage and writes them out in one go. It has no effect on
    // controls that are already filled: call it before open(), or call loadValues() afterwards.
    void preset(const QVariantMap& values)
    {
        // setValue() takes the value first and the key second, the reverse of the map's order.
        for (auto it = values.begin(); it != values.end(); ++it)
            storage()->setValue(it.value(), it.key());
        storage()->store();
    }

    // The window as the application opens it.
    void open(bool updateFeature = true, QVariantMap repository = {})
    {
        QXCVLPreferencesEnvironment env;
        // Stands in for the real profile change; the count shows how often the toolbar asked for
        // it.
        env.changeProfile = [this] { ++profileChanges; };
        env.mainWindow = [this] { return mainWindow.get(); };
        // The map is captured by copy because the callback lives on in the manager after open()
        // has returned. A path that isn't in the map yields an invalid QVariant, which reads as
        // false or as empty text.
        env.repositoryValue = [repository](const QString& path) { return repository.value(path); };
        env.updateFeatureActivated = [updateFeature] { return updateFeature; };
        // A fixed day makes the date that is stored for an empty reset date predictable:
        // 07.03.2026.
        env.today = [] { return QDate(2026, 3, 7); };
        // Null unless the test created a centre beforehand.
        env.notifications = center.get();
        // The manager has to exist before the window, whose constructor takes it by reference.
        manager = std::make_unique<QXCVLPreferencesManager>(env);
        ctrl = std::make_unique<QXCVLPreferencesCtrl>(*manager);
        manager->setToolbar(ctrl.get());
        manager->showPrefs(ctrl.get());
        ctrl->show();
        // Lets the pending show and layout events run, so that sizes and positions are settled
        // before a test looks at them.
        QCoreApplication::processEvents();
    }
    // Types into a numeric field as the user does.
    static void type(QWidget* field, const QString& text)
    {
        // fieldEdit() gives the line edit behind either kind of field, a plain one or the editable
        // part of a list. Selecting everything first makes the first key replace the old text, and
        // sending single keys runs the check after each of them, which setting the text in one
        // step would not show.
        QLineEdit* edit = QXCVLPreferencesCtrl::fieldEdit(field);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    std::unique_ptr<QXDistributedNotificationCenter> center;
    std::unique_ptr<QWidget> mainWindow;
    int profileChanges = 0;
    std::unique_ptr<QXCVLPreferencesManager> manager;
    std::unique_ptr<QXCVLPreferencesCtrl> ctrl;
};

TEST_F(Preferences, TypedNumbersFallBackToTheLastAcceptedValue)
{
    preset({{"ConnectionIdleTime", 7}, {"ConnectionTimeLimit", 0}, {"DropConnectionOnIdle", true},
            {"DropConnOnTimeLimit", true}});
    open();
    EXPECT_EQ(ctrl->idleTime->property("tag").toInt(), 1000);
    EXPECT_EQ(ctrl->limitTimeField->property("tag").toInt(), 1001);
    // 7 is the last accepted value on each round: a refused entry puts it back, so the next bad
    // text starts from the same state.
    for (const char* bad : {"0", "x", "-"}) {
        type(ctrl->idleTime, QString::fromLatin1(bad));
        EXPECT_EQ(QXCVLPreferencesCtrl::fieldText(ctrl->idleTime), QStringLiteral("7")) << bad;
    }
    // Each keystroke is checked: "12" was accepted before the letter came.
    type(ctrl->idleTime, QStringLiteral("12a"));
    EXPECT_EQ(QXCVLPreferencesCtrl::fieldText(ctrl->idleTime), QStringLiteral("12"));
    // The value to fall back to has moved on from 7 to 12 with the entry before, so a refused 0
    // now brings back 12.
    type(ctrl->idleTime, QStringLiteral("0"));
    EXPECT_EQ(QXCVLPreferencesCtrl::fieldText(ctrl->idleTime), QStringLiteral("12"));
    // A stored 0 was never accepted: a wrong entry empties the field.
    type(ctrl->limitTimeField, QStringLiteral("abc"));
    EXPECT_EQ(QXCVLPreferencesCtrl::fieldText(ctrl->limitTimeField), QString());
}

TEST_F(Preferences, LoadsEnablingAndStoresEveryControl)
{
    // Kind of period 1 is the monthly reset, which is why the day of the month takes input and the
    // reset date doesn't. "On top" makes the transparency box available, but the slider also needs
    // that box to be on, and here it is off.
    preset({{"DropConnOnBytesLimit", true}, {"ConnectionBytesLimit", 300}, {"TypeOfPeriod", 1}, {"DayOfMonth", 15},
            {"ShowMainWindowAlwaysOnTop", true}, {"MakeMainWindowTransparentIfInactive", false}});
    // The page in the repository fills the web page field, and OK later stores it as OpenHomePage.
    open(true, {{"/corvilo/Web/HomePage", "http://home.example"}});
    EXPECT_TRUE(ctrl->limitBytesField->isEnabled());
    EXPECT_FALSE(ctrl->idleTime->isEnabled());
    EXPECT_EQ(ctrl->limitBytesField->text(), QStringLiteral("300"));
    EXPECT_TRUE(ctrl->autoResetOn->isChecked());
    EXPECT_TRUE(ctrl->dayOfMonth->isEnabled());
    EXPECT_FALSE(ctrl->resetDate->isEnabled());
    EXPECT_TRUE(ctrl->makeCVLWindowTransparent->isEnabled());
    EXPECT_FALSE(ctrl->alphaSlider->isEnabled());
    EXPECT_EQ(ctrl->textOpenWebPage->text(), QStringLiteral("http://home.example"));

    // The idle limit starts switched off; its field must take input at once, as the next step
    // types into it.
    ctrl->flagOnIdleAfter->click();
    EXPECT_TRUE(ctrl->idleTime->isEnabled());
    type(ctrl->idleTime, QStringLiteral("45"));
    ctrl->otherPeriod->click();
    EXPECT_FALSE(ctrl->autoResetOn->isChecked());
    EXPECT_TRUE(ctrl->resetDate->isEnabled());
    // An empty reset date isn't stored as empty: OK puts in the environment's today, hence
    // 07.03.2026 below.
    ctrl->resetDate->clear();
    // The unit is stored as the index of the list's item, so choosing index 2 gives AtomOfPeriod
    // 2.
    ctrl->atomOfPeriod->setCurrentIndex(2);
    type(ctrl->numberOfDays, QStringLiteral("3"));
    ctrl->okButton->click();

    const QVariantMap s = stored();
    EXPECT_TRUE(s.value("DropConnectionOnIdle").toBool());
    EXPECT_EQ(s.value("ConnectionIdleTime").toLongLong(), 45);
    EXPECT_EQ(s.value("TypeOfPeriod").toLongLong(), 2);
    EXPECT_EQ(s.value("NumberOfDays").toLongLong(), 3);
    EXPECT_EQ(s.value("AtomOfPeriod").toLongLong(), 2);
    EXPECT_EQ(s.value("StartOrResetDate").toString(), QStringLiteral("07.03.2026"));
    EXPECT_EQ(s.value("OpenHomePage").toString(), QStringLiteral("http://home.example"));
    // OK closes the window as well as storing.
    EXPECT_FALSE(ctrl->isVisible());
}

TEST_F(Preferences, ControlsMatchWhatTheyOfferWhateverTheStoredValues)
{
    // A kind of period this window does not know turns no kind on: no period field takes input.
    // An unknown unit keeps the pop-up on one of its own items.
    preset({{"TypeOfPeriod", 7}, {"AtomOfPeriod", 9}});
    open();
    EXPECT_FALSE(ctrl->noPeriod->isChecked() || ctrl->autoResetOn->isChecked() || ctrl->otherPeriod->isChecked());
    // The element type is spelled out because the four fields are of different widget classes,
    // from which no common type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{ctrl->dayOfMonth, ctrl->numberOfDays, ctrl->atomOfPeriod,
                                                      ctrl->resetDate})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // A combo box without a current item reports index -1 and an empty text; both checks rule that
    // state out for the stored unit 9.
    EXPECT_GE(ctrl->atomOfPeriod->currentIndex(), 0);
    EXPECT_FALSE(ctrl->atomOfPeriod->currentText().isEmpty());
    manager->toolbarItem(QStringLiteral("Periods"))->trigger();
    apptest::saveArtifact(ctrl.get(), QStringLiteral("preferences_periods_unknown_kind"));
    // A known unit is shown as stored.
    preset({{"TypeOfPeriod", 2}, {"AtomOfPeriod", 1}});
    // Opening again builds a new manager and a new window, so the values just preset are loaded
    // from scratch.
    open();
    EXPECT_EQ(ctrl->atomOfPeriod->currentIndex(), 1);
    // Kind 2 switches the "other period" on, and with it the list of units, which kind 7 had left
    // disabled.
    EXPECT_TRUE(ctrl->atomOfPeriod->isEnabled());
}

TEST_F(Preferences, ALimitListShowsANumberItOffersForAStoredZero)
{
    // The time limit's stored default 0 is no choice of its list: the list's first choice shows,
    // and OK stores what was shown.
    preset({{"ConnectionTimeLimit", 0}, {"ConnectionIdleTime", 0}, {"PromptConnectionPeriod", 10}});
    open();
    manager->toolbarItem(QStringLiteral("Advanced"))->trigger();
    // The first item is compared by its text, so the check holds whatever the list offers first;
    // the time limit's own first choice, 15, is pinned separately.
    for (QComboBox* list : {ctrl->limitTimeField, ctrl->idleTime})
        EXPECT_EQ(list->currentText(), list->itemText(0)) << list->objectName().toStdString();
    EXPECT_EQ(ctrl->limitTimeField->currentText(), QStringLiteral("15"));
    // 10 is a number the prompt list does offer, so it is shown as stored and not replaced by the
    // first choice.
    EXPECT_EQ(ctrl->promptTime->currentText(), QStringLiteral("10"));
    apptest::saveArtifact(ctrl.get(), QStringLiteral("preferences_advanced_stored_zero"));
    // Only the box is switched on; the 15 in the field was never typed, yet it must be what gets
    // stored.
    ctrl->flagDropConnAfter->click();
    ctrl->okButton->click();
    EXPECT_TRUE(stored().value("DropConnOnTimeLimit").toBool());
    EXPECT_EQ(stored().value("ConnectionTimeLimit").toLongLong(), 15);
    // The idle time goes from 0 to 1 although the test touches neither its box nor its field: the
    // number shown is stored for an untouched limit too.
    EXPECT_EQ(stored().value("ConnectionIdleTime").toLongLong(), 1);
}

TEST_F(Preferences, ALimitsFieldFollowsItsBoxToggledByAnAssistiveTechnology)
{
    open();
    struct Limit {
        QCheckBox* box;
        QWidget* field;
    };
    for (const Limit& l : {Limit{ctrl->flagOnIdleAfter, ctrl->idleTime}, Limit{ctrl->flagDropConnAfter, ctrl->limitTimeField},
                           Limit{ctrl->flagBytesLimit, ctrl->limitBytesField},
                           Limit{ctrl->promptToMaintainConn, ctrl->promptTime}}) {
        // Qt's toggle action flips the box without emitting clicked(), as a screen reader would do
        // it. A field that listened to clicked() alone would keep its old state here, while a
        // mouse click would hide the mistake.
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(l.box);
        ASSERT_TRUE(box && box->actionInterface()) << l.box->objectName().toStdString();
        // The starting state is read and not assumed, so the check works for a box that is on by
        // default as well as for one that is off.
        const bool was = l.box->isChecked();
        EXPECT_EQ(l.field->isEnabled(), was) << l.box->objectName().toStdString();
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCoreApplication::processEvents();
        EXPECT_NE(l.box->isChecked(), was) << l.box->objectName().toStdString();
        EXPECT_EQ(l.field->isEnabled(), !was) << l.box->objectName().toStdString();
    }
}

TEST_F(Preferences, EveryCheckableControlActsOnItsAccessibilityToggle)
{
    // Starts with no billing period and with automatic update checks on, so that each toggle below
    // changes something that can be seen.
    preset({{"TypeOfPeriod", 0}, {Storage::kUpdateAutomaticChecks, true}, {Storage::kUpdateCheckIntervalType, 0}});
    open();
    // An ASSERT inside the lambda leaves just the lambda, not the test; the checks after the call
    // still run and report their own failures.
    const auto toggle = [](QAbstractButton* b) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(a && a->actionInterface()) << b->objectName().toStdString();
        // The action has to be offered by name first, since doAction() gives no sign when it is
        // asked for an action the control doesn't have.
        ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()))
            << b->objectName().toStdString();
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCoreApplication::processEvents();
    };
    // The transparency controls follow "on top".
    EXPECT_FALSE(ctrl->makeCVLWindowTransparent->isEnabled());
    toggle(ctrl->showCVLWindowOnTop);
    EXPECT_TRUE(ctrl->makeCVLWindowTransparent->isEnabled());
    // The chain goes one step further: "on top" released this box, and this box in turn releases
    // the slider.
    toggle(ctrl->makeCVLWindowTransparent);
    EXPECT_TRUE(ctrl->alphaSlider->isEnabled());
    // The billing periods switch each other off.
    toggle(ctrl->autoResetOn);
    EXPECT_FALSE(ctrl->noPeriod->isChecked());
    EXPECT_TRUE(ctrl->dayOfMonth->isEnabled());
    // Switching to the other period must undo both effects of the monthly one, its mark and its
    // enabled day field.
    toggle(ctrl->otherPeriod);
    EXPECT_FALSE(ctrl->autoResetOn->isChecked());
    EXPECT_FALSE(ctrl->dayOfMonth->isEnabled());
    EXPECT_TRUE(ctrl->numberOfDays->isEnabled());
    // The update interval.
    toggle(ctrl->checkIntervalTypeOtherButton);
    EXPECT_FALSE(ctrl->checkIntervalType30Button->isChecked());
    EXPECT_TRUE(ctrl->checkIntervalOtherTextField->isEnabled());
    // This switches the automatic checks off. The interval controls are disabled with them, even
    // the days field, whose own button is still the chosen one.
    toggle(ctrl->enableAutomaticChecksButton);
    EXPECT_FALSE(ctrl->checkIntervalType10Button->isEnabled());
    EXPECT_FALSE(ctrl->checkIntervalOtherTextField->isEnabled());
    ctrl->prefsOK();
    EXPECT_EQ(stored().value("TypeOfPeriod").toInt(), 2);
    EXPECT_FALSE(stored().value(Storage::kUpdateAutomaticChecks).toBool());
    // The chosen kind of interval is kept although the checks are off, so it is there again when
    // they are switched back on.
    EXPECT_EQ(stored().value(Storage::kUpdateCheckIntervalType).toInt(), 2);
}

TEST_F(Preferences, OtherUpdateIntervalInDays)
{
    // The interval is stored in seconds but shown in days: 3 * 86400 = 259200 seconds appear as
    // "3".
    preset({{Storage::kUpdateCheckIntervalType, 2}, {Storage::kUpdateCheckInterval, 3 * 86400}});
    open(true);
    EXPECT_TRUE(ctrl->checkIntervalTypeOtherButton->isChecked());
    EXPECT_EQ(ctrl->checkIntervalOtherTextField->text(), QStringLiteral("3"));
    EXPECT_TRUE(ctrl->checkIntervalOtherTextField->isEnabled());
    // 0 days is stored as 0, a negative number becomes one day (86400 seconds), and 12 days become
    // 12 * 86400 = 1036800 seconds.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"-4", 86400}, {"12", 12 * 86400}};
    for (const auto& [days, seconds] : cases) {
        // The text is set in one step and not typed, so "-4" reaches storeValues() as it stands
        // and the conversion itself is tested.
        ctrl->checkIntervalOtherTextField->setText(QString::fromLatin1(days));
        manager->storeValues(ctrl.get());
        EXPECT_EQ(stored().value(Storage::kUpdateCheckInterval).toInt(), seconds) << days;
        EXPECT_EQ(stored().value(Storage::kUpdateCheckIntervalType).toInt(), 2);
    }
    // Choosing a fixed interval empties the days field and disables it, so the seconds stored next
    // come from the button: 10 * 86400 = 864000.
    ctrl->checkIntervalType10Button->click();
    EXPECT_FALSE(ctrl->checkIntervalTypeOtherButton->isChecked());
    EXPECT_TRUE(ctrl->checkIntervalOtherTextField->text().isEmpty());
    EXPECT_FALSE(ctrl->checkIntervalOtherTextField->isEnabled());
    manager->storeValues(ctrl.get());
    EXPECT_EQ(stored().value(Storage::kUpdateCheckInterval).toInt(), 864000);

    // An unknown kind shows no button on.
    preset({{Storage::kUpdateCheckIntervalType, 9}});
    // preset() changes just the storage; the window is already open and has to be filled again to
    // meet the unknown kind.
    manager->loadValues(ctrl.get());
    EXPECT_FALSE(ctrl->checkIntervalType30Button->isChecked() || ctrl->checkIntervalType10Button->isChecked() ||
                 ctrl->checkIntervalTypeOtherButton->isChecked());
}

TEST_F(Preferences, ResetIsUndoneByCancelAndStoredByOK)
{
    preset({{"ConnectionIdleTime", 9}, {"WarnWhenClosingMainWin", false}});
    // The whole stored map is kept, so that a change to any key during reset and cancel shows up,
    // not just to the two keys preset here.
    const QVariantMap before = stored();
    open();
    ctrl->resetButton->click();
    // Reset shows at once in the controls: 9 gives way to 1, and the warning that was switched off
    // is on again.
    EXPECT_EQ(QXCVLPreferencesCtrl::fieldText(ctrl->idleTime), QStringLiteral("1"));
    EXPECT_TRUE(ctrl->warnWhenClosingMainWin->isChecked());
    ctrl->cancelButton->click();
    EXPECT_EQ(stored(), before);
    // The value in memory is checked besides the file. A default left behind there would otherwise
    // go unnoticed until the next store wrote it out.
    EXPECT_EQ(storage()->getValueForPreference(QStringLiteral("ConnectionIdleTime")).toLongLong(), 9);

    manager->showWindow();
    // The reset of the first round was cancelled, so the controls are filled from the stored
    // values again and the second reset starts from 9.
    manager->loadValues(ctrl.get());
    ctrl->resetButton->click();
    ctrl->okButton->click();
    const QVariantMap after = stored();
    EXPECT_EQ(after.value("ConnectionIdleTime").toLongLong(), 1);
    EXPECT_TRUE(after.value("WarnWhenClosingMainWin").toBool());
}

TEST_F(Preferences, ToolbarItemsByEdition)
{
    struct Case {
        bool feature;
        QVariantMap repository;
        QStringList items;
        bool updateButton;
    };
    // "Update" appears when the update feature is on or when the edition has an update button, and
    // the push button inside the bar needs the latter. "Connection" needs the configurator flag.
    // The names are compared in order, so the place of each item counts too.
    const Case cases[] = {
        {false, {}, {"General", "Periods", "Advanced"}, false},
        {true, {}, {"General", "Periods", "Advanced", "Update"}, false},
        {false, {{"/corvilo/Skin/HasUpdateButton", true}, {"/corvilo/Skin/Preferences/HasConfiguratorButton", true}},
         {"General", "Periods", "Advanced", "Connection", "Update"}, true},
    };
    for (const Case& c : cases) {
        open(c.feature, c.repository);
        QToolBar* bar = ctrl->findChild<QToolBar*>(QStringLiteral("CVLPreferencesToolbar"));
        ASSERT_TRUE(bar);
        QStringList names;
        for (QAction* a : bar->actions())
            names << a->objectName();
        EXPECT_EQ(names, c.items);
        EXPECT_EQ(bar->findChild<QPushButton*>(QStringLiteral("checkForUpdateButton")) != nullptr, c.updateButton);
        // getItems() lists the items the manager knows, not those on the bar: "Update" is in it
        // even in the first case, where the toolbar leaves it out.
        EXPECT_TRUE(manager->getItems().contains(QStringLiteral("Update")));
        if (c.updateButton)
            apptest::saveArtifact(ctrl.get(), QStringLiteral("preferences_update_button"));
    }
    // Without the update feature nothing of the updates is stored.
    open(false);
    ctrl->okButton->click();
    // The test presets no update values, so a key found here could only have been written by OK.
    EXPECT_FALSE(stored().contains(Storage::kUpdateCheckInterval));
    EXPECT_FALSE(stored().contains(Storage::kUpdateAutomaticChecks));
}

TEST_F(Preferences, PanesSwitchWithTheTopEdgeFixed)
{
    open(true);
    const QRect first = ctrl->geometry();
    EXPECT_EQ(ctrl->prefsTabView->size(), ctrl->generalView->size());
    EXPECT_EQ(ctrl->generalView->parentWidget(), ctrl->prefsTabView);
    apptest::saveArtifact(ctrl.get(), QStringLiteral("preferences_general"));
    // The general pane shows first and therefore comes last, which makes its turn a real switch
    // back to the original size.
    const std::pair<const char*, QWidget*> panes[] = {
        {"Advanced", ctrl->advancedView}, {"Periods", ctrl->statisticView}, {"Update", ctrl->updateView},
        {"General", ctrl->generalView}};
    for (const auto& [item, pane] : panes) {
        manager->toolbarItem(QString::fromLatin1(item))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(pane->parentWidget(), ctrl->prefsTabView) << item;
        EXPECT_EQ(ctrl->geometry().top(), first.top()) << item;
        // The window changes by exactly the difference between the panes: if a pane is 50 pixels
        // taller than the general one, the window must be 50 pixels taller than at first. Toolbar
        // and button row keep their heights.
        EXPECT_EQ(ctrl->geometry().height(), first.height() + pane->height() - ctrl->generalView->height()) << item;
        apptest::saveArtifact(ctrl.get(), QStringLiteral("preferences_") + QString::fromLatin1(item).toLower());
    }
    // Guards the loop above: with panes of equal height it would pass without any resizing.
    EXPECT_GT(ctrl->advancedView->height(), ctrl->generalView->height());
}

TEST_F(Preferences, TheConnectionItemChangesTheProfileAndTheShownPaneStaysMarked)
{
    open(true, {{"/corvilo/Skin/Preferences/HasConfiguratorButton", true}});
    // Leaves the pane that opens first, so that falling back to "General" after the connection
    // item would be noticed.
    manager->toolbarItem(QStringLiteral("Advanced"))->trigger();
    QCoreApplication::processEvents();
    QAction* connection = manager->toolbarItem(QStringLiteral("Connection"));
    ASSERT_TRUE(connection);
    connection->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(profileChanges, 1);
    // The connection item starts an action and has no pane of its own, so the mark must stay with
    // "Advanced", the pane still showing.
    EXPECT_FALSE(connection->isChecked());
    EXPECT_TRUE(manager->toolbarItem(QStringLiteral("Advanced"))->isChecked());
    EXPECT_EQ(ctrl->advancedView->parentWidget(), ctrl->prefsTabView);
    EXPECT_TRUE(ctrl->advancedView->isVisible());
    // The other panes still switch afterwards, each marked while it shows.
    for (const char* item : {"Periods", "General", "Update", "Advanced"}) {
        manager->toolbarItem(QString::fromLatin1(item))->trigger();
        QCoreApplication::processEvents();
        QStringList marked;
        for (const char* other : {"General", "Periods", "Advanced", "Update"})
            if (manager->toolbarItem(QString::fromLatin1(other))->isChecked())
                marked << QString::fromLatin1(other);
        // Comparing the whole list catches a second marked item as well as a missing one.
        EXPECT_EQ(marked, QStringList{QString::fromLatin1(item)});
        QStringList shown;
        for (QWidget* pane : {ctrl->generalView, ctrl->statisticView, ctrl->advancedView, ctrl->updateView})
            if (pane->isVisible())
                shown << pane->objectName();
        // Counts the visible panes, so a former pane left showing under the new one is found; the
        // names are there for the failure message.
        EXPECT_EQ(shown.size(), 1) << item << ": " << shown.join(u' ').toStdString();
    }
}

TEST_F(Preferences, TheWindowBelongsToTheMainWindowSoItStaysInFrontOfIt)
{
    mainWindow = std::make_unique<QWidget>();
    mainWindow->setObjectName(QStringLiteral("mainWindow"));
    mainWindow->show();
    open();
    manager->showWindow();
    QCoreApplication::processEvents();
    // A widget has a window handle once its native window exists, so this is checked before the
    // handle is used.
    ASSERT_TRUE(ctrl->windowHandle());
    // The bond is made between the native windows, through the transient parent; that keeps the
    // window in front without making it a child widget.
    EXPECT_EQ(ctrl->windowHandle()->transientParent(), mainWindow->windowHandle());
    // Not a child of it: the window outlives the main window's widgets.
    EXPECT_EQ(ctrl->parentWidget(), nullptr);
    // Shown again after the main window came to the front, it keeps its place above it.
    mainWindow->raise();
    ctrl->hide();
    manager->showWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl->windowHandle()->transientParent(), mainWindow->windowHandle());
}

TEST_F(Preferences, EveryPaneFitsTheScreenWithoutAnEmptyBand)
{
    open(true);
    // The area left by panels and task bars. QRect::bottom() is the last row inside, hence the + 1
    // in the move below: with a bottom of 767 and a frame of 400 the window starts at 368 and ends
    // exactly at 767.
    const QRect screen = ctrl->screen()->availableGeometry();
    // Opened low on the screen, the taller panes push the window up rather than off the screen.
    ctrl->move(ctrl->x(), screen.bottom() - ctrl->frameGeometry().height() + 1);
    const std::pair<const char*, QWidget*> panes[] = {
        {"General", ctrl->generalView}, {"Advanced", ctrl->advancedView}, {"Periods", ctrl->statisticView},
        {"Update", ctrl->updateView}};
    for (const auto& [item, pane] : panes) {
        manager->toolbarItem(QString::fromLatin1(item))->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen.contains(ctrl->frameGeometry())) << item;
        // The toolbar, the pane and the buttons, nothing more.
        EXPECT_LE(ctrl->height() - pane->height(), ctrl->okButton->height() + 100) << item;
        // The pane's lower edge is converted into the window's coordinates, because pane and
        // button don't have the same parent; the button must begin below it.
        EXPECT_GE(ctrl->okButton->geometry().top(), pane->mapTo(ctrl.get(), QPoint(0, pane->height())).y()) << item;
        EXPECT_LE(ctrl->okButton->geometry().bottom(), ctrl->height()) << item;
    }
    // By now the window shows the update pane, the last of the loop; its height may be 728 at
    // most.
    EXPECT_LE(ctrl->height(), 768 - 40);
}

TEST_F(Preferences, OKPostsTheChangeNotice)
{
    testsupport::PrivateBus bus;
    // Created before open(), which hands the bare pointer to the manager.
    center = std::make_unique<QXDistributedNotificationCenter>(bus.peer(QStringLiteral("prefs-app")));
    // A second connection to the same bus, so the notice has to travel over the bus and not merely
    // within one centre.
    QXDistributedNotificationCenter listener(bus.peer(QStringLiteral("prefs-agent")));
    int seen = 0;
    listener.addObserver(this, QStringLiteral("QXCVLPrefsChangedNotification"), QStringLiteral("corvilo_prefs"),
                         [&](const QString&, const QString&, const QVariantMap&) { ++seen; });
    open();
    ctrl->okButton->click();
    // The notice arrives through the event loop, so the loop has to be run until the observer has
    // been called.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return seen == 1; }));
}

}  // namespace

// Uses the application's own manager instance instead of the fixture's, because that one is still
// alive when exit() runs the static destructors.
TEST(PreferencesWindowDeathTest, ProcessEndsCleanlyAfterTheWindowWasOpened)
{
    // The quit of operation type 7 (sleep in the edition that switches the device off) ends the
    // process with exit() from the event loop, the application still there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process; in the "threadsafe" style the test program is started
    // anew for it. A crash while static objects are destroyed would end the child by a signal, and
    // the expected code 0 would not come.
    EXPECT_EXIT(
        {
            QXCVLPreferencesManager::getInstance().showWindow();
            QCoreApplication::processEvents();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
