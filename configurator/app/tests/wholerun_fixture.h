// The configurator run whole in this process, as a new user runs it: the start-up against the
// simulated USB stick, the first pass of the phases up to the enabled Connect button, then what
// the test does on the window, then Connect. The main application's profile service is a
// recording stand-in on a private session bus, reached through the real proxy tool.
#pragma once

#include "app_fixture.h"

#include "recording_service.h"
#include "testsupport/private_bus.h"

#include "cvl/manualselection.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <optional>

namespace cvl::testing {

// The stand-in service on a thread of its own: it answers while the program waits for the tool.
class ServiceThread {
public:
    explicit ServiceThread(const testsupport::PrivateBus& bus, bool answer = true)
        : service(bus.peer(QStringLiteral("main-application")), answer)
    {
        service.moveToThread(&thread);
        thread.start();
    }
    ~ServiceThread()
    {
        thread.quit();
        thread.wait();
        // A later bus of the same process gets a new connection of that name.
        QDBusConnection::disconnectFromBus(QStringLiteral("main-application"));
    }
    configproxy_test::RecordingService service;
    QThread thread;
};

class WholeRun : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_FALSE(bus.address().isEmpty());
        qputenv("CORVILO_CONFIG_PROXY_TOOL", CVL_PROXY_TOOL);
        startSim();
    }
    void TearDown() override
    {
        setManualSelectionRunner(nullptr);
        qunsetenv("CORVILO_CONFIG_PROXY_TOOL");
        AppTest::TearDown();
    }

    void startService(bool answer = true) { service.emplace(bus, answer); }

    static RuntimeControl& control(const char* name) { return mainWindow6().control(QString::fromLatin1(name)); }

    // The first pass is over: the sequencer idle, the initialisation ended, Connect enabled.
    static bool firstPassDone()
    {
        return Engine().mainWindow && Communication::GetBefehl() == 0 && GlobalsAndUtils::ModemInitialisiert == 1 &&
               dynamic_cast<MainWindow6*>(Engine().mainWindow.get()) && control("PushButtonConnectLow").Enabled();
    }

    // Waits, with the event loop running, until `done` holds; false after `ms`.
    static bool waitFor(const std::function<bool()>& done, int ms = 60000)
    {
        return QTest::qWaitFor(done, ms);
    }

    // The program from its start: the start-up, the first pass, then `onWindow` (its failures end
    // the run), then `connect` (by default a click on the low Connect button, once, after the
    // pass that `onWindow` may have started again is over). Returns the exit code, or nullopt
    // when the run did not end within its time.
    std::optional<int> run(const std::function<void()>& onWindow = {}, const std::function<void()>& connect = {})
    {
        std::optional<int> code;
        bool started = false;
        bool clicked = false;
        QTimer driver;
        driver.setInterval(20);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
            if (clock.elapsed() > 90000) {
                ADD_FAILURE() << "the run did not end (phase " << Communication::GetBefehl() << ", initialised "
                              << GlobalsAndUtils::ModemInitialisiert << ", Connect "
                              << (Engine().mainWindow && control("PushButtonConnectLow").Enabled()) << ", a window up "
                              << (QApplication::activeModalWidget() != nullptr) << "); transcript:\n" << sim.transcript();
                QCoreApplication::exit(99);
                return;
            }
            if (!started || clicked || !passOver() || QApplication::activeModalWidget())
                return;
            driver.stop();
            firstPass = snapshot();
            screenshot(*mainWindow6().widget(), screenshotName + QStringLiteral("-first-pass"));
            if (onWindow) {
                onWindow();
                if (::testing::Test::HasFatalFailure()) {
                    QCoreApplication::exit(98);
                    return;
                }
                // The pass started again by the window's switch ends first.
                QTest::qWait(50);
                if (!waitFor(firstPassDone)) {
                    ADD_FAILURE() << "no end of the pass after the switch; transcript:\n" << sim.transcript();
                    QCoreApplication::exit(97);
                    return;
                }
                beforeConnect = snapshot();
                screenshot(*mainWindow6().widget(), screenshotName + QStringLiteral("-before-connect"));
            }
            clicked = true;
            if (connect)
                connect();
            else
                qobject_cast<QAbstractButton*>(control("PushButtonConnectLow").widget())->click();
            driver.start();
        });
        QTimer::singleShot(0, &application(), [&] {
            started = true;
            driver.start();
            ConfiguratorApp::Event_Open();
        });
        const int exitCode = application().exec();
        application().finishRun();
        driver.stop();
        if (exitCode < 90)
            code = exitCode;
        return code;
    }

    // What the window shows of the connection settings at a moment of the run.
    struct Snapshot {
        QString settingsText;
        bool connectEnabled = false;
    };
    static Snapshot snapshot()
    {
        return {control("StaticTextConnectionSettingsData").Text(), control("PushButtonConnectLow").Enabled()};
    }

    std::vector<configproxy_test::RecordedCall> calls() const
    {
        return service ? service->service.calls() : std::vector<configproxy_test::RecordedCall>{};
    }

    // When the first pass counts as over (a pass whose operator came from the manual choice
    // leaves the initialisation flag alone).
    std::function<bool()> passOver = firstPassDone;
    testsupport::PrivateBus bus{testsupport::PrivateBus::AsSessionBus};
    std::optional<ServiceThread> service;
    QString screenshotName = QStringLiteral("whole-run");
    Snapshot firstPass, beforeConnect;
};

// The profile's values by name, in the order of the hand-over.
enum ProfileValue {
    kProfileName, kProviderName, kDevice, kProtocol, kUserName, kPassword, kDns, kDialNumber, kReadSpeed,
    kWriteSpeed, kModemName, kCoreInit, kConnectInit, kDeviceId, kGprsSetup, kOperatorId, kRoaming,
    kHomeProviderName, kHomeOperatorId, kPin, kManual, kImsi, kImei
};

}  // namespace cvl::testing
