// The data-context command and the quality-of-service commands of the profile.
#include "cvl/gprssettings.h"
#include "profile_fixture.h"

#include <array>

using namespace cvl;
using namespace cvl::GlobalsAndUtils;
using profile_test::ProfileSession;

namespace {

QString scriptLine(const char* command)
{
    return QStringLiteral("write \"") + QString::fromLatin1(command) + QStringLiteral("\"");
}

}  // namespace

class GprsSettings : public ProfileSession {};

TEST_F(GprsSettings, DataContextCommand)
{
    struct Case {
        const char* cid;
        const char* apn;
        const char* addr;
        const char* dcomp;
        const char* hcomp;
        const char* expected;
    } cases[] = {
        {"1", "internet", "0.0.0.0", "0", "0", R"(AT+CGDCONT=1,\34IP\34,\34internet\34,\340.0.0.0\34,0,0\13)"},
        {"1", "internet", "", "0", "0", R"(AT+CGDCONT=1,\34IP\34,\34internet\34,0,0\13)"},
        {"1", "", "", "0", "0", R"(AT+CGDCONT=1,\34IP\34,\34\34,0,0\13)"},
        {"1", "internet", "", "", "", R"(AT+CGDCONT=1,\34IP\34,\34internet\34\13)"},
        {"2", "web.de", "", "0", "", R"(AT+CGDCONT=2,\34IP\34,\34web.de\34,0\13)"},
        {"x", "a", "", "", "1", R"(AT+CGDCONT=x,\34IP\34,\34a\34,1\13)"},  // the cid text goes in unchanged
    };
    for (const Case& c : cases) {
        GDCONT_CID = QString::fromLatin1(c.cid);
        GDCONT_APN = QString::fromLatin1(c.apn);
        GDCONT_PDP_ADDR = QString::fromLatin1(c.addr);
        GDCONT_D_COMP = QString::fromLatin1(c.dcomp);
        GDCONT_H_COMP = QString::fromLatin1(c.hcomp);
        DialupNetwork::Make_GPRSsettings();
        EXPECT_EQ(GDCONT, scriptLine(c.expected)) << c.expected;
    }
    EXPECT_EQ(GQREQ->CID, 0);  // a cid that is no number
}

TEST_F(GprsSettings, CustomSettingCidOnlyWhileActive)
{
    VPN = true;
    VPN_CID = QStringLiteral("3");
    GDCONT_CID = QStringLiteral("1");
    DialupNetwork::Make_GPRSsettings();
    EXPECT_TRUE(GDCONT.startsWith(QStringLiteral("write \"AT+CGDCONT=1,")));
    EXPECT_EQ(GQMIN->CID, 1);
    GlobalDBProperties::customSettingsActive = true;
    DialupNetwork::Make_GPRSsettings();
    EXPECT_TRUE(GDCONT.startsWith(QStringLiteral("write \"AT+CGDCONT=3,")));
    EXPECT_EQ(GQREQ->CID, 3);
    EXPECT_EQ(GQMIN->CID, 3);
}

TEST_F(GprsSettings, QualityOfServiceCommands)
{
    struct Case {
        const char* name;
        const char* ops;
        int family;
        bool reqUsed;
        const char* cid;
        const char* reqBefore;
        const char* minBefore;
        const char* reqAfter;
        const char* minAfter;
        std::array<int, 5> reqClasses;  // after; the classes start at 3, 4, 5, 9, 19
    } cases[] = {
        {"limited operator", "26202", 15, true, "1", "", "", "+CGQREQ=1,3,4,3,7,10", "", {3, 4, 3, 7, 10}},
        {"family 10, another operator", "23201", 10, true, "2", "", "old", "+CGQREQ=2", "+CGQMIN=2", {3, 4, 5, 9, 19}},
        {"family 20 keeps an earlier command", "23201", 20, true, "2", "+CGQREQ=9", "", "+CGQREQ=9", "+CGQMIN=2", {3, 4, 5, 9, 19}},
        {"limited operator, family 10", "26202", 10, true, "1", "", "", "+CGQREQ=1,3,4,3,7,10", "+CGQMIN=1", {3, 4, 3, 7, 10}},
        {"limited operator, request unused", "26202", 15, false, "1", "", "", "", "", {3, 4, 3, 7, 10}},
        {"another family", "23201", 15, true, "1", "keep", "keep too", "keep", "keep too", {3, 4, 5, 9, 19}},
    };
    for (const Case& c : cases) {
        GQREQ = std::make_shared<GSM_QA_PROFILE>();
        GQMIN = std::make_shared<GSM_QA_PROFILE>();
        for (GSM_QA_PROFILE* p : {GQREQ.get(), GQMIN.get()}) {
            p->PRECE = 3;
            p->DELAY = 4;
            p->RELIA = 5;
            p->PEAK = 9;
            p->MEAN = 19;
        }
        GQMIN->MEAN = -1;
        GQREQ->bUsed = c.reqUsed;
        GQREQ->strCMD = QString::fromLatin1(c.reqBefore);
        GQMIN->strCMD = QString::fromLatin1(c.minBefore);
        strOPS_ID = QString::fromLatin1(c.ops);
        ModemTyp = c.family;
        GDCONT_CID = QString::fromLatin1(c.cid);
        DialupNetwork::Make_GPRSsettings();
        EXPECT_EQ(GQREQ->strCMD, QString::fromLatin1(c.reqAfter)) << c.name;
        EXPECT_EQ(GQMIN->strCMD, QString::fromLatin1(c.minAfter)) << c.name;
        const std::array<int, 5> req{GQREQ->PRECE, GQREQ->DELAY, GQREQ->RELIA, GQREQ->PEAK, GQREQ->MEAN};
        EXPECT_EQ(req, c.reqClasses) << c.name;
        const bool limited = QByteArray(c.ops) == "26202";
        const std::array<int, 5> min{GQMIN->PRECE, GQMIN->DELAY, GQMIN->RELIA, GQMIN->PEAK, GQMIN->MEAN};
        // The minimum classes fall to 0, a negative one stays.
        const std::array<int, 5> minExpected =
            limited ? std::array<int, 5>{0, 0, 0, 0, -1} : std::array<int, 5>{3, 4, 5, 9, -1};
        EXPECT_EQ(min, minExpected) << c.name;
    }
}
