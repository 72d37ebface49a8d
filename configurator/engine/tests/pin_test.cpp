// The SIM PIN phase against the modem simulator.
#include "engine_fixture.h"

#include "cvl/enterpin.h"
#include "cvl/statedserial.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// Plays phase 2 of the engine, the PIN dialogue, against a simulated modem whose SIM is locked,
// ready, faulty or waiting for its PUK. A modem test writes the settings file, starts the
// simulator, queues the dialog answers and pumps the event loop until the phase ends. The outcome
// is then read back from the commands the modem received, the recorded hook calls and quits, the
// shown messages, the engine's globals and the Status1 line on disk. The last tests feed the reply
// parser and the PIN check directly, without a modem.
class PinTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first: it resets the globals to their start values and would
        // wipe out what is set below.
        EngineTest::SetUp();
        EngineClock::setTimeScale(0.05);
        CPIN = true;
        // The phase has to raise this itself: a completed pass leaves 4, which the tests check.
        Status = 3;
        EinstellungModemAutomatischInitialisieren = 1;
        // At scale 0.05 this is 750 ms of real time, well inside the 8000 ms that runPhase allows.
        Timeout = 15000;
    }
    // Runs phase 2 from its state query until it hands over, stops or quits.
    void runPhase()
    {
        startPhase(2);
        // The recorded calls are not reset here, so a second run in one test must clear them first
        // or the wait ends at once. A failed ASSERT leaves only this helper, and the test still
        // goes on to its own checks.
        ASSERT_TRUE(runUntil([&] {
            return engine->callsOf(3) + engine->callsOf(4) + engine->callsOf(1) > 0 || engine->quits > 0 ||
                   Communication::GetBefehl() != 2;
        }, 8000));
    }
    // The equals sign keeps the state query AT+CPIN? out, so the list holds just the attempts to
    // send a PIN.
    QStringList pinCommands() const { return received().filter(QStringLiteral("+CPIN=")); }

    void expectEnd(const std::string& simJson, const std::string& vendor, const QList<int>& texts);
    static QString scrambled(const QString& pin) { return CryptUtils::F_CryptString(pin); }
    static std::string lockedSim(const std::string& state = "pin")
    {
        // Two members in one text work because scenarioJson pastes this argument unwrapped into
        // the JSON object. A test that adds its own "defaults" as extra would give that key twice.
        return R"("sim": {"state": ")" + state + R"(", "pin": "1234", "puk": "12345678"}, "defaults": {"cmee": 1})";
    }
};

TEST_F(PinTest, AStoredPinIsSentWhenAutomaticPinIsOnAndStoredAgain)
{
    writeSettings(true, scrambled(QStringLiteral("1234")));
    startSim(scenarioJson({}, lockedSim()));
    runPhase();

    EXPECT_EQ(pinDialog->shown, 0);
    EXPECT_EQ(pinCommands(), QStringList{QStringLiteral("AT+CPIN=\"1234\"")});
    // The phase has replaced the 15000 ms from SetUp.
    EXPECT_EQ(Timeout, 9000);
    ASSERT_EQ(engine->callsOf(3), 1) << "handed over to phase 3";
    // Phase 3 must start with an empty event word, not with the SERIALDATA that brought the reply
    // to the PIN.
    EXPECT_EQ(engine->calls.last().response, QString());
    EXPECT_EQ(Status, 4);
    EXPECT_EQ(AnzahlWiederholungenSendequalitaet, 10);
    EXPECT_EQ(PinNr, QStringLiteral("1234"));
    const QString stored = settingsValue(QStringLiteral("Status1"));
    EXPECT_NE(stored, QStringLiteral("1234")) << "stored scrambled";
    EXPECT_EQ(CryptUtils::F_DecryptString(stored), QStringLiteral("1234"));
    EXPECT_EQ(engine->quits, 0);
}

TEST_F(PinTest, WithAutomaticPinOffTheUserIsAskedEvenWithAStoredPin)
{
    // The stored PIN differs from the 1234 of the SIM, so sending it by mistake would show in the
    // command list.
    writeSettings(false, scrambled(QStringLiteral("9999")));
    startSim(scenarioJson({}, lockedSim()));
    pinDialog->answers = {QStringLiteral("1234")};
    // The fake dialog notes a watchdog mode only if a watchdog is registered; without this line
    // the list checked below would stay empty.
    registerDeadlockTimer();
    runPhase();
    EXPECT_EQ(pinDialog->watchdogModesAtShow, QList<int>{0}) << "no watchdog while the user types";

    EXPECT_EQ(pinDialog->shown, 1);
    EXPECT_EQ(pinDialog->title, texte(52));
    EXPECT_EQ(pinDialog->text1, texte(53));
    // The field takes more than the eight digits of a valid PIN, so its limit does not replace the
    // check of the entry.
    EXPECT_EQ(pinDialog->limit, 10);
    EXPECT_EQ(pinCommands(), QStringList{QStringLiteral("AT+CPIN=\"1234\"")});
    EXPECT_EQ(engine->callsOf(3), 1);
    EXPECT_EQ(PIN_Store, QStringLiteral("1234"));
    EXPECT_EQ(CryptUtils::F_DecryptString(settingsValue(QStringLiteral("Status1"))), QStringLiteral("1234"));
}

TEST_F(PinTest, TheRawReplyLabelNeverShowsThePin)
{
    // kLeer as the stored value means that there is no PIN, so the dialog comes up although
    // automatic PIN is on.
    writeSettings(true, CryptUtils::kLeer);
    startSim(scenarioJson({}, lockedSim()));
    pinDialog->answers = {QStringLiteral("1234")};
    runPhase();
    ASSERT_EQ(engine->callsOf(3), 1);
    EXPECT_TRUE(engine->calls.last().reply.contains(QStringLiteral("AT+CPIN=\"1234\""))) << "the phases see the echo";
    const QStringList& shown = mainWindow->blindlabel.texts;
    // The masked text must be found first: a label that was never written would pass the next
    // check as well.
    EXPECT_FALSE(shown.filter(QStringLiteral("AT+CPIN=\"****\"")).isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("1234")).isEmpty()) << shown.join(u'|').toStdString();
    // Both arguments become four stars whatever their length, so eight digits do not show as
    // eight, and the command is found in lower case too. The +CPIN: READY line has no PIN and
    // stays as it is.
    EXPECT_EQ(maskPinCommands(QStringLiteral("at+cpin=\"12345678\",\"0000\"\r\r\nOK\r\n+CPIN: READY")),
              QStringLiteral("at+cpin=\"****\",\"****\"\r\r\nOK\r\n+CPIN: READY"));
}

TEST_F(PinTest, AStoredPinThatIsNoValidPinCountsAsNone)
{
    for (const QString& bad : {QStringLiteral("12"), QStringLiteral("123")}) {
        writeSettings(true, scrambled(bad));
        EXPECT_EQ(Enter_Pin::isValidPin(CryptUtils::F_DecryptString(ReadStatus1)), false);
    }
    // The loop left 123 in the settings, so the value for the run is written anew.
    writeSettings(true, scrambled(QStringLiteral("12")));
    startSim(scenarioJson({}, lockedSim()));
    pinDialog->answers = {QStringLiteral("1234")};
    runPhase();
    EXPECT_EQ(pinDialog->shown, 1);
    EXPECT_EQ(pinCommands(), QStringList{QStringLiteral("AT+CPIN=\"1234\"")});
}

TEST_F(PinTest, ATypedPinMustBeFourToEightDigits)
{
    writeSettings(false, CryptUtils::kLeer);
    startSim(scenarioJson({}, lockedSim()));
    // Empty, too short, with a letter and nine digits long: four refusals, and the fifth entry is
    // taken. The queue needs that valid last entry, since an empty queue counts as Cancel.
    pinDialog->answers = {QString(), QStringLiteral("12"), QStringLiteral("12a4"), QStringLiteral("123456789"), QStringLiteral("1234")};
    runPhase();
    EXPECT_EQ(pinDialog->shown, 5) << "asked again until the entry is a PIN";
    EXPECT_EQ(pinCommands(), QStringList{QStringLiteral("AT+CPIN=\"1234\"")});
    EXPECT_EQ(engine->callsOf(3), 1);
}

TEST_F(PinTest, CancellingTheDialogEndsTheRunWithoutSendingAPin)
{
    writeSettings(false, CryptUtils::kLeer);
    startSim(scenarioJson({}, lockedSim()));
    // One refused entry and then Cancel, so the dialog is shown twice.
    pinDialog->answers = {QStringLiteral("1"), std::nullopt};
    runPhase();
    EXPECT_EQ(pinDialog->shown, 2);
    EXPECT_TRUE(pinCommands().isEmpty());
    EXPECT_EQ(PIN_Store, QString()) << "a refused entry is not kept";
    EXPECT_EQ(coreHooks->messages, QStringList{texte(54)});
    EXPECT_EQ(Fenster1().StatusAnzeige, texte(54));
    EXPECT_EQ(engine->quits, 1);
}

TEST_F(PinTest, AWrongPinIsForgottenOnDiskAndTheRunEnds)
{
    writeSettings(true, scrambled(QStringLiteral("1111")));
    startSim(scenarioJson({}, lockedSim()));
    runPhase();
    EXPECT_EQ(pinCommands(), QStringList{QStringLiteral("AT+CPIN=\"1111\"")});
    EXPECT_EQ(coreHooks->messages, (QStringList{texte(64), texte(35)}));
    // A SIM blocks after a few wrong PINs in a row, so a refused one must not be left for the next
    // start to send again.
    EXPECT_EQ(settingsValue(QStringLiteral("Status1")), QStringLiteral("LEER"));
    EXPECT_EQ(PinNr, QStringLiteral("LEER"));
    EXPECT_EQ(engine->quits, 1);
    EXPECT_EQ(engine->callsOf(3), 0);
}

// Runs the phase on a SIM and expects the run to end with these texts and no PIN sent.
void PinTest::expectEnd(const std::string& simJson, const std::string& vendor, const QList<int>& texts)
{
    // A valid PIN is stored and automatic PIN is on, so nothing but the state of the SIM can keep
    // it from being sent.
    writeSettings(true, scrambled(QStringLiteral("1234")));
    startSim(scenarioJson(vendor, simJson));
    runPhase();
    QStringList expected;
    for (int n : texts)
        expected.append(texte(n));
    EXPECT_EQ(coreHooks->messages, expected);
    EXPECT_EQ(engine->quits, 1);
    EXPECT_TRUE(pinCommands().isEmpty());
}

TEST_F(PinTest, ASimThatNeedsItsPukEndsTheRun)
{
    expectEnd(lockedSim("puk"), {}, {55, 35});
}

TEST_F(PinTest, AFaultySimEndsTheRun)
{
    // The simulated SIM itself is ready; the vendor row replaces just the answer to the state
    // query.
    expectEnd(lockedSim("ready"), R"("vendor": [{"command": "+CPIN?", "reply": ["+CPIN: SIM FAULT"]}])", {57, 35});
}

TEST_F(PinTest, AnErrorToTheStateQueryEndsTheRunAndForgetsThePin)
{
    // A failed SIM answers the query with an error: the error row, no state without PIN passed yet.
    expectEnd(lockedSim("failure"), {}, {64, 35});
    EXPECT_EQ(settingsValue(QStringLiteral("Status1")), QStringLiteral("LEER"));
}

TEST_F(PinTest, AReadySimTakesTheStoredPinAndTheChainGoesOn)
{
    // With automatic PIN off, a ready SIM brings up no dialog even though the phase takes over the
    // stored PIN.
    writeSettings(false, scrambled(QStringLiteral("0123")));
    startSim(scenarioJson({}, lockedSim("ready")));
    runPhase();
    EXPECT_EQ(PinNr, QStringLiteral("0123")) << "a PIN is text: the leading zero stays";
    EXPECT_EQ(PIN_Count, -1);
    EXPECT_EQ(engine->callsOf(3), 1);
    EXPECT_EQ(AnzahlWiederholungenSendequalitaet, 10);
    EXPECT_TRUE(pinCommands().isEmpty());
    EXPECT_EQ(pinDialog->shown, 0);

    // A later run (start-up already past this phase) stops instead of going on.
    engine->calls.clear();
    // With the calls cleared and no quit so far, this run can end only by the phase number leaving
    // 2.
    runPhase();
    EXPECT_EQ(Communication::GetBefehl(), 0);
    EXPECT_EQ(engine->callsOf(3), 0);
}

TEST_F(PinTest, ReadyWithAutomaticPinAsksOnceForTheHandOverAndGoesOnWhateverTheAnswer)
{
    writeSettings(true, CryptUtils::kLeer);
    startSim(scenarioJson({}, lockedSim("ready")));
    pinDialog->answers = {std::nullopt};
    // Cancel would end the run on a locked SIM; here the SIM needs no PIN, so the phase goes on
    // without a quit.
    runPhase();
    EXPECT_EQ(pinDialog->shown, 1);
    EXPECT_EQ(engine->callsOf(3), 1);
    EXPECT_EQ(engine->quits, 0);
}

TEST_F(PinTest, NetworkSubsetPinSkipsToTheSignalPhase)
{
    writeSettings(false, CryptUtils::kLeer);
    startSim(scenarioJson(R"("vendor": [{"command": "+CPIN?", "reply": ["+CPIN: PH-NETSUB PIN"]}])", lockedSim("ready")));
    engine->phase1 = nullptr;
    startPhase(2);
    // Phase 4 has no recording hook, so the hand-over is visible only in the phase number.
    ASSERT_TRUE(runUntil([&] { return Communication::GetBefehl() == 4; }));
    EXPECT_EQ(PIN_Count, -1);
    EXPECT_EQ(Status, 4);
}

TEST_F(PinTest, ADeviceWithoutPinQuerySendsAtAndIsReady)
{
    writeSettings(false, CryptUtils::kLeer);
    CPIN = false;
    startSim(scenarioJson({}, lockedSim("ready")));
    runPhase();
    // The plain OK to AT has no state line and still counts as ready.
    EXPECT_EQ(received(), QStringList{QStringLiteral("AT")});
    EXPECT_EQ(engine->callsOf(3), 1);
}

TEST_F(PinTest, NoAnswerToTheStateQueryStopsWithItsText)
{
    writeSettings(false, CryptUtils::kLeer);
    // The empty result leaves out the final OK, so the state line alone must not be taken as a
    // state.
    startSim(scenarioJson(R"("vendor": [{"command": "+CPIN?", "reply": ["+CPIN: SIM PIN"], "result": ""}])", lockedSim()));
    runPhase();
    EXPECT_EQ(Communication::GetBefehl(), 0);
    EXPECT_EQ(coreHooks->messages, QStringList{texte(61)});
    EXPECT_EQ(ErrorCode, QStringLiteral("2,-1"));
    // Stopping is not quitting: the phase number goes to 0 and the program stays open.
    EXPECT_EQ(engine->quits, 0);
}

TEST_F(PinTest, AnUnexpectedReplyToThePinCommandStopsAndForgetsThePin)
{
    writeSettings(true, scrambled(QStringLiteral("1234")));
    const QString before = settingsValue(QStringLiteral("Status1"));
    // The pattern covers the PIN command but not the query, so the SIM still asks for its PIN and
    // only the answer to it is odd.
    startSim(scenarioJson(R"("vendor": [{"match": "\\+CPIN=.*", "reply": ["WAIT"], "result": ""}])", lockedSim()));
    runPhase();
    EXPECT_EQ(Communication::GetBefehl(), 0);
    EXPECT_EQ(PinNr, QStringLiteral("LEER"));
    EXPECT_EQ(ErrorCode, QStringLiteral("2,-2"));
    EXPECT_EQ(settingsValue(QStringLiteral("Status1")), before) << "not written during start-up outside phase 2";
    EXPECT_EQ(engine->quits, 0);
    EXPECT_TRUE(coreHooks->messages.isEmpty());
}

TEST_F(PinTest, ChangingTheAutomaticPinChoiceStoresOrForgetsTheLastPin)
{
    writeSettings(true, CryptUtils::kLeer);
    FirstRun = 0;
    PIN_Store = QStringLiteral("0815");
    Enter_Pin::deprecated_Config_AutoPIN();
    EXPECT_EQ(PinNr, QStringLiteral("0815"));
    EXPECT_EQ(CryptUtils::F_DecryptString(settingsValue(QStringLiteral("Status1"))), QStringLiteral("0815"));
    // PIN_Store still holds 0815, so it is the changed choice alone that makes the next call
    // forget the PIN.
    App().appPreferences->SetSendPinAutomatically(false);
    Enter_Pin::deprecated_Config_AutoPIN();
    // In memory the forgotten PIN is empty here, while a rejected one leaves LEER; on disk it is
    // LEER in both cases.
    EXPECT_EQ(PinNr, QString());
    EXPECT_EQ(settingsValue(QStringLiteral("Status1")), QStringLiteral("LEER"));
}

TEST(PinStateWord, ReadsTheStateLineBeforeTheFirstOk)
{
    // Each row pairs a reply with the word expected from it. An echo before the state line, lower
    // case and a missing line end after OK are accepted. An error reply gives ERROR without
    // needing an OK, and a bare PH-NETSUB PIN line is taken whole.
    const char* rows[][2] = {
        {"AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", "SIM PIN"},
        {"\r\n+CPIN: READY\r\n\r\nOK\r\n", "READY"},
        {"+cpin: ready\r\nok\r\n", "ready"},
        {"\r\n+CPIN:READY\r\n\r\nOK\r\n", "EADY"},           // without the blank the first letter goes
        {"\r\n+CPIN: SIM PIN\r\n", ""},                       // no OK: no state
        {"OK\r\n", ""},
        {"\r\n+CME ERROR: 13\r\n", "ERROR"},
        {"\r\nPH-NETSUB PIN\r\nOK", "PH-NETSUB PIN"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Enter_Pin::pinStateWord(QString::fromLatin1(r[0])), QLatin1String(r[1])) << r[0];
    for (const char* good : {"1234", "0000", "12345678"})
        EXPECT_TRUE(Enter_Pin::isValidPin(QString::fromLatin1(good))) << good;
    // LEER has four characters, so a check of the length alone would let it through. The
    // Arabic-Indic digits are digits to Unicode but not to a SIM, so only 0 to 9 may count.
    for (const char* bad : {"", "123", "123456789", "12 4", "١٢٣٤", "LEER"})
        EXPECT_FALSE(Enter_Pin::isValidPin(QString::fromUtf8(bad))) << bad;
}

}  // namespace
}  // namespace cvl::testing

namespace cvl::testing {
namespace {

TEST(PinStateWord, RealRepliesOfTheSharedTestData)
{
    const QList<QJsonObject> rows = realReplies(QStringLiteral("AT+CPIN?"));
    int checked = 0;
    for (const QJsonObject& row : rows) {
        const QString reply = row.value(QStringLiteral("reply")).toString();
        const QString lock = row.value(QStringLiteral("expected")).toObject().value(QStringLiteral("lock")).toString();
        // A reply without the exact prefix, or with quotes around the state, must not give the
        // expected word; the comparison below checks both directions.
        const bool prefixed = reply.startsWith(QStringLiteral("+CPIN: ")) && !reply.contains(u'"');
        // Only a state line ended by OK is read; the state rows compare whole words.
        const QString withOk = reply.contains(QStringLiteral("OK")) ? reply : reply + QStringLiteral("\r\n\r\nOK\r\n");
        const QString word = Enter_Pin::pinStateWord(withOk);
        if (!lock.isEmpty()) {
            // A lock named sim-pin in the data becomes SIM PIN, the spelling in the reply.
            const QString expected = lock.toUpper().replace(u'-', u' ');
            EXPECT_EQ(word == expected, prefixed) << reply.toStdString();
            ++checked;
        } else if (reply.contains(QStringLiteral("READY"))) {
            EXPECT_EQ(word, QStringLiteral("READY")) << reply.toStdString();
            EXPECT_EQ(Enter_Pin::pinStateWord(reply), reply.contains(QStringLiteral("OK")) ? QStringLiteral("READY") : QString())
                << "a reply without OK has no state";
            ++checked;
        }
    }
    // Without a minimum the test would pass on data with no matching rows.
    EXPECT_GE(checked, 4);
}

}  // namespace
}  // namespace cvl::testing
