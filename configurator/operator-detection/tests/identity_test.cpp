// The current operator ID: its normal form by the countries of the database, the placeholders,
// the comparison of identities and the IMSI of a reply.
#include "detection_fixture.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

TEST_F(DetectionTest, SetOpsIdStoresTheNormalFormOrThePlaceholder)
{
    struct Row {
        const char* given;
        const char* before;
        const char* stored;
    } rows[] = {
        {"26202", "", "26202"},
        {"262002", "", "26202"},     // MNC length 2 drops a leading zero
        {"310410", "", "310410"},    // MNC length 3
        {"31041", "", "310041"},
        {"23405", "", "23405"},      // MNC length 0 counts as 2
        {"00001", "", "00001"},      // the own setting's ID, no country of MCC 0
        {"LEER", "x", "LEER"},
        {"leer", "x", "leer"},
        {"", "x", ""},
        {"unknown", "x", "unknown"},
        {"Brennvik", "26202", ""},   // a name is no ID
        {"99901", "26202", ""},      // an MCC of no loaded country
        {"00101", "26202", ""},
    };
    for (const Row& r : rows) {
        strOPS_ID = QString::fromLatin1(r.before);
        GSMNetworks::SetOps_ID(QString::fromLatin1(r.given));
        EXPECT_EQ(GSMNetworks::GetOPS_ID(), QString::fromLatin1(r.stored)) << r.given;
        ASSERT_TRUE(GSMNetworks::kOPSID) << r.given;
    }
    EXPECT_FALSE(coreHooks->checkBoxOPS_Manually);
}

TEST_F(DetectionTest, FiveZerosTickManualSelectionAndKeepTheStoredId)
{
    GSMNetworks::SetOps_ID(QStringLiteral("26202"));
    GSMNetworks::SetOps_ID(QStringLiteral("00000"));
    EXPECT_EQ(strOPS_ID, QStringLiteral("26202"));
    EXPECT_TRUE(coreHooks->checkBoxOPS_Manually);
    EXPECT_EQ(GSMNetworks::kOPSID->MCC, 0);
}

TEST_F(DetectionTest, IdentityParsesComparesAndFormats)
{
    const ITU_E_212 a(QStringLiteral("26202"));
    const ITU_E_212 b(QStringLiteral("262002"));
    const ITU_E_212 name(QStringLiteral("Brennvik"));
    const ITU_E_212 empty(QStringLiteral(""));
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));
    EXPECT_FALSE(a.isEqual(&name));
    EXPECT_EQ(name.MCC, -1);
    EXPECT_EQ(name.MNC, -1);
    EXPECT_EQ(empty.MCC, 0);
    EXPECT_EQ(empty.MNC, 0);
    EXPECT_EQ(a.GetLenMNC_old(7), 0);

    ITU_E_212 id(QStringLiteral("26207"));
    EXPECT_EQ(id.toString(true), QStringLiteral("26207"));
    id.MCC = 310;
    id.MNC = 1;
    EXPECT_EQ(id.toString(false), QStringLiteral("310001"));
    id.MNC = 1234;
    EXPECT_EQ(id.toString(false), QStringLiteral("3101234"));
}

TEST_F(DetectionTest, FormatFollowsTheFirstCountryOfTheMcc)
{
    GlobalDBProperties::dbComm.reset();
    GlobalDBProperties::allCountries.clear();
    const QString path = GlobalsAndUtils::Ordner_Specific + QStringLiteral("three.db");
    {
        OperatorDbFixture db(path);
        OperatorDbFixture::fillStandard(db);
        db.setMncLength(262, 3);
    }
    openDatabase(path);
    ITU_E_212 id(QStringLiteral("26207"));
    EXPECT_EQ(id.toString(true), QStringLiteral("262007"));
}

TEST_F(DetectionTest, NothingFormatsBeforeTheCountriesAreLoaded)
{
    GlobalDBProperties::allCountries.clear();
    GSMNetworks::SetOps_ID(QStringLiteral("26202"));
    EXPECT_EQ(strOPS_ID, QString());
    GSMNetworks::SetOps_ID(QStringLiteral("00001"));
    EXPECT_EQ(strOPS_ID, QStringLiteral("00001"));
    GlobalDBProperties::dbComm.reset();
    EXPECT_THROW(GSMNetworks::SetOps_ID(QStringLiteral("26202")), NilObjectException);
}

TEST_F(DetectionTest, ExtractCimiTakesTheFirstDigitRunOrTheKeptImsi)
{
    Devices().mPhone->mStrCimiValue = QStringLiteral("262029999999999");
    EXPECT_EQ(GSMNetworks::extractCIMI(QStringLiteral("AT+CIMI\r\r\n262021234567890\r\n\r\nOK\r\n")), QStringLiteral("262021234567890"));
    EXPECT_EQ(GSMNetworks::extractCIMI(QStringLiteral("1234567890123456789012345")), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(GSMNetworks::extractCIMI(QStringLiteral("+CREG: 0,1 1234567890123 OK")), QStringLiteral("262029999999999"));
    EXPECT_EQ(GSMNetworks::extractCIMI(QStringLiteral("OK")), QStringLiteral("262029999999999"));
    Devices().mPhone.reset();
    EXPECT_THROW(GSMNetworks::extractCIMI(QStringLiteral("OK")), NilObjectException);
}

}  // namespace
}  // namespace cvl::testing
