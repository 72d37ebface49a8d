#include "recording_service.h"

#include "QXConfigProxy/QXConfigProxy.h"
#include "testsupport/application.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct Outcome {
    int status = -1;
    QString log;
};

class ProfileSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication("profilesender_test");
        m_bus = std::make_unique<testsupport::PrivateBus>();
        ASSERT_FALSE(m_bus->address().isEmpty());
    }

    void startService() { m_service = std::make_unique<configproxy_test::RecordingService>(m_bus->peer(QStringLiteral("app"))); }

    // Runs the tool on the test bus; the stand-in service answers on this thread meanwhile.
    Outcome run(const QStringList& args, const QByteArray& input = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QX_PROFILE_SENDER), args);
        EXPECT_TRUE(process.waitForStarted(10000));
        if (!input.isEmpty()) {
            process.write(input);
            EXPECT_TRUE(process.waitForBytesWritten(10000));
        }
        process.closeWriteChannel();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
    }

    static QStringList profile()
    {
        return {QStringLiteral("sendProfile"), QStringLiteral("Net <hex>41<hexEnd> x"), QStringLiteral("4f70"),
                QStringLiteral("ttyUSB0"), QStringLiteral("PPP"), QStringLiteral("__EMptY__String__"),
                QStringLiteral("-"), QStringLiteral("10.0.0.1"), QStringLiteral("*99#"), QStringLiteral("460800"),
                QStringLiteral("fast"), QStringLiteral("Modem"), QStringLiteral("ATZ"),
                QStringLiteral("AT+CGDCONT=1"), QStringLiteral("12"), QStringLiteral("IP"),
                QStringLiteral("00101"), QStringLiteral("TRUE"), QStringLiteral("486f6d65"),
                QStringLiteral("00101"), QStringLiteral("-"), QStringLiteral("YES"),
                QStringLiteral("001010123456789"), QStringLiteral("351234567890123")};
    }

    std::unique_ptr<testsupport::PrivateBus> m_bus;
    std::unique_ptr<configproxy_test::RecordingService> m_service;
};

TEST_F(ProfileSender, SendsTheTwentyThreeTypedValues)
{
    startService();
    ASSERT_TRUE(m_service->registered());
    const Outcome r = run(profile(), "s3cret\n0123\n");
    EXPECT_EQ(r.status, 0) << r.log.toStdString();
    EXPECT_TRUE(r.log.contains(QStringLiteral("Connected with server")));
    EXPECT_TRUE(r.log.contains(QStringLiteral("ProviderName <4f70>")));
    EXPECT_FALSE(r.log.contains(QStringLiteral("s3cret")));
    const auto calls = m_service->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].member, QStringLiteral("addProfileName"));
    EXPECT_EQ(calls[0].signature, QStringLiteral("ssssssssuusssussbsssbss"));
    const QVariantList& a = calls[0].arguments;
    ASSERT_EQ(a.size(), 23);
    EXPECT_EQ(a[0].toString(), QStringLiteral("Net A x"));
    EXPECT_EQ(a[1].toString(), QStringLiteral("Op"));
    EXPECT_EQ(a[4].toString(), QString());
    EXPECT_EQ(a[5].toString(), QStringLiteral("s3cret"));
    EXPECT_EQ(a[8].toUInt(), 460800u);
    EXPECT_EQ(a[9].toUInt(), 0u);
    EXPECT_EQ(a[13].toUInt(), 12u);
    EXPECT_EQ(a[15].toString(), QStringLiteral("00101"));
    EXPECT_TRUE(a[16].toBool());
    EXPECT_EQ(a[17].toString(), QStringLiteral("Home"));
    EXPECT_EQ(a[19].toString(), QStringLiteral("0123"));
    EXPECT_FALSE(a[20].toBool());
}

TEST_F(ProfileSender, LiteralSecretsWorkWithAWarning)
{
    startService();
    QStringList args = profile();
    args[6] = QStringLiteral("pw");
    args[20] = QStringLiteral("0000");
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.log.contains(QStringLiteral("Warning: the password")));
    EXPECT_TRUE(r.log.contains(QStringLiteral("Warning: the PIN")));
    ASSERT_EQ(m_service->calls().size(), 1u);
    EXPECT_EQ(m_service->calls()[0].arguments[5].toString(), QStringLiteral("pw"));
    EXPECT_EQ(m_service->calls()[0].arguments[19].toString(), QStringLiteral("0000"));
}

TEST_F(ProfileSender, SendErrorAndNoService)
{
    Outcome r = run({QStringLiteral("sendError"), QStringLiteral("42"), QStringLiteral("no line")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.log.contains(QStringLiteral("couldn't connect with server"))) << r.log.toStdString();
    r = run(profile(), "pw\n1234\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.log.contains(QStringLiteral("couldn't connect with server")));

    // A service started between two runs is found by the second.
    startService();
    r = run({QStringLiteral("sendError"), QStringLiteral("42"), QStringLiteral("no line")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.log.contains(QStringLiteral("sendError: 42 withDescription: no line")));
    ASSERT_EQ(m_service->calls().size(), 1u);
    EXPECT_EQ(m_service->calls()[0].member, QStringLiteral("sendLastErrorCode"));
    EXPECT_EQ(m_service->calls()[0].signature, QStringLiteral("us"));
    EXPECT_EQ(m_service->calls()[0].arguments[0].toUInt(), 42u);
}

TEST_F(ProfileSender, RefusedInvocationsSendNothing)
{
    startService();
    auto with = [](int index, const QString& value) {
        QStringList args = profile();
        args[index] = value;
        return args;
    };
    struct Case {
        QStringList args;
        QByteArray input;
        QString message;
    } cases[] = {
        {{}, {}, QStringLiteral("Not enough parameters min 2!")},
        {{QStringLiteral("sendprofile")}, {}, QStringLiteral("Ungultiger Aufruf.")},
        {profile().mid(0, 23), {}, QStringLiteral("Not ennough parameter for sendProfile call!")},
        {with(1, QStringLiteral("Net 41")), "pw\n1234\n", QStringLiteral("<hex>")},
        {with(2, QString()), "pw\n1234\n", QStringLiteral("provider name")},
        {with(18, QStringLiteral("xyz")), "pw\n1234\n", QStringLiteral("home provider name")},
        {profile(), "pw\n", QStringLiteral("the PIN was to come on standard input")},
        {{QStringLiteral("sendError"), QStringLiteral("3")}, {}, QStringLiteral("needs an error code and a description")},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args, c.input);
        EXPECT_EQ(r.status, 255) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.log.contains(c.message)) << c.args.join(QLatin1Char(' ')).toStdString() << "\ninput: " << c.input.toStdString() << "\n" << r.log.toStdString();
    }
    EXPECT_TRUE(m_service->calls().empty());
}

}  // namespace
