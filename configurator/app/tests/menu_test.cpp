// The menu bar, the logo, the language numbers, the display and system checks and the message box.
#include "app_fixture.h"

#include "cvl/preferences.h"
#include "standins/neighbours.h"
#include "cvl/resourcemanager.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

namespace cvl::testing {
namespace {

using MenuTest = AppTest;

// Finds the action anew by its object name on each call. An unknown name gives a null pointer,
// which the tests dereference at once, so the names must match the menu's object names exactly.
QAction* item(const char* name)
{
    return Menu()->findChild<QAction*>(QString::fromLatin1(name));
}

// The captions come in two stages: fixed design texts first, numbered texts after
// setMenuCaptions(). The design texts must therefore be checked before a language is set.
TEST_F(MenuTest, FileMenuHoldsTheThreeItemsWithDesignTextsThenNumberedTexts)
{
    QMenuBar* bar = Menu();
    EXPECT_EQ(mainWindow6().widget()->menuBar(), bar);
    ASSERT_FALSE(bar->actions().isEmpty());
    QMenu* file = bar->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->objectName(), QStringLiteral("MainMenuFile"));
    EXPECT_EQ(file->title(), QStringLiteral("File"));
    QStringList names, texts;
    // Names and texts are gathered in one pass, so equal positions in both lists belong to the
    // same action. A separator would also show up here, as an empty entry.
    for (QAction* a : file->actions()) {
        names.append(a->objectName());
        texts.append(a->text());
    }
    EXPECT_EQ(names, QStringList({"FileQuit", "ApplePreferences", "AppleAboutHSCSD"}));
    EXPECT_EQ(texts, QStringList({"Beenden", "Preferenzes**", QStringLiteral("Über Mac Talvera")}));
    // contains() lets the item carry further shortcuts; only these two key combinations must be
    // among them.
    EXPECT_TRUE(item("FileQuit")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    EXPECT_TRUE(item("FileQuit")->shortcuts().contains(QKeySequence(Qt::META | Qt::Key_Q)));
    EXPECT_FALSE(item("AppleAboutHSCSD")->isEnabled());

    GlobalsAndUtils::setFolders();
    App().mResourceManager = std::make_unique<klResourceManager>();
    // Language 1 comes last because the check after the loop expects German. The design text is
    // "Beenden" too, so going through 2 first keeps that check from merely seeing an untouched
    // caption.
    for (int language : {2, 1}) {
        App().setlanguage(language);
        setMenuCaptions();
        // The about caption is joined from two numbered texts with a blank between them, so a
        // change to either text changes the item.
        EXPECT_EQ(item("AppleAboutHSCSD")->text(), GlobalsAndUtils::texte(155) + u' ' + GlobalsAndUtils::texte(1));
        EXPECT_EQ(item("ApplePreferences")->text(), GlobalsAndUtils::texte(153));
        EXPECT_EQ(item("FileQuit")->text(), GlobalsAndUtils::texte(366));
    }
    EXPECT_EQ(item("FileQuit")->text(), QStringLiteral("Beenden"));  // German
}

TEST_F(MenuTest, ItemsEnableWhileTheRunGoesOnAndSwitchTheTabs)
{
    // The menu is never really opened here, so the signal that opening would send is emitted by
    // hand; it makes the program work out afresh which items are enabled.
    Q_EMIT Menu()->findChild<QMenu*>(QStringLiteral("MainMenuFile"))->aboutToShow();
    EXPECT_TRUE(item("AppleAboutHSCSD")->isEnabled());
    EXPECT_TRUE(item("ApplePreferences")->isEnabled());
    EXPECT_TRUE(Menu()->findChild<QMenu*>(QStringLiteral("MainMenuFile"))->menuAction()->isVisible());

    auto* tabs = mainWindow6().widget()->findChild<QTabWidget*>(QStringLiteral("TabPanel1"));
    ASSERT_NE(tabs, nullptr);
    item("AppleAboutHSCSD")->trigger();
    // Tab indexes count from 0, so the about item leads to the fourth tab and the preferences item
    // to the second.
    EXPECT_EQ(tabs->currentIndex(), 3);
    item("ApplePreferences")->trigger();
    EXPECT_EQ(tabs->currentIndex(), 1);

    resetEngine();
    installProgramHooks();
    // Set after the reset, so the next aboutToShow sees -1 whatever the reset leaves behind. A
    // status other than 0 disables the about item.
    App().quit_immediately = -1;
    Q_EMIT Menu()->findChild<QMenu*>(QStringLiteral("MainMenuFile"))->aboutToShow();
    EXPECT_FALSE(item("AppleAboutHSCSD")->isEnabled());
}

TEST_F(MenuTest, QuitItemQuitsAndTheCloseSavesTheGeneralSettings)
{
    GlobalsAndUtils::setFolders();
    ASSERT_TRUE(ConfiguratorApp::checkAppEnviroment(GlobalsAndUtils::Ordner_Resources));
    App().Preferences = std::make_unique<Preferences>();
    App().Preferences->read();
    App().Preferences->changeItem(QStringLiteral("ManualRoaming"), QStringLiteral("true"));
    const QString talvera = GlobalsAndUtils::Ordner_Specific + QStringLiteral("Talvera.ini");
    // Read after changeItem(), so the later comparison covers only what Event_Close() does to the
    // file.
    const QByteArray before = readFile(talvera);

    // Queued before exec() and run by it, since the quit needs a running event loop to end.
    QTimer::singleShot(0, &application(), [] { item("FileQuit")->trigger(); });
    // Guard against a hang: 99 is no expected exit code, so a loop that never quits fails the test
    // after 20 seconds. The timer dies with its context object testScope.
    QTimer::singleShot(20000, &testScope, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(application().exec(), 0);
    application().finishRun();
    App().quit_immediately = -100;
    ConfiguratorApp::Event_Close();
    EXPECT_EQ(readFile(talvera), before);  // -100 saves nothing
    App().quit_immediately = 0;
    ConfiguratorApp::state().ConnectionInfos = std::make_unique<klConnectionInfoStorage>();
    ConfiguratorApp::Event_Close();
    EXPECT_TRUE(readFile(talvera).contains("ManualRoaming=true\r"));
    // No per-SIM record: no records file.
    EXPECT_FALSE(QFile::exists(GlobalsAndUtils::Ordner_Specific + QStringLiteral("QXTLConnectionInfos.res")));
}

// The lookup goes by object name and not by caption: the second bar has an action with the text
// "About" but no name, so the result is null. Without an argument the program's own bar is
// searched.
TEST_F(MenuTest, AboutItemIsFoundByItsName)
{
    EXPECT_EQ(AppleAboutHSCSD(), item("AppleAboutHSCSD"));
    QMenuBar other;
    other.addMenu(QStringLiteral("File"))->addAction(QStringLiteral("About"));
    EXPECT_EQ(AppleAboutHSCSD(&other), nullptr);
}

TEST_F(MenuTest, LogoIsLoadedOnce)
{
    const QPixmap& logo = CVLMainLogoMetalBG();
    EXPECT_FALSE(logo.isNull());
    // Equal addresses show that callers share one pixmap and that a second call creates no new
    // object.
    EXPECT_EQ(&CVLMainLogoMetalBG(), &logo);
    EXPECT_EQ(CVLMainLogoMetalBG().cacheKey(), logo.cacheKey());
}

TEST_F(MenuTest, LanguageNumbersOutsideTheTableGiveEnglish)
{
    GlobalsAndUtils::setFolders();
    App().mResourceManager = std::make_unique<klResourceManager>();
    for (int n : {0, 8, -1}) {
        // A valid language is set first in each round, so "EN" must come from the fallback and
        // can't be left over from the round before.
        App().setlanguage(1);
        App().setlanguage(n);
        EXPECT_EQ(App().Language, QStringLiteral("EN")) << n;
        EXPECT_EQ(GlobalsAndUtils::texte(366), QStringLiteral("Quit")) << n;
    }
}

// Quotes around a value are stripped, an unquoted value is taken as it is, and the key must match
// as a whole: VERSION_ID_LIKE begins with VERSION_ID but gives an empty string.
TEST_F(MenuTest, SystemVersionComesFromOsRelease)
{
    EXPECT_EQ(GlobalsAndUtils::osReleaseValue("NAME=\"Debian\"\nVERSION_ID=\"12\"\n", QStringLiteral("VERSION_ID")), QStringLiteral("12"));
    EXPECT_EQ(GlobalsAndUtils::osReleaseValue("ID=debian\n", QStringLiteral("ID")), QStringLiteral("debian"));
    EXPECT_EQ(GlobalsAndUtils::osReleaseValue("VERSION_ID_LIKE=1\n", QStringLiteral("VERSION_ID")), QString());

    GlobalsAndUtils::Check_MacOSversion();  // no os-release under the root
    EXPECT_TRUE(GlobalsAndUtils::MacOSX);
    EXPECT_EQ(GlobalsAndUtils::MacOSversion, QString());

    writeFile(root + QStringLiteral("/etc/os-release"), "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    // Cleared so that the next check proves the second call sets it again. The flag turns true
    // with or without an os-release file; only the version strings depend on the file.
    GlobalsAndUtils::MacOSX = false;
    GlobalsAndUtils::Check_MacOSversion();
    EXPECT_TRUE(GlobalsAndUtils::MacOSX);
    EXPECT_EQ(GlobalsAndUtils::MacOSversion, QStringLiteral("12"));
    EXPECT_EQ(GlobalsAndUtils::MacOSversion_long, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
}

TEST_F(MenuTest, AWideScreenPassesTheDisplayCheckSilently)
{
    // The check speaks up only through a message, so an empty log is the pass. It relies on this
    // test process running with a screen wide enough.
    ConfiguratorApp::checkScreenResolution();
    EXPECT_EQ(messages(), QString());
}

// With a display the program's messages are modal boxes: one OK button, no title, CR as a line
// break, the information icon unless the caller asks for the caution icon.
TEST_F(MenuTest, MessagesShowInAModalBoxWithOneOkAndNoTitle)
{
    // While this variable is set, messages go to the log file; no box would open and the timer
    // below would find no modal window.
    qunsetenv("CVL_MESSAGE_LOG");
    // showMessage() blocks until the box is closed, so the inspection is queued beforehand and
    // runs inside the box's own event loop. The captured references stay valid because the call
    // returns only after the click.
    const auto shown = [](MessageIcon icon, bool byDefault) {
        QMessageBox::Icon seen = QMessageBox::NoIcon;
        QTimer::singleShot(0, &application(), [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = box->icon();
            EXPECT_EQ(box->windowTitle(), QString());
            EXPECT_EQ(box->text(), QStringLiteral("first\nsecond"));
            ASSERT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
            screenshot(*box, byDefault ? QStringLiteral("message-information") : QStringLiteral("message-caution"));
            box->buttons().first()->click();
        });
        const QString text = QStringLiteral("first\rsecond");
        // Two separate calls, because the first has to exercise the default argument; `icon` is
        // ignored in that case.
        if (byDefault)
            App().hooks().showMessage(text);
        else
            App().hooks().showMessage(text, icon);
        return seen;
    };
    EXPECT_EQ(shown(MessageIcon::Information, true), QMessageBox::Information);
    EXPECT_EQ(shown(MessageIcon::Caution, false), QMessageBox::Warning);
    EXPECT_EQ(messages(), QString()) << "nothing went to the log";
}

}  // namespace
}  // namespace cvl::testing

namespace cvl::testing {
namespace {

using StatusLineTest = AppTest;

// The hand-over copies the text from the old label, so a caller that switches labels need not know
// the current status. The first label stays empty because there is no text to take over yet.
TEST_F(StatusLineTest, TheNewStatusLineTakesOverTheOldOnesText)
{
    QLabel high, low;
    ConfiguratorApp::setStatusLine(&high);
    EXPECT_EQ(high.text(), QString());
    high.setText(QStringLiteral("searching"));
    ConfiguratorApp::setStatusLine(&low);
    EXPECT_EQ(low.text(), QStringLiteral("searching"));
    EXPECT_EQ(ConfiguratorApp::statusLine(), &low);
}

}  // namespace
}  // namespace cvl::testing
