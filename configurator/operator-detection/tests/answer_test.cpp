// The operator answer parsed into the operator ID, name and format, and the operator and setting
// chosen from it.
#include "detection_fixture.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

class AnswerTest : public DetectionTest {
protected:
    void SetUp() override
    {
        DetectionTest::SetUp();
        COPS = true;
        Status = 5;
        GDCONT_APN = QStringLiteral("kept");
    }
    // The answer as a reply of the device, parsed as phase 5 does.
    void parse(const QString& reply)
    {
        Communication::EmpfString = reply;
        GSMNetworks::get_ops();
    }
    QString label() const { return neighbours->connectionSettingsText; }
};

TEST_F(AnswerTest, OperatorIdsOfNumericAnswers)
{
    struct Row {
        int family;
        const char* reply;
        const char* id;
        int mcc;
    } rows[] = {
        {0, "+COPS: 0,2,\"26207\",2\r\n\r\nOK\r\n", "26207", 262},
        {0, "+COPS: 0,2,26207\r\n\r\nOK\r\n", "26207", 262},
        {0, "+COPS: 0,2,26207,2\r\n\r\nOK\r\n", "", 2},  // the last field is read: "2"
        {0, "AT+COPS?\r\r\n+COPS: 1,2,\"F26207\"\r\n\r\nOK\r\n", "26207", 262},
        {12, "+COPS: 0,2,\"26270\"\r\n\r\nOK\r\n", "26207", 262},
        {12, "+COPS: 0,2,\"262701\"\r\n\r\nOK\r\n", "26207", 262},
        {15, "+COPS: 0,2,\"26207\"\r\n\r\nOK\r\n", "26207", 262},  // a digit after the quote: no rewrite
    };
    for (const Row& r : rows) {
        ModemTyp = r.family;
        OPS_Typ = 0;
        parse(QString::fromLatin1(r.reply));
        EXPECT_EQ(OPS_Typ, 2) << r.reply;
        EXPECT_EQ(strOPS_ID, QString::fromLatin1(r.id)) << r.reply;
        ASSERT_TRUE(GSMNetworks::kOPSID);
        EXPECT_EQ(GSMNetworks::kOPSID->MCC, r.mcc) << r.reply;
    }
}

TEST_F(AnswerTest, NumericAnswerOfAKnownOperatorFillsItsLowestPrioritySetting)
{
    parse(QStringLiteral("\r\n+COPS: 0,2,\"26205\",2\r\n\r\nOK\r\n"));
    EXPECT_EQ(GDCONT_APN, QStringLiteral("three.prio"));  // the first of two priority 3 settings
    EXPECT_EQ(label(), QStringLiteral("DE Prio"));
    EXPECT_EQ(OPS_Name, QStringLiteral("DE Prio"));
    EXPECT_EQ(CTRY, QStringLiteral("DE"));
    EXPECT_EQ(Modem_found, 1);
    EXPECT_EQ(Status, 6);
    EXPECT_EQ(GlobalDBProperties::choosedOperator->name(), QStringLiteral("Prio"));
    EXPECT_TRUE(neighbours->warnings.isEmpty());
}

TEST_F(AnswerTest, OperatorWithoutGprsSettingTicksManualSelection)
{
    parse(QStringLiteral("+COPS: 0,2,\"26203\"\r\nOK\r\n"));
    EXPECT_EQ(GDCONT_APN, QStringLiteral("kept"));
    EXPECT_TRUE(coreHooks->checkBoxOPS_Manually);
    EXPECT_TRUE(neighbours->connectionSettingsTexts.isEmpty());
    EXPECT_EQ(Status, 5);
}

TEST_F(AnswerTest, UnknownNumericOperatorAsksForManualSettingsThenWritesTheLabel)
{
    neighbours->answers = {2};
    parse(QStringLiteral("+COPS: 0,2,\"26201\"\r\nOK\r\n"));
    EXPECT_FALSE(GlobalDBProperties::choosedOperator);
    ASSERT_EQ(neighbours->warnings.size(), 1);
    EXPECT_EQ(neighbours->warnings.first(), texte(45) + u'\r' + texte(1010)) << "as the Connect button builds it";
    EXPECT_EQ(coreHooks->quits, 1);
    EXPECT_EQ(label(), QString());  // the label of the name as it then stands
    EXPECT_EQ(Status, 6);
}

TEST_F(AnswerTest, AlphanumericAnswers)
{
    // Long name: shown, two letters of country, no country for "LEER": operator unknown.
    parse(QStringLiteral("+COPS: 0,0,\"Alpha Net\"\r\nOK\r\n"));
    EXPECT_EQ(OPS_Typ, 0);
    EXPECT_EQ(CTRY, QStringLiteral("Al"));
    EXPECT_TRUE(neighbours->connectionSettingsTexts.contains(QStringLiteral("Alpha Net")));
    EXPECT_EQ(strOPS_ID, QStringLiteral("unknown"));
    EXPECT_EQ(Net_Type, 1);
    EXPECT_EQ(GDCONT_APN, QString());
    EXPECT_EQ(label(), QStringLiteral("Alpha Net"));
    EXPECT_EQ(Status, 7);  // the name shown, then the closing steps

    // The next call stops at once on "unknown".
    neighbours->connectionSettingsTexts.clear();
    Modem_found = 0;
    parse(QStringLiteral("+COPS: 0,2,\"26202\"\r\nOK\r\n"));
    EXPECT_EQ(OPS_Name, QStringLiteral("unknown"));
    EXPECT_EQ(Modem_found, 1);
    EXPECT_EQ(neighbours->connectionSettingsTexts, QStringList{texte(122)});
    EXPECT_EQ(Status, 8);
}

TEST_F(AnswerTest, ShortNameWithoutQuoteGoesOnLongNameWithoutQuoteAsks)
{
    parse(QStringLiteral("+COPS: 0,1,Alpha\r\nOK\r\n"));
    EXPECT_EQ(neighbours->connectionSettingsTexts.first(), texte(44));
    EXPECT_TRUE(neighbours->warnings.isEmpty());
    EXPECT_EQ(strOPS_ID, QStringLiteral("unknown"));  // the second stage ran

    GSMNetworks::SetOps_ID(QStringLiteral("LEER"));
    neighbours->answers = {2};
    parse(QStringLiteral("+COPS: 0,0,Alpha\r\nOK\r\n"));
    EXPECT_EQ(neighbours->warnings.size(), 1);
    EXPECT_EQ(strOPS_ID, QStringLiteral("LEER"));  // stopped before the second stage
}

TEST_F(AnswerTest, AnswerWithoutCommaKeepsTheFormatAndWithoutOkEndsEarly)
{
    OPS_Typ = 1;
    parse(QStringLiteral("+COPS: 0\r\nOK\r\n"));
    EXPECT_EQ(OPS_Typ, 1);
    EXPECT_EQ(neighbours->connectionSettingsTexts.first(), texte(44));

    neighbours->connectionSettingsTexts.clear();
    strOPS_ID = QStringLiteral("26202");
    parse(QStringLiteral("+COPS: 0,2,\"26202\"\r\n"));
    EXPECT_EQ(strOPS_ID, QStringLiteral("LEER"));
    EXPECT_TRUE(neighbours->connectionSettingsTexts.isEmpty());
}

TEST_F(AnswerTest, FamilyFifteenNamedAnswers)
{
    ModemTyp = 15;
    parse(QStringLiteral("+COPS: 0,0,\"O2 - DE\"\r\nOK\r\n"));
    EXPECT_EQ(strOPS_ID, QStringLiteral("26207"));
    EXPECT_TRUE(Communication::EmpfString.startsWith(QStringLiteral("+COPS: 0,2,\"26207\",2")));
    EXPECT_EQ(GDCONT_APN, QStringLiteral("internet.alpha.de"));

    neighbours->answers = {2};
    parse(QStringLiteral("+COPS: 0,0,\"ORANGE\"\r\nOK\r\n"));
    EXPECT_EQ(strOPS_ID, QStringLiteral("23433"));

    ASSERT_FALSE(OPS_Manually);
    parse(QStringLiteral("+COPS: 0,0,\"Kestrel\"\r\nOK\r\n"));
    EXPECT_TRUE(OPS_Manually);  // restarted on the manual road
}

TEST_F(AnswerTest, ManualModeReadsTheStoredChoice)
{
    COPS = false;
    OPS_Manually = true;
    const auto brennvik = GlobalDBProperties::dbComm->getOperatorFromDB(1, QStringLiteral("real"));
    const auto web = GlobalDBProperties::dbComm->getConfigFromDB(1, QStringLiteral("gprs"));
    ASSERT_TRUE(brennvik && web);
    ConfigListModel& rows = *neighbours->ctrl->vw_networkselect->ListBox1()->rows();
    rows.AddRow(QStringLiteral("DE Brennvik"));
    rows.setOperatorTag(0, brennvik);
    rows.setConfigTag(0, web);
    OPS_ID_Info = QStringLiteral("1,26202,1,real,1,gprs");
    parse(QStringLiteral("AT\r\nOK\r\n"));  // the harmless query of a device without operator queries
    EXPECT_EQ(strOPS_ID, QStringLiteral("26202"));
    EXPECT_EQ(GDCONT_APN, QStringLiteral("web.brennvik.de"));
    EXPECT_EQ(label(), QStringLiteral("[") + texte(177) + QStringLiteral("] DE Brennvik"));

    // An empty stored choice ticks the manual selection box.
    OPS_ID_Info.clear();
    parse(QStringLiteral("AT\r\nOK\r\n"));
    EXPECT_TRUE(coreHooks->checkBoxOPS_Manually);
}

TEST_F(AnswerTest, StoredChoiceOnARoamingDeviceIsParsedWhateverTheAnswer)
{
    Roaming = true;
    OPS_ID_Info = QStringLiteral("1,26207,2,real,4,gprs");
    GSMNetworks::get_opsPart2(QStringLiteral("+COPS: 0,2,\"26202\"\r\nOK"), QString(), true);
    EXPECT_EQ(strOPS_ID, QStringLiteral("26207"));
    EXPECT_EQ(OPS_Typ, 2);
}

TEST_F(AnswerTest, AlphanumericAnswerWithKnownCountryTicksOnceThenGivesUp)
{
    OPS_Manually = true;
    OPS_ID_Info = QStringLiteral("1,26202,999,real,999,gprs");
    const QString answer = QStringLiteral("+COPS: 0,0,\"Alpha\"\r\nOK\r\n");
    GSMNetworks::get_opsPart2(answer, answer, false);
    EXPECT_TRUE(coreHooks->checkBoxOPS_Manually);
    EXPECT_TRUE(label() == QStringLiteral("Alpha"));  // only the name was shown
    EXPECT_EQ(mFirstRecursion, 1);

    GSMNetworks::get_opsPart2(answer, answer, false);
    EXPECT_EQ(mFirstRecursion, 2);
    EXPECT_EQ(Net_Type, 1);
    EXPECT_EQ(GDCONT_APN, QString());
    EXPECT_EQ(label(), QStringLiteral("[") + texte(177) + QStringLiteral("] Alpha"));
}

TEST_F(AnswerTest, ChosenSettingWinsWhateverItsPriority)
{
    const auto prio = op(QStringLiteral("26205"));
    const auto five = GlobalDBProperties::dbComm->getConfigFromDB(20, QStringLiteral("gprs"));
    ASSERT_TRUE(prio && five);
    OPS_Manually = true;
    neighbours->ctrl->activateChangesNewVersion(prio, five);
    EXPECT_EQ(GDCONT_APN, QStringLiteral("five.prio"));
    EXPECT_EQ(label(), QStringLiteral("[") + texte(177) + QStringLiteral("] DE Prio"));
    EXPECT_EQ(OPS_ID_Info, QStringLiteral("1,26205,6,real,20,gprs"));
    EXPECT_EQ(neighbours->initEnds, 1);
}

TEST_F(AnswerTest, TheOwnSettingChosenFakesTheNumericAnswerAndTheLastChoiceWins)
{
    const auto first = op(QStringLiteral("26205"));
    const auto five = GlobalDBProperties::dbComm->getConfigFromDB(20, QStringLiteral("gprs"));
    ASSERT_TRUE(first && five);
    neighbours->ctrl->activateChangesNewVersion(first, five);
    GlobalDBProperties::customSettingsActive = true;
    GlobalDBProperties::customSettingsConfig = std::make_shared<ConfigCustomSettings>();
    const auto custom = std::make_shared<CustomSettingsOperator>();
    OPS_Manually = true;
    neighbours->ctrl->activateChangesNewVersion(custom, GlobalDBProperties::customSettingsConfig);
    const QString faked = QStringLiteral("+COPS: 3,2,\"00001\"\r\nOK");
    EXPECT_EQ(Global_TestString, faked);
    EXPECT_EQ(Communication::EmpfString, faked);
    EXPECT_EQ(OPS_ID_Info, QStringLiteral("1,00001,0,custom,-1,custom"));
    EXPECT_EQ(OPS_Typ, 2);
    EXPECT_EQ(FirstRun, 0);
    EXPECT_EQ(GDCONT_APN, QStringLiteral("my.APN.com"));
    EXPECT_EQ(neighbours->initEnds, 2);
    EXPECT_EQ(neighbours->ctrl->getChoosedOperator(), custom);
    EXPECT_EQ(neighbours->ctrl->getChoosedConfigs(),
              (QList<std::shared_ptr<Config>>{GlobalDBProperties::customSettingsConfig}));
    // The controller's view switches go to the main window's settings entry.
    neighbours->popupMenuStates.clear();
    neighbours->ctrl->setviewmanually();
    neighbours->ctrl->setviewautomatically();
    EXPECT_EQ(neighbours->popupMenuStates, (QList<bool>{true, false}));
}

TEST_F(AnswerTest, OwnSettingWithoutChoiceUsesTheCustomSetting)
{
    GlobalDBProperties::customSettingsActive = true;
    GlobalDBProperties::customSettingsConfig = std::make_shared<ConfigCustomSettings>();
    parse(QStringLiteral("+COPS: 0,2,\"26202\"\r\nOK\r\n"));
    EXPECT_EQ(GDCONT_APN, QStringLiteral("my.APN.com"));
    EXPECT_TRUE(label().startsWith(QStringLiteral("[") + texte(177) + QStringLiteral("] ")));
    EXPECT_TRUE(label().contains(texte(358)));
    EXPECT_FALSE(label().contains(QStringLiteral("MARK_CUSTOM_SETTING")));
}

TEST_F(AnswerTest, ProgressCounterStopsAtHundred)
{
    Status = 100;
    GSMNetworks::get_opsPart2(QStringLiteral("+COPS: 0,2,\"26202\"\r\nOK"), QString(), false);
    EXPECT_EQ(Status, 100);
    EXPECT_EQ(GDCONT_APN, QStringLiteral("web.brennvik.de"));
}

}  // namespace
}  // namespace cvl::testing
