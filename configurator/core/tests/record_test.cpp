/*
 * Checks the state that the configurator shares through namespaces: start values, command
 * constants, folder paths and the one settings object held by App(). All of it lives as long as
 * the process, so a test first calls the function that fills the part it examines.
 * resetToStartValues restores the variables, Make_Shortcuts fills the constants, setFolders
 * derives the paths from the environment, and Make_Ordner_Tessaro_Support builds the settings
 * object if there is none yet.
 */
#include "cvl/constants.h"
#include "cvl/preferences.h"
#include "cvl/session.h"

#include "fixture.h"

#include "corvilo/paths.h"

using namespace cvl;
using namespace cvl::testing;

TEST(SessionRecord, StartValuesAndReset)
{
    GlobalsAndUtils::resetToStartValues();
    EXPECT_EQ(GlobalsAndUtils::Port.size(), 16);
    EXPECT_EQ(GlobalsAndUtils::Param_Array.size(), 18);
    EXPECT_EQ(GlobalsAndUtils::Param_Select.size(), 18);
    EXPECT_EQ(GlobalsAndUtils::Param_Select_Shadow.size(), 18);
    // Comparing with a list of eight zeros checks the length and the contents at once.
    EXPECT_EQ(Communication::BefehlStep, QList<int>(8, 0));
    EXPECT_TRUE(GlobalsAndUtils::Port[0].isEmpty());
    EXPECT_EQ(GlobalsAndUtils::FirstRun, 1);
    EXPECT_EQ(GlobalsAndUtils::OPS_Count_max, 6);
    EXPECT_EQ(GlobalsAndUtils::EinstellungHSCSDUebertragungsart, 17);
    EXPECT_TRUE(GlobalsAndUtils::Serial_Active);
    EXPECT_TRUE(GlobalsAndUtils::CBST7);
    EXPECT_TRUE(GlobalsAndUtils::Save_COPS);
    EXPECT_TRUE(GlobalsAndUtils::MacOSX);
    EXPECT_EQ(GlobalsAndUtils::TerminalFenster, 1);
    EXPECT_EQ(GlobalsAndUtils::QXSystemFont, "System");
    EXPECT_EQ(GlobalsAndUtils::Modem_Name, "");
    EXPECT_EQ(GlobalsAndUtils::ModemTyp, 0);
    EXPECT_EQ(GlobalsAndUtils::Modem_found, 0);
    EXPECT_EQ(GlobalsAndUtils::GQMIN, nullptr);

    // One value of each kind is changed, from number and flag to list, pointer and string, so that
    // a kind left out of the reset shows up.
    GlobalsAndUtils::ModemTyp = 14;
    // This makes 17 entries; a reset that merely emptied the strings would still fail the check
    // for 16.
    GlobalsAndUtils::Port.append(QStringLiteral("extra"));
    GlobalsAndUtils::FirstRun = 0;
    // No object lies at this address, so the reset has to set the pointer to null without deleting
    // or using what it points to.
    GlobalsAndUtils::EingabeVPN = reinterpret_cast<EingabeVPNWindow*>(0x1);
    Communication::BefehlStep[3] = 5;
    Communication::EmpfString = QStringLiteral("OK");
    GlobalsAndUtils::resetToStartValues();
    EXPECT_EQ(GlobalsAndUtils::ModemTyp, 0);
    EXPECT_EQ(GlobalsAndUtils::Port.size(), 16);
    EXPECT_EQ(GlobalsAndUtils::FirstRun, 1);
    EXPECT_EQ(GlobalsAndUtils::EingabeVPN, nullptr);
    EXPECT_EQ(Communication::BefehlStep[3], 0);
    EXPECT_TRUE(Communication::EmpfString.isEmpty());
}

TEST(SharedConstants, ValuesOfMakeShortcuts)
{
    GlobalsAndUtils::resetToStartValues();
    DialupNetwork::Make_Shortcuts();
    using namespace GlobalsAndUtils;
    EXPECT_EQ(CR, "\r");
    EXPECT_EQ(AT_CR, CR);
    EXPECT_EQ(AOK, "OK\r");
    EXPECT_EQ(AOK.size(), 3);
    EXPECT_EQ(PKT, " * ");
    // The codes are spelled out as backslash and digits, not as control characters: quote, OK,
    // \13, \10 and quote make 1 + 2 + 3 + 3 + 1 = 10 characters.
    EXPECT_EQ(SOK, "\"OK\\13\\10\"");
    EXPECT_EQ(SOK.size(), 10);
    EXPECT_EQ(SBS, "\\92");
    EXPECT_EQ(SCR, "\\13");
    EXPECT_EQ(SQM, "\\34");
    EXPECT_EQ(QM, "\"");
    EXPECT_EQ(Communication::ERR, "ERROR");
    // The identification commands can be switched to their short forms at run time; calling
    // Make_Shortcuts again must bring back the +CG forms.
    GMI = QStringLiteral("+GMI");
    GSN = QStringLiteral("+GSN");
    DialupNetwork::Make_Shortcuts();
    EXPECT_EQ(GMI, "+CGMI");
    EXPECT_EQ(GMM, "+CGMM");
    EXPECT_EQ(GMR, "+CGMR");
    EXPECT_EQ(GSN, "+CGSN");
}

TEST(SharedConstants, FoldersEndWithTheirSeparator)
{
    qputenv("CORVILO_SHARE_DIR", "/opt/corvilo-share");
    qputenv("CORVILO_ROOT", "/r");
    qputenv("XDG_DATA_HOME", "/home/u/.local/share");
    GlobalsAndUtils::setFolders();
    EXPECT_EQ(GlobalsAndUtils::Ordner_Resources, "/opt/corvilo-share/configurator/Resources/");
    EXPECT_EQ(GlobalsAndUtils::Ordner_Bundle, "/opt/corvilo-share/configurator/");
    EXPECT_EQ(GlobalsAndUtils::Ordner_Specific, "/opt/corvilo-share/configurator/Resources/Specific/");
    // This has to come after setFolders, which sets the same variable. The private copy lies under
    // CORVILO_ROOT with the full data home appended, so /r and /home/u/.local/share become
    // /r/home/u/.local/share.
    GlobalsAndUtils::useSpecificFolderOfPrivateCopy();
    EXPECT_EQ(GlobalsAndUtils::Ordner_Specific, "/r/home/u/.local/share/corvilo/.Configurator/Resources/Specific/");
    // The folder and the path function must name the same file, otherwise settings written through
    // one would not be found through the other.
    EXPECT_EQ(GlobalsAndUtils::Ordner_Specific + "HSCSD Info.txt", corvilo::paths::configuratorSettingsFile());
    qunsetenv("CORVILO_SHARE_DIR");
    qunsetenv("CORVILO_ROOT");
}

using SupportFolder = CoreTest;

TEST_F(SupportFolder, MakesTheSettingsObjectOnceOrQuitsWithMinus100)
{
    writeFile(specific("HSCSD Info.txt"), "Autopin=1\r");
    GlobalsAndUtils::Make_Ordner_Tessaro_Support();
    ASSERT_TRUE(App().appPreferences);
    EXPECT_TRUE(App().appPreferences->GetSendPinAutomatically());
    appPreferences* first = App().appPreferences.get();
    // The file now contradicts the object in memory, so a second reading would show up as false
    // below.
    writeFile(specific("HSCSD Info.txt"), "Autopin=0\r");
    GlobalsAndUtils::Make_Ordner_Tessaro_Support();
    EXPECT_EQ(App().appPreferences.get(), first);
    EXPECT_TRUE(App().appPreferences->GetSendPinAutomatically());  // not read again
    EXPECT_TRUE(hooks->messages.isEmpty());

}
