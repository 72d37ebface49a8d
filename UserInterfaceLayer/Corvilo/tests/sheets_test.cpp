// The alert sheets: which button performs which of the caller's methods, per sheet type; one sheet
// at a time with its own methods; texts shown as they stand; isShowingAlert.
#include "app_fixture.h"

#include "windows/QXCVLSheetsManager.h"

#include "QXCustomControls/QXAlertWindowController.h"

#include <QTextEdit>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QPushButton>

using namespace cvl;

namespace {

// Stands in for the object that sheets report to. A test hands the sheet manager method names as
// plain strings, so Q_OBJECT and Q_INVOKABLE are needed to make these methods reachable by name,
// and a renamed method must be renamed in the tests' strings too.
class Observer : public QObject {
    Q_OBJECT
public:
    // Names in the order they were performed. Tests compare the whole list, so a doubled or
    // surplus call fails just as a wrong one does.
    QStringList calls;
    Q_INVOKABLE void quit() { calls << QStringLiteral("quit"); }
    Q_INVOKABLE void startAgain() { calls << QStringLiteral("startAgain"); }
    Q_INVOKABLE void updateProfile() { calls << QStringLiteral("updateProfile"); }
    Q_INVOKABLE void update() { calls << QStringLiteral("update"); }
    Q_INVOKABLE void cont() { calls << QStringLiteral("cont"); }
    Q_INVOKABLE void selectAuto() { calls << QStringLiteral("selectAuto"); }
    Q_INVOKABLE void cancel() { calls << QStringLiteral("cancel"); }
    Q_INVOKABLE void doSwitch() { calls << QStringLiteral("doSwitch"); }
    // Takes the check box as argument and logs its state at the time of the call: a box that
    // starts checked and is clicked once gives "option off".
    Q_INVOKABLE void option(QAbstractButton* box)
    {
        calls << (box->isChecked() ? QStringLiteral("option on") : QStringLiteral("option off"));
    }
};

// The sheet manager is a single shared instance that outlives a test, while the window and the
// observer belong to the test. SetUp therefore points the manager at this test's own pair, and
// TearDown empties it again so that no sheet carries over into the next test.
class AlertSheets : public apptest::AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        window.resize(440, 280);
        window.show();
        // Both pointers must be set afresh for each test, since the previous test's window and
        // observer are gone by now.
        manager().setWindow(&window);
        manager().setMainObserver(&observer);
    }
    void TearDown() override
    {
        // Dismiss whatever is left.
        while (QWidget* s = manager().currentSheet()) {
            // Removing one sheet can bring a waiting one on screen, which is why the loop asks for
            // the current sheet again after events have run. With one sheet shown and one waiting
            // it may take two rounds. This happens while the window and the observer still exist,
            // because members are destroyed after TearDown.
            delete s;
            QCoreApplication::processEvents();
        }
        AppRoot::TearDown();
    }
    static QXCVLSheetsManager& manager() { return QXCVLSheetsManager::getInstance(); }
    // Null when no sheet is on screen, and also when the sheet is not a QMessageBox. Use
    // currentSheet() to tell the two apart.
    QMessageBox* box() const { return qobject_cast<QMessageBox*>(manager().currentSheet()); }
    // Presses the button of that title on the sheet on screen and lets it go away.
    void press(const QString& title)
    {
        QWidget* sheet = manager().currentSheet();
        ASSERT_NE(sheet, nullptr);
        QAbstractButton* found = nullptr;
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>()) {
            // Titles must match exactly, and hidden buttons are passed over because a click on one
            // would not be something a user can do. If two visible buttons shared a title, the
            // last one found would be pressed.
            if (b->text() == title && b->isVisible())
                found = b;
        }
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its next
        // check. The title is added to the message to show which press went wrong.
        ASSERT_NE(found, nullptr) << title.toStdString();
        found->click();
        // deleteLater() takes effect through a posted event, and no event loop is running here.
        // Sending the deferred deletes by hand ends the old sheet now, so the caller can check at
        // once for an empty screen or for the next waiting sheet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList buttonTitles() const
    {
        QStringList titles;
        for (QAbstractButton* b : box()->buttons())
            titles << b->text();
        // A message box orders its buttons by role and platform style. Sorting makes the result
        // independent of that, so expected lists have to be written alphabetically, such as
        // Automatic, Cancel, GPRS.
        titles.sort();
        return titles;
    }

    QWidget window;
    Observer observer;
};

}  // namespace

// Every row passes the same three names in the same places, so the logged name tells which place a
// button is tied to. The name need not resemble the title: on type 7, "Update Profile" performs
// the second method, logged as "startAgain", and "Continue" the third, logged as "updateProfile".
TEST_F(AlertSheets, TypedSheetsButtonsAndMethods)
{
    struct Row {
        int type;
        const char* pressed;
        const char* performed;  // "" none
        // In sorted order, to match what buttonTitles() returns.
        QStringList buttons;
        const char* title;
        // What Enter presses: the harmless button wherever quitting is not the answer.
        const char* enter;
    };
    // A type is repeated to press another of its buttons, since a press ends the sheet. The
    // expected title, buttons and Enter button stay the same within a type.
    const std::vector<Row> rows = {
        {1, "Quit", "quit", {"Quit", "Update"}, "Connection Profile is not connectable.", "Update"},
        {1, "Update", "startAgain", {"Quit", "Update"}, "Connection Profile is not connectable.", "Update"},
        {3, "Cancel", "startAgain", {"Cancel", "Quit", "Update Profile"}, "Provider not found.", "Cancel"},
        {3, "Update Profile", "updateProfile", {"Cancel", "Quit", "Update Profile"}, "Provider not found.", "Cancel"},
        {4, "Quit", "quit", {"Cancel", "Quit", "Update Profile"}, "GSM Network error.", "Cancel"},
        {5, "Cancel", "startAgain", {"Cancel", "Quit", "Update Profile"}, "Error device initialization.", "Cancel"},
        {6, "Quit", "quit", {"Quit"}, "Error device initialization.", "Quit"},
        {7, "Update Profile", "startAgain", {"Continue", "Quit", "Update Profile"}, "Ground initialization timeout.", "Continue"},
        {7, "Continue", "updateProfile", {"Continue", "Quit", "Update Profile"}, "Ground initialization timeout.", "Continue"},
        {8, "Cancel", "startAgain", {"Cancel", "Quit", "Update Profile"}, "Error device initialization.", "Cancel"},
        {10, "Quit", "quit", {"Quit"}, "SIM card not allowed", "Quit"},
        {14, "Cancel", "quit", {"Automatic", "Cancel"}, "Provider not found.", "Cancel"},
        {14, "Automatic", "startAgain", {"Automatic", "Cancel"}, "Provider not found.", "Cancel"},
    };
    for (const Row& row : rows) {
        // The rows share the same source lines, so a failure would not show its row without this;
        // the trace reads, for example, "7 Continue".
        SCOPED_TRACE(std::to_string(row.type) + " " + row.pressed);
        // Without this the one-entry comparison below would fail from the second row on.
        observer.calls.clear();
        manager().beginSheet(row.type, "quit", "startAgain", "updateProfile");
        ASSERT_NE(box(), nullptr);
        EXPECT_TRUE(manager().isShowingAlert());
        EXPECT_EQ(box()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box()->text(), QLatin1String(row.title));
        EXPECT_EQ(buttonTitles(), row.buttons);
        ASSERT_NE(box()->defaultButton(), nullptr);
        // Enter presses the default button of a message box, so checking its title is enough here;
        // the next test sends a real key.
        EXPECT_EQ(box()->defaultButton()->text(), QLatin1String(row.enter));
        // Type 1 is the exception among these types: it carries no icon, the others the critical
        // one.
        EXPECT_EQ(box()->icon(), row.type == 1 ? QMessageBox::NoIcon : QMessageBox::Critical);
        apptest::saveArtifact(box(), QStringLiteral("sheet-type-%1").arg(row.type));
        EXPECT_TRUE(apptest::showsNoRawKey(box()));
        press(QLatin1String(row.pressed));
        // Comparing with a one-entry list proves that the method ran exactly once and that no
        // second method ran with it.
        EXPECT_EQ(observer.calls, QStringList{QLatin1String(row.performed)});
        // Holds because press() has already carried out the deferred delete and nothing else is
        // waiting.
        EXPECT_FALSE(manager().isShowingAlert());
    }
    // Type 14 keeps its third method but no button performs it.
    manager().beginSheet(2, "quit", "quit", "quit");
    // Type 2 has no sheet. The check uses currentSheet() because box() would also be null for a
    // sheet of another class.
    EXPECT_EQ(manager().currentSheet(), nullptr);
}

// Checks by key press what the table above checks by title. The names are again passed as first,
// second and third method, so type 7 logs "updateProfile" because its default button "Continue" is
// tied to the third.
TEST_F(AlertSheets, EnterNeverQuitsOnAnErrorThatQuittingDoesNotAnswer)
{
    // Enter on a device or network error starts again (its "Cancel"), continues or updates; only a
    // sheet whose one button is Quit quits.
    const std::vector<std::pair<int, const char*>> rows = {
        {1, "startAgain"}, {3, "startAgain"}, {4, "startAgain"}, {5, "startAgain"},
        {7, "updateProfile"}, {8, "startAgain"}, {6, "quit"}, {10, "quit"}};
    for (const auto& [type, performed] : rows) {
        SCOPED_TRACE(type);
        observer.calls.clear();
        manager().beginSheet(type, "quit", "startAgain", "updateProfile");
        ASSERT_NE(box(), nullptr);
        box()->show();
        // The key goes straight to the message box, whose dialog code turns Return into a click on
        // the default button. No button is named here, so a changed default shows up as another
        // logged method.
        QTest::keyClick(box(), Qt::Key_Return);
        // press() is not used in this test, so the closed sheet has to be cleared away here before
        // currentSheet() is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(observer.calls, QStringList{QLatin1String(performed)});
        EXPECT_EQ(manager().currentSheet(), nullptr);
    }
}

TEST_F(AlertSheets, NetworkLostShowsTheModesAndSwitches)
{
    // The first mode is the one that was set and appears in the text as "UMTS mode only". The
    // second is the one offered, and it serves both in the text and as a button title.
    manager().sheetNetworkLost("cancel", "selectAuto", "doSwitch", QStringLiteral("UMTS"), QStringLiteral("GPRS"));
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("Error! Network not found"));
    // The line breaks are part of the expected text, so rewording or rewrapping it breaks this
    // comparison.
    EXPECT_EQ(box()->informativeText(),
              QStringLiteral("Your selected configuration is set to\nUMTS mode only and no network can be\n"
                             "found in this mode. Change to GPRS mode\nonly or to automatic mode?"));
    EXPECT_EQ(buttonTitles(), (QStringList{"Automatic", "Cancel", "GPRS"}));
    EXPECT_EQ(box()->defaultButton()->text(), QStringLiteral("GPRS"));
    apptest::saveArtifact(box(), QStringLiteral("sheet-type-13"));
    press(QStringLiteral("GPRS"));
    // A press ends the sheet, so trying the next button takes a new one.
    manager().sheetNetworkLost("cancel", "selectAuto", "doSwitch", QStringLiteral("UMTS"), QStringLiteral("GPRS"));
    press(QStringLiteral("Automatic"));
    manager().sheetNetworkLost("cancel", "selectAuto", "doSwitch", QStringLiteral("UMTS"), QStringLiteral("GPRS"));
    press(QStringLiteral("Cancel"));
    // The list is not cleared between the three sheets, so this also proves the order: GPRS,
    // Automatic, Cancel.
    EXPECT_EQ(observer.calls, (QStringList{"doSwitch", "selectAuto", "cancel"}));
}

TEST_F(AlertSheets, OneAtATimeEachWithItsOwnMethods)
{
    // The two sheets get different names in the second and third places, so a mix-up would show.
    // Had the later sheet's methods replaced the earlier ones, "Cancel" would log "selectAuto"
    // instead of "startAgain".
    manager().sheetNetworkNotFoundErrorQuit("quit", "startAgain", "updateProfile");
    QWidget* first = manager().currentSheet();
    manager().sheetGroudInitTimeoutQuit("cancel", "selectAuto", "cont");
    EXPECT_EQ(manager().currentSheet(), first);
    // Counts the sheets that wait, without the one on screen.
    EXPECT_EQ(manager().pendingSheets(), 1);
    press(QStringLiteral("Cancel"));  // the first sheet's "Cancel": its own StartAgain method
    EXPECT_EQ(observer.calls, QStringList{"startAgain"});
    // The waiting sheet has come up by itself once press() cleared the first one away.
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("Ground initialization timeout."));
    press(QStringLiteral("Continue"));
    EXPECT_EQ(observer.calls, (QStringList{"startAgain", "cont"}));
    EXPECT_EQ(manager().currentSheet(), nullptr);
}

// A sheet whose cause has gone (the not-connectable sheet when the device comes or goes) ends
// without performing any of its methods; waiting sheets of that type go too, others stay.
TEST_F(AlertSheets, ASheetWhoseCauseHasGoneEndsWithoutItsMethods)
{
    manager().sheetProfileNotConnectableQuit("quit", "update");
    manager().sheetGsmNetworkErrorQuit("quit", "startAgain", "updateProfile");
    manager().sheetProfileNotConnectableQuit("quit", "update");
    // The type 1 sheet is on screen; the type 4 sheet and a second one of type 1 wait behind it.
    EXPECT_EQ(manager().pendingSheets(), 2);
    manager().dismissSheetsOfType(4);  // waiting, not on screen: dropped
    EXPECT_EQ(manager().pendingSheets(), 1);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("Connection Profile is not connectable."));
    // Ends the sheet on screen and drops the waiting one of the same type, so nothing moves up and
    // the count falls from 1 to 0.
    manager().dismissSheetsOfType(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(manager().currentSheet(), nullptr);
    EXPECT_EQ(manager().pendingSheets(), 0);
    EXPECT_TRUE(observer.calls.isEmpty());
    // Another type on screen stays.
    manager().sheetGsmNetworkErrorQuit("quit", "startAgain", "updateProfile");
    // A dismissal goes by type and not by position, so the type 4 sheet on screen is left alone.
    // TearDown removes it afterwards.
    manager().dismissSheetsOfType(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("GSM Network error."));
}

TEST_F(AlertSheets, ChangeProfileQuestionAndLimitSheet)
{
    manager().sheetChangeProfileCancel("cancel", "update");
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("Change the connection profile?"));
    EXPECT_EQ(buttonTitles(), (QStringList{"Cancel", "Disconnect"}));
    // Enter keeps the connection, because the default is "Cancel" and not "Disconnect".
    EXPECT_EQ(box()->defaultButton()->text(), QStringLiteral("Cancel"));
    apptest::saveArtifact(box(), QStringLiteral("sheet-change-profile-while-connected"));
    press(QStringLiteral("Cancel"));
    EXPECT_EQ(observer.calls, QStringList{"cancel"});
    manager().sheetChangeProfileCancel("cancel", "update");
    press(QStringLiteral("Disconnect"));
    EXPECT_EQ(observer.calls, (QStringList{"cancel", "update"}));

    manager().sheetConnectionLimitReached(QStringLiteral("Its data limit of 1 MB was reached."));
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("The connection was closed."));
    EXPECT_EQ(box()->informativeText(), QStringLiteral("Its data limit of 1 MB was reached."));
    EXPECT_EQ(buttonTitles(), QStringList{"OK"});
    press(QStringLiteral("OK"));
    // Still the two calls from the question above: "OK" on the limit sheet performs no method of
    // the observer.
    EXPECT_EQ(observer.calls.size(), 2);
}

TEST_F(AlertSheets, PlainErrorsShowCallerTextsAsTheyStand)
{
    // The text holds printf-style markers. They must reach the sheet unchanged, so the text may be
    // appended but not used as a format.
    manager().sheetLaunchCVLConfError(QStringLiteral("disk 100%d full %@"));
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("Error start CVL Configurator"));
    EXPECT_EQ(box()->informativeText(), QStringLiteral("CVL Configurator can not be launched: disk 100%d full %@"));
    EXPECT_EQ(buttonTitles(), QStringList{"OK"});
    apptest::saveArtifact(box(), QStringLiteral("sheet-plain-error"));
    press(QStringLiteral("OK"));
    EXPECT_TRUE(observer.calls.isEmpty());

    // As rich text the tags would vanish and "%1" would show in bold, and "%1" is also a place
    // marker for QString::arg. The plain text format checked below keeps the tags visible.
    manager().sheetGeneralCVLRepositoryError(QStringLiteral("<b>%1</b>"));
    EXPECT_EQ(box()->informativeText(), QStringLiteral("<b>%1</b>"));
    EXPECT_EQ(box()->textFormat(), Qt::PlainText);
    press(QStringLiteral("OK"));
    manager().sheetCVLConfigError(QStringLiteral("x"));
    EXPECT_EQ(box()->informativeText(), QStringLiteral("Error Create/Update new CVL Profile: x"));
    press(QStringLiteral("OK"));
}

// Sheets with a check box are a QXAlertWindowController, so they are cast here instead of going
// through box(). press() still works on them because it searches the current sheet's child
// buttons.
TEST_F(AlertSheets, OptionSheets)
{
    manager().sheetDisconnect("quit", "cancel", "option", QStringLiteral("Would you like to disconnect before?"),
                              QStringLiteral("Info 50%"));
    auto* alert = qobject_cast<QXAlertWindowController*>(manager().currentSheet());
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(manager().isShowingAlert());
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Yes"));
    EXPECT_EQ(alert->otherButton()->text(), QStringLiteral("No"));
    EXPECT_EQ(alert->switchButton()->text(), QStringLiteral("Warn me when closing main window"));
    EXPECT_TRUE(alert->switchButton()->isChecked());
    // The question and the further information share one text field, with a blank line between
    // them.
    EXPECT_EQ(alert->titleInfoTextField()->toPlainText(), QStringLiteral("Would you like to disconnect before?\n\nInfo 50%"));
    apptest::saveArtifact(alert, QStringLiteral("sheet-disconnect"));
    alert->switchButton()->click();
    press(QStringLiteral("No"));
    // The option's method is logged ahead of the button's, and it already sees the switched-off
    // state.
    EXPECT_EQ(observer.calls, (QStringList{"option off", "cancel"}));

    observer.calls.clear();
    manager().sheetRoamingCancel("cancel", "cont", "option", QStringLiteral("Roaming"), QStringLiteral("Costs"));
    alert = qobject_cast<QXAlertWindowController*>(manager().currentSheet());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->switchButton()->text(), QStringLiteral("Warn me when connecting in roaming situation"));
    EXPECT_TRUE(alert->switchButton()->isChecked());  // checked again on every sheet
    apptest::saveArtifact(alert, QStringLiteral("sheet-roaming"));
    press(QStringLiteral("Connect"));
    // The switch was not touched this time, so its method does not run and "cont" stands alone.
    EXPECT_EQ(observer.calls, QStringList{"cont"});

    observer.calls.clear();
    manager().sheetConnConfirmCancel("cancel", "cont", QStringLiteral("Connect?"), QStringLiteral("Really"));
    EXPECT_EQ(box()->icon(), QMessageBox::Information);
    apptest::saveArtifact(box(), QStringLiteral("sheet-connect-confirm"));
    press(QStringLiteral("Connect"));
    EXPECT_EQ(observer.calls, QStringList{"cont"});
}

TEST_F(AlertSheets, UnknownCodesAndAnyWindowModalDialog)
{
    // An end code that matches none of the methods performs nothing, although names are given.
    manager().sheetDidEnd(5, {"quit", "quit", "quit", {}});
    // The first method is empty here, and none of the named ones is performed in its place.
    manager().sheetDidEnd(1, {{}, "quit", "quit", {}});
    EXPECT_TRUE(observer.calls.isEmpty());

    // Lives on the stack with the window as parent. It is destroyed at the end of the test, before
    // the window, and so takes itself off the window's list of children.
    QDialog other(&window);
    other.setWindowModality(Qt::WindowModal);
    EXPECT_FALSE(manager().isShowingAlert());
    // open() shows the dialog and returns at once, where exec() would block the test. Modality
    // alone did not count one line earlier: the dialog must also be on screen.
    other.open();
    EXPECT_TRUE(manager().isShowingAlert());
    other.hide();
    EXPECT_FALSE(manager().isShowingAlert());
}

#include "sheets_test.moc"
