// Phase 5 event by event, its commands, its end without an operator, its completion, and whole
// runs against the modem simulator.
#include "detection_fixture.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

class PhaseTest : public DetectionTest {
protected:
    void SetUp() override
    {
        DetectionTest::SetUp();
        Communication::SetBefehl(5);
        COPS = true;
        // Each command sent, with its reply time-out.
        engine->phase5 = [this] {
            const QString before = SendeString;
            GSMNetworks::Check_Netzdienst();
            if (SendeString != before)
                sent.append({SendeString.trimmed(), Timeout});
        };
    }

    // One event at a step, straight into the handler.
    void event(int step, const QString& response, const QString& reply)
    {
        Communication::SetBefehl(5);
        Communication::SetBefehlStep(step);
        Response = response;
        Communication::EmpfString = reply;
        SendeString = QStringLiteral("none");
        GSMNetworks::Check_Netzdienst();
    }

    void runToInitEnd(int ms = 20000)
    {
        ASSERT_TRUE(runUntil([&] { return neighbours->initEnds > 0 || !coreHooks->messages.isEmpty() ||
                                          !neighbours->warnings.isEmpty(); },
                             ms));
    }

    QList<std::pair<QString, int>> sent;
};

TEST_F(PhaseTest, EventByStep)
{
    const QString ok = QStringLiteral("OK\r\n");
    const QString sim = QStringLiteral("262021234567890\r\n\r\nOK\r\n");
    const QString cimi = QStringLiteral("AT+cimi\r");
    const QString cops = QStringLiteral("AT+COPS?\r");
    const QString none = QStringLiteral("none");
    const QString data = Communication::kSerialData;
    const QString timeout = Communication::kTimeout;
    struct Row {
        int step;
        QString response, reply;
        int after;
        QString sent;
    } rows[] = {
        {1, data, sim, 2, cops},
        {1, data, QStringLiteral("ERROR"), -1, none},
        {1, timeout, {}, 1, cimi},
        {1, QString(), {}, 1, cimi},
        {2, data, QStringLiteral("ERROR"), -2, none},
        {2, QString(), {}, 2, cops},
        {3, data, QStringLiteral("ERROR"), -3, none},
        {3, timeout, {}, 3, none},
        {4, data, ok, 5, none},
        {4, timeout, {}, 4, none},
        {-1, data, sim, 2, cops},
        {-1, data, QStringLiteral("ERROR"), -1, none},
        {-1, timeout, {}, -1, none},
        {-2, data, ok, -1, none},
        {-2, data, QStringLiteral("ERROR"), 2, cops},
        {-2, QString(), {}, -2, none},
        {0, data, ok, 1, cimi},
        {0, data, QStringLiteral("ERROR"), 0, none},
    };
    for (const Row& r : rows) {
        event(r.step, r.response, r.reply);
        EXPECT_EQ(Communication::GetBefehlStep(), r.after) << r.step << " " << r.response.toStdString() << " " << r.reply.toStdString();
        EXPECT_EQ(SendeString, r.sent) << r.step << " " << r.response.toStdString() << " " << r.reply.toStdString();
    }
    EXPECT_EQ(ErrorCode, QStringLiteral("5,0"));  // the last failure: step 0 answered without OK
    EXPECT_EQ(coreHooks->messages.last(), texte(41) + QStringLiteral("5,0"));

    event(2, data, QStringLiteral("ERROR"));
    EXPECT_EQ(ErrorCode, QStringLiteral("5,-2"));
}

TEST_F(PhaseTest, ImsiQueryThenOperatorQuery)
{
    event(1, QString(), QString());
    EXPECT_EQ(SendeString, QStringLiteral("AT+cimi") + AT_CR);
    EXPECT_EQ(Timeout, 5000);
    EXPECT_EQ(Communication::AntwortString, AOK);
    EXPECT_TRUE(mainWindow->ChasingArrows1(3).Visible());

    event(1, Communication::kSerialData, QStringLiteral("262021234567890\r\nOK\r\n"));
    EXPECT_EQ(Communication::GetBefehlStep(), 2);
    EXPECT_EQ(Devices().mPhone->mStrCimiValue, QStringLiteral("262021234567890"));
    EXPECT_EQ(neighbours->connectionSettingsText, texte(42));
    EXPECT_TRUE(neighbours->connectionSettingsVisible);
}

TEST_F(PhaseTest, OperatorQueryByDevice)
{
    const QString combined = QStringLiteral("AT+COPS=3,2;+COPS?;+creg?;+cimi");
    struct Row {
        int family;
        const char* name;
        int model;
        bool force, roaming, cops, manually;
        QString body;
        int timeout;
    } rows[] = {
        {10, "Korvane", 0, true, true, true, false, QStringLiteral("AT_OSBM?;+COPS=3,2;+COPS?;+creg?;+cimi"), 15000},
        {10, "Korvane 3G", 0, true, true, true, false, combined, 15000},
        {20, "Fusion card", 0, true, true, true, false, combined, 15000},
        {13, "", 0, true, true, true, false, QStringLiteral("AT*EBSE=4+COPS=3,2;+COPS?;+creg?;+cimi"), 15000},
        {17, "", 0, true, true, true, false, combined, 15000},
        {7, "", 1503, true, true, true, false, combined, 50000},
        {29, "", 0, true, true, true, false, combined, 15000},
        {30, "", 0, true, true, true, false, combined, 15000},
        {14, "", 0, true, true, true, false, combined, 15000},
        {7, "", 0, true, true, true, false, QStringLiteral("AT+COPS=3,2;+COPS?"), 5000},
        {29, "", 0, true, false, true, false, QStringLiteral("AT+COPS=3,2;+COPS?"), 5000},
        {29, "", 0, false, true, true, false, QStringLiteral("AT+COPS?"), 5000},
        {29, "", 0, true, true, false, true, QStringLiteral("AT") + GMM, 5000},
        {29, "", 0, true, true, false, false, combined, 15000},
    };
    for (const Row& r : rows) {
        ModemTyp = r.family;
        Modem_Name = QString::fromLatin1(r.name);
        Devices().mPhone->mModemID = r.model;
        Devices().mPhone->mCOPS = r.cops;
        Force_OPS_Num = r.force;
        Roaming = r.roaming;
        OPS_Manually = r.manually;
        event(2, QString(), QString());
        EXPECT_EQ(SendeString, r.body + AT_CR) << r.family << " " << r.name << " " << r.model;
        EXPECT_EQ(Timeout, r.timeout) << r.family << " " << r.name << " " << r.model;
    }

    SchnittstellenGeraet = 5;
    event(2, QString(), QString());
    EXPECT_EQ(SendeString, QStringLiteral("none"));
    EXPECT_EQ(Communication::GetBefehl(), 0);
}

TEST_F(PhaseTest, TwoTimeOutsOfTheOperatorQueryFinishWithoutOperator)
{
    EinstellungModemAutomatischInitialisieren = 1;
    event(2, Communication::kTimeout, QString());
    EXPECT_EQ(SendeString, QStringLiteral("AT+COPS?") + AT_CR);
    EXPECT_EQ(Communication::GetBefehlStep(), 2);
    event(2, Communication::kSerialDataEmpty, QString());
    EXPECT_EQ(Communication::EmpfString, QStringLiteral("LEER"));
    EXPECT_EQ(Status, 6);
    EXPECT_EQ(engine->callsOf(3), 1);  // the end of the initialisation ran phase 3
    EXPECT_TRUE(neighbours->connectButtonsEnabled);
    EXPECT_EQ(neighbours->connectionSettingsText, texte(44));
    EXPECT_EQ(neighbours->popupMenuStates, QList<bool>{false});
    ASSERT_TRUE(neighbours->connectionInfo);
    EXPECT_EQ(neighbours->initEnds, 1);
    EXPECT_EQ(FirstRun, 0);

    // Later runs give up at the first time-out.
    EinstellungModemAutomatischInitialisieren = 0;
    event(2, Communication::kTimeout, QString());
    EXPECT_EQ(Communication::GetBefehlStep(), 4);
    EXPECT_EQ(SendeString, QStringLiteral("none"));
}

TEST_F(PhaseTest, NoOperatorInTheAnswer)
{
    CSQ = true;
    struct Row {
        int family;
        const char* signal;
        bool ticked;
    } rows[] = {{14, "58%", true}, {15, "58%", true}, {20, "", true}, {7, "", true}, {7, "58%", false}};
    for (const Row& r : rows) {
        coreHooks->checkBoxOPS_Manually = false;
        ModemTyp = r.family;
        SignalQuality = QString::fromLatin1(r.signal);
        Communication::SetBefehlStep(2);
        Response = Communication::kSerialData;
        Communication::EmpfString = QStringLiteral("LEER");
        SendeString = QStringLiteral("AT+COPS?\r");
        GSMNetworks::Check_Netzdienst();
        EXPECT_EQ(coreHooks->checkBoxOPS_Manually, r.ticked) << r.family << r.signal;
        EXPECT_EQ(Communication::GetBefehlStep(), 2) << r.family << r.signal;
        EXPECT_EQ(SendeString, QStringLiteral("AT+COPS?") + AT_CR) << r.family << r.signal;  // asked again
    }

    // A card of family 10 with a signal: the band window, then the end with -10.
    ModemTyp = 10;
    SignalQuality = QStringLiteral("58%");
    OSBM = QStringLiteral("5");
    SendeString = QStringLiteral("AT+COPS?\r");
    Communication::EmpfString = QStringLiteral("LEER");
    Response = Communication::kSerialData;
    Communication::SetBefehlStep(2);
    GSMNetworks::Check_Netzdienst();
    EXPECT_EQ(neighbours->bandWindowShows, 1);
    EXPECT_EQ(coreHooks->messages, QStringList{texte(162)});
    EXPECT_EQ(App().quit_immediately, -10);
    EXPECT_EQ(engine->quits, 1);
}

TEST_F(PhaseTest, BandWindowAtStart)
{
    ModemTyp = 10;
    OSBM_KV = QStringLiteral("5");
    neighbours->commandKeyPressed = true;
    neighbours->bandChoice = QStringLiteral("5");
    event(1, Communication::kSerialData, QStringLiteral("262021234567890\r\nOK\r\n"));
    EXPECT_EQ(SendeString, QStringLiteral("AT_OSBM=5") + AT_CR);
    EXPECT_EQ(Communication::GetBefehlStep(), -1);  // the band command's OK completes step 1
    EXPECT_FALSE(neighbours->commandKeyPressed);
    event(-1, Communication::kSerialData, QStringLiteral("OK\r\n"));
    EXPECT_EQ(SendeString, QStringLiteral("AT+COPS?") + AT_CR);

    neighbours->commandKeyPressed = true;
    neighbours->bandChoice = QStringLiteral("4");
    event(1, Communication::kSerialData, QStringLiteral("OK\r\n"));
    EXPECT_EQ(coreHooks->messages, QStringList{texte(162)});
    EXPECT_EQ(App().quit_immediately, -10);
    EXPECT_EQ(engine->quits, 1);
}

TEST_F(PhaseTest, CompletionEndsTheInitialisationAndSetsTheRoamingBox)
{
    EinstellungModemAutomatischInitialisieren = 1;
    EinstellungAutoClose = 1;
    event(4, QString(), QString());
    EXPECT_EQ(neighbours->initEnds, 1);
    EXPECT_EQ(ModemInitialisiert, 1);
    EXPECT_EQ(engine->quits, 1);
    EXPECT_TRUE(neighbours->mCheck_NetzdienstDone);
    EXPECT_EQ(App().Preferences->getValue(QStringLiteral("DisclosureTriangleRoaming")), QStringLiteral("false"));
    EXPECT_FALSE(neighbours->checkBoxRoamingPref);
    EXPECT_EQ(neighbours->imeiText, ModulUtils::getMacAdress());

    App().Preferences->changeItem(QStringLiteral("DisclosureTriangleRoaming"), QStringLiteral("TRUE"));
    neighbours->imeiText = QStringLiteral("353142034512346");
    event(4, QString(), QString());
    EXPECT_TRUE(neighbours->checkBoxRoamingPref);
    EXPECT_EQ(neighbours->imeiText, QStringLiteral("353142034512346"));

    // A SIM roaming: the box stays as it is.
    neighbours->checkBoxRoamingPref = false;
    Status = 6;
    Communication::SetBefehlStep(5);
    neighbours->connectionInfo = std::make_shared<klConnectionInfo>();
    neighbours->connectionInfo->creg = QStringLiteral("CREG: 0,5");
    Response.clear();
    GSMNetworks::Check_Netzdienst();
    EXPECT_FALSE(neighbours->checkBoxRoamingPref);
}

TEST_F(PhaseTest, OperatorListCommand)
{
    Force_OPS_Num = true;
    EXPECT_EQ(GSMNetworks::createCopsQuestionmarkCall(10, false), QStringLiteral("AT_OSBM?;+COPS=3,2;+cops=?"));
    EXPECT_EQ(GSMNetworks::createCopsQuestionmarkCall(10, true), QStringLiteral("AT_OSBM?;+COPS=0,2;+cops=?"));
    EXPECT_EQ(GSMNetworks::createCopsQuestionmarkCall(29, false), QStringLiteral("AT+COPS=3,2;+cops=?"));
    Force_OPS_Num = false;
    for (int family : {0, 10, 29})
        for (bool automatic : {false, true})
            EXPECT_EQ(GSMNetworks::createCopsQuestionmarkCall(family, automatic), QStringLiteral("AT+cops=?"));
}

TEST_F(PhaseTest, QuittingApplicationIsLeftAlone)
{
    App().quit_immediately = -1;
    event(1, QString(), QString());
    EXPECT_EQ(SendeString, QStringLiteral("none"));
}

// ---- Against the simulator

TEST_F(PhaseTest, StickAtHomeGetsItsOperatorsSetting)
{
    identifiedStick();
    startSimFile("hsdpa-stick.json");
    startPhase(5);
    runToInitEnd();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.at(0), (std::pair{QStringLiteral("AT+cimi"), 5000}));
    EXPECT_EQ(sent.at(1), (std::pair{QStringLiteral("AT+COPS=3,2;+COPS?;+creg?;+cimi"), 15000}));
    EXPECT_EQ(received().mid(0, 2), (QStringList{QStringLiteral("AT+cimi"), QStringLiteral("AT+COPS=3,2;+COPS?;+creg?;+cimi")}));
    EXPECT_EQ(strOPS_ID, QStringLiteral("26202"));
    EXPECT_EQ(OPS_Name, QStringLiteral("DE Brennvik"));
    EXPECT_EQ(neighbours->connectionSettingsText, QStringLiteral("DE Brennvik"));
    EXPECT_EQ(GDCONT_APN, QStringLiteral("web.brennvik.de"));
    EXPECT_EQ(DNS1, QStringLiteral("10.0.0.1"));
    EXPECT_GT(Status, 5);
    EXPECT_EQ(neighbours->initEnds, 1);
    EXPECT_TRUE(neighbours->connectButtonsEnabled);
    EXPECT_FALSE(neighbours->roamingControlsVisible);
    EXPECT_TRUE(neighbours->warnings.isEmpty());
}

TEST_F(PhaseTest, RoamingSimGetsItsHomeOperatorsSetting)
{
    identifiedStick();
    startSimFile("roaming-sim.json");
    startPhase(5);
    runToInitEnd();
    EXPECT_EQ(strOPS_ID, QStringLiteral("26202"));
    EXPECT_EQ(neighbours->connectionSettingsText, QStringLiteral("DE Brennvik"));
    EXPECT_EQ(GDCONT_APN, QStringLiteral("web.brennvik.de"));
    EXPECT_TRUE(neighbours->roamingControlsVisible);
    ASSERT_TRUE(neighbours->connectionInfo);
    EXPECT_TRUE(neighbours->connectionInfo->IsInRoaming());
    EXPECT_EQ(neighbours->connectionInfo->opsid, QStringLiteral("20801"));
    EXPECT_EQ(neighbours->initEnds, 1);
}

TEST_F(PhaseTest, PhoneWithUnknownOperatorOpensTheWarning)
{
    identifiedStick();
    Roaming = false;
    neighbours->answers = {2};
    startSimFile("phone-serial.json");
    startPhase(5);
    runToInitEnd();
    EXPECT_TRUE(received().contains(QStringLiteral("AT+COPS=3,2;+COPS?")));
    EXPECT_EQ(strOPS_ID, QStringLiteral("26201"));
    ASSERT_EQ(neighbours->warnings.size(), 1);
    EXPECT_EQ(neighbours->buttonCounts, QList<int>{3});
    EXPECT_EQ(quitHooks->codes, QList<int>{0});
}

TEST_F(PhaseTest, SilentOperatorQueryEndsWithoutOperator)
{
    identifiedStick();
    // Without echo, so that the silence leaves nothing to read.
    QJsonObject stick = QJsonDocument::fromJson(QByteArray::fromStdString(modemsim::stickOnTtyUSB0(QJsonArray{
                                                    QJsonObject{{QStringLiteral("command"), QStringLiteral("+COPS?")},
                                                                {QStringLiteral("kind"), QStringLiteral("silence")}}})))
                            .object();
    stick.insert(QStringLiteral("defaults"), QJsonObject{{QStringLiteral("echo"), false}});
    startSim(QJsonDocument(stick).toJson(QJsonDocument::Compact).toStdString());
    startPhase(5);
    runToInitEnd(30000);
    EXPECT_EQ(Communication::EmpfString, QStringLiteral("LEER"));
    EXPECT_EQ(neighbours->connectionSettingsText, texte(44));
    EXPECT_EQ(Status, 6);
    EXPECT_TRUE(neighbours->connectButtonsEnabled);
    EXPECT_EQ(received().count(QStringLiteral("AT+COPS=3,2;+COPS?;+creg?;+cimi")), 2);
}

TEST_F(PhaseTest, ErrorToTheOperatorQueryRecordsTheStep)
{
    identifiedStick();
    Force_OPS_Num = false;
    startSim(modemsim::stickOnTtyUSB0(QJsonArray{QJsonObject{{QStringLiteral("command"), QStringLiteral("+COPS?")},
                                                             {QStringLiteral("kind"), QStringLiteral("error")}}}));
    startPhase(5);
    ASSERT_TRUE(runUntil([] { return Communication::GetBefehlStep() == -2; }, 20000));
    EXPECT_EQ(ErrorCode, QStringLiteral("5,-2"));
}

TEST_F(PhaseTest, InterfaceTypeFiveSendsNoOperatorQuery)
{
    identifiedStick();
    SchnittstellenGeraet = 5;
    startSimFile("hsdpa-stick.json");
    startPhase(5);
    ASSERT_TRUE(runUntil([] { return Communication::GetBefehl() == 0; }, 20000));
    runFor(300);
    EXPECT_EQ(received(), QStringList{QStringLiteral("AT+cimi")});
}

TEST_F(PhaseTest, TestNetworkOpensTheWarning)
{
    identifiedStick();
    neighbours->answers = {2};
    startSim(scenarioJson(R"("network": {"stat": 1, "operator": "00101",
                                         "operators": [{"numeric": "00101", "long": "Test PLMN", "short": "Test"}]})",
                          R"("sim": {"state": "ready", "imsi": "001010123456789"})"));
    startPhase(5);
    runToInitEnd();
    EXPECT_EQ(neighbours->warnings.size(), 1);
    EXPECT_EQ(GlobalDBProperties::choosedOperator, nullptr);
}

TEST_F(PhaseTest, ShippedDatabaseGivesTheSettingOfADirectQuery)
{
    openDatabase(QStringLiteral(CVL_OPERATOR_DB));
    const auto home = op(QStringLiteral("26202"));
    ASSERT_TRUE(home);
    const auto settings = GlobalDBProperties::dbComm->getConfigs(home, QStringLiteral("gprs"), QStringLiteral("real"));
    const int chosen = differFunktions::getIndexOfSettingWithLowestPrio(settings);
    ASSERT_GE(chosen, 0);
    differFunktions::updateConfigsData(home, settings.at(chosen));
    const QStringList direct{GDCONT_APN, GUsername, GPassword, DNS1, DNS2};
    GDCONT_APN = GUsername = GPassword = DNS1 = DNS2 = QString();

    identifiedStick();
    startSimFile("hsdpa-stick.json");
    startPhase(5);
    runToInitEnd();
    EXPECT_EQ((QStringList{GDCONT_APN, GUsername, GPassword, DNS1, DNS2}), direct);
    EXPECT_EQ(OPS_Name, home->getNameWitnCountryShort());
    EXPECT_FALSE(GDCONT_APN.isEmpty());
}

}  // namespace
}  // namespace cvl::testing
