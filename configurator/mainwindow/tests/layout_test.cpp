// The main window as its layout table builds it: every control by name and index with its
// geometry and start state, the tabs, the controls held by other controls, the timer.
#include "mainwindow_fixture.h"

#include "cvl/modulutils.h"

#include <QMenuBar>
#include <QTabWidget>

namespace cvl::testing {
namespace {

struct Expected {
    const char* name;
    int index;
    int left, top, width, height;
    bool shown, enabled;
    int tab;
};

// In creation order.
const Expected kControls[] = {
    {"Canvas2", -1, 183, 125, 360, 20, true, true, 0},
    {"ChasingArrowsRoomer", -1, 218, 125, 16, 16, false, true, 0},
    {"PopupMenuActiveNetworkData", -1, 246, 125, 290, 20, false, true, 0},
    {"TabPanel1", -1, 15, 193, 663, 322, true, true, 0},
    {"Label_HSCSD", -1, 38, 319, 520, 20, false, true, 1},
    {"ButtonUebertragungsart1", 17, 38, 274, 350, 20, true, false, 1},
    {"ButtonUebertragungsart1", 18, 38, 244, 350, 20, false, false, 1},
    {"Separator3", -1, 38, 338, 618, 9, false, true, 1},
    {"ButtonUebertragungsart1", 6, 38, 374, 350, 20, false, false, 1},
    {"ButtonUebertragungsart1", 5, 38, 351, 350, 20, false, false, 1},
    {"ButtonUebertragungsart1", 0, 38, 471, 285, 20, false, false, 1},
    {"Separator4", -1, 38, 449, 618, 4, false, true, 1},
    {"CheckBoxAutoPIN", -1, 352, 254, 80, 20, true, true, 2},
    {"StaticTextAutoPIN", -1, 32, 254, 300, 20, true, true, 2},
    {"StaticTextA1", -1, 47, 247, 300, 20, true, true, 4},
    {"Separator7", -1, 48, 377, 577, 4, true, true, 4},
    {"StaticTextAboutTabAdress1Field2", -1, 47, 299, 291, 49, true, true, 4},
    {"StaticTextOperatorSelect", -1, 32, 279, 300, 20, true, true, 2},
    {"StaticTextSupportZ1", -1, 48, 249, 482, 33, true, true, 3},
    {"Label_Firmwareversion", -1, 47, 389, 182, 20, true, true, 3},
    {"Separator8", -1, 47, 332, 580, 4, true, true, 3},
    {"Label_IMEI", -1, 47, 459, 230, 20, false, true, 3},
    {"Label_Programmversion", -1, 47, 364, 161, 20, true, true, 3},
    {"Separator2", -1, 48, 439, 580, 1, false, true, 3},
    {"Label_GPRS", -1, 57, 244, 520, 20, false, true, 1},
    {"Label_GSM", -1, 38, 461, 520, 20, false, false, 1},
    {"StaticTextProgrammversion", -1, 239, 364, 390, 20, true, true, 3},
    {"StaticTextFirmwareversion", -1, 239, 391, 390, 20, true, true, 3},
    {"Label_Port", -1, 47, 339, 161, 20, true, true, 3},
    {"StaticTextPort", -1, 239, 339, 390, 20, true, true, 3},
    {"ButtonExpertenModus", -1, 38, 418, 241, 20, false, false, 1},
    {"StaticTextSupportZ2", -1, 47, 294, 388, 33, true, true, 3},
    {"StaticTextCreatedBy", -1, 47, 392, 550, 20, true, true, 4},
    {"StaticTextAboutTabAdress1Field1", -1, 47, 273, 415, 20, true, true, 4},
    {"StaticTextAboutTabAdress1Field3", -1, 47, 355, 300, 20, true, true, 4},
    {"CheckBoxVPN", -1, 352, 304, 36, 20, true, true, 2},
    {"StaticTextVPN", -1, 32, 304, 300, 20, true, true, 2},
    {"CheckBoxRoamingPref", -1, 352, 329, 133, 20, false, true, 2},
    {"StaticTextRoamingPref", -1, 32, 329, 300, 20, false, true, 2},
    {"staticTextImei", -1, 294, 459, 163, 21, false, true, 3},
    {"StaticTextHomeNetworkSim", -1, 47, 410, 161, 20, false, true, 3},
    {"StaticTextHomeNetworkSimData", -1, 239, 410, 390, 20, true, true, 3},
    {"StaticTextAboutTabAdress2Field1", -1, 47, 393, 500, 19, false, true, 4},
    {"StaticTextAboutTabAdress2Field2", -1, 48, 419, 299, 50, false, true, 4},
    {"StaticTextAboutTabAdress2Field3", -1, 50, 478, 297, 20, false, true, 4},
    {"PopupMenuDistriCountry", -1, 177, 286, 345, 21, false, false, 3},
    {"CheckBoxPort_Manually", -1, 353, 366, 133, 20, false, true, 2},
    {"Separator9", -1, 38, 400, 618, 4, false, true, 1},
    {"EditFieldTerminaloutput", -1, 197, 392, 409, 110, false, true, 4},
    {"Blindlabel", -1, 150, 461, 100, 20, false, true, 4},
    {"pushButtonSelectNetwork", -1, 406, 279, 149, 20, false, true, 2},
    {"CanvasImageAbout", -1, 388, 244, 23, 20, true, true, 4},
    {"CheckBoxOPS_Manually", -1, 352, 279, 24, 20, true, true, 2},
    {"ButtonVPNEdit", -1, 406, 304, 113, 20, true, false, 2},
    {"ButtonUebertragungsart1", 19, 38, 306, 350, 20, false, false, 1},
    {"Label_Geraet", -1, 20, 25, 180, 20, true, true, 0},
    {"Label_Signalqualitaet", -1, 20, 75, 180, 20, true, true, 0},
    {"Separator1", -1, 32, 171, 652, 4, true, true, 0},
    {"Label_ConnectionSettings", -1, 20, 100, 200, 20, true, true, 0},
    {"ChasingArrows1", 3, 204, 100, 16, 16, false, true, 0},
    {"Label_Protokoll", -1, 20, 50, 180, 20, true, true, 0},
    {"StaticTextModemstatus", -1, 238, 23, 290, 20, true, true, 0},
    {"StaticTextSendeQualitaet", -1, 474, 75, 85, 20, true, true, 0},
    {"StaticTextProtokoll", -1, 238, 48, 290, 20, true, true, 0},
    {"PushButtonCloseLow", -1, 456, 527, 100, 23, false, false, 0},
    {"DisclosureTriangleMinimize", -1, 15, 168, 12, 12, true, true, 0},
    {"ChasingArrows1", 0, 218, 25, 16, 16, false, true, 0},
    {"ChasingArrows1", 1, 218, 50, 16, 16, false, true, 0},
    {"ChasingArrows1", 2, 218, 75, 16, 16, false, true, 0},
    {"Timer1", -1, 0, 0, 0, 0, true, true, 0},
    {"StaticTextStatusLineLow", -1, 35, 528, 520, 21, false, true, 0},
    {"PopupMenuConnectionSettingsData", -1, 222, 100, 290, 20, false, true, 0},
    {"StaticTextActiveNetwork", -1, 20, 125, 180, 20, false, true, 0},
    {"StaticTextConnectionSettingsData", -1, 240, 100, 290, 20, false, true, 0},
    {"PushButtonConnectLow", -1, 579, 528, 100, 23, true, false, 0},
    {"PushButtonConnectHigh", -1, 598, 131, 80, 20, false, false, 0},
    {"StaticTextStatusLineHigh", -1, 21, 184, 650, 19, false, true, 0},
    {"ProgressBarSignalQuality", -1, 238, 80, 200, 15, false, true, 0},
    {"CanvasMainLogo", -1, 601, 25, 70, 68, true, true, 0},
    {"GroupBox1", -1, 599, 24, 73, 70, true, true, 0},
    {"bevelButtonBrandConnectLow", -1, 345, 527, 100, 23, false, false, 0},
};

using LayoutTest = MainWindowFixture;

TEST_F(LayoutTest, EveryControlIsBuiltInOrderAtItsPlaceInItsStartState)
{
    ASSERT_EQ(std::size(kControls), 81u);
    const auto& built = window().controls();
    ASSERT_EQ(built.size(), 81u);
    for (size_t i = 0; i < std::size(kControls); ++i) {
        const Expected& e = kControls[i];
        SCOPED_TRACE(std::string(e.name) + "(" + std::to_string(e.index) + ")");
        RuntimeControl& control = c(e.name, e.index);
        EXPECT_EQ(built[i].get(), &control) << "creation order";
        EXPECT_EQ(control.record().order, int(i + 1));
        EXPECT_EQ(control.Visible(), e.shown);
        EXPECT_EQ(control.Enabled(), e.enabled);
        EXPECT_EQ(control.record().tab, e.tab);
        if (control.cls() == ControlClass::Timer)
            continue;
        EXPECT_EQ(QRect(control.Left(), control.Top(), control.Width(), control.Height()),
                  QRect(e.left, e.top, e.width, e.height));
        EXPECT_EQ(control.widget()->geometry(), QRect(e.left, e.top, e.width, e.height));
        EXPECT_EQ(control.widget()->objectName(),
                  e.index < 0 ? QString::fromLatin1(e.name) : QStringLiteral("%1_%2").arg(QString::fromLatin1(e.name)).arg(e.index));
        EXPECT_EQ(control.widget()->isEnabled(), e.enabled);
    }
    EXPECT_EQ(window().Width(), 699);
    EXPECT_EQ(window().Height(), 560);
    EXPECT_EQ(window().Title(), QStringLiteral("CVL Configurator"));
    EXPECT_EQ(window().widget()->menuBar(), Menu());
}

TEST_F(LayoutTest, ArraysAnswerOnlyTheirIndexesAndUnknownNamesNone)
{
    EXPECT_EQ(c("ButtonUebertragungsart1", 17).Caption(), QStringLiteral("GPRS"));
    for (int index : {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20})
        EXPECT_EQ(window().RuntimeWindowControlByNameIndex(QStringLiteral("ButtonUebertragungsart1"), index), nullptr) << index;
    EXPECT_EQ(window().RuntimeWindowControlByNameIndex(QStringLiteral("ChasingArrows1"), 4), nullptr);
    EXPECT_EQ(window().RuntimeWindowControlByName(QStringLiteral("NoSuchControl")), nullptr);
    EXPECT_THROW(window().control(QStringLiteral("ButtonUebertragungsart1"), 7), NilObjectException);
    EXPECT_THROW(window().control(QStringLiteral("NoSuchControl")), NilObjectException);
    EXPECT_THROW(window().ChasingArrows1(4), NilObjectException);
}

TEST_F(LayoutTest, TheTabPanelShowsOneTabsControlsAtATime)
{
    show();
    EXPECT_EQ(c("TabPanel1").Value(), 0);
    auto tabOf = [](const Expected& e) { return e.tab; };
    auto check = [&](int shownTab) {
        for (const Expected& e : kControls) {
            if (std::string_view(e.name) == "Timer1")
                continue;
            SCOPED_TRACE(std::string(e.name) + "(" + std::to_string(e.index) + ") with tab " + std::to_string(shownTab));
            const bool expected = e.shown && (tabOf(e) == 0 || tabOf(e) == shownTab) &&
                                  std::string_view(e.name) != "ChasingArrowsRoomer" && std::string_view(e.name) != "PopupMenuActiveNetworkData";
            EXPECT_EQ(c(e.name, e.index).widget()->isVisible(), expected);
        }
    };
    check(1);
    auto* tabs = qobject_cast<QTabWidget*>(c("TabPanel1").widget());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("\u00dcber"));
    screenshot(*window().widget(), QStringLiteral("fenster6-layout-tab1"));
    c("TabPanel1").setValue(3);
    check(4);
    screenshot(*window().widget(), QStringLiteral("fenster6-layout-about"));
    window().widget()->hide();
}

TEST_F(LayoutTest, ControlsHeldByOtherControlsUseWindowCoordinatesAndFollowThem)
{
    EXPECT_EQ(c("ChasingArrowsRoomer").record().parent, std::string_view("Canvas2"));
    EXPECT_EQ(c("PopupMenuActiveNetworkData").Left(), 246);
    EXPECT_EQ(c("PopupMenuActiveNetworkData").Top(), 125);
    EXPECT_EQ(c("ChasingArrows1", 3).Left(), 204);
    EXPECT_EQ(c("ChasingArrows1", 3).Top(), 100);
    c("ChasingArrows1", 3).setVisible(true);
    EXPECT_TRUE(seen("ChasingArrows1", 3));
    c("Label_ConnectionSettings").setVisible(false);
    EXPECT_FALSE(seen("ChasingArrows1", 3));
    c("PopupMenuActiveNetworkData").setVisible(true);
    EXPECT_TRUE(seen("PopupMenuActiveNetworkData"));
    c("Canvas2").setVisible(false);
    EXPECT_FALSE(seen("PopupMenuActiveNetworkData"));
}

TEST_F(LayoutTest, StartValuesOfTheTimerThePopupsAndTheTriangle)
{
    RuntimeControl& timer = c("Timer1");
    EXPECT_EQ(timer.Mode(), 0);
    EXPECT_EQ(timer.Period(), 1000);
    EXPECT_EQ(timer.widget(), nullptr);

    RuntimeControl& active = c("PopupMenuActiveNetworkData");
    ASSERT_EQ(active.ListCount(), 2) << "the design row and the row the opening adds";
    EXPECT_EQ(active.List(0), QStringLiteral("Active network** "));
    EXPECT_EQ(active.List(1), GlobalsAndUtils::texte(374));
    EXPECT_EQ(active.ListIndex(), 0);
    RuntimeControl& settings = c("PopupMenuConnectionSettingsData");
    EXPECT_EQ(settings.ListCount(), 2);
    EXPECT_EQ(settings.List(1), QStringLiteral("Manual selection**"));
    EXPECT_EQ(c("PopupMenuDistriCountry").ListCount(), 0);
    EXPECT_EQ(c("DisclosureTriangleMinimize").Value(), 1);
    EXPECT_EQ(c("ProgressBarSignalQuality").Value(), 0);
    EXPECT_FALSE(c("CanvasMainLogo").Backdrop().isNull()) << "the logo from the start";
    EXPECT_TRUE(c("Label_Geraet").Text().isEmpty());
    EXPECT_TRUE(c("Label_Geraet").widget()->font().bold());
    EXPECT_EQ(c("PushButtonConnectHigh").widget()->font().pixelSize(), 10);
    EXPECT_EQ(c("bevelButtonBrandConnectLow").widget()->focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace cvl::testing
