#include "QXCVLDeviceObserver.h"

#include "ScriptedRegistry.h"

#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <corvilo/QXNotificationCenter.h>
#include <corvilo/clock.h>
#include <corvilo/error.h>

#include "testsupport/application.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"

#include <QXNetWorker/QXLoginSession.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using qxnetworker::QXCVLPreferencesStorage;

namespace {

// A home of the test's own: preferences and a desktop entry naming a stand-in main application.
class AgentTest : public ::testing::Test {
protected:
    // The environment has to be complete before the preferences are loaded at the end, because the
    // store is recreated here and its files are looked up through these variables.
    void SetUp() override
    {
        testsupport::ensureCoreApplication("agent_test");
        ASSERT_TRUE(m_home.isValid());
        // Every lookup lies under the test's root: nothing installed on the machine is found.
        qputenv("CORVILO_ROOT", m_home.path().toLocal8Bit());
        // These absolute paths lie below CORVILO_ROOT: with the data home at /data,
        // installMainApplication() writes its desktop entry to data/applications inside the
        // temporary directory.
        qputenv("XDG_CONFIG_HOME", "/config");
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_DATA_DIRS", "/share");
        // An inherited application id could steer the lookup away from the desktop entry these
        // tests install.
        qunsetenv("CVL_ID");
        QXCVLPreferencesStorage::releaseInstance();
        QXCVLPreferencesStorage::getInstance()->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));
    }
    // Drops the shared store so that values set by one test don't reach the next.
    void TearDown() override { QXCVLPreferencesStorage::releaseInstance(); }

    // Makes a main application that can be found and executed. A test that leaves this call out
    // runs with none. It returns void because the ASSERT macros need that.
    void installMainApplication()
    {
        const QString app = m_home.filePath(QStringLiteral("Corvilo"));
        QFile program(app);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nexit 0\n");
        program.close();
        // Without the execute bit the script could not be started as a program.
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_home.filePath(QStringLiteral("data/applications")));
        QFile entry(m_home.filePath(QStringLiteral("data/applications/org.corvilo.Corvilo.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // Absolute paths of desktop entries lie under the root too.
        entry.write("[Desktop Entry]\nType=Application\nName=Corvilo\nExec=/Corvilo\n");
        // The path a launch is expected to receive: Exec=/Corvilo, resolved below the root, is the
        // file Corvilo in the temporary home.
        m_appPath = app;
    }

    // Writes both start preferences together, so a case in a loop inherits neither from the case
    // before it.
    static void setPreferences(bool onPlugIn, bool onWake)
    {
        auto* prefs = QXCVLPreferencesStorage::getInstance();
        prefs->setValue(onPlugIn, QLatin1String(QXCVLDeviceObserver::kStartOnPlugIn));
        prefs->setValue(onWake, QLatin1String(QXCVLDeviceObserver::kStartOnWake));
        prefs->store();
    }

    // Dependencies for an agent driven by hand: no device detection, no logind, and a launcher
    // that notes the path and reports success. The launcher captures the fixture, so the agent
    // must not outlive it; agents local to a test body don't.
    QXCVLDeviceObserver::Dependencies recording()
    {
        QXCVLDeviceObserver::Dependencies deps;
        deps.launch = [this](const QString& path) {
            m_launched << path;
            return true;
        };
        deps.followLogind = false;
        return deps;
    }

    QTemporaryDir m_home;
    QString m_appPath;
    QStringList m_launched;
};

// Passes one argument, so argc is 2 and main() takes its usage branch before any QApplication
// exists.
TEST(AgentCommandLine, OneArgumentGivesTheUsageAfterFiveSeconds)
{
    QProcess agent;
    QElapsedTimer elapsed;
    elapsed.start();
    agent.start(QStringLiteral(QXCVL_AGENT), {QStringLiteral("org.corvilo.Corvilo")});
    ASSERT_TRUE(agent.waitForFinished(60000));
    // The program sleeps five seconds before it returns; the bound leaves 100 ms for timer
    // differences.
    EXPECT_GE(elapsed.elapsed(), 4900);
    // The return value -5 cut to eight bits: 256 - 5 = 251.
    EXPECT_EQ(agent.exitCode(), 251);
    EXPECT_TRUE(agent.readAllStandardError().contains(
        "usage:   QXCVLDeviceObserver application-id keychain-name [-supportOldDevices]"));
}

// The table holds the start rule: the session must be active, and either the plug-in preference is
// on or a wake was noted with the wake preference on. In "wake without the wake preference" the
// start comes from the plug-in preference alone, while "both off after a wake" has neither reason
// and starts nothing.
TEST_F(AgentTest, ArrivalsStartTheMainApplicationAsThePreferencesSay)
{
    installMainApplication();
    struct Case {
        const char* what;
        bool active, onPlugIn, onWake, wakeFirst, starts;
    } cases[] = {
        {"plug-in", true, true, false, false, true},
        {"other user's session", false, true, true, false, false},
        {"plug-in preference off", true, false, true, false, false},
        {"wake with the wake preference", true, false, true, true, true},
        {"wake without the wake preference", true, true, false, true, true},
        {"both off after a wake", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        setPreferences(c.onPlugIn, c.onWake);
        m_launched.clear();
        QXCVLDeviceObserver agent(recording());
        agent.start();
        // An agent that doesn't follow logind begins active, so the inactive case has to be set
        // explicitly, after start().
        if (!c.active) agent.sessionDeactivated();
        if (c.wakeFirst) agent.wakeup();
        // A wake sets the flag only if the wake preference is on; in the fifth case wakeup() is
        // called and the flag stays false.
        EXPECT_EQ(agent.inWakeup(), c.wakeFirst && c.onWake) << c.what;
        agent.deviceBecameAvailable(QStringLiteral("Stick"));
        EXPECT_EQ(m_launched, c.starts ? QStringList{m_appPath} : QStringList{}) << c.what;
        agent.stop();
    }
}

// With plug-in start off, the launches here depend on the wake flag. A and B give two, C arrives
// in an inactive session and adds none, and D makes three, so neither a launch nor a session
// change clears the flag.
TEST_F(AgentTest, WakeFlagStaysAndSessionFollowsActivation)
{
    installMainApplication();
    setPreferences(false, true);
    QXCVLDeviceObserver agent(recording());
    agent.start();
    agent.wakeup();
    agent.deviceBecameAvailable(QStringLiteral("A"));
    agent.deviceBecameAvailable(QStringLiteral("B"));
    EXPECT_EQ(m_launched.size(), 2);
    agent.sessionDeactivated();
    agent.deviceBecameAvailable(QStringLiteral("C"));
    EXPECT_EQ(m_launched.size(), 2);
    agent.sessionActivated();
    agent.deviceBecameAvailable(QStringLiteral("D"));
    EXPECT_EQ(m_launched.size(), 3);
    // The end of device identification is what closes the wake period and clears the flag.
    agent.noteDeviceIdentificationStopped();
    EXPECT_FALSE(agent.inWakeup());
}

// The recording launcher would report success, so the false from cvlOpen() comes from the failed
// lookup of the program, before any launch.
TEST_F(AgentTest, NoMainApplicationStartsNothing)
{
    QXCVLDeviceObserver agent(recording());
    agent.start();
    agent.deviceBecameAvailable(QStringLiteral("Stick"));
    EXPECT_TRUE(m_launched.isEmpty());
    EXPECT_FALSE(agent.cvlOpen());
}

TEST_F(AgentTest, OpenRequestOfTheHostedExtraStartsTheRealProgram)
{
    installMainApplication();
    // The default launcher: the stand-in main application leaves a mark.
    QFile::remove(m_appPath);
    QFile program(m_appPath);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The script writes its argument count to a file beside itself, named after its own path plus
    // ".started".
    program.write("#!/bin/sh\necho \"$#\" > \"$0.started\"\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The launch function is left empty, which makes the agent use its own launcher and start a
    // real process.
    QXCVLDeviceObserver::Dependencies deps;
    deps.followLogind = false;
    QXCVLDeviceObserver agent(deps);
    // start() isn't called here: a constructed agent already answers the open request.
    QXNotificationCenter::defaultCenter().post(QLatin1String(QXCVLDeviceObserver::kOpenMainApplication));
    QElapsedTimer waited;
    waited.start();
    // The loop sleeps without running an event loop, so the request and the launch must get
    // through without one.
    while (!QFile::exists(m_appPath + QStringLiteral(".started")) && waited.elapsed() < 20000)
        QThread::msleep(20);
    QFile mark(m_appPath + QStringLiteral(".started"));
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    EXPECT_EQ(mark.readAll().trimmed(), QByteArray("0"));  // no arguments
}

TEST(OldDevices, TableRowsBecomeNameMatches)
{
    const QList<QVariantMap> dicts = QXOldDeviceNotificator::matchingDictionaries();
    // The match name is the class prefix, then vendor and product in hexadecimal without leading
    // zeros: 0x1931 and 0x000C on PCI give "pci1931,c".
    const QVariantMap korvane{{QStringLiteral("IOProviderClass"), QStringLiteral("IOPCIDevice")},
                              {QStringLiteral("IONameMatch"), QStringLiteral("pci1931,c")}};
    EXPECT_TRUE(dicts.contains(korvane));
    EXPECT_TRUE(dicts.contains(QVariantMap{{QStringLiteral("IOProviderClass"), QStringLiteral("IOPCCard16Device")},
                                           {QStringLiteral("IONameMatch"), QStringLiteral("pccard314,4")}}));
    // USB rows belong to the ordinary device detection, so none may appear among these
    // dictionaries; prefixForClass() throws for their class as well.
    for (const QVariantMap& d : dicts) EXPECT_NE(d.value(QStringLiteral("IOProviderClass")), QStringLiteral("IOUSBDevice"));
    EXPECT_EQ(QXOldDeviceNotificator::prefixForClass(QStringLiteral("IOPCCard16Device")), QStringLiteral("pccard"));
    EXPECT_THROW(QXOldDeviceNotificator::prefixForClass(QStringLiteral("IOUSBDevice")), corvilo::QXException);
}

// Shows that the old-device watcher reports a matching card once and ignores a USB device with the
// same ids. No preference is set, so the launch also relies on plug-in start being on by default.
TEST_F(AgentTest, OldPciCardIsReportedOnceWithSupportOldDevices)
{
    installMainApplication();
    auto registry = std::make_shared<ScriptedRegistry>();
    corvilo::FakeClock clock;
    // Registry, clock and center are declared before the agent, so they are destroyed after it;
    // the agent holds a plain pointer to the center.
    QXDeviceNotificationCenter center(registry, clock);
    QXCVLDeviceObserver::Dependencies deps = recording();
    deps.center = &center;
    QXCVLDeviceObserver agent(deps);
    agent.start();
    agent.startListeningForOldDevices();
    QXDeviceFacts card = ScriptedRegistry::usb(QStringLiteral("0000:03:00.0"), 0x1931, 0x000C, QStringLiteral("Korvane"));
    // The helper builds USB facts; changing the subsystem turns them into a PCI card with the same
    // vendor and product.
    card.subsystem = QStringLiteral("pci");
    registry->plug(card);
    // Same ids, but left on USB: a match on the numbers alone would produce a second launch.
    QXDeviceFacts stick = ScriptedRegistry::usb(QStringLiteral("1-2"), 0x1931, 0x000C, QStringLiteral("USB twin"));
    registry->plug(stick);
    // Moves the fake clock on by five seconds in steps of one, giving the center repeated chances
    // to report the card again; the list must still hold one launch.
    for (int i = 0; i < 5; ++i) clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(m_launched, QStringList{m_appPath});
}

}  // namespace

namespace {

// logind's stand-in on a private system bus, with one session of this user.
class LogindTest : public AgentTest {
protected:
    // The order matters: the private bus must exist before the mock starts on it, the mock must
    // own its name before AddSession can be called, and the session must exist before an agent
    // looks for it.
    void SetUp() override
    {
        AgentTest::SetUp();
        m_bus = std::make_unique<testsupport::PrivateBus>(testsupport::PrivateBus::AsSystemBus |
                                                         testsupport::PrivateBus::AsSessionBus);
        ASSERT_FALSE(m_bus->address().isEmpty());
        m_logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_logind.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                        QStringLiteral("logind")});
        ASSERT_TRUE(m_logind.waitForStarted(10000));
        m_peer = m_bus->peer(QStringLiteral("logind-control"));
        // A started process isn't yet a registered service, so the wait is for the bus name.
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return m_peer.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value(); },
            30000));
        QDBusMessage add = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddSession"));
        // Session id, seat, user id, user name and the active flag. The cast makes the user id an
        // unsigned 32-bit D-Bus value, and false makes the session begin inactive.
        add << QStringLiteral("c1") << QStringLiteral("seat0") << quint32(getuid()) << QStringLiteral("tester") << false;
        ASSERT_EQ(m_peer.call(add).type(), QDBusMessage::ReplyMessage);
        // Points the login session lookup at the mock's session c1 and describes it as off the
        // console, in line with the inactive flag above.
        qxnetworker::QXLoginSession::setSource([] {
            qxnetworker::QXLoginSessionInfo info;
            info.logindSession = QStringLiteral("c1");
            info.dictionary = QVariantMap{{QStringLiteral("OnConsole"), false}};
            return info;
        });
    }
    void TearDown() override
    {
        // The source is static and would otherwise stay in force for later tests.
        qxnetworker::QXLoginSession::setSource({});
        m_logind.terminate();
        m_logind.waitForFinished(10000);
        AgentTest::TearDown();
    }

    // A signal of the stand-in, as logind emits it.
    void emitSignal(const QString& path, const QString& interface, const QString& name, const QString& signature,
                    const QVariantList& args)
    {
        QDBusMessage emitCall = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), path,
                                                               QStringLiteral("org.freedesktop.DBus.Mock"),
                                                               QStringLiteral("EmitSignal"));
        // The arguments travel as one array of variants; the signature string tells the mock which
        // D-Bus types to emit them with.
        emitCall << interface << name << signature << QVariant::fromValue(args);
        const QDBusMessage reply = m_peer.call(emitCall);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // Declared before the process and the connection, so the bus is destroyed after both.
    std::unique_ptr<testsupport::PrivateBus> m_bus;
    QProcess m_logind;
    // QDBusConnection has no default constructor, so this starts as an unconnected placeholder
    // until SetUp() assigns the real peer.
    QDBusConnection m_peer{QStringLiteral("unset")};
};

// Follows one agent through three states: inactive, where an arrival starts nothing; active with
// plug-in start off, where it still starts nothing; and active after a wake, where it starts the
// program once.
TEST_F(LogindTest, InactiveSessionStartsNothingUntilActivatedAndWakeArmsTheWakeStart)
{
    installMainApplication();
    setPreferences(false, true);
    QXCVLDeviceObserver::Dependencies deps = recording();
    deps.followLogind = true;
    QXCVLDeviceObserver agent(deps);
    agent.start();
    EXPECT_FALSE(agent.isActive());
    agent.deviceBecameAvailable(QStringLiteral("Stick"));
    EXPECT_TRUE(m_launched.isEmpty());

    // Give the watcher time to subscribe, then activate the session.
    const QString session = QStringLiteral("/org/freedesktop/login1/session/c1");
    // A signal sent before the agent has subscribed is lost, so it is sent again on each round
    // until the agent turns active.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        emitSignal(session, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                   QStringLiteral("sa{sv}as"),
                   {QStringLiteral("org.freedesktop.login1.Session"),
                    QVariant::fromValue(QVariantMap{{QStringLiteral("Active"), true}}), QStringList{}});
        // The condition is never true, so this simply runs the event loop for 200 ms to let the
        // signal arrive.
        testsupport::pumpUntil([] { return false; }, 200);
        return agent.isActive();
    }, 30000));

    // Plug-in start is off: only a wake arms the start.
    agent.deviceBecameAvailable(QStringLiteral("Stick"));
    EXPECT_TRUE(m_launched.isEmpty());
    // logind sends true before the sleep and false after it; the wake is the second signal.
    emitSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
               QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {true});
    emitSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
               QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {false});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent.inWakeup(); }, 30000));
    agent.deviceBecameAvailable(QStringLiteral("Stick"));
    EXPECT_EQ(m_launched, QStringList{m_appPath});
}

}  // namespace

namespace {

// Goes through a missing plug-in, a plug-in without a tray and a switched-off item, then checks
// that an arrival still starts the main application.
TEST_F(AgentTest, MenuBarItemFollowsThePreferenceAndWithoutATrayTheAgentWorksOn)
{
    installMainApplication();
    QXCVLDeviceObserver agent(recording());
    agent.start();
    setPreferences(true, false);
    auto* prefs = QXCVLPreferencesStorage::getInstance();

    // No plug-in: logged, no item.
    qputenv("CORVILO_MENU_EXTRA", m_home.filePath(QStringLiteral("missing.so")).toLocal8Bit());
    prefs->setValue(true, QLatin1String(QXCVLDeviceObserver::kShowInMenuBar));
    prefs->store();
    // Called directly, so the test doesn't depend on a notification being delivered.
    agent.preferencesChanged();
    EXPECT_FALSE(agent.loadCVLMenuExtra());

    // The real plug-in offscreen: no system tray, so no item, and nothing claims a native one.
    qputenv("CORVILO_MENU_EXTRA", QXCVL_MENU_EXTRA);
    agent.preferencesChanged();
    EXPECT_FALSE(agent.loadCVLMenuExtra());
    EXPECT_FALSE(prefs->getValueForPreference(QLatin1String(QXCVLDeviceObserver::kNativeItemAdded)).toBool());

    // Switched off: the item is removed and the flag stored off.
    prefs->setValue(false, QLatin1String(QXCVLDeviceObserver::kShowInMenuBar));
    prefs->store();
    agent.preferencesChanged();
    EXPECT_FALSE(prefs->getValueForPreference(QLatin1String(QXCVLDeviceObserver::kNativeItemAdded)).toBool());
    agent.deviceBecameAvailable(QStringLiteral("Stick"));
    EXPECT_EQ(m_launched, QStringList{m_appPath});
    // SetUp() doesn't reset this variable, so a leftover value would redirect later tests.
    qunsetenv("CORVILO_MENU_EXTRA");
}

TEST_F(AgentTest, TheInstalledPlugInIsFoundUnderTheRoot)
{
    // With the variable set, the installed place would not be consulted.
    qunsetenv("CORVILO_MENU_EXTRA");
    QXCVLDeviceObserver agent(recording());
    // Nothing at the installed place under the root: no item, although the machine may have one.
    EXPECT_FALSE(agent.loadCVLMenuExtra());
    EXPECT_FALSE(agent.hasMenuExtra());

    // The plug-in installed into the root is the one loaded.
    const QString installed = m_home.path() + QStringLiteral(QXCVL_MENU_EXTRA_INSTALLED);
    // Creating a link doesn't create its directory, so that has to be made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    ASSERT_TRUE(QFile::link(QStringLiteral(QXCVL_MENU_EXTRA), installed));
    agent.loadCVLMenuExtra();  // offscreen: no tray, so no item
    // The load call gives no item without a tray, yet the plug-in itself stays loaded, and that is
    // what hasMenuExtra() reports.
    EXPECT_TRUE(agent.hasMenuExtra());
    agent.unloadCVLMenuExtra();
}

}  // namespace
