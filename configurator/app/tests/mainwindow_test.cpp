// The main window as the identification and the core use it: captions and fonts, the
// compact form, and the controls the completion of the parameter set sets.
#include "app_fixture.h"

#include "hooks.h"

#include "cvl/editions.h"
#include "cvl/hostwindow.h"
#include "cvl/inifiles.h"
#include "cvl/klphone.h"
#include "cvl/modemparameters.h"
#include "cvl/modulutils.h"
#include "cvl/operatordialogs.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace cvl::testing {
namespace {

using GlobalsAndUtils::texte;

// Differs from the system font's family, so a label that keeps it was not touched and one that
// loses it was.
const QString kTestFamily = QStringLiteral("CVL Test Serif");

// Works on the laid-out window without a full run: tests set globals and controls, call one step
// of the program and read the controls back.
class MainWindowTest : public AppTest {
protected:
    // Base set-up comes first, then the folders, and the language last, once the resource manager
    // is in place. Language 2 is the one the caption tests call English.
    void SetUp() override
    {
        AppTest::SetUp();
        GlobalsAndUtils::setFolders();
        DialupNetwork::Make_Shortcuts();
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
    }

    MainWindow6& window() { return mainWindow6(); }
    // Element 0 of a control array is a real element, so "no index" is any negative number and not
    // zero.
    RuntimeControl& control(const char* name, int index = -1)
    {
        return index < 0 ? window().control(QString::fromLatin1(name)) : window().control(QString::fromLatin1(name), index);
    }
    QWidget* widget(const char* name, int index = -1)
    {
        return index < 0 ? window().control(QString::fromLatin1(name)).widget()
                         : window().control(QString::fromLatin1(name), index).widget();
    }
    // Latin-1 maps each byte to one character, so the carriage returns that end the lines stay
    // visible to the checks.
    QString settingsText() const { return QString::fromLatin1(readFile(IniFiles::settingsFilePath())); }
};

// What Make_Caption_TextFont leaves on one control: the caption is prefix, text and suffix, and
// the font flag tells whether the family becomes the system's. Number 0 means that the caption
// stays as it was.
struct CaptionRow {
    const char* name;
    int index;     // -1: not an array element
    int number;    // text number, 0: no text
    const char* prefix;
    const char* suffix;
    bool font;
};

// Element 5 of ButtonUebertragungsart1, for example, has to read "HSCSD " followed by text 147.
// Label_Geraet has to stay the first row, because the language test compares it with the first
// caption it collected.
const CaptionRow kCaptions[] = {
    {"Label_Geraet", -1, 2, "", "", true},
    {"Label_Protokoll", -1, 3, "", "", true},
    {"Label_Signalqualitaet", -1, 6, "", "", true},
    {"Label_ConnectionSettings", -1, 385, "", "", true},
    {"StaticTextActiveNetwork", -1, 386, "", "", true},
    {"StaticTextAutoPIN", -1, 10, "", "", true},
    {"StaticTextOperatorSelect", -1, 129, "", "", true},
    {"StaticTextVPN", -1, 358, "", "", true},
    {"PushButtonCloseLow", -1, 319, "", "", true},
    {"PushButtonConnectHigh", -1, 397, "", "", true},
    {"PushButtonConnectLow", -1, 397, "", "", true},
    {"StaticTextSupportZ1", -1, 138, "", "", true},
    {"StaticTextSupportZ2", -1, 139, "", "", true},
    {"Label_Firmwareversion", -1, 140, "", "", true},
    {"Label_Programmversion", -1, 141, "", "", true},
    {"Label_Port", -1, 142, "", "", true},
    {"Label_GPRS", -1, 144, "GPRS (", " General Packet Radio System)", true},
    {"Label_HSCSD", -1, 145, "HSCSD (", " High Speed Circuit Switched Data)", true},
    {"Label_GSM", -1, 146, "GSM (", " Global System for Mobile communication)", true},
    {"ButtonUebertragungsart1", 5, 147, "HSCSD ", "", true},
    {"ButtonUebertragungsart1", 6, 148, "HSCSD ", "", true},
    {"ButtonExpertenModus", -1, 149, "", "", true},
    {"ButtonUebertragungsart1", 0, 150, "", "", true},
    {"ButtonUebertragungsart1", 18, 800, "", "", true},
    {"ButtonUebertragungsart1", 19, 802, "", "", true},
    {"StaticTextA1", -1, 156, "", "", true},
    {"StaticTextCreatedBy", -1, 157, "", "", true},
    {"StaticTextAboutTabAdress1Field1", -1, 158, "", "", true},
    {"StaticTextAboutTabAdress1Field3", -1, 159, "", "", true},
    {"StaticTextModemstatus", -1, 30, "", "", true},
    {"StaticTextProtokoll", -1, 0, "", "", true},
    {"StaticTextSendeQualitaet", -1, 0, "", "", true},
    {"StaticTextConnectionSettingsData", -1, 0, "", "", false},
    {"ButtonUebertragungsart1", 17, 0, "", "", true},
    {"StaticTextRoamingPref", -1, 379, "", "", false},
    {"pushButtonSelectNetwork", -1, 449, "", "", false},
    {"ButtonVPNEdit", -1, 359, "", "", false},
};

TEST_F(MainWindowTest, CaptionsComeFromTheTextsAndLabelsTakeTheSystemFont)
{
    // Every control first gets a foreign family and the size 17, so the checks can tell a replaced
    // family from a kept size. Rows without a text get "design", which has to survive.
    for (const CaptionRow& row : kCaptions) {
        QWidget* w = widget(row.name, row.index);
        QFont f = w->font();
        f.setFamily(kTestFamily);
        f.setPointSize(17);
        w->setFont(f);
        if (row.number == 0)
            control(row.name, row.index).setText(QStringLiteral("design"));
    }
    // Hidden and moved away on purpose, so that the visibility and the left edge of 238 checked
    // below must come from the call.
    control("Label_ConnectionSettings").setVisible(false);
    control("StaticTextConnectionSettingsData").setLeft(300);

    GlobalsAndUtils::Make_Caption_TextFont();

    const QString systemFamily = QApplication::font().family();
    for (const CaptionRow& row : kCaptions) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.index));
        QWidget* w = widget(row.name, row.index);
        const QString expected = row.number ? QString::fromLatin1(row.prefix) + texte(row.number) + QString::fromLatin1(row.suffix)
                                            : QStringLiteral("design");
        EXPECT_EQ(control(row.name, row.index).Text(), expected);
        EXPECT_EQ(w->font().family(), row.font ? systemFamily : kTestFamily);
        // The size stays 17 in every row, also where the family was replaced.
        EXPECT_EQ(w->font().pointSize(), 17);
    }
    EXPECT_EQ(mainWindow6().widget()->windowTitle(), texte(1));
    auto* tabs = qobject_cast<QTabWidget*>(widget("TabPanel1"));
    ASSERT_NE(tabs, nullptr);
    // Text 152 is not among the tab titles: the numbers go from 151 to 153.
    EXPECT_EQ((QStringList{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2), tabs->tabText(3)}),
              (QStringList{texte(151), texte(153), texte(154), texte(155)}));
    EXPECT_EQ(Menu()->actions().first()->menu()->title(), texte(365));

    // Two empty captions would also be equal, so the text itself has to be non-empty for the
    // comparison below to say anything.
    EXPECT_FALSE(texte(397).isEmpty());
    EXPECT_EQ(control("PushButtonConnectHigh").Text(), control("PushButtonConnectLow").Text());
    EXPECT_TRUE(control("Label_ConnectionSettings").Visible());
    EXPECT_EQ(control("StaticTextConnectionSettingsData").Left(), 238);
    EXPECT_EQ(control("StaticTextModemstatus").Left(), 238);
    screenshot(*mainWindow6().widget(), QStringLiteral("fenster6-captions"));
}

// Captions are built afresh from the texts on each call; if they were built from the current
// caption, a second call would repeat prefixes such as "HSCSD ".
TEST_F(MainWindowTest, ASecondRunIsTheSameAndShowsALanguageChange)
{
    auto captions = [this] {
        QStringList out;
        for (const CaptionRow& row : kCaptions)
            out.append(control(row.name, row.index).Text());
        return out;
    };
    GlobalsAndUtils::Make_Caption_TextFont();
    const QStringList english = captions();
    GlobalsAndUtils::Make_Caption_TextFont();
    EXPECT_EQ(captions(), english);
    // Check boxes without a text of their own carry their row's label as their accessible name.
    EXPECT_EQ(widget("CheckBoxOPS_Manually")->accessibleName(), texte(129));
    EXPECT_EQ(widget("CheckBoxVPN")->accessibleName(), texte(358));
    EXPECT_EQ(widget("CheckBoxAutoPIN")->accessibleName(), texte(10));

    App().setlanguage(1);
    GlobalsAndUtils::Make_Caption_TextFont();
    EXPECT_EQ(control("Label_Geraet").Text(), texte(2));
    // Without this the test could pass with both languages giving the same text, and would not
    // show that the switch reached the window.
    EXPECT_NE(control("Label_Geraet").Text(), english.first());
    EXPECT_EQ(control("PushButtonConnectLow").Text(), texte(397));
}

TEST_F(MainWindowTest, AMissingControlEndsTheCaptionsThereAndKeepsTheRowsBefore)
{
    // Deleting the widget makes the lookup of this name fail in the middle of the sequence.
    delete widget("StaticTextVPN");
    EXPECT_THROW(GlobalsAndUtils::Make_Caption_TextFont(), NilObjectException);
    // The operator label is captioned before the VPN label and the close button after it, so the
    // first has its text and the second still has the design caption. Nothing is rolled back.
    EXPECT_EQ(control("StaticTextOperatorSelect").Text(), texte(129));
    EXPECT_EQ(control("PushButtonCloseLow").Text(), QStringLiteral("Close**")) << "the design caption stays";
}

TEST_F(MainWindowTest, TheTriangleSwitchesToTheCompactFormAndBackAndWritesEachForm)
{
    App().appPreferences = std::make_unique<appPreferences>();
    // Allows the settings to be written; the next test leaves this out and finds the file
    // unchanged.
    GlobalsAndUtils::FirstRun = 0;
    auto* low = qobject_cast<QLabel*>(widget("StaticTextStatusLineLow"));
    auto* high = qobject_cast<QLabel*>(widget("StaticTextStatusLineHigh"));
    // The program writes status through this pointer. It starts at the lower label, so the test
    // can see pointer and text move together when the form changes.
    ConfiguratorApp::setStatusLine(low);
    low->setText(QStringLiteral("Searching for the modem"));
    auto* triangle = qobject_cast<QToolButton*>(widget("DisclosureTriangleMinimize"));
    ASSERT_NE(triangle, nullptr);
    // The height as laid out. Going compact and back ends at 565, not here, so the two full
    // heights must not be taken for one value.
    EXPECT_EQ(mainWindow6().Height(), 560);

    triangle->click();
    EXPECT_EQ(mainWindow6().Height(), 205);
    EXPECT_TRUE(control("PushButtonConnectHigh").Visible());
    EXPECT_FALSE(control("PushButtonConnectLow").Visible());
    EXPECT_TRUE(control("StaticTextStatusLineHigh").Visible());
    EXPECT_FALSE(control("TabPanel1").Visible());
    EXPECT_TRUE(GlobalsAndUtils::Minimized);
    EXPECT_TRUE(GlobalsAndUtils::Minimized_Store);
    // Pointer and text both move to the upper label; otherwise later messages would go to a label
    // that the compact form hides.
    EXPECT_EQ(ConfiguratorApp::statusLine(), high);
    EXPECT_EQ(high->text(), QStringLiteral("Searching for the modem"));
    // The carriage returns on both sides pin the whole line, so neither "Minimized=10" nor a
    // longer key ending in "Minimized" could match.
    EXPECT_TRUE(settingsText().contains(QStringLiteral("\rMinimized=1\r"))) << settingsText().toStdString();
    // Shown for the screenshot; the state checked above does not depend on it.
    mainWindow6().widget()->show();
    screenshot(*mainWindow6().widget(), QStringLiteral("fenster6-compact"));

    triangle->click();
    // The way back sets its own height of 565 and swaps buttons, status line and tabs again.
    EXPECT_EQ(mainWindow6().Height(), 565);
    EXPECT_FALSE(control("PushButtonConnectHigh").Visible());
    EXPECT_TRUE(control("PushButtonConnectLow").Visible());
    EXPECT_FALSE(control("StaticTextStatusLineHigh").Visible());
    EXPECT_TRUE(control("StaticTextStatusLineLow").Visible());
    EXPECT_TRUE(control("TabPanel1").Visible());
    EXPECT_FALSE(GlobalsAndUtils::Minimized_Store);
    EXPECT_EQ(ConfiguratorApp::statusLine(), low);
    EXPECT_TRUE(settingsText().contains(QStringLiteral("\rMinimized=0\r"))) << settingsText().toStdString();
    screenshot(*mainWindow6().widget(), QStringLiteral("fenster6-full"));
}

// While start-up lasts, the new form is applied and remembered in Minimized_info, but the file is
// left alone until writing is allowed.
TEST_F(MainWindowTest, AChangeDuringStartUpLandsWithTheFirstAllowedWrite)
{
    App().appPreferences = std::make_unique<appPreferences>();
    const QString before = settingsText();
    qobject_cast<QToolButton*>(widget("DisclosureTriangleMinimize"))->click();
    EXPECT_EQ(mainWindow6().Height(), 205);
    EXPECT_EQ(GlobalsAndUtils::Minimized_info, QStringLiteral("1"));
    // Compares the complete text, so any write at all would show, not just one of this key.
    EXPECT_EQ(settingsText(), before);

    // With both flags set Write_INI returns true and saves the form remembered above, without
    // another click.
    GlobalsAndUtils::FirstRun = 0;
    GlobalsAndUtils::Sichernsettings = 1;
    ASSERT_TRUE(IniFiles::Write_INI());
    EXPECT_TRUE(settingsText().contains(QStringLiteral("\rMinimized=1\r")));
}

// A stored 1 gives the compact form and a stored 0 the full form at 565; without the line the
// window keeps its laid-out height of 560 and counts as open.
TEST_F(MainWindowTest, TheSettingsFileChoosesTheStartForm)
{
    struct Case {
        const char* line;
        int height;
        bool open;
    } cases[] = {{"Minimized=1\r", 205, false}, {"Minimized=0\r", 565, true}, {"", 560, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from a reset program. The hooks are installed again after it, and the
        // settings file is written before Read_INI reads it.
        resetAll();
        installProgramHooks();
        GlobalsAndUtils::setFolders();
        GlobalsAndUtils::Sprache = 2;
        writeFile(IniFiles::settingsFilePath(), QByteArray("[HSCSD]\rVersion=1\rStatus2=17\r") + c.line);
        ASSERT_TRUE(IniFiles::Read_INI());
        EXPECT_EQ(mainWindow6().Height(), c.height);
        EXPECT_EQ(control("DisclosureTriangleMinimize").Value() != 0, c.open);
        // The stored flag is the opposite of the triangle's value: open means not minimized.
        EXPECT_EQ(GlobalsAndUtils::Minimized_Store, !c.open);
        EXPECT_EQ(control("TabPanel1").Visible(), c.open);
    }
}

// The identification's catalogue replaced by one that writes a device of family `typ`.
class FamilyNeighbours : public ProgramProbeNeighbours {
public:
    explicit FamilyNeighbours(int typ) : m_typ(typ) {}
    // Writes the globals that a catalogue hit would leave and reports success, whatever it is
    // asked for. That lets a test choose the family number freely, without a catalogue entry for
    // it.
    bool runCatalogue(const QString&) override
    {
        using namespace GlobalsAndUtils;
        Modem_found = 1;
        ModemTyp = m_typ;
        Modem_Name = QStringLiteral("Family device");
        // The completion turns this list into the visible and enabled speed buttons.
        index_list = QStringLiteral("0;5;6;17;18;20");
        return true;
    }

private:
    int m_typ;
};

// Runs the completion of the parameter set for a maker and model as if the modem had just reported
// them, without sending a command. Results are left in the globals and in the main window.
void identify(const char* brand, const char* model)
{
    using namespace GlobalsAndUtils;
    BRAND = QString::fromLatin1(brand);
    MODEL = QString::fromLatin1(model);
    // Cleared so that a value of 1 afterwards can only come from this lookup; an unmatched maker
    // leaves it at 0.
    Modem_found = 0;
    Port_Name = QStringLiteral("01-USB02");
    // The host window that the completion configures, made without the modem session.
    auto hooks = std::move(Engine().hooks);
    // Fenster1() builds the host window on its first call, so plain hooks stand in for that
    // moment. The program's own hooks go back before the completion, which needs them to reach the
    // main window.
    Engine().hooks = std::make_unique<EngineHooks>();
    Fenster1();
    Engine().hooks = std::move(hooks);
    ProbeModem::Make_ModemParameters();
}

TEST_F(MainWindowTest, TheCompletionShowsTheDeviceAndItsCapabilities)
{
    GlobalsAndUtils::FirstRun = 1;
    identify("SAMSUNG", "SGH-Q100");  // COPS and CSQ false, modes 0;10;17
    EXPECT_EQ(control("StaticTextModemstatus").Text(), QStringLiteral("Samsung Q-100"));
    EXPECT_EQ(control("StaticTextPort").Text(), QStringLiteral("01-USB02"));
    // The three arrows belong to different steps: element 1 goes on turning while elements 0 and 2
    // are hidden.
    EXPECT_FALSE(control("ChasingArrows1", 0).Visible());
    EXPECT_TRUE(control("ChasingArrows1", 1).Visible());
    EXPECT_TRUE(control("pushButtonSelectNetwork").Visible());
    // With COPS false the box for manual operator selection is disabled and the select button
    // shown; the unmatched device below gets the reverse.
    EXPECT_FALSE(control("CheckBoxOPS_Manually").Enabled());
    EXPECT_FALSE(control("ChasingArrows1", 2).Visible());
    EXPECT_FALSE(control("StaticTextSendeQualitaet").Visible());
    EXPECT_FALSE(control("Label_Signalqualitaet").Enabled());
    for (const char* name : {"StaticTextRoamingPref", "CheckBoxRoamingPref", "PopupMenuActiveNetworkData", "ChasingArrowsRoomer"})
        EXPECT_FALSE(control(name).Visible()) << name;
    // Of the modes 0, 10 and 17 only 17 leaves a button visible, and even that one is not enabled
    // yet.
    EXPECT_TRUE(control("ButtonUebertragungsart1", 17).Visible());
    for (int index : {0, 5, 6, 18, 19})
        EXPECT_FALSE(control("ButtonUebertragungsart1", index).Visible()) << index;
    EXPECT_FALSE(control("ButtonExpertenModus").Visible());
    for (int index : {0, 5, 6, 17, 18, 19})
        EXPECT_FALSE(control("ButtonUebertragungsart1", index).Enabled()) << index;
    EXPECT_FALSE(control("ButtonExpertenModus").Enabled());
    screenshot(*mainWindow6().widget(), QStringLiteral("fenster6-identified"));

    // No maker matched: operator selection by the default COPS, signal controls untouched.
    resetAll();
    installProgramHooks();
    // Enabled beforehand, so that finding it enabled afterwards shows that the completion left it
    // alone.
    control("Label_Signalqualitaet").setEnabled(true);
    identify("NOBODY", "NOTHING");
    EXPECT_EQ(GlobalsAndUtils::Modem_found, 0);
    EXPECT_FALSE(control("pushButtonSelectNetwork").Visible());
    EXPECT_TRUE(control("CheckBoxOPS_Manually").Enabled());
    EXPECT_TRUE(control("StaticTextSendeQualitaet").Visible());
    EXPECT_TRUE(control("Label_Signalqualitaet").Enabled());
    EXPECT_FALSE(control("ButtonExpertenModus").Visible()) << "hidden as laid out; the speed buttons never show it";
}

// Family 10 keeps the network popup, and shows the roaming preference only when
// ManualRoamingPossible is "1". Family 17 hides the popup and does not show the preference even
// with that item.
TEST_F(MainWindowTest, RoamingControlsFollowTheFamilyAndTheManualRoamingSetting)
{
    struct Case {
        int typ;
        const char* manualRoaming;  // nullptr: no such item
        bool prefsShown;            // StaticTextRoamingPref and CheckBoxRoamingPref afterwards
        bool popupShown;
    } cases[] = {{10, nullptr, false, true}, {10, "1", true, true}, {17, "1", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.typ) + (c.manualRoaming ? " with the item" : " without the item"));
        resetAll();
        installProgramHooks();
        GlobalsAndUtils::setFolders();
        // New preferences for each case, so an item set by one case is absent in the next.
        App().Preferences = std::make_unique<Preferences>();
        if (c.manualRoaming)
            App().Preferences->changeItem(QStringLiteral("ManualRoamingPossible"), QString::fromLatin1(c.manualRoaming));
        setProbeNeighbours(std::make_unique<FamilyNeighbours>(c.typ));
        // Starting states are the opposite of what some case expects: the preference controls
        // begin hidden and the popup visible, so both showing and hiding have to be done by the
        // completion.
        control("StaticTextRoamingPref").setVisible(false);
        control("CheckBoxRoamingPref").setVisible(false);
        control("PopupMenuActiveNetworkData").setVisible(true);
        control("ChasingArrowsRoomer").setVisible(true);
        // Maker and model do not pick the family here; the replaced catalogue writes it.
        identify("NOKIA", "6310");
        EXPECT_EQ(control("StaticTextRoamingPref").Visible(), c.prefsShown);
        EXPECT_EQ(control("CheckBoxRoamingPref").Visible(), c.prefsShown);
        EXPECT_EQ(control("PopupMenuActiveNetworkData").Visible(), c.popupShown);
        EXPECT_EQ(control("ChasingArrowsRoomer").Visible(), c.popupShown);
        // Modes 0;5;6;17;18;20: only the packet-data buttons can show (18 and 19 keep their
        // hidden layout in this edition), none is enabled.
        EXPECT_TRUE(control("ButtonUebertragungsart1", 17).Visible());
        for (int index : {18, 19})
            EXPECT_FALSE(control("ButtonUebertragungsart1", index).Visible()) << index;
        EXPECT_FALSE(control("ButtonUebertragungsart1", 0).Visible());
        EXPECT_FALSE(control("ButtonUebertragungsart1", 19).Enabled());
    }
    // Taken out again so that the fake family does not reach later tests.
    setProbeNeighbours(nullptr);
}

// One call of CreateSpeedButtons and its outcome. The list gives one bit per mode number; the And
// mask removes bits and the Or mask adds them, separately for visible and enabled.
struct SpeedCase {
    const char* list;
    std::int32_t visibleAnd, visibleOr, enabledAnd, enabledOr;
    bool shown[6];    // elements 0, 5, 6, 17, 18, 19
    bool enabled[6];
    bool expertShown, expertEnabled;
};

TEST_F(MainWindowTest, SpeedButtonsFollowTheModeListAndTheMasks)
{
    // 1966080 is 0x1E0000, the bits 17 to 20. The list "0;10;17" gives bits 0, 10 and 17, of which
    // the mask leaves 17, so that button shows; the enabled mask 0 leaves none. In the last row
    // bit 20 alone enables element 19, so the last button goes with mode 20. Lists with and
    // without a closing semicolon are both covered.
    const SpeedCase cases[] = {
        {"0;10;17", 1966080, 0, 0, 0, {false, false, false, true, false, false}, {false, false, false, false, false, false}, false, false},
        {"0;5;6;17;18;20;", 0xFFFFFF, 0, 0xFFFFFF, 0, {false, false, false, true, false, false}, {false, true, false, true, true, true}, false, false},
        {"2;", 0xFFFFFF, 0, 0xFFFFFF, 0, {false, false, false, false, false, false}, {false, false, false, false, false, false}, false, false},
        {"", 0, 1 << 19, 0, 1 << 20, {false, false, false, false, false, false}, {false, false, false, false, false, true}, false, false},
    };
    // Translates a position in the shown and enabled arrays into the element's index: position 3
    // is element 17.
    const int elements[] = {0, 5, 6, 17, 18, 19};
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.list);
        resetAll();
        installProgramHooks();
        // Reset before each call, because some buttons keep their laid-out state and would
        // otherwise carry over from the previous case.
        Editions::CreateSpeedButtons(QString::fromLatin1(c.list), mainWindow6(), c.visibleAnd, c.visibleOr, c.enabledAnd, c.enabledOr);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(control("ButtonUebertragungsart1", elements[i]).Visible(), c.shown[i]) << elements[i];
            EXPECT_EQ(control("ButtonUebertragungsart1", elements[i]).Enabled(), c.enabled[i]) << elements[i];
        }
        EXPECT_EQ(control("ButtonExpertenModus").Visible(), c.expertShown);
        EXPECT_EQ(control("ButtonExpertenModus").Enabled(), c.expertEnabled);
    }
}

// Asks the system's stty for the line settings, which gives a view of the port apart from the
// program's own variables. An empty result after a time-out of ten seconds makes the callers'
// contains() checks fail.
QString stty(const std::string& path)
{
    QProcess p;
    p.start(QStringLiteral("stty"), {QStringLiteral("-F"), QString::fromStdString(path)});
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

TEST_F(MainWindowTest, TheActivationOpensThePortWhenTheRunGoesOnAndCanBeRepeated)
{
    // Looked up on each call, since the activation changes the caption between the checks.
    auto quitText = [] { return Menu()->findChild<QAction*>(QStringLiteral("FileQuit"))->text(); };
    // Exit status -100: no port, the menu as designed, no watchdog.
    App().quit_immediately = -100;
    mainWindow6().activate();
    EXPECT_FALSE(fenster1Exists());
    EXPECT_EQ(quitText(), QStringLiteral("Beenden"));
    // The watchdog is still unset, so the later check proves that the second activation started
    // it.
    EXPECT_EQ(Engine().mDeadlockTimer, nullptr);

    App().quit_immediately = 0;
    startSim();
    Engine().hooks = std::make_unique<EngineHooks>();  // the host window without the modem session
    using namespace GlobalsAndUtils;
    Communication::F_Tries();
    // The path has to be set before the port is configured, so that the activation opens the
    // simulator's node.
    Fenster1().Serial1(SER)->setDevicePath(QString::fromStdString(sim.path("modem")));
    Communication::F_Config_SerialPort(QString());
    // Shown first, so that the hidden window below is the work of the activation.
    mainWindow6().widget()->show();
    mainWindow6().activate();
    EXPECT_FALSE(mainWindow6().Visible()) << "hidden until the device caption is set";
    EXPECT_TRUE(Port_Open);
    EXPECT_EQ(quitText(), texte(366));
    // Compares addresses: the watchdog is the host window's own timer and not a new one.
    EXPECT_EQ(Engine().mDeadlockTimer, &Fenster1().TimerWrapMessageHandler);
    EXPECT_EQ(mainWindow6().Automatischeingestellt, 0);

    // With a device caption in place the activation leaves the window visible.
    control("Label_Geraet").setText(texte(2));
    mainWindow6().setVisible(true);
    // Repeating it keeps the port open and the same watchdog timer.
    mainWindow6().activate();
    EXPECT_TRUE(mainWindow6().Visible());
    EXPECT_TRUE(Port_Open);
    EXPECT_EQ(Engine().mDeadlockTimer, &Fenster1().TimerWrapMessageHandler);
    EXPECT_TRUE(control("CanvasMainLogo").BackdropTransparent()) << "the logo's white shows the window";
    mainWindow6().setVisible(false);
}

TEST_F(MainWindowTest, TheIdentifiedDevicesSpeedReachesThePort)
{
    using namespace GlobalsAndUtils;
    ASSERT_TRUE(openSimulatorPort());
    ASSERT_TRUE(Port_Open);
    // The starting speed differs from the phone's, so the 57600 found below must come from the
    // identification.
    EXPECT_TRUE(stty(sim.path("modem")).contains(QStringLiteral("speed 115200 baud")));

    // The port is already open here; the completion has to change the speed of the running
    // connection as well as store it in Modem_Baud.
    identify("SAMSUNG", "SGH-E720");
    EXPECT_EQ(Modem_Baud, QStringLiteral("57600"));
    const QString settings = stty(sim.path("modem"));
    EXPECT_TRUE(settings.contains(QStringLiteral("speed 57600 baud"))) << settings.toStdString();
}

// Phase 5 reaches the program's window stand-in and the application object's records.
TEST_F(MainWindowTest, NetworkServiceEndsWithoutOperatorInTheWindow)
{
    using namespace GlobalsAndUtils;
    App().Preferences = std::make_unique<Preferences>();
    // Disabled first, so that the check below shows that the end of the phase enables it again.
    control("PushButtonConnectLow").setEnabled(false);
    control("CheckBoxRoamingPref").setValue(1);
    // Step 4 of phase 5 with an empty response stands for a query that brought no operator.
    Communication::SetBefehl(5);
    Communication::SetBefehlStep(4);
    Response.clear();
    engineHooks().Check_Netzdienst();
    // With the roaming preference ticked the text goes into the pop-up.
    EXPECT_EQ(control("PopupMenuConnectionSettingsData").List(0), texte(44));
    EXPECT_TRUE(control("PushButtonConnectLow").Enabled());
    EXPECT_EQ(Status, 6);
    ASSERT_TRUE(ConfiguratorApp::state().ConnectionInfo);
    // Both sides are addresses, so the detection has to write into the application's own record
    // and not into a copy.
    EXPECT_EQ(&detectionNeighbours().ConnectionInfo(), &ConfiguratorApp::state().ConnectionInfo);
    // No "DisclosureTriangleRoaming" yet: added as "false", the box unticked.
    EXPECT_EQ(control("CheckBoxRoamingPref").Value(), 0);
    EXPECT_EQ(App().Preferences->getValue(QStringLiteral("DisclosureTriangleRoaming")), QStringLiteral("false"));
}

// Choosing the list entry of the active-network popup lists the reachable networks on the modem.
TEST_F(MainWindowTest, TheListEntryOfTheActiveNetworkPopupListsTheReachableNetworks)
{
    using namespace GlobalsAndUtils;
    ASSERT_TRUE(openSimulatorPort());
    mainWindow6().setVisible(true);

    RuntimeControl& popup = control("PopupMenuActiveNetworkData");
    // Leaves one row at most, so the entry added next is row 1 and setListIndex(1) is sure to
    // choose it.
    while (popup.ListCount() > 1)
        popup.RemoveRow(popup.ListCount() - 1);
    popup.AddRow(texte(374));  // as the window opens, in the language set since
    // Setting the index runs the popup's action at once; the waiting window is expected directly
    // afterwards, before events are processed.
    popup.setListIndex(1);

    const auto received = [&] {
        QStringList out;
        for (const std::string& line : sim.received("modem"))
            out.append(QString::fromStdString(line));
        return out;
    };
    ASSERT_TRUE(FensterTimedPleaseWait::exists());
    EXPECT_EQ(FensterTimedPleaseWait::instance().StaticTextReason->text(), texte(370) + QStringLiteral("300 ") + texte(369));
    EXPECT_TRUE(control("ChasingArrowsRoomer").Visible());
    // Up to thirty seconds, because the commands go out through the event loop and the simulator
    // answers in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received().contains(QStringLiteral("AT+cops=?")); }, 30000)) << sim.transcript();
    const QStringList sent = received();
    // indexOf gives -1 for a missing line, which would also be smaller; the next check rules that
    // out. Matching is case-sensitive, so the lower-case "cops" has to stay as it is sent.
    EXPECT_LT(sent.indexOf(QStringLiteral("AT+cops=0")), sent.indexOf(QStringLiteral("AT+cops=?"))) << sim.transcript();
    EXPECT_GE(sent.indexOf(QStringLiteral("AT+cops=0")), 0);
    // The arrows go away when the search has ended, which makes them the signal that the popup
    // holds its final rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !control("ChasingArrowsRoomer").Visible(); }, 30000));
    EXPECT_EQ(popup.List(popup.ListCount() - 1), texte(390)) << "the listed networks end with the refresh entry";
    // Has to be cleared together with the arrows.
    EXPECT_FALSE(mainWindow6().mPopUpMenuRoamingInProgress);
    screenshot(*mainWindow6().widget(), QStringLiteral("mainwindow-network-list"));
    mainWindow6().setVisible(false);
    // The waiting window is still there after the search, so the test deletes it and the next one
    // starts without an instance.
    delete &FensterTimedPleaseWait::instance();
}

}  // namespace
}  // namespace cvl::testing
