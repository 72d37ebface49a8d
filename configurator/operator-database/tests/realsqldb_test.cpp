/*
 * Checks a read-only SQLite connection class against a small database written to a temporary
 * directory: opening and failing, turning rows into text, reusing compiled statements, queries
 * nested at yield points and the file operations. The fixture builds the file and a connection
 * object but does not connect it, so a test that reads calls connect() first. The yield hook is
 * shared state; the fixture clears it after each of its tests. The last test needs no file: it
 * exercises the base class and swaps the application's hooks while it runs.
 */
#include "cvl/app.h"
#include "cvl/modulutils.h"
#include "cvl/realsqldb.h"
#include "cvl/yieldpoint.h"
#include "operatordb_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <sqlite3.h>

using namespace cvl;
using cvl::testing::OperatorDbFixture;

namespace {

class RealSQLDBTest : public ::testing::Test {
protected:
    // The database is written in an inner block, so the writing fixture is destroyed before the
    // object under test is built on the same path.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("cvlDB.db"));
        {
            OperatorDbFixture fixture(path);
            OperatorDbFixture::fillStandard(fixture);
            // The rows put empty text and NULL in different columns. Row 1 starts empty, row 2 has
            // nothing but its number, row 3 has a value only in front. A reader that dropped or
            // shifted empty fields would show up in at least one of them.
            fixture.exec(QStringLiteral("CREATE TABLE t (a TEXT, b TEXT, c TEXT, n INTEGER);"
                                        "INSERT INTO t VALUES ('', 'x', 'y', 1);"
                                        "INSERT INTO t VALUES ('', '', NULL, 2);"
                                        "INSERT INTO t VALUES ('v', '', '', 3);"));
        }
        db = std::make_unique<RealSQLDB>(path, QStringLiteral("test"), QStringLiteral("qx"), QStringLiteral("jz"));
    }
    // The hooks set in these tests capture local variables by reference. Left in place, the next
    // query to yield would call into a stack frame that no longer exists.
    void TearDown() override { CooperativeThreads::setYieldHook({}); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<RealSQLDB> db;
};

TEST_F(RealSQLDBTest, ConstructorKeepsTheTextsAndDoesNotConnect)
{
    EXPECT_EQ(db->db_filename, path);
    EXPECT_EQ(db->db_name, QStringLiteral("test"));
    EXPECT_EQ(db->db_user, QStringLiteral("qx"));
    EXPECT_EQ(db->db_pass, QStringLiteral("jz"));
    EXPECT_FALSE(db->connected);
    // The handle is tested as well as the flag, because connected alone would not show a
    // connection opened too early.
    EXPECT_FALSE(db->db);
}

TEST_F(RealSQLDBTest, ConnectOpensReadOnlyAndIgnoresTheSetStatements)
{
    db->connect();
    EXPECT_TRUE(db->connected);
    EXPECT_EQ(db->getLinesFromTable(QStringLiteral("SELECT N13, N14 FROM networks ORDER BY N13;")),
              (QStringList{"1#Brennvik", "2#Alpha", "3#Alpha"}));

    // Nothing writes through the connection.
    try {
        // SQLite refuses the write because of the way the file was opened. The refusal arrives as
        // a DBException with number 0, like any failed statement, and the count below shows that
        // the three rows are still there.
        db->executeQuery(QStringLiteral("DELETE FROM networks;"));
        FAIL() << "a write went through";
    } catch (const DBException& e) {
        EXPECT_EQ(e.ErrorNumber, 0);
        EXPECT_FALSE(e.Message.isEmpty());
    }
    EXPECT_EQ(db->selectQuery(QStringLiteral("SELECT count(*) FROM networks;")), QStringList{"3"});

    // A second connect replaces the connection.
    db->connect();
    EXPECT_TRUE(db->connected);
    db->disconnect();
    EXPECT_FALSE(db->connected);
    // After disconnect() a query raises; it does not quietly connect again.
    EXPECT_THROW(db->getLinesFromTable(QStringLiteral("SELECT 1;")), DBException);
}

TEST_F(RealSQLDBTest, FailedOpenCarriesTheDatabaseCode)
{
    // A failed open passes SQLite's result code on in ErrorNumber, whereas a failed statement
    // reports 0. Callers can tell the two apart by that.
    struct Case {
        QString file;
        int code;  // 14: cannot open; 10: a directory fails on reading
    };
    const QString missing = dir.filePath(QStringLiteral("nothing/cvlDB.db"));
    for (const Case& c : {Case{missing, 14}, Case{QString(), 14}, Case{dir.path(), 10}}) {
        RealSQLDB other(c.file, QStringLiteral("test"), QStringLiteral("qx"), QStringLiteral("jz"));
        other.connected = true;  // as after an earlier success: a failure resets it
        try {
            other.connect();
            ADD_FAILURE() << "opened " << c.file.toStdString();
        } catch (const DBException& e) {
            EXPECT_EQ(e.ErrorNumber, c.code) << c.file.toStdString();
            EXPECT_FALSE(e.Message.isEmpty());
        }
        EXPECT_FALSE(other.connected);
    }
    EXPECT_FALSE(QFile::exists(missing)) << "a read-only open creates nothing";
}

TEST_F(RealSQLDBTest, RowsBecomeHashJoinedLines)
{
    db->connect();
    struct Case {
        const char* statement;
        QStringList lines;
    };
    // Columns are joined with one "#" between neighbours, so n columns give n-1 separators. Row 2
    // with all four columns is empty, empty, NULL, 2 and becomes "###2": NULL and empty text look
    // the same. A single empty column gives one empty line, which differs from the empty list that
    // stands for no rows.
    const Case cases[] = {
        {"SELECT a, b, c FROM t WHERE n=1;", {"#x#y"}},
        {"SELECT a, b FROM t WHERE n=2;", {"#"}},
        {"SELECT a FROM t WHERE n=2;", {""}},
        {"SELECT a, b, c, n FROM t ORDER BY n;", {"#x#y#1", "###2", "v###3"}},
        {"SELECT a FROM t WHERE n=99;", {}},
        // A "#" inside a value is not escaped.
        {"SELECT 'a#b', 'c';", {"a#b#c"}},
        {"SELECT N14, N9, N8 FROM networks WHERE N13=1;", {"Brennvik#2#262"}},
        // Every kind of value as SQLite writes it.
        {"SELECT -5, 9223372036854775807, -9223372036854775808, 0, 1.5, NULL, x'41', 'Z\u00fcrich', 7;",
         {QString::fromUtf8("-5#9223372036854775807#-9223372036854775808#0#1.5##A#Z\u00fcrich#7")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db->getLinesFromTable(QString::fromUtf8(c.statement)), c.lines) << c.statement;
}

TEST_F(RealSQLDBTest, ArrayReadersKeepOrSkipEmptyValues)
{
    db->connect();
    // The first column of each row, empty ones left out.
    EXPECT_EQ(db->selectQuery(QStringLiteral("SELECT a FROM t ORDER BY n;")), QStringList{"v"});
    EXPECT_EQ(db->selectQuery(QStringLiteral("SELECT a FROM t WHERE n=99;")), QStringList());
    // The first row whole, empty values kept; no row, no values.
    EXPECT_EQ(db->getRowFromTable(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("2")),
              (QStringList{"", "", "", "2"}));
    EXPECT_EQ(db->getRowFromTable(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("99")), QStringList());

    struct Case {
        const char* whereColumn;
        const char* whereValue;
        int count;
    };
    // Only with both parts is the select limited.
    for (const Case& c : {Case{"n", "3", 1}, Case{"n", "", 3}, Case{"", "3", 3}, Case{"", "", 3}})
        EXPECT_EQ(db->getValuesFromTable(QStringLiteral("t"), QStringLiteral("n"), QString::fromUtf8(c.whereColumn),
                                         QString::fromUtf8(c.whereValue))
                      .size(),
                  c.count)
            << c.whereColumn << "=" << c.whereValue;
    // The first name is the column to return, the next two form the condition: N8 of the row whose
    // N7 is 276.
    EXPECT_EQ(db->getValuesFromTable(QStringLiteral("iso2mcc"), QStringLiteral("N8"), QStringLiteral("N7"),
                                     QStringLiteral("276")),
              QStringList{"262"});
    // With three arguments the last one is free condition text, so it can carry an ORDER BY as
    // well. An empty condition, as in the next check, reads all rows.
    EXPECT_EQ(db->getValuesFromTable(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("n>1 ORDER BY n")),
              (QStringList{"2", "3"}));
    EXPECT_EQ(db->getValuesFromTable(QStringLiteral("t"), QStringLiteral("n"), QString()).size(), 3);
}

TEST_F(RealSQLDBTest, FailedSelectRaisesWithNumberZeroAndKeepsTheLastRecordSet)
{
    db->connect();
    db->selectQueryNoResult(QStringLiteral("SELECT n FROM t;"));
    // A copy of the record set handle, compared at the end to show that four failing selects did
    // not replace it.
    const auto before = db->lastResponse;
    for (const char* bad : {"SELECT nothing FROM t;", "SELECT * FROM nowhere;", "", "not sql at all"}) {
        try {
            db->getLinesFromTable(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const DBException& e) {
            EXPECT_EQ(e.ErrorNumber, 0) << bad;
            EXPECT_FALSE(e.Message.isEmpty()) << bad;
        }
    }
    EXPECT_EQ(db->lastResponse, before);
}

TEST_F(RealSQLDBTest, ASelectAtAYieldPointDoesNotDisturbTheRunningRead)
{
    db->connect();
    int nested = 0;
    // The nested query reaches yield points of its own. Without this flag the hook would call
    // itself without end, and the count would no longer be that of the outer read.
    bool inside = false;
    CooperativeThreads::setYieldHook([&] {
        if (inside)
            return;
        inside = true;
        // The other thread's query replaces lastResponse at a switch point.
        EXPECT_EQ(db->getLinesFromTable(QStringLiteral("SELECT N14 FROM networks WHERE N13=2;")),
                  QStringList{"Alpha"});
        ++nested;
        inside = false;
    });
    const QStringList lines = db->getLinesFromTable(QStringLiteral("SELECT a, b, c, n FROM t ORDER BY n;"));
    // The outer read has to hold on to its own record set. If it went back to lastResponse after a
    // yield, it would continue in the rows of the nested query.
    EXPECT_EQ(lines, (QStringList{"#x#y#1", "###2", "v###3"}));
    // Once per field and once per row.
    EXPECT_EQ(nested, 3 * 4 + 3);

    nested = 0;
    EXPECT_EQ(db->selectQuery(QStringLiteral("SELECT n FROM t ORDER BY n;")), (QStringList{"1", "2", "3"}));
    // selectQuery takes one column per row and yields once per row, so three rows give 3 and not
    // 6.
    EXPECT_EQ(nested, 3);
}

// Walks SQLite's own list of the statements on a connection that are not yet finalized. Passing
// null asks for the first one, and a null answer ends the list, so a connection without statements
// gives 0.
int statementsOn(sqlite3* connection)
{
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection, nullptr); s; s = sqlite3_next_stmt(connection, s))
        ++n;
    return n;
}

// A select run again reuses its compiled statement from the start; one that is still being read
// is not handed out twice, and a new connection compiles anew.
TEST_F(RealSQLDBTest, SelectsRunAgainReuseTheirStatementsFromTheStart)
{
    db->connect();
    const QString all = QStringLiteral("SELECT a, b, c, n FROM t ORDER BY n;");
    const QStringList rows{"#x#y#1", "###2", "v###3"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(db->getLinesFromTable(all), rows);
    EXPECT_EQ(statementsOn(db->db.get()), 2);  // the last record set's and the one kept

    // Left after its first row, then read again from the first.
    for (int i = 0; i < 3; ++i) {
        // An empty value lifts the condition, so all rows are selected but just the first is read.
        // The statement stays in the middle of its result and has to be reset before it is used
        // again, or the next round would start at row 2.
        EXPECT_EQ(db->getRowFromTable(QStringLiteral("t"), QStringLiteral("n"), QString()),
                  (QStringList{"", "x", "y", "1"}));
        EXPECT_EQ(db->selectQuery(QStringLiteral("SELECT n FROM t WHERE n=3;")), QStringList{"3"});
    }

    // The same select at a switch point, while the first one reads.
    int nested = 0;
    CooperativeThreads::setYieldHook([&] {
        // Only the first yield runs the nested select. Its own yields find the counter above 0 and
        // return, which ends the recursion.
        if (nested++ == 0) {
            EXPECT_EQ(db->getLinesFromTable(all), rows);
        }
    });
    EXPECT_EQ(db->getLinesFromTable(all), rows);
    CooperativeThreads::setYieldHook({});

    // Many different selects keep a few statements only.
    for (int n = 0; n < 40; ++n)
        EXPECT_EQ(db->selectQuery(QStringLiteral("SELECT n FROM t WHERE n=%1;").arg(n)).size(), n >= 1 && n <= 3);
    // Forty different texts have just been run, so the bound fails if statements are kept without
    // a limit.
    EXPECT_LE(statementsOn(db->db.get()), 9);

    db->disconnect();
    db->connect();
    // Compiled statements belong to one connection. The kept ones must go with the old connection,
    // as they cannot be run on the new one.
    EXPECT_EQ(statementsOn(db->db.get()), 0);
    EXPECT_EQ(db->getLinesFromTable(all), rows);
}

TEST_F(RealSQLDBTest, FileOperations)
{
    EXPECT_TRUE(db->existsDB());
    // Asking for the tables without a connection raises NilObjectException, not the DBException
    // that a query raises.
    EXPECT_THROW(db->tableSchema(), NilObjectException);
    db->connect();
    const auto tables = db->tableSchema();
    ASSERT_TRUE(tables.has_value());
    EXPECT_EQ(*tables, (QStringList{"isocountries", "iso2mcc", "mnc_info", "networks", "mvnos", "settings", "magic",
                                    "t"}));

    // Called while connected: dropDB() closes the connection itself before the checks below find
    // the file gone.
    db->dropDB();
    EXPECT_FALSE(db->connected);
    EXPECT_FALSE(db->existsDB());
    db->dropDB();  // nothing left to drop

    db->createDB();
    EXPECT_TRUE(db->existsDB());
    db->connect();
    // A new database has an empty list of tables, which is not the same as the missing value that
    // the base class returns.
    EXPECT_EQ(db->tableSchema(), QStringList());

    RealSQLDB nowhere(dir.filePath(QStringLiteral("no/such/dir/x.db")), {}, {}, {});
    // The parent directories do not exist, and createDB() reports that instead of making them.
    EXPECT_THROW(nowhere.createDB(), DBException);
}

TEST(AbstractDB, BaseVersionsDoNothing)
{
    // Collects the message texts in a list owned by the test. The default hooks are put back at
    // the end because the pointer would otherwise outlive that list.
    struct Hooks : CoreHooks {
        QStringList* shown;
        explicit Hooks(QStringList* s) : shown(s) {}
        void showMessage(const QString& text, cvl::MessageIcon) override { shown->append(text); }
    };
    QStringList shown;
    App().setHooks(std::make_unique<Hooks>(&shown));
    AbstractDB base;
    base.connect();
    EXPECT_EQ(shown, QStringList{"this method should be overwritten!"});
    EXPECT_FALSE(base.connected);
    EXPECT_FALSE(base.existsDB());
    EXPECT_FALSE(base.tableSchema().has_value());
    EXPECT_FALSE(base.fieldsSchemas(QStringLiteral("t")).has_value());
    EXPECT_EQ(base.getIndexOfColumnInTable(QStringLiteral("t"), QStringLiteral("a")), 0);
    EXPECT_THROW(base.selectQuery(QStringLiteral("SELECT 1;")), DBException);
    App().setHooks(std::make_unique<CoreHooks>());
}

}  // namespace
