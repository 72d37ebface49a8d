// The main window's controls and connection-settings operations on the program's window: the
// pop-up forms of the current setting, the choice entry and its switches, the mode and expert
// buttons, the automatic PIN, the roaming preference, the custom sheet and the connect warning.
// The phases the handlers start are recorded by the engine's hooks, not run.
#include "app_fixture.h"

#include "hooks.h"
#include "operatorwiring.h"

#include "cvl/configs.h"
#include "cvl/connectioninfo.h"
#include "cvl/constspeed.h"
#include "cvl/eingabevpn.h"
#include "cvl/hostwindow.h"
#include "cvl/klphone.h"
#include "cvl/manualselection.h"
#include "cvl/networkselect.h"
#include "cvl/operatordialogs.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/transmissionmodes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Which phase (and step) the sequencer dispatched.
class RecordingPhases : public EngineHooks {
public:
    void Make_Uebertragungsparameter() override { dispatched.append(QStringLiteral("3/%1").arg(Communication::GetBefehlStep())); }
    void Check_Netzdienst() override { dispatched.append(QStringLiteral("5/%1").arg(Communication::GetBefehlStep())); }
    QStringList dispatched;
};

// The manual selection's answers in turn (cancelled once they run out).
class ScriptedSelection : public ManualSelectionRunner {
public:
    ManualSelectionResult run(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& config) override
    {
        offered.append({op, config});
        return answers.isEmpty() ? ManualSelectionResult{} : answers.takeFirst();
    }
    QList<ManualSelectionResult> answers;
    QList<std::pair<std::shared_ptr<NetworkOperator>, std::shared_ptr<Config>>> offered;
};

// The PIN dialog, answered by cancelling; counts its showings.
class CountingPinDialog : public NoEingabe {
public:
    void ShowModal() override
    {
        ++shown;
        NoEingabe::ShowModal();
    }
    int shown = 0;
};

class ControlActions : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        setFolders();
        Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
        QDir().mkpath(Ordner_Specific);
        DialupNetwork::Make_Shortcuts();
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
        auto hooks = std::make_unique<RecordingPhases>();
        phases = hooks.get();
        Engine().hooks = std::move(hooks);
        selection = std::make_shared<ScriptedSelection>();
        setManualSelectionRunner(selection);
        COPS = true;
    }
    void TearDown() override
    {
        setManualSelectionRunner(nullptr);
        GlobalDBProperties::customSettingsActive = false;
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingOperator.reset();
        GlobalDBProperties::homeOperator.reset();
        AppTest::TearDown();
    }

    static MainWindow6& window() { return mainWindow6(); }
    static RuntimeControl& control(const char* name, int index = -1)
    {
        return index < 0 ? window().control(QString::fromLatin1(name)) : window().control(QString::fromLatin1(name), index);
    }
    static void click(const char* name, int index = -1)
    {
        qobject_cast<QAbstractButton*>(control(name, index).widget())->click();
    }
    static QStringList rows(const char* name)
    {
        QStringList out;
        for (int i = 0; i < control(name).ListCount(); ++i)
            out.append(control(name).List(i));
        return out;
    }

    RecordingPhases* phases = nullptr;
    std::shared_ptr<ScriptedSelection> selection;
};

TEST_F(ControlActions, TheCurrentSettingGoesToTheStaticTextOrThePopUp)
{
    struct Row {
        const char* what;
        bool roamingPref;
        const char* creg;  // of the SIM's record; nullptr: no record
        QStringList rowsBefore;
        int row;
        QStringList rowsAfter;  // empty: the static form
    } cases[] = {
        {"plain, no record", false, nullptr, {}, 0, {}},
        {"plain, at home", false, "0,1", {QStringLiteral("old")}, 0, {}},
        {"preference ticked, row 1 of two replaced", true, nullptr, {QStringLiteral("a"), QStringLiteral("b")}, 1,
         {QStringLiteral("a"), QStringLiteral("new")}},
        {"preference ticked, row 2 appended", true, nullptr, {QStringLiteral("a"), QStringLiteral("b")}, 2,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("new")}},
        {"SIM roaming, row 0 replaced", false, "0,5", {QStringLiteral("a"), QStringLiteral("b")}, 0,
         {QStringLiteral("new"), QStringLiteral("b")}},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.what);
        control("CheckBoxRoamingPref").setValue(0);
        ConfiguratorApp::state().ConnectionInfo.reset();
        if (c.creg) {
            ConfiguratorApp::state().ConnectionInfo = std::make_shared<klConnectionInfo>();
            ConfiguratorApp::state().ConnectionInfo->creg = QString::fromLatin1(c.creg);
        }
        App().Preferences = std::make_unique<Preferences>();
        control("CheckBoxRoamingPref").setValue(c.roamingPref ? 1 : 0);
        RuntimeControl& popup = control("PopupMenuConnectionSettingsData");
        popup.DeleteAllRows();
        for (const QString& r : c.rowsBefore)
            popup.AddRow(r);
        control("PopupMenuActiveNetworkData").setVisible(true);
        control("StaticTextConnectionSettingsData").setText(QStringLiteral("before"));

        // Whatever the flag, through the network service's neighbours as the phase calls them.
        detectionNeighbours().setConnectionSettingsData_Text(QStringLiteral("new"), c.row, true);

        if (c.rowsAfter.isEmpty()) {
            EXPECT_EQ(control("StaticTextConnectionSettingsData").Text(), QStringLiteral("new"));
            EXPECT_TRUE(control("StaticTextConnectionSettingsData").Visible());
            EXPECT_FALSE(popup.Visible());
            EXPECT_FALSE(control("PopupMenuActiveNetworkData").Visible());
        } else {
            EXPECT_EQ(rows("PopupMenuConnectionSettingsData"), c.rowsAfter);
            EXPECT_EQ(popup.ListIndex(), c.row);
            EXPECT_TRUE(popup.Visible());
            EXPECT_FALSE(control("StaticTextConnectionSettingsData").Visible());
            EXPECT_EQ(control("StaticTextConnectionSettingsData").Text(), QStringLiteral("before"));
        }
        EXPECT_TRUE(selection->offered.isEmpty()) << "a row set in code is no choice";
    }
}

TEST_F(ControlActions, RoamingViewAndBackAndTheChoiceEntry)
{
    RuntimeControl& popup = control("PopupMenuConnectionSettingsData");
    control("StaticTextConnectionSettingsData").setText(QStringLiteral("DE Home"));
    control("PopupMenuActiveNetworkData").setLeft(10);
    detectionNeighbours().setRoamingGUIElements_Visible(true);
    EXPECT_EQ(rows("PopupMenuConnectionSettingsData"), (QStringList{QStringLiteral("DE Home"), texte(374)}));
    EXPECT_EQ(window().RowTag(QStringLiteral("PopupMenuConnectionSettingsData"), 1), QVariant(true));
    const int left = control("StaticTextModemstatus").Left();
    EXPECT_EQ(popup.Left(), left);
    EXPECT_EQ(control("PopupMenuActiveNetworkData").Left(), left);
    EXPECT_TRUE(popup.Visible() && control("StaticTextActiveNetwork").Visible() && control("PopupMenuActiveNetworkData").Visible());
    window().setVisible(true);
    screenshot(*window().widget(), QStringLiteral("mainwindow-roaming-view"));
    window().setVisible(false);

    // The controller's manual view offers the way back.
    detectionNeighbours().updateConnectionSettingsPopupMenuState(false);
    EXPECT_EQ(rows("PopupMenuConnectionSettingsData"), (QStringList{QStringLiteral("DE Home"), texte(375)}));
    EXPECT_EQ(window().RowTag(QStringLiteral("PopupMenuConnectionSettingsData"), 1), QVariant(false));

    popup.RemoveRow(0);
    popup.InsertRow(0, QStringLiteral("DE Other"));
    detectionNeighbours().setRoamingGUIElements_Visible(false);
    EXPECT_EQ(control("StaticTextConnectionSettingsData").Text(), QStringLiteral("DE Other"));
    EXPECT_EQ(control("StaticTextActiveNetwork").Left(), left);
    EXPECT_FALSE(popup.Visible() || control("StaticTextActiveNetwork").Visible() || control("PopupMenuActiveNetworkData").Visible());

    // One row: replaced by the offer; none: left empty.
    popup.DeleteAllRows();
    popup.AddRow(QStringLiteral("only"));
    window().updateConnectionSettingsPopupMenuState(true);
    EXPECT_EQ(rows("PopupMenuConnectionSettingsData"), QStringList{texte(374)});
    EXPECT_EQ(window().RowTag(QStringLiteral("PopupMenuConnectionSettingsData"), 0), QVariant(true));
    popup.DeleteAllRows();
    window().updateConnectionSettingsPopupMenuState(true);
    EXPECT_EQ(popup.ListCount(), 0);
    EXPECT_TRUE(phases->dispatched.isEmpty());
}

TEST_F(ControlActions, ThePopUpsChoiceEntrySwitchesBetweenManualAndAutomatic)
{
    RuntimeControl& popup = control("PopupMenuConnectionSettingsData");
    RuntimeControl& manualBox = control("CheckBoxOPS_Manually");
    auto showRoamingView = [&] {
        control("StaticTextConnectionSettingsData").setText(QStringLiteral("DE Home"));
        window().setRoamingGUIElements_Visible(true);
    };
    showRoamingView();
    window().CheckBoxOPS_Manually_Initialized = true;

    // Row 0 is no choice.
    popup.setListIndex(1);
    popup.setListIndex(0);
    selection->offered.clear();
    showRoamingView();
    popup.setListIndex(0);
    EXPECT_TRUE(selection->offered.isEmpty());

    // The offer of manual selection, cancelled on a device with operator queries: the box goes
    // back, nothing else changes (its action is held off meanwhile).
    phases->dispatched.clear();
    popup.setListIndex(1);
    EXPECT_EQ(selection->offered.size(), 1);
    EXPECT_EQ(manualBox.Value(), 0);
    EXPECT_TRUE(window().CheckBoxOPS_Manually_Initialized);
    EXPECT_TRUE(phases->dispatched.isEmpty());
    // The entry offers manual selection again, and the current setting is shown.
    EXPECT_EQ(popup.List(popup.ListCount() - 1), texte(374));
    EXPECT_EQ(popup.ListIndex(), 0);

    // Once the box is live, the same cancel from the box itself returns to automatic selection.
    click("CheckBoxOPS_Manually");
    EXPECT_EQ(selection->offered.size(), 2);
    EXPECT_EQ(manualBox.Value(), 0);
    EXPECT_EQ(phases->dispatched, QStringList{QStringLiteral("5/1")});
    EXPECT_FALSE(OPS_Manually);
    EXPECT_EQ(OPS_Manually_Info, QStringLiteral("0"));

    // The offer of automatic selection (tag false): straight to automatic.
    window().updateConnectionSettingsPopupMenuState(false);
    phases->dispatched.clear();
    selection->offered.clear();
    popup.setListIndex(1);
    EXPECT_TRUE(selection->offered.isEmpty());
    EXPECT_EQ(phases->dispatched, QStringList{QStringLiteral("5/1")});
    EXPECT_EQ(popup.List(1), texte(374));
}

TEST_F(ControlActions, ADeviceWithoutOperatorQueriesNeverSelectsAutomatically)
{
    COPS = false;
    OPS_Manually = false;
    // Automatic selection keeps it on manual and still restarts the network service at step 1.
    detectionNeighbours().setAutomaticallySelection();
    EXPECT_TRUE(OPS_Manually);
    EXPECT_EQ(OPS_Manually_Info, QStringLiteral("0"));
    EXPECT_EQ(phases->dispatched, QStringList{QStringLiteral("5/1")});

    // Leaving manual selection without a stored pair asks; a cancel asks again until the user
    // decides (here: the own setting, whose box is not live yet).
    phases->dispatched.clear();
    ManualSelectionResult custom;
    custom.customSettingsChoosed = true;
    selection->answers = {ManualSelectionResult{}, ManualSelectionResult{}, custom};
    window().manualNetworkSelectionAction(false);
    EXPECT_EQ(selection->offered.size(), 3);
    EXPECT_EQ(control("TabPanel1").Value(), 1);
    ASSERT_TRUE(EingabeVPN && EingabeVPN->isVisible());
    EXPECT_TRUE(EingabeVPN->awaitsChoice());
    EXPECT_EQ(control("CheckBoxVPN").Value(), 0) << "taken into use only by Save";
    EXPECT_FALSE(control("ButtonVPNEdit").Enabled());
    EXPECT_TRUE(phases->dispatched.isEmpty());
    EXPECT_FALSE(GlobalDBProperties::customSettingsActive);
    EXPECT_FALSE(GlobalDBProperties::customSettingsConfig) << "no placeholder setting is made";
    screenshot(*EingabeVPN->frame(), QStringLiteral("mainwindow-custom-sheet-from-manual"));

    // Close is the manual selection's cancel: such a device asks again.
    selection->answers = {custom};
    QTest::mouseClick(EingabeVPN->control("PushButtonQuit").widget(), Qt::LeftButton);
    EXPECT_EQ(selection->offered.size(), 4);
    ASSERT_TRUE(EingabeVPN && EingabeVPN->isVisible());
    EXPECT_FALSE(GlobalDBProperties::customSettingsConfig);

    // Save: the own setting is ticked; its box not live yet, only Edit is enabled.
    EingabeVPN->control("Edit_VPN_APN").setText(QStringLiteral("web.example"));
    QTest::mouseClick(EingabeVPN->control("PushButtonSave").widget(), Qt::LeftButton);
    ASSERT_TRUE(GlobalDBProperties::customSettingsConfig);
    EXPECT_EQ(GlobalDBProperties::customSettingsConfig->apn(), QStringLiteral("web.example"));
    EXPECT_EQ(control("CheckBoxVPN").Value(), 1);
    EXPECT_TRUE(control("ButtonVPNEdit").Enabled());
    EXPECT_TRUE(window().CheckBoxVPNIsActivated);
    EXPECT_EQ(selection->offered.size(), 4);

    // Unticking the own-setting box while it is not live only disables Edit and closes the sheet.
    click("ButtonVPNEdit");
    ASSERT_TRUE(EingabeVPN && EingabeVPN->isVisible());
    click("CheckBoxVPN");
    EXPECT_FALSE(control("ButtonVPNEdit").Enabled());
    EXPECT_FALSE(EingabeVPN && EingabeVPN->isVisible());
}

TEST_F(ControlActions, TheEditButtonReusesAVisibleSheet)
{
    control("ButtonVPNEdit").setEnabled(true);
    click("ButtonVPNEdit");
    EingabeVPNWindow* first = EingabeVPN;
    ASSERT_TRUE(first && first->isVisible());
    EXPECT_FALSE(GlobalDBProperties::customSettingsConfig) << "nothing is stored before Save";
    first->control("Edit_VPN_APN").setText(QStringLiteral("typed"));
    click("ButtonVPNEdit");
    EXPECT_EQ(EingabeVPN, first);
    EXPECT_TRUE(first->control("Edit_VPN_APN").Text().isEmpty()) << "refilled";
    first->PushButtonQuit_Action();
    click("ButtonVPNEdit");
    EXPECT_NE(EingabeVPN, nullptr);
    EXPECT_TRUE(EingabeVPN->isVisible());
}

TEST_F(ControlActions, ModeButtonsStartTheirPhaseOnlyWhenNothingElseHolds)
{
    index_list = QStringLiteral("0;5;17;18");
    struct Row {
        const char* what;
        int phase;  // the sequencer's phase before the click
        int automatic;
        int clicked;
        bool zeroChecked;
        int recordedMode;  // -1: nothing recorded
        bool started;
        bool zeroAfter;
    } cases[] = {
        {"idle: recorded and started", 0, 0, 17, true, 17, true, false},
        {"in phase 3: only recorded", 3, 0, 17, true, 17, false, false},
        {"while set automatically: nothing", 0, 1, 17, true, -1, false, false},
        {"element 0 itself stays", 0, 1, 0, false, -1, false, true},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.what);
        for (int mode : {0, 5, 6, 17, 18, 19})
            control("ButtonUebertragungsart1", mode).setEnabled(true);
        window().Automatischeingestellt = 1;  // the set-up below is the window's own
        control("ButtonUebertragungsart1", c.zeroChecked ? 0 : 5).setValue(1);
        window().Automatischeingestellt = c.automatic;
        Communication::SetBefehl(c.phase);
        UebertragungsparameterIndex = 5;
        EinstellungHSCSDUebertragungsart = 5;
        control("Blindlabel").setText(QStringLiteral("reply"));
        control("ChasingArrows1", 1).setVisible(false);
        phases->dispatched.clear();

        click("ButtonUebertragungsart1", c.clicked);

        if (c.recordedMode >= 0) {
            EXPECT_EQ(UebertragungsparameterIndex, c.recordedMode);
            EXPECT_EQ(UebertragungsparameterIndex_Store, 5);
            EXPECT_EQ(EinstellungHSCSDUebertragungsart, c.recordedMode);
            EXPECT_EQ(control("Blindlabel").Text(), QString());
        } else {
            EXPECT_EQ(UebertragungsparameterIndex, 5);
            EXPECT_EQ(control("Blindlabel").Text(), QStringLiteral("reply"));
        }
        EXPECT_EQ(phases->dispatched, c.started ? QStringList{QStringLiteral("3/1")} : QStringList{});
        EXPECT_EQ(control("ChasingArrows1", 1).Visible(), c.started);
        if (c.started) {
            // While the phase runs only the chosen mode's button is enabled; every listed one shown.
            EXPECT_TRUE(control("ButtonUebertragungsart1", 17).Enabled());
            EXPECT_FALSE(control("ButtonUebertragungsart1", 5).Enabled());
            EXPECT_FALSE(control("ButtonUebertragungsart1", 0).Enabled());
            EXPECT_EQ(Response, QString());
            EXPECT_EQ(REPEAT, 0);
        }
        EXPECT_EQ(control("ButtonUebertragungsart1", 0).Value() != 0, c.zeroAfter);
    }
    Communication::SetBefehl(0);
}

TEST_F(ControlActions, ExpertModeSetsTheButtonsAndOpensTheProtocolListAfterTheFirstRun)
{
    ModemTyp = 6;
    index_list = QStringLiteral("0;5;6;10;17");
    Config_Index_List();
    for (int firstRun : {1, 0}) {
        SCOPED_TRACE(firstRun);
        FirstRun = firstRun;
        for (int mode : {0, 5, 6, 17})
            control("ButtonUebertragungsart1", mode).setEnabled(true);
        control("ChasingArrows1", 1).setVisible(false);
        window().ButtonExpertenModus_Action();
        EXPECT_TRUE(control("ChasingArrows1", 1).Visible());
        for (int mode : {0, 5, 6, 17})
            EXPECT_FALSE(control("ButtonUebertragungsart1", mode).Enabled()) << mode;
        EXPECT_EQ(fenster7Exists() && Fenster7().Visible(), firstRun == 0);
    }
    EXPECT_TRUE(phases->dispatched.isEmpty());
    resetFenster7();
}

TEST_F(ControlActions, AutomaticPinAsksOnlyWithoutAKnownPin)
{
    auto dialog = std::make_unique<CountingPinDialog>();
    CountingPinDialog* pin = dialog.get();
    Engine().pinDialog = std::move(dialog);
    App().appPreferences = std::make_unique<appPreferences>();
    Port_Open = true;
    struct Row {
        const char* pinNr;
        int asked;
    } cases[] = {{"", 1}, {"LEER", 0}, {"1234", 0}};
    for (const Row& c : cases) {
        SCOPED_TRACE(c.pinNr);
        control("CheckBoxAutoPIN").setValue(0);
        pin->shown = 0;
        // The stored choice takes the session's PIN over first.
        PinNr = PIN_Store = QString::fromLatin1(c.pinNr);
        click("CheckBoxAutoPIN");
        EXPECT_EQ(pin->shown, c.asked);
        EXPECT_TRUE(App().appPreferences->GetSendPinAutomatically());
    }
    // Unticked: stored, nobody asked.
    pin->shown = 0;
    PinNr = PIN_Store = QString();
    click("CheckBoxAutoPIN");
    EXPECT_FALSE(App().appPreferences->GetSendPinAutomatically());
    EXPECT_EQ(pin->shown, 0);
    App().appPreferences.reset();
}

TEST_F(ControlActions, TheRoamingPreferenceIsStoredAsManualRoaming)
{
    const QString file = Ordner_Specific + QStringLiteral("Talvera.ini");
    writeFile(file, "EnableTerminalLog=false\r");
    App().Preferences = std::make_unique<Preferences>();
    App().Preferences->read();
    // The last reply is no operator answer: the roaming decision starts a fresh record.
    Communication::EmpfString = QStringLiteral("OK");
    ConfiguratorApp::state().ConnectionInfo = std::make_shared<klConnectionInfo>();
    ConfiguratorApp::state().ConnectionInfo->SimCardIMI = QStringLiteral("262021234567890");
    click("CheckBoxRoamingPref");
    EXPECT_EQ(readFile(file), "EnableTerminalLog=false\rManualRoaming=true\r");
    ASSERT_TRUE(ConfiguratorApp::state().ConnectionInfo);
    EXPECT_EQ(ConfiguratorApp::state().ConnectionInfo->SimCardIMI, QString()) << "the roaming decision ran";
    // It showed the active network: the current setting first, then the list entry.
    EXPECT_EQ(rows("PopupMenuActiveNetworkData"), (QStringList{control("StaticTextConnectionSettingsData").Text(), texte(374)}));
    EXPECT_EQ(control("PopupMenuActiveNetworkData").ListIndex(), 0);
    EXPECT_TRUE(control("PopupMenuActiveNetworkData").Visible() && control("StaticTextActiveNetwork").Visible());
    EXPECT_EQ(control("PopupMenuActiveNetworkData").Left(), control("StaticTextModemstatus").Left());
    EXPECT_FALSE(window().mPopUpMenuRoamingInProgress);
    EXPECT_EQ(control("ChasingArrowsRoomer").Visible(), false) << "no network search started";
    click("CheckBoxRoamingPref");
    EXPECT_EQ(readFile(file), "EnableTerminalLog=false\rManualRoaming=false\r");
}

TEST_F(ControlActions, SmallHandlers)
{
    // The IMEI field selects its whole text on focus and on every key.
    RuntimeControl& imei = control("staticTextImei");
    imei.setText(QStringLiteral("353142034512346"));
    auto* field = qobject_cast<QLineEdit*>(imei.widget());
    ASSERT_TRUE(field);
    field->deselect();
    window().staticTextImei_GotFocus();
    EXPECT_EQ(field->selectedText(), QStringLiteral("353142034512346"));
    field->deselect();
    EXPECT_FALSE(window().staticTextImei_KeyDown());
    EXPECT_EQ(field->selectionStart(), 0);
    EXPECT_EQ(field->selectedText().size(), 15);

    // The reply timer: off, then a time-out for the current phase.
    Communication::SetBefehl(3);
    Communication::SetBefehlStep(2);
    control("Timer1").setMode(2);
    window().Timer1_Action();
    EXPECT_EQ(control("Timer1").Mode(), 0);
    EXPECT_EQ(Response, QStringLiteral("TIMEOUT"));
    EXPECT_EQ(phases->dispatched, QStringList{QStringLiteral("3/2")});
    Communication::SetBefehl(0);

    // The select-network button ticks the manual box, whose action waits for the box to be live.
    window().CheckBoxOPS_Manually_Initialized = false;
    click("pushButtonSelectNetwork");
    EXPECT_EQ(control("CheckBoxOPS_Manually").Value(), 1);
    EXPECT_TRUE(selection->offered.isEmpty());
    EXPECT_TRUE(App().hooks().checkBoxOPS_Manually);

    // The connect button taking the focus shows nothing.
    RuntimeControl& connect = control("PushButtonConnectLow");
    connect.setEnabled(true);
    window().setVisible(true);
    connect.widget()->setFocus();
    QCoreApplication::processEvents();
    window().setVisible(false);
    EXPECT_EQ(messages(), QString());
    EXPECT_FALSE(window().Canvas2_MouseDown(3, 4));
}

// The active-network pop-up's entries on the simulated stick: what each choice starts, and the
// record's marker of a network chosen by hand.
TEST_F(ControlActions, TheActiveNetworkChoicesAndWhatTheyStart)
{
    ASSERT_TRUE(openSimulatorPort());
    window().setVisible(true);  // the port hands its replies to the sequences while it is shown
    klTimer watchdog{50000, 1};
    Engine().mDeadlockTimer = &watchdog;
    ConfiguratorApp::state().ConnectionInfo = std::make_shared<klConnectionInfo>();
    const std::shared_ptr<klConnectionInfo> record = ConfiguratorApp::state().ConnectionInfo;
    RuntimeControl& popup = control("PopupMenuActiveNetworkData");
    const QString network5 = QStringLiteral("[") + texte(389) + QStringLiteral("] DE E-Plus (ID: 26203)");
    const QString network6 = QStringLiteral("[") + texte(389) + QStringLiteral("] US AT&T (ID: 310410)");
    const QString automatic = QStringLiteral("<") + texte(395) + u'>';

    const QString listing = texte(370) + QStringLiteral("300 ") + texte(369);
    const QString setting = texte(368) + QStringLiteral("100 ") + texte(369);
    const QString toAutomatic = texte(371) + QStringLiteral("100 ") + texte(369);
    struct Row {
        const char* what;
        QString chosen;
        int index;
        QString waiting;  // the please-wait reason of the sequence started; empty: none started
        int watchdogOff;  // -1: not looked at (a reply of the sequence stopped before may reach it)
        const char* marker;
        bool manual;
    } cases[] = {
        {"the list entry", texte(374), 1, listing, 1, "", false},
        {"the search again", texte(390), 3, listing, -1, "", false},
        {"a five-digit network", network5, 2, setting, -1, "<StateToSet>26203", true},
        {"a six-digit network", network6, 2, setting, -1, "<StateToSet>310410", true},
        {"a network in row 0", network5, 0, QString(), -1, "", false},
        {"automatic selection", automatic, 2, toAutomatic, -1, "", false},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.what);
        window().mPopUpMenuRoamingInProgress = true;
        popup.DeleteAllRows();
        for (int i = 0; i < 4; ++i)
            popup.AddRow(i == c.index ? c.chosen : QStringLiteral("row %1").arg(i));
        popup.setListIndex(-1);
        window().mPopUpMenuRoamingInProgress = false;
        watchdog.setMode(1);
        record->manualSelectedNetwork.clear();
        OPS_Manually = false;
        QStringList rowsSeen;
        // The search again empties the list down to row 0 before it lists (the event loop runs
        // after each row).
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] { rowsSeen.append(QString::number(popup.ListCount())); });
        probe.start(0);

        popup.setListIndex(c.index);
        probe.stop();

        if (c.watchdogOff >= 0) {
            EXPECT_EQ(watchdog.Mode() == 0, c.watchdogOff == 1);
        }
        EXPECT_EQ(record->manualSelectedNetwork, QString::fromLatin1(c.marker));
        EXPECT_EQ(OPS_Manually, c.manual);
        EXPECT_FALSE(window().mPopUpMenuRoamingInProgress && !control("ChasingArrowsRoomer").Visible());
        if (c.chosen == texte(390)) {
            EXPECT_EQ(rowsSeen.mid(0, 3), (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
        }
        const bool started = FensterTimedPleaseWait::exists();
        EXPECT_EQ(started, !c.waiting.isEmpty());
        if (started) {
            EXPECT_EQ(FensterTimedPleaseWait::instance().StaticTextReason->text(), c.waiting);
            programOperatorSelection()->stopSequence();
            delete &FensterTimedPleaseWait::instance();
            // The stopped sequence's last replies reach the sequencer before the next choice.
            QTest::qWait(100);
        }
        control("ChasingArrowsRoomer").setVisible(false);
    }
    window().setVisible(false);
    Engine().mDeadlockTimer = nullptr;
    if (FensterTimedPleaseWait::exists())
        delete &FensterTimedPleaseWait::instance();
}

// The warning's answers in turn; records its messages.
class AnsweringNeighbours : public ProgramDetectionNeighbours {
public:
    int warningBoxChooseNetwork(const QString& message, int) override
    {
        warnings.append(message);
        return answers.isEmpty() ? 2 : answers.takeFirst();
    }
    QStringList warnings;
    QList<int> answers;
};

TEST_F(ControlActions, ConnectWithoutOperatorWarnsAndStaysDisabled)
{
    auto neighbours = std::make_unique<AnsweringNeighbours>();
    AnsweringNeighbours* nb = neighbours.get();
    setDetectionNeighbours(std::move(neighbours));
    nb->answers = {1, 3};  // manual (cancelled), then automatic
    GlobalDBProperties::homeOperator.reset();
    RuntimeControl& connect = control("PushButtonConnectLow");
    connect.setEnabled(true);
    click("PushButtonConnectLow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return nb->warnings.size() == 2; }, 10000));
    EXPECT_EQ(nb->warnings.first(), texte(45) + u'\r' + texte(1010)) << "as the operator answer builds it";
    EXPECT_EQ(selection->offered.size(), 1);
    EXPECT_EQ(phases->dispatched, QStringList{QStringLiteral("5/1")}) << "automatic selection";
    QTest::qWait(20);
    EXPECT_FALSE(connect.Enabled());
    EXPECT_EQ(messages(), QString()) << "no profile was handed over";
}

}  // namespace
}  // namespace cvl::testing
