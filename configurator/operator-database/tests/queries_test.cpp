// The country and operator queries on small fixture databases; the statements are recorded
// through the connection.
#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/countrychooser.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/modulutils.h"
#include "operatordb_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace cvl;
using cvl::testing::FixtureSetting;
using cvl::testing::OperatorDbFixture;

namespace {

// Sits between the tests and the real connection: each statement is noted and then passed on
// unchanged, so the queries run against the actual file while a test can check both their text and
// how many there were.
class RecordingDB : public RealSQLDB {
public:
    explicit RecordingDB(const QString& path)
        : RealSQLDB(path, QStringLiteral("test"), QStringLiteral("qx"), QStringLiteral("jz"))
    {
    }
    QStringList getLinesFromTable(const QString& statement) override
    {
        // Noted before the call, so a statement that makes the base class throw is still in the
        // list.
        statements << statement;
        return RealSQLDB::getLinesFromTable(statement);
    }
    QStringList statements;
};

// Answers with the country of the given short name (none for an empty one) and keeps what it was shown.
class ScriptedChooser : public CountryChooser {
public:
    explicit ScriptedChooser(QString pick) : pick(std::move(pick)) {}
    // The list is cleared at each call, so `shown` holds only the last question while `calls`
    // counts them all. If no short name matches `pick`, the result is a null pointer, which is how
    // the tests play a user who cancels.
    std::shared_ptr<Country> chooseCountry(const QList<std::shared_ptr<Country>>& countries) override
    {
        ++calls;
        shown.clear();
        std::shared_ptr<Country> chosen;
        for (const auto& c : countries) {
            shown << c->countryNameShort();
            if (c->countryNameShort() == pick)
                chosen = c;
        }
        return chosen;
    }
    QString pick;
    QStringList shown;
    int calls = 0;
};

// Turns a result list into plain strings in the same order, so that one comparison checks content,
// order and number of entries.
template <class T>
QStringList names(const QList<std::shared_ptr<T>>& list)
{
    QStringList out;
    for (const auto& e : list) {
        // The branch must be chosen at compile time: the one not taken is discarded for the given
        // T, so neither type needs the other's name method.
        if constexpr (std::is_same_v<T, Country>)
            out << e->countryNameShort();
        else
            out << e->name();
    }
    return out;
}

// The code under test works through process-wide globals, so this fixture sets them up and clears
// them around each test. A test first writes its database file at `path` in an inner block, which
// ends the life of the OperatorDbFixture, and only then calls open().
class QueryTest : public ::testing::Test {
protected:
    // Nothing is opened here, because each test fills the file itself. The cipher object and the
    // language have to be in place before open(), which loads the country names. English is the
    // starting language, so a test that needs another one sets it itself.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("cvlDB.db"));
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
        App().Language = QStringLiteral("EN");
        DialupNetwork::Make_Shortcuts();
    }
    // The globals outlive the fixture object. Whatever stayed in them, such as a chooser or a
    // loaded country list, would be seen by the next test in the same process.
    void TearDown() override
    {
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
        GlobalDBProperties::cryptObj.reset();
        setCountryChooser(nullptr);
        App().Language.clear();
    }

    // Opens the file as the start-up does and forgets the statements of the opening.
    void open()
    {
        // The steps depend on each other: the connection is opened before the communicator queries
        // it, and the country list can be loaded only through the communicator. The log is emptied
        // last, so statement counts in the tests start at zero.
        db = std::make_shared<RecordingDB>(path);
        db->connect();
        comm = std::make_shared<DBCommunicator>(db);
        GlobalDBProperties::dbComm = comm;
        GlobalDBProperties::allCountries = comm->getAllCountriesWithNotEmptyOperators();
        // The sorted order matters beyond display: for an MCC used by several countries, the
        // lookup by operator id takes the first one, here GB before GG.
        differFunktions::SortCountryArray(GlobalDBProperties::allCountries);
        db->statements.clear();
    }

    // Returns the very record held in the global list, not a copy, so tests can compare pointers
    // with it. It runs no statement, and a short name that was not loaded gives null.
    std::shared_ptr<Country> loaded(const QString& shortName)
    {
        for (const auto& c : GlobalDBProperties::allCountries)
            if (c->countryNameShort() == shortName)
                return c;
        return nullptr;
    }

    // Countries with two shared MCCs and the edge cases of the country list.
    void fillCountries(OperatorDbFixture& f)
    {
        // The cases build on each other. The code 234/15 exists in both GB and GG, so it cannot be
        // resolved without a country, while 234/55 exists only in GG. The MCCs 316 and 901 get no
        // MNC length on purpose.
        OperatorDbFixture::fillStandard(f);
        f.addCountry(826, QStringLiteral("GB"), QStringLiteral("United Kingdom"));
        f.addCountry(831, QStringLiteral("GG"), QStringLiteral("Guernsey"));
        f.addCountry(840, QStringLiteral("US"), QStringLiteral("United States"));
        f.addCountry(999, QStringLiteral("ZZ"), QStringLiteral("No codes"));      // MCC without mnc_info
        f.addCountry(998, QStringLiteral("MV"), QStringLiteral("Virtual only"));  // only virtual operators
        f.addMcc(826, 234);
        f.addMcc(826, 235);
        f.addMcc(831, 234);
        f.addMcc(840, 316);
        f.addMcc(840, 310);
        f.addMcc(840, 311);
        f.addMcc(999, 901);
        f.addMcc(998, 995);
        // Written as raw SQL because the values are an empty string and a text, where addMcc is
        // given numbers. They test how the reading of the MCC list treats entries that are not
        // numeric.
        f.exec(QStringLiteral("INSERT INTO iso2mcc (N7, N8) VALUES (840, ''), (840, 'x');"));
        f.setMncLength(234, 2);
        f.setMncLength(235, 2);
        f.setMncLength(310, 3);
        f.setMncLength(311, 3);
        f.setMncLength(995, 2);
        f.addNetwork(20, 826, 234, 15, QStringLiteral("Kestrel UK"));
        f.addNetwork(21, 831, 234, 55, QStringLiteral("Sark Mobile"));
        f.addNetwork(22, 831, 234, 15, QStringLiteral("Guern"));
        f.addNetwork(30, 840, 310, 410, QStringLiteral("Stateline"));
        // This virtual operator names network 77 as its parent, which is never added. It therefore
        // makes country 998 one with virtual operators only, and also serves as the record whose
        // parent cannot be found.
        f.exec(QStringLiteral("INSERT INTO mvnos (N11, N12, N17, N7, N8, N9) VALUES (500, 'Ghost', 77, 998, 995, 1);"));
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<RecordingDB> db;
    std::shared_ptr<DBCommunicator> comm;
};

TEST_F(QueryTest, TheLongNameColumnFollowsTheLanguage)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
    }
    open();
    // German and French are recognised in either case and have their own columns. Every other
    // language in the table, and an empty one, falls back to the English names in N3.
    const struct {
        const char* language;
        const char* column;
        const char* name;
    } cases[] = {{"DE", "N27", "Deutschland"}, {"de", "N27", "Deutschland"}, {"FR", "N28", "Allemagne"},
                 {"fr", "N28", "Allemagne"},   {"EN", "N3", "Germany"},       {"ES", "N3", "Germany"},
                 {"IT", "N3", "Germany"},      {"NL", "N3", "Germany"},       {"PB", "N3", "Germany"},
                 {"", "N3", "Germany"}};
    // The language changes after the database was opened, so this also shows that the column is
    // picked anew at each call and not fixed at start-up.
    for (const auto& c : cases) {
        App().Language = QString::fromLatin1(c.language);
        EXPECT_EQ(comm->getCountryNameColumnName(), QString::fromLatin1(c.column)) << c.language;
        const auto all = comm->getAllCountries();
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0]->countryNameLong(), QString::fromUtf8(c.name)) << c.language;
        EXPECT_EQ(comm->getCountryFromDB(276)->countryNameLong(), QString::fromUtf8(c.name)) << c.language;
    }
    // The log still begins with the first round, which ran with "DE": entry 0 comes from
    // getAllCountries and entry 1 from getCountryFromDB. An added query in front of either would
    // shift these positions.
    EXPECT_TRUE(db->statements.first().startsWith(QStringLiteral("SELECT i.N7, N1, N27")));
    EXPECT_TRUE(db->statements[1].startsWith(QStringLiteral("SELECT isocountries.N7, N1, N27")));
}

TEST_F(QueryTest, WhichCountriesAreListedWithWhichMccs)
{
    {
        OperatorDbFixture f(path);
        fillCountries(f);
    }
    open();
    // Sorted by short name; no ZZ (no MNC length), no MV (virtual operators only).
    EXPECT_EQ(names(GlobalDBProperties::allCountries), (QStringList{"DE", "GB", "GG", "US"}));
    // With false, countries that have only virtual operators are included, so MV appears. ZZ stays
    // out either way. The result is sorted here because this call promises no order that the test
    // relies on.
    QStringList every = names(comm->getAllCountries(false));
    every.sort();
    EXPECT_EQ(every, (QStringList{"DE", "GB", "GG", "MV", "US"}));

    const auto us = loaded(QStringLiteral("US"));
    ASSERT_TRUE(us);
    // Database order, the empty value left out, the text "x" as 0; 316 has no MNC length but counts.
    EXPECT_EQ(us->mccs(), (QList<int>{316, 310, 311, 0}));
    for (int mcc : {316, 310, 311})
        EXPECT_TRUE(us->hasMCC(mcc));
    // US has two codes of length 3 and one, 316, without a length. The country still gets 3,
    // although 316 stands first in its list.
    EXPECT_EQ(us->mnc_length(), 3);
    EXPECT_EQ(us->isoNumber(), 840);
    EXPECT_EQ(us->countryNameLong(), QStringLiteral("United States"));

    EXPECT_EQ(names(comm->getCountriesFromArray(234)), (QStringList{"GB", "GG"}));
    // Compares pointers, not contents: the lookup hands out the records of the global list, so
    // callers share them.
    EXPECT_EQ(comm->getCountriesFromArray(234)[0], loaded(QStringLiteral("GB")));  // the same records
    EXPECT_TRUE(comm->getCountriesFromArray(901).isEmpty());
    EXPECT_TRUE(comm->getCountriesFromArray(1).isEmpty());
    EXPECT_EQ(db->statements.size(), 1);  // only the getAllCountries above

    // Two ways to get null: 4711 is not in the country table at all, while 999 is there but its
    // only MCC has no MNC length.
    EXPECT_FALSE(comm->getCountryFromDB(4711));
    EXPECT_FALSE(comm->getCountryFromDB(999));
    const auto de = comm->getCountryFromDB(276);
    ASSERT_TRUE(de);
    EXPECT_EQ(de->mnc_length(), 2);
    EXPECT_EQ(de->mccs(), QList<int>{262});
    EXPECT_EQ(comm->getCountryFromDB(840)->mnc_length(), 3);
}

// The lookup by MCC reads only the global list and does not fall back to the database. The file
// does contain 262, yet after the list is cleared nothing is found.
TEST_F(QueryTest, TheCountryListBeforeLoadingIsEmpty)
{
    {
        OperatorDbFixture f(path);
        fillCountries(f);
    }
    open();
    GlobalDBProperties::allCountries.clear();
    EXPECT_TRUE(comm->getCountriesFromArray(262).isEmpty());
}

TEST_F(QueryTest, RealOperatorsComeSortedByNameAndTheFirstOfEqualCodesWins)
{
    {
        OperatorDbFixture f(path);
        fillCountries(f);
        f.addCountry(40, QStringLiteral("AT"), QStringLiteral("Austria"));
        f.addMcc(40, 232);
        f.setMncLength(232, 2);
        // Networks 41 and 42 share the code 232/1, and "b" is inserted before "A". Only sorting by
        // name without regard to case puts 42 first, so the test can tell sorted order from
        // database order.
        f.addNetwork(41, 40, 232, 1, QStringLiteral("b"));
        f.addNetwork(42, 40, 232, 1, QStringLiteral("A"));
        f.addNetwork(43, 40, 232, 3, QStringLiteral("c"));
    }
    open();
    const auto at = loaded(QStringLiteral("AT"));
    ASSERT_TRUE(at);
    const auto ops = comm->getRealOperators(at);
    EXPECT_EQ(names(ops), (QStringList{"A", "b", "c"}));
    // Exactly one statement: loaded() reads memory, and the operators of a country are fetched
    // with a single query.
    EXPECT_EQ(db->statements, QStringList{"SELECT N13, N8, N9, N14, N26 FROM networks WHERE N7=40;"});
    EXPECT_EQ(ops[0]->country(), at);
    EXPECT_EQ(ops[0]->id(), 42);

    // The lookup by codes picks from the sorted list, so of the two networks with 232/1 it returns
    // "A", number 42, and not the one inserted first.
    const auto first = comm->getRealOperator(at, 232, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), QStringLiteral("A"));
    EXPECT_FALSE(comm->getRealOperator(at, 232, 2));
    EXPECT_FALSE(comm->getRealOperator(nullptr, 232, 1));

    // No country, no statement; a country without networks, no operator.
    db->statements.clear();
    EXPECT_TRUE(comm->getRealOperators(nullptr).isEmpty());
    EXPECT_TRUE(db->statements.isEmpty());
    // Built by hand because MV is not in the loaded list. The pair 995/1 does exist among the
    // virtual operators, so the null below shows that only real networks are searched.
    const auto virtualOnly = std::make_shared<Country>(998, QStringLiteral("MV"), QString(), 2, QList<int>{995});
    EXPECT_TRUE(comm->getRealOperators(virtualOnly).isEmpty());
    EXPECT_FALSE(comm->getRealOperator(virtualOnly, 995, 1));
}

TEST_F(QueryTest, VirtualOperatorsOfANetworkAndOfAGroup)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        f.addNetwork(7, 276, 262, 1, QStringLiteral("Seven"));
        // Two networks with the same name and group id but different codes, as members for the
        // group below. Their virtual operators are added alternately, 15, 12, 15, so a wrong
        // assignment of parents would show.
        f.addNetwork(12, 276, 262, 12, QStringLiteral("Gamma"), QStringLiteral("g"));
        f.addNetwork(15, 276, 262, 15, QStringLiteral("Gamma"), QStringLiteral("g"));
        f.addMvno(201, QStringLiteral("On fifteen"), 15);
        f.addMvno(202, QStringLiteral("On twelve"), 12);
        f.addMvno(203, QStringLiteral("Also on fifteen"), 15);
    }
    open();
    const auto de = loaded(QStringLiteral("DE"));
    const auto seven = std::make_shared<REALNO>(7, 262, 1, QStringLiteral("Seven"), de, QString());
    EXPECT_TRUE(comm->getMvnoOperators(seven).isEmpty());
    EXPECT_EQ(db->statements.last(), QStringLiteral("SELECT N11, N12, N17 FROM mvnos WHERE N17=7;"));

    const auto g12 = std::make_shared<REALNO>(12, 262, 12, QStringLiteral("Gamma"), de, QStringLiteral("g"));
    const auto g15 = std::make_shared<REALNO>(15, 262, 15, QStringLiteral("Gamma"), de, QStringLiteral("g"));
    const auto group = std::make_shared<GroupedREALNOs>(QList<std::shared_ptr<REALNO>>{g12, g15});
    const auto mvnos = comm->getMvnoOperators(group);
    // A group is asked for with one statement that joins the ids of its members with OR, in member
    // order, instead of one query per member.
    EXPECT_EQ(db->statements.last(), QStringLiteral("SELECT N11, N12, N17 FROM mvnos WHERE N17=12 OR N17=15;"));
    ASSERT_EQ(mvnos.size(), 3);
    for (const auto& m : mvnos) {
        // Each row must find its own member through N17: 202 belongs to network 12, while 201 and
        // 203 belong to network 15. The comparison is by pointer, so the parent is the member
        // object passed in.
        EXPECT_EQ(m->parentNO(), m->id() == 202 ? g12 : g15) << m->name().toStdString();
    }
    EXPECT_EQ(mvnos[0]->mnc(), mvnos[0]->parentNO()->mnc());

    // A single network: every row gets that network as parent, sharing it.
    const auto alone = comm->getMvnoOperators(g15);
    ASSERT_EQ(alone.size(), 2);
    EXPECT_EQ(alone[0]->parentNO(), g15);
    EXPECT_EQ(alone[1]->parentNO(), g15);

    // Only real networks and groups can have virtual operators. A virtual operator, custom
    // settings and null give an empty list before any statement is sent.
    db->statements.clear();
    EXPECT_TRUE(comm->getMvnoOperators(mvnos[0]).isEmpty());
    EXPECT_TRUE(comm->getMvnoOperators(std::make_shared<CustomSettingsOperator>()).isEmpty());
    EXPECT_TRUE(comm->getMvnoOperators(nullptr).isEmpty());
    EXPECT_TRUE(db->statements.isEmpty());
}

TEST_F(QueryTest, OperatorByCodesAsksForTheCountryOnlyWhenTheMccIsShared)
{
    {
        OperatorDbFixture f(path);
        fillCountries(f);
    }
    open();
    struct Case {
        const char* pick;
        int mcc, mnc;
        const char* expected;  // nullptr: no operator
        int calls;
    };
    // 234 is used by GB and GG, so the chooser is called once even if the answer leads nowhere.
    // 262 has one country and 901 has none among the loaded ones, so nobody is asked.
    const Case cases[] = {
        {"GB", 234, 15, "Kestrel UK", 1},
        {"GG", 234, 15, "Guern", 1},
        {"GB", 234, 55, nullptr, 1},  // the chosen country has no such network
        {"", 234, 15, nullptr, 1},     // cancelled
        {"", 262, 2, "Brennvik", 0},   // one country
        {"", 901, 1, nullptr, 0},      // no country
    };
    for (const Case& c : cases) {
        auto chooser = std::make_shared<ScriptedChooser>(QString::fromLatin1(c.pick));
        setCountryChooser(chooser);
        const auto op = comm->getRealOperator(c.mcc, c.mnc);
        // A missing operator is mapped to an empty string on both sides, so one comparison covers
        // found and not found.
        EXPECT_EQ(op ? op->name() : QString(), c.expected ? QString::fromLatin1(c.expected) : QString()) << c.pick << c.mcc;
        EXPECT_EQ(chooser->calls, c.calls) << c.pick << c.mcc;
        if (c.calls) {
            EXPECT_EQ(chooser->shown, (QStringList{"GB", "GG"}));
        }
    }
    // Without a chooser nobody is asked and no country is chosen.
    setCountryChooser(nullptr);
    EXPECT_FALSE(comm->getRealOperator(234, 15));
}

TEST_F(QueryTest, OperatorByIdTakesTheFirstCountryAndAsksNobody)
{
    {
        OperatorDbFixture f(path);
        fillCountries(f);
    }
    open();
    // This chooser would answer GG. If it were asked, 23415 would give "Guern" instead of "Kestrel
    // UK", so the name check also proves that the first country was taken.
    auto chooser = std::make_shared<ScriptedChooser>(QStringLiteral("GG"));
    setCountryChooser(chooser);
    const auto kestrel = comm->getRealOperator(QStringLiteral("23415"));
    ASSERT_TRUE(kestrel);
    EXPECT_EQ(kestrel->name(), QStringLiteral("Kestrel UK"));
    EXPECT_EQ(chooser->calls, 0);
    EXPECT_FALSE(comm->getRealOperator(QStringLiteral("23455")));  // Sark is in GG, the second country
    // The id is split into MCC and MNC, here 310 and 410 with a three-digit MNC, where 23415 above
    // splits into 234 and 15. getOpsIDStr has to put the same string together again.
    const auto stateline = comm->getRealOperator(QStringLiteral("310410"));
    ASSERT_TRUE(stateline);
    EXPECT_EQ(stateline->getOpsIDStr(), QStringLiteral("310410"));
    EXPECT_FALSE(comm->getRealOperator(QStringLiteral("90101")));
    // A text that holds no codes gives no operator and raises no error.
    EXPECT_FALSE(comm->getRealOperator(QStringLiteral("LEER")));
    // Two calls, two records.
    EXPECT_NE(comm->getRealOperator(QStringLiteral("26202")), comm->getRealOperator(QStringLiteral("26202")));
}

TEST_F(QueryTest, OperatorFromTheDatabaseByIdAndType)
{
    {
        OperatorDbFixture f(path);
        fillCountries(f);
        f.addNetwork(60, 4242, 262, 60, QStringLiteral("Stray"));  // a country number without a country
    }
    open();
    const auto brennvik = comm->getOperatorFromDB(1, QStringLiteral("real"));
    ASSERT_TRUE(brennvik);
    EXPECT_EQ(db->statements.first(), QStringLiteral("SELECT N8, N9, N7, N14, N26 FROM networks WHERE N13=1;"));
    EXPECT_EQ(brennvik->networkType(), QStringLiteral("real"));
    EXPECT_EQ(brennvik->getOpsIDStr(), QStringLiteral("26202"));
    ASSERT_TRUE(brennvik->country());
    EXPECT_EQ(brennvik->country()->countryNameShort(), QStringLiteral("DE"));

    db->statements.clear();
    // The type word is matched without regard to case: "MVNO" and "mvno" select the mvnos table,
    // "Real" and "real" the networks table. The casts check that the matching class was built.
    const auto beta = std::dynamic_pointer_cast<MVNO>(comm->getOperatorFromDB(100001, QStringLiteral("MVNO")));
    ASSERT_TRUE(beta);
    EXPECT_EQ(db->statements.first(), QStringLiteral("SELECT N8, N9, N7, N12, N17 FROM mvnos WHERE N11=100001;"));
    EXPECT_EQ(beta->name(), QStringLiteral("Beta"));
    // The row holds only the parent's number, so the parent network is loaded along with the
    // virtual operator. If that fails, as for 500 further down, the whole result is null.
    EXPECT_EQ(beta->parentNO()->id(), 1);
    EXPECT_EQ(beta->getOpsIDStr(), QStringLiteral("26202"));

    const auto alpha = std::dynamic_pointer_cast<REALNO>(comm->getOperatorFromDB(2, QStringLiteral("Real")));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->groupID(), QStringLiteral("2"));

    // An unknown country does not suppress the operator. Callers must therefore be ready for a
    // null country().
    const auto stray = comm->getOperatorFromDB(60, QStringLiteral("real"));
    ASSERT_TRUE(stray);
    EXPECT_FALSE(stray->country());

    db->statements.clear();
    EXPECT_FALSE(comm->getOperatorFromDB(4711, QStringLiteral("real")));
    EXPECT_FALSE(comm->getOperatorFromDB(4711, QStringLiteral("mvno")));
    EXPECT_FALSE(comm->getOperatorFromDB(500, QStringLiteral("mvno")));  // its parent 77 is missing
    // Remembers the count so far, so that the next check can show that an unknown type is refused
    // without touching the database.
    const int statements = static_cast<int>(db->statements.size());
    EXPECT_FALSE(comm->getOperatorFromDB(1, QStringLiteral("custom")));
    EXPECT_EQ(db->statements.size(), statements);
}

TEST_F(QueryTest, SettingsCountIgnoresCodesAndCountsCsdOnlyWhenAsked)
{
    {
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        f.addNetwork(9, 276, 262, 19, QStringLiteral("Counted"));
        int id = 100;
        // The ids run from 101 to 106. Only the first row, of type "gprs", has the foreign codes
        // 999/99, so it is counted only if the query goes by owner and type alone.
        for (const char* type : {"gprs", "GPRS", "wap", "csd", "csd", "csd"}) {
            FixtureSetting s;
            s.id = ++id;
            s.owner = 9;
            s.country = 276;
            s.mcc = id == 101 ? 999 : 262;  // another MCC and MNC still count
            s.mnc = id == 101 ? 99 : 19;
            s.type = QString::fromLatin1(type);
            f.addSetting(s);
        }
    }
    open();
    const auto counted = comm->getOperatorFromDB(9, QStringLiteral("real"));
    db->statements.clear();
    EXPECT_EQ(comm->getNumberOfConfigs(*counted, QStringLiteral("gprs")), 1);  // the database compares exactly
    EXPECT_EQ(db->statements.first(), QStringLiteral("SELECT count(*) FROM settings WHERE N13=9 AND N23=\"gprs\";"));
    EXPECT_EQ(comm->getNumberOfConfigs(*counted, QStringLiteral("csd")), 3);
    EXPECT_EQ(counted->getNumberOfConfigs(), 2);  // gprs and wap; neither "GPRS" nor csd
    // Two statements come from the direct calls above and five from the count without arguments.
    EXPECT_EQ(db->statements.size(), 2 + 5);

    // A group sums its members.
    const auto members = comm->getRealOperators(loaded(QStringLiteral("DE")));
    GroupedREALNOs group(members);
    // The total is 5, and one of the twos is Counted's own result from above, its gprs and its wap
    // setting.
    EXPECT_EQ(group.getNumberOfConfigs(), 2 + 2 + 1 + 0);  // Alpha (26207), Alpha (26209), Brennvik, Counted
}

TEST_F(QueryTest, AnEncipheredFileGivesPlainNamesAndCountsByTheStoredType)
{
    {
        // The second argument makes the fixture write the file enciphered. The contents are
        // otherwise the standard ones, so the results below can be checked against plain names.
        OperatorDbFixture f(path, true);
        OperatorDbFixture::fillStandard(f);
    }
    open();
    ASSERT_TRUE(comm->databaseCrypted);
    ASSERT_EQ(GlobalDBProperties::allCountries.size(), 1);
    EXPECT_EQ(GlobalDBProperties::allCountries[0]->countryNameShort(), QStringLiteral("DE"));
    EXPECT_EQ(GlobalDBProperties::allCountries[0]->countryNameLong(), QStringLiteral("Germany"));
    const auto ops = comm->getRealOperators(GlobalDBProperties::allCountries[0]);
    EXPECT_EQ(names(ops), (QStringList{"Alpha", "Alpha", "Brennvik"}));
    EXPECT_EQ(ops[0]->groupID(), QStringLiteral("2"));
    const auto brennvik = comm->getRealOperator(QStringLiteral("26202"));
    ASSERT_TRUE(brennvik);
    EXPECT_EQ(names(comm->getMvnoOperators(brennvik)), QStringList{"Beta"});
    db->statements.clear();
    EXPECT_EQ(brennvik->getNumberOfConfigs(), 2);  // gprs and mms
    // The type is enciphered before it goes into the statement, because the database compares it
    // with the stored, enciphered text. This works only as long as encrypt() gives the same output
    // for the same input.
    EXPECT_TRUE(db->statements.first().endsWith(u'"' + GlobalDBProperties::cryptObj->encrypt(QStringLiteral("gprs")) +
                                                QStringLiteral("\";")));
}

TEST_F(QueryTest, DatabaseErrorsReachTheCaller)
{
    {
        OperatorDbFixture f(path);
        fillCountries(f);
    }
    open();
    // Fetched before the tables disappear, so that the calls below get a valid country and fail in
    // the query itself, not for want of an argument.
    const auto de = loaded(QStringLiteral("DE"));
    // Another connection takes the tables away under the open one.
    sqlite3* writer = nullptr;
    // A plain SQLite handle is used so that the connection under test notices nothing until its
    // next statement, which then fails because the table no longer exists.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &writer), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(writer, "DROP TABLE networks; DROP TABLE mvnos; DROP TABLE settings;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(writer);
    EXPECT_THROW(comm->getRealOperators(de), DBException);
    EXPECT_THROW(comm->getRealOperator(QStringLiteral("26202")), DBException);
    EXPECT_THROW(comm->getOperatorFromDB(1, QStringLiteral("real")), DBException);
    const auto op = std::make_shared<REALNO>(1, 262, 2, QStringLiteral("X"), de, QString());
    EXPECT_THROW(comm->getMvnoOperators(op), DBException);
    EXPECT_THROW(op->getNumberOfConfigs(), DBException);
    // The country tables are still there. The exception shows that the list restricted to
    // countries with real operators also depends on one of the dropped tables.
    EXPECT_THROW(comm->getAllCountries(true), DBException);
}

}  // namespace
