// Home or roaming from the combined reply: the registration state taken from the field after <n>
// of +CREG, the home operator's line when roaming, the active-network popup, and the end of the
// run when roaming meets manual operator selection.
#include "detection_fixture.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

QString combined(const QString& cops, const QString& creg, const QString& imsi = QStringLiteral("262021234567890"))
{
    return QStringLiteral("AT+COPS=3,2;+COPS?;+creg?;+cimi\r\r\n") + cops + QStringLiteral("\r\n") + creg +
           QStringLiteral("\r\n") + imsi + QStringLiteral("\r\n\r\nOK\r\n");
}

const QString kNetwork = QStringLiteral("+COPS: 0,2,\"20801\",2");
const QString kHome = QStringLiteral("+COPS: 0,2, \"26202\"");

TEST_F(DetectionTest, RegistrationStatTakesTheFieldAfterN)
{
    struct Row {
        const char* line;
        int stat;
    } rows[] = {
        {"+CREG: 0,1", 1}, {"CREG: 1,5", 5}, {"+CREG: 2,1,8BE3,2BAF", 1}, {"+CREG:002,001,\"18d8\",\"ffff\"", 1},
        {"+CREG: 2, 3 ,\"1F00\"", 3}, {"+CREG: 1", -1}, {"+CREG: 0,x", -1}, {"+CREG: ,", -1}, {"+COPS: 0,2", -1},
        {"+CREG: 0,99999999999", -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(registrationStat(QString::fromLatin1(r.line)), r.stat) << r.line;
}

TEST_F(DetectionTest, RoamingDecisionByRegistrationState)
{
    struct Row {
        const char* creg;
        const char* result;  // "net": the network's line, "home": the home operator's, "": empty
        bool networkFound;
        bool flag;
    } rows[] = {
        {"+CREG: 0,1", "net", true, false},
        {"+CREG: 1,1", "net", true, false},                         // mended: registered at home
        {"+CREG: 2,1,8BE3,2BAF", "net", true, false},               // mended
        {"+CREG: 0,2", "net", false, false},
        {"+CREG: 0,3", "", true, true},
        {"+CREG: 0,4", "net", false, false},
        {"+CREG: 0,5", "home", true, false},
        {"+CREG: 1,5", "home", true, false},
        {"+CREG: 2,5,\"1F00\",\"0079D903\"", "home", true, false},  // mended
        {"+CREG: 0,0", "net", false, false},
        {"+CREG: 0,7", "net", false, false},
    };
    for (const Row& r : rows) {
        neighbours->roamingControlsVisible = false;
        bool flag = false;
        const QString result = GSMNetworks::check_KV_Roaming(combined(kNetwork, QString::fromLatin1(r.creg)), flag);
        const QString expected = QString::fromLatin1(r.result) == QStringLiteral("net")    ? kNetwork
                                 : QString::fromLatin1(r.result) == QStringLiteral("home") ? kHome
                                                                                           : QString();
        EXPECT_EQ(result, expected) << r.creg;
        EXPECT_EQ(GSMNetworks::networkFound, r.networkFound) << r.creg;
        EXPECT_EQ(flag, r.flag) << r.creg;
        EXPECT_EQ(neighbours->roamingControlsVisible, expected == kHome) << r.creg;
        ASSERT_TRUE(neighbours->connectionInfo);
        EXPECT_EQ(neighbours->connectionInfo->IsInRoaming(), expected == kHome) << r.creg;
    }
}

TEST_F(DetectionTest, SolicitedRegistrationRepliesOfRealDevicesCountAsHome)
{
    const QList<QJsonObject> replies = realReplies(QStringLiteral("AT+CREG?"));
    ASSERT_FALSE(replies.isEmpty());
    for (const QJsonObject& r : replies) {
        QString line = r.value(QStringLiteral("reply")).toString();
        line.remove(QStringLiteral("OK"));
        line = line.trimmed();
        const int stat = r.value(QStringLiteral("expected")).toObject().value(QStringLiteral("stat")).toInt(1);
        ASSERT_EQ(stat, 1) << line.toStdString();
        bool flag = false;
        EXPECT_EQ(GSMNetworks::check_KV_Roaming(combined(kNetwork, line), flag), kNetwork) << line.toStdString();
        EXPECT_TRUE(GSMNetworks::networkFound) << line.toStdString();
        EXPECT_FALSE(flag);
    }
}

TEST_F(DetectionTest, HomeReplyBecomesTheConnectionRecord)
{
    bool flag = false;
    const QString cops = QStringLiteral("+COPS: 0,2,\"26202\",2");
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(combined(cops, QStringLiteral("+CREG: 0,1")), flag), cops);
    const auto& info = neighbours->connectionInfo;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->opsid, QStringLiteral("26202"));
    EXPECT_EQ(info->SimCardIMI, QStringLiteral("262021234567890"));
    EXPECT_EQ(info->creg, QStringLiteral("CREG: 0,1"));
    EXPECT_EQ(info->Cops, QStringLiteral("COPS: 0,2,26202,2"));

    // No operator field: the comma and five digits at the end.
    GSMNetworks::check_KV_Roaming(combined(QStringLiteral("+COPS: 0,26203"), QStringLiteral("+CREG: 0,1")), flag);
    EXPECT_EQ(neighbours->connectionInfo->opsid, QStringLiteral("26203"));
}

TEST_F(DetectionTest, ManualModeWithoutOperatorLine)
{
    bool flag = false;
    const QString cops = QStringLiteral("+COPS: 1");
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(combined(cops, QStringLiteral("+CREG: 0,1")), flag), cops);
    EXPECT_FALSE(flag);
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(combined(cops, QStringLiteral("+CREG: 0,2")), flag), QString());
    EXPECT_TRUE(flag);
}

TEST_F(DetectionTest, RoamingRebuildsTheActiveNetworkPopup)
{
    bool flag = false;
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(combined(QStringLiteral("+COPS: 0,2,\"26207\",2"), QStringLiteral("+CREG: 0,5")), flag),
              kHome);
    EXPECT_EQ(neighbours->activeNetworkRows,
              (QStringList{op(QStringLiteral("26207"))->getStringRepresentationForListBox(), texte(374)}));
    EXPECT_EQ(neighbours->activeNetworkListIndex, 0);
    EXPECT_TRUE(neighbours->activeNetworkPopupVisible);
    EXPECT_EQ(neighbours->activeNetworkPopupLeft, neighbours->modemStatusLeft);
    EXPECT_TRUE(neighbours->activeNetworkLabelVisible);
    EXPECT_FALSE(neighbours->mPopUpMenuRoamingInProgress);

    // A short IMSI: the network's own line.
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(combined(kNetwork, QStringLiteral("+CREG: 0,5"), QStringLiteral("26202")), flag),
              kNetwork);

    // Model 1503: no leading row.
    Devices().mPhone->mModemID = 1503;
    GSMNetworks::check_KV_Roaming(combined(kNetwork, QStringLiteral("+CREG: 0,5")), flag);
    EXPECT_EQ(neighbours->activeNetworkRows, QStringList{QString()});
}

TEST_F(DetectionTest, StoredRecordOfTheSimKeepsTheNetworksLine)
{
    for (const char* imsi : {"262021234567890", "262029999999999"}) {
        auto info = std::make_shared<klConnectionInfo>();
        info->SimCardIMI = QString::fromLatin1(imsi);
        neighbours->connectionInfos->Connections.append(info);
    }
    bool flag = false;
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(combined(kNetwork, QStringLiteral("+CREG: 0,5")), flag), kNetwork);
    EXPECT_EQ(neighbours->activeNetworkRows, QStringList{texte(374)});
}

TEST_F(DetectionTest, ReplyWithoutTheThreeParts)
{
    bool flag = false;
    const QString reply = QStringLiteral("+COPS: 0,2,\"26202\"\r\nOK\r\n");
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(reply, flag), QString());
    OPS_Manually = true;
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(reply, flag), reply);

    neighbours->checkBoxRoamingPref = true;
    neighbours->connectionSettingsText = QStringLiteral("DE Brennvik");
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(reply, flag), QString());
    EXPECT_EQ(neighbours->activeNetworkRows, (QStringList{QStringLiteral("DE Brennvik"), texte(374)}));
    ASSERT_TRUE(neighbours->connectionInfo);
    EXPECT_TRUE(neighbours->connectionInfo->SimCardIMI.isEmpty());
    EXPECT_FALSE(flag);
}

TEST_F(DetectionTest, RoamingWithManualSelectionWritesTheSettingsAndQuits)
{
    writeSettings(false, QStringLiteral("1"));
    OPS_Manually = true;
    OPS_Manually_Info = QStringLiteral("1");
    coreHooks->checkBoxOPS_Manually = true;
    const QString reply = combined(kNetwork, QStringLiteral("+CREG: 0,5"));
    bool flag = false;
    EXPECT_EQ(GSMNetworks::check_KV_Roaming(reply, flag), reply);
    EXPECT_EQ(coreHooks->messages,
              QStringList{QStringLiteral("A roaming situation is detected. We therefore disable the manual network selection "
                                         "and quit. Please Start again.")});
    EXPECT_EQ(quitHooks->codes, QList<int>{0});
    EXPECT_FALSE(OPS_Manually);
    EXPECT_FALSE(coreHooks->checkBoxOPS_Manually);
    EXPECT_EQ(settingsValue(QStringLiteral("OPS_Manually")), QStringLiteral("0"));
    EXPECT_TRUE(neighbours->roamingControlsVisible);
}

}  // namespace
}  // namespace cvl::testing
