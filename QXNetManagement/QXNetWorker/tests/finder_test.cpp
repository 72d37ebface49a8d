// The main-application finder in a temporary root (desktop entries, the applications folder,
// resources) and on a private session bus (launched check, service proxy).
#include "QXNetWorker/QXCVLFinder.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <testsupport/application.h>
#include <testsupport/private_bus.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdlib>

using namespace qxnetworker;

namespace {

// Stands for the main application's service: answers from a thread of its own, so that the test's
// blocking calls are served.
class FakeMainApp : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.QXCVLExternalCommProtocol")
public:
    // Raised on the serving thread and read on the test's, hence atomic.
    std::atomic<int> invoked{0};
    std::atomic<int> configured{0};
public Q_SLOTS:
    void invokeProcess() { ++invoked; }
    bool cvlIsBusy() { return false; }
    bool cvlIsReadyForInvocation() { return true; }
    // The caller gets no answer to this one, so a test has to poll the counter to learn that the
    // call arrived.
    Q_NOREPLY void invokeConfiguration() { ++configured; }
};

// The tests share one private bus and one application object, while each test gets a temporary
// root of its own. A name left registered on the bus would be seen by later tests, so a test that
// opens a peer connection also gives it up.
class Finder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The bus comes before the application object, so that its address is settled before Qt
        // first connects.
        s_bus = new testsupport::PrivateBus(testsupport::PrivateBus::AsSessionBus);
        s_address = s_bus->address();
        testsupport::ensureCoreApplication("finder_test");
    }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_address.isEmpty()) << "no private bus";
        ASSERT_TRUE(tmp.isValid());
        qputenv("CORVILO_ROOT", QFile::encodeName(tmp.path()));
        // These are paths as the installed system names them, and the finder looks for them below
        // CORVILO_ROOT: writeEntry() puts its files in the temporary root's own
        // /home/ann/.local/share/applications.
        qputenv("XDG_DATA_HOME", "/home/ann/.local/share");
        qputenv("XDG_DATA_DIRS", "/usr/share");
        // An identifier set in the shell that runs the tests would otherwise change which
        // application is looked for.
        qunsetenv(QXCVLFinder::kIdEnvironment);
    }
    void TearDown() override
    {
        qunsetenv("CORVILO_ROOT");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
        qunsetenv(QXCVLFinder::kIdEnvironment);
    }

    static void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    // The desktop entry of an identifier in the user's folder.
    void writeEntry(const QString& id, const QByteArray& body)
    {
        // Writing the same identifier again replaces the earlier entry, which lets a test change
        // Exec or TryExec between two lookups.
        writeFile(tmp.path() + QStringLiteral("/home/ann/.local/share/applications/") + id + QStringLiteral(".desktop"),
                  "[Desktop Entry]\nType=Application\nName=Corvilo\n" + body);
    }
    QString under(const QString& path) const { return tmp.path() + path; }

    static QDBusConnection peer(const QString& name) { return s_bus->peer(name); }

    QTemporaryDir tmp;
    static testsupport::PrivateBus* s_bus;
    static QString s_address;
};

testsupport::PrivateBus* Finder::s_bus = nullptr;
QString Finder::s_address;

}  // namespace

TEST_F(Finder, IdentifierComesFromCvlIdWhenSet)
{
    EXPECT_EQ(QXCVLFinder::cvlMainAppBundleId(), QLatin1String(QXCVLFinder::kMainAppId));
    qputenv(QXCVLFinder::kIdEnvironment, "org.example.Other");
    EXPECT_EQ(QXCVLFinder::cvlMainAppBundleId(), QStringLiteral("org.example.Other"));

    // Every operation uses it: the desktop entry, the resources and the bus name.
    writeEntry(QStringLiteral("org.example.Other"), "Exec=\"/opt/other/bin/other app\" %U\n");
    // Both identifiers have an entry and a program, so the path that comes back shows which
    // identifier was used.
    writeEntry(QStringLiteral("org.corvilo.Corvilo"), "Exec=/usr/bin/corvilo\n");
    writeFile(under(QStringLiteral("/opt/other/bin/other app")), "#!/bin/sh\n", true);
    writeFile(under(QStringLiteral("/usr/bin/corvilo")), "#!/bin/sh\n", true);
    QVariantMap info{{QStringLiteral("CFBundleVersion"), QStringLiteral("2.5.1")}};
    QDir().mkpath(under(QStringLiteral("/opt/other/share/corvilo")));
    ASSERT_TRUE(corvilo::plist::writeFile(under(QStringLiteral("/opt/other/share/corvilo/Info.plist")), info));
    const auto finder = QXCVLFinder::cvlFinder();
    // The quoted program name keeps its space, and the %U after it is not taken as part of the
    // path.
    EXPECT_EQ(finder->getPathForCVL(), under(QStringLiteral("/opt/other/bin/other app")));
    // The resources are found from the program's path: /opt/other/bin/other app leads to
    // /opt/other/share/corvilo, whatever the identifier is.
    EXPECT_EQ(finder->getVersion(), QStringLiteral("2.5.1"));

    QDBusConnection other = peer(QStringLiteral("other-app"));
    ASSERT_TRUE(other.registerService(QStringLiteral("org.example.Other")));
    EXPECT_TRUE(QXCVLFinder::isCVLLaunched());
    qunsetenv(QXCVLFinder::kIdEnvironment);
    // org.example.Other is still on the bus, but the default identifier is asked for again and
    // nobody owns that name.
    EXPECT_FALSE(QXCVLFinder::isCVLLaunched());
    // The same finder object follows the change, so the identifier must be read on each call and
    // not kept from its creation.
    EXPECT_EQ(finder->getPathForCVL(), under(QStringLiteral("/usr/bin/corvilo")));
    EXPECT_TRUE(finder->getVersion().isNull());  // no Info.plist beside it
    QDBusConnection::disconnectFromBus(QStringLiteral("other-app"));
}

TEST_F(Finder, DesktopEntryFirstThenTheApplicationsFolder)
{
    const auto finder = QXCVLFinder::cvlFinder();
    const QString apps = corvilo::paths::applicationsDir();
    EXPECT_TRUE(finder->getPathForCVL().isNull());  // nothing installed

    writeFile(apps + QStringLiteral("/corvilo"), "#!/bin/sh\n", true);
    EXPECT_EQ(finder->getPathForCVL(), apps + QStringLiteral("/corvilo"));

    // An entry naming a missing program is passed over; one naming a real program wins.
    writeEntry(QLatin1String(QXCVLFinder::kMainAppId), "TryExec=/opt/corvilo/bin/corvilo-main\nExec=corvilo\n");
    EXPECT_EQ(finder->getPathForCVL(), apps + QStringLiteral("/corvilo"));
    writeFile(under(QStringLiteral("/opt/corvilo/bin/corvilo-main")), "#!/bin/sh\n", true);
    // TryExec decides here: Exec=corvilo would have led to the program in the applications folder,
    // which is still there.
    EXPECT_EQ(finder->getPathForCVL(), under(QStringLiteral("/opt/corvilo/bin/corvilo-main")));
    // A bare program name is looked for in the applications folder.
    writeEntry(QLatin1String(QXCVLFinder::kMainAppId), "Exec=corvilo --start\n");
    // The argument --start is dropped, and corvilo-main no longer counts although its file
    // remains, as the rewritten entry does not name it.
    EXPECT_EQ(finder->getPathForCVL(), apps + QStringLiteral("/corvilo"));
}

TEST_F(Finder, FolderSearchCountsOnlyCvlAndCorviloNames)
{
    const auto finder = QXCVLFinder::cvlFinder();
    const QString top = under(QStringLiteral("/search"));
    struct Case {
        const char* file;
        bool executable;
        bool found;
    };
    // Each path is relative to the searched folder. In the first row the folder corvilo counts and
    // is entered, then the file Corvilo counts and is executable; in the second, bin does not
    // count, so the program below it stays unseen.
    const Case cases[] = {
        {"/corvilo/Corvilo", true, true},          // found by descending into a counting folder
        {"/corvilo/bin/Corvilo", true, false},     // only counting folders are entered
        {"/Other/corvilo", true, false},           // a folder with another name is not searched
        {"/  cvl tool", true, true},                // leading white space skipped, any case
        {"/corvilo.desktop", false, false},         // not a program
        {"/xcorvilo", true, false},
    };
    for (const Case& c : cases) {
        // Emptied for every row, or a program from an earlier row could be found in place of this
        // one.
        QDir(top).removeRecursively();
        writeFile(top + QLatin1String(c.file), "#!/bin/sh\n", c.executable);
        EXPECT_EQ(finder->findCVLApplicationInPath(top), c.found ? top + QLatin1String(c.file) : QString()) << c.file;
    }
    // A counting folder reached through a link is not entered (no loops).
    QDir(top).removeRecursively();
    writeFile(under(QStringLiteral("/elsewhere/corvilo")), "#!/bin/sh\n", true);
    // The search folder was just removed, and the program now lies outside it, so nothing has made
    // it again.
    QDir().mkpath(top);
    // The name corvilo-link would count and a matching program lies behind it, so only its being a
    // link can keep the search out.
    ASSERT_TRUE(QFile::link(under(QStringLiteral("/elsewhere")), top + QStringLiteral("/corvilo-link")));
    EXPECT_TRUE(finder->findCVLApplicationInPath(top).isNull());
}

TEST_F(Finder, AppTypeFromTheRepositoryBesideTheProgram)
{
    const auto finder = QXCVLFinder::cvlFinder();
    try {
        // With nothing installed there is no program to find a repository beside, and the call
        // must throw; returning a value is the failure.
        finder->getAppType();
        ADD_FAILURE() << "no application: the repository's bundle error";
    } catch (const corvilo::QXException& e) {
        EXPECT_EQ(e.text(), "Fatal error! Ivalid bundle. CVL app local repository not available");
    }
    writeEntry(QLatin1String(QXCVLFinder::kMainAppId), "Exec=/usr/bin/corvilo\n");
    writeFile(under(QStringLiteral("/usr/bin/corvilo")), "#!/bin/sh\n", true);
    QDir().mkpath(under(QStringLiteral("/usr/share/corvilo")));
    QVariantMap repo{{QStringLiteral("corvilo"), QVariantMap{{QStringLiteral("ApplicationType"), 3}}}};
    ASSERT_TRUE(corvilo::plist::writeFile(under(QStringLiteral("/usr/share/corvilo/corvilo_app_repository.plist")), repo));
    // The share folder is the sibling of the program's bin folder: /usr/bin/corvilo gives
    // /usr/share/corvilo.
    EXPECT_EQ(QXCVLFinder::resourcesPathFor(under(QStringLiteral("/usr/bin/corvilo"))),
              under(QStringLiteral("/usr/share/corvilo")));
    // The value comes from the ApplicationType key inside the "corvilo" dictionary, read by the
    // same finder that threw above.
    EXPECT_EQ(finder->getAppType(), 3);
}

TEST_F(Finder, ProxyWithTimeoutZeroAsksOnceAndGivesUp)
{
    int sleeps = 0;
    // The passed function stands in for the real sleep, so the test takes no time and can count
    // the waits. Even a timeout of zero brings one wait of a second before the null proxy.
    auto proxy = QXCVLFinder::getCVLProxyWithTimeout(0, [&](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms, std::chrono::seconds(1));
        ++sleeps;
    });
    EXPECT_EQ(proxy, nullptr);
    EXPECT_EQ(sleeps, 1);
}

TEST_F(Finder, ProxyReachesTheServiceOnceItAppears)
{
    QThread serving;
    serving.start();
    FakeMainApp app;
    // Qt runs the slots on the thread the object lives in. Left on the test's thread, they could
    // not answer while that thread blocks in a proxy call.
    app.moveToThread(&serving);
    QDBusConnection main = peer(QStringLiteral("main-app"));
    // The object is in place before the name is taken, so a client that sees the name also finds
    // something to call.
    ASSERT_TRUE(main.registerObject(QLatin1String(QXCVLFinder::kServicePath), &app, QDBusConnection::ExportAllSlots));

    int sleeps = 0;
    auto proxy = QXCVLFinder::getCVLProxyWithTimeout(2, [&](std::chrono::milliseconds) {
        if (++sleeps == 2)  // the main application comes up during the second wait
            main.registerService(QLatin1String(QXCVLFinder::kServiceName));
    });
    ASSERT_NE(proxy, nullptr);
    // The name taken during the second wait is noticed without a third one.
    EXPECT_EQ(sleeps, 2);
    EXPECT_TRUE(proxy->cvlIsReadyForInvocation());
    EXPECT_FALSE(proxy->cvlIsBusy());
    proxy->invokeProcess();
    // This call waits for its reply, so the count is already final; invokeConfiguration() has
    // none, and the loop below gives it up to 200 × 5 ms, one second.
    EXPECT_EQ(app.invoked.load(), 1);
    proxy->invokeConfiguration();
    for (int i = 0; i < 200 && app.configured.load() == 0; ++i)
        QThread::msleep(5);
    EXPECT_EQ(app.configured.load(), 1);

    main.unregisterService(QLatin1String(QXCVLFinder::kServiceName));
    main.unregisterObject(QLatin1String(QXCVLFinder::kServicePath));
    QDBusConnection::disconnectFromBus(QStringLiteral("main-app"));
    // The thread must have ended before the function returns: app is destroyed first, then the
    // QThread, which aborts the program if it is still running.
    serving.quit();
    serving.wait();
}

#include "finder_test.moc"
