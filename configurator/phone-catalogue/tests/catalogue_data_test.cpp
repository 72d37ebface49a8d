// The generated tables: labels, value forms, index lists, reachable rows, the dump; and the
// generator's refusal of what it does not know.
#include "catalogue_fixture.h"

#include "cvl/constspeed.h"
#include "cvl/textutil.h"

#include <testsupport/application.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <set>
#include <string>

namespace cvl::testing {
namespace {

using namespace catalogue;

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Every row and group of a catalogue, groups before their rows.
void forEachRow(const std::vector<Row>& rows, const std::function<void(const Row&)>& f)
{
    // Both inner lists, `rows` and `then`, are descended into, so a caller that needs a group's
    // own action lists reads them from the group it is handed.
    for (const Row& r : rows) {
        f(r);
        forEachRow(r.rows, f);
        forEachRow(r.then, f);
    }
}

// A Choose action is handed to f itself and then the actions of all its branches, whether or not
// their tests could hold.
void forEachAction(const std::vector<Action>& actions, const std::function<void(const Action&)>& f)
{
    for (const Action& a : actions) {
        f(a);
        for (const Branch& b : a.branches)
            forEachAction(b.actions, f);
    }
}

// Goes through the defaults and the four action lists of each row. Rows inside groups need no
// extra step, because forEachRow hands them over as well.
void forEachActionOf(const Catalogue& c, const std::function<void(const Action&)>& f)
{
    forEachAction(c.defaults, f);
    forEachRow(c.rows, [&](const Row& r) {
        forEachAction(r.actions, f);
        forEachAction(r.none, f);
        forEachAction(r.common, f);
        forEachAction(r.thenNone, f);
    });
}

// True for numbers that strictly rise, separated by ";". "0;10;17" passes; "0;17;10" fails at the
// 10, which is not above 17; a repeated number fails too.
bool ascendingList(const QString& list)
{
    // Starting at -1 lets 0 be the first number and rules out negative ones.
    int last = -1;
    const QStringList parts = list.split(u';');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Only an empty part at the very end is let through, and only after a number: "0;10;"
        // passes, while an empty list has its single empty part at index 0 and fails.
        if (parts[i].isEmpty() && i == parts.size() - 1 && i > 0)
            break;  // the ";" after the last number of a converted mask
        bool ok = false;
        const int n = parts[i].toInt(&ok);
        if (!ok || n <= last)
            return false;
        last = n;
    }
    return true;
}

TEST(CatalogueData, BothCataloguesAreBuiltAndLabelsAreUniquePerCatalogue)
{
    ASSERT_NE(find("GetSiemensModem"), nullptr);
    ASSERT_NE(find("GetHalvikModem"), nullptr);
    for (const Catalogue* c : catalogues()) {
        // The labels have to be unique within a catalogue because the dump is looked up by
        // catalogue name and label; two equal labels would share one entry there.
        std::set<std::string_view> labels;
        int rows = 0;
        forEachRow(c->rows, [&](const Row& r) {
            EXPECT_TRUE(labels.insert(r.label).second) << c->name << ": " << r.label;
            // Groups are not counted, so a catalogue made of empty groups would fail the check
            // below.
            rows += !r.isGroup;
        });
        EXPECT_GT(rows, 0) << c->name;
    }
    // noMatch decides how run ends when no row holds: these catalogues leave through the
    // unknown-device exit, whereas the later names return to the caller.
    EXPECT_EQ(find("GetSiemensModem")->noMatch, NoMatch::UnknownDevice);
    EXPECT_EQ(find("GetHalvikModem")->noMatch, NoMatch::UnknownDevice);
    EXPECT_EQ(find("GetNokiaModem")->noMatch, NoMatch::UnknownDevice);
    EXPECT_EQ(find("GetMotorolaModem")->noMatch, NoMatch::UnknownDevice);
    EXPECT_EQ(find("GetSamsungModem")->noMatch, NoMatch::DefaultsStand);
    for (const char* name : {"GetPhilipsModem", "GetPanasonicModem", "GetLGModem"})
        EXPECT_EQ(find(name)->noMatch, NoMatch::DefaultsStand) << name;
    for (const char* name : {"GetNECModem", "GetSENDoModem", "GetTelitModem"})
        EXPECT_EQ(find(name)->noMatch, NoMatch::NothingWritten) << name;
}

// Checks the finished tables against closed sets of values. A new baud rate, technology or modem
// type in the data needs an entry here as well, and in the generator, which refuses unknown forms
// itself.
TEST(CatalogueData, ValuesTakeOnlyTheirKnownForms)
{
    const QSet<int> modemTypes{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 28, 29, 30};
    const QSet<QString> bauds{"9600", "38400", "57600", "115200", "230400", "460800"};
    const QSet<QString> technologies{"GSM", "GPRS", "EDGE", "UMTS", "HSDPA", "HSPA", "HSCSD", "CDMA", "TDMA"};
    const QSet<QString> cids{"1", "2", "3", "5", "9"};
    for (const Catalogue* c : catalogues()) {
        forEachActionOf(*c, [&](const Action& a) {
            const QString field = qs(a.field);
            const QString v = qs(a.text);
            const std::string where = std::string(c->name) + " " + std::string(a.field) + " " + std::string(a.text);
            switch (a.op) {
            case Op::Text: {
                // Starts as true, so a field without a branch below, such as Modem_Name, may hold
                // any text.
                bool ok = true;
                if (field == u"Modem_Baud") {
                    ok = bauds.contains(v);
                } else if (field == u"GSM_Typ") {
                    // A combined type such as "GPRS&EDGE" is split and each word is checked by
                    // itself. An empty value yields one empty word, which is not in the set, and
                    // so fails.
                    for (const QString& w : v.split(u'&'))
                        ok = ok && technologies.contains(w);
                } else if (field == u"index_list") {
                    // Stricter than for a mask: a list written out in the data must not end in
                    // ";", though ascendingList alone would accept that.
                    ok = ascendingList(v) && !v.endsWith(u';');
                } else if (field == u"GDCONT_CID") {
                    ok = cids.contains(v);
                } else if (field == u"GDIAL") {
                    // Only fixed dial strings pass through here. One built from the context
                    // identifier is the DialFromCid action, which this switch does not check.
                    ok = v == u"*99#" || v == u"*99***1#";
                } else if (field == u"GDCONT_PDP_Type") {
                    ok = v == u"IP";
                } else if (field == u"GDCONT_PDP_ADDR") {
                    ok = v.isEmpty() || v == u"0.0.0.0";
                } else if (field == u"GDCONT_D_COMP" || field == u"GDCONT_H_COMP") {
                    ok = v.isEmpty() || v == u"0";
                } else if (field == u"ModemInitString") {
                    ok = !text::beginsWith(v, QStringLiteral("AT"));
                }
                EXPECT_TRUE(ok) << where;
                break;
            }
            case Op::Number:
                if (field == u"ModemTyp") {
                    EXPECT_TRUE(modemTypes.contains(static_cast<int>(a.number))) << where;
                }
                if (field == u"Modem_found") {
                    EXPECT_EQ(a.number, 1) << where;
                }
                break;
            case Op::Mask:
                // The mask is converted just as the engine does it, so the test sees the list that
                // would land in the record, with the closing ";" it may have.
                EXPECT_TRUE(ascendingList(CONST_SPEED::ConvertToList(static_cast<std::int32_t>(a.number)))) << where;
                break;
            case Op::Device:
                // The engine looks the device up by key, so the key has to be in the table. One
                // key is accepted by name without asking the table.
                EXPECT_TRUE(a.text == "DEVICE_CELL_PHONE_NO_CSQ" || CVLDev().HasKey(qs(a.text))) << where;
                break;
            default:
                break;
            }
        });
    }
}

// The MODEL literals of a test whose every alternative is one "has" on MODEL; empty otherwise.
QStringList plainModelLiterals(const catalogue::Test& t)
{
    QStringList out;
    for (const auto& clauses : t.anyOf) {
        // Alternatives with a second clause, another subject or another kind are passed over one
        // by one; they catch only part of the models with that text. Plain alternatives beside
        // them still count, because any one alternative is enough for the row to win.
        if (clauses.size() != 1 || clauses[0].subject != Subject::MODEL || clauses[0].kind != ClauseKind::Has)
            continue;
        for (std::string_view lit : clauses[0].literals)
            out.append(qs(lit));
    }
    return out;
}

// Rows that no model can reach: every literal holds a literal of an earlier row of the chain.
QStringList deadRows(const std::vector<Row>& chain)
{
    // `earlier` belongs to this chain only. The recursive calls start with an empty list, so the
    // rows of a group are compared with their siblings and not with rows outside the group.
    QStringList dead, earlier;
    for (const Row& r : chain) {
        bool reachable = r.test.anyOf.empty() && earlier.isEmpty();
        for (const auto& clauses : r.test.anyOf) {
            // Only a plain test on MODEL can be judged. Any other alternative counts as not
            // covered and makes its row reachable, so the check may miss a dead row but does not
            // report one on a guess.
            bool covered = clauses.size() == 1 && clauses[0].subject == Subject::MODEL && clauses[0].kind == ClauseKind::Has;
            if (covered)
                for (std::string_view lit : clauses[0].literals) {
                    // The direction matters: a later literal is lost if it contains an earlier
                    // one. "TR123" behind "TR12" can never be reached, but "TR12" behind "TR123"
                    // still can, by a model such as TR125.
                    bool holdsEarlier = false;
                    for (const QString& e : earlier)
                        holdsEarlier = holdsEarlier || text::contains(qs(lit), e);
                    covered = covered && holdsEarlier;
                }
            // One alternative that is not covered is enough, and an alternative is covered only if
            // each of its literals is.
            reachable = reachable || !covered;
        }
        if (r.test.anyOf.empty())
            reachable = true;  // the last resort of a group
        if (!reachable)
            dead.append(qs(r.label));
        // Added after the row has been judged; otherwise each plain row would be covered by its
        // own literals.
        earlier += plainModelLiterals(r.test);
        dead += deadRows(r.rows);
        dead += deadRows(r.then);
    }
    return dead;
}

TEST(CatalogueData, EveryRowCanBeReached)
{
    for (const Catalogue* c : catalogues())
        EXPECT_EQ(deadRows(c->rows), QStringList{}) << c->name;

    // The check itself: a row behind a shorter literal of an earlier row is found.
    const std::vector<Row> chain{
        Row{"a", false, catalogue::Test{{{Clause{Subject::MODEL, ClauseKind::Has, {"TR12"}}}}}, {}, {}, {}},
        Row{"b", false, catalogue::Test{{{Clause{Subject::MODEL, ClauseKind::Has, {"TR123", "xtr12"}}}}}, {}, {}, {}},
        Row{"c", false, catalogue::Test{{{Clause{Subject::MODEL, ClauseKind::Has, {"TR124", "TR13"}}}}}, {}, {}, {}},
    };
    // Row "b" is dead: "TR123" contains "TR12", and so does "xtr12" when case is ignored. Row "c"
    // survives on "TR13", which contains no earlier literal, although its "TR124" is covered.
    EXPECT_EQ(deadRows(chain), QStringList{QStringLiteral("b")});
}

TEST(CatalogueData, TheDumpHoldsEveryRowWithItsTextsAndDevices)
{
    QMap<QString, QJsonObject> lines;
    for (std::string_view line : dumpLines()) {
        // Text that does not parse gives an empty object, so the assertion below catches broken
        // JSON as well as an empty line. The size is passed along because the view need not end in
        // a zero byte.
        const QJsonObject o = QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size()))).object();
        ASSERT_FALSE(o.isEmpty()) << line;
        // insert replaces an entry with the same key, which is why the uniqueness of the labels is
        // tested separately.
        lines.insert(o.value("catalogue").toString() + u'|' + o.value("label").toString(), o);
    }
    for (const Catalogue* c : catalogues())
        forEachRow(c->rows, [&](const Row& r) {
            EXPECT_TRUE(lines.contains(qs(c->name) + u'|' + qs(r.label))) << c->name << " " << r.label;
        });
    // The blank at the end of "R109 " is part of the literal and has to survive the way through
    // the generator.
    EXPECT_EQ(lines.value("GetHalvikModem|classic 4").value("texts").toArray().first().toString(), QStringLiteral("R109 "));
    const QJsonObject tr211 = lines.value("GetHalvikModem|data card 1").value("devices").toArray().first().toObject();
    EXPECT_EQ(tr211.value("key").toString(), QStringLiteral("DEVICE_HALVIK_TR211E"));
    // The key written in the data is kept beside the table's key, so a line shows both the wanted
    // device and the entry that stands in for it.
    EXPECT_EQ(tr211.value("number").toInt(), 1105);
    EXPECT_EQ(tr211.value("table").toString(), QStringLiteral("DEVICE_HALVIK_TR122")) << "a key the table lacks goes by number";
    const QJsonObject cind = lines.value("GetHalvikModem|CIND class").value("devices").toArray().first().toObject();
    // Here the number in the data, 5109, and the id in the table, 108, differ. Both are dumped,
    // and the id is the one the device gets, as the engine reads only the key.
    EXPECT_EQ(cind.value("number").toInt(), 5109);
    EXPECT_EQ(cind.value("id").toInt(), 108) << "the table's number wins";

    // Texts of a group's later steps and of the name rules stand in the group's line.
    const auto texts = [&](const char* key) {
        // A label that is missing from the dump gives an empty list, so the expectations below
        // fail instead of reading past the end.
        QStringList out;
        for (const QJsonValue& v : lines.value(QString::fromLatin1(key)).value("texts").toArray())
            out.append(v.toString());
        return out;
    };
    EXPECT_TRUE(texts("GetNokiaModem|22").contains(" vorerkannt als 7600 (Standard) und nicht als 'unbekannt' abgewiesen"));
    EXPECT_TRUE(texts("GetMotorolaModem|9").contains("Motorola ")) << texts("GetMotorolaModem|9").join(u',').toStdString();
    EXPECT_TRUE(texts("GetMotorolaModem|11").contains("Motorola Vxxx"));
    // Compares the first two texts in their order; further ones may follow.
    EXPECT_EQ(texts("GetSamsungModem|25").mid(0, 2), (QStringList{"Master", "Samsung SGH-D730"}));
    EXPECT_TRUE(lines.contains("GetNokiaModem|group 22 list 2 row 6"));
}

// What one run of the generator left behind. `output` stays empty if no output file was written.
struct Generated {
    int exitCode;
    QString errors;
    QString output;
};

// Writes the text to a file in a temporary directory and runs the generator script on it. The
// directory vanishes on return, so the output is read into the result first. The checks inside are
// EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
Generated generate(const QString& catalogueText)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("t.cat"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(catalogueText.toUtf8());
    // Closed before the process starts, so that buffered text is on disk when the generator reads
    // it.
    f.close();
    QProcess p;
    p.start(QStringLiteral(CVL_PYTHON), {QStringLiteral(CVL_CATALOGUE_GENERATOR), QStringLiteral("--device-ids"),
                                         QStringLiteral(CVL_DEVICE_IDS_HEADER), QStringLiteral("--output"),
                                         dir.filePath("out.cpp"), f.fileName()});
    // Gives the generator up to 30 seconds; a run that takes longer fails the test.
    EXPECT_TRUE(p.waitForFinished(30000));
    Generated g{p.exitCode(), QString::fromUtf8(p.readAllStandardError()), {}};
    QFile out(dir.filePath("out.cpp"));
    if (out.open(QIODevice::ReadOnly))
        g.output = QString::fromUtf8(out.readAll());
    return g;
}

TEST(CatalogueGenerator, RefusesWhatItDoesNotKnow)
{
    testsupport::ensureCoreApplication("cvl_phone_catalogue_tests");
    // The shared start of every case is valid by itself, as the accepted run at the end shows, so
    // a refusal comes from the body.
    const QString head = QStringLiteral("catalogue GetTestModem\nno-match unknown-device\n");
    // Each body is paired with a piece of the expected error text. The values lie just outside the
    // allowed sets: ModemTyp 7 falls in the gap between 6 and 8, and "0;10;" has the closing ";"
    // that a list written by hand may not have.
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"row \"1\"\n  when MODEL has \"A\"\n  set Modem_Nmae \"x\"\nend\n", "unknown field"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set Modem_Baud \"12345\"\nend\n", "no form of Modem_Baud"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set index_list \"0;17;10\"\nend\n", "no form of index_list"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set index_list \"0;10;\"\nend\n", "no form of index_list"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set GSM_Typ \"GPRS&LTE\"\nend\n", "no form of GSM_Typ"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set ModemTyp 7\nend\n", "no form of ModemTyp"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set GDIAL \"*98#\"\nend\n", "no form of GDIAL"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set CSQ maybe\nend\n", "true or false"},
        {"row \"1\"\n  when MODEL has \"A\"\n  device DEVICE_NOWHERE 424242\nend\n", "unknown device"},
        {"row \"1\"\n  when MODEL has \"A\"\n  install PhoneNowhere\nend\n", "unknown device class"},
        {"row \"1\"\n  when MODEL has \"A\"\n  set ModemInitString device-init\nend\n", "device-init"},
        {"row \"1\"\n  when MODLE has \"A\"\nend\n", "unknown test subject"},
        {"row \"1\"\n  when MODEL has \"A\"\nend\nrow \"1\"\nend\n", "twice"},
        {"row \"1\"\n  use \"nothing\"\nend\n", "no settings named"},
        {"row \"1\"\n  frobnicate\nend\n", "unknown statement"},
        {"row \"1\"\n  debug\nend\n", "debug takes one quoted text"},
        {"group \"g\"\n  when MODEL has \"A\"\n  defaults\n  end\n  none\n  end\n  none\n  end\nend\n", "a second none block"},
        {"group \"g\"\n  when MODEL has \"A\"\n  defaults\n  end\n  none\n  end\n  row \"r\"\n  end\nend\n",
         "rows come before their none block"},
        {"row \"1\"\n  ardeno-detail now\nend\n", "stands alone"},
        {"row \"1\"\n  set Modem_Name model-add Korvane\nend\n", "quoted text"},
        {"after\n  set CPIN true\nend\nafter\nend\n", "after comes once"},
        {"row \"1\"\nend\nprecheck MODEL has \"A\"\n", "unknown statement"},
    };
    for (const Case& c : cases) {
        const Generated g = generate(head + QString::fromLatin1(c.body));
        // Three things are asked of a refusal: a failing exit code, the reason, and a position
        // that starts with the name of the input file.
        EXPECT_NE(g.exitCode, 0) << c.body;
        EXPECT_TRUE(g.errors.contains(QLatin1String(c.message))) << c.body << " -> " << g.errors.toStdString();
        EXPECT_TRUE(g.errors.contains(QLatin1String("t.cat:"))) << "names file and line: " << g.errors.toStdString();
    }

    // The counterpart to the refusals: a correct row must get through, or the cases above would
    // also pass with a generator that rejects everything.
    const Generated ok = generate(head + QStringLiteral("row \"1\"\n  when MODEL has \"A\"\n  device DEVICE_HALVIK_TR213 1106\nend\n"));
    EXPECT_EQ(ok.exitCode, 0) << ok.errors.toStdString();
    // The order is table key, key as written, number. The table key becomes the action's `text`,
    // which the engine looks up, so TR213 with number 1106 is resolved to TR123 at build time.
    EXPECT_TRUE(ok.output.contains(QLatin1String("\"DEVICE_HALVIK_TR123\", \"DEVICE_HALVIK_TR213\", 1106LL")));
}

}  // namespace
}  // namespace cvl::testing
