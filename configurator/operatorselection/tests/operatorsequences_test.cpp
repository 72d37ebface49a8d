// The list, set and automatic sequences on the state engine against the modem simulator, time-scaled,
// with the shipped operator database and the real please-wait window.
#include "engine_fixture.h"

#include "cvl/connectioninfo.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dbcrypt.h"
#include "cvl/dbopening.h"
#include "cvl/operatordialogs.h"
#include "cvl/operatorsequences.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace cvl::testing {
namespace {

class TestWindow : public OperatorSelectionWindow {
public:
    PopupRows activeNetworkPopup() const override { return popup; }
    void setActiveNetworkPopup(const PopupRows& rows) override { popup = rows; }
    void setChasingArrowsRoomerVisible(bool visible) override { arrows = visible; }
    Control& EditFieldTerminaloutput() override { return terminal; }
    bool& mPopUpMenuRoamingInProgress() override { return inProgress; }
    void setCheckBoxRoamingPref(bool on) override { roamingPref = on; }
    std::shared_ptr<klConnectionInfo> connectionInfo() override { return record; }
    void insertConnectionInfo(const std::shared_ptr<klConnectionInfo>& r) override
    {
        stored.append(r);
        storedValues.append(r->manualSelectedNetwork);
    }

    PopupRows popup;
    bool arrows = false;
    bool inProgress = false;
    bool roamingPref = true;
    RecordingControl terminal;
    std::shared_ptr<klConnectionInfo> record;
    QList<std::shared_ptr<klConnectionInfo>> stored;
    QStringList storedValues;
};

// The real please-wait window; the two questions answered from queues.
class ScriptedDialogs : public WidgetOperatorSelectionDialogs {
public:
    bool askTryAgain() override
    {
        ++tryAgainAsked;
        return !tryAgain.isEmpty() && tryAgain.takeFirst();
    }
    int askRetrySet() override
    {
        ++retryAsked;
        return retry.isEmpty() ? 0 : retry.takeFirst();
    }
    QList<bool> tryAgain;
    QList<int> retry;
    int tryAgainAsked = 0;
    int retryAsked = 0;
};

class SequenceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
        DatabaseOpening::openOperatorDatabase(QStringLiteral(CVL_OPERATOR_DB));
        ASSERT_TRUE(GlobalDBProperties::dbComm);
        selection = std::make_unique<OperatorSelection>(window, dialogs);
    }
    void TearDown() override
    {
        selection.reset();
        if (FensterTimedPleaseWait::exists())
            delete &FensterTimedPleaseWait::instance();
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
        GlobalDBProperties::cryptObj.reset();
        EngineTest::TearDown();
    }
    // The roaming SIM's modem with these faults, its port open and given to the state engine.
    void startRoamingSim(const QJsonArray& faults = {}, const QJsonArray& vendor = {})
    {
        QFile file(QString::fromStdString(modemsim::scenario("roaming-sim.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
        scenario.insert(QStringLiteral("faults"), faults);
        scenario.insert(QStringLiteral("vendor"), vendor);
        startSim(QJsonDocument(scenario).toJson().toStdString());
        ASSERT_TRUE(Communication::F_Port_On());
        MainWindow().setVisible(true);
    }
    static void grab(QWidget& w, const QString& name)
    {
        QDir().mkpath(QStringLiteral(CVL_TEST_ARTIFACTS));
        w.grab().save(QStringLiteral(CVL_TEST_ARTIFACTS "/") + name + QStringLiteral(".png"));
    }
    int countReceived(const QString& command) const { return int(received().count(command)); }
    QString rowOf(const QString& id) const
    {
        for (const QString& r : window.popup.rows)
            if (r.contains(QStringLiteral("[ID: ") + id + u']'))
                return r;
        return {};
    }

    TestWindow window;
    ScriptedDialogs dialogs;
    std::unique_ptr<OperatorSelection> selection;
};

// The set sequence checks its "AT" every scaled second and stops after a scaled 84 s: at this
// scale the simulator's replies fit in those on a loaded machine (0.1 s and 8.4 s). The list
// sequence's ticks are long enough at 0.01.
constexpr double kSetSequenceScale = 0.1;

TEST_F(SequenceTest, ListsTheReachableNetworksThenSetsOneByHand)
{
    EngineClock::setTimeScale(0.01);
    startRoamingSim();
    window.popup = PopupRows {{texte(374)}, 0};

    selection->getReachableNetworks(false);
    const QString waiting = texte(370) + QStringLiteral("300 ") + texte(369);
    FensterTimedPleaseWait& wait = FensterTimedPleaseWait::instance();
    EXPECT_TRUE(wait.isVisible());
    EXPECT_EQ(wait.StaticTextReason->text(), waiting);
    EXPECT_EQ(wait.PushButtonCancel->text(), texte(319));
    EXPECT_EQ(wait.ProgressBar1->maximum(), 1505);
    EXPECT_TRUE(window.arrows);
    EXPECT_EQ(window.popup.rows.first(), waiting);
    EXPECT_EQ(window.popup.selected, 0);
    grab(wait, QStringLiteral("operator-list-please-wait"));

    ASSERT_TRUE(runUntil([&] { return !window.popup.rows.isEmpty() && window.popup.rows.first() == texte(399); }, 20000));
    EXPECT_EQ(received().mid(0, 2), (QStringList {QStringLiteral("AT+cops=0"), QStringLiteral("AT+cops=?")}));
    EXPECT_EQ(window.popup.rows.last(), texte(390));
    const QString sfr = rowOf(QStringLiteral("20810"));
    const QString orange = rowOf(QStringLiteral("20801"));
    ASSERT_FALSE(sfr.isEmpty()) << window.popup.rows.join(u'|').toStdString();
    ASSERT_FALSE(orange.isEmpty());
    EXPECT_TRUE(sfr.startsWith(u'[' + texte(389) + QStringLiteral("] ")));
    EXPECT_LT(window.popup.rows.indexOf(sfr), window.popup.rows.indexOf(orange));
    EXPECT_EQ(window.popup.rows.count(sfr), 1);
    EXPECT_EQ(window.popup.rows.count(orange), 1);
    EXPECT_TRUE(rowOf(QStringLiteral("20820")).isEmpty());
    EXPECT_FALSE(window.arrows);
    EXPECT_FALSE(wait.isVisible());

    auto record = std::make_shared<klConnectionInfo>();
    record->SimCardIMI = QStringLiteral("262025550001111");
    record->manualSelectedNetwork = kStateToSet + QStringLiteral("20810");
    window.record = record;
    EngineClock::setTimeScale(kSetSequenceScale);
    selection->setActiveNetwork(sfr);
    EXPECT_TRUE(GlobalsAndUtils::OPS_Manually);
    EXPECT_EQ(GlobalsAndUtils::OPS_Manually_Info, QStringLiteral("1"));
    EXPECT_TRUE(window.inProgress);
    EXPECT_EQ(wait.StaticTextReason->text(), texte(368) + QStringLiteral("100 ") + texte(369));
    grab(wait, QStringLiteral("operator-set-please-wait"));
    ASSERT_TRUE(runUntil([&] { return !window.stored.isEmpty(); }, 20000));
    runFor(50);

    const QStringList sent = received();
    const qsizetype set = sent.indexOf(QStringLiteral("AT+COPS=1,2,\"20810\";+cops?"));
    ASSERT_GT(set, 2) << sent.join(u'|').toStdString();
    EXPECT_EQ(sent[set - 1], QStringLiteral("AT"));
    EXPECT_EQ(window.storedValues, QStringList {QStringLiteral("20810")});
    EXPECT_EQ(window.popup.rows, (QStringList {sfr, orange, texte(390), texte(395)}));
    EXPECT_EQ(window.popup.selected, 0);
    EXPECT_FALSE(window.inProgress);
    EXPECT_FALSE(window.arrows);
    EXPECT_FALSE(wait.isVisible());
    EXPECT_EQ(dialogs.tryAgainAsked + dialogs.retryAsked, 0);
}

// A family that answers one operator a line.
TEST_F(SequenceTest, OneOperatorPerLineIsListed)
{
    EngineClock::setTimeScale(0.01);
    const QJsonArray lines {QStringLiteral("+COPS: (2,\"Orange F\",\"Orange\",\"20801\",2)"),
                            QStringLiteral("+COPS: (1,\"F SFR\",\"SFR\",\"20810\",2)"),
                            QStringLiteral("+COPS: (0,1,2,3,4),(0,1,2)"), QString()};
    startRoamingSim({}, QJsonArray {QJsonObject {{QStringLiteral("command"), QStringLiteral("+COPS=?")},
                                                 {QStringLiteral("reply"), lines}}});
    GlobalsAndUtils::ModemTyp = 6;
    window.popup = PopupRows {{texte(374)}, 0};
    selection->getReachableNetworks(false);
    ASSERT_TRUE(runUntil([&] { return !window.popup.rows.isEmpty() && window.popup.rows.first() == texte(399); }, 20000));
    EXPECT_FALSE(rowOf(QStringLiteral("20801")).isEmpty()) << window.popup.rows.join(u'|').toStdString();
    EXPECT_FALSE(rowOf(QStringLiteral("20810")).isEmpty());
    EXPECT_EQ(dialogs.tryAgainAsked, 0);
}

TEST_F(SequenceTest, RefusedSetAsksHowToGoOn)
{
    EngineClock::setTimeScale(kSetSequenceScale);
    startRoamingSim();
    auto record = std::make_shared<klConnectionInfo>();
    record->manualSelectedNetwork = kStateToSet + QStringLiteral("20810");
    window.record = record;
    const PopupRows before {{QStringLiteral("[Network] 20810")}, 0};
    window.popup = before;
    const QString refused = QStringLiteral("OK\r\nAT+COPS=1,2,\"20810\";+cops?\r\r\n");

    dialogs.retry = {3};
    klCopsSetReplyHandler(selection.get()).handleStateResult(refused);
    EXPECT_FALSE(window.roamingPref);
    EXPECT_EQ(window.popup, before);
    EXPECT_FALSE(window.inProgress);

    // Try again sets the same operator, once the handler has returned.
    window.roamingPref = true;
    dialogs.retry = {2};
    klCopsSetReplyHandler(selection.get()).handleStateResult(refused);
    EXPECT_TRUE(window.roamingPref);
    EXPECT_EQ(countReceived(QStringLiteral("AT+COPS=1,2,\"20810\";+cops?")), 0);
    ASSERT_TRUE(runUntil([&] { return !window.stored.isEmpty(); }, 20000));
    EXPECT_EQ(countReceived(QStringLiteral("AT+COPS=1,2,\"20810\";+cops?")), 1);
    EXPECT_EQ(dialogs.retryAsked, 2);

    // Abort and the close box change nothing.
    for (int answer : {1, 0}) {
        dialogs.retry = {answer};
        window.popup = before;
        klCopsSetReplyHandler(selection.get()).handleStateResult(refused);
        runFor(50);
        EXPECT_TRUE(window.roamingPref);
        EXPECT_EQ(window.popup, before);
    }
    EXPECT_EQ(countReceived(QStringLiteral("AT+COPS=1,2,\"20810\";+cops?")), 1);
}

TEST_F(SequenceTest, SilentListEndsInTheTryAgainQuestion)
{
    EngineClock::setTimeScale(0.005);
    startRoamingSim(QJsonArray {QJsonObject {{QStringLiteral("command"), QStringLiteral("+COPS=?")},
                                             {QStringLiteral("kind"), QStringLiteral("silence")}}});
    // A waiting row left by an earlier list goes too.
    const QString earlier = texte(370) + QStringLiteral("300 ") + texte(369);
    window.popup = PopupRows {{earlier, QStringLiteral("X")}, 1};
    dialogs.tryAgain = {false};
    selection->getReachableNetworks();
    ASSERT_TRUE(runUntil([&] { return dialogs.tryAgainAsked == 1; }, 20000));
    EXPECT_EQ(window.popup.rows, QStringList {QStringLiteral("X")});
    EXPECT_FALSE(window.arrows);
    EXPECT_GE(countReceived(QStringLiteral("AT+cops=?")), 2);
    const int sent = int(received().size());
    runFor(300);
    EXPECT_EQ(int(received().size()), sent) << "nothing is sent after the stop time";

    // With Try again the list starts anew.
    dialogs.tryAgain = {true};
    selection->getReachableNetworks(true);
    EXPECT_EQ(dialogs.tryAgainAsked, 2);
    EXPECT_TRUE(window.arrows);
    EXPECT_TRUE(window.popup.rows.first().startsWith(texte(370)));
}

TEST_F(SequenceTest, SetAnsweredWithErrorRepeatsThenStops)
{
    // Periods long enough that the first command's OK arrives within its own period.
    EngineClock::setTimeScale(0.05);
    startRoamingSim();
    window.popup = PopupRows {{QStringLiteral("[Network] 20899"), texte(390)}, 0};
    selection->setActiveNetwork(QStringLiteral("[Network] 20899"));
    EXPECT_EQ(window.popup.rows.size(), 3) << "an empty first row while the set runs";
    EXPECT_EQ(window.popup.selected, 1);
    const QString command = QStringLiteral("AT+COPS=1,2,\"20899\";+cops?");
    ASSERT_TRUE(runUntil([&] { return !window.inProgress; }, 20000));
    EXPECT_EQ(countReceived(command), 3);
    EXPECT_FALSE(window.arrows) << "the popup answers the user again";
    runFor(1000);
    EXPECT_EQ(countReceived(command), 3);
    EXPECT_EQ(dialogs.retryAsked, 0);
}

TEST_F(SequenceTest, AutomaticSelectionShowsTheNetworkOperatorFirst)
{
    EngineClock::setTimeScale(kSetSequenceScale);
    startRoamingSim();
    GlobalsAndUtils::ModemTyp = 14;  // asks for numeric operator IDs
    window.popup = PopupRows {{QStringLiteral("[Network] 20810"), texte(375)}, 0};
    selection->setActiveNetworkToAutomatic();
    EXPECT_EQ(FensterTimedPleaseWait::instance().StaticTextReason->text(), texte(371) + QStringLiteral("100 ") + texte(369));
    ASSERT_TRUE(runUntil([&] { return !window.inProgress; }, 20000));
    EXPECT_TRUE(received().contains(QStringLiteral("AT+COPS=0;+COPS=3,2;+cops?")));
    ASSERT_EQ(window.popup.rows.size(), 3);
    EXPECT_TRUE(window.popup.rows.first().endsWith(QStringLiteral("[ID: 20801]"))) << window.popup.rows.first().toStdString();
    EXPECT_EQ(window.popup.rows.last(), texte(390));
    EXPECT_EQ(window.popup.selected, 0);
    EXPECT_FALSE(GlobalsAndUtils::OPS_Manually);
}

TEST_F(SequenceTest, RowsWithoutAnOperatorIdStartNothing)
{
    for (const QString& r : {texte(390), QStringLiteral("[Network] * [ID: ]"), QStringLiteral("[Network] * [ID: 1]")}) {
        selection->setActiveNetwork(r);
        EXPECT_FALSE(selection->mStateControlerDail()) << r.toStdString();
        EXPECT_FALSE(FensterTimedPleaseWait::exists());
        EXPECT_FALSE(window.inProgress);
    }
    dialogs.tryAgain = {false};
    selection->getReachableNetworks(true);
    EXPECT_FALSE(selection->mStateControlerDail());
    EXPECT_FALSE(window.arrows);
}

}  // namespace
}  // namespace cvl::testing
