// The device classes against the modem simulator, through the command engine: identification and
// combined network replies, the indicator signal of the Halvik classes, and the Halvik reply filter.
#include "engine_fixture.h"

#include "cvl/devicefamilies.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

class DevicesOnTheSimulator : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        EngineClock::setTimeScale(kSimulatorTimeScale);
        resetDevices();
    }
    void TearDown() override
    {
        resetDevices();
        EngineTest::TearDown();
    }

    // Sends one command in phase 1 and gives the reply as the phase sees it.
    QString exchange(const QString& command)
    {
        const int before = engine->callsOf(1);
        engine->phase1 = [this, command, before] {
            if (engine->callsOf(1) > before + 1)
                return;
            SendeString = command;
            Timeout = 4000;
            Communication::AntwortString = AOK;
            Communication::Send_ToModem();
        };
        startPhase(1);
        EXPECT_TRUE(runUntil([&] { return engine->callsOf(1) == before + 2; }, 8000));
        return engine->calls.last().reply;
    }
};

TEST_F(DevicesOnTheSimulator, IdentificationOfAPhone)
{
    startSimFile("phone-serial.json");
    klPhone& phone = *Devices().mPhone;

    const QString identity = exchange(phone.getATI3plusCGSNCommand() + AT_CR);
    EXPECT_TRUE(phone.extraktAndSetImeiNr(identity)) << identity.toStdString();
    EXPECT_EQ(phone.mStrImeiValue, QStringLiteral("356868012345674"));
    EXPECT_EQ(phoneFactory().createPhone(identity), Devices().mPhone);

    const QString reply = exchange(phone.getGMR_GMI_GMM());
    phone.extractGMR_GMI_GMM(reply);
    EXPECT_EQ(MODEL, QStringLiteral("Nokia N79")) << reply.toStdString();
    EXPECT_EQ(BRAND, QStringLiteral("Nokia"));
    EXPECT_EQ(FIRMWARE, QStringLiteral("V ICPR72_08w44.1 24-11-08  RM-348  (c) Nokia  11.049"));

    EXPECT_TRUE(phone.extraktAndSetImsiNr(exchange(QStringLiteral("AT+CIMI") + AT_CR)));
    EXPECT_EQ(phone.mStrCimiValue, QStringLiteral("262019876543210"));
}

TEST_F(DevicesOnTheSimulator, TheCombinedNetworkReplyWithAndWithoutEcho)
{
    startSimFile("roaming-sim.json");
    const QString command = QStringLiteral("AT+COPS=3,2;+COPS?;+CREG?;+CIMI") + AT_CR;
    for (const bool echo : {true, false}) {
        if (!echo)
            exchange(QStringLiteral("ATE0") + AT_CR);
        const QString reply = exchange(command);
        ASSERT_EQ(reply.contains(QStringLiteral("CIMI")), echo) << reply.toStdString();
        const klRoamingPhone roaming;
        QString status, op, reg, imsi;
        roaming.decomposeExtendeCopsCallReply(reply, status, op, reg, imsi);
        EXPECT_TRUE(op.startsWith(QStringLiteral("COPS: 0,2,\"208"))) << op.toStdString();
        EXPECT_EQ(reg, QStringLiteral("CREG: 0,5"));
        EXPECT_EQ(imsi.size(), 15) << imsi.toStdString();
        EXPECT_TRUE(imsi.startsWith(QStringLiteral("262"))) << imsi.toStdString();

        QString op2, reg2, imsi2;
        EXPECT_TRUE(roaming.decomposeCopsCregCimiCall(reply, status, op2, reg2, imsi2)) << reply.toStdString();
        EXPECT_TRUE(op.contains(op2)) << op2.toStdString();
        EXPECT_EQ(reg2, QStringLiteral("5"));
        EXPECT_EQ(imsi2, imsi);
    }
}

class HalvikOnTheSimulator : public DevicesOnTheSimulator {
protected:
    void SetUp() override
    {
        DevicesOnTheSimulator::SetUp();
        EngineClock::setTimeScale(0.05);
        CSQ = true;
        Status = 4;
        EinstellungModemAutomatischInitialisieren = 1;
        AnzahlWiederholungenSendequalitaet = 10;
    }
    // Runs the signal phase and gives the signal value shown.
    QString signalPhase()
    {
        startPhase(4);
        EXPECT_TRUE(runUntil([&] { return Communication::GetBefehl() != 4; }, 8000));
        return SignalQuality;
    }
};

TEST_F(HalvikOnTheSimulator, TheSignalPhaseReadsTheIndicators)
{
    // rssi 20: the simulator's signal indicator is 4 (its second value), roaming 0 (the fifth).
    startSim(scenarioJson(R"("network": {"rssi": 20})"));
    Devices().mPhone = std::make_shared<PhoneHalvikTR310>(Devices().mPhone.get());
    EXPECT_EQ(signalPhase(), QStringLiteral("78%")) << "6 x 4 = 24 on the signal-quality scale";
    EXPECT_EQ(received().filter(QStringLiteral("AT+CIND?")).size(), 1);
    EXPECT_EQ(received().filter(QStringLiteral("CSQ")).size(), 0);
}

TEST_F(HalvikOnTheSimulator, TheIndicatorPhoneTakesTheFifthValue)
{
    // Registered while roaming: the fifth indicator is 1, read as 6.
    startSimFile("roaming-sim.json");
    Devices().mPhone = std::make_shared<PhoneHalvikCIND_Device>(Devices().mPhone.get());
    EXPECT_EQ(signalPhase(), QStringLiteral("22%"));
    EXPECT_FALSE(received().filter(QStringLiteral("AT+CIND?")).isEmpty());
}

TEST_F(DevicesOnTheSimulator, TheHalvikFilterCleansRepliesOfItsFamiliesOnly)
{
    startSim(scenarioJson(R"("network": {"rssi": 17}, "faults": [{"command": "+CSQ", "kind": "urc", "lines": ["*EMWI: 1,1", "+PACSP1"]}])"));
    recvStrFilter = std::make_shared<ReceiveStrFilterHalvik>();
    ModemTyp = 14;
    const QString filtered = exchange(QStringLiteral("AT+CSQ") + AT_CR);
    EXPECT_TRUE(filtered.contains(QStringLiteral("+CSQ: 17,99"))) << filtered.toStdString();
    EXPECT_FALSE(filtered.contains(QStringLiteral("EMWI"))) << filtered.toStdString();
    EXPECT_FALSE(filtered.contains(QStringLiteral("PACSP"))) << filtered.toStdString();

    ModemTyp = 8;
    const QString unfiltered = exchange(QStringLiteral("AT+CSQ") + AT_CR);
    EXPECT_TRUE(unfiltered.contains(QStringLiteral("*EMWI: 1,1"))) << unfiltered.toStdString();
    EXPECT_TRUE(unfiltered.contains(QStringLiteral("+PACSP1"))) << unfiltered.toStdString();
}

}  // namespace
}  // namespace cvl::testing
