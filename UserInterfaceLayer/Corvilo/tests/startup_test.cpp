// The program itself, started as a child process in a temporary root on a private bus: the ways a
// start fails, and a good start.
#include "app_fixture.h"

#include <testsupport/pump.h>

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingReply>

namespace {

class AppStartup : public apptest::AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        // A failed ASSERT in SetUp() skips the test body, so no child is started without the
        // private bus to point it at.
        ASSERT_FALSE(bus.address().isEmpty());
    }
    // Works on a copy of env, so the settings made for the child do not reach the fixture's own
    // environment.
    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A leak report at exit would add to the standard error and could change the exit code,
        // and the tests read both.
        e.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        e.remove(QStringLiteral("CVL_ID"));
        return e;
    }
    // Runs the program to its end: (exit code, standard error).
    std::pair<int, QString> run()
    {
        QProcess app;
        app.setProcessEnvironment(childEnvironment());
        app.start(QStringLiteral(CORVILO_APP_PATH), {});
        EXPECT_TRUE(app.waitForStarted());
        // A child still running after 60 seconds is killed and waited for, so that it does not
        // outlive its QProcess. The failure is recorded but not fatal, so the caller still gets a
        // result to check.
        if (!app.waitForFinished(60000)) {
            app.kill();
            app.waitForFinished();
            ADD_FAILURE() << "did not end";
        }
        return {app.exitCode(), QString::fromLocal8Bit(app.readAllStandardError())};
    }
    bool launcherRan() const { return QFile::exists(launcherLog()); }

    testsupport::PrivateBus bus;
};

}  // namespace

TEST_F(AppStartup, DaemonNotStartable)
{
    addSignalInfo();
    useLauncher(1);
    const auto [code, err] = run();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains(QStringLiteral(
        "Impossible to start qxnetmgr server. May be installation of corvilo corrupted. Please reinstall it.")))
        << err.toStdString();
    // The launcher's log separates a daemon starter that was tried from a start that gave up
    // earlier.
    EXPECT_TRUE(launcherRan());
}

TEST_F(AppStartup, NoPlugins)
{
    const auto [code, err] = run();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Error load plugins"))) << err.toStdString();
}

// The "-s4" in the file name gives the plug-in service 4. It loads, so the start gets past the
// error of the previous test and fails on the service instead.
TEST_F(AppStartup, NoPluginForTheNetworkInformation)
{
    addTestPlugin(QStringLiteral("other-0000000000B1-o1-s4-w10.so"));
    const auto [code, err] = run();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Service not supported by CVL plugins"))) << err.toStdString();
}

TEST_F(AppStartup, SecondInstanceEndsUntouched)
{
    addSignalInfo();
    QDBusConnection first = bus.peer(QStringLiteral("first-instance"));
    // The test takes the program's bus name first and so plays the running instance. This has to
    // succeed, or the child would find the name free.
    ASSERT_EQ(first.interface()->registerService(QStringLiteral("org.corvilo.Corvilo")).value(),
              QDBusConnectionInterface::ServiceRegistered);
    const auto [code, err] = run();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Failed to register name"))) << err.toStdString();
    EXPECT_FALSE(launcherRan());  // the daemon starter was not even asked
    // Qt keeps named connections in a process-wide table until they are removed by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("first-instance"));
}

TEST_F(AppStartup, GoodStartServesTheBus)
{
    addSignalInfo();
    QProcess app;
    app.setProcessEnvironment(childEnvironment());
    app.start(QStringLiteral(CORVILO_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted());
    QDBusConnection peer = bus.peer(QStringLiteral("observer"));
    QDBusInterface service(QStringLiteral("org.corvilo.QXCVLProfileModulName_sorvelat"),
                           QStringLiteral("/org/corvilo/QXCVLProfileModulName_sorvelat"),
                           QStringLiteral("org.corvilo.QXCVLExternalCommProtocol"), peer);
    bool ready = false;
    // The wait ends when the service answers true or when the child has ended. An early exit thus
    // fails at once with ready still false, not after 60 seconds. Until the service is on the bus
    // the call returns an invalid reply, which counts as not ready.
    testsupport::pumpUntil([&] {
        if (app.state() != QProcess::Running)
            return true;
        QDBusReply<bool> r = service.call(QStringLiteral("cvlIsReadyForInvocation"));
        ready = r.isValid() && r.value();
        return ready;
    }, 60000);
    EXPECT_TRUE(ready) << app.readAllStandardError().toStdString();
    EXPECT_TRUE(peer.interface()->isServiceRegistered(QStringLiteral("org.corvilo.Corvilo")).value());
    // Ending is only cleanup here: a child that ignores the request for 10 seconds is killed
    // without failing the test.
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
}
