// The engine's rules on a small hand-made catalogue: groups with a common part, combined tests,
// the dial string from the final context, value forms, and the three ends of an unmatched search.
#include "catalogue_fixture.h"

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;
using namespace catalogue;

// Runs a small catalogue through catalogue::run and checks the globals it leaves behind.
// testCatalogue builds the table, and runWith writes the device texts into the globals, presets
// the record and runs it. A quit request surfaces as a QuitException, whose code ends up in quit.
// Since the engine reads and writes the same globals, each run begins with SetUp.
Clause has(Subject s, std::vector<std::string_view> lits)
{
    return Clause{s, ClauseKind::Has, std::move(lits)};
}

Catalogue testCatalogue(NoMatch noMatch)
{
    // Clauses in one inner list must all hold, and one such list is enough. The defaults name the
    // dial formula before a row changes GDCONT_CID from 1 to 5, which shows when the formula is
    // worked out.
    return Catalogue{
        "GetTestModem",
        noMatch,
        {Action{.op = Op::Text, .field = "GDCONT_CID", .text = "1"}, Action{.op = Op::DialFromCid, .field = "GDIAL"},
         Action{.op = Op::Number, .field = "Modem_found", .number = 1}},
        {
            Row{.label = "combined",
                .test = catalogue::Test{{{has(Subject::MODEL, {"X"}), Clause{Subject::MODEL, ClauseKind::Lacks, {"Y"}}},
                                         {Clause{Subject::IrDA, ClauseKind::Is, {"true"}}}}},
                .actions = {Action{.op = Op::Text, .field = "GDCONT_CID", .text = "5"},
                            Action{.op = Op::CommaTwice, .field = "GDCONT_PDP_ADDR"},
                            Action{.op = Op::QosUsed, .field = "GQMIN", .number = 0},
                            Action{.op = Op::NameAfter, .field = "Modem_Name", .text = "MODEL=", .text2 = "Maker "}}},
            Row{.label = "group",
                .isGroup = true,
                .test = catalogue::Test{{{Clause{Subject::SchnittstellenGeraet, ClauseKind::Is, {"5"}}}}},
                .actions = {Action{.op = Op::Text, .field = "GSM_Typ", .text = "GPRS"}},
                .rows = {Row{.label = "inner",
                             .test = catalogue::Test{{{has(Subject::FIRMWARE, {"fw2"})}}},
                             .actions = {Action{.op = Op::Text, .field = "GDIAL", .text = "*99#"}}}},
                .common = {Action{.op = Op::Text, .field = "Modem_Name", .text = "common"}}},
        },
    };
}

class CatalogueEngineTest : public CatalogueTest {
protected:
    void runWith(NoMatch noMatch, const char* model, int port = 0, const char* firmware = "", bool irda = false)
    {
        // The reset must come first, or it could undo the device texts written below; it also
        // installs a fresh hooks object with no messages.
        SetUp();
        quit.reset();
        MODEL = QString::fromLatin1(model);
        FIRMWARE = QString::fromLatin1(firmware);
        SchnittstellenGeraet = port;
        IrDA = irda;
        Modem_Name = QStringLiteral("before");
        ProbeModem::presetParameterSet();
        try {
            catalogue::run(testCatalogue(noMatch));
        } catch (const QuitException& q) {
            quit = q.code;
        }
    }
    std::optional<int> quit;
};

TEST_F(CatalogueEngineTest, RowsGroupsAndValueForms)
{
    // Has ignores case, so the lower x matches the literal X; NameAfter takes the text behind
    // MODEL=, here x 3, and puts Maker in front.
    runWith(NoMatch::UnknownDevice, "MODEL=x 3");
    EXPECT_EQ(Modem_Name, QStringLiteral("Maker x 3"));
    EXPECT_EQ(GDIAL, QStringLiteral("*99***5#")) << "the dial string takes the final context";
    EXPECT_EQ(GDCONT_PDP_ADDR, QStringLiteral(",,"));
    EXPECT_FALSE(GQMIN->bUsed);
    EXPECT_TRUE(GQREQ->bUsed);

    runWith(NoMatch::UnknownDevice, "plain x");
    EXPECT_EQ(Modem_Name, QStringLiteral("plain x")) << "without the marker the name is the model";

    // Y rules out the first alternative, so only the IrDA flag can let the row hold.
    runWith(NoMatch::UnknownDevice, "XY", 0, "", true);
    EXPECT_EQ(Modem_Name, QStringLiteral("XY")) << "the second alternative holds";

    // XY without IrDA fails the first row, so the search reaches the group, which holds through
    // port 5.
    runWith(NoMatch::UnknownDevice, "XY", 5, "fw2");
    EXPECT_EQ(GSM_Typ, QStringLiteral("GPRS"));
    EXPECT_EQ(GDIAL, QStringLiteral("*99#")) << "a fixed dial string written after the formula stands";
    EXPECT_EQ(Modem_Name, QStringLiteral("common")) << "the common part follows the group's row";

    runWith(NoMatch::UnknownDevice, "XY", 5);
    EXPECT_EQ(GDIAL, QStringLiteral("*99***1#"));
    EXPECT_EQ(Modem_Name, QStringLiteral("common")) << "and also follows when no row of the group holds";
    EXPECT_FALSE(quit) << "a group whose test held ends the search";
}

TEST_F(CatalogueEngineTest, TheThreeEndsOfAnUnmatchedSearch)
{
    // Port 0 keeps the group out too. The defaults are already in the record when the quit comes,
    // so Modem_found is 1 and the dial string uses context 1.
    runWith(NoMatch::UnknownDevice, "XY");
    ASSERT_TRUE(quit);
    EXPECT_EQ(*quit, 0);
    EXPECT_EQ(hooks->messages, QStringList{texte(402)});
    EXPECT_EQ(Modem_found, 1);
    EXPECT_EQ(GDIAL, QStringLiteral("*99***1#"));

    runWith(NoMatch::DefaultsStand, "XY");
    EXPECT_FALSE(quit);
    EXPECT_TRUE(hooks->messages.isEmpty());
    EXPECT_EQ(Modem_found, 1);
    EXPECT_EQ(Modem_Name, QStringLiteral("before"));

    SetUp();
    quit.reset();
    MODEL = QStringLiteral("XY");
    ProbeModem::presetParameterSet();
    // Without defaults the record keeps its start values. The run stands outside a try block, so
    // an unexpected quit fails the test.
    Catalogue bare = testCatalogue(NoMatch::NothingWritten);
    bare.defaults.clear();
    catalogue::run(bare);
    EXPECT_EQ(Modem_found, 0);
    EXPECT_TRUE(GDIAL.isEmpty());
    EXPECT_TRUE(hooks->messages.isEmpty());
}

}  // namespace
}  // namespace cvl::testing
