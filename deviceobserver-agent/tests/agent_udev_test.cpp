// The agent over the real device detection on udev, with a stick plugged into a umockdev test bed
// (the test runs under the umockdev preload; each case is its own process), logind's stand-in on
// a private system bus, and a stand-in main application that leaves a mark when it starts.
#include "QXCVLDeviceObserver.h"

#include "FakeGsmKit.h"

#include <QXDeviceObserver.h>
#include <QXDeviceRegistry.h>
#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <QXNetWorker/QXLoginSession.h>
#include <QXPrioQueue.h>
#include <corvilo/clock.h>

#include "testsupport/application.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"
#include "testsupport/testbed.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using qxnetworker::QXCVLPreferencesStorage;

namespace {

using testsupport::Testbed;

class UdevAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qgetenv("LD_PRELOAD").contains("libumockdev-preload")) << "run through ctest (umockdev preload)";
        testsupport::ensureCoreApplication("agent_udev_test");
        ASSERT_TRUE(root.isValid());
        qputenv("CORVILO_ROOT", root.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", "/config");
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_DATA_DIRS", "/share");
        qunsetenv("CVL_ID");
        QXCVLPreferencesStorage::releaseInstance();
        QXCVLPreferencesStorage::getInstance()->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));

        // The stand-in main application: found by its desktop entry, it leaves a mark.
        m_app = root.filePath(QStringLiteral("usr/bin/Corvilo"));
        QDir().mkpath(root.filePath(QStringLiteral("usr/bin")));
        QFile program(m_app);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\necho started >> \"$0.started\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(root.filePath(QStringLiteral("data/applications")));
        QFile entry(root.filePath(QStringLiteral("data/applications/org.corvilo.Corvilo.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Corvilo\nExec=/usr/bin/Corvilo\n");
        entry.close();

        // logind's stand-in with this user's session "c1", not active.
        bus = std::make_unique<testsupport::PrivateBus>(testsupport::PrivateBus::AsSystemBus |
                                                       testsupport::PrivateBus::AsSessionBus);
        ASSERT_FALSE(bus->address().isEmpty());
        logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logind.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("logind")});
        ASSERT_TRUE(logind.waitForStarted(10000));
        control = bus->peer(QStringLiteral("logind-control"));
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return control.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value(); },
            30000));
        QDBusMessage add = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddSession"));
        add << QStringLiteral("c1") << QStringLiteral("seat0") << quint32(getuid()) << QStringLiteral("tester") << false;
        ASSERT_EQ(control.call(add).type(), QDBusMessage::ReplyMessage);
        qxnetworker::QXLoginSession::setSource([] {
            qxnetworker::QXLoginSessionInfo info;
            info.logindSession = QStringLiteral("c1");
            info.dictionary = QVariantMap{{QStringLiteral("OnConsole"), false}};
            return info;
        });

        // Device detection over udev in the test bed.
        bed = std::make_unique<Testbed>();
        center = std::make_unique<QXDeviceNotificationCenter>(QXDeviceRegistry::udev(), clock);
        queue = std::make_unique<QXPrioQueue>(clock);
        QXDeviceObserver::Dependencies deps;
        deps.center = center.get();
        deps.kit = &kit;
        deps.queue = queue.get();
        deps.clock = &clock;
        facade = std::make_unique<QXDeviceObserver>(std::move(deps));
    }
    void TearDown() override
    {
        agent.reset();
        facade.reset();
        kit.joinAll();
        qxnetworker::QXLoginSession::setSource({});
        logind.terminate();
        logind.waitForFinished(10000);
        QXCVLPreferencesStorage::releaseInstance();
    }

    static void setPreferences(bool onPlugIn, bool onWake)
    {
        auto* prefs = QXCVLPreferencesStorage::getInstance();
        prefs->setValue(onPlugIn, QLatin1String(QXCVLDeviceObserver::kStartOnPlugIn));
        prefs->setValue(onWake, QLatin1String(QXCVLDeviceObserver::kStartOnWake));
        prefs->store();
    }

    // The agent on the facade and logind; the main application starts as a real process.
    void startAgent()
    {
        QXCVLDeviceObserver::Dependencies deps;
        deps.deviceObserver = facade.get();
        deps.center = center.get();
        deps.followLogind = true;
        agent = std::make_unique<QXCVLDeviceObserver>(deps);
        agent->start();
    }

    // An Ardeno stick (a known model): modem on interface 0, application port on 2.
    void plugStick(const QString& location, int firstTty)
    {
        const QString usb = bed->addUsb(location, "0af0", "6600", "Ardeno Stick");
        for (int i = 0; i < 3; ++i)
            bed->addTty(usb, i, QStringLiteral("ttyUSB%1").arg(firstTty + i));
    }

    // Lets udev report the stick and its identification run out.
    void identify()
    {
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !facade->deviceMonitor().pendingDevices().isEmpty(); }, 10000));
        clock.advance(std::chrono::milliseconds(1000));
    }

    int starts() const
    {
        QFile mark(m_app + QStringLiteral(".started"));
        return mark.open(QIODevice::ReadOnly) ? int(mark.readAll().count('\n')) : 0;
    }
    bool waitForStarts(int n) const
    {
        return testsupport::pumpUntil([&] { return starts() >= n; }, 20000);
    }

    void emitSignal(const QString& path, const QString& interface, const QString& name, const QString& signature,
                    const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), path,
                                                           QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("EmitSignal"));
        call << interface << name << signature << QVariant::fromValue(args);
        const QDBusMessage reply = control.call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    // Activates the session, repeating until the agent has subscribed and heard it.
    bool activateSession()
    {
        return testsupport::pumpUntil([&] {
            emitSignal(QStringLiteral("/org/freedesktop/login1/session/c1"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                       QStringLiteral("sa{sv}as"),
                       {QStringLiteral("org.freedesktop.login1.Session"),
                        QVariant::fromValue(QVariantMap{{QStringLiteral("Active"), true}}), QStringList{}});
            testsupport::pumpUntil([] { return false; }, 200);
            return agent->isActive();
        }, 30000);
    }

    QTemporaryDir root;
    QString m_app;
    std::unique_ptr<testsupport::PrivateBus> bus;
    QProcess logind;
    QDBusConnection control{QStringLiteral("unset")};
    std::unique_ptr<Testbed> bed;
    corvilo::FakeClock clock;
    std::unique_ptr<QXDeviceNotificationCenter> center;
    std::unique_ptr<QXPrioQueue> queue;
    FakeGsmKit kit;
    std::unique_ptr<QXDeviceObserver> facade;
    std::unique_ptr<QXCVLDeviceObserver> agent;
};

}  // namespace

TEST_F(UdevAgent, PluggedStickStartsTheMainApplicationOnlyInTheActiveSession)
{
    setPreferences(true, false);
    startAgent();
    ASSERT_FALSE(agent->isActive());

    // Another user's session is in front: the stick is seen, nothing starts.
    plugStick(QStringLiteral("1-1"), 0);
    identify();
    ASSERT_EQ(facade->deviceCount(), 1);
    testsupport::pumpUntil([] { return false; }, 1000);
    EXPECT_EQ(starts(), 0);

    // This user's session again: the next stick starts the main application, once.
    ASSERT_TRUE(activateSession());
    plugStick(QStringLiteral("1-2"), 3);
    identify();
    ASSERT_TRUE(waitForStarts(1));
    testsupport::pumpUntil([] { return false; }, 1000);
    EXPECT_EQ(starts(), 1);
}

TEST_F(UdevAgent, WakeWithAStickPresentStartsTheMainApplication)
{
    // Only the wake preference: plugging in starts nothing, a wake reports the stick anew.
    setPreferences(false, true);
    startAgent();
    ASSERT_TRUE(activateSession());
    plugStick(QStringLiteral("2-1"), 0);
    identify();
    ASSERT_EQ(facade->deviceCount(), 1);
    testsupport::pumpUntil([] { return false; }, 1000);
    EXPECT_EQ(starts(), 0);

    emitSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
               QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {true});
    emitSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
               QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {false});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->inWakeup(); }, 30000));
    identify();
    EXPECT_TRUE(waitForStarts(1));
}
