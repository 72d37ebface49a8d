// The whole road of a new user: start, the first pass on the simulated stick, the connection
// setting chosen (automatically, or the user's own), Connect, the profile handed over, the end.
#include "wholerun_fixture.h"

#include "cvl/configs.h"
#include "cvl/differfunktions.h"
#include "cvl/eingabevpn.h"
#include "cvl/inifiles.h"
#include "cvl/manualselection.h"
#include "cvl/networkoperator.h"
#include "cvl/networkselect.h"
#include "cvl/resourcemanager.h"

#include <QPushButton>
#include <QTreeWidget>

namespace cvl::testing {
namespace {

using GlobalsAndUtils::texte;

// The data settings of the stick's home operator that the automatic choice takes.
std::shared_ptr<Config> homeGprsSetting()
{
    // Null is returned for a missing operator, a missing database or an empty choice alike; the
    // callers assert on the result before they use it.
    const std::shared_ptr<NetworkOperator> home = GlobalDBProperties::homeOperator;
    if (!home || !GlobalDBProperties::dbComm)
        return nullptr;
    const auto list = GlobalDBProperties::dbComm->getConfigs(home, QStringLiteral("gprs"), QStringLiteral("real"));
    // The setting with the lowest priority value is taken, and a negative index means that there
    // was none to choose.
    const int index = differFunktions::getIndexOfSettingWithLowestPrio(list);
    return index >= 0 ? list.at(index) : nullptr;
}

// The settings file of an earlier run holds the placeholder record of the own setting, so that
// its box is live from the start (a bare "VPN=0," leaves it to the manual selection).
void earlierRunsSettings(const QString& shipped)
{
    // Has to be called before run(), because the start-up reads this file.
    const QString settings = shipped + QStringLiteral("/Specific/HSCSD Info.txt");
    QByteArray content = readFile(settings);
    ASSERT_TRUE(content.contains("VPN=0,\r"));
    // The CR belongs to the pattern, so only a record with nothing after the comma is filled in.
    // It is put back after the placeholder to keep the line end.
    writeFile(settings, content.replace("VPN=0,\r", "VPN=0," + ConfigCustomSettings().getOldVPNInfo().toLatin1() + '\r'));
}

// A real operator of the database by its ID, through the country's operator list.
std::shared_ptr<NetworkOperator> operatorOf(int mcc, const QString& id)
{
    // Only the first country listed for the code is searched, so an operator filed under another
    // one gives null.
    const auto countries = GlobalDBProperties::dbComm->getCountriesFromArray(mcc);
    if (countries.isEmpty())
        return nullptr;
    // A row stands either for one operator or for a group of networks under one name. The members
    // of a group are compared by their own IDs, since "26203" may be found only inside one.
    for (const OperatorRow& row : operatorRowsForCountry(countries.first())) {
        if (auto op = std::dynamic_pointer_cast<NetworkOperator>(row.tag); op && op->getOpsIDStr() == id)
            return op;
        if (auto group = std::dynamic_pointer_cast<GroupedREALNOs>(row.tag))
            for (const auto& member : group->getGroupedNetworks())
                if (member->getOpsIDStr() == id)
                    return member;
    }
    return nullptr;
}

// The manual selection's answers in turn (cancelled once they run out).
class ScriptedSelection : public ManualSelectionRunner {
public:
    ManualSelectionResult run(const std::shared_ptr<NetworkOperator>&, const std::shared_ptr<Config>&) override
    {
        // Counted even when no answer is left, so a test that expects one run also notices a
        // selection opened once too often.
        ++runs;
        return answers.isEmpty() ? ManualSelectionResult{} : answers.takeFirst();
    }
    QList<ManualSelectionResult> answers;
    int runs = 0;
};

TEST_F(WholeRun, AutomaticSettingsOfTheHomeOperatorAreHandedOverAndTheRunEnds)
{
    startService();
    screenshotName = QStringLiteral("whole-run-automatic");
    std::shared_ptr<Config> chosen;
    // No window step is passed, so beforeConnect stays empty in this test and only firstPass may
    // be checked.
    const std::optional<int> code = run({}, [&] {
        // Read just before the click, while the program still runs with the operator and database
        // that the hand-over will use.
        chosen = homeGprsSetting();
        qobject_cast<QAbstractButton*>(control("PushButtonConnectLow").widget())->click();
    });
    // Empty when the run hit its time limit or was ended with one of the driver's own codes from
    // 90 up, such as 98 after a fatal failure in the window step.
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(messages(), QString());

    // The row names the operator whose "gprs" setting was chosen; Connect was enabled.
    ASSERT_TRUE(GlobalDBProperties::homeOperator);
    EXPECT_EQ(GlobalDBProperties::homeOperator->getOpsIDStr(), QStringLiteral("26202"));
    EXPECT_EQ(firstPass.settingsText, GlobalDBProperties::homeOperator->getNameWitnCountryShort());
    EXPECT_TRUE(firstPass.connectEnabled);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->configType(), QStringLiteral("gprs"));

    const auto sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    const QVariantList& v = sent[0].arguments;
    // One argument for each of the 23 names in ProfileValue. The size is asserted first because
    // those names index the list from here on.
    ASSERT_EQ(v.size(), 23);
    EXPECT_EQ(v[kOperatorId], QStringLiteral("26202"));
    EXPECT_EQ(v[kDevice], QStringLiteral("ttyUSB0"));
    EXPECT_EQ(v[kImsi], QStringLiteral("262021234567890"));
    EXPECT_EQ(v[kImei], QStringLiteral("353142034512346"));
    EXPECT_EQ(v[kManual], false);
    const auto gprs = std::dynamic_pointer_cast<ApnConfig>(chosen);
    ASSERT_TRUE(gprs);
    // The access point is looked for with its quotes, so a longer name that merely contains it
    // does not match.
    EXPECT_TRUE(v[kConnectInit].toString().contains(u'"' + gprs->apn() + u'"')) << v[kConnectInit].toString().toStdString();
}

// The own setting from the shipped settings file (a bare "VPN=0,") and from an earlier run's
// (the placeholder record): ticked, its sheet opens on the plan in use; edited and saved, it is
// the setting handed over.
class OwnSettingRun : public WholeRun, public ::testing::WithParamInterface<bool> {};

// The parameter is false for the shipped settings file and true for one left by an earlier run.
// Everything after the preparation has to come out the same for both.
TEST_P(OwnSettingRun, TheUsersOwnSettingIsHandedOverWithItsAccessPoint)
{
    const bool earlierRun = GetParam();
    if (earlierRun)
        earlierRunsSettings(shipped());
    startService();
    screenshotName = earlierRun ? QStringLiteral("whole-run-custom") : QStringLiteral("whole-run-custom-shipped");
    const QString apn = QStringLiteral("intranet.example.net");
    const std::optional<int> code = run([&] {
        // The preferences tab: the own setting ticked; there is none yet, so its sheet opens.
        control("TabPanel1").setValue(1);
        // The click returns with the sheet still open, so the sheet is worked from this same
        // function. Its pointer is read only after the click.
        qobject_cast<QAbstractButton*>(control("CheckBoxVPN").widget())->click();
        EingabeVPNWindow* sheet = GlobalsAndUtils::EingabeVPN;
        // A fatal assertion leaves only this lambda. run() then sees the failure and ends the
        // program with 98, which reaches the test as an empty code.
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_FALSE(GlobalDBProperties::customSettingsActive) << "not before Save";
        // The plan is worked out again from the home operator, which is still the stick's own
        // while the sheet is unsaved.
        const auto plan = std::dynamic_pointer_cast<ApnConfig>(homeGprsSetting());
        ASSERT_TRUE(plan);
        EXPECT_FALSE(plan->apn().isEmpty());
        EXPECT_EQ(sheet->control("Edit_VPN_APN").Text(), plan->apn()) << "the fields start from the plan in use";
        sheet->control("Edit_VPN_APN").setText(apn);
        screenshot(*sheet->frame(), screenshotName + QStringLiteral("-sheet"));
        // Saving closes the sheet, makes the own setting active and starts another pass, which
        // run() waits for before it takes beforeConnect and clicks Connect.
        sheet->PushButtonSave_Action();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(control("ButtonVPNEdit").Enabled());
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(messages(), QString());
    EXPECT_TRUE(GlobalDBProperties::customSettingsActive);
    EXPECT_TRUE(beforeConnect.connectEnabled);
    // Text 358 marks the own setting in the connection row; the snapshot was taken after the
    // repeated pass, before Connect.
    EXPECT_TRUE(beforeConnect.settingsText.contains(texte(358))) << beforeConnect.settingsText.toStdString();
    // The settings file separates its lines with CR, so the leading CR ties the match to the start
    // of a line.
    EXPECT_TRUE(QString::fromLatin1(readFile(IniFiles::settingsFilePath())).contains(QStringLiteral("\rVPN=1,")));

    const auto sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    const QVariantList& v = sent[0].arguments;
    ASSERT_EQ(v.size(), 23);
    // The own setting goes out under the operator ID "00001" and does not count as a manual
    // choice, while the IMSI remains that of the card in the stick.
    EXPECT_EQ(v[kOperatorId], QStringLiteral("00001"));
    EXPECT_EQ(v[kManual], false);
    EXPECT_TRUE(v[kConnectInit].toString().contains(QStringLiteral("\"") + apn + u'"')) << v[kConnectInit].toString().toStdString();
    EXPECT_EQ(v[kImsi], QStringLiteral("262021234567890"));
}

// Both values run the same body; the name function turns false into the suffix "Shipped" and true
// into "EarlierRun".
INSTANTIATE_TEST_SUITE_P(SettingsFile, OwnSettingRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "EarlierRun" : "Shipped");
                         });

TEST_F(WholeRun, WithoutTheMainApplicationConnectTellsText1100AndTheRunGoesOn)
{
    screenshotName = QStringLiteral("whole-run-no-service");
    bool stillUsable = false;
    // No service was started for this test, so the click finds nobody to take the profile. The
    // driver's timer is stopped while this function runs, so the waits in it need limits of their
    // own.
    const std::optional<int> code = run({}, [&] {
        QAbstractButton* connect = qobject_cast<QAbstractButton*>(control("PushButtonConnectLow").widget());
        connect->click();
        ASSERT_TRUE(waitFor([&] { return messages().contains(texte(1100)); }, 30000)) << messages().toStdString();
        // The button being enabled again is the sign that the program has come back from the
        // failed hand-over and could try once more.
        stillUsable = waitFor([&] { return connect->isEnabled(); }, 10000);
        screenshot(*mainWindow6().widget(), QStringLiteral("whole-run-no-service-after-connect"));
        // The user ends the run with the window's close button.
        mainWindow6().widget()->close();
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(stillUsable);
    // The exact comparison shows that the text came up once and that no other box followed, not
    // even on closing.
    EXPECT_EQ(messages(), texte(1100) + QStringLiteral("\n\n"));
}

TEST_F(WholeRun, AutomaticManualCustomAndAutomaticAgainWithTheSettingsFile)
{
    // With the placeholder record in the file the box of the own setting can be clicked from the
    // start.
    earlierRunsSettings(shipped());
    startService();
    auto selection = std::make_shared<ScriptedSelection>();
    // The scripted answers take the place of the selection window until TearDown resets the
    // runner. The test keeps its own pointer to queue answers and read the count.
    setManualSelectionRunner(selection);
    screenshotName = QStringLiteral("whole-run-switches");
    using namespace GlobalsAndUtils;
    auto settingsFile = [] { return QString::fromLatin1(readFile(IniFiles::settingsFilePath())); };
    // Waits for the pass that a switch has started. The short wait comes first because the state
    // of the previous pass may still satisfy firstPassDone right after the click.
    auto afterPass = [&](const char* step) {
        QTest::qWait(50);
        EXPECT_TRUE(waitFor(firstPassDone)) << step << "\n" << sim.transcript();
        screenshot(*mainWindow6().widget(), screenshotName + u'-' + QString::fromLatin1(step));
    };
    // One copy of the settings file per step, taken before the next switch rewrites it and
    // compared after the run.
    QStringList files;
    const std::optional<int> code = run([&] {
        ctrl_networkselect* ctrl = ConfiguratorApp::state().ctrl_network.get();
        ASSERT_TRUE(ctrl);
        EXPECT_FALSE(OPS_Manually);
        // The starting point is the automatic choice, and the last step has to lead back to this
        // operator.
        EXPECT_EQ(GlobalDBProperties::homeOperator->getOpsIDStr(), QStringLiteral("26202"));

        // Manual: another operator of the country with its first setting.
        const auto op = operatorOf(262, QStringLiteral("26203"));
        ASSERT_TRUE(op);
        const auto configs = configsForOperator(op);
        ASSERT_FALSE(configs.isEmpty());
        ManualSelectionResult manual;
        manual.configChoosed = true;
        manual.op = op;
        manual.config = configs.first();
        // Queued before the click, because the click itself asks the runner; an empty queue would
        // count as a cancelled selection.
        selection->answers = {manual};
        control("TabPanel1").setValue(1);
        qobject_cast<QAbstractButton*>(control("CheckBoxOPS_Manually").widget())->click();
        afterPass("manual");
        EXPECT_EQ(selection->runs, 1);
        EXPECT_TRUE(OPS_Manually);
        EXPECT_EQ(OPS_Manually_Info, QStringLiteral("1"));
        // The very object given in the answer is expected here and as the home operator, not just
        // one with the same ID.
        EXPECT_EQ(ctrl->getChoosedOperator(), op);
        EXPECT_EQ(GlobalDBProperties::homeOperator, op);
        EXPECT_EQ(control("CheckBoxOPS_Manually").Value(), 1);
        files.append(settingsFile());

        // Custom: entered on the sheet the box opens and saved; the manual choice is left, its
        // box unticked and disabled.
        qobject_cast<QAbstractButton*>(control("CheckBoxVPN").widget())->click();
        ASSERT_TRUE(EingabeVPN && EingabeVPN->isVisible());
        // Opening the sheet changes nothing yet; the switch to the own setting happens on Save.
        EXPECT_FALSE(GlobalDBProperties::customSettingsActive);
        EingabeVPN->control("Edit_VPN_APN").setText(QStringLiteral("intranet.example.net"));
        EingabeVPN->PushButtonSave_Action();
        afterPass("custom");
        EXPECT_TRUE(VPN);
        EXPECT_TRUE(GlobalDBProperties::customSettingsActive);
        EXPECT_FALSE(OPS_Manually);
        EXPECT_EQ(OPS_Manually_Info, QStringLiteral("0"));
        // The own setting takes over the context number in GDCONT_CID and falls back to "1" when
        // that is empty.
        EXPECT_EQ(VPN_CID, GDCONT_CID.isEmpty() ? QStringLiteral("1") : GDCONT_CID);
        EXPECT_EQ(control("CheckBoxOPS_Manually").Value(), 0);
        EXPECT_FALSE(control("CheckBoxOPS_Manually").Enabled());
        EXPECT_TRUE(control("ButtonVPNEdit").Enabled());
        EXPECT_TRUE(std::dynamic_pointer_cast<CustomSettingsOperator>(ctrl->getChoosedOperator()));
        // In memory the own setting is described as an operator with ID 00001. The settings file
        // does not get this record: its OPS_ID line is empty, as checked after the run.
        EXPECT_EQ(GlobalsAndUtils::OPS_ID_Info, QStringLiteral("1,00001,0,custom,-1,custom"));
        EXPECT_TRUE(control("StaticTextConnectionSettingsData").Text().contains(texte(358)));
        files.append(settingsFile());

        // Automatic again: the own setting switched off.
        qobject_cast<QAbstractButton*>(control("CheckBoxVPN").widget())->click();
        afterPass("automatic");
        EXPECT_FALSE(VPN);
        EXPECT_FALSE(GlobalDBProperties::customSettingsActive);
        EXPECT_FALSE(OPS_Manually);
        // The two controls change places with the step before: the manual choice is available
        // again and the edit button is not.
        EXPECT_TRUE(control("CheckBoxOPS_Manually").Enabled());
        EXPECT_FALSE(control("ButtonVPNEdit").Enabled());
        EXPECT_EQ(GlobalDBProperties::homeOperator->getOpsIDStr(), QStringLiteral("26202"));
        files.append(settingsFile());
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // Asserted before the copies are indexed; fewer than three would mean that the window step
    // broke off early.
    ASSERT_EQ(files.size(), 3);
    // A CR on both sides makes the match cover the whole line, while patterns without the closing
    // CR leave the rest of the record open.
    EXPECT_TRUE(files[0].contains(QStringLiteral("\rOPS_Manually=1\r")));
    EXPECT_TRUE(files[0].contains(QStringLiteral("\rOPS_ID=1,26203,"))) << files[0].toStdString();
    EXPECT_TRUE(files[0].contains(QStringLiteral("\rVPN=0,")));
    EXPECT_TRUE(files[1].contains(QStringLiteral("\rOPS_Manually=0\r")));
    // Leaving the manual choice also clears the operator it had stored, so the 26203 of the first
    // step is gone.
    EXPECT_TRUE(files[1].contains(QStringLiteral("\rOPS_ID=\r")));
    EXPECT_TRUE(files[1].contains(QStringLiteral("\rVPN=1,")));
    EXPECT_TRUE(files[2].contains(QStringLiteral("\rOPS_Manually=0\r")));
    EXPECT_TRUE(files[2].contains(QStringLiteral("\rOPS_ID=\r")));
    // Switching off leaves a record that starts with "VPN=0,"; what follows the comma is not
    // checked.
    EXPECT_TRUE(files[2].contains(QStringLiteral("\rVPN=0,")));

    const auto sent = calls();
    // One call over the whole run shows that the switches themselves hand nothing over, only
    // Connect does.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].arguments[kOperatorId], QStringLiteral("26202"));
    EXPECT_EQ(sent[0].arguments[kManual], false);
}

TEST_F(WholeRun, AnOperatorChosenInTheManualWindowIsHandedOverAsManual)
{
    startService();
    screenshotName = QStringLiteral("whole-run-manual");
    QString chosenId;
    bool driven = false;
    const std::optional<int> code = run([&] {
        // The window's runner of the program shows the manual selection; the user picks the
        // country, another operator of it and that operator's first setting, then OK.
        const auto countries = GlobalDBProperties::dbComm->getCountriesFromArray(262);
        ASSERT_FALSE(countries.isEmpty());
        const auto op = operatorOf(262, QStringLiteral("26203"));
        ASSERT_TRUE(op);
        QString operatorRow;
        // The row's text is needed later to find the item in the window's list. A row without a
        // tag stands for no operator and is passed over.
        for (const OperatorRow& row : operatorRowsForCountry(countries.first()))
            if (row.tag && row.tag->name() == op->name())
                operatorRow = row.text;
        ASSERT_FALSE(operatorRow.isEmpty());
        // Works the selection window from inside its own event loop. An assertion in here leaves
        // only the lambda it stands in.
        auto drive = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_TRUE(modal);
            auto list = [modal](const char* name) { return modal->findChild<QTreeWidget*>(QString::fromLatin1(name)); };
            auto pick = [](QTreeWidget* tree, QTreeWidgetItem* item) {
                ASSERT_TRUE(tree && item);
                // The item's rectangle is relative to the visible part of the list, so an item
                // further down must be scrolled into view before its centre can be clicked.
                tree->scrollToItem(item);
                // Item views take mouse events on their viewport, so the click goes there and not
                // to the tree widget itself.
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
            };
            // Gives null for a missing list as well as for a missing text, which pick() then
            // reports as a failure.
            auto byText = [](QTreeWidget* tree, const QString& text) -> QTreeWidgetItem* {
                const auto found = tree ? tree->findItems(text, Qt::MatchExactly) : QList<QTreeWidgetItem*>{};
                return found.isEmpty() ? nullptr : found.first();
            };
            // The order matters: the country decides which operators are listed, and the operator
            // which settings. Each list is therefore searched only after the pick before it.
            pick(list("countryListBox"), byText(list("countryListBox"), countries.first()->countryNameLong()));
            pick(list("networkOperatorsListBox"), byText(list("networkOperatorsListBox"), operatorRow));
            pick(list("configsListBox"), list("configsListBox") ? list("configsListBox")->topLevelItem(0) : nullptr);
            screenshot(*modal, QStringLiteral("whole-run-manual-window"));
            QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("OKPushButton")), Qt::LeftButton);
            // Reached only if a modal window was found; the timer function below and the check
            // after the click rely on it.
            driven = true;
        };
        // Queued before the click, because the click does not return until the selection window is
        // closed. The timer fires in the window's own event loop.
        QTimer::singleShot(0, &application(), [&] {
            drive();
            // A failed step leaves no window up to block the run.
            if (QWidget* modal = QApplication::activeModalWidget(); modal && !driven)
                modal->close();
        });
        control("TabPanel1").setValue(1);
        qobject_cast<QAbstractButton*>(control("CheckBoxOPS_Manually").widget())->click();
        // By now the window has closed, so the flag is final and the home operator is the one
        // chosen in it.
        EXPECT_TRUE(driven);
        ASSERT_TRUE(GlobalDBProperties::homeOperator);
        // The row stands for the operator's networks of that name; the window chose one of them.
        EXPECT_EQ(GlobalDBProperties::homeOperator->name(), op->name());
        chosenId = GlobalDBProperties::homeOperator->getOpsIDStr();
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // The row can stand for several networks of one name, so the ID is not fixed: it must belong
    // to country 262 and differ from the home operator's 26202.
    EXPECT_TRUE(chosenId.startsWith(QStringLiteral("262")) && chosenId != QStringLiteral("26202")) << chosenId.toStdString();
    EXPECT_TRUE(beforeConnect.connectEnabled);
    EXPECT_TRUE(beforeConnect.settingsText.contains(texte(177))) << beforeConnect.settingsText.toStdString();
    const auto sent = calls();
    ASSERT_EQ(sent.size(), 1u) << messages().toStdString();
    // The ID read after the selection must come through the repeated pass and the hand-over
    // unchanged.
    EXPECT_EQ(sent[0].arguments[kOperatorId], chosenId);
    EXPECT_EQ(sent[0].arguments[kManual], true);
    EXPECT_EQ(sent[0].arguments[kImsi], QStringLiteral("262021234567890"));
}

// A phone that answers no operator queries (the Samsung SGH-D500): after its "+COPS?" the
// detection opens the manual selection. The user takes longer over it than the phase's time-out
// (300 s, 6 s at the tests' time scale); the choice counts and Connect hands it over.
TEST_F(WholeRun, TheManualSelectionOfTheDetectionWaitsForTheUserWithoutATimeOut)
{
    // Replaces the stick that SetUp started, and has to happen before run() begins the start-up.
    ASSERT_TRUE(sim.start(modemsim::scenario("samsung-d500.json"))) << sim.error();
    startService();
    screenshotName = QStringLiteral("whole-run-slow-manual-choice");
    // The same test as firstPassDone without the initialisation flag. No window step may be given
    // to run() here, as it would then wait for firstPassDone itself.
    passOver = [] {
        return Engine().mainWindow && Communication::GetBefehl() == 0 && control("PushButtonConnectLow").Enabled();
    };
    class SlowUser : public ManualSelectionRunner {
    public:
        ManualSelectionResult run(const std::shared_ptr<NetworkOperator>&, const std::shared_ptr<Config>&) override
        {
            ++runs;
            // 8 s is longer than the scaled time-out of 6 s. The event loop keeps running
            // meanwhile, so a time-out still armed would really fire.
            QTest::qWait(8000);
            ManualSelectionResult chosen;
            chosen.op = operatorOf(262, QStringLiteral("26202"));
            const auto configs = chosen.op ? configsForOperator(chosen.op) : QList<std::shared_ptr<Config>>{};
            // Without a setting the answer is a cancelled one: the flag stays false and value(0)
            // gives a null pointer.
            chosen.configChoosed = !configs.isEmpty();
            chosen.config = configs.value(0);
            return chosen;
        }
        int runs = 0;
    };
    auto user = std::make_shared<SlowUser>();
    setManualSelectionRunner(user);

    const std::optional<int> code = run();
    ASSERT_TRUE(code) << messages().toStdString();
    EXPECT_EQ(*code, 0);
    // A second run would mean that the detection had given up on the first selection and asked
    // again.
    EXPECT_EQ(user->runs, 1);
    EXPECT_FALSE(messages().contains(texte(11))) << messages().toStdString();
    const auto sent = calls();
    ASSERT_EQ(sent.size(), 1u) << messages().toStdString() << sim.transcript();
    EXPECT_EQ(sent[0].arguments[kOperatorId], QStringLiteral("26202"));
    EXPECT_EQ(sent[0].arguments[kManual], true);
    // This is the phone's card and not the stick's, which shows that the replaced scenario was the
    // one in use.
    EXPECT_EQ(sent[0].arguments[kImsi], QStringLiteral("262029876501234"));
}

// The custom settings asked for in the manual selection: the sheet opens on the plan in use.
// Closed unsaved, the plan stays and is handed over; saved, the entered setting is.
class CustomFromManualRun : public WholeRun, public ::testing::WithParamInterface<bool> {};

// The parameter says how the sheet is left: true by Save, false by its Quit button. Both start
// from the same answer of the selection.
TEST_P(CustomFromManualRun, OnlySaveMakesTheCustomSettingTheOneHandedOver)
{
    const bool save = GetParam();
    startService();
    auto selection = std::make_shared<ScriptedSelection>();
    setManualSelectionRunner(selection);
    screenshotName = save ? QStringLiteral("whole-run-custom-from-manual-saved")
                          : QStringLiteral("whole-run-custom-from-manual-closed");
    // Kept outside the window step because the comparison with the handed-over values comes after
    // the run.
    QString planApn;
    const QString entered = QStringLiteral("intranet.example.net");
    const std::optional<int> code = run([&] {
        // The plan in use: the home operator's setting the first pass chose.
        const auto plan = differFunktions::settingInUse();
        ASSERT_TRUE(plan);
        planApn = plan->apn();
        ASSERT_FALSE(planApn.isEmpty());
        ManualSelectionResult custom;
        // Only this flag is set; the answer carries no operator and no setting, so the program has
        // to open the sheet for the entry.
        custom.customSettingsChoosed = true;
        selection->answers = {custom};
        control("TabPanel1").setValue(1);
        qobject_cast<QAbstractButton*>(control("CheckBoxOPS_Manually").widget())->click();
        EingabeVPNWindow* sheet = GlobalsAndUtils::EingabeVPN;
        // The sheet is open once the click has returned, with the selection already over.
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->control("Edit_VPN_APN").Text(), planApn);
        EXPECT_EQ(sheet->control("Edit_VPN_UN").Text(), plan->username());
        EXPECT_FALSE(GlobalDBProperties::customSettingsActive);
        // Neither flag may change while the sheet is merely open, or closing it unsaved would have
        // something to undo.
        EXPECT_FALSE(GlobalsAndUtils::VPN);
        screenshot(*sheet->frame(), screenshotName + QStringLiteral("-sheet"));
        if (save) {
            sheet->control("Edit_VPN_APN").setText(entered);
            // A real mouse click on the button, so its connection to the save action is covered
            // too.
            QTest::mouseClick(sheet->control("PushButtonSave").widget(), Qt::LeftButton);
        } else {
            QTest::mouseClick(sheet->control("PushButtonQuit").widget(), Qt::LeftButton);
        }
        EXPECT_FALSE(sheet->isVisible());
        // Compared with the parameter itself: active after Save, still inactive after Quit.
        EXPECT_EQ(GlobalDBProperties::customSettingsActive, save);
        EXPECT_EQ(control("CheckBoxVPN").Value(), save ? 1 : 0);
        // Unticked either way, because asking for the custom settings is not a manual choice of an
        // operator.
        EXPECT_EQ(control("CheckBoxOPS_Manually").Value(), 0);
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(messages(), QString());
    EXPECT_EQ(selection->runs, 1);
    EXPECT_EQ(beforeConnect.settingsText.contains(texte(358)), save) << beforeConnect.settingsText.toStdString();

    const auto sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    const QVariantList& v = sent[0].arguments;
    ASSERT_EQ(v.size(), 23);
    const QString init = v[kConnectInit].toString();
    // Saved, the own setting's ID "00001" goes out; closed, the home operator's, just as if the
    // selection had not been opened.
    EXPECT_EQ(v[kOperatorId], save ? QStringLiteral("00001") : QStringLiteral("26202"));
    EXPECT_TRUE(init.contains(u'"' + (save ? entered : planApn) + u'"')) << init.toStdString();
    // The placeholder's access point must not reach the modem's init string, whichever button was
    // used.
    EXPECT_FALSE(init.contains(ConfigCustomSettings::placeholderApn())) << init.toStdString();
    if (!save) {
        EXPECT_NE(v[kProfileName].toString(), texte(358));
    }
}

// Runs the body for both buttons; false gets the suffix "Close" and true the suffix "Save".
INSTANTIATE_TEST_SUITE_P(SheetButton, CustomFromManualRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Save" : "Close");
                         });

}  // namespace
}  // namespace cvl::testing
