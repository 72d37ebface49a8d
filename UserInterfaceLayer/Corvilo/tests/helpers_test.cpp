// The helper programs: the configurator road with a stand-in configurator that hands a profile
// over the bus, the transmission-mode line of its settings file, and the pages and documents
// opened through a recording desktop opener.
#include "menu_fixture.h"

#include "Preferences/QXCVLPreferencesCtrl.h"
#include "Preferences/QXCVLPreferencesManager.h"
#include "core/QXCVLStrings.h"
#include "windows/QXCVLWindow.h"

#include "QXSoftwareUpdate/QXSoftwareUpdater.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"

#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <testsupport/log.h>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

using namespace cvl;
using apptest::ProfileFields;

namespace {

// A file that is missing or cannot be read gives the same empty array as an empty file. Where that
// difference matters, the caller has to check the content or the existence first.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folders on the way and replaces any earlier content. An ASSERT here leaves only this
// function and the caller goes on, as with any helper that returns void.
void writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    // Closed before it is made executable and used: the data is flushed, and Linux refuses to run
    // a program that is still open for writing.
    f.close();
    if (executable)
        ::chmod(QFile::encodeName(path).constData(), 0755);
}

class Helpers : public apptest::MenuRoot {
protected:
    void SetUp() override
    {
        MenuRoot::SetUp();
        oldPath = qgetenv("PATH");
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        // One test switches the default to German; the C locale is set after each test so that the
        // order of the tests does not matter.
        QLocale::setDefault(QLocale::c());
        MenuRoot::TearDown();
    }
    // A stand-in configurator under the configurator's process name: records its argument and,
    // when asked, hands a UMTS profile for ttyUSB2 over the bus before it ends.
    void useConfigurator(bool handOver, const QString& name = QStringLiteral("CVL Configurator"))
    {
        // The last part of the path becomes the process name, so the name parameter decides under
        // which name the configurator runs.
        const QString path = tmp.path() + QStringLiteral("/bin/") + name;
        // printf '%s' adds no newline, so the recorded files hold exactly the argument and the
        // variable. Without an argument the file exists but is empty.
        QByteArray script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(argumentFile()) + "'\n" +
                            "printf '%s' \"$CVL_OWNER_WINDOW\" > '" + QFile::encodeName(ownerFile()) + "'\n";
        // --print-reply makes dbus-send wait for the answer, so the script ends only after the
        // application has dealt with the profile. If the call fails the script ends with status 3
        // instead of 0. Port ttyUSB2, the number 262015555555555 and UMTS are the parts that show
        // up again in the name of the new default profile.
        if (handOver) {
            script += "dbus-send --bus='" + bus->address().toUtf8() +
                      "' --print-reply --dest=org.corvilo.QXCVLProfileModulName_sorvelat"
                      " /org/corvilo/QXCVLProfileModulName_sorvelat"
                      " org.corvilo.QXCVL_TlvmComunicationProtokol.addProfileName"
                      " string:ignored 'string:Tessaro Net' string:ttyUSB2 string:UMTS string:ann string:s3cret"
                      " string:10.0.0.1 'string:*99#' uint32:7200 uint32:1900 string:TR620 string:ATZ string:AT"
                      " uint32:15330 string:AT+CGDCONT string:26201 boolean:false 'string:Tessaro Home'"
                      " string:26201 string:0123 boolean:false string:262015555555555 string:356938035643809"
                      " > /dev/null || exit 3\n";
        }
        script += "exit 0\n";
        writeFile(path, script, true);
        setEnv("CORVILO_CONFIGURATOR", path);
    }
    // The argument is the device number directly followed by the device path, for example
    // 15330/dev/ttyUSB1.
    QString argumentFile() const { return tmp.path() + QStringLiteral("/configurator.arg"); }
    // The main window's frame as the configurator was told it.
    QString ownerFile() const { return tmp.path() + QStringLiteral("/configurator.owner"); }
    // A desktop opener on PATH that records what it is asked to open.
    void useOpener()
    {
        // The script appends one line for each call, so several openings collect in one file,
        // while the configurator's files are overwritten by each run.
        writeFile(tmp.path() + QStringLiteral("/opener/xdg-open"),
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(openedFile()) + "'\n", true);
        qputenv("PATH", QFile::encodeName(tmp.path() + QStringLiteral("/opener:")) + oldPath);
    }
    QString openedFile() const { return tmp.path() + QStringLiteral("/opened.log"); }
    // What was opened, once the opener has written a whole line: the shell makes the file before
    // it writes to it.
    QStringList opened() const
    {
        // When nothing is opened this waits the full 5 s and then returns an empty list. A whole
        // line from an earlier opening ends the wait at once, so a test that expects more lines
        // has to pump on the size of the result.
        testsupport::pumpUntil([this] { return readAll(openedFile()).endsWith('\n'); }, 5000);
        return QString::fromUtf8(readAll(openedFile())).split(u'\n', Qt::SkipEmptyParts);
    }
    // The edition's repository with one more value.
    void setEditionValue(const QString& group, const QString& key, const QVariant& value)
    {
        // Reads the whole property list, changes one value and writes it back, so the other values
        // of the edition stay. The callers do this before start().
        const QString file = share + QStringLiteral("/corvilo_app_repository.plist");
        QVariantMap root = corvilo::plist::readFile(file)->toMap();
        QVariantMap corvilo = root.value(QStringLiteral("corvilo")).toMap();
        // An empty group puts the key directly under "corvilo"; otherwise it goes one level
        // deeper, as with "Web" and "UpdatePage".
        if (group.isEmpty()) {
            corvilo.insert(key, value);
        } else {
            // value() returns a copy, so the changed inner map has to be inserted again, and the
            // same holds for the outer one below.
            QVariantMap inner = corvilo.value(group).toMap();
            inner.insert(key, value);
            corvilo.insert(group, inner);
        }
        root.insert(QStringLiteral("corvilo"), corvilo);
        ASSERT_TRUE(corvilo::plist::writeFile(file, root, 0644));
    }
    void showMainWindow()
    {
        // The core starts the configurator only while this window is visible, so most tests that
        // expect it call this first.
        controller->showMainWindow();
        ASSERT_TRUE(controller->getMainWindow()->isVisible());
    }

    // PATH as it was before the test. useOpener() builds on it and TearDown restores it.
    QByteArray oldPath;
};

const ProfileFields kUmts{QStringLiteral("home"), QStringLiteral("Tessaro Home"), QStringLiteral("TR620"),
                        QStringLiteral("UMTS"), QStringLiteral("ttyUSB1"), QStringLiteral("262011111111111"), 15330};

// Null when no sheet is open, and also when the current sheet is not a message box.
QMessageBox* sheet() { return qobject_cast<QMessageBox*>(QXCVLSheetsManager::getInstance().currentSheet()); }

}  // namespace

TEST_F(Helpers, ChangingTheProfileWhileConnectedAsksThenRunsTheConfiguratorAndTakesItsProfile)
{
    addProfile(kUmts, true);
    QByteArray golden = readAll(QStringLiteral(HSCSD_GOLDEN_FILE));
    // replace() does nothing when the text is not found, so without this check a changed golden
    // file would make "before" and "golden" equal and the comparison further down would prove
    // nothing.
    ASSERT_TRUE(golden.contains("\rStatus2=18\r"));
    QByteArray before = golden;
    // The file starts with mode 17 and has to end as the golden one with 18, the mode written for
    // a UMTS profile. Its lines end in a carriage return alone.
    before.replace("\rStatus2=18\r", "\rStatus2=17\r");
    writeFile(corvilo::paths::configuratorSettingsFile(), before);
    useConfigurator(true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    core->goToState(CVL_CONNECTED);

    // The user is asked first; "Cancel" leaves the link alone.
    auto answer = [](const QString& title) {
        // Presses the named button of the sheet. The ASSERTs leave only the lambda, which is why
        // each call is wrapped in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(sheet(), nullptr);
        EXPECT_EQ(sheet()->text(), QStringLiteral("Change the connection profile?"));
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : sheet()->buttons())
            if (b->text() == title)
                button = b;
        ASSERT_NE(button, nullptr) << title.toStdString();
        button->click();
        // Objects given to deleteLater() are not destroyed by ordinary event processing outside an
        // event loop. Delivering the deferred deletions here lets the answered sheet go before the
        // test looks for it again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // While connected the request only opens the question: no call is made and the state stays
    // until a button is pressed.
    core->cvlChangeProfile();
    EXPECT_TRUE(core->calls.isEmpty());
    EXPECT_EQ(core->currentState(), CVL_CONNECTED);
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("Cancel")));
    EXPECT_TRUE(core->calls.isEmpty());
    EXPECT_EQ(core->currentState(), CVL_CONNECTED);
    EXPECT_EQ(sheet(), nullptr);

    // Asked again from the start, since "Cancel" dropped the first request.
    core->cvlChangeProfile();
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("Disconnect")));
    EXPECT_EQ(core->calls.value(0), QStringLiteral("process")) << "the link goes down first";
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    // Both buttons are off while the configurator works, so neither a connection nor a second
    // configurator can be started from the window.
    EXPECT_FALSE(controller->getConnectButton()->isEnabled());
    EXPECT_FALSE(controller->getChangeProfileButton()->isEnabled());
    // The mode line is already written at this point, before the configurator's end is awaited.
    // The comparison with the whole file shows that every other byte was kept.
    EXPECT_EQ(readAll(corvilo::paths::configuratorSettingsFile()), golden) << "only the mode line changes";

    // The script is a real process, so this waits in real time and the fake clock plays no part.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return core->currentState() != CVL_CONFIGURING; }, 30000));
    EXPECT_EQ(readAll(argumentFile()), QByteArray("15330/dev/ttyUSB1"));
    // The name is made of port, subscriber number and technology, taken from the call that the
    // script made over the bus.
    EXPECT_EQ(defaultProfile(), QStringLiteral("_ttyUSB2_262015555555555_UMTS"));
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    EXPECT_FALSE(core->isConfiguratorRunning());
    // The configurator ended after handing over a profile, so the application goes on; without any
    // profile it would quit.
    EXPECT_TRUE(exits.empty());
    // The menus list the new profile as the default.
    QAction* checked = nullptr;
    for (QAction* a : profilesMenu()->actions())
        if (a->isChecked())
            checked = a;
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->data().toString(), defaultProfile());
}

TEST_F(Helpers, TheConfiguratorWaitsForTheMainWindow)
{
    addProfile(kUmts, true);
    useConfigurator(true);
    ASSERT_NO_FATAL_FAILURE(start());
    // The window is hidden after the start, so that the request meets a running application
    // without a visible window.
    controller->getMainWindow()->hide();
    core->cvlChangeProfile();
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    // The request is kept and tried again every second on the fake clock. This try still finds the
    // window hidden.
    clock.advance(corvilo::Millis(1000));
    EXPECT_FALSE(core->isConfiguratorRunning()) << "tried again, still hidden";
    controller->showMainWindow();
    // The next try finds the window visible and starts the configurator without a second request.
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return core->currentState() == CVL_DISCONNECTED; }, 30000));
    EXPECT_EQ(readAll(argumentFile()), QByteArray("15330/dev/ttyUSB1"));
}

TEST_F(Helpers, TheSheetsProfileUpdateRunsTheConfigurator)
{
    addProfile(kUmts, true);
    useConfigurator(true);
    // A value the application itself was started with is not handed on.
    setEnv("CVL_OWNER_WINDOW", QStringLiteral("1,2,3,4"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    // Moved to a known place away from the corner, so that the recorded frame can match neither a
    // default position nor the inherited "1,2,3,4".
    controller->getMainWindow()->move(120, 80);
    // Taken before the configurator starts, because the frame is handed over at the start.
    const QRect frame = controller->getMainWindow()->frameGeometry();
    core->_profileUpdate();
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return core->currentState() == CVL_DISCONNECTED; }, 30000));
    EXPECT_EQ(readAll(argumentFile()), QByteArray("15330/dev/ttyUSB1"));
    // The frame goes over as x, y, width and height with commas between them, in the
    // CVL_OWNER_WINDOW variable. frameGeometry() includes the window's decoration.
    EXPECT_EQ(QString::fromUtf8(readAll(ownerFile())),
              QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()))
        << "the configurator opens over the main window";
    EXPECT_EQ(defaultProfile(), QStringLiteral("_ttyUSB2_262015555555555_UMTS"));
}

TEST_F(Helpers, AConfiguratorEndingWithoutAProfileEndsTheApplication)
{
    // This configurator ends normally but hands nothing over, and no profile was added before, so
    // the application has nothing to connect with afterwards.
    useConfigurator(false);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    // The connection manager asks for a profile: the configurator starts and the core waits.
    EXPECT_EQ(core->connectionManagerAskFor(1), 4);
    // The request moves the core on at once; the end of the script is then awaited in real time.
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !exits.empty(); }, 30000));
    // One exit with status 0: ending without a profile is an ordinary way to quit.
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(readAll(argumentFile()), QByteArray()) << "neither a profile nor a device to name";
    EXPECT_EQ(core->connectionManagerAskFor(2), 2);
}

TEST_F(Helpers, AnotherProgramEndingIsNotTheConfigurator)
{
    addProfile(kUmts, true);
    ASSERT_NO_FATAL_FAILURE(start());
    // The state is set by hand and no configurator is started, so the calls below decide alone
    // what the core believes.
    core->goToState(CVL_CONFIGURING);
    // The name is only the beginning of the configurator's, and the names have to match in full.
    core->cvlConfiguratorDidTerminate(QStringLiteral("CVL Config"));
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    // A live process of the configurator's name keeps the core waiting.
    const QString pid = procRoot + QStringLiteral("/4242");
    // The length is given because the arguments are separated by null bytes, which would cut a
    // plain string short: 21 characters of path, a null, "-x" and a null make 25.
    writeFile(pid + QStringLiteral("/cmdline"), QByteArray("/opt/CVL Configurator\0-x\0", 25));
    // Linux keeps only 15 characters of a process name here, so "CVL Configurator" loses its last
    // letter.
    writeFile(pid + QStringLiteral("/comm"), "CVL Configurato\n");
    writeFile(pid + QStringLiteral("/stat"), "4242 (CVL Configurato) S 1 1 1 0 -1 0\n");
    // The name is right this time, but the process folder still lists a live configurator, and the
    // core goes on waiting.
    core->cvlConfiguratorDidTerminate(QStringLiteral("CVL Configurator"));
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    QDir(pid).removeRecursively();
    // Letter case does not matter in the name. With the process gone and a profile present, the
    // core returns to the disconnected state.
    core->cvlConfiguratorDidTerminate(QStringLiteral("cvl configurator"));
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
}

// A process in the fixture's process folder, of this user or of another one.
static void addProcess(const QString& procRoot, int pid, const QByteArray& path, uint uid)
{
    const QString dir = procRoot + u'/' + QString::number(pid);
    // The part after the last slash. Without a slash lastIndexOf() returns -1 and the whole path
    // is the name.
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    // The command line keeps the full name, while comm, stat and status carry at most 15
    // characters as on Linux. A long name can therefore be recognised in full only from the
    // command line.
    writeFile(dir + QStringLiteral("/cmdline"), path + '\0');
    writeFile(dir + QStringLiteral("/comm"), name.left(15) + '\n');
    writeFile(dir + QStringLiteral("/stat"), QByteArray::number(pid) + " (" + name.left(15) + ") S 1 1 1 0 -1 0\n");
    // The first two numbers of the Uid line, the real and the effective user, are set to uid; the
    // last two stay 0.
    writeFile(dir + QStringLiteral("/status"), "Name:\t" + name.left(15) + "\nUid:\t" + QByteArray::number(uid) + "\t" +
                                                   QByteArray::number(uid) + "\t0\t0\n");
}

TEST_F(Helpers, OnlyThisUsersConfiguratorIsWaitedForWhateverItsName)
{
    addProfile(kUmts, true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    // Another user's configurator runs on the machine.
    addProcess(procRoot, 4242, "/usr/bin/CVL Configurator", 65534);
    // The name comes from the configured path, so a configurator called "cfg" has to be followed
    // just as well as one with the usual name. The other user's process is there in both rounds
    // and must not hold either of them up.
    for (const QString& name : {QStringLiteral("CVL Configurator"), QStringLiteral("cfg")}) {
        SCOPED_TRACE(name.toStdString());
        useConfigurator(true, name);
        core->cvlChangeProfile();
        // An ASSERT, because the wait below would succeed at once if the configurator had never
        // been started.
        ASSERT_EQ(core->currentState(), CVL_CONFIGURING);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return core->currentState() == CVL_DISCONNECTED; }, 30000));
        EXPECT_EQ(defaultProfile(), QStringLiteral("_ttyUSB2_262015555555555_UMTS"));
    }
    // One of this user's own keeps the core waiting until it has ended too.
    addProcess(procRoot, 4243, QFile::encodeName(tmp.path()) + "/bin/cfg", ::getuid());
    // CORVILO_CONFIGURATOR still points to "cfg" from the last round, and the added process has
    // that same path and this user's number.
    core->cvlChangeProfile();
    // Waits for the start before waiting for the end; otherwise "not running" could be true simply
    // because the process has not begun.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return core->isConfiguratorRunning(); }, 30000));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !core->isConfiguratorRunning(); }, 30000));
    // The started process has ended, but the entry 4243 is still there. Three seconds of the fake
    // clock give the core time to look again, and it has to keep waiting.
    clock.advance(corvilo::Millis(3000));
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING);
    QDir(procRoot + QStringLiteral("/4243")).removeRecursively();
    // One more second is enough for the core to notice that the last process has gone.
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
}

TEST_F(Helpers, AConfiguratorThatCannotStartShowsTheReason)
{
    // The folder does not exist, so the start itself fails, unlike a configurator that runs and
    // ends without a result.
    setEnv("CORVILO_CONFIGURATOR", tmp.path() + QStringLiteral("/missing/CVL Configurator"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    core->cvlChangeProfile();
    ASSERT_TRUE(testsupport::pumpUntil([] { return sheet() != nullptr; }));
    // The message may stand in either text of the box; the test does not fix which.
    EXPECT_TRUE(sheet()->informativeText().contains(QStringLiteral("CVL Configurator can not be launched")) ||
                sheet()->text().contains(QStringLiteral("CVL Configurator can not be launched")));
    EXPECT_EQ(core->currentState(), CVL_CONFIGURING) << "no profile to go on with";
    // A failed start leaves the application open with the sheet, so that the user can read the
    // reason.
    EXPECT_TRUE(exits.empty());
}

TEST_F(Helpers, TheTransmissionModeFollowsTheProfilesTechnology)
{
    const QString settings = corvilo::paths::configuratorSettingsFile();
    // A list with HSDPA gives 17 although it also names UMTS, UMTS alone gives 18 and EDGE/GPRS
    // gives 19. In the third row only the first Status2 line is changed, even though it is empty,
    // and the second keeps its 18. In the fourth row there is no such line and none is added.
    const struct {
        const char* protocol;
        QByteArray before, after;
    } rows[] = {
        {"HSDPA/UMTS/EDGE/GPRS", "[HSCSD]\rStatus2=18\r", "[HSCSD]\rStatus2=17\r"},
        {"UMTS", "Status2=19\rX=1\r", "Status2=18\rX=1\r"},
        {"EDGE/GPRS", "A\rStatus2=\rStatus2=18\r", "A\rStatus2=19\rStatus2=18\r"},
        {"UMTS", "[HSCSD]\rStatus1=LEER\r", "[HSCSD]\rStatus1=LEER\r"},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& row : rows) {
        // Made the default each time, since the mode follows the default profile's technology.
        addProfile({QStringLiteral("p"), QStringLiteral("H"), QStringLiteral("M"), QLatin1String(row.protocol),
                    QStringLiteral("ttyUSB1"), QString()},
                   true);
        // Each row starts from its own file, so no result depends on the row before.
        writeFile(settings, row.before);
        core->updateConfiguratorInitFile();
        EXPECT_EQ(readAll(settings), row.after) << row.protocol;
    }
    // Without a shipped file a missing one stays missing.
    QFile::remove(settings);
    core->updateConfiguratorInitFile();
    EXPECT_FALSE(QFileInfo::exists(settings));
}

TEST_F(Helpers, AFirstRunWritesTheConfiguratorsSettingsFile)
{
    // A fresh home without a profile: neither the user's folder nor the configurator's private
    // copy exist yet.
    const QByteArray golden = readAll(QStringLiteral(HSCSD_GOLDEN_FILE));
    QByteArray shipped = golden, expected = golden;
    // The shipped copy has 19 and the expected file 17, the mode used without a profile. A plain
    // copy of the shipped file would therefore not pass.
    shipped.replace("\rStatus2=18\r", "\rStatus2=19\r");
    expected.replace("\rStatus2=18\r", "\rStatus2=17\r");
    writeFile(share + QStringLiteral("/configurator/Resources/Specific/HSCSD Info.txt"), shipped);
    ASSERT_NO_FATAL_FAILURE(start());
    // Makes sure that start() has not created the folder already, so that the call below has to do
    // it.
    ASSERT_FALSE(QFileInfo::exists(corvilo::paths::userDataDir()));
    testsupport::CapturedLog log;
    core->updateConfiguratorInitFile();
    EXPECT_EQ(readAll(corvilo::paths::configuratorSettingsFile()), expected);
    EXPECT_FALSE(log.lines.join(u'\n').contains(QStringLiteral("updateConfiguratorInitFile"))) << log.lines.join(u'\n').toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(corvilo::paths::userDataDir()).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. The folder is open to its owner
    // only, and so is the settings file with 0600.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(corvilo::paths::configuratorSettingsFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Helpers, PagesAndDocumentsOpenWithTheDesktop)
{
    useOpener();
    // In the address DDD is replaced by the device's revision and EEE by the language.
    setEditionValue(QStringLiteral("Web"), QStringLiteral("UpdatePage"),
                    QStringLiteral("https://update.example/fw?rev=DDD&lang=EEE"));
    writeFile(share + QStringLiteral("/strings/en/Localizable.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>Support Page</key><string>https://support.example/corvilo</string></dict></plist>\n");
    // Drops the texts already loaded, so that the support page written above is read. The same
    // call at the end keeps this text from reaching later tests.
    QXCVLStrings::reset();
    writeFile(share + QStringLiteral("/corvilo Help/corvilo Help.pdf"), "%PDF-1.4\n");
    writeFile(share + QStringLiteral("/corvilo Help/corvilo GPS Help.pdf"), "%PDF-1.4\n");
    // The language in the update address comes from the default locale, here "de".
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    ASSERT_NO_FATAL_FAILURE(start());

    core->checkForUpdate();  // no profile: nothing
    addProfile(kUmts, true);
    // There is a profile now but the revision is not known yet, so the address carries "unknown".
    core->checkForUpdate();
    // The revision is put into lower case and percent-encoded: "V1.2B&x=1" becomes
    // "v1.2b%26x%3D1". Without the encoding "&x=1" would be read as a further parameter of the
    // address.
    core->revision = QStringLiteral("V1.2B&x=1");
    core->checkForUpdate();
    core->support();
    core->showUserHelp();
    core->showUserGPSHelp();
    // Two update pages, the support page and two help documents make five; the call without a
    // profile adds none.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return opened().size() == 5; }));
    // The support report agent is found on PATH.
    writeFile(tmp.path() + QStringLiteral("/opener/QXCVLSupportInfoAgent"),
              "#!/bin/sh\nprintf 'agent %s\\n' \"$#\" >> '" + QFile::encodeName(openedFile()) + "'\n", true);
    // The script writes its argument count, so the new line reads "agent 0".
    core->supportInfo();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return opened().size() == 6; }));
    EXPECT_TRUE(opened().contains(QStringLiteral("agent 0"))) << "started without arguments";
    QStringList seen = opened();  // the openers run side by side
    seen.removeAll(QStringLiteral("agent 0"));
    // The openers are separate processes and may write in any order, so both lists are sorted
    // before they are compared.
    seen.sort();
    QStringList expected{QStringLiteral("https://update.example/fw?rev=unknown&lang=de"),
                                     QStringLiteral("https://update.example/fw?rev=v1.2b%26x%3D1&lang=de"),
                                     QStringLiteral("https://support.example/corvilo"),
                                     share + QStringLiteral("/corvilo Help/corvilo Help.pdf"),
                                     share + QStringLiteral("/corvilo Help/corvilo GPS Help.pdf")};
    expected.sort();
    // Compared as one text with a line for each entry, which makes a failure easier to read.
    EXPECT_EQ(seen.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    QXCVLStrings::reset();
}

TEST_F(Helpers, ThePreferencesUpdateButtonOpensTheUpdatePage)
{
    // An edition without the update feature offers the page as a toolbar button.
    useOpener();
    setEditionValue(QStringLiteral("Web"), QStringLiteral("UpdatePage"), QStringLiteral("https://update.example/fw?rev=DDD"));
    setEditionValue(QStringLiteral("Skin"), QStringLiteral("HasUpdateButton"), true);
    // Both kinds of check raise the same counter, so a zero at the end rules out either.
    struct Framework : QXUpdateFramework {
        int checks = 0;
        void resetToDefaults() override {}
        void setUpdateController(UpdateController*) override {}
        void startManualCheckForUpdates() override { ++checks; }
        void startAutomaticCheckForUpdates() override { ++checks; }
        bool updateInProgress() const override { return false; }
        void abandonUpdateWithSWUploadFailedError() override {}
        void continueCheckForUpdatesWithURL(const QUrl&, int, bool, const QString&, const QString&) override {}
    } framework;
    // The application does not own this framework, which lives on the test's stack. It is taken
    // out again at the end, before it goes out of scope.
    QXSoftwareUpdater::setSharedFramework(&framework);
    ASSERT_NO_FATAL_FAILURE(start());
    addProfile(kUmts, true);
    core->revision = QStringLiteral("V2");
    // The manager gets the core through a function and not as a fixed pointer.
    QXCVLPreferencesManager manager(QXCVLPreferencesManager::coreEnvironment([this] { return core.get(); }));
    QXCVLPreferencesCtrl prefs(manager);
    manager.setToolbar(&prefs);
    manager.showPrefs(&prefs);
    auto* button = prefs.findChild<QPushButton*>(QStringLiteral("checkForUpdateButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Check for Update"));
    button->click();
    // The revision V2 appears in lower case in the address, and one click opens the page once.
    EXPECT_EQ(opened(), QStringList{QStringLiteral("https://update.example/fw?rev=v2")});
    EXPECT_EQ(framework.checks, 0) << "no software check";
    // The updater is dropped first and the shared framework after it, so that no updater is left
    // holding a framework that is about to disappear.
    QXSoftwareUpdater::resetInstance();
    QXSoftwareUpdater::setSharedFramework(nullptr);
}

TEST_F(Helpers, AutomaticChecksRunAtStartAndFirstConnectionOnlyWhenTheUserHasThemOn)
{
    // Keeps the calls in order, so that a missing check, a repeated one and one of the wrong kind
    // can be told apart.
    struct Framework : QXUpdateFramework {
        QStringList calls;
        void resetToDefaults() override {}
        void setUpdateController(UpdateController*) override {}
        void startManualCheckForUpdates() override { calls << "manual"; }
        void startAutomaticCheckForUpdates() override { calls << "automatic"; }
        bool updateInProgress() const override { return false; }
        void abandonUpdateWithSWUploadFailedError() override {}
        void continueCheckForUpdatesWithURL(const QUrl&, int, bool, const QString&, const QString&) override {}
    };
    setEditionValue(QString(), QStringLiteral("UpdateFeatureActivated"), true);
    // Each round is a complete start of the application, first with the automatic checks switched
    // off and then on.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        using Storage = qxnetworker::QXCVLPreferencesStorage;
        // The setting is stored before start(), because the first check is already made while the
        // application starts.
        Storage::getInstance()->load(QLatin1String(Storage::kSharedPreferencesFile));
        Storage::getInstance()->setValue(on, QLatin1String(Storage::kUpdateAutomaticChecks));
        Storage::getInstance()->store();
        // Points into the framework that the factory gives away; the application owns it, and the
        // pointer is usable only while the updater lives.
        Framework* framework = nullptr;
        updateFramework = [&framework] {
            auto made = std::make_unique<Framework>();
            framework = made.get();
            return made;
        };
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NE(framework, nullptr);
        const QStringList automatic = on ? QStringList{"automatic"} : QStringList();
        EXPECT_EQ(framework->calls, automatic) << "at start";
        addProfile(kUmts, true);
        core->goToState(CVL_CONNECTING);
        // This status takes the core from connecting to connected, which is the event the second
        // check hangs on.
        core->statusChangedWith(2, 8);
        EXPECT_EQ(core->currentState(), CVL_CONNECTED);
        // Switched on, the list is now "automatic" twice, once from the start and once from the
        // connection. Switched off, both parts are empty and so is the sum.
        EXPECT_EQ(framework->calls, automatic + automatic) << "at the first connection";
        // A second connection in the same run must not add another check.
        core->goToState(CVL_CONNECTING);
        core->statusChangedWith(2, 8);
        EXPECT_EQ(framework->calls, automatic + automatic) << "once a run";
        // The user's own check runs either way.
        item(QXCVLMenuManager::kUpdateItem)->trigger();
        EXPECT_EQ(framework->calls.last(), "manual");
        // The updater goes before the core and the controller, and all are gone before the next
        // round builds its own.
        QXSoftwareUpdater::resetInstance();
        QXSoftwareUpdater::setSharedFramework(nullptr);
        core.reset();
        controller.reset();
    }
}

TEST(HelpDocuments, BothAreRenderedAsPdf)
{
    for (const char* name : {"corvilo Help", "corvilo GPS Help"}) {
        const QByteArray pdf = readAll(QStringLiteral(HELP_DOCUMENTS_DIR "/") + QLatin1String(name) + QStringLiteral(".pdf"));
        // The signature and a page entry together show that the document is a PDF with content. A
        // missing file reads as empty and fails the first check.
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << name;
        EXPECT_TRUE(pdf.contains("/Page")) << name;
    }
}

TEST(FixAppName, PutsTheExecutablesNameForTheLowerCaseName)
{
    // Every lower-case "corvilo" becomes the name of the running executable, here that of the test
    // program. The capitalised one at the end stays, since the search respects letter case.
    EXPECT_EQ(FixAppName(QStringLiteral("corvilo Help for corvilo; Corvilo stays")).toStdString(),
              "corvilo_app_tests Help for corvilo_app_tests; Corvilo stays");
}

TEST_F(Helpers, TheManualUpdateItemReachesTheSoftwareUpdater)
{
    struct Framework : QXUpdateFramework {
        int manual = 0;
        UpdateController* controller = nullptr;
        void resetToDefaults() override {}
        void setUpdateController(UpdateController* c) override { controller = c; }
        void startManualCheckForUpdates() override { ++manual; }
        void startAutomaticCheckForUpdates() override {}
        bool updateInProgress() const override { return false; }
        void abandonUpdateWithSWUploadFailedError() override {}
        void continueCheckForUpdatesWithURL(const QUrl&, int, bool, const QString&, const QString&) override {}
    } framework;
    setEditionValue(QString(), QStringLiteral("UpdateFeatureActivated"), true);
    ASSERT_NO_FATAL_FAILURE(start());
    // The update feature is on, but this test supplies no factory, so there is no framework to
    // call until the next line sets one.
    core->startManualCheckForUpdates();  // no framework yet: nothing happens
    QXSoftwareUpdater::setSharedFramework(&framework);
    QAction* update = item(QXCVLMenuManager::kUpdateItem);
    ASSERT_NE(update, nullptr) << "kept while the update feature is on";
    update->trigger();
    EXPECT_EQ(framework.manual, 1);
    // The updater also gave the framework its controller on the way, which the framework needs to
    // report back.
    EXPECT_NE(framework.controller, nullptr);
    QXSoftwareUpdater::resetInstance();
    QXSoftwareUpdater::setSharedFramework(nullptr);
}

TEST_F(Helpers, AHelperThatCannotRunShowsASheetTheUserCanRead)
{
    ASSERT_NO_FATAL_FAILURE(start());
    showMainWindow();
    // Each case prepares its own trouble in run(), then the loop compares the title and the text
    // of the sheet. The cases run in order and the later ones build on the PATH left by the first.
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* title;
        const char* text;
    } cases[] = {
        // No PDF viewer: the opener finds no program for the document.
        {"no viewer",
         [&] {
             writeFile(share + QStringLiteral("/corvilo Help/corvilo Help.pdf"), "%PDF-1.4\n");
             // Exit status 3 is how xdg-open says that a tool it needs could not be found; the
             // application turns it into the advice to install a viewer.
             writeFile(tmp.path() + QStringLiteral("/opener/xdg-open"), "#!/bin/sh\nexit 3\n", true);
             qputenv("PATH", QFile::encodeName(tmp.path() + QStringLiteral("/opener:")) + oldPath);
             core->showUserHelp();
         },
         "Help", "No program to show PDF documents is installed. Please install a PDF viewer to read the help "
                 "document \"%1/corvilo Help/corvilo Help.pdf\"."},
        {"no document", [&] { core->showUserGPSHelp(); }, "Help",
         "The help document \"%1/corvilo Help/corvilo GPS Help.pdf\" is missing. Please install corvilo again."},
        // Neither on PATH nor beside the application.
        {"no agent",
         [&] {
             // Only the opener's folder is left on PATH, without the old entries, so an agent
             // installed on the machine cannot be found either.
             qputenv("PATH", QFile::encodeName(tmp.path() + QStringLiteral("/opener")));
             core->supportInfo();
         },
         "Support Report",
         "The support report program (QXCVLSupportInfoAgent) cannot be started. Please install corvilo again."},
    };
    for (const Case& c : cases) {
        c.run();
        ASSERT_TRUE(testsupport::pumpUntil([] { return sheet() != nullptr; })) << c.what;
        EXPECT_EQ(sheet()->text(), QString::fromUtf8(c.title)) << c.what;
        // The help messages name the file they tried to open.
        EXPECT_EQ(sheet()->informativeText(), QString::fromUtf8(c.text).replace(QStringLiteral("%1"), share)) << c.what;
        // Saves a picture of the sheet under a name without spaces, for example
        // "helper-error-no-viewer".
        apptest::saveArtifact(sheet(), QStringLiteral("helper-error-%1").arg(QString::fromUtf8(c.what).replace(u' ', u'-')));
        // Presses OK where the box has that standard button, else its first button.
        sheet()->button(QMessageBox::Ok) ? sheet()->button(QMessageBox::Ok)->click() : sheet()->buttons().first()->click();
        // The sheet has to be gone before the next case runs, or its wait would succeed on the old
        // one.
        ASSERT_TRUE(testsupport::pumpUntil([] { return sheet() == nullptr; })) << c.what;
    }
    qputenv("PATH", oldPath);
}

TEST_F(Helpers, AboutShowsNameVersionAndLicence)
{
    ASSERT_NO_FATAL_FAILURE(start());
    showMainWindow();
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull()) << "the product's image is the application's icon";
    // The action and the panel are found by their object names, so renaming either breaks the
    // lookup even if the texts stay the same.
    QAction* about = controller->getMainWindow()->findChild<QAction*>(QStringLiteral("actionAbout"));
    ASSERT_NE(about, nullptr);
    about->trigger();
    auto* panel = controller->getMainWindow()->findChild<QMessageBox*>(QStringLiteral("aboutPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("About corvilo"));
    EXPECT_EQ(panel->text(), QStringLiteral("corvilo"));
    // The version is compared up to and including the line break, so that a longer version with
    // the same beginning does not pass.
    EXPECT_TRUE(panel->informativeText().startsWith(QStringLiteral("Version " CORVILO_TEST_VERSION "\n")))
        << panel->informativeText().toStdString();
    EXPECT_TRUE(panel->informativeText().contains(QStringLiteral("(GPL-2.0-or-later)")));
    EXPECT_FALSE(panel->iconPixmap().isNull());
    apptest::saveArtifact(panel, QStringLiteral("about"));
    about->trigger();  // one panel at a time
    // The first panel is still open when the action is triggered again, and it has to be reused.
    EXPECT_EQ(controller->getMainWindow()->findChildren<QMessageBox*>(QStringLiteral("aboutPanel")).size(), 1);
    panel->close();
}

TEST_F(Helpers, AnEditionWithUpdatesSetsTheUpdaterUpAtStartUp)
{
    struct Framework : QXUpdateFramework {
        QStringList calls;
        UpdateController* controller = nullptr;
        // Records the reset as well, because its place before the first check is part of what is
        // verified.
        void resetToDefaults() override { calls << "reset"; }
        void setUpdateController(UpdateController* c) override { controller = c; }
        void startManualCheckForUpdates() override { calls << "manual"; }
        void startAutomaticCheckForUpdates() override { calls << "automatic"; }
        bool updateInProgress() const override { return false; }
        void abandonUpdateWithSWUploadFailedError() override {}
        void continueCheckForUpdatesWithURL(const QUrl&, int, bool, const QString&, const QString&) override {}
    };
    Framework* framework = nullptr;
    // The application asks this factory for its framework during start(). The raw pointer kept
    // here is only for looking at the calls.
    updateFramework = [&framework] {
        auto made = std::make_unique<Framework>();
        framework = made.get();
        return made;
    };
    setEditionValue(QString(), QStringLiteral("UpdateFeatureActivated"), true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(framework, nullptr);
    // The first-start check runs at once; the device information is the core's.
    EXPECT_EQ(framework->calls, (QStringList{"reset", "automatic"}));
    EXPECT_NE(framework->controller, nullptr);
    EXPECT_NE(QXSoftwareUpdater::sharedDeviceManager(), nullptr);
    // The device manager is there from the start, but it answers with no value rather than with an
    // empty record while no device is known.
    EXPECT_FALSE(QXSoftwareUpdater::sharedDeviceManager()->getDeviceInfo().has_value()) << "no device present";
    item(QXCVLMenuManager::kUpdateItem)->trigger();
    EXPECT_EQ(framework->calls.last(), "manual");
    QXSoftwareUpdater::resetInstance();
    QXSoftwareUpdater::setSharedFramework(nullptr);
}

TEST_F(Helpers, ConnectIsOfferedOnlyWithAProfileAndNotWhileTheConfiguratorRuns)
{
    // A configurator that stays until it is told to end, and notes that it was.
    const QString told = tmp.path() + QStringLiteral("/configurator.told");
    const QString path = tmp.path() + QStringLiteral("/bin/CVL Configurator");
    // The shell handles a signal only after the command in the foreground has ended, so the sleep
    // is kept at 0.05 s and the trap runs soon after TERM arrives.
    writeFile(path,
              "#!/bin/sh\ntrap 'echo TERM > \"" + QFile::encodeName(told) + "\"; exit 0' TERM\n"
              "while :; do sleep 0.05; done\n",
              true);
    setEnv("CORVILO_CONFIGURATOR", path);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    // Registered on the network, but nothing to connect with.
    controller->setEnabledContainer(true);
    // The container is enabled, yet Connect stays off for lack of a profile. Changing the profile
    // is offered, since that is the way to get one.
    EXPECT_FALSE(controller->getConnectButton()->isEnabled());
    EXPECT_TRUE(controller->getChangeProfileButton()->isEnabled());

    // The first profile is being made: whatever the device reports meanwhile, Connect stays off.
    EXPECT_EQ(core->connectionManagerAskFor(1), 4);
    // The process must really be running before the profile appears; only then does the check
    // below show that the configurator alone keeps Connect off.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return core->isConfiguratorRunning(); }, 10000));
    addProfile(kUmts, true);
    controller->setEnabledContainer(true);
    EXPECT_FALSE(controller->getConnectButton()->isEnabled());

    // Quitting ends the configurator with the application.
    EXPECT_EQ(core->terminate(), TerminateReply::Later);
    // terminate() answered that the end comes later; the fake clock then has to move before the
    // rest of the shutdown is done.
    clock.advance(corvilo::Millis(100));
    EXPECT_FALSE(core->isConfiguratorRunning());
    // The file is written by the script's trap, which shows that the process was asked to end and
    // had time to react.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return QFileInfo::exists(told); }, 5000));

    // With the profile and no configurator at work, Connect is offered.
    controller->setEnabledContainer(true);
    EXPECT_TRUE(controller->getConnectButton()->isEnabled());
}

TEST_F(Helpers, SaveSupportReportGoesToTheRunningAgentElseStartsOneThatSaves)
{
    useOpener();
    ASSERT_NO_FATAL_FAILURE(start());
    // "$*" joins the arguments, so the line shows with which option the agent was started.
    writeFile(tmp.path() + QStringLiteral("/opener/QXCVLSupportInfoAgent"),
              "#!/bin/sh\nprintf 'agent %s\\n' \"$*\" >> '" + QFile::encodeName(openedFile()) + "'\n", true);
    QAction* save = controller->getMainWindow()->findChild<QAction*>(QStringLiteral("actionSaveSupportReport"));
    ASSERT_TRUE(save);
    auto* window = qobject_cast<QXCVLWindow*>(controller->getMainWindow());
    ASSERT_TRUE(window);
    // The sender and the agent each get their own connection, so the request really crosses the
    // bus.
    const QString postName = connectionName + QStringLiteral("-post");
    {
        QXDistributedNotificationCenter postCenter(QDBusConnection::connectToBus(bus->address(), postName));
        QXDistributedNotificationCenter agentCenter(bus->peer(connectionName + QStringLiteral("-agent")));
        int heard = 0;
        // Stands for the running agent and counts the requests that reach it.
        agentCenter.addObserver(this, QStringLiteral("CVLSupportInfoSaveNotification"), QString(),
                                [&](const QString&, const QString&, const QVariantMap&) { ++heard; });
        window->setNotificationCenter(&postCenter);
        // No agent runs: a posted request would reach nobody; an agent starts to save.
        save->trigger();
        EXPECT_EQ(opened(), QStringList{QStringLiteral("agent --save")});
        // This session's agent runs: the request goes to it.
        addProcess(procRoot, 4300, "/usr/bin/QXCVLSupportInfoAgent", ::getuid());
        // The agent has to belong to the same session, and the session bus address in its
        // environment is what shows that. A null byte ends each entry in this file.
        writeFile(procRoot + QStringLiteral("/4300/environ"),
                  "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS") + '\0');
        save->trigger();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return heard == 1; }));
        // The agent that is already there got the request, so no second one was started.
        EXPECT_EQ(opened().size(), 1);
        // The centre lives only in this block, so the window has to forget it before it is
        // destroyed.
        window->setNotificationCenter(nullptr);
    }
    // The named connections outlive the centres that use them and have to be closed by name.
    QDBusConnection::disconnectFromBus(postName);
    QDBusConnection::disconnectFromBus(connectionName + QStringLiteral("-agent"));
}
