#include "transmission_fixture.h"

#include "cvl/edgespeed.h"
#include "cvl/protocolcaptions.h"

#include <memory>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

class CaptionsTest : public TransmissionTest {
protected:
    void device(int modemId, int edgeClass = 0, int maxHsdpa = 0)
    {
        Devices().mPhone->mModemID = modemId;
        Devices().mPhone->edge_class = edgeClass;
        Devices().mPhone->mModemMaxHSDPASpeed = maxHsdpa;
    }
    Control& button(int mode) { return MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), mode); }
    Control& expert() { return MainWindow().control(QStringLiteral("ButtonExpertenModus")); }
};

TEST_F(CaptionsTest, TechnologyCaptionTakesTheSpeedOfItsHighestTechnology)
{
    struct Case {
        const char* gsmTyp;
        const char* slot;
        int modemId, edgeClass, maxHsdpa;
        const char* expected;
    };
    const Case cases[] = {
        {"GPRS&HSCSD", "3+1", 0, 0, 0, "GPRS (max. 3+1)"},
        {"GPRS&HSCSD", "", 0, 0, 0, "GPRS"},
        {"", "4+2", 0, 0, 0, "GPRS (max. 4+2)"},
        {"GPRS&EDGE", "", 1801, 0, 0, "EDGE/GPRS (max. 214.4 Kbps (4+1))"},
        {"GPRS&EDGE", "", 1802, 12, 0, "EDGE/GPRS (max. 214.4 Kbps (4+1))"},
        {"GPRS&EDGE", "", 2903, 12, 0, "EDGE/GPRS (max. 236.8 Kbps)"},
        {"GPRS&EDGE", "", 0, 12, 0, "EDGE/GPRS (max. 384 Kbps)"},
        {"GPRS&EDGE", "", 0, 10, 0, "EDGE/GPRS (max. 236 Kbps)"},
        {"GPRS&EDGE", "4+1", 0, 8, 0, "EDGE/GPRS (max. 160 Kbps)"},
        // the edition layout's own EDGE table knows 2906; this one does not
        {"GPRS&EDGE", "", 2906, 0, 0, "EDGE/GPRS (max. 160 Kbps)"},
        {"gprs&edge&umts", "", 0, 0, 0, "UMTS/EDGE/GPRS (max. 384 Kbps)"},
        {"GPRS&EDGE&UMTS&HSDPA", "", 0, 0, 3600, "HSDPA/UMTS/EDGE/GPRS (max. 3600 Kbps)"},
        {"GPRS&EDGE&UMTS&HSDPA", "", 0, 0, 7200, "HSDPA/UMTS/EDGE/GPRS (max. 7200 Kbps)"},
        {"GPRS&EDGE&UMTS&HSDPA", "", 0, 0, 0, "HSDPA/UMTS/EDGE/GPRS (max. 1800 Kbps)"},
        {"GPRS&EDGE&UMTS&HSDPA", "", 0, 0, 14400, "HSDPA/UMTS/EDGE/GPRS (max. 1800 Kbps)"},
        {"GPRS&EDGE&UMTS&HSPA", "", 0, 0, 1800, "HSPA/UMTS/EDGE/GPRS (max. 7200 Kbps)"},
        {"GPRS&EDGE&UMTS&HSDPA&HSPA", "", 0, 0, 3600, "HSPA/HSDPA/UMTS/EDGE/GPRS (max. 7200 Kbps)"},
    };
    for (const Case& c : cases) {
        GSM_Typ = QString::fromUtf8(c.gsmTyp);
        device(c.modemId, c.edgeClass, c.maxHsdpa);
        EXPECT_EQ(build_protocol_string(QString::fromUtf8(c.slot)), QString::fromUtf8(c.expected)) << c.gsmTyp << " " << c.modemId;
    }
}

TEST_F(CaptionsTest, TheEditionLayoutsEdgeTableIsAnotherTable)
{
    GSM_Typ = QStringLiteral("GPRS&EDGE");
    device(2906);
    EXPECT_EQ(GUI_SetEdgeSpeed(QString(), QString()), QStringLiteral("EDGE max. 236.8 Kbps"));
    EXPECT_EQ(GUI_SetEdgeSpeed_new(), QStringLiteral("160 Kbps"));
    device(2906, 10);
    EXPECT_EQ(GUI_SetEdgeSpeed_new(), QStringLiteral("236 Kbps"));
}

TEST_F(CaptionsTest, EdgeCaptionNeedsADeviceObject)
{
    Devices().mPhone.reset();
    GSM_Typ = QStringLiteral("GPRS&UMTS");
    EXPECT_EQ(build_protocol_string(QString()), QStringLiteral("UMTS/GPRS (max. 384 Kbps)")) << "no device data needed";
    GSM_Typ = QStringLiteral("GPRS&EDGE");
    EXPECT_THROW(build_protocol_string(QString()), NilObjectException);
}

TEST_F(CaptionsTest, TheChosenModeIsMarkedOnItsOwnButtonOrTheExpertButton)
{
    for (int mode : {0, 5, 6, 17, 18, 19}) {
        button(mode).setValue(0);
        button(mode).setEnabled(false);
        EinstellungHSCSDUebertragungsart = mode;
        Config_Uebertragungsart();
        EXPECT_EQ(button(mode).Value(), 1) << mode;
        EXPECT_TRUE(button(mode).Enabled()) << mode;
    }
    for (int mode : {1, 3, 10, 16, 25}) {
        expert().setValue(0);
        expert().setEnabled(false);
        EinstellungHSCSDUebertragungsart = mode;
        Config_Uebertragungsart();
        EXPECT_EQ(expert().Value(), 1) << mode;
        EXPECT_FALSE(expert().Enabled()) << "its enabled state stays";
    }
}

TEST_F(CaptionsTest, PacketButtonCaptionsFollowTheDevice)
{
    struct Case {
        const char* name;
        int family;
        const char* gsmTyp;
        int modemId;
        const char* caption19;  // before
        const char* gprs;
        const char* only3g;
        const char* only2g;
    };
    const QString t800 = texte(800), t801 = texte(801);
    const Case cases[] = {
        {"family 6 plain GPRS", 6, "GPRS", 0, "2G only (GPRS)", "GPRS (max. 3+1)", "3G only", "2G only (GPRS)"},
        {"family 21 gets 4+2", 21, "GPRS", 0, "2G only (GPRS)", "GPRS (max. 4+2)", "3G only", "2G only (GPRS)"},
        {"family 10", 10, "", 0, "2G only (GPRS)", "GPRS (max. 4+2)", "3G only", "2G only (GPRS)"},
        {"no family slot text", 9, "GPRS", 0, "2G only (GPRS)", "GPRS", "3G only", "2G only (GPRS)"},
        {"EDGE before GPRS", 9, "GPRS&EDGE", 1801, "2G only (GPRS)", "EDGE/GPRS (max. 214.4 Kbps (4+1))", "3G only",
         "2G only (EDGE/GPRS)"},
        {"EDGE already there", 9, "GPRS&EDGE", 0, "2G (EDGE)", "EDGE/GPRS (max. 160 Kbps)", "3G only", "2G (EDGE)"},
        {"EDGE in front without GPRS", 9, "GPRS&EDGE", 0, "2G only", "EDGE/GPRS (max. 160 Kbps)", "3G only", "EDGE/2G only"},
        {"UMTS with HSDPA", 29, "GPRS&EDGE&UMTS&HSDPA", 0, "2G only (GPRS)", "HSDPA/UMTS/EDGE/GPRS (max. 1800 Kbps)",
         "3G only (UMTS/HSDPA)", "2G only (EDGE/GPRS)"},
        {"UMTS with HSPA", 29, "GPRS&UMTS&HSPA", 0, "2G only (GPRS)", "HSPA/UMTS/GPRS (max. 7200 Kbps)", "3G only (UMTS/HSPA)",
         "2G only (GPRS)"},
        {"HSDPA without UMTS", 29, "GPRS&HSDPA", 0, "2G only (GPRS)", "HSDPA/GPRS (max. 1800 Kbps)", "3G only", "2G only (GPRS)"},
    };
    ASSERT_EQ(t801, QStringLiteral("3G only (UMTS/HSDPA)")) << "the English text table";
    for (const Case& c : cases) {
        ModemTyp = c.family;
        GSM_Typ = QString::fromUtf8(c.gsmTyp);
        device(c.modemId);
        button(18).setText(t800);
        button(19).setText(QString::fromUtf8(c.caption19));
        button(18).setVisible(true);
        button(19).setVisible(true);
        EinstellungHSCSDUebertragungsart = 18;
        Config_Fenster();
        EXPECT_EQ(button(17).Text(), QString::fromUtf8(c.gprs)) << c.name;
        EXPECT_EQ(button(18).Text(), QString::fromUtf8(c.only3g)) << c.name;
        EXPECT_EQ(button(19).Text(), QString::fromUtf8(c.only2g)) << c.name;
        EXPECT_EQ(button(18).Value(), 1) << c.name << ": the chosen mode 18 is marked and enabled";
        EXPECT_FALSE(button(18).Visible()) << c.name << ": then hidden";
        EXPECT_FALSE(button(19).Visible()) << c.name;
    }
}

TEST_F(CaptionsTest, ProtocolCaptionAndButtonsAfterTheFirstPass)
{
    Anzeige = QStringLiteral("HSDPA/UMTS (max. 3600 Kbps)");
    FirstRun = 1;
    CSQ = true;
    MainWindow().ChasingArrows1(2).setVisible(false);
    DialupNetwork::setProtokoll(QStringLiteral("ignored"), QStringLiteral("0;17;18;19"));
    EXPECT_EQ(MainWindow().control(QStringLiteral("StaticTextProtokoll")).Text(), Anzeige) << "always the record's caption";
    EXPECT_TRUE(MainWindow().ChasingArrows1(2).Visible()) << "the signal step follows";
    EXPECT_TRUE(speedButtons->calls.isEmpty());

    CSQ = false;
    MainWindow().ChasingArrows1(2).setVisible(false);
    DialupNetwork::setProtokoll(Anzeige, QStringLiteral("0;17"));
    EXPECT_FALSE(MainWindow().ChasingArrows1(2).Visible()) << "no signal step without the signal query";

    FirstRun = 0;
    DialupNetwork::setProtokoll(Anzeige, QStringLiteral("0;10;17"));
    ASSERT_EQ(speedButtons->calls.size(), 1);
    const auto& call = speedButtons->calls.first();
    EXPECT_EQ(call.list, QStringLiteral("0;10;17"));
    EXPECT_EQ(call.visibleAnd, 16777215);
    EXPECT_EQ(call.visibleOr, 0);
    EXPECT_EQ(call.enabledAnd, 16777215);
    EXPECT_EQ(call.enabledOr, 0);
}

}  // namespace
}  // namespace cvl::testing
