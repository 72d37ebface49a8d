// A configurator in a temporary root for each test: the staged resources as the shipped folder,
// the user's "corvilo" folder, messages recorded in a file, the program's own hooks and windows.
#pragma once

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/configurator.h"
#include "cvl/constants.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/networkservice.h"
#include "cvl/session.h"

#include "cvl/eingabe.h"
#include "cvl/eingabevpn.h"
#include "cvl/mainwindow.h"
#include "cvl/countrychooser.h"
#include "cvl/dbcommunicator.h"

#include <modemsim/fixture.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace cvl::testing {

inline ConfiguratorApplication& application()
{
    static int argc = 1;
    static char name[] = "cvl_configurator_app_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new ConfiguratorApplication(argc, argv);
    return *app;
}

inline void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (QFileInfo(path).isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Saves a picture of a window under the build's test artifacts.
inline void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(CVL_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(folder + u'/' + name + QStringLiteral(".png")));
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QStringLiteral("/root");
        share = dir.path() + QStringLiteral("/share");
        messageLog = dir.path() + QStringLiteral("/messages.txt");
        QDir().mkpath(root + QStringLiteral("/data/corvilo"));
        copyTree(QStringLiteral(CVL_STAGED_RESOURCES), shipped());
        qputenv("CORVILO_ROOT", root.toLocal8Bit());
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("CORVILO_SHARE_DIR", share.toLocal8Bit());
        qputenv("CVL_MESSAGE_LOG", messageLog.toLocal8Bit());
        qputenv("CVL_SERIAL_PORTS", "");  // no port, whatever the machine has
        EngineClock::setTimeScale(0.02);
        resetAll();
        installProgramHooks();
    }

    void TearDown() override
    {
        resetAll();
        EngineClock::setTimeScale(1.0);
    }

    static void resetAll()
    {
        dropEingabe();
        dropEingabeVPN();
        resetEngine();
        ConfiguratorApp::resetState();
        resetApp();
        GlobalsAndUtils::resetToStartValues();
        GlobalDBProperties::acceleratorEnabled = false;
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
        GlobalDBProperties::cryptObj.reset();
        // The user's own setting of one run is no setting of the next.
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        GlobalDBProperties::customSettingOperator.reset();
        setCountryChooser(nullptr);
        setDetectionNeighbours(nullptr);
        GSMNetworks::resetModule();
    }

    QString shipped() const { return share + QStringLiteral("/configurator/Resources"); }
    QString supportDir() const { return root + QStringLiteral("/data/corvilo"); }
    QString copy() const { return supportDir() + QStringLiteral("/.Configurator/Resources"); }
    QString messages() const
    {
        QFile f(messageLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The simulated USB stick on $CORVILO_ROOT/dev/ttyUSB0, named in CVL_SERIAL_PORTS.
    void startSim()
    {
        sim.setLinkDir((root + QStringLiteral("/dev")).toStdString());
        ASSERT_TRUE(sim.startJson(modemsim::stickOnTtyUSB0())) << sim.error();
        qputenv("CVL_SERIAL_PORTS", "QX-USB-MODEM=ttyUSB0");
    }

    // Runs the configurator from its start until it quits (its code), `stopWhen` holds (98) or
    // 40 s have passed (99).
    int runFromStart(const std::function<bool()>& stopWhen = {})
    {
        QTimer::singleShot(0, &application(), [] { ConfiguratorApp::Event_Open(); });
        QTimer poll;
        if (stopWhen) {
            QObject::connect(&poll, &QTimer::timeout, &application(), [&] {
                if (stopWhen())
                    application().endRun(98);
            });
            poll.start(10);
        }
        QTimer::singleShot(40000, &testScope, [] { application().endRun(99); });
        const int code = application().exec();
        application().finishRun();
        return code;
    }

    // The stick's modem port opened by the host window without a modem session (the engine's
    // default hooks); true when it is open.
    bool openSimulatorPort()
    {
        startSim();
        if (::testing::Test::HasFatalFailure())
            return false;
        Engine().hooks = std::make_unique<EngineHooks>();
        Communication::F_Tries();
        Fenster1().Serial1(GlobalsAndUtils::SER)->setDevicePath(QString::fromStdString(sim.path("modem")));
        Communication::F_Config_SerialPort(QString());
        return Communication::F_Port_On();
    }

    // The owner of a test's own timers: they end with the test and never fire in a later one.
    QObject testScope;
    QTemporaryDir dir;
    QString root, share, messageLog;
    modemsim::Sim sim;
};

}  // namespace cvl::testing
