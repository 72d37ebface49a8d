// The edition of a build, the transfer-mode buttons from a mode list, and the start-up layout.
#include "mainwindow_fixture.h"

#include "cvl/editions.h"

namespace cvl::testing {
namespace {

class EditionsTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        EditionContainer().setWindowTitle(QStringLiteral("Belvant"));
        MainWindowFixture::TearDown();
    }
    void edition(const char* title) { EditionContainer().setWindowTitle(QString::fromLatin1(title)); }
};

TEST_F(EditionsTest, TheEditionComesFromTheContainersTitle)
{
    EXPECT_EQ(Editions::getEdition(), 204) << "this build";
    EXPECT_FALSE(EditionContainer().isVisible());
    const struct {
        const char* title;
        int edition;
    } cases[] = {
        {"StandardEdition", 100}, {"Quenfor Edition", 200}, {"Halvik Edition", 203}, {"Belvant", 204}, {"belvant", 204},
        {"Dorastel Edition", 201}, {"Fennor Edition", 202}, {"Belvant StandardEdition", 100}, {"", 0}, {"Quenfor", 0},
    };
    for (const auto& c : cases) {
        edition(c.title);
        EXPECT_EQ(Editions::getEdition(), c.edition) << c.title;
    }
}

struct SpeedCase {
    const char* what;
    const char* title;
    const char* list;
    bool shown[6];  // elements 0, 5, 6, 17, 18, 19 afterwards (all shown before)
    bool enabled[6];
    bool expertShown, expertEnabled;
};

TEST_F(EditionsTest, SpeedButtonsFollowTheListWithMasksAllAndNone)
{
    const SpeedCase cases[] = {
        {"0;10;17 outside 204", "", "0;10;17", {true, false, false, true, false, false}, {true, false, false, true, false, false}, true, true},
        {"17 to 20 outside 204", "", "17;18;19;20", {false, false, false, true, true, true}, {false, false, false, true, true, true}, false, false},
        {"17 to 19 outside 204", "", "17;18;19", {false, false, false, true, true, false}, {false, false, false, true, true, false}, false, false},
        {"empty outside 204", "", "", {false, false, false, false, false, false}, {false, false, false, false, false, false}, false, false},
        {"18 to 20 in 204: 18 and 19 keep their visibility", "Belvant", "18;19;20",
         {false, false, false, false, true, true}, {false, false, false, false, true, true}, false, false},
        {"empty in 204", "Belvant", "", {false, false, false, false, true, true}, {false, false, false, false, false, false}, false, false},
    };
    const int elements[] = {0, 5, 6, 17, 18, 19};
    for (const SpeedCase& t : cases) {
        SCOPED_TRACE(t.what);
        edition(t.title);
        for (int e : elements) {
            c("ButtonUebertragungsart1", e).setVisible(true);
            c("ButtonUebertragungsart1", e).setEnabled(true);
        }
        c("ButtonExpertenModus").setVisible(true);
        c("ButtonExpertenModus").setEnabled(true);
        Editions::CreateSpeedButtons(QString::fromLatin1(t.list), window(), -1, 0, -1, 0);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(c("ButtonUebertragungsart1", elements[i]).Visible(), t.shown[i]) << elements[i];
            EXPECT_EQ(c("ButtonUebertragungsart1", elements[i]).Enabled(), t.enabled[i]) << elements[i];
        }
        EXPECT_EQ(c("ButtonExpertenModus").Visible(), t.expertShown);
        EXPECT_EQ(c("ButtonExpertenModus").Enabled(), t.expertEnabled);
    }

    // Hidden buttons stay hidden whatever the list: elements 0, 5, 6 and the expert button are
    // never shown here, 18 and 19 not in edition 204.
    resetEngine();
    edition("Belvant");
    Editions::CreateSpeedButtons(QStringLiteral("0;2;5;6;17;18;20"), window(), -1, 0, -1, 0);
    for (int e : {0, 5, 6, 18, 19})
        EXPECT_FALSE(c("ButtonUebertragungsart1", e).Visible()) << e;
    EXPECT_FALSE(c("ButtonExpertenModus").Visible());
    EXPECT_TRUE(c("ButtonUebertragungsart1", 17).Visible());
    EXPECT_FALSE(c("ButtonUebertragungsart1", 6).Enabled()) << "only ever disabled here";
    EXPECT_TRUE(c("ButtonUebertragungsart1", 5).Enabled());
}

TEST_F(EditionsTest, TheStartUpLayoutMovesShowsAndTitlesOnceForAll)
{
    Devices().mPhone.reset();
    GlobalsAndUtils::index_list.clear();
    GlobalsAndUtils::TerminalFenster = 0;
    Editions::switchTo_3G_EditionSettings();
    auto tops = [&] {
        return QList<int>{c("ButtonUebertragungsart1", 5).Top(), c("ButtonUebertragungsart1", 6).Top(),
                          c("ButtonUebertragungsart1", 17).Top(), c("Separator9").Top(), c("ButtonExpertenModus").Top(),
                          c("Separator3").Top()};
    };
    EXPECT_EQ(tops(), (QList<int>{330, 365, 274, 400, 418, 304}));
    EXPECT_EQ(c("ButtonUebertragungsart1", 17).Left(), 38);
    EXPECT_TRUE(c("ButtonUebertragungsart1", 17).Visible());
    for (int e : {0, 5, 6, 17, 18, 19})
        EXPECT_FALSE(c("ButtonUebertragungsart1", e).Enabled()) << e;
    for (int e : {0, 5, 6, 18, 19})
        EXPECT_FALSE(c("ButtonUebertragungsart1", e).Visible()) << e;
    EXPECT_EQ(c("ButtonUebertragungsart1", 17).Caption(), QStringLiteral("GPRS"));
    EXPECT_EQ(c("StaticTextProgrammversion").Text(), App().getProgrammVersion());
    EXPECT_FALSE(c("StaticTextProgrammversion").Text().isEmpty());
    EXPECT_EQ(window().Title(), GlobalsAndUtils::texte(1));
    EXPECT_FALSE(c("Blindlabel").Enabled()) << "terminal output off";
    EXPECT_TRUE(messages.isEmpty());
    Editions::switchTo_3G_EditionSettings();
    EXPECT_EQ(tops(), (QList<int>{330, 365, 274, 400, 418, 304}));
}

TEST_F(EditionsTest, TheGprsCaptionGetsItsNetworksOnce)
{
    const struct {
        const char* type;
        int modemId;
        const char* caption;
    } cases[] = {
        {"GSM", 0, "GPRS"},
        {"UMTS", 0, "GPRS / UMTS (max. 384 Kbps)"},
        {"umts edge", 1801, "GPRS / UMTS (max. 384 Kbps) / EDGE  max. 214.4 kbps (4+1)"},
        {"EDGE", 2906, "GPRS / EDGE max. 236.8 Kbps"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.type);
        resetEngine();
        auto phone = std::make_shared<klPhone>();
        phone->mIndex_List = QStringLiteral("17;");
        phone->mGSM_Type = QString::fromLatin1(t.type);
        phone->mModemID = t.modemId;
        Devices().mPhone = phone;
        Editions::switchTo_3G_EditionSettings();
        EXPECT_EQ(c("ButtonUebertragungsart1", 17).Caption(), QString::fromLatin1(t.caption));
        EXPECT_TRUE(c("ButtonUebertragungsart1", 17).Enabled());
        Editions::switchTo_3G_EditionSettings();
        EXPECT_EQ(c("ButtonUebertragungsart1", 17).Caption(), QString::fromLatin1(t.caption)) << "nothing appended again";
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(EditionsTest, AFailingStepIsToldAndTheRestSkipped)
{
    // Bit 17 in the list but no device to read the network types from.
    Devices().mPhone.reset();
    GlobalsAndUtils::index_list = QStringLiteral("17;");
    window().setTitle(QStringLiteral("before"));
    Editions::switchTo_3G_EditionSettings();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Fehler in Eddition switcher")});
    EXPECT_EQ(c("ButtonUebertragungsart1", 5).Top(), 330) << "the steps before ran";
    EXPECT_TRUE(c("StaticTextProgrammversion").Text().isEmpty()) << "the steps after did not";
    EXPECT_EQ(window().Title(), QStringLiteral("before"));
}

}  // namespace
}  // namespace cvl::testing
