// The opening at start-up, and the countries and operators of the shipped file checked against
// direct SQL on it.
#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/countrychooser.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dbopening.h"
#include "cvl/differfunktions.h"
#include "cvl/session.h"
#include "cvl/tokenizer.h"
#include "operatordb_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace cvl;
using cvl::testing::OperatorDbFixture;

namespace {

// Clears the process-wide state that an opening and the tests leave behind: the query object, the
// country list, the cipher object, the country chooser and the language. Without this a later test
// would find a query object already present and keep using its old file.
void forgetDatabase()
{
    GlobalDBProperties::dbComm.reset();
    GlobalDBProperties::allCountries.clear();
    GlobalDBProperties::cryptObj.reset();
    setCountryChooser(nullptr);
    App().Language.clear();
}

// Opens the database and returns the error message as a start-up failure would show it, or a
// marker text if nothing failed. The connection is handed out through the pointer even when the
// opening throws, since errorMessage needs it afterwards; it must therefore be set before the
// first step that can fail.
QString openingError(const QString& path)
{
    std::shared_ptr<RealSQLDB> connection;
    try {
        DatabaseOpening::openOperatorDatabase(path, &connection);
    } catch (const DBException& e) {
        return DatabaseOpening::errorMessage(e, *connection, QStringLiteral("\r"));
    }
    return QStringLiteral("<opened>");
}

// Provides a folder for the test files and a cipher object, but no open database, so that each
// test performs the opening itself.
class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
    }
    void TearDown() override { forgetDatabase(); }
    QTemporaryDir dir;
};

TEST_F(OpeningTest, FailuresGiveTheCodeTheMessageAndForOpenErrorsTheFile)
{
    // The folder "missing" does not exist, so SQLite cannot create the file either and reports
    // code 14. For this error the message includes the path; for the errors with number 0 below,
    // its place stays empty and only the space before the line break remains.
    const QString missing = dir.filePath(QStringLiteral("missing/cvlDB.db"));
    EXPECT_EQ(openingError(missing),
              QStringLiteral("Database error: 14 unable to open database file ") + missing +
                  QStringLiteral("\rThe programm will quit now"));

    const QString noMagic = dir.filePath(QStringLiteral("nomagic.db"));
    {
        OperatorDbFixture f(noMagic);
        OperatorDbFixture::fillStandard(f);
        f.exec(QStringLiteral("DROP TABLE magic;"));
    }
    EXPECT_EQ(openingError(noMagic), QStringLiteral("Database error: 0 no such table: magic \rThe programm will quit now"));
    // The marker could not be read, so no query object may be left in the global for others to
    // use.
    EXPECT_FALSE(GlobalDBProperties::dbComm);

    // Here the magic table is intact, so the opening gets past the marker and fails only at the
    // next table it misses.
    const QString noMncInfo = dir.filePath(QStringLiteral("nomncinfo.db"));
    {
        OperatorDbFixture f(noMncInfo);
        OperatorDbFixture::fillStandard(f);
        f.exec(QStringLiteral("DROP TABLE mnc_info;"));
    }
    EXPECT_EQ(openingError(noMncInfo),
              QStringLiteral("Database error: 0 no such table: mnc_info \rThe programm will quit now"));
}

TEST_F(OpeningTest, ASecondOpeningKeepsTheQueryObjectAndReloadsTheCountries)
{
    const QString first = dir.filePath(QStringLiteral("first.db"));
    const QString second = dir.filePath(QStringLiteral("second.db"));
    {
        OperatorDbFixture f(first);
        OperatorDbFixture::fillStandard(f);
        // A country is listed only if it has an MCC, an MNC length for that MCC and a network, so
        // all four rows are needed. This gives the first file one country more than the second,
        // which is how the end of the test tells the two apart.
        f.addCountry(40, QStringLiteral("AT"), QStringLiteral("Austria"));
        f.addMcc(40, 232);
        f.setMncLength(232, 2);
        f.addNetwork(50, 40, 232, 1, QStringLiteral("Donau"));
    }
    {
        OperatorDbFixture f(second);
        OperatorDbFixture::fillStandard(f);
    }
    DatabaseOpening::openOperatorDatabase(first);
    const auto comm = GlobalDBProperties::dbComm;
    ASSERT_TRUE(comm);
    ASSERT_EQ(GlobalDBProperties::allCountries.size(), 2);
    // The list is sorted by short name, so the added "AT" comes before the country of the standard
    // content.
    EXPECT_EQ(GlobalDBProperties::allCountries[0]->countryNameShort(), QStringLiteral("AT"));

    std::shared_ptr<RealSQLDB> connection;
    DatabaseOpening::openOperatorDatabase(second, &connection);
    EXPECT_EQ(GlobalDBProperties::dbComm, comm);
    // The second file does get an open connection, but the existing query object keeps its first
    // one. The reloaded list therefore has two countries again and not the single one of the
    // second file.
    EXPECT_NE(comm->db, connection);
    EXPECT_TRUE(connection->connected);
    EXPECT_EQ(GlobalDBProperties::allCountries.size(), 2);  // still read from the first file
}

// ---- The shipped file

class ShippedFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
        DialupNetwork::Make_Shortcuts();
        DatabaseOpening::openOperatorDatabase(QStringLiteral(CVL_OPERATOR_DB));
    }
    static void TearDownTestSuite() { forgetDatabase(); }

    // Dereferences the global query object, so it may be used only between SetUpTestSuite and
    // TearDownTestSuite.
    static DBCommunicator& comm() { return *GlobalDBProperties::dbComm; }
    static QStringList sql(const QString& statement) { return comm().db->getLinesFromTable(statement); }
    static QString field(const QString& line, int n) { return dbField(line, QStringLiteral("#"), n); }
};

TEST_F(ShippedFileTest, TheStartUpListHoldsTheCountriesWithOperatorsSortedByShortName)
{
    const auto& all = GlobalDBProperties::allCountries;
    // This count belongs to the provider list the file was built from and can change with a new
    // list.
    ASSERT_EQ(all.size(), 152);
    EXPECT_EQ(all.first()->countryNameShort(), QStringLiteral("AD"));
    // The comparison must be strictly below 0, so this rules out two entries with the same short
    // name as well as a wrong order.
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1]->countryNameShort().compare(all[i]->countryNameShort(), Qt::CaseInsensitive), 0) << i;
    const QStringList withNetworks = sql(QStringLiteral("SELECT DISTINCT N7 FROM networks;"));
    for (const auto& c : all)
        EXPECT_TRUE(withNetworks.contains(QString::number(c->isoNumber()))) << c->isoNumber();

    // MCC 234 belongs to four countries, and the lookup must return all of them, not just the
    // first match.
    QStringList shared;
    for (const auto& c : comm().getCountriesFromArray(234))
        shared << c->countryNameShort();
    EXPECT_EQ(shared, (QStringList{"GB", "GG", "IM", "JE"}));
}

TEST_F(ShippedFileTest, GermanyIsNamedInTheLanguageOfTheInterface)
{
    // Upper and lower case of the language code make no difference. German and French have names
    // of their own; "ES" stands for a language without one and falls back to the English name.
    const struct {
        const char* language;
        const char* name;
    } cases[] = {{"DE", "Deutschland"}, {"de", "Deutschland"}, {"FR", "Allemagne"}, {"EN", "Germany"}, {"ES", "Germany"}};
    for (const auto& c : cases) {
        App().Language = QString::fromLatin1(c.language);
        // The name is chosen while the country is read, so the language has to be set before this
        // call.
        const auto germany = comm().getCountryFromDB(276);
        ASSERT_TRUE(germany);
        EXPECT_EQ(germany->countryNameLong(), QString::fromLatin1(c.name)) << c.language;
    }
    App().Language.clear();
}

TEST_F(ShippedFileTest, HomeOperatorIdsFromImsis)
{
    // The number of MNC digits depends on the MCC in the first three digits. 262 has two, which
    // gives 262 and 02; 310 has three, which gives 310 and 260. For the number beginning with 001
    // the result is its first eight digits.
    EXPECT_EQ(differFunktions::retrieveOPSIDFromIMSI(QStringLiteral("262021234567890")), QStringLiteral("26202"));
    EXPECT_EQ(differFunktions::retrieveOPSIDFromIMSI(QStringLiteral("310260123456789")), QStringLiteral("310260"));
    EXPECT_EQ(differFunktions::retrieveOPSIDFromIMSI(QStringLiteral("001011234567890")), QStringLiteral("00101123"));
}

TEST_F(ShippedFileTest, OperatorsByIdMatchTheirRows)
{
    for (const char* id : {"26202", "26207", "310410"}) {
        SCOPED_TRACE(id);
        const QString opsId = QString::fromLatin1(id);
        // The file holds both codes as numbers, so "26202" becomes 262 and 2 and the leading zero
        // is lost. The operator has to restore it from the MNC length, which the comparison of
        // getOpsIDStr with the original id checks.
        const int mcc = opsId.left(3).toInt();
        const int mnc = opsId.mid(3).toInt();
        const QStringList rows = sql(QStringLiteral("SELECT N13, N14, N26, N7 FROM networks WHERE N8=%1 AND N9=%2;")
                                         .arg(mcc)
                                         .arg(mnc));
        ASSERT_EQ(rows.size(), 1);
        // getRealOperator returns a more general type; the cast gives null if the object is not a
        // REALNO, and the assertion stops the test before it is used.
        const auto op = std::dynamic_pointer_cast<REALNO>(comm().getRealOperator(opsId));
        ASSERT_TRUE(op);
        EXPECT_EQ(op->id(), field(rows[0], 1).toInt());
        EXPECT_EQ(op->name(), field(rows[0], 2));
        EXPECT_EQ(op->groupID(), field(rows[0], 3));
        EXPECT_EQ(op->country()->isoNumber(), field(rows[0], 4).toInt());
        EXPECT_EQ(op->getOpsIDStr(), opsId);
        // The text for a list consists of short country name, operator name and id, such as "DE
        // Vodafone * [ID: 26202]".
        EXPECT_EQ(op->getStringRepresentationForListBox(),
                  op->country()->countryNameShort() + u' ' + field(rows[0], 2) + QStringLiteral(" * [ID: ") + opsId +
                      u']');

        // Id and name are joined to one text for each virtual operator, so comparing the lists
        // checks both values, the number of operators and their order.
        QStringList expected;
        for (const QString& row :
             sql(QStringLiteral("SELECT N11, N12 FROM mvnos WHERE N17=%1;").arg(field(rows[0], 1))))
            expected << field(row, 1) + u'/' + field(row, 2);
        QStringList got;
        for (const auto& m : comm().getMvnoOperators(op)) {
            got << QString::number(m->id()) + u'/' + m->name();
            // This compares pointers: the virtual operator must refer to the very object passed
            // in, not to an equal one loaded again.
            EXPECT_EQ(m->parentNO(), op);
        }
        EXPECT_EQ(got, expected);
    }
    const auto de = comm().getRealOperator(QStringLiteral("26202"));
    EXPECT_TRUE(de->getStringRepresentationForListBox().startsWith(QStringLiteral("DE ")));
    EXPECT_EQ(comm().getRealOperator(QStringLiteral("310410"))->get_full_mnc(), QStringLiteral("410"));
}

TEST_F(ShippedFileTest, ASharedMccAsksForTheCountry)
{
    // Stands in for the dialog that asks the user. It picks the country with the given short name
    // and returns null if none matches, like a user who makes no choice.
    class PickByShortName : public CountryChooser {
    public:
        explicit PickByShortName(QString pick) : pick(std::move(pick)) {}
        std::shared_ptr<Country> chooseCountry(const QList<std::shared_ptr<Country>>& countries) override
        {
            for (const auto& c : countries)
                if (c->countryNameShort() == pick)
                    return c;
            return nullptr;
        }
        QString pick;
    };
    // The same codes could occur under several countries, so the expected row is fixed by N7=826,
    // Great Britain.
    const QStringList row = sql(QStringLiteral("SELECT N13, N14 FROM networks WHERE N8=234 AND N9=20 AND N7=826;"));
    ASSERT_EQ(row.size(), 1);
    setCountryChooser(std::make_shared<PickByShortName>(QStringLiteral("GB")));
    // MCC 234 alone does not settle the country, so this call goes through the chooser set above.
    const auto op = comm().getRealOperator(234, 20);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->id(), field(row[0], 1).toInt());
    EXPECT_EQ(op->name(), field(row[0], 2));
    // An empty short name matches no country, so the chooser returns null and the lookup must give
    // no operator instead of guessing one.
    setCountryChooser(std::make_shared<PickByShortName>(QString()));
    EXPECT_FALSE(comm().getRealOperator(234, 20));
    // The chooser is process-wide and would otherwise answer for the tests that follow.
    setCountryChooser(nullptr);
}

}  // namespace
