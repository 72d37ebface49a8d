// The main window controller: the title, the status line, the home page, the fade-out, reopening,
// and the main window's look.
#include "app_fixture.h"

#include "windows/QXCVLController.h"
#include "app/QXCVLManager.h"
#include "plugins/QXCVLPluginsContainer.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXStatusQueue.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include "windows/QXDockIconManager.h"
#include <testsupport/pump.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <sys/stat.h>

using namespace cvl;

namespace {

// A core with a device whose firmware revision is known.
class DeviceCore : public QXCVLManager {
public:
    using QXCVLManager::QXCVLManager;
    QString revision;
    // The revision is stored before the device is reported as present, because whatever reacts to
    // setDevicePresent may ask getRevisionForCurrentDevice at once and would otherwise read the
    // earlier value.
    void plugIn(const QString& r)
    {
        revision = r;
        setDevicePresent(true);
    }
    QString getRevisionForCurrentDevice() override { return revision; }
};

// Fixture for a controller that mostly runs without a core. The default locale is German, so a
// language marker in a home page address becomes "de", and time moves only when a test advances
// the fake clock, so no test has to wait for the status line.
class MainWindowController : public apptest::AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process, so German would stay in force for tests
        // that run later. What is set here is the C locale, not the one found in SetUp.
        QLocale::setDefault(QLocale::c());
        AppRoot::TearDown();
    }
    // Replaces the edition's repository by one with these values below "corvilo".
    void edition(const QVariantMap& values)
    {
        // Each call starts from the build's own repository file, not from the copy written by an
        // earlier call. Values therefore do not add up: a second call without "Web/HomePage"
        // removes the page that the first one set.
        QVariantMap corvilo = corvilo::plist::readFile(QStringLiteral(APP_REPOSITORY_FILE))->toMap().value("corvilo").toMap();
        for (auto it = values.begin(); it != values.end(); ++it) {
            // A key names a section and an entry: "Skin/MainWindow" gives path[0] "Skin" and
            // path[1] "MainWindow". The key must contain a slash, since path[1] is read without a
            // check, and parts after a second slash are ignored.
            const QStringList path = it.key().split(QLatin1Char('/'));
            // The section comes out of the map as a copy, so it has to be inserted again after the
            // change. Working on the copy keeps the section's other entries, and a section that
            // does not exist yet starts as an empty map.
            QVariantMap web = corvilo.value(path[0]).toMap();
            web.insert(path[1], it.value());
            corvilo.insert(path[0], web);
        }
        corvilo::plist::writeFile(share + QStringLiteral("/corvilo_app_repository.plist"), QVariantMap{{"corvilo", corvilo}});
    }
    void setPreference(const QString& name, const QVariant& v)
    {
        // The storage takes the value first and the name second, the reverse of this helper.
        qxnetworker::QXCVLPreferencesStorage::getInstance()->setValue(v, name);
    }

    // As a member of the fixture the clock outlives the controllers, which are locals of the test
    // bodies and are given its address.
    corvilo::FakeClock clock;
};

}  // namespace

TEST_F(MainWindowController, StartsWithItsControlsNamedAndDisabled)
{
    QXCVLController controller(nullptr, &clock);
    QWidget* window = controller.getMainWindow();
    // EXPECT instead of ASSERT lets the loop go on after a missing control, so one run reports
    // every name that is absent.
    for (const char* name : {"connectButton", "changeProfileButton", "reachableLabel", "connectProgress", "containerView",
                             "statusTextField", "cvlLogoImageView", "cvlTitleLogoImageView", "cvlOEMLogoImageView",
                             "rotateIcon", "toolbarView"})
        EXPECT_NE(window->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(window->objectName(), QStringLiteral("cvlMainWindow"));
    EXPECT_FALSE(controller.getConnectButton()->isEnabled());
    EXPECT_FALSE(controller.getChangeProfileButton()->isEnabled());
    EXPECT_EQ(controller.logoManager()->frames().size(), 8);
    // The list counts from 0 and the frame names count from 1, so index 4 holds frame 5.
    EXPECT_EQ(controller.logoManager()->frames().at(4), QStringLiteral("cvl_dock_icon_frame5"));
    // At rest the logo shows its first frame, from the window file.
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("cvlLogoImageView"))->pixmap().isNull());
    controller.setEnabledContainer(true);
    EXPECT_TRUE(controller.getConnectButton()->isEnabled());
    EXPECT_TRUE(controller.getChangeProfileButton()->isEnabled());
    controller.changeConnectionTitle(QStringLiteral("Disconnect"));
    EXPECT_EQ(controller.getConnectButton()->text(), QStringLiteral("Disconnect"));
    // The progress bar is seen only while something is in progress.
    window->show();
    // isVisible() is true only when the parents are shown too. Without the show() above, this
    // check would hold for the wrong reason and the one after startProgress() would fail.
    EXPECT_FALSE(controller.connectProgress()->isVisible());
    controller.startProgress();
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share of work. stopProgress() sets the maximum to 1, which ends that mode, and hides the
    // bar.
    EXPECT_EQ(controller.connectProgress()->maximum(), 0);
    EXPECT_TRUE(controller.connectProgress()->isVisible());
    controller.stopProgress();
    EXPECT_EQ(controller.connectProgress()->maximum(), 1);
    EXPECT_FALSE(controller.connectProgress()->isVisible());
}

// The shown title is the edition's prefix, a space and the given title, trimmed at the outer ends
// only. "Corvilo" and " Operator " give "Corvilo  Operator": one space joins them, the second is
// the title's own leading space, and the trailing one is cut. An empty title leaves no space
// behind the prefix.
TEST_F(MainWindowController, TitleIsPrefixedAndTrimmed)
{
    struct Row {
        QVariant prefix;  // invalid: no edition title
        QString title;
        QString shown;
    };
    for (const Row& r : {Row{QStringLiteral("Corvilo  "), QString(), QStringLiteral("Corvilo")},
                         Row{QStringLiteral("Corvilo"), QStringLiteral(" Operator "), QStringLiteral("Corvilo  Operator")},
                         Row{QVariant(), QStringLiteral("Net"), QStringLiteral("corvilo Net")}}) {
        SCOPED_TRACE(r.shown.toStdString());
        QVariantMap skin;
        // An invalid prefix writes a MainWindow entry without "Title", which is not the same as an
        // empty title: the window then falls back to the name "corvilo", as the third row expects.
        if (r.prefix.isValid())
            skin.insert(QStringLiteral("Skin/MainWindow"), QVariantMap{{"Title", r.prefix}});
        else
            skin.insert(QStringLiteral("Skin/MainWindow"), QVariantMap{});
        edition(skin);
        QXCVLController controller(nullptr, &clock);
        controller.setTitle(r.title);
        EXPECT_EQ(controller.getMainWindow()->windowTitle(), r.shown);
        EXPECT_EQ(controller.getMainWindow()->windowIconText(), r.shown);
    }
}

// Setting a status only queues it. Two equal texts in a row leave one entry, and the label stays
// empty until the clock has moved.
TEST_F(MainWindowController, StatusLineShowsTheNewestTextOnceWithinASecond)
{
    QXCVLController controller(nullptr, &clock);
    int changes = 0;
    controller.setStatus(QStringLiteral("Connecting..."));
    controller.setStatus(QStringLiteral("Connecting..."));
    EXPECT_EQ(controller.statusQueue()->count(), 1);
    EXPECT_TRUE(controller.statusTextField()->text().isEmpty());
    QString last;
    // Ten steps of 100 ms make up one second. Reading the label after each step counts the
    // changes, so a text that appeared, vanished and came back would give more than 1 even though
    // the final text is right.
    for (int i = 0; i < 10; ++i) {
        clock.advance(corvilo::Millis(100));
        if (controller.statusTextField()->text() != last) {
            last = controller.statusTextField()->text();
            ++changes;
        }
    }
    EXPECT_EQ(controller.statusTextField()->text(), QStringLiteral("Connecting..."));
    EXPECT_EQ(changes, 1);
}

namespace {

// The status line as a user reads it: each text the line showed, with how long it stayed.
struct StatusLine {
    // Both times are samples taken after a 100 ms step: fromMs is the first sample that saw the
    // text, untilMs the last one. They may lag behind the real change by up to one step.
    struct Shown {
        QString text;
        qint64 fromMs;
        qint64 untilMs;
    };
    // Both members are references, so the controller and the clock must outlive the line.
    QXCVLController& controller;
    corvilo::FakeClock& clock;
    std::vector<Shown> shown;

    void record()
    {
        const QString text = controller.statusTextField()->text();
        const qint64 now = clock.monotonic().count();
        // A new entry begins only when the text differs from the last one; otherwise the last
        // entry is extended. "Connected" seen at 1000 and 1100 is one entry from 1000 to 1100. A
        // text that returns after another one gets a second entry, which lets a test see a result
        // come back. The empty line counts as a text too.
        if (shown.empty() || shown.back().text != text)
            shown.push_back({text, now, now});
        shown.back().untilMs = now;
    }
    // Time passes in steps of 100 ms.
    void wait(int ms)
    {
        // The time is rounded up to whole steps: wait(250) runs for t = 0, 100 and 200 and so
        // advances 300 ms.
        for (int t = 0; t < ms; t += 100) {
            clock.advance(corvilo::Millis(100));
            record();
        }
    }
    // Statuses that arrive one after another, gap ms apart.
    void arrive(const QStringList& texts, int gapMs)
    {
        // The gap follows the last text as well, so five texts with a gap of 400 ms take 2000 ms
        // in all.
        for (const QString& text : texts) {
            controller.setStatus(text);
            wait(gapMs);
        }
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown& s : shown) {
            // The empty line from before the first status is recorded but left out here, so
            // expected lists name only real texts.
            if (!s.text.isEmpty())
                out << s.text;
        }
        return out;
    }
    // Every text but the one shown now stayed for at least one tick of the queue.
    void expectEachShownForATick() const
    {
        // The last entry is skipped because it is still on show and has no end yet. A duration
        // runs to the start of the next entry, not to untilMs, which is one step short: a text
        // seen from 1000 and replaced at 2000 has untilMs 1900 but counts as 1000 ms. Writing i +
        // 1 < size() also copes with an empty list, where size() - 1 would wrap around.
        for (size_t i = 0; i + 1 < shown.size(); ++i) {
            if (!shown[i].text.isEmpty()) {
                EXPECT_GE(shown[i + 1].fromMs - shown[i].fromMs, 1000) << shown[i].text.toStdString();
            }
        }
    }
};

// The device's initialisation after a hang-up, about two seconds from first to last.
const QStringList kReinitialisation = {QStringLiteral("Initializing device..."), QStringLiteral("Antenna is on"),
                                       QStringLiteral("Searching network... (3G)"), QStringLiteral("At home"),
                                       QStringLiteral("Ready")};

}  // namespace

// A result such as "Disconnected" is held: the passing statuses of the device that follow do not
// replace it, until the user acts. The test follows one controller through a hang-up, a signal
// check, a new connection and a link that ended by itself.
TEST_F(MainWindowController, DisconnectedStaysThroughTheReinitialisationUntilTheUserActs)
{
    QXCVLController controller(nullptr, &clock);
    StatusLine line{controller, clock, {}};
    line.arrive({QStringLiteral("Connected")}, 5000);
    // "Disconnected" follows after 300 ms, less than a tick of the queue, so the hanging-up text
    // is replaced before it is ever shown and is missing from the expected list.
    line.arrive({QStringLiteral("Disconnecting Link(Hanging up)..."), QStringLiteral("Disconnected")}, 300);
    // The five texts take 2000 ms, long enough for ticks to fall between them. That none appears
    // is therefore due to the held result and not to the speed of the burst.
    line.arrive(kReinitialisation, 400);
    line.wait(20000);
    EXPECT_EQ(line.texts(), (QStringList{QStringLiteral("Connected"), QStringLiteral("Disconnected")}));
    EXPECT_GE(line.shown.back().untilMs - line.shown.back().fromMs, 20000);
    controller.getMainWindow()->show();
    apptest::saveArtifact(controller.getMainWindow(), QStringLiteral("main-window-disconnected"));

    // The signal check shows while it reads; the core's "Ready" at its end brings "Disconnected" back.
    line.arrive({QStringLiteral("Checking signal strength..."), QStringLiteral("Ready")}, 1500);
    line.wait(10000);
    // The signal check is shown although a result is held, but the "Ready" after it is not. The
    // held text returns in its place, which is why "Disconnected" stands in the list twice.
    EXPECT_EQ(line.texts(), (QStringList{QStringLiteral("Connected"), QStringLiteral("Disconnected"),
                                          QStringLiteral("Checking signal strength..."), QStringLiteral("Disconnected")}));

    // Connect: the next statuses are the user's new connection.
    controller.cvlConnect();
    // cvlConnect() has released the held result, so ordinary statuses get through again. The gap
    // of 1500 ms is longer than a tick, which gives each of them its turn on the line.
    line.arrive({QStringLiteral("Connect Initialization..."), QStringLiteral("Initialization is finished"),
                 QStringLiteral("Connecting Link(Dialing)...")},
                1500);
    EXPECT_EQ(controller.statusTextField()->text(), QStringLiteral("Connecting Link(Dialing)..."));
    EXPECT_TRUE(line.texts().contains(QStringLiteral("Initialization is finished")));
    line.expectEachShownForATick();

    // The same after a link that ended while nobody was at the window: the user's Connect, refused
    // at once, lets "Ready" through.
    line.arrive({QStringLiteral("Disconnected")}, 1500);
    // This "Ready" is still held back, although the same text passes a few lines below. The only
    // difference between the two is the cvlConnect() in between.
    line.arrive({QStringLiteral("Ready")}, 1500);
    EXPECT_EQ(controller.statusTextField()->text(), QStringLiteral("Disconnected"));
    controller.cvlConnect();
    line.arrive({QStringLiteral("Ready")}, 1500);
    EXPECT_EQ(controller.statusTextField()->text(), QStringLiteral("Ready"));
}

// Lists what may replace a held result without any action of the user: a missing device, a newer
// result, or an error. Progress of the device may replace an error of the device, but not a failed
// connection.
TEST_F(MainWindowController, ResultsGiveWayToAChangeOfTheDeviceOrTheLink)
{
    struct Row {
        const char* name;
        QStringList before;  // ends with the held result
        QStringList after;   // what comes next, 300 ms apart
        QStringList shown;   // the texts the line shows after the result, in order
    };
    const std::vector<Row> rows = {
        {"the device unplugged",
         {QStringLiteral("Disconnected")},
         {QStringLiteral("No device present.")},
         {QStringLiteral("No device present.")}},
        {"the peer ends the link: the new result replaces the old",
         {QStringLiteral("Connected")},
         {QStringLiteral("Terminating..."), QStringLiteral("Disconnected"), QStringLiteral("Initializing device..."),
          QStringLiteral("Ready")},
         {QStringLiteral("Disconnected")}},
        {"an error of the device after the hang-up",
         {QStringLiteral("Disconnected")},
         {QStringLiteral("Initializing device..."), QStringLiteral("Error! Network not found")},
         {QStringLiteral("Error! Network not found")}},
        {"the device's progress after its error",
         {QStringLiteral("Ground initialization timeout.")},
         {QStringLiteral("Searching network... (2G)"), QStringLiteral("Ready")},
         {QStringLiteral("Ready")}},
        {"the failed connection stays",
         {QStringLiteral("Connect Initialization..."), QStringLiteral("Invalid Connection")},
         kReinitialisation,
         {}},
    };
    // Each row has its own controller, so no result held in one row reaches the next. The clock is
    // shared and simply runs on, which does no harm because the line compares differences of time
    // only.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QXCVLController controller(nullptr, &clock);
        StatusLine line{controller, clock, {}};
        line.arrive(r.before, 1500);
        // The number of entries so far marks where the held result ends. What is recorded from
        // this index on was shown after it, and nothing is added while the result stays, so the
        // last row expects an empty list.
        const size_t held = line.shown.size();
        line.arrive(r.after, 300);
        line.wait(5000);
        QStringList later;
        // Unlike texts(), this loop keeps empty entries, so a line that went blank between two
        // statuses would fail the comparison.
        for (size_t i = held; i < line.shown.size(); ++i)
            later << line.shown[i].text;
        EXPECT_EQ(later, r.shown);
        line.expectEachShownForATick();
    }
}

TEST_F(MainWindowController, PassingStatusesShowForATickOrNotAtAll)
{
    // The first initialisation, nothing held: a burst within one tick shows its newest text; the
    // texts that come slower each show for at least one tick, and the last one stays.
    QXCVLController controller(nullptr, &clock);
    StatusLine line{controller, clock, {}};
    line.arrive({QStringLiteral("Halvik TR620")}, 1200);
    // Three texts 200 ms apart come faster than the line changes, so "Initializing device..." is
    // overtaken before it can be shown. The wait after them lets the newest one appear.
    line.arrive(kReinitialisation.mid(0, 3), 200);
    line.wait(1000);
    // The rest, "At home" and "Ready", comes 1300 ms apart, slower than a tick, so "At home" must
    // be seen before "Ready" takes over.
    line.arrive(kReinitialisation.mid(3), 1300);
    line.wait(5000);
    EXPECT_EQ(controller.statusTextField()->text(), QStringLiteral("Ready"));
    EXPECT_EQ(line.texts().first(), QStringLiteral("Halvik TR620"));
    EXPECT_TRUE(line.texts().contains(QStringLiteral("At home")));
    EXPECT_FALSE(line.texts().contains(QStringLiteral("Initializing device...")));
    line.expectEachShownForATick();
}

TEST_F(MainWindowController, HomePageUrls)
{
    struct Row {
        const char* name;
        QVariant preference;  // "OpenHomePage"
        QVariant edition;     // "/corvilo/Web/HomePage"
        QString revision;     // empty: no device
        QString url;
    };
    const std::vector<Row> rows = {
        {"edition page with both values", QVariant(), QStringLiteral("www.example.org/fw=DDD&lang=EEE"),
         QStringLiteral("TR620G.11"), QStringLiteral("http://www.example.org/fw=tr620g.11&lang=de")},
        {"no device", QVariant(), QStringLiteral("www.example.org/DDD"), QString(),
         QStringLiteral("http://www.example.org/unknown")},
        {"preference first, scheme kept", QStringLiteral("http://pref.example/EEE"), QStringLiteral("edition.example"),
         QString(), QStringLiteral("http://pref.example/de")},
        {"https kept", QStringLiteral("https://secure.example"), QVariant(), QString(), QStringLiteral("https://secure.example")},
        {"values are encoded", QVariant(), QStringLiteral("x.example/?r=DDD"), QStringLiteral("A&b=c d"),
         QStringLiteral("http://x.example/?r=a%26b%3Dc%20d")},
        {"letter case of the markers counts", QVariant(), QStringLiteral("x.example/ddd"), QString(),
         QStringLiteral("http://x.example/ddd")},
        {"nothing", QVariant(), QVariant(), QString(), QStringLiteral("about:blank")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Dropping the storage object forgets an "OpenHomePage" set by an earlier row. As the
        // preference comes first, it would otherwise hide the edition's page in the rows after it.
        qxnetworker::QXCVLPreferencesStorage::releaseInstance();
        qxnetworker::QXCVLPreferencesStorage::getInstance()->load(
            QLatin1String(qxnetworker::QXCVLPreferencesStorage::kSharedPreferencesFile));
        if (r.preference.isValid())
            setPreference(QStringLiteral("OpenHomePage"), r.preference);
        // A row without a page still rewrites the repository, with an unrelated entry, so that the
        // page of the row before is gone.
        edition(r.edition.isValid() ? QVariantMap{{"Web/HomePage", r.edition}} : QVariantMap{{"Web/Other", 1}});
        // Declared before the controller, so that the core is destroyed after the controller that
        // was given its address.
        DeviceCore core;
        if (!r.revision.isEmpty())
            core.plugIn(r.revision);
        QXCVLController controller(&core, &clock);
        EXPECT_EQ(controller.homePageUrl(), r.url);
    }
}

// A small script named xdg-open is found first on PATH and logs how many arguments it got and the
// first of them. A page with a space, a semicolon and "$(...)" must arrive as one unchanged
// argument, which shows that no shell splits or runs it.
TEST_F(MainWindowController, OpenBrowserRunsXdgOpenWithThePageAsOneArgument)
{
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString log = tmp.path() + QStringLiteral("/xdg-open.log");
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // arg() replaces "%1" with the path of the log and leaves the "%s" marks for the shell's
    // printf. Appending with ">>" keeps the lines of both calls.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '%1'\n").arg(log).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is put back before the log is read, so openBrowser() must have found and started the
    // program by the time it returns.
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);

    edition({{"Web/HomePage", QStringLiteral("example.org/a b;$(touch x)")}});
    QXCVLController controller(nullptr, &clock);
    controller.openBrowser();
    // The same controller is used again after the repository has changed. The second call must
    // therefore look the page up afresh instead of keeping the one it opened before.
    edition({{"Web/Other", 1}});
    controller.openBrowser();
    qputenv("PATH", oldPath);

    // The log does not exist until the script has run for the first time. An empty list then keeps
    // pumpUntil() going instead of failing the test.
    auto lines = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return lines().size() >= 2; }, 20000));
    // The two scripts are separate processes and may write in either order, so the lines are
    // looked up by content and not by position.
    EXPECT_TRUE(lines().contains(QStringLiteral("1|http://example.org/a b;$(touch x)")));
    EXPECT_TRUE(lines().contains(QStringLiteral("1|about:blank")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/_index.html")));
}

TEST_F(MainWindowController, FadesToTheLimitInOneSecond)
{
    QXCVLController controller(nullptr, &clock);
    controller.showMainWindow();
    controller.makeCVLTransparentWithAlpha(1.0f);
    // The window is already at full opacity, so there is nothing to fade and no frame is waited
    // for.
    EXPECT_EQ(sleeps, 0);
    EXPECT_DOUBLE_EQ(controller.getMainWindow()->windowOpacity(), 1.0);
    controller.makeCVLTransparentWithAlpha(0.5f);
    EXPECT_EQ(sleeps, 10);  // 10 frames a second for one second
    // Qt keeps a window's opacity in steps of 1/255, so 0.5 cannot be read back exactly. Full
    // opacity can, which is why the checks for 1.0 need no tolerance.
    EXPECT_NEAR(controller.getMainWindow()->windowOpacity(), 0.5, 0.01);
    controller.windowDidBecomeMain();
    EXPECT_DOUBLE_EQ(controller.getMainWindow()->windowOpacity(), 1.0);
}

TEST_F(MainWindowController, WindowFrameIsKeptUnderItsName)
{
    {
        // The first controller lives in a block of its own and is gone before the next one is
        // built, so the frame found later can only come from what was kept under the name.
        QXCVLController controller(nullptr, &clock);
        controller.setFrameUsingName(QStringLiteral("CVLMainWinFrame"));  // nothing kept yet
        controller.setFrameAutosaveName(QStringLiteral("CVLMainWinFrame"));
        const QSize size = controller.getMainWindow()->size();
        controller.getMainWindow()->resize(size + QSize(100, 100));  // the window offers no resizing
        EXPECT_EQ(controller.getMainWindow()->size(), size);
        controller.getMainWindow()->setGeometry(QRect(QPoint(40, 50), size));
        controller.showMainWindow();
        EXPECT_TRUE(controller.getMainWindow()->close());  // no core: closes, keeping its frame
    }
    QXCVLController again(nullptr, &clock);
    const QSize size = again.getMainWindow()->size();
    again.setFrameUsingName(QStringLiteral("CVLMainWinFrame"));
    EXPECT_EQ(again.getMainWindow()->geometry(), QRect(QPoint(40, 50), size));
    // The same frame again leaves the file as it is (the quit writes it and syncs the disk only on a change).
    const QString file = corvilo::paths::userConfigDir() + QStringLiteral("/window-frames.plist");
    // "struct" is required here because the function stat hides the type of the same name.
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    again.setFrameAutosaveName(QStringLiteral("CVLMainWinFrame"));
    again.saveFrame();
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    // A save that writes a new file and renames it over the old one gives the path another inode,
    // so an equal number shows that the file was not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A frame kept on a larger screen, or with another size, comes back whole on this one at the window's size.
    again.getMainWindow()->setGeometry(5000, 4000, size.width(), size.height());
    again.setFrameAutosaveName(QStringLiteral("Far"));
    again.saveFrame();
    QXCVLController third(nullptr, &clock);
    third.setFrameUsingName(QStringLiteral("Far"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // frameGeometry() includes the title bar and borders, and availableGeometry() leaves out
    // panels, so the whole window has to be within reach and not just its contents.
    EXPECT_TRUE(screen.contains(third.getMainWindow()->frameGeometry())) << third.getMainWindow()->x();
    EXPECT_EQ(third.getMainWindow()->size(), size);
}

TEST_F(MainWindowController, ReopenWithoutVisibleWindowsShowsTheMainWindow)
{
    QXCVLController controller(nullptr, &clock);
    EXPECT_FALSE(controller.getMainWindow()->isVisible());
    // The argument tells whether any window is visible. With true the hidden main window is left
    // alone, with false it is shown; the answer is true in both cases.
    EXPECT_TRUE(controller.applicationShouldHandleReopen(true));
    EXPECT_FALSE(controller.getMainWindow()->isVisible());
    EXPECT_TRUE(controller.applicationShouldHandleReopen(false));
    EXPECT_TRUE(controller.getMainWindow()->isVisible());
    controller.setHiddenRotationTooltip(true);
    controller.setStatus(QStringLiteral("No device present."));
    clock.advance(corvilo::Millis(1000));
    apptest::saveArtifact(controller.getMainWindow(), QStringLiteral("main-window-empty"));
}
