// Phase 3 against the modem simulator: started by the end of the initialisation and by the mode
// buttons, accepted, rejected, timed out, and the first run's mode from the settings file.
#include "phase_fixture.h"

#include "cvl/modulutils.h"
#include "cvl/operatoridentity.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

TEST(FirstRunMode, StatusTwoAndTheDeviceList)
{
    struct Row {
        const char* status2;
        const char* list;
        int mode;
    } rows[] = {
        {"", "0;10;17", 17},
        {"10", "0;10;17", 10},
        {"5", "0;10;17", 17},
        {"1", "0;10;17", 1},  // a substring test: "1" occurs in "10"
        {"18", "0;10;17;18", 18},
        {"x", "0;10;17", 0},
        {"x", "10;17", 0},   // no number reads as 0, found in "10"
        {"x", "17", 17},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DialupNetwork::firstRunMode(QString::fromLatin1(r.status2), QString::fromLatin1(r.list)), r.mode)
            << r.status2 << " in " << r.list;
}

class PhaseTest : public TransmissionTest {
protected:
    void SetUp() override
    {
        TransmissionTest::SetUp();
        ModemTyp = 6;
        index_list = QStringLiteral("0;5;10;17");
        Serial_Active = true;
    }
    // The mode buttons' start, then the event loop until the phase is left or stays at `step`.
    void startByButton(int mode)
    {
        DialupNetwork::ButtonUebertragungsart1_Action(mode);
    }
    bool leftPhase3() { return runUntil([] { return Communication::GetBefehl() != 3; }, 8000); }
};

TEST_F(PhaseTest, FromTheEndOfTheInitialisationTheLineGoesOutOnceAndPhaseSixFollows)
{
    startSim(acceptingModem());
    FirstRun = 1;
    ReadStatus2 = QStringLiteral("10");
    transmission->Make_Init_fertig();
    EXPECT_EQ(Communication::GetBefehl(), 6);
    EXPECT_EQ(UebertragungsparameterIndex, 10);
    EXPECT_EQ(EinstellungHSCSDUebertragungsart, 10);
    EXPECT_EQ(MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), 17).Value(), 0) << "no button for mode 10";
    EXPECT_EQ(transmission->buttonSetUps, 1);
    EXPECT_EQ(Timeout, 12000);
    ASSERT_TRUE(runUntil([&] { return Communication::GetBefehl() == 0; }));
    EXPECT_EQ(received(), QStringList{QStringLiteral("AT+CBST=71,0,1")});
    EXPECT_TRUE(transmission->protocols.isEmpty()) << "the reply went to phase 6";
}

TEST_F(PhaseTest, AcceptanceShowsTheCaptionAndChoosesTheNextPhase)
{
    struct Row {
        const char* what;
        int status;
        bool changeMode;
        bool changeOperator;
        const char* vpnCid;
        int initialised;
        bool signalPhase;  // else idle
    } rows[] = {
        {"start-up, not initialised", 5, true, true, "1", 0, true},
        {"start-up, initialised", 5, false, false, "", 1, false},
        {"after the end, nothing changed, not initialised", 99, false, false, "", 0, true},
        {"after the end, nothing changed, initialised", 99, false, false, "", 1, false},
        {"changed mode", 99, true, false, "", 0, false},
        {"changed operator", 99, false, true, "", 0, false},
        {"own setting", 99, false, false, "1", 0, false},
    };
    startSim(acceptingModem(R"("network": {"rssi": 15})"));
    CSQ = true;
    EinstellungModemAutomatischInitialisieren = 1;
    FirstRun = 0;
    strOPS_ID = QStringLiteral("26202");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Communication::SetBefehl(0);
        transmission->protocols.clear();
        const int linesBefore = sends(QStringLiteral("+CHSN=2,0,0,0"));
        const int queriesBefore = sends(QStringLiteral("+CSQ"));
        Status = r.status;
        UebertragungsparameterIndex = r.changeMode ? 17 : 5;
        OPS_ID_Store = r.changeOperator ? QStringLiteral("26203") : GSMNetworks::GetOPS_ID();
        VPN_CID = QString::fromLatin1(r.vpnCid);
        ModemInitialisiert = r.initialised;
        Signalstrength::resetModule();
        AnzahlWiederholungenSendequalitaet = 10;
        MainWindow().ChasingArrows1(1).setVisible(false);
        startByButton(5);
        EXPECT_TRUE(MainWindow().ChasingArrows1(1).Visible());
        ASSERT_TRUE(runUntil([] { return Communication::GetBefehl() == 0 || Communication::GetBefehl() == 5; }, 8000));
        EXPECT_EQ(sends(QStringLiteral("+CBST=71,0,1;+CHSN=2,0,0,0")) - linesBefore, 1);
        EXPECT_EQ(MainWindow().control(QStringLiteral("StaticTextProtokoll")).Text(), QStringLiteral("Mode 5"));
        EXPECT_FALSE(MainWindow().ChasingArrows1(1).Visible());
        EXPECT_EQ(transmission->protocols, QStringList{QStringLiteral("Mode 5|0;5;10;17")});
        EXPECT_EQ(sends(QStringLiteral("+CSQ")) - queriesBefore, r.signalPhase ? 1 : 0);
        if (!r.signalPhase) {
            EXPECT_EQ(Communication::GetBefehl(), 0);
        }
    }
}

TEST_F(PhaseTest, ARejectedLineShowsTheErrorAndSendsNothingMore)
{
    startSim(acceptingModem(R"("faults": [{"command": "+CBST=7,0,1", "kind": "error"}])"));
    FirstRun = 0;
    Status = 99;
    UebertragungsparameterIndex = 17;
    startByButton(0);
    ASSERT_TRUE(runUntil([] { return Communication::GetBefehlStep() == -1; }));
    runFor(300);
    EXPECT_EQ(Communication::GetBefehl(), 3);
    EXPECT_EQ(ErrorCode, QStringLiteral("3,-1"));
    EXPECT_EQ(coreHooks->messages, QStringList{texte(388) + QStringLiteral("3,-1")});
    EXPECT_EQ(MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), 0).Value(), 1);
    EXPECT_EQ(received(), QStringList{QStringLiteral("AT+CBST=7,0,1")});

    // The buttons do not restart a phase that is still current.
    startByButton(5);
    runFor(200);
    EXPECT_EQ(received().size(), 1);
}

TEST_F(PhaseTest, TwoTimeOutsGiveThreeSendsAndTheFirstRunChoiceOnlyBeforeTheFirst)
{
    startSim(acceptingModem(R"("defaults": {"echo": false}, "faults": [{"command": "+CBST=71,0,1", "kind": "silence", "count": 2}])"));
    EngineClock::setTimeScale(0.01);
    FirstRun = 1;
    ReadStatus2 = QStringLiteral("10");
    Status = 5;
    ModemInitialisiert = 1;
    startByButton(0);
    ASSERT_TRUE(leftPhase3());
    EXPECT_EQ(sends(QStringLiteral("+CBST=71,0,1")), 3);
    EXPECT_EQ(transmission->buttonSetUps, 3) << "the buttons are set up before every send of the first run";
    EXPECT_EQ(transmission->builtModes, (QList<int>{10, 10, 10}));
    EXPECT_EQ(UebertragungsparameterIndex, 10);
    EXPECT_EQ(UebertragungsparameterIndex_Store, 0) << "the settings file's choice ran once";
    EXPECT_EQ(Communication::GetBefehl(), 0);
}

TEST_F(PhaseTest, WithoutAnActivePortNothingIsSentAndStepTwoRuns)
{
    startSim(acceptingModem());
    Serial_Active = false;
    FirstRun = 0;
    Status = 99;
    ModemInitialisiert = 1;
    startByButton(5);
    EXPECT_EQ(Communication::GetBefehl(), 0);
    EXPECT_EQ(transmission->protocols.size(), 1);
    runFor(200);
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(PhaseTest, TheReplyTimeOutByFamily)
{
    startSim(acceptingModem());
    ModemInitialisiert = 1;
    for (int family : {10, 5, 29}) {
        ModemTyp = family;
        Communication::SetBefehl(0);
        FirstRun = 0;
        startByButton(0);
        EXPECT_EQ(Timeout, family == 10 ? 9000 : 12000) << family;
        ASSERT_TRUE(leftPhase3());
    }
}

TEST_F(PhaseTest, OtherStepsShowTheirTextsAndAFailureIsCaught)
{
    startSim(acceptingModem());
    ErrorCode = QStringLiteral("3,-1");
    Communication::SetBefehl(3);
    Communication::SetBefehlStep(0);
    Response = QStringLiteral("GoOn");
    Communication::Message_Handler();
    Communication::SetBefehlStep(7);
    Communication::Message_Handler();
    EXPECT_EQ(coreHooks->messages, (QStringList{texte(75) + ErrorCode, texte(58) + ErrorCode}));

    // A main window without the busy indicator: the failure stays inside the handler.
    QStringList debug;
    ModulUtils::setDebugListener([&](const QString& t) { debug.append(t); });
    struct NoArrows : RecordingFenster6 {
        Control& ChasingArrows1(int) override { throw NilObjectException("no ChasingArrows1"); }
    };
    Engine().mainWindow = std::make_unique<NoArrows>();
    Communication::SetBefehlStep(1);
    Serial_Active = false;
    Communication::Message_Handler();
    ModulUtils::setDebugListener({});
    EXPECT_EQ(debug, QStringList{QStringLiteral("Exception in UeParameter")});
    EXPECT_EQ(Communication::GetBefehlStep(), 2);
}

}  // namespace
}  // namespace cvl::testing
