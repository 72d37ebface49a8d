// The user's own setting through the settings file: written by the core's writer, read back by
// the reader with the program's hooks after a restart.
#include "app_fixture.h"

#include "standins/neighbours.h"
#include "cvl/configs.h"
#include "cvl/gsmnetworks.h"
#include "cvl/inifiles.h"
#include "cvl/preferences.h"

namespace cvl::testing {
namespace {

class CustomSettingFile : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        restart();
    }
    void TearDown() override
    {
        App().appPreferences.reset();
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        AppTest::TearDown();
    }
    // What a new run starts from before it reads the settings file.
    void restart()
    {
        App().appPreferences.reset();
        GlobalsAndUtils::resetToStartValues();
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        DialupNetwork::Make_Shortcuts();
        GlobalsAndUtils::Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
        QDir().mkpath(GlobalsAndUtils::Ordner_Specific);
        ConfiguratorApp::state().ctrl_network = std::make_unique<ctrl_networkselect>();
        ConfiguratorApp::state().mdl_network =
            std::make_unique<mdl_networkselect>([] { return ConfiguratorApp::state().ctrl_network.get(); });
        App().appPreferences = std::make_unique<appPreferences>();
    }
};

TEST_F(CustomSettingFile, TheOwnSettingSurvivesARestart)
{
    ConfigCustomSettings saved(QStringLiteral("web.own.example"), false, QStringLiteral("me"), false,
                               QStringLiteral("pa\u00dfwort"), true, QStringLiteral("9.9.9.9"),
                               QStringLiteral("1.1.1.1"));
    GlobalsAndUtils::VPN_Info = saved.getOldVPNInfo();
    GlobalsAndUtils::VPN = true;
    IniFiles::write_ini_core();
    EXPECT_TRUE(readFile(IniFiles::settingsFilePath()).contains("VPN=1," + saved.getOldVPNInfo().toLatin1() + "\r"));

    restart();
    ASSERT_TRUE(IniFiles::Read_INI());
    const auto rebuilt = GlobalDBProperties::customSettingsConfig;
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->apn(), saved.apn());
    EXPECT_EQ(rebuilt->username(), saved.username());
    EXPECT_EQ(rebuilt->password(), saved.password());
    EXPECT_EQ(rebuilt->dns1(), saved.dns1());
    EXPECT_EQ(rebuilt->dns2(), saved.dns2());
    EXPECT_TRUE(rebuilt->useUsername() && rebuilt->usePassword());
    EXPECT_FALSE(rebuilt->dnsAuto());
    EXPECT_TRUE(GlobalDBProperties::customSettingsActive);
    EXPECT_TRUE(GlobalsAndUtils::VPN);
    EXPECT_EQ(ConfiguratorApp::state().ctrl_network->getIndexOfCustomSettingsEntry(), 0);
}

TEST_F(CustomSettingFile, SwitchedOffItIsRebuiltButNotListed)
{
    GlobalsAndUtils::VPN_Info = ConfigCustomSettings().getOldVPNInfo();
    GlobalsAndUtils::VPN = false;
    IniFiles::write_ini_core();
    restart();
    GlobalDBProperties::customSettingsActive = true;
    ASSERT_TRUE(IniFiles::Read_INI());
    ASSERT_TRUE(GlobalDBProperties::customSettingsConfig);
    EXPECT_EQ(GlobalDBProperties::customSettingsConfig->apn(), QStringLiteral("my.APN.com"));
    EXPECT_FALSE(GlobalDBProperties::customSettingsConfig->dnsAuto());
    EXPECT_FALSE(GlobalDBProperties::customSettingsActive);
    EXPECT_EQ(ConfiguratorApp::state().ctrl_network->getIndexOfCustomSettingsEntry(), -1);
}

TEST_F(CustomSettingFile, WithoutARecordTheDefaultIsKept)
{
    GlobalsAndUtils::VPN = false;
    IniFiles::write_ini_core();  // "VPN=0," and nothing after it
    restart();
    ASSERT_TRUE(IniFiles::Read_INI());
    EXPECT_FALSE(GlobalDBProperties::customSettingsConfig);
    EXPECT_EQ(GlobalsAndUtils::VPN_Info, GSMNetworks::F_CVPN(ConfigCustomSettings().getOldVPNString()));
    EXPECT_EQ(GSMNetworks::F_DCVPN(GlobalsAndUtils::VPN_Info),
              QStringLiteral("00001;!! [MARK_CUSTOM_SETTING];2;my.APN.com;01;my_username;an_lumberox;"
                             "000.000.000.000;000.000.000.000;;;;VPNX;\r"));
}

}  // namespace
}  // namespace cvl::testing
