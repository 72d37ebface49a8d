// The start-up in this process against the modem simulator, the operator database's errors and
// the automatic-PIN switch.
#include "app_fixture.h"

#include "cvl/choosecountrywindow.h"
#include "cvl/hostwindow.h"
#include "standins/neighbours.h"
#include "cvl/macroman.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QMenuBar>
#include <QTest>

namespace cvl::testing {
namespace {

using StartTest = AppTest;

// Reads the caption from the live menu on each call, so it shows changes made by the start-up. An
// unknown name would dereference a null pointer.
QString actionText(const char* name)
{
    return Menu()->findChild<QAction*>(QString::fromLatin1(name))->text();
}

// Event_Open() does the whole start-up in one call. When it returns, the port is open, the
// database is loaded and the identification has sent its first command, so everything below can be
// checked without running the event loop.
TEST_F(StartTest, StartsAgainstTheSimulatorAndOpensThePortInsideTheActivation)
{
    startSim();
    // The design text before the start-up; the same item is checked against numbered text 366
    // afterwards.
    EXPECT_EQ(actionText("FileQuit"), QStringLiteral("Beenden"));

    ASSERT_NO_THROW(ConfiguratorApp::Event_Open());

    EXPECT_EQ(App().quit_immediately, 0);
    EXPECT_TRUE(GlobalsAndUtils::Port_Open);
    EXPECT_EQ(GlobalsAndUtils::Status, 2);
    EXPECT_EQ(Communication::GetBefehl(), 1);  // the identification has sent its first command
    // The engine holds only the address of a timer that belongs to Fenster1(), so that window must
    // exist as long as the engine may use the timer.
    EXPECT_EQ(Engine().mDeadlockTimer, &Fenster1().TimerWrapMessageHandler);
    // The program works in its copy and not in the shipped folder. The path ends with a slash,
    // since file names are appended to it directly.
    EXPECT_EQ(GlobalsAndUtils::Ordner_Specific, copy() + QStringLiteral("/Specific/"));
    ASSERT_TRUE(App().Preferences && App().appPreferences && App().Xtension && ConfiguratorApp::state().ConnectionInfos);
    // The operator database: the cipher, the query object, the sorted countries with operators in
    // the language of the interface, then the list filling over them.
    EXPECT_TRUE(GlobalDBProperties::cryptObj);
    ASSERT_TRUE(GlobalDBProperties::dbComm);
    // The count and the first entry are facts of the shipped database, so both must be adapted
    // when its data changes.
    ASSERT_EQ(GlobalDBProperties::allCountries.size(), 152);
    EXPECT_EQ(GlobalDBProperties::allCountries.first()->countryNameShort(), QStringLiteral("AD"));
    const auto germany = GlobalDBProperties::dbComm->getCountriesFromArray(262);
    ASSERT_EQ(germany.size(), 1);
    // The language of the interface is not fixed by this test, so either name is right as long as
    // it fits the language.
    EXPECT_EQ(germany[0]->countryNameLong(), App().Language == QStringLiteral("DE") ? QStringLiteral("Deutschland")
                                                                                   : QStringLiteral("Germany"));
    const auto& lister = ConfiguratorApp::state().ctrl_network->fetchConfigDataThread;
    ASSERT_TRUE(lister);
    // Filling the list is not finished when the start-up returns; it goes on afterwards over the
    // same countries and the same rows that the window shows.
    EXPECT_EQ(lister->state(), FetchConfigsThread::State::Running);
    EXPECT_EQ(lister->allCountries, GlobalDBProperties::allCountries);
    EXPECT_EQ(lister->lBox, ConfiguratorApp::state().ctrl_network->vw_networkselect->ListBox1()->rows());
    // The program's chooser is the country choice window.
    EXPECT_TRUE(std::dynamic_pointer_cast<WindowCountryChooser>(countryChooser()));
    // Hidden by the start-up, shown again by the captions that the identification sets.
    EXPECT_TRUE(mainWindow6().control(QStringLiteral("Label_ConnectionSettings")).Visible());
    EXPECT_EQ(mainWindow6().widget()->windowTitle(), GlobalsAndUtils::texte(1));
    EXPECT_EQ(actionText("FileQuit"), GlobalsAndUtils::texte(366));
    EXPECT_EQ(actionText("ApplePreferences"), GlobalsAndUtils::texte(153));
    EXPECT_EQ(GlobalsAndUtils::QXSystemFont, QStringLiteral("System"));
    EXPECT_EQ(messages(), QString());
    // The simulator may log the opening later than the program reports the port as open, so this
    // waits up to 10 seconds and keeps handling events meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.transcript().find(" modem E opened") != std::string::npos; }, 10000))
        << sim.transcript();

    mainWindow6().setVisible(true);
    screenshot(*mainWindow6().widget(), QStringLiteral("Fenster6"));
}

// Controls of an array are named with their index: "ChasingArrows1" with 3 is the widget
// "ChasingArrows1_3". An index past the array or an unknown name throws NilObjectException, so
// callers never get a null control.
TEST_F(StartTest, MainWindowControlsAreFoundByNameAtTheirPlaces)
{
    MainWindow6& window = mainWindow6();
    EXPECT_EQ(window.control(QStringLiteral("ChasingArrows1"), 3).widget()->objectName(), QStringLiteral("ChasingArrows1_3"));
    EXPECT_EQ(window.control(QStringLiteral("ButtonUebertragungsart1"), 19).widget()->objectName(), QStringLiteral("ButtonUebertragungsart1_19"));
    EXPECT_THROW(window.control(QStringLiteral("ChasingArrows1"), 4), NilObjectException);
    EXPECT_THROW(window.control(QStringLiteral("NoSuchControl")), NilObjectException);
    EXPECT_EQ(window.control(QStringLiteral("TabPanel1")).widget()->geometry(), QRect(15, 193, 663, 322));
    EXPECT_EQ(window.control(QStringLiteral("PushButtonConnectLow")).widget()->geometry(), QRect(579, 528, 100, 23));
    EXPECT_EQ(window.control(QStringLiteral("DisclosureTriangleMinimize")).widget()->geometry(), QRect(15, 168, 12, 12));
    EXPECT_FALSE(window.control(QStringLiteral("PushButtonConnectHigh")).Visible());
    EXPECT_EQ(window.control(QStringLiteral("StaticTextModemstatus")).Left(), 238);

    // The engine writes through the same controls.
    window.ProgressBarSignalQuality().setValue(42);
    // Written through the named accessor and read back through the lookup, which shows that both
    // lead to the same widget.
    EXPECT_EQ(window.control(QStringLiteral("ProgressBarSignalQuality")).Value(), 42);
    window.Blindlabel().setText(QStringLiteral("+CSQ: 18,99"));
    EXPECT_EQ(window.control(QStringLiteral("Blindlabel")).Text(), QStringLiteral("+CSQ: 18,99"));
}

// The simulator is not started, so no port is found. The order of the start-up shows in what is
// left behind: the settings have been read, but the database has not been opened.
TEST_F(StartTest, NoSerialPortReadsTheSettingsThenSaysNoModemWasFoundAndEndsWithoutSaving)
{
    // The port check's message, then the orderly end with the status -100 (quit without saving).
    EXPECT_THROW(ConfiguratorApp::Event_Open(), QuitException);
    EXPECT_EQ(App().quit_immediately, -100);
    EXPECT_EQ(GlobalsAndUtils::EinstellungModemAutomatischInitialisieren, 1);  // the settings file was read
    // The numbered text separates its lines with CR, while the log has LF and an empty line after
    // each message.
    EXPECT_EQ(messages().toStdString(), (GlobalsAndUtils::texte(12).replace(u'\r', u'\n') + QStringLiteral("\n\n")).toStdString());
    EXPECT_TRUE(messages().startsWith(QStringLiteral("No modem was found."))) << messages().toStdString();
    // The database comes after the port check, so an end at this point must leave no query object.
    EXPECT_FALSE(GlobalDBProperties::dbComm);
}

TEST_F(StartTest, PortsOfNoUsableKindShowText12AndEndWithMinus100)
{
    // Comma-separated pairs of port name and device. Both ports exist, but neither name is of a
    // kind the program accepts, so the result is the same as with no port at all.
    qputenv("CVL_SERIAL_PORTS", "ttyS0=ttyS0,ttyS1=ttyS1");
    EXPECT_THROW(ConfiguratorApp::Event_Open(), QuitException);
    EXPECT_EQ(App().quit_immediately, -100);
    EXPECT_EQ(messages().toStdString(), (GlobalsAndUtils::texte(12).replace(u'\r', u'\n') + QStringLiteral("\n\n")).toStdString());
    // The highest index and not the count: two ports are numbered 0 and 1.
    EXPECT_EQ(GlobalsAndUtils::Port_max, 1);
}

TEST_F(StartTest, DatabaseErrorsTellTheCodeAndQuitWithOne)
{
    // dbInit() is called here without the start-up before it, so the line end and the folder for
    // its messages have to be set by hand.
    GlobalsAndUtils::CR = QStringLiteral("\r");
    GlobalsAndUtils::Ordner_Specific = dir.path() + u'/';
    const QString file = GlobalsAndUtils::Ordner_Specific + QStringLiteral("cvlDB.db");
    struct Case {
        const char* what;
        // No value means that there is no file, which must differ from a file of zero bytes:
        // SQLite fails to open the first, but takes the second as a valid database without tables,
        // so the error comes only from the first query.
        std::optional<QByteArray> content;
        QString message;
    };
    const Case cases[] = {
        {"missing", std::nullopt, QStringLiteral("Database error: 14 unable to open database file ") + file + QStringLiteral("\nThe programm will quit now\n\n")},
        {"damaged", QByteArray(4096, 'x'), QStringLiteral("Database error: 26 file is not a database \nThe programm will quit now\n\n")},
        {"empty", QByteArray(), QStringLiteral("Database error: 0 no such table: magic \nThe programm will quit now\n\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the file and without the log of the case before, because the
        // whole log is compared.
        QFile::remove(file);
        QFile(messageLog).remove();
        if (c.content)
            writeFile(file, *c.content);
        int code = -1;
        try {
            ConfiguratorApp::dbInit();
        } catch (const QuitException& q) {
            code = q.code;
        }
        EXPECT_EQ(code, 1);
        EXPECT_EQ(messages(), c.message);
    }
    EXPECT_FALSE(GlobalDBProperties::dbComm);
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(shipped() + QStringLiteral("/Specific/cvlDB.db"), file));
    // After three failed attempts in the same process a good file must still load, so a failure
    // may leave nothing behind that blocks the next dbInit().
    EXPECT_NO_THROW(ConfiguratorApp::dbInit());
    EXPECT_EQ(GlobalDBProperties::allCountries.size(), 152);
}

TEST_F(StartTest, AnMccOfSeveralCountriesAsksInTheCountryChoiceWindow)
{
    GlobalsAndUtils::Ordner_Specific = shipped() + QStringLiteral("/Specific/");
    GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
    ConfiguratorApp::dbInit();
    ASSERT_TRUE(GlobalDBProperties::dbComm);
    // The expected id is read from the database with the same 234 and 20 that are asked for below,
    // so the test does not depend on a fixed id.
    const QStringList row = GlobalDBProperties::dbComm->db->getLinesFromTable(
        QStringLiteral("SELECT N13 FROM networks WHERE N8=234 AND N9=20 AND N7=826;"));
    ASSERT_EQ(row.size(), 1);

    // The user clicks the row of "GB", then OK; the second time Cancel.
    for (const char* button : {"PushButton1", "PushButton2"}) {
        SCOPED_TRACE(button);
        QStringList shown;
        // getRealOperator() blocks while its window is open, so the clicks must come from a timer
        // that runs inside the window's event loop. It repeats because the moment of opening is
        // not known, and it lives on the heap so that it can dispose of itself from its own
        // handler.
        auto* poll = new QTimer(&application());
        QObject::connect(poll, &QTimer::timeout, [&shown, poll, button] {
            auto* window = qobject_cast<ChooseCountryWindow*>(QApplication::activeModalWidget());
            if (!window)
                return;
            // Stopped before the clicks, so that no further tick can handle the same window a
            // second time.
            poll->stop();
            poll->deleteLater();
            auto* list = window->findChild<QListWidget*>(QStringLiteral("countriesListBox"));
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->data(Qt::UserRole).value<std::shared_ptr<Country>>()->countryNameShort();
            // The rectangle of a row is given in the coordinates of the viewport, so the click has
            // to go to the viewport and not to the list widget.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
            QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        });
        poll->start(10);
        const auto op = GlobalDBProperties::dbComm->getRealOperator(234, 20);
        // Holds in both rounds: the choice of GB in the first is not remembered, so the second
        // call asks again with the full list.
        EXPECT_EQ(shown, (QStringList{"GB", "GG", "IM", "JE"}));
        if (QByteArray(button) == "PushButton1") {
            ASSERT_TRUE(op);
            EXPECT_EQ(op->id(), row[0].toInt());
        } else {
            // Cancel gives a null operator, which callers must expect.
            EXPECT_FALSE(op);
        }
    }
}

// One click must have three effects: the preference turns on, the PIN of this session moves from
// PIN_Store to PinNr, and the settings file is rewritten.
TEST_F(StartTest, TheAutoPinSwitchReachesThePinPhaseAndRewritesTheSettings)
{
    startSim();
    ASSERT_NO_THROW(ConfiguratorApp::Event_Open());
    GlobalsAndUtils::FirstRun = 0;
    GlobalsAndUtils::PIN_Store = QStringLiteral("1234");
    // Emptied so that "1234" in it later can only have come from PIN_Store through the click.
    GlobalsAndUtils::PinNr.clear();
    // Built after the start-up, because only then does the folder point to the copy that the
    // program writes to.
    const QString settings = GlobalsAndUtils::Ordner_Specific + QStringLiteral("HSCSD Info.txt");
    ASSERT_TRUE(readFile(settings).contains("Status1=LEER\r"));

    auto* box = qobject_cast<QCheckBox*>(mainWindow6().control(QStringLiteral("CheckBoxAutoPIN")).widget());
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isChecked());
    // Shown as after the identification, on the Preferences tab.
    mainWindow6().control(QStringLiteral("Label_Geraet")).setText(GlobalsAndUtils::texte(2));
    mainWindow6().setVisible(true);
    // The box must be on the visible tab, or the simulated click would not reach it as a user's
    // click does.
    mainWindow6().control(QStringLiteral("TabPanel1")).setValue(1);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));  // on the box itself

    EXPECT_TRUE(App().appPreferences->GetSendPinAutomatically());
    EXPECT_EQ(GlobalsAndUtils::PinNr, QStringLiteral("1234"));
    const QByteArray written = readFile(settings);
    EXPECT_FALSE(written.contains("Status1=LEER\r")) << written.toStdString();
    EXPECT_TRUE(written.contains("Autopin=1\r")) << written.toStdString();
}

// Ticking the box from the stored setting must not act like a click by the user, which could ask
// for a PIN while no port is open yet.
TEST_F(StartTest, AStoredAutomaticPinTicksTheBoxWithoutAskingBeforeThePortIsOpen)
{
    const QString shippedSettings = shipped() + QStringLiteral("/Specific/HSCSD Info.txt");
    QByteArray settings = readFile(shippedSettings);
    // replace() does nothing when the text is absent, so this makes sure that the setting really
    // is switched on below.
    ASSERT_TRUE(settings.contains("Autopin=0\r"));
    settings.replace("Autopin=0\r", "Autopin=1\r");
    // Changed in the shipped folder before Event_Open(), so that the start-up finds the setting
    // when it makes and reads its copy.
    writeFile(shippedSettings, settings);
    startSim();
    QStringList modals;
    QTimer watch;
    // Any dialog that appears is recorded by name and closed, so an unwanted question fails the
    // test instead of blocking it. `modals` is declared before `watch` and so outlives the timer
    // that writes to it.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modals.append(modal->objectName());
            modal->close();
        }
    });
    watch.start(10);
    ASSERT_NO_THROW(ConfiguratorApp::Event_Open());
    EXPECT_TRUE(modals.isEmpty()) << modals.join(u' ').toStdString();
    EXPECT_EQ(mainWindow6().control(QStringLiteral("CheckBoxAutoPIN")).Value(), 1);
    EXPECT_TRUE(App().appPreferences->GetSendPinAutomatically());
}

}  // namespace
}  // namespace cvl::testing
