// The end of the initialisation against the modem simulator: phase 3 runs inside the call, its
// reply goes to the periodic signal check, the connect buttons and the watchdog follow the
// operator id. And the exit for an unknown device.
#include "engine_fixture.h"

#include "cvl/identification.h"
#include "cvl/modemparameters.h"
#include "cvl/probemodem.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

class SpeedButtons : public ProbeNeighbours {
public:
    void CreateSpeedButtons(const QString& list, Fenster6&, std::int32_t va, std::int32_t vo, std::int32_t ea, std::int32_t eo) override
    {
        calls.append(QStringLiteral("%1 %2 %3 %4 %5").arg(list).arg(va).arg(vo).arg(ea).arg(eo));
    }
    QStringList calls;
};

class InitEndTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        auto n = std::make_unique<SpeedButtons>();
        buttons = n.get();
        setProbeNeighbours(std::move(n));
        startSim(scenarioJson(""));
        ASSERT_TRUE(Communication::F_Port_On());
        registerDeadlockTimer();
        mainWindow->StaticTextSendeQualitaet().setText(texte(122));
        // Phase 3 sends "AT" at its first step.
        engine->phase3 = [] {
            if (Communication::GetBefehlStep() != 1)
                return;
            SendeString = QStringLiteral("AT") + AT_CR;
            Timeout = 4000;
            Communication::AntwortString = AOK;
            Communication::Send_ToModem();
        };
        for (const char* name : {"PushButtonConnectHigh", "PushButtonConnectLow", "bevelButtonBrandConnectLow"})
            mainWindow->control(QString::fromLatin1(name)).setEnabled(false);
        index_list = QStringLiteral("0;17;18");
        CSQ = true;  // the signal check asks +CSQ
        Fenster1().TimerWrapMessageHandler.setMode(1);
    }
    void TearDown() override
    {
        setProbeNeighbours(nullptr);
        EngineTest::TearDown();
    }
    bool connectEnabled() const
    {
        return mainWindow->control(QStringLiteral("PushButtonConnectHigh")).Enabled() &&
               mainWindow->control(QStringLiteral("PushButtonConnectLow")).Enabled() &&
               mainWindow->control(QStringLiteral("bevelButtonBrandConnectLow")).Enabled();
    }
    SpeedButtons* buttons = nullptr;
};

TEST_F(InitEndTest, TheInitStringsReplyGoesToTheSignalCheckAndAnOperatorEnablesConnect)
{
    strOPS_ID = QStringLiteral("26202");
    Response = Communication::kTimeout;
    ProbeModem::Make_Init_fertig();
    EXPECT_EQ(Status, 99);
    EXPECT_EQ(engine->callsOf(3), 1);
    EXPECT_EQ(engine->calls.last().response, QString()) << "phase 3 starts from a plain dispatch";
    EXPECT_EQ(Communication::GetBefehl(), 6);
    EXPECT_EQ(Communication::GetBefehlStep(), 0);
    EXPECT_EQ(REPEAT, 0);
    EXPECT_TRUE(connectEnabled());
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 0);
    EXPECT_EQ(buttons->calls, QStringList({QStringLiteral("0;17;18 16777215 0 16777215 0")}));

    // The reply to "AT" reaches the signal check at step 0, which asks the signal.
    ASSERT_TRUE(runUntil([&] { return received().contains(QStringLiteral("AT+CSQ")); }, 8000)) << sim.transcript();
    EXPECT_EQ(received().mid(0, 2), QStringList({QStringLiteral("AT"), QStringLiteral("AT+CSQ")}));
    EXPECT_EQ(engine->callsOf(3), 1);
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 1) << "the next dispatch arms the watchdog again";
}

TEST_F(InitEndTest, WithoutAnOperatorConnectStaysOffAndTheWatchdogRunsAndTwiceKeeps99)
{
    ProbeModem::Make_Init_fertig();
    EXPECT_FALSE(mainWindow->control(QStringLiteral("PushButtonConnectLow")).Enabled());
    EXPECT_FALSE(mainWindow->control(QStringLiteral("PushButtonConnectHigh")).Enabled());
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 1);
    ASSERT_TRUE(runUntil([&] { return received().contains(QStringLiteral("AT+CSQ")); }, 8000)) << sim.transcript();

    ProbeModem::Make_Init_fertig();
    EXPECT_EQ(Status, 99);
    EXPECT_EQ(engine->callsOf(3), 2);
    EXPECT_EQ(buttons->calls.size(), 2);
    EXPECT_EQ(Communication::GetBefehl(), 6);
}

TEST_F(InitEndTest, AnUnknownModelShowsText402AndQuitsAtOnceWithZero)
{
    int code = -1;
    try {
        ProbeModem::showmsgBoxUnkownModemFoundAndQuit();
    } catch (const QuitException& q) {
        code = q.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(coreHooks->messages, QStringList({texte(402)}));
    EXPECT_EQ(coreHooks->quits, 1);
    EXPECT_EQ(engine->quits, 0) << "no shut-down window";
}

}  // namespace
}  // namespace cvl::testing
