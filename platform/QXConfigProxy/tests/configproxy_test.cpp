#include "QXConfigProxy/QXConfigProxy.h"
#include "recording_service.h"

#include "testsupport/application.h"
#include "testsupport/private_bus.h"

#include <QDBusConnection>
#include <QThread>
#include <gtest/gtest.h>

using namespace qxconfigproxy;

namespace {

// The 23 texts of a typical profile, as the command line carries them.
QStringList profileTexts()
{
    return {QStringLiteral("Net <hex>41<hexEnd> x"), QStringLiteral("4f7065726174c3b6"), QStringLiteral("ttyUSB0"),
            QStringLiteral("PPP"), QStringLiteral("__EMptY__String__"), QStringLiteral("pw__EMptY__String__tail"),
            QStringLiteral("10.0.0.1"), QStringLiteral("*99#"), QStringLiteral("460800"), QStringLiteral("x12"),
            QStringLiteral("Modem"), QStringLiteral("ATZ"), QStringLiteral("AT+CGDCONT=1"), QStringLiteral("12"),
            QStringLiteral("IP"), QStringLiteral("00101"), QStringLiteral("TRUE"), QStringLiteral("486f6d65"),
            QStringLiteral("00102"), QStringLiteral("0123"), QStringLiteral("true"), QStringLiteral("001010123456789"),
            QStringLiteral("351234567890123")};
}

}  // namespace

TEST(ConfigProxyDecode, DehexCases)
{
    struct Case {
        const char* in;
        std::optional<QString> out;
    } cases[] = {
        {"41", QStringLiteral("A")},
        {"4142", QStringLiteral("AB")},
        {"414", QStringLiteral("A\x04")},         // a last single digit stands alone
        {"41004243", QStringLiteral("A")},        // cut at the zero byte
        {"c3b6", QString::fromUtf8("\xc3\xb6")},  // UTF-8
        {"C3B6", QString::fromUtf8("\xc3\xb6")},
        {"", std::nullopt},
        {"4g", std::nullopt},
        {"-1", std::nullopt},
        {" 41", std::nullopt},
        {"ff", std::nullopt},  // no UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(dehex(QString::fromLatin1(c.in)), c.out) << c.in;
}

TEST(ConfigProxyDecode, ProfileNameNeedsBothMarkers)
{
    EXPECT_EQ(decodeProfileName(QStringLiteral("Net <hex>41<hexEnd> x")), QStringLiteral("Net A x"));
    EXPECT_EQ(decodeProfileName(QStringLiteral("<hex>4142<hexEnd>")), QStringLiteral("AB"));
    EXPECT_EQ(decodeProfileName(QStringLiteral("Net 41")), std::nullopt);
    EXPECT_EQ(decodeProfileName(QStringLiteral("Net <hex>41")), std::nullopt);
    EXPECT_EQ(decodeProfileName(QStringLiteral("<hexEnd>41<hex>")), std::nullopt);
    EXPECT_EQ(decodeProfileName(QStringLiteral("a<hex><hexEnd>b")), std::nullopt);
}

TEST(ConfigProxyDecode, NumbersAndFlags)
{
    EXPECT_EQ(decimalNumber(QStringLiteral("460800")), 460800u);
    EXPECT_EQ(decimalNumber(QStringLiteral("abc")), 0u);
    EXPECT_EQ(decimalNumber(QStringLiteral(" 12abc")), 12u);
    EXPECT_EQ(decimalNumber(QStringLiteral("99999999999")), 0xFFFFFFFFu);
    EXPECT_TRUE(flag(QStringLiteral("TRUE")));
    for (const char* no : {"true", "1", "YES", "TRUE ", ""}) EXPECT_FALSE(flag(QString::fromLatin1(no))) << no;
    EXPECT_EQ(cutEmptyMarker(QStringLiteral("__EMptY__String__")), QString());
    EXPECT_EQ(cutEmptyMarker(QStringLiteral("user")), QStringLiteral("user"));
}

TEST(ConfigProxyDecode, ProfileTextsBecomeTypedValues)
{
    const DecodeResult r = decodeProfileTexts(profileTexts());
    ASSERT_TRUE(r.values) << r.error.toStdString();
    const QXProfileValues& v = *r.values;
    EXPECT_EQ(v.profileName, QStringLiteral("Net A x"));
    EXPECT_EQ(v.providerName, QString::fromUtf8("Operat\xc3\xb6"));
    EXPECT_EQ(v.userName, QString());
    EXPECT_EQ(v.password, QStringLiteral("pw"));
    EXPECT_EQ(v.readSpeed, 460800u);
    EXPECT_EQ(v.writeSpeed, 0u);
    EXPECT_EQ(v.deviceId, 12u);
    EXPECT_EQ(v.operatorId, QStringLiteral("00101"));
    EXPECT_TRUE(v.roaming);
    EXPECT_EQ(v.homeProviderName, QStringLiteral("Home"));
    EXPECT_EQ(v.homeOperatorId, QStringLiteral("00102"));
    EXPECT_EQ(v.pin, QStringLiteral("0123"));
    EXPECT_FALSE(v.manualSelectedNetwork);
    EXPECT_EQ(v.imei, QStringLiteral("351234567890123"));
}

TEST(ConfigProxyDecode, RefusedTexts)
{
    struct Case {
        int index;
        const char* text;
    } cases[] = {{0, "Net"}, {1, ""}, {1, "4x"}, {17, ""}, {17, "zz"}};
    for (const Case& c : cases) {
        QStringList texts = profileTexts();
        texts[c.index] = QString::fromLatin1(c.text);
        const DecodeResult r = decodeProfileTexts(texts);
        EXPECT_FALSE(r.values) << c.index << " " << c.text;
        EXPECT_FALSE(r.error.isEmpty());
    }
    EXPECT_FALSE(decodeProfileTexts(profileTexts().mid(1)).values);

    QStringList noNames = profileTexts();
    noNames[1].clear();
    noNames[17].clear();
    const DecodeResult allowed = decodeProfileTexts(noNames, true);
    ASSERT_TRUE(allowed.values);
    EXPECT_EQ(allowed.values->providerName, QString());
}

TEST(ConfigProxyBus, SendsTheTypedCallAndReportsTheAnswer)
{
    testsupport::ensureCoreApplication("configproxy_test");
    testsupport::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection serviceSide = bus.peer(QStringLiteral("service"));
    QDBusConnection clientSide = bus.peer(QStringLiteral("client"));

    const QXProfileValues values = *decodeProfileTexts(profileTexts()).values;
    EXPECT_EQ(sendProfile(clientSide, values).status, SendResult::NoService);

    // The service lives on a thread of its own so that the blocking call is answered.
    configproxy_test::RecordingService service(serviceSide);
    ASSERT_TRUE(service.registered());
    QThread serviceThread;
    service.moveToThread(&serviceThread);
    serviceThread.start();
    struct Stop {
        QThread& t;
        ~Stop() { t.quit(); t.wait(); }
    } stop{serviceThread};
    const SendResult sent = sendProfile(clientSide, values);
    EXPECT_EQ(sent.status, SendResult::Accepted) << sent.error.toStdString();
    ASSERT_EQ(service.calls().size(), 1u);
    const auto call = service.calls().front();
    EXPECT_EQ(call.interface, QLatin1String(kInterface));
    EXPECT_EQ(call.member, QLatin1String(kAddProfileMethod));
    EXPECT_EQ(call.signature, QLatin1String(kAddProfileSignature));
    EXPECT_EQ(call.arguments.at(19).toString(), QStringLiteral("0123"));

    service.setAnswer(false);
    EXPECT_EQ(sendProfile(clientSide, values).status, SendResult::Refused);
    EXPECT_EQ(sendLastErrorCode(clientSide, 7, QStringLiteral("no line")).status, SendResult::Refused);
    EXPECT_EQ(service.calls().back().signature, QStringLiteral("us"));
    EXPECT_EQ(service.calls().back().member, QLatin1String(kSendErrorMethod));
}

TEST(ConfigProxyInput, NulEndedValuesOnStandardInput)
{
    const QStringList texts = profileTexts();
    QByteArray good;
    for (const QString& t : texts) good += t.toUtf8() + '\0';
    const InputResult read = readProfileInput(good);
    ASSERT_TRUE(read.texts) << read.error.toStdString();
    EXPECT_EQ(*read.texts, texts);

    QByteArray empties(kProfileValueCount, '\0');  // 23 empty values keep their places
    ASSERT_TRUE(readProfileInput(empties).texts);
    EXPECT_EQ(readProfileInput(empties).texts->size(), kProfileValueCount);

    const QByteArray bad[] = {
        QByteArray(),
        good.chopped(1),                               // the last value not ended
        good + "x" + '\0',                             // 24 values
        QByteArray(kProfileValueCount - 1, '\0'),      // 22 values
        QByteArray(22, '\0') + "\xff\xfe" + '\0',      // no UTF-8
        QByteArray(kMaxProfileInput + 1, '\0'),
    };
    for (const QByteArray& b : bad) {
        const InputResult r = readProfileInput(b);
        EXPECT_FALSE(r.texts) << b.size();
        EXPECT_FALSE(r.error.isEmpty());
    }
}

TEST(ConfigProxyDecode, EmptyNamesInTheProfileNameWhenAllowed)
{
    EXPECT_EQ(decodeProfileName(QStringLiteral("E220 <hex><hexEnd> GPRS"), true), QStringLiteral("E220  GPRS"));
    EXPECT_EQ(decodeProfileName(QStringLiteral("E220 <hex><hexEnd> GPRS")), std::nullopt);
}
