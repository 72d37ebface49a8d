// Connect and Disconnect from the menu-bar item with the main application installed but not
// running: the real daemon (simulated PPP backend, recorded resolver) in a temporary root, the
// modem simulator on a pseudo-terminal, our GSM device kit, the profile store, and a private bus
// as system and session bus.
#include "QXCVLMenuExtra.h"

#include <QXControls/QXStatusWindow.h>
#include <QXGsmKit/SerialGsmKit.h>
#include <QXNetWorker/QXCVLFinder.h>
#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <QXNetWorker/QXCVLProfile.h>
#include <QXNetWorker/QXCVLProfilesManager.h>
#include <QXNetWorker/QXLoginSession.h>
#include <corvilo/QXDistributedNotificationCenter.h>
#include <corvilo/QXNotificationCenter.h>
#include <corvilo/paths.h>
#include <corvilo/plist.h>

#include "privatenet.h"

#include <modemsim/fixture.h>
#include <testsupport/daemon_modem.h>
#include <testsupport/private_bus.h>
#include <testsupport/pump.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

using qxnetworker::QXCVLPreferencesStorage;
using qxnetworker::QXCVLProfilesManager;

namespace {

// The stick on ttyUSB0. The daemon's replay of the connect script gets its last reply only after
// a moment, so that the item's status listener is in place before the link comes up.
std::string modemScenario()
{
    // The command has to match the setup string in makeDefaultProfile, there with "AT" before it;
    // if the two differ, the delay never applies. The skip of 1 lets the first occurrence pass
    // without delay.
    return modemsim::stickOnTtyUSB0(QJsonArray{QJsonObject{
        {"command", "+CGDCONT=1,\"IP\",\"web.brennvik.de\""}, {"kind", "delay"}, {"delayMs", 500}, {"skip", 1}}});
}

void saveShot(QWidget* widget, const QString& name)
{
    // The folder has to exist first, because saving a pixmap does not create it.
    QDir().mkpath(QStringLiteral(CORVILO_TEST_ARTIFACTS "/menuextra"));
    widget->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/menuextra/") + name + QStringLiteral(".png"));
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    // Cuts the last part off the path, so "/usr/bin/Corvilo" gives "/usr/bin", and makes the
    // folders up to there.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    // On failure this leaves only the helper; the test is marked as failed but its caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Stands for the running main application's service: answers from a thread of its own, so that
// the item's blocking calls are served.
class StandInMainApp : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.QXCVLExternalCommProtocol")
public:
    // Atomic because the slot counts on the serving thread while the test reads on its own.
    std::atomic<int> invoked{0};
public Q_SLOTS:
    void invokeProcess() { ++invoked; }
    // Not busy here and ready in the next slot, so the item finds nothing that keeps it from
    // invoking the process.
    bool cvlIsBusy() { return false; }
    bool cvlIsReadyForInvocation() { return true; }
    // The caller is sent no reply for this call, so it does not wait for one.
    Q_NOREPLY void invokeConfiguration() {}
};

// Each test gets a new root, modem, daemon and kit, while the bus is shared by the whole suite.
// SetUp builds from the outside in: environment, installed application, modem, daemon, kit,
// profile. TearDown takes it apart from the item outwards.
class ItemEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using testsupport::PrivateBus;
        // Qt keeps its shared system and session bus connections for the life of the process, so
        // the bus has to stay the same from one test to the next.
        s_bus = new PrivateBus(PrivateBus::AsSystemBus | PrivateBus::AsSessionBus);
    }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_bus->address().isEmpty()) << "no private bus";
        ASSERT_TRUE(daemon.valid());
        // The paths set below are looked up under this root: "/data" here is the folder in which
        // the desktop entry is written further down. It has to be set before the stores are first
        // used.
        qputenv("CORVILO_ROOT", QFile::encodeName(root));
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        qputenv("XDG_DATA_DIRS", "/share");
        // Clears values inherited from the shell that runs the tests, which could otherwise reach
        // the finder and the profile store.
        qunsetenv(qxnetworker::QXCVLFinder::kIdEnvironment);
        qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
        // Reports the current user as logged in on the console, so the result does not depend on
        // whether the test runs in a real login session.
        qxnetworker::QXLoginSession::setSource([] {
            qxnetworker::QXLoginSessionInfo info;
            info.sessionId = 1;
            // getpwuid returns null for a user id without an entry, as can happen in a container;
            // the name is then "user".
            const passwd* pw = ::getpwuid(::getuid());
            info.dictionary = QVariantMap{
                {qxnetworker::QXLoginSession::kUserIDKey, static_cast<int>(::getuid())},
                {qxnetworker::QXLoginSession::kUserNameKey, QString::fromLocal8Bit(pw ? pw->pw_name : "user")},
                {qxnetworker::QXLoginSession::kOnConsoleKey, true}};
            return info;
        });
        QXCVLPreferencesStorage::releaseInstance();

        // The main application is installed (found by its desktop entry, with its repository
        // beside it) but does not run.
        writeFile(root + QStringLiteral("/data/applications/org.corvilo.Corvilo.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Corvilo\nExec=/usr/bin/Corvilo\n");
        // Has to be an executable file for the desktop entry to point to, but it ends at once, so
        // starting it would not bring up a main application.
        writeFile(root + QStringLiteral("/usr/bin/Corvilo"), "#!/bin/sh\nexit 0\n", true);
        QDir().mkpath(root + QStringLiteral("/usr/share/corvilo"));
        ASSERT_TRUE(corvilo::plist::writeFile(
            root + QStringLiteral("/usr/share/corvilo/corvilo_app_repository.plist"),
            QVariantMap{{QStringLiteral("corvilo"), QVariantMap{{QStringLiteral("ApplicationType"), 1}}}}));

        // The modem comes up before the daemon, and both before the kit, so that the device is
        // there when they look for it.
        ASSERT_TRUE(daemon.startModem(modemScenario())) << sim.error();

        // The simulated link is reported on ppp0 of the daemon's own network, where its interface
        // session (and so the connection time) lives.
        ASSERT_EQ(::geteuid(), 0u) << "the daemon's network of its own needs root";
        // The call in the child puts the daemon into its own network with a ppp0 interface. That
        // step is what needs root, so the check before it fails with a clear message.
        ASSERT_TRUE(daemon.start({.env = {{"CORVILO_PPP_BACKEND", "sim"},
                                          {"CORVILO_PPP_SIM_INTERFACE", "ppp0"},
                                          {"CORVILO_RESOLVER", "recorded"},
                                          {"CORVILO_CONSOLE_USER", ""}},
                                  .inChild = [] { corvilo::demo::enterPrivateNetwork("ppp0"); }},
                                 std::chrono::milliseconds(15000)))
            << "the daemon did not come up\n" << daemon.output();

        qxgsm::SerialGsmKitOptions options;
        // Both timeouts lie well inside the 30 seconds the tests wait for a connection, so a modem
        // that does not answer is given up on before the test's own wait ends.
        options.commandTimeoutMs = 3000;
        options.registrationTimeoutMs = 5000;
        options.pollIntervalMs = 100;
        kit = std::make_unique<qxgsm::SerialGsmKit>(options);
        makeDefaultProfile();
    }

    void TearDown() override
    {
        // The item holds a plain pointer to the kit through its connector, so it must be gone
        // before the kit is. The daemon and the modem are stopped after both.
        extra.reset();
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
        QXCVLPreferencesStorage::releaseInstance();
        kit.reset();
        daemon.stop(SIGTERM, std::chrono::milliseconds(10000));
        sim.stop();
        // An empty source takes away the one set in SetUp.
        qxnetworker::QXLoginSession::setSource({});
        qunsetenv("CORVILO_ROOT");
    }

    static void makeDefaultProfile()
    {
        QXCVLProfilesManager* profiles = QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Brennvik")));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        p->setModemName(QStringLiteral("Huawei E220"));
        p->setNetwork(QStringLiteral("Brennvik DE"));
        // The modem receives this number as "ATD*99#", the line that dials() counts; change both
        // together.
        p->setDialNumber(QStringLiteral("*99#"));
        p->setConnectInitString(QStringLiteral("[LABEL_APN_LINE]"));
        // The modem's delay waits for this command without its "AT", so the two texts have to stay
        // the same.
        p->setGPRSSetupString(QStringLiteral("AT+CGDCONT=1,\"IP\",\"web.brennvik.de\""));
        p->setDNSAddrs({QStringLiteral("10.0.0.1"), QStringLiteral("0.0.0.0")});
        p->setPinNumber(QStringLiteral("1234"));
        p->setIMSINumber(QStringLiteral("262021234567890"));
        profiles->setDefault(p.get());
    }

    // The item with the real finder, kit and daemon; only the daemon start is ours (it runs).
    void makeExtra()
    {
        // The fields left empty fall back to the real finder, the real notifications and the
        // system bus, which here are the temporary root and the private bus.
        QXCVLMobileConnector::Dependencies deps;
        deps.kit = kit.get();
        deps.startDaemon = [] { return true; };
        extra = std::make_unique<QXCVLMenuExtra>(deps);
    }

    QAction* item(int tag) const
    {
        // Separators are left out because an action without the property reads as tag 0 and could
        // be taken for a real item. Returns null if no item has the tag.
        for (QAction* a : extra->menu()->actions())
            if (!a->isSeparator() && a->property("tag").toInt() == tag)
                return a;
        return nullptr;
    }

    // The Connect/Disconnect item as the menu shows it when opened.
    QAction* processItem()
    {
        // The text and the enabled state are brought up to date by the validation, so call this
        // again after a state change instead of reading an action fetched before it. The action
        // stays the menu's own.
        extra->beginExtraMenu();
        QAction* a = item(QXCVLMenuExtra::TagProcess);
        extra->cvlValidateMenuItem(a);
        extra->endExtraMenu();
        return a;
    }

    // Counts the whole line, so other commands do not matter. The tests use it to show that a
    // connection was dialed once and that neither a new item nor a disconnect dials again.
    int dials() const
    {
        const std::vector<std::string> lines = sim.received("modem");
        return int(std::count(lines.begin(), lines.end(), std::string("ATD*99#")));
    }

    // Must stand before the next two members, whose initialisers read the modem and the root path
    // from it.
    testsupport::DaemonWithModem daemon;
    modemsim::Sim& sim = daemon.sim;
    const QString root = QString::fromStdString(daemon.root());
    std::unique_ptr<qxgsm::SerialGsmKit> kit;
    std::unique_ptr<QXCVLMenuExtra> extra;
    static testsupport::PrivateBus* s_bus;
};

testsupport::PrivateBus* ItemEndToEnd::s_bus = nullptr;

// Two digits in each part make the text sort like the time: "00:00:09" comes before "00:00:10".
// The comparison with the first reading below relies on this.
const QRegularExpression kTime(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));

}  // namespace

TEST_F(ItemEndToEnd, ConnectShowsTheTickingTimeAndDisconnectEndsIt)
{
    makeExtra();
    QXCVLMobileConnector* connector = extra->connector();
    // Without an installed main application the connector has no connection manager, and the rest
    // of the test could not connect.
    ASSERT_NE(connector->connectionManager(), nullptr) << "the installed main application was not found";
    EXPECT_EQ(connector->state(), QXCVLMobileConnector::NotConnected);
    QAction* process = processItem();
    EXPECT_EQ(process->text(), QStringLiteral("Connect..."));
    EXPECT_TRUE(process->isEnabled());

    // Connect: busy at once; a click on the busy item opens the status window, a second closes it.
    extra->cvlProcess();
    // Busy is set within cvlProcess(), before any event is handled, so a second click cannot start
    // a second connect.
    ASSERT_TRUE(connector->isBusy());
    EXPECT_FALSE(processItem()->isEnabled());
    QXStatusWindow* window = extra->statusWindowController()->window();
    extra->cvlMenu();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(extra->menu()->isVisible());
    extra->cvlMenu();
    // Opening shows at once, but closing takes some turns of the event loop and has to be waited
    // for.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !window->isVisible(); }, 5000));
    // The window only shows the state; closing it does not cancel the connect.
    EXPECT_TRUE(connector->isBusy());

    // Connected: the still time beside the icon, every second.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return connector->state() == QXCVLMobileConnector::Connected && !connector->isBusy(); }, 30000))
        << sim.transcript();
    EXPECT_EQ(dials(), 1);
    ASSERT_TRUE(extra->isConnectionTimerRunning());
    // The time stands still beside the icon, unlike the step texts during a connect, which scroll.
    EXPECT_FALSE(extra->isScrolling());
    const QString first = extra->statusString();
    EXPECT_TRUE(kTime.match(first).hasMatch()) << first.toStdString();
    // One tick of a second is enough; the 5 seconds leave room for a slow machine.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->statusString() != first; }, 5000)) << "the time stands still";
    EXPECT_TRUE(kTime.match(extra->statusString()).hasMatch());
    EXPECT_GT(extra->statusString(), first);
    // No events run between measuring the text and the check below, so the time cannot tick in
    // between and change the width.
    const int textWidth = QFontMetrics(QApplication::font()).horizontalAdvance(extra->statusString());
    EXPECT_EQ(extra->targetWidth(), textWidth + QXCVLMenuExtra::kIconWidth);
    // The view moves towards its target width over time, so the picture is taken only once both
    // are equal.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->viewWidth() == extra->targetWidth(); }, 10000));
    extra->extraView()->repaint();
    saveShot(extra->extraView(), QStringLiteral("panel_connection_time"));
    process = processItem();
    EXPECT_EQ(process->text(), QStringLiteral("Disconnect..."));
    EXPECT_TRUE(process->isEnabled());

    // The time switched off: no text, the icon alone; on again: the updates come back.
    extra->cvlShowTime();
    EXPECT_FALSE(extra->isConnectionTimerRunning());
    EXPECT_TRUE(extra->statusString().isEmpty());
    EXPECT_EQ(extra->targetWidth(), QXCVLMenuExtra::kIconWidth);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->viewWidth() == QXCVLMenuExtra::kIconWidth; }, 10000));
    // Waits longer than one tick of a second, so an update still on its way after the switch would
    // show up as text.
    testsupport::pumpUntil([] { return false; }, 1200);
    EXPECT_TRUE(extra->statusString().isEmpty());
    extra->cvlShowTime();
    EXPECT_TRUE(extra->isConnectionTimerRunning());
    // The time is back within the call, without waiting for the next tick.
    EXPECT_TRUE(kTime.match(extra->statusString()).hasMatch());

    // Disconnect: the item goes back to the icon.
    extra->cvlProcess();
    EXPECT_TRUE(connector->isBusy());
    // Waits for both, because either may change before the other; the state alone would not show
    // that the request has ended.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return connector->state() == QXCVLMobileConnector::NotConnected && !connector->isBusy(); }, 30000));
    EXPECT_FALSE(extra->isConnectionTimerRunning());
    EXPECT_TRUE(extra->statusString().isEmpty());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->viewWidth() == QXCVLMenuExtra::kIconWidth; }, 10000));
    EXPECT_EQ(processItem()->text(), QStringLiteral("Connect..."));
    EXPECT_EQ(dials(), 1);
}

TEST_F(ItemEndToEnd, AnItemMadeWhileTheLinkIsUpShowsItConnected)
{
    makeExtra();
    extra->cvlProcess();
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return extra->connector()->state() == QXCVLMobileConnector::Connected && !extra->connector()->isBusy(); },
        30000))
        << sim.transcript();
    // The item goes (its host ended) and a new one comes while the link stays up: with the
    // connection time on and off.
    for (const bool showTime : {true, false}) {
        SCOPED_TRACE(showTime ? "with the time" : "without the time");
        // The old item goes before the preference is changed, so the new one is built with the new
        // value. The link belongs to the daemon and stays up meanwhile.
        extra.reset();
        auto* prefs = QXCVLPreferencesStorage::getInstance();
        prefs->setValue(showTime, QStringLiteral("MenuExtraShowConnectionTime"));
        prefs->store();
        makeExtra();
        // Checked without running events: the connector has learnt of the link by the time it is
        // built.
        EXPECT_EQ(extra->connector()->state(), QXCVLMobileConnector::Connected);
        if (showTime) {
            ASSERT_TRUE(testsupport::pumpUntil([&] { return kTime.match(extra->statusString()).hasMatch(); }, 5000))
                << extra->statusString().toStdString();
            EXPECT_TRUE(extra->isConnectionTimerRunning());
            // With the time shown, the state text is "Connected", a space and the same time as
            // beside the icon; without it, the word stands alone.
            EXPECT_EQ(extra->stateText(), QStringLiteral("Connected ") + extra->statusString());
        } else {
            ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->stateText() == QStringLiteral("Connected"); }, 5000))
                << extra->stateText().toStdString();
            EXPECT_FALSE(extra->isConnectionTimerRunning());
        }
        QAction* process = processItem();
        EXPECT_EQ(process->text(), QStringLiteral("Disconnect..."));
        EXPECT_TRUE(process->isEnabled());
    }
    EXPECT_EQ(dials(), 1);

    // The item that ends the link is not the one that started it, which shows that a connector
    // takes over a link it finds up.
    extra->cvlProcess();
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return extra->connector()->state() == QXCVLMobileConnector::NotConnected && !extra->connector()->isBusy(); },
        30000));
    // With no link the state text falls back to the application's name.
    EXPECT_EQ(extra->stateText(), QStringLiteral("Corvilo"));
}

TEST_F(ItemEndToEnd, WithTheMainApplicationRunningConnectOnlyAsksItAndItsNoticeDrivesTheItem)
{
    QThread serving;
    serving.start();
    StandInMainApp app;
    // The slots then run on the serving thread. The item's call blocks the test's thread until it
    // is answered, so served from there it would wait for itself.
    app.moveToThread(&serving);
    QDBusConnection main = s_bus->peer(QStringLiteral("main-app"));
    // The object is registered before the names, so whoever sees a name appear finds the object
    // already there to answer.
    ASSERT_TRUE(main.registerObject(QLatin1String(qxnetworker::QXCVLFinder::kServicePath), &app,
                                    QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(main.registerService(QLatin1String(qxnetworker::QXCVLFinder::kMainAppId)));
    ASSERT_TRUE(main.registerService(QLatin1String(qxnetworker::QXCVLFinder::kServiceName)));
    int opens = 0;
    // The handler refers to the local counter, so it must be removed before the test ends. The
    // fixture serves as the key for that.
    QXNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QXCVL_OpenMainApplication"), nullptr,
                                                      [&](const QXNotification&) { ++opens; });

    makeExtra();
    extra->cvlProcess();
    // The call waits for its reply, so the count is already up when cvlProcess() returns.
    EXPECT_EQ(app.invoked.load(), 1);
    EXPECT_EQ(opens, 1);
    // The request was handed over, so the item has no operation of its own; its text stays empty
    // until the notice arrives.
    EXPECT_FALSE(extra->connector()->isBusy());
    EXPECT_TRUE(extra->statusString().isEmpty());

    // The main application's notice of its connect start drives the item.
    QXDistributedNotificationCenter notices(s_bus->peer(QStringLiteral("main-app-notices")));
    // Sent from a connection other than the one that answers calls; the name and the object string
    // are what the connector listens for.
    ASSERT_TRUE(notices.post(QStringLiteral("QXCVLConnectionStartedNotification"), QStringLiteral("corvilo_app")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return extra->statusString() == QStringLiteral("Connecting..."); }, 10000));
    EXPECT_TRUE(extra->isScrolling());
    // The item never spoke to the device itself.
    EXPECT_TRUE(sim.received("modem").empty());

    QXNotificationCenter::defaultCenter().removeObserver(this);
    main.unregisterService(QLatin1String(qxnetworker::QXCVLFinder::kServiceName));
    main.unregisterService(QLatin1String(qxnetworker::QXCVLFinder::kMainAppId));
    main.unregisterObject(QLatin1String(qxnetworker::QXCVLFinder::kServicePath));
    serving.quit();
    serving.wait();
}

#include "end_to_end_test.moc"
