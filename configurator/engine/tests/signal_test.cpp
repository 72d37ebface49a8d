// The signal-quality phases: reading values, and phases 4 and 6 against the modem simulator.
#include "engine_fixture.h"

#include "cvl/devicefamilies.h"
#include "cvl/enterpin.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

TEST(SignalValue, ReadingsPercentagesAndClasses)
{
    // The percentages fit (value + 1) * 100 / 32, rounded: 15 gives 50, and 19 gives 62.5 and so
    // 63. Values from 1 to 31 are readings; 0, 32 and 99 are not. The captions change between 28
    // and 31 percent and again between 59 and 63.
    struct Row {
        const char* reply;
        int value;
        int percent;  // -1: no reading
        int caption;
    } rows[] = {
        {"\r\n+CSQ: 15,99\r\n\r\nOK\r\n", 15, 50, 432},
        {"+CSQ: 31,0\r\nOK", 31, 100, 433},
        {"+CSQ: 8,99\r\nOK", 8, 28, 431},
        {"+CSQ: 9,99\r\nOK", 9, 31, 432},
        {"+CSQ: 18,99\r\nOK", 18, 59, 432},
        {"+CSQ: 19,99\r\nOK", 19, 63, 433},
        {"+CSQ: 1,99\r\nOK", 1, 6, 431},
        {"+csq: 20,99\r\nOK", 20, 66, 433},
        {"+CSQ: 0,99\r\nOK", 0, -1, 0},
        {"+CSQ: 99,99\r\nOK", 99, -1, 0},
        {"+CSQ: 32,99\r\nOK", 32, -1, 0},
        {"+CSQ:15,99\r\nOK", 15, 50, 432},      // no blank after the colon, as some modems answer
        {"\r\n+CSQ:4,0\r\n\r\nOK\r\n", 4, 16, 431},
        {"+CSQ:  7,0", 7, 25, 431},
        {"ABCDE12,7", 12, 41, 432},              // no "+CSQ:": from the sixth character to the comma
        {"ABCD,12", 0, -1, 0},
        {"", 0, -1, 0},
        {"+CSQ: x", 0, -1, 0},
    };
    for (const Row& r : rows) {
        // valueText cuts the digits out of the reply and valueOf turns them into a number. Text
        // without a number ends as 0, which is not a reading: in "ABCD,12" the comma stands before
        // the sixth character, so nothing is left to cut.
        const int v = Signalstrength::valueOf(Signalstrength::valueText(QString::fromLatin1(r.reply), true, nullptr));
        EXPECT_EQ(v, r.value) << r.reply;
        EXPECT_EQ(Signalstrength::isReading(v), r.percent >= 0) << r.reply;
        // Percentage and caption are checked for readings only, since callers are expected to ask
        // isReading first.
        if (r.percent >= 0) {
            EXPECT_EQ(Signalstrength::percentOf(v), r.percent) << r.reply;
            EXPECT_EQ(Signalstrength::captionTextNumber(Signalstrength::percentOf(v)), r.caption) << r.reply;
        }
    }
}

TEST(SignalValue, RealRepliesOfTheSharedTestData)
{
    const QList<QJsonObject> rows = realReplies(QStringLiteral("AT+CSQ"));
    for (const QJsonObject& row : rows) {
        const QString reply = row.value(QStringLiteral("reply")).toString();
        const std::string where = QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
        const int v = Signalstrength::valueOf(Signalstrength::valueText(reply, true, nullptr));
        // A raw transcript asserts no value: it is only read.
        if (!row.value(QStringLiteral("expected")).isObject())
            continue;
        // rssi null: not known, no reading.
        const QJsonValue rssi = row.value(QStringLiteral("expected")).toObject().value(QStringLiteral("rssi"));
        // A missing rssi key lands here too: QJsonObject::value then gives an undefined value,
        // which is neither null nor a number.
        if (!rssi.isNull() && !rssi.isDouble()) {
            // ADD_FAILURE marks the test as failed but does not leave it, so the remaining rows
            // are still checked.
            ADD_FAILURE() << "rssi is neither a number nor null: " << where;
            continue;
        }
        EXPECT_EQ(Signalstrength::isReading(v), !rssi.isNull()) << where;
        if (!rssi.isNull()) {
            EXPECT_EQ(v, rssi.toInt()) << where;
        }
    }
}

TEST(SignalValue, IndicatorDevicesReadTheirOwnReplyOnlyWhenItEchoesTheQuery)
{
    // The device below gets the address of this object, so it is declared first and destroyed
    // last.
    const klPhone generic;
    const PhoneHalvikCIND_Device phone(&generic);
    const QString echoed = QStringLiteral("AT+CIND?\r\r\n+CIND: 1,0,1,0,4,0\r\n\r\nOK\r\n");
    EXPECT_EQ(Signalstrength::valueText(echoed, true, &phone), QStringLiteral("24"));
    // With false the general rule applies, from the sixth character to the first comma. Here that
    // starts at the N of the echoed "AT+CIND?" and runs across the line break to the first 1.
    EXPECT_EQ(Signalstrength::valueText(echoed, false, &phone), QStringLiteral("ND?\r\r\n+CIND: 1")) << "phase 6 has no indicator rule";
    // Without the echo the device's rule is not used even with true. The two line-break characters
    // and "+CI" fill the first five places, so the cut starts at "ND: 1".
    EXPECT_EQ(Signalstrength::valueText(QStringLiteral("\r\n+CIND: 1,0,1,0,4,0\r\nOK"), true, &phone), QStringLiteral("ND: 1"));
}

// Runs phases 4 and 6 with start values that differ from the expected results, so that a change
// made by a phase can be seen.
class SignalTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Shortens the real waiting only: Timeout still reads 4000 in the tests below.
        EngineClock::setTimeScale(0.05);
        CSQ = true;
        Status = 4;
        EinstellungModemAutomatischInitialisieren = 1;
        // Not zero, so that the reset to 0 after a good reading shows.
        AnzahlWiederholungenSendequalitaet = 10;
        Fenster6& w = MainWindow();
        // Position and width are chosen here so that a test can tell when the text has taken the
        // place of the bar.
        w.ProgressBarSignalQuality().setLeft(200);
        w.ProgressBarSignalQuality().setWidth(150);
        w.ChasingArrows1(2).setVisible(true);
    }
    // Counts each command that contains "+CSQ", so repeated sends are included.
    int sentQueries() const { return received().filter(QStringLiteral("+CSQ")).size(); }
    // Waits until phase 4 or 6 is left (handed over or idle).
    void runUntilPhaseLeft(int phase, int ms = 8000)
    {
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(runUntil([&] { return Communication::GetBefehl() != phase; }, ms));
    }
    // extra holds further members of the scenario object, without a leading comma; the comma is
    // added here when extra is not empty.
    std::string signal(int rssi, const std::string& extra = {})
    {
        return scenarioJson(R"("network": {"rssi": )" + std::to_string(rssi) + "}" + (extra.empty() ? "" : ", " + extra));
    }
};

TEST_F(SignalTest, AGoodReadingIsShownAndTheNetworkServicePhaseStarts)
{
    startSim(signal(15));
    startPhase(4);
    EXPECT_EQ(Timeout, 4000);
    runUntilPhaseLeft(4);
    Fenster6& w = MainWindow();
    // A reading of 15 gives 16 / 32, so 50 percent, and the same number must reach the progress
    // bar.
    EXPECT_EQ(SignalQuality, QStringLiteral("50%"));
    EXPECT_EQ(w.StaticTextSendeQualitaet().Text(), texte(432));
    EXPECT_EQ(w.ProgressBarSignalQuality().Value(), 50);
    EXPECT_TRUE(w.ProgressBarSignalQuality().Visible());
    EXPECT_FALSE(w.ChasingArrows1(2).Visible());
    EXPECT_TRUE(w.ChasingArrows1(3).Visible()) << "first run";
    EXPECT_EQ(Communication::GetBefehl(), 5);
    ASSERT_EQ(engine->callsOf(5), 1);
    // Phase 5 is entered at step 1 with an empty response, so it begins afresh and does not take
    // the signal reply for its own.
    EXPECT_EQ(engine->calls.last().step, 1);
    EXPECT_EQ(engine->calls.last().response, QString());
    EXPECT_EQ(Status, 5);
    EXPECT_EQ(AnzahlWiederholungenSendequalitaet, 0);
    EXPECT_EQ(sentQueries(), 1);
}

TEST_F(SignalTest, AWeakSignalIsMeasuredThreeTimesAndThenThePhaseGoesIdle)
{
    startSim(signal(2));
    // Registered before the phase starts, so that Mode 0 at the end says something about a
    // watchdog that was in use.
    registerDeadlockTimer();
    startPhase(4);
    runUntilPhaseLeft(4);
    // A reading of 2 gives about 9 percent, which falls into the lowest class. After the third
    // such measurement the phase gives up without calling phase 5.
    EXPECT_EQ(sentQueries(), 3);
    EXPECT_EQ(engine->callsOf(5), 0);
    EXPECT_EQ(Communication::GetBefehl(), 0) << "a phase that ends goes idle";
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Mode(), 0) << "so the watchdog stops";
    EXPECT_EQ(MainWindow().StaticTextSendeQualitaet().Text(), texte(431));
}

TEST_F(SignalTest, WithoutAutomaticInitialisationAGoodReadingEndsThePhase)
{
    // The reading is good and is still shown, but without this setting the chain to phase 5 is not
    // started.
    EinstellungModemAutomatischInitialisieren = 0;
    startSim(signal(25));
    startPhase(4);
    runUntilPhaseLeft(4);
    EXPECT_EQ(Communication::GetBefehl(), 0);
    EXPECT_EQ(engine->callsOf(5), 0);
    EXPECT_EQ(SignalQuality, QStringLiteral("81%"));
}

TEST_F(SignalTest, NoReadingShowsItsTextAndTheChainMovesOn)
{
    startSim(signal(99));
    // An earlier reading, which must still be there at the end: a reply of 99 may change the
    // display but not this value.
    SignalQuality = QStringLiteral("41%");
    startPhase(4);
    runUntilPhaseLeft(4);
    Fenster6& w = MainWindow();
    EXPECT_EQ(w.StaticTextSendeQualitaet().Text(), texte(122));
    // The text takes over the 200 and 150 that SetUp gave the bar, and the bar is hidden.
    EXPECT_EQ(w.StaticTextSendeQualitaet().Left(), 200);
    EXPECT_EQ(w.StaticTextSendeQualitaet().Width(), 150);
    EXPECT_FALSE(w.ProgressBarSignalQuality().Visible());
    EXPECT_EQ(SignalQuality, QStringLiteral("41%")) << "the last valid reading stays";
    EXPECT_EQ(engine->callsOf(5), 1);
}

TEST_F(SignalTest, FourTimeOutsResendThreeTimesThenEvaluateNoReading)
{
    // The echo is switched off as well, so the port receives nothing at all and each attempt can
    // end only by its time-out.
    startSim(scenarioJson(R"("defaults": {"echo": false}, "faults": [{"command": "+CSQ", "kind": "silence"}])"));
    startPhase(4);
    runUntilPhaseLeft(4);
    // One first send and three resends. The counter also ends at 4, because the last time-out is
    // counted although it sends nothing more.
    EXPECT_EQ(sentQueries(), 4);
    EXPECT_EQ(Signalstrength::signalStrengthRetries, 4);
    EXPECT_EQ(MainWindow().StaticTextSendeQualitaet().Text(), texte(122));
    EXPECT_EQ(engine->callsOf(5), 1);
}

TEST_F(SignalTest, AReplyWithoutOkMeasuresAgain)
{
    // count 1 limits the fault to the first query; the second one gets the normal reply.
    startSim(signal(15, R"("faults": [{"command": "+CSQ", "kind": "result", "result": "NO CARRIER", "count": 1}])"));
    startPhase(4);
    runUntilPhaseLeft(4);
    // The code set by the failed first attempt is still there after the second has succeeded.
    EXPECT_EQ(ErrorCode, QStringLiteral("4,1"));
    EXPECT_EQ(sentQueries(), 2);
    EXPECT_EQ(engine->callsOf(5), 1);
}

TEST_F(SignalTest, IndicatorDevicesAskTheirOwnQuery)
{
    Devices().mPhone = std::make_shared<PhoneHalvikCIND_Device>(Devices().mPhone.get());
    startSim(signal(20));
    startPhase(4);
    runUntilPhaseLeft(4);
    // The device's query replaces +CSQ, and one reply to it is enough to reach phase 5.
    EXPECT_EQ(received().filter(QStringLiteral("+CIND?")).size(), 1);
    EXPECT_EQ(engine->callsOf(5), 1);
}

TEST_F(SignalTest, NoSignalCheckOnInterfaceTypeFiveAndWithoutQueryOnlyAt)
{
    startSim(signal(15));
    SchnittstellenGeraet = 5;
    startPhase(4);
    // The phase is idle as soon as startPhase returns, so there is no need to run the loop.
    EXPECT_EQ(Communication::GetBefehl(), 0);
    SchnittstellenGeraet = 1;
    CSQ = false;
    startPhase(4);
    runUntilPhaseLeft(4);
    // The list covers both starts. A single "AT" therefore also shows that the start with
    // interface type 5 sent nothing.
    EXPECT_EQ(received(), QStringList{QStringLiteral("AT")});
    EXPECT_FALSE(MainWindow().StaticTextSendeQualitaet().Visible());
    EXPECT_EQ(engine->callsOf(5), 1);
}

TEST_F(SignalTest, TheReCheckMeasuresOnlyAfterNoReadingAndThenGoesIdle)
{
    startSim(signal(18));
    // After a valid reading: idle at once, nothing sent.
    MainWindow().StaticTextSendeQualitaet().setText(texte(432));
    startPhase(6, 0);
    EXPECT_EQ(Communication::GetBefehl(), 0);
    EXPECT_TRUE(received().isEmpty());

    // After no reading: step 0 ignores the event it came with and measures.
    MainWindow().StaticTextSendeQualitaet().setText(texte(122));
    ModemTyp = 14;
    Communication::SetBefehl(6);
    Communication::SetBefehlStep(0);
    // Serial data with an ERROR is pending when the phase is entered. Step 0 must not take it for
    // the answer to a query that has not been sent yet.
    Response = Communication::kSerialData;
    Communication::EmpfString = QStringLiteral("ERROR");
    Communication::Message_Handler();
    EXPECT_EQ(Timeout, 4000) << "family 14 re-checks with 4000 ms";
    runUntilPhaseLeft(6);
    EXPECT_EQ(sentQueries(), 1);
    Fenster6& w = MainWindow();
    EXPECT_EQ(w.StaticTextSendeQualitaet().Text(), texte(432));
    // With a reading the text no longer covers the bar: it begins at 360, past the bar's right
    // edge at 200 + 150 = 350.
    EXPECT_EQ(w.StaticTextSendeQualitaet().Left(), 360);
    EXPECT_EQ(w.StaticTextSendeQualitaet().Width(), 100);
    EXPECT_TRUE(w.StaticTextSendeQualitaet().Visible());
    EXPECT_EQ(SignalQuality, QStringLiteral("59%"));
    EXPECT_EQ(Communication::GetBefehl(), 0) << "the phase that ends goes idle";
}

TEST_F(SignalTest, TheChainFromThePinPhaseThroughTheSignalToTheNetworkService)
{
    // The PIN goes into the settings encrypted, while the modem must receive it as plain 1234, as
    // the list of commands below shows.
    writeSettings(true, CryptUtils::F_CryptString(QStringLiteral("1234")));
    CPIN = true;
    Status = 3;
    startSimFile("pin-locked-sim.json");
    // Phase 3 as the transmission-mode phase does it while the modem is not initialised.
    engine->phase3 = [] {
        // Cleared before the handler runs, so that phase 4 does not see the event that ended the
        // PIN phase.
        GlobalsAndUtils::Response.clear();
        Communication::SetBefehl(4);
        Communication::SetBefehlStep(1);
        Communication::Message_Handler();
    };
    registerDeadlockTimer();
    startPhase(2);
    // Waits for the call of phase 5 and not for the end of one phase, since the chain passes
    // through several on its way.
    ASSERT_TRUE(runUntil([&] { return engine->callsOf(5) == 1; }, 8000));
    const QStringList sent = received();
    // The whole list is compared, so an extra or repeated command would fail as well as a wrong
    // order.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("AT+CPIN?"), QStringLiteral("AT+CPIN=\"1234\""), QStringLiteral("AT+CSQ")}));
    // 47 percent belongs to a reading of 14: 15 / 32 is 46.9.
    EXPECT_EQ(SignalQuality, QStringLiteral("47%"));
    EXPECT_EQ(Status, 5);
    EXPECT_EQ(Fenster1().TimerWrapMessageHandler.Period(), 300000);
    EXPECT_EQ(engine->quits, 0);
}

}  // namespace
}  // namespace cvl::testing
