// The mode table, the device's selectable modes and the protocol list window.
#include "phase_fixture.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

QList<int> modesOf(const QStringList& entries)
{
    QList<int> out;
    for (const QString& e : entries)
        out.append(e.section(u';', 1, 1).toInt());
    return out;
}

TEST(ModeTable, RowsAndTheFamilyGprsCaption)
{
    EXPECT_EQ(transmission::tableRow(4, 6), QStringLiteral("04;07;ISDN (V.110) • (1+1) max. 14.4 kbps Down / max. 14.4 kbps Up"));
    EXPECT_EQ(transmission::tableRow(17, 6), QStringLiteral("17;17;GPRS • (4+1) max. 52,8 kbps Down / max. 13,2 kbps Up"));
    for (int family : {5, 10})
        EXPECT_EQ(transmission::modeCaption(17, family), QStringLiteral("GPRS • (4+2) max. 52.8 kbps Down / max. 26.4 kbps Up"));
    EXPECT_TRUE(transmission::modeCaption(18, 6).isEmpty());
    // Every place of the displayed list is taken once.
    QList<int> places;
    for (int m = 0; m < transmission::kTableModes; ++m)
        places.append(transmission::modePosition(m));
    std::sort(places.begin(), places.end());
    for (int i = 0; i < transmission::kTableModes; ++i)
        EXPECT_EQ(places[i], i);
}

TEST(ModeTable, ConfigIndexListOverIndexLists)
{
    struct Row {
        const char* list;
        int family;
        QList<int> modes;
    } rows[] = {
        {"0;10;17", 6, {0, 10, 17}},
        {"0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17", 6, {0, 1, 2, 3, 11, 12, 10, 4, 5, 6, 13, 14, 7, 8, 9, 15, 16, 17}},
        {"17;18;", 6, {17}},
        {"", 6, {0}},                 // an empty field counts as 0
        {"17;0", 6, {17}},            // out of order: nothing after the step down
        {"0;0;17", 6, {0}},           // a repeat stops the walk
        {"0;1;2;3;4;5;6;7;8;9;10", 6, {0, 1, 2, 3, 10, 4, 5, 6, 7, 8, 9}},  // circuit modes only
        {"4;11", 6, {11, 4}},
        {"18", 6, {}},
        {"0;10;17;18", 6, {0, 10, 17}},
        {"x;17", 6, {0, 17}},         // a field without a number counts as 0
        {"5abc;17", 6, {5, 17}},      // the leading number of a field
    };
    for (const Row& r : rows) {
        index_list = QString::fromUtf8(r.list);
        ModemTyp = r.family;
        Param_Select = {QStringLiteral("stale")};
        Config_Index_List();
        EXPECT_EQ(modesOf(Param_Select), r.modes) << r.list;
        EXPECT_EQ(Param_Select_Shadow, Param_Select) << r.list;
        ASSERT_EQ(Param_Array.size(), 18);
        EXPECT_EQ(Param_Array[17], transmission::tableRow(17, r.family));
        for (const QString& e : Param_Select)
            EXPECT_TRUE(e.endsWith(u';')) << e.toStdString();
    }
    index_list = QStringLiteral("0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17");
    ModemTyp = 10;
    Config_Index_List();
    EXPECT_EQ(Param_Select.last(), QStringLiteral("17;17;GPRS • (4+2) max. 52.8 kbps Down / max. 26.4 kbps Up;"));
}

class ProtocolListTest : public TransmissionTest {
protected:
    void SetUp() override
    {
        TransmissionTest::SetUp();
        ModemTyp = 6;
        FirstRun = 0;
        Status = 99;
        ModemInitialisiert = 1;
    }
    void deviceModes(const QString& list)
    {
        index_list = list;
        Config_Index_List();
    }
    QStringList rows()
    {
        QStringList out;
        for (int i = 0; i < Fenster7().ListCount(); ++i)
            out.append(Fenster7().Cell(i));
        return out;
    }
};

TEST_F(ProtocolListTest, ActivationFillsTheListOnceInDisplayOrderAndShowsIt)
{
    deviceModes(QStringLiteral("4;11"));
    Fenster7().Event_Activate();
    EXPECT_EQ(rows(), (QStringList{transmission::modeCaption(11, 6), transmission::modeCaption(4, 6)}));
    EXPECT_EQ(Fenster7().Heading(), texte(160));
    EXPECT_EQ(Fenster7().closeCaption(), texte(319));
    EXPECT_TRUE(Fenster7().Visible());

    // A later identification does not change the rows already shown.
    deviceModes(QStringLiteral("0;10;17"));
    Fenster7().Event_Activate();
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(transmission->initEnds, 0) << "showing the list sends nothing";
}

TEST_F(ProtocolListTest, ChoosingARowMakesItsModeTheOneInForceAndSendsIt)
{
    startSim(acceptingModem());
    writeSettings(false, QString());
    FirstRun = 0;
    Sichernsettings = 1;
    deviceModes(QStringLiteral("0;10;17"));
    UebertragungsparameterIndex = 17;
    Fenster7().Event_Activate();
    EXPECT_EQ(rows(), (QStringList{transmission::modeCaption(0, 6), transmission::modeCaption(10, 6), transmission::modeCaption(17, 6)}));
    EXPECT_EQ(Fenster7().mn_UebertragungsparameterIndex, 17);
    MainWindow().ChasingArrows1(1).setVisible(true);

    Fenster7().ListBox1_Change(1);
    EXPECT_EQ(UebertragungsparameterIndex_Store, 17);
    EXPECT_EQ(UebertragungsparameterIndex, 10);
    EXPECT_EQ(EinstellungHSCSDUebertragungsart, 10);
    EXPECT_FALSE(Expert_Selected);
    EXPECT_EQ(settingsValue(QStringLiteral("Status2")), QStringLiteral("10")) << "first run over: the settings file is written";
    EXPECT_FALSE(MainWindow().ChasingArrows1(1).Visible());
    EXPECT_EQ(MainWindow().control(QStringLiteral("StaticTextProtokoll")).Text(), QStringLiteral("Mode 10"));
    EXPECT_EQ(transmission->initEnds, 1);
    EXPECT_FALSE(fenster7Exists()) << "a choice closes the window";
    EXPECT_EQ(Communication::GetBefehl(), 6);
    ASSERT_TRUE(runUntil([&] { return sends(QStringLiteral("+CBST=71,0,1")) == 1; }));

    // The window comes back empty and fills again.
    Fenster7().Event_Activate();
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(ProtocolListTest, ADeselectionOnlyClosesTheWindow)
{
    deviceModes(QStringLiteral("0;10;17"));
    UebertragungsparameterIndex = 17;
    Fenster7().Event_Activate();
    Fenster7().ListBox1_Change(-1);
    EXPECT_FALSE(fenster7Exists());
    EXPECT_EQ(UebertragungsparameterIndex, 17);
    EXPECT_EQ(transmission->initEnds, 0);
}

TEST_F(ProtocolListTest, TheCloseButtonSelectsOnlyAModeWithItsOwnButton)
{
    deviceModes(QStringLiteral("0;10;12;17"));
    MainWindow().ChasingArrows1(1).setVisible(true);
    for (int mode : {17, 12}) {
        MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), 17).setValue(0);
        UebertragungsparameterIndex = mode;
        Fenster7().Event_Activate();
        Fenster7().PushButtonClose_Action();
        EXPECT_FALSE(Fenster7().Visible());
        EXPECT_EQ(MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), 17).Value(), mode == 17 ? 1 : 0) << mode;
        EXPECT_EQ(MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), 12).Value(), 0) << "no button of its own";
        EXPECT_EQ(rows().size(), 4) << "the hidden window keeps its rows";
    }
    EXPECT_TRUE(MainWindow().ChasingArrows1(1).Visible()) << "only a choice hides the busy indicator";
    EXPECT_EQ(UebertragungsparameterIndex, 12);
}

TEST_F(ProtocolListTest, WithoutASelectableModeThePhaseRunsAtOnce)
{
    startSim(acceptingModem());
    // During the first pass with a caption the builder is not run again.
    FirstRun = 1;
    Anzeige = QStringLiteral("Built before");
    deviceModes(QStringLiteral("18"));
    UebertragungsparameterIndex = 18;
    Get_Index_List();
    EXPECT_FALSE(Fenster7().Visible());
    EXPECT_EQ(transmission->builtModes.size(), 1) << "built once, by step 1 of the phase only";
    EXPECT_EQ(transmission->initEnds, 1);
    EXPECT_EQ(MainWindow().control(QStringLiteral("StaticTextProtokoll")).Text(), QStringLiteral("Built before"));
}

}  // namespace
}  // namespace cvl::testing
