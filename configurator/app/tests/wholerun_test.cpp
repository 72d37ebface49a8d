// The whole road of a new user: start, the first pass on the simulated stick, the connection
// setting chosen (automatically, or the user's own), Connect, the profile handed over, the end.
#include "wholerun_fixture.h"

#include "cvl/configs.h"
#include "cvl/differfunktions.h"
#include "cvl/eingabevpn.h"
#include "cvl/inifiles.h"
#include "cvl/networkselect.h"
#include "cvl/resourcemanager.h"

namespace cvl::testing {
namespace {

using GlobalsAndUtils::texte;

// The data settings of the stick's home operator that the automatic choice takes.
std::shared_ptr<Config> homeGprsSetting()
{
    const std::shared_ptr<NetworkOperator> home = GlobalDBProperties::homeOperator;
    if (!home || !GlobalDBProperties::dbComm)
        return nullptr;
    const auto list = GlobalDBProperties::dbComm->getConfigs(home, QStringLiteral("gprs"), QStringLiteral("real"));
    const int index = differFunktions::getIndexOfSettingWithLowestPrio(list);
    return index >= 0 ? list.at(index) : nullptr;
}

TEST_F(WholeRun, AutomaticSettingsOfTheHomeOperatorAreHandedOverAndTheRunEnds)
{
    startService();
    screenshotName = QStringLiteral("whole-run-automatic");
    std::shared_ptr<Config> chosen;
    const std::optional<int> code = run({}, [&] {
        chosen = homeGprsSetting();
        qobject_cast<QAbstractButton*>(control("PushButtonConnectLow").widget())->click();
    });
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
    ASSERT_EQ(v.size(), 23);
    EXPECT_EQ(v[kOperatorId], QStringLiteral("26202"));
    EXPECT_EQ(v[kDevice], QStringLiteral("ttyUSB0"));
    EXPECT_EQ(v[kImsi], QStringLiteral("262021234567890"));
    EXPECT_EQ(v[kImei], QStringLiteral("353142034512346"));
    EXPECT_EQ(v[kManual], false);
    const auto gprs = std::dynamic_pointer_cast<ApnConfig>(chosen);
    ASSERT_TRUE(gprs);
    EXPECT_TRUE(v[kConnectInit].toString().contains(u'"' + gprs->apn() + u'"')) << v[kConnectInit].toString().toStdString();
}

TEST_F(WholeRun, TheUsersOwnSettingIsHandedOverWithItsAccessPoint)
{
    // The settings file of an earlier run holds the placeholder record of the own setting, so
    // that its box is live from the start (a bare "VPN=0," leaves it to the manual selection).
    const QString settings = shipped() + QStringLiteral("/Specific/HSCSD Info.txt");
    QByteArray content = readFile(settings);
    ASSERT_TRUE(content.contains("VPN=0,\r"));
    writeFile(settings, content.replace("VPN=0,\r", "VPN=0," + ConfigCustomSettings().getOldVPNInfo().toLatin1() + '\r'));
    startService();
    screenshotName = QStringLiteral("whole-run-custom");
    const QString apn = QStringLiteral("intranet.example.net");
    const std::optional<int> code = run([&] {
        // The preferences tab: the own setting ticked, edited on its sheet and saved.
        control("TabPanel1").setValue(1);
        qobject_cast<QAbstractButton*>(control("CheckBoxVPN").widget())->click();
        ASSERT_TRUE(control("ButtonVPNEdit").Enabled());
        qobject_cast<QAbstractButton*>(control("ButtonVPNEdit").widget())->click();
        EingabeVPNWindow* sheet = GlobalsAndUtils::EingabeVPN;
        ASSERT_TRUE(sheet && sheet->isVisible());
        sheet->control("Edit_VPN_APN").setText(apn);
        screenshot(*sheet->frame(), QStringLiteral("whole-run-custom-sheet"));
        sheet->PushButtonSave_Action();
        EXPECT_FALSE(sheet->isVisible());
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(messages(), QString());
    EXPECT_TRUE(beforeConnect.connectEnabled);
    EXPECT_TRUE(beforeConnect.settingsText.contains(texte(358))) << beforeConnect.settingsText.toStdString();

    const auto sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    const QVariantList& v = sent[0].arguments;
    ASSERT_EQ(v.size(), 23);
    EXPECT_EQ(v[kOperatorId], QStringLiteral("00001"));
    EXPECT_EQ(v[kManual], false);
    EXPECT_TRUE(v[kConnectInit].toString().contains(QStringLiteral("\"") + apn + u'"')) << v[kConnectInit].toString().toStdString();
    EXPECT_EQ(v[kImsi], QStringLiteral("262021234567890"));
}

TEST_F(WholeRun, WithoutTheMainApplicationConnectTellsText1100AndTheRunGoesOn)
{
    screenshotName = QStringLiteral("whole-run-no-service");
    bool stillUsable = false;
    const std::optional<int> code = run({}, [&] {
        QAbstractButton* connect = qobject_cast<QAbstractButton*>(control("PushButtonConnectLow").widget());
        connect->click();
        ASSERT_TRUE(waitFor([&] { return messages().contains(texte(1100)); }, 30000)) << messages().toStdString();
        stillUsable = waitFor([&] { return connect->isEnabled(); }, 10000);
        screenshot(*mainWindow6().widget(), QStringLiteral("whole-run-no-service-after-connect"));
        // The user ends the run with the window's close button.
        mainWindow6().widget()->close();
    });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(stillUsable);
    EXPECT_EQ(messages(), texte(1100) + QStringLiteral("\n\n"));
}

}  // namespace
}  // namespace cvl::testing
