// Real peer programs against the simulated stick: gammu reads its identity and network, pppd's
// chat runs a connect script's init strings.
#include <modemsim/fixture.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An exit code of -1 means the program did not start, crashed or was killed at the time limit; the
// output then holds the start error or whatever was printed.
struct PeerRun {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end (at most 60 s), standard output and error together.
PeerRun run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    PeerRun r;
    if (!p.waitForStarted(10000)) {
        r.output = program + QStringLiteral(" did not start: ") + p.errorString();
        return r;
    }
    if (!p.waitForFinished(60000)) {
        // The second wait collects the killed process, so what it had printed can still be read
        // and its end counts as a crash, giving -1.
        p.kill();
        p.waitForFinished();
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

class Peers : public modemsim::ModemSimTest {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no peer is started against a
    // missing port.
    void SetUp() override { ASSERT_TRUE(sim.start(modemsim::scenario("hsdpa-stick.json"))) << sim.error(); }

    // gammu on the stick's AT port, with a configuration of its own.
    PeerRun gammu(const QString& command)
    {
        const QString config = dir.path() + QStringLiteral("/gammurc");
        QFile f(config);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[gammu]\ndevice = " + QByteArray::fromStdString(sim.link("modem")) + "\nconnection = at\n");
        // Closed before gammu starts, so that the buffered text is on disk when it reads the file.
        f.close();
        return run(QStringLiteral("gammu"), {QStringLiteral("-c"), config, command});
    }

    QTemporaryDir dir;
};

TEST_F(Peers, GammuIdentifiesTheStick)
{
    const PeerRun r = gammu(QStringLiteral("identify"));
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    // Each missing text is reported on its own, with the full output, instead of stopping at the
    // first.
    for (const char* line : {"Manufacturer", "Huawei", "E220", "11.117.10.02.00", "353142034512346", "262021234567890"})
        EXPECT_TRUE(r.output.contains(QLatin1String(line))) << line << " in\n" << r.output.toStdString();
}

TEST_F(Peers, GammuReadsTheNetwork)
{
    const PeerRun r = gammu(QStringLiteral("networkinfo"));
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    for (const char* line : {"home network", "262 02", "\"brennvik.de\"", "LAC 8BE3", "attached"})
        EXPECT_TRUE(r.output.contains(QLatin1String(line))) << line << " in\n" << r.output.toStdString();
}

TEST_F(Peers, ChatRunsAnInitStringWithTheServiceClass)
{
    const std::string port = sim.link("modem");
    // chat talks over its standard input and output, so the shell opens the port as both. The path
    // arrives as $1 and needs no quoting inside the script, and exec makes the exit code chat's
    // own. Three waits of 10 s stay below the 60 s limit.
    const PeerRun r = run(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec /usr/sbin/chat -v -t 10 '' ATZ OK 'AT&F E0 V1 &D2 &C1 S0=0 +FCLASS=0' OK "
                                                            "'AT+CGDCONT=1,\"IP\",\"web.brennvik.de\"' OK <\"$1\" >\"$1\""),
                       QStringLiteral("sh"), QString::fromStdString(port)});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << "\n" << sim.transcript();
    const std::vector<std::string> received = sim.received("modem");
    // The whole init string must arrive as one line with its spaces intact, which chat's exit code
    // alone would not prove.
    EXPECT_NE(std::find(received.begin(), received.end(), "AT&F E0 V1 &D2 &C1 S0=0 +FCLASS=0"), received.end())
        << sim.transcript();
    EXPECT_NE(std::find(received.begin(), received.end(), "AT+CGDCONT=1,\"IP\",\"web.brennvik.de\""), received.end())
        << sim.transcript();
}

}  // namespace
