// The 23 profile values from fixture sessions, as golden lists: the packet modes, the roaming
// path, a session without IMSI, the ground and connect initialisation sequences.
#include "cvl/connectioninfo.h"
#include "cvl/gprssettings.h"
#include "profile_fixture.h"

#include <functional>
#include <map>

using namespace cvl;
using namespace cvl::GlobalsAndUtils;
using profile_test::ProfileSession;
using profile_test::realOperator;

namespace {

const char* const kNames[] = {"ProfileName", "ProviderName", "BSDDeviceName", "protocol", "UserName", "Password",
                              "DNSAdresses", "DialNumber", "ReadSpeed", "WriteSpeed", "DeviceName",
                              "GroundInitSequence", "ConnectInitSequence", "DeviceNumber", "APNCommand", "OperatorID",
                              "RoamingSituation", "homeProviderName", "homeOperatorID", "pinNr",
                              "ManualSelectedNetwork", "imsinumber", "imeinumber"};

// "Tëst Net" as hex of its UTF-8 bytes.
const char kProviderHex[] = "54C3AB7374204E6574";

// The list of the fixture session (mode 17 on a generic phone at home).
QStringList baseList()
{
    return {QStringLiteral("HUAWEI E220 <hex>") + kProviderHex + QStringLiteral("<hexEnd> HSDPA/UMTS/EDGE/GPRS"),
            QString::fromLatin1(kProviderHex),
            QStringLiteral("ttyUSB0"),
            QStringLiteral("HSDPA/UMTS/EDGE/GPRS"),
            QStringLiteral("__EMptY__String__"),
            QStringLiteral("__EMptY__String__"),
            QStringLiteral("0.0.0.0,0.0.0.0"),
            QStringLiteral("*99#"),
            QStringLiteral("54"),
            QStringLiteral("0"),
            QStringLiteral("HUAWEI E220"),
            QStringLiteral(R"(AT&F\13[CVL]AT&D2\13[CVL]ATE0V1\13)"),
            QStringLiteral(R"(AT&F\13[CVL]AT+CGDCONT=1,"IP","internet",0,0\13[CVL]AT+CGQREQ=1\13[CVL]AT+CGQMIN=1\13)"),
            QStringLiteral("5000"),
            QStringLiteral(R"(write "AT+CGDCONT=1,\34IP\34,\34internet\34,0,0\13")"),
            QStringLiteral("26202"),
            QStringLiteral("FALSE"),
            QString::fromLatin1(kProviderHex),
            QStringLiteral("26202"),
            QStringLiteral("0123"),
            QStringLiteral("FALSE"),
            QStringLiteral("262021234567890"),
            QStringLiteral("351234567890123")};
}

struct Case {
    const char* name;
    std::function<void()> session;
    std::map<int, QString> changed;  // position (from 1) -> value that differs from the base list
};

}  // namespace

class ProfileValues : public ProfileSession {
protected:
    QStringList load()
    {
        DialupNetwork::Make_GPRSsettings();
        CVLProfile profile;
        EXPECT_TRUE(profile.loadValues());
        return profile.serialize();
    }
};

TEST_F(ProfileValues, GoldenLists)
{
    const QString hexHome = profileHex(QStringLiteral("DE Test Net"));
    const Case cases[] = {
        {"mode 17 at home", [] {}, {}},
        {"mode 17, EDGE and GPRS with a speed",
         [] { Anzeige = QStringLiteral("EDGE 236/GPRS"); },
         {{1, QStringLiteral("HUAWEI E220 <hex>") + kProviderHex + QStringLiteral("<hexEnd> EDGE/GPRS")},
          {4, QStringLiteral("EDGE/GPRS")},
          {9, QStringLiteral("236")}}},
        {"mode 18, HSPA and HSDPA both named",
         [] {
             UebertragungsparameterIndex = 18;
             Anzeige = QStringLiteral("HSPA HSDPA");
         },
         {{1, QStringLiteral("HUAWEI E220 <hex>") + kProviderHex + QStringLiteral("<hexEnd> HSDPA/UMTS")},
          {4, QStringLiteral("HSDPA/UMTS")},
          {9, QStringLiteral("460800")}}},
        {"mode 19 with an empty user name",
         [] {
             UebertragungsparameterIndex = 19;
             Anzeige = QStringLiteral("GPRS");
             GPassword = QStringLiteral("secret");
             DNS1 = QStringLiteral("10.0.0.1");
             GDIAL.clear();
         },
         {{1, QStringLiteral("HUAWEI E220 <hex>") + kProviderHex + QStringLiteral("<hexEnd> GPRS")},
          {4, QStringLiteral("GPRS")},
          {6, QStringLiteral("secret")},
          {7, QStringLiteral("10.0.0.1,0.0.0.0")},
          {8, QStringLiteral("__EMptY__String__")},
          {9, QString()}}},
        {"no IMSI anywhere",
         [] { Devices().mPhone->mStrCimiValue.clear(); },
         {{22, QStringLiteral("12345678901245")}}},
        {"roaming with a current operator",
         [] {
             auto info = std::make_shared<klConnectionInfo>();
             info->SimCardIMI = QStringLiteral("262029876543210");
             info->currOperator = realOperator(232, 1, QStringLiteral("Roam Net"), QStringLiteral("AT"));
             detectionNeighbours().ConnectionInfo() = info;
             Devices().mPhone->mStrCimiValue.clear();
         },
         {{2, profileHex(QStringLiteral("AT Roam Net"))},
          {16, QStringLiteral("23201")},
          {17, QStringLiteral("TRUE")},
          {18, hexHome},
          {22, QStringLiteral("262029876543210")}}},
        {"manual choice keeps the home path",
         [] {
             detectionNeighbours().ConnectionInfo() = std::make_shared<klConnectionInfo>();
             OPS_Manually = true;
         },
         {{21, QStringLiteral("TRUE")}}},
        {"an IMSI of another network replaces the home id",
         [] { Devices().mPhone->mStrCimiValue = QStringLiteral("232011234567890"); },
         {{19, QStringLiteral("23201")}, {22, QStringLiteral("232011234567890")}}},
        {"the sequencer line already holds the init string",
         [] { SendeString = QStringLiteral("ATE0V1;+CGATT=0"); },
         {{12, QStringLiteral(R"(AT&F\13[CVL]ATE0V1;\13)")}}},
        {"+cgatt=0 goes from the ground sequence only",
         [] {
             ModemTyp = 15;
             GQREQ->strCMD = QStringLiteral("+CGATT=0;+CGQREQ=1");
             GQMIN->bUsed = false;
             Devices().mPhone->mResetSequence = QStringLiteral("Z");
             SendeString = QStringLiteral(R"(AT+CGDCONT=1,\34IP\34;+CgAtT=0)");
         },
         {{12, QStringLiteral(R"(ATZ\13[CVL]AT+CGDCONT=1,"IP";\13[CVL]ATE0V1\13)")},
          {13, QStringLiteral(R"(ATZ\13[CVL]AT+CGDCONT=1,"IP","internet",0,0\13[CVL]AT+CGATT=0;+CGQREQ=1\13)")}}},
        {"another device: no APN command, the context still connects",
         [] { Devices().mPhone->cvlDev->DeviceId = 1234; },
         {{14, QStringLiteral("1234")}, {15, QString()}}},
        {"PIN that is no PIN, from the stored copy",
         [] {
             PinNr.clear();
             PIN_Store = QStringLiteral("LEER");
         },
         {{20, QString()}}},
        {"automatic PIN off", [] { App().hooks().checkBoxAutoPIN = false; }, {{20, QString()}}},
        {"no home operator",
         [] { GlobalDBProperties::homeOperator.reset(); },
         {{16, QString()}, {19, QString()}}},
        {"custom setting caption",
         [] { OPS_Name = QStringLiteral("!! [MARK_CUSTOM_SETTING]"); },
         {{1, QStringLiteral("HUAWEI E220 <hex>") + profileHex(texte(358)) + QStringLiteral("<hexEnd> HSDPA/UMTS/EDGE/GPRS")},
          {2, profileHex(texte(358))},
          {18, profileHex(texte(358))}}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        c.session();
        QStringList expected = baseList();
        for (const auto& [position, value] : c.changed)
            expected[position - 1] = value;
        const QStringList values = load();
        ASSERT_EQ(values.size(), 23) << c.name;
        for (int i = 0; i < 23; ++i)
            EXPECT_EQ(values[i].toStdString(), expected[i].toStdString()) << c.name << ": " << kNames[i];
    }
}

TEST_F(ProfileValues, RoamingWithoutHomeOperatorLeavesTheHomeValuesEmpty)
{
    auto info = std::make_shared<klConnectionInfo>();
    detectionNeighbours().ConnectionInfo() = info;
    GlobalDBProperties::homeOperator.reset();
    Devices().mPhone->mStrCimiValue.clear();
    const QStringList values = load();
    EXPECT_EQ(values[16], QStringLiteral("TRUE"));
    EXPECT_EQ(values[15], QString());  // no current operator: the home value of step 13
    EXPECT_EQ(values[17], QString());
    EXPECT_EQ(values[18], QString());
    EXPECT_EQ(values[21], QString());  // the record's empty IMSI
}
