// The hand-over through the real proxy tool to a recording service on a private bus: the typed
// values, refusals and a missing service or tool, the tool's invocation and the wait window.
#include "profile_fixture.h"
#include "recording_service.h"

#include "QXConfigProxy/QXConfigProxy.h"
#include "testsupport/log.h"
#include "testsupport/private_bus.h"
#include "corvilo/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QThread>

using namespace cvl;
using namespace cvl::GlobalsAndUtils;
using profile_test::ProfileSession;

namespace {

const QString kPassword = QStringLiteral("a'b\" c;d[CVL]");

// A profile with the awkward values of the hand-over.
CVLProfile awkwardProfile()
{
    CVLProfile p;
    p.ProviderName = profileHex(QString::fromUtf8("T\xc3\xabst Net"));
    p.ProfileName = QStringLiteral("E220 <hex>") + p.ProviderName + QStringLiteral("<hexEnd> GPRS");
    p.BSDDeviceName = QStringLiteral("ttyUSB0");
    p.ProtocollEntries = {QStringLiteral("HSDPA"), QStringLiteral("GPRS")};
    p.UserName = kEmptyPlaceholder;
    p.Password = kPassword;
    p.DNSAdresses = QStringLiteral("0.0.0.0,0.0.0.0");
    p.DialNumber = QStringLiteral("*99#");
    p.ReadSpeed = QStringLiteral("54");
    p.WriteSpeed = QStringLiteral("0");
    p.DeviceName = QStringLiteral("E220");
    p.GroundInitSequence = QStringLiteral(R"(AT&F\13[CVL]ATE0\13)");
    p.ConnectInitSequence = QStringLiteral(R"(AT&F\13[CVL]AT+CGDCONT=1,"IP","web"\13)");
    p.DeviceNumber = 5000;
    p.APNCommand = QString();
    p.OperatorID = QStringLiteral("00101");
    p.RoamingSituation = QStringLiteral("TRUE");
    p.homeProviderName = profileHex(QStringLiteral("US Home"));
    p.homeOperatorID = QStringLiteral("310410");
    p.pinNr = QStringLiteral("0123");
    p.ManualSelectedNetwork = QStringLiteral("FALSE");
    p.imsinumber = QStringLiteral("310410123456789");
    p.imeinumber = QString();
    return p;
}

// The service on a thread of its own, so that it answers while the caller waits for the tool.
struct ServiceOnThread {
    explicit ServiceOnThread(testsupport::PrivateBus& bus, bool answer = true)
        : service(bus.peer(QStringLiteral("main-application")), answer)
    {
        service.moveToThread(&thread);
        thread.start();
    }
    ~ServiceOnThread()
    {
        thread.quit();
        thread.wait();
    }
    configproxy_test::RecordingService service;
    QThread thread;
};

}  // namespace

class HandOver : public ProfileSession {
protected:
    void SetUp() override
    {
        ProfileSession::SetUp();
        ASSERT_FALSE(bus.address().isEmpty());
        qputenv("CORVILO_CONFIG_PROXY_TOOL", CVL_PROXY_TOOL);
    }
    void TearDown() override
    {
        qunsetenv("CORVILO_CONFIG_PROXY_TOOL");
        ProfileSession::TearDown();
    }
    testsupport::PrivateBus bus{testsupport::PrivateBus::AsSessionBus};
};

TEST_F(HandOver, TheServiceGetsExactlyTheTypedValues)
{
    ServiceOnThread s(bus);
    ASSERT_TRUE(s.service.registered());
    ASSERT_TRUE(CVLProfile::runProxyTool(QStringLiteral(CVL_PROXY_TOOL), awkwardProfile().serialize()));
    const auto calls = s.service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].interface, QLatin1String(qxconfigproxy::kInterface));
    EXPECT_EQ(calls[0].member, QStringLiteral("addProfileName"));
    EXPECT_EQ(calls[0].signature, QStringLiteral("ssssssssuusssussbsssbss"));
    const QVariantList expected{QString::fromUtf8("E220 T\xc3\xabst Net GPRS"),
                                QString::fromUtf8("T\xc3\xabst Net"),
                                QStringLiteral("ttyUSB0"),
                                QStringLiteral("HSDPA/GPRS"),
                                QString(),
                                kPassword,
                                QStringLiteral("0.0.0.0,0.0.0.0"),
                                QStringLiteral("*99#"),
                                QVariant::fromValue(quint32(54)),
                                QVariant::fromValue(quint32(0)),
                                QStringLiteral("E220"),
                                QStringLiteral(R"(AT&F\13[CVL]ATE0\13)"),
                                QStringLiteral(R"(AT&F\13[CVL]AT+CGDCONT=1,"IP","web"\13)"),
                                QVariant::fromValue(quint32(5000)),
                                QString(),
                                QStringLiteral("00101"),
                                true,
                                QStringLiteral("US Home"),
                                QStringLiteral("310410"),
                                QStringLiteral("0123"),
                                false,
                                QStringLiteral("310410123456789"),
                                QString()};
    ASSERT_EQ(calls[0].arguments.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(calls[0].arguments[i], expected[i]) << i;
}

TEST_F(HandOver, FailuresAreNoSuccess)
{
    const QStringList values = awkwardProfile().serialize();
    {
        // The log tells the tool's failure from the service's.
        testsupport::CapturedLog log;
        EXPECT_FALSE(CVLProfile::runProxyTool(QStringLiteral(CVL_PROXY_TOOL), values));  // no service
        EXPECT_FALSE(CVLProfile::runProxyTool(dir.path() + QStringLiteral("/missing-tool"), values));
        const QString text = log.lines.join(u'\n');
        EXPECT_TRUE(text.contains(QStringLiteral("ended with 2: the main application is not on the session bus"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("the tool %1/missing-tool could not be started").arg(dir.path()))) << text.toStdString();
    }
    ServiceOnThread s(bus, false);
    EXPECT_FALSE(CVLProfile::runProxyTool(QStringLiteral(CVL_PROXY_TOOL), values));  // refused
    EXPECT_EQ(s.service.calls().size(), 1u);
    EXPECT_FALSE(CVLProfile::runProxyTool(QStringLiteral(CVL_PROXY_TOOL), values.mid(1)));  // 22 values
    EXPECT_EQ(s.service.calls().size(), 1u);
}

TEST_F(HandOver, TheToolIsFoundBesideTheConfiguratorBuiltOrInstalled)
{
    qunsetenv("CORVILO_CONFIG_PROXY_TOOL");
    // The build tree: the configurator's folder finds the tool that was built.
    EXPECT_EQ(CVLProfile::proxyToolPath(QStringLiteral(CVL_CONFIGURATOR_DIR)), QFileInfo(QStringLiteral(CVL_PROXY_TOOL)).filePath());
    // An installed layout anywhere: the program's folder and the tool's as the install rules place them.
    const QString prefix = dir.path() + QStringLiteral("/usr");
    const QString installed = prefix + QStringLiteral("/" CVL_TOOL_INSTALL_DIR "/QXConfigProxyTool");
    QDir().mkpath(QFileInfo(installed).path());
    QDir().mkpath(prefix + QStringLiteral("/" CVL_INSTALL_BINDIR));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CVL_PROXY_TOOL), installed));
    EXPECT_EQ(CVLProfile::proxyToolPath(prefix + QStringLiteral("/" CVL_INSTALL_BINDIR)), installed);
    // A folder with neither: the installed path of the package; the variable wins over all.
    EXPECT_EQ(CVLProfile::proxyToolPath(dir.path()), corvilo::paths::configProxyTool());
    qputenv("CORVILO_CONFIG_PROXY_TOOL", "/opt/tool");
    EXPECT_EQ(CVLProfile::proxyToolPath(prefix + QStringLiteral("/" CVL_INSTALL_BINDIR)), QStringLiteral("/opt/tool"));
}

TEST_F(HandOver, TheToolGetsOnlyTheCommandWordAndTheValuesOnItsInput)
{
    const QString tool = dir.path() + QStringLiteral("/recording-tool");
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$#\" \"$@\" > \"$d/args\"\ncat > \"$d/input\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList values = awkwardProfile().serialize();
    ASSERT_TRUE(CVLProfile::runProxyTool(tool, values));
    QFile args(dir.path() + QStringLiteral("/args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), QByteArray("1\nsendProfile\n"));
    QFile input(dir.path() + QStringLiteral("/input"));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    const auto read = qxconfigproxy::readProfileInput(input.readAll());
    ASSERT_TRUE(read.texts) << read.error.toStdString();
    EXPECT_EQ(*read.texts, values);
}

TEST_F(HandOver, ConnectQuitsOnlyOnSuccess)
{
    {
        // No main application: text 1100, the run goes on.
        EXPECT_EQ(connectWithNewProfile(), CVLProfile::HandOver::Failed);
        EXPECT_EQ(hooks->messages, QStringList{texte(1100)});
        EXPECT_FALSE(WinWaitProfile::isOpen());
    }
    hooks->messages.clear();
    ServiceOnThread s(bus);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(connectWithNewProfile(), CVLProfile::HandOver::Sent);
    EXPECT_GE(clock.elapsed(), 20);  // the wait window's 2 s at the test's time scale
    EXPECT_TRUE(hooks->messages.isEmpty());
    EXPECT_FALSE(WinWaitProfile::isOpen());
    ASSERT_EQ(s.service.calls().size(), 1u);
    EXPECT_EQ(s.service.calls()[0].arguments[2], QStringLiteral("ttyUSB0"));
    EXPECT_EQ(s.service.calls()[0].arguments[19], QStringLiteral("0123"));
}

TEST_F(HandOver, WaitWindowShowsText170AndClosesAfterItsWait)
{
    WinWaitProfile::Show();
    ASSERT_TRUE(WinWaitProfile::isOpen());
    WinWaitProfile& w = WinWaitProfile::instance();
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("StaticText1"))->text(), texte(170));
    EXPECT_EQ(w.size(), QSize(550, 66));
    QDir().mkpath(QStringLiteral(CVL_TEST_ARTIFACTS));
    w.grab().save(QStringLiteral(CVL_TEST_ARTIFACTS "/WinWaitProfile.png"));
    QElapsedTimer clock;
    clock.start();
    WinWaitProfile::Close();
    EXPECT_GE(clock.elapsed(), 20);
    EXPECT_FALSE(WinWaitProfile::isOpen());
}
