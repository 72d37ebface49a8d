// The program "CVL Configurator" run whole, offscreen, in a temporary root.
#include "app_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace cvl::testing {
namespace {

class ProgramTest : public AppTest {
protected:
    QProcessEnvironment environment(const char* screen) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVILO_ROOT"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data"));
        env.insert(QStringLiteral("CORVILO_SHARE_DIR"), share);
        env.insert(QStringLiteral("CVL_MESSAGE_LOG"), messageLog);
        env.insert(QStringLiteral("CVL_TIME_SCALE"), QStringLiteral("0.02"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + QStringLiteral(CVL_APP_TESTDATA) + u'/' + QString::fromLatin1(screen));
        env.remove(QStringLiteral("CVL_SERIAL_PORTS"));
        if (qEnvironmentVariableIsSet("CVL_SERIAL_PORTS"))
            env.insert(QStringLiteral("CVL_SERIAL_PORTS"), qEnvironmentVariable("CVL_SERIAL_PORTS"));
        return env;
    }

    // Runs the program to its end (or, with `stopWhen`, until that holds, then SIGTERM).
    int run(const char* screen, const std::function<bool()>& stopWhen = {})
    {
        QProcess program;
        program.setProcessEnvironment(environment(screen));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(CVL_CONFIGURATOR_PROGRAM), {QStringLiteral("ttyUSB0")});
        EXPECT_TRUE(program.waitForStarted(10000));
        if (stopWhen) {
            QElapsedTimer t;
            t.start();
            while (!stopWhen() && t.elapsed() < 30000 && program.state() == QProcess::Running)
                QThread::msleep(20);
            EXPECT_TRUE(stopWhen()) << "the program did not get there";
            ::kill(pid_t(program.processId()), SIGTERM);
        }
        EXPECT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        return program.exitCode();
    }

    QString talvera() const { return copy() + QStringLiteral("/Specific/Talvera.ini"); }
    QString records() const { return copy() + QStringLiteral("/Specific/QXTLConnectionInfos.res"); }

    // Earlier runs left these in the copy (LF line ends: a rewrite would make them CR).
    void earlierRun()
    {
        writeFile(talvera(), "EnableTerminalLog=false\nManualRoaming=true\n");
        writeFile(records(), "ConnectionInfoCount=1\nConnectionInfo0=26202;1\n");
    }
};

TEST_F(ProgramTest, NoUsablePortOnANarrowScreenEndsWithOneAndSavesNothing)
{
    earlierRun();
    EXPECT_EQ(run("screen-800.json"), 1);
    const QString shown = messages();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Your resolution is to low. Please switch to a resolution with at least a width of 1024 pixel.")))
        << shown.toStdString();
    // Then the port check's message: no serial port at all, so no modem.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\n\nNo modem was found.\nPlease plug in your modem and start the program again.\n\n")))
        << shown.toStdString();
    EXPECT_EQ(readFile(talvera()), "EnableTerminalLog=false\nManualRoaming=true\n");
    EXPECT_EQ(readFile(records()), "ConnectionInfoCount=1\nConnectionInfo0=26202;1\n");
}

TEST_F(ProgramTest, RunsOnTheSimulatorPortUntilTerminatedAndSavesAtClose)
{
    earlierRun();
    // Without automatic initialisation the port is bound and opened and the sequencer stays idle,
    // so the close button ends the run (while a phase runs it would stop the phase instead).
    const QString settings = shipped() + QStringLiteral("/Specific/HSCSD Info.txt");
    QByteArray content = readFile(settings);
    ASSERT_TRUE(content.contains("Autoinit=1\r"));
    writeFile(settings, content.replace("Autoinit=1\r", "Autoinit=0\r"));
    startSim();
    EXPECT_EQ(run("screen-1280.json", [&] { return sim.transcript().find(" modem E opened") != std::string::npos; }), 0);
    EXPECT_EQ(messages(), QString());
    EXPECT_EQ(readFile(talvera()), "EnableTerminalLog=false\rManualRoaming=true\r");
    EXPECT_EQ(readFile(records()), "ConnectionInfoCount=1\rConnectionInfo0=26202;1\r");
}

TEST_F(ProgramTest, TerminatedWhileThePinDialogIsUpEndsWithoutSaving)
{
    earlierRun();
    sim.setLinkDir((root + QStringLiteral("/dev")).toStdString());
    ASSERT_TRUE(sim.start(modemsim::scenario("samsung-d500-pin.json"))) << sim.error();
    qputenv("CVL_SERIAL_PORTS", "QX-USB-MODEM=ttyUSB0");
    // The SIM asked for its PIN, so the PIN dialog is up when the close request comes.
    EXPECT_EQ(run("screen-1280.json", [&] { return sim.transcript().find("+CPIN: SIM PIN") != std::string::npos; }), 0);
    EXPECT_EQ(readFile(talvera()), "EnableTerminalLog=false\nManualRoaming=true\n") << "exit status -100 saves nothing";
}

TEST_F(ProgramTest, APhoneWithoutOperatorQueriesGoesOnAfterItsCopsReplyWithoutADisplay)
{
    sim.setLinkDir((root + QStringLiteral("/dev")).toStdString());
    ASSERT_TRUE(sim.start(modemsim::scenario("samsung-d500.json"))) << sim.error();
    qputenv("CVL_SERIAL_PORTS", "QX-USB-MODEM=ttyUSB0");
    // The manual selection after "+COPS?" is logged and answered; the phases go on with the
    // chosen network's mode command, then the close request ends the run.
    const auto afterCops = [&] {
        const std::string t = sim.transcript();
        const size_t cops = t.find("R AT+COPS=3,2;+COPS?");
        return cops != std::string::npos && t.find(" R AT", cops + 1) != std::string::npos;
    };
    EXPECT_EQ(run("screen-1280.json", afterCops), 0) << sim.transcript();
    EXPECT_TRUE(messages().startsWith(QStringLiteral("Manual network selection: "))) << messages().toStdString();
}

TEST_F(ProgramTest, MissingOperatorDatabaseEndsWithOne)
{
    QFile::remove(shipped() + QStringLiteral("/Specific/cvlDB.db"));
    startSim();
    EXPECT_EQ(run("screen-1280.json"), 1);
    EXPECT_EQ(messages(), QStringLiteral("Database error: 14 unable to open database file ") + copy() +
                              QStringLiteral("/Specific/cvlDB.db\nThe programm will quit now\n\n"));
}

TEST_F(ProgramTest, OperatorDatabaseWithoutMarkerTableEndsWithOne)
{
    writeFile(shipped() + QStringLiteral("/Specific/cvlDB.db"), QByteArray());
    startSim();
    EXPECT_EQ(run("screen-1280.json"), 1);
    EXPECT_EQ(messages(), QStringLiteral("Database error: 0 no such table: magic \nThe programm will quit now\n\n"));
}

TEST_F(ProgramTest, NoScreenEndsWithZeroAndTouchesNoFile)
{
    EXPECT_EQ(run("no-screen.json"), 0);
    EXPECT_EQ(messages(), QString());
    EXPECT_FALSE(QFileInfo::exists(supportDir() + QStringLiteral("/.Configurator")));
}

}  // namespace
}  // namespace cvl::testing
