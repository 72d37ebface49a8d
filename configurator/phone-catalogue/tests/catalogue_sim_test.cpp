// Catalogue results against the modem simulator: the device class a row installs drives the
// signal phase, and the reply filter the Halvik catalogue installs reaches the phases.
#include "engine_fixture.h"

#include "cvl/catalogueengine.h"
#include "cvl/klphone.h"
#include "cvl/probemodem.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Fixture that lets a catalogue row set the global modem state and then runs engine phases against
// the simulator. Tests call identify first, then startSim, then a phase, so the phase works with
// the ModemTyp and recvStrFilter the row left behind.
class CatalogueSimTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        resetDevices();
        EngineClock::setTimeScale(0.05);
        Status = 4;
        EinstellungModemAutomatischInitialisieren = 1;
        AnzahlWiederholungenSendequalitaet = 10;
        Fenster6& w = MainWindow();
        w.ProgressBarSignalQuality().setLeft(200);
        w.ProgressBarSignalQuality().setWidth(150);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        resetDevices();
    }
    // The identification as far as the catalogues go.
    void identify(const QString& brand, const QString& model)
    {
        BRAND = brand;
        MODEL = model;
        // The presets go in before the row runs, so whatever the row writes is what stands
        // afterwards.
        ProbeModem::presetParameterSet();
        const auto choice = ProbeModem::selectCatalogue(BRAND, MODEL, FIRMWARE, Port_Name);
        // ASSERT_ macros return from the enclosing function, which must be void;
        // phase1ReplyToModelQuery returns a value and so uses EXPECT_.
        ASSERT_TRUE(ProbeModem::runCatalogue(choice.operation));
        ASSERT_EQ(Modem_found, 1);
    }
    // Phase 1 as a test handler: sends the model query once and records the reply.
    QString phase1ReplyToModelQuery()
    {
        engine->phase1 = [this] {
            // The second call is the one that carries the reply; returning here keeps it from
            // sending the query again.
            if (engine->callsOf(1) > 1)
                return;
            SendeString = QStringLiteral("AT+CGMM\r");
            Timeout = 4000;
            Communication::AntwortString = AOK;
            Communication::Send_ToModem();
        };
        startPhase(1);
        EXPECT_TRUE(runUntil([&] { return engine->callsOf(1) == 2; }, 8000));
        return engine->calls.last().reply;
    }
};

TEST_F(CatalogueSimTest, AfterTheHspaModemRowTheSignalPhaseAsksForTheIndicators)
{
    identify(QStringLiteral("HALVIK"), QStringLiteral("TR640G"));
    ASSERT_EQ(ModemTyp, 14);
    startSim(scenarioJson(R"("network": {"rssi": 20})"));
    startPhase(4);
    ASSERT_TRUE(runUntil([] { return Communication::GetBefehl() != 4; }, 8000));
    EXPECT_EQ(received().filter(QStringLiteral("AT+CIND?")).size(), 1) << received().join(u' ').toStdString();
    EXPECT_TRUE(received().filter(QStringLiteral("+CSQ")).isEmpty());
    EXPECT_FALSE(mainWindow->blindlabel.texts.filter(QStringLiteral("+CIND:")).isEmpty()) << "the phase read the indicator reply";
    EXPECT_TRUE(SignalQuality.endsWith(u'%')) << SignalQuality.toStdString();
    // "0%" also ends in a percent sign, so the check above would accept it; this one demands a
    // real reading.
    EXPECT_NE(SignalQuality, QStringLiteral("0%"));
    EXPECT_EQ(engine->callsOf(5), 1) << "a reading hands over to the network service";
}

// Ties the extra line to +CGMM, the command the phase 1 handler sends, so it arrives during that
// exchange. Both tests below share it, leaving the device as their only difference.
const char* const kWaitingIndication = R"("faults": [{"command": "+CGMM", "kind": "urc", "lines": ["*EMWI: 1,1"]}])";

TEST_F(CatalogueSimTest, AFamily14ReplyReachesThePhaseWithoutTheWaitingIndication)
{
    identify(QStringLiteral("HALVIK"), QStringLiteral("TR640G"));
    startSim(scenarioJson(kWaitingIndication));
    const QString reply = phase1ReplyToModelQuery();
    // An empty reply would also lack EMWI, so this shows first that an answer came.
    EXPECT_TRUE(reply.contains(QStringLiteral("OK"))) << reply.toStdString();
    EXPECT_FALSE(reply.contains(QStringLiteral("EMWI"))) << reply.toStdString();
}

TEST_F(CatalogueSimTest, AFamily6ReplyKeepsTheWaitingIndication)
{
    identify(QStringLiteral("HALVIK"), QStringLiteral("TR117"));
    // Same brand as the test above but class 6 instead of 14, so the filter is installed and the
    // line must still come through.
    ASSERT_EQ(ModemTyp, 6);
    ASSERT_TRUE(recvStrFilter) << "installed, but not applied to this family";
    startSim(scenarioJson(kWaitingIndication));
    const QString reply = phase1ReplyToModelQuery();
    EXPECT_TRUE(reply.contains(QStringLiteral("*EMWI: 1,1"))) << reply.toStdString();
}

}  // namespace
}  // namespace cvl::testing
