/*
 * Exercises the SQLite wrapper against real database files in a temporary folder. A connection
 * prepares statements, a statement takes parameters by index and yields a record set, and rows are
 * read only after next() has returned true. Failures arrive as thrown SQLite result codes, which
 * the tests turn into plain values to compare. The tests also pin down how handles behave when
 * they are closed or destroyed in an unusual order, and how SQL text is built from a format.
 */
#include "QXRegistrationCore/tessaro_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <limits>

using namespace tessaro_db;

namespace {

// Returns 0 when f throws nothing, which matches SQLITE_OK. Only a thrown int is caught; an
// exception of another type leaves this function and fails the test.
int thrownCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

// Each test gets its own folder and database, so row ids and counts start afresh. conn is declared
// after dir and is therefore destroyed first, before the folder is removed.
class Db : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = (dir.path() + QStringLiteral("/user_1000.qxnetdb")).toStdString();
        conn = DataSource<SQLiteConnection>::getConnection();
        conn->open(path, "");
        // AUTOINCREMENT makes SQLite add its own sqlite_sequence table, so the file holds two
        // tables after this statement.
        conn->executeNonQuery("CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, N INTEGER (8),"
                              " R REAL, B BLOB);");
    }
    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<SQLiteConnection> conn;
};

}  // namespace

TEST_F(Db, PreparedStatementBindsAndReadsEveryType)
{
    auto st = conn->prepare("INSERT INTO t (NAME, N, R, B) VALUES (?, ?, ?, ?);");
    EXPECT_EQ(st->parameterCount(), 4);
    // The length is given because the text has a NUL after 24 characters; without it the string
    // would end there. The quote and the DROP would do harm if the value were pasted into the SQL.
    const std::string name("O'Brien; DROP TABLE t;--\0tail", 29);
    // 2^63 - 2 has no exact double, so a detour through a double or a 32-bit integer would show
    // up.
    const int64_t big = std::numeric_limits<int64_t>::max() - 1;
    st->setString(0, name);
    st->setInt64(1, big);
    st->setDouble(2, 2.5);
    st->setBlob(3, "\0\1\2", 3);
    EXPECT_EQ(st->executeNonQuery(), 1);
    // Each setter replaces the parameter at its index; unset ones are NULL.
    st->setInt32(1, -7);
    st->setNull(0);
    st->setNull(3);
    EXPECT_EQ(st->parameterType(1), ParamType::Int32);
    EXPECT_EQ(st->executeNonQuery(), 1);
    EXPECT_EQ(conn->lastInsertRowId(), 2);
    // Indexes count from 0 here, so four parameters take 0 to 3 and 4 is the first one refused.
    EXPECT_EQ(thrownCode([&] { st->setInt32(4, 1); }), SQLITE_RANGE);

    auto q = conn->prepare("SELECT ID, NAME, N, R, B FROM t ORDER BY ID;");
    auto rs = q->execute();
    EXPECT_EQ(thrownCode([&] { rs->getInt32(0); }), SQLITE_MISUSE);  // before the first row
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->columnCount(), 5);
    EXPECT_EQ(rs->columnName(1), "NAME");
    EXPECT_EQ(rs->getString(1), name);
    EXPECT_EQ(rs->getInt64(2), big);
    EXPECT_DOUBLE_EQ(rs->getDouble(3), 2.5);
    EXPECT_EQ(rs->getBlob(4), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(thrownCode([&] { rs->getInt32(5); }), SQLITE_RANGE);
    ASSERT_TRUE(rs->next());
    EXPECT_TRUE(rs->isNull(1));
    // NULL text reads as an empty string, so only isNull() tells the two apart.
    EXPECT_EQ(rs->getString(1), "");
    EXPECT_EQ(rs->getInt32(2), -7);
    EXPECT_FALSE(rs->next());
    // A repeated call at the end must stay false; a bare sqlite3_step after SQLITE_DONE could run
    // the query again.
    EXPECT_FALSE(rs->next());
    rs->close();
    EXPECT_EQ(conn->executeInt32("SELECT count(*) FROM t;"), 2);
}

TEST_F(Db, ReExecutingEndsTheOldRecordSetAndHandlesOutliveTheConnection)
{
    conn->executeNonQuery("INSERT INTO t (N) VALUES (1); INSERT INTO t (N) VALUES (2);");
    auto q = conn->prepare("SELECT N FROM t WHERE N >= ? ORDER BY N;");
    q->setInt32(0, 1);
    auto first = q->execute();
    ASSERT_TRUE(first->next());
    q->setInt32(0, 2);
    auto second = q->execute();
    // Executing again closes the record set that still stood on the row N=1, so two record sets
    // never share one statement.
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(first->next());
    ASSERT_TRUE(second->next());
    EXPECT_EQ(second->getInt32(0), 2);

    // Closing the connection first is safe; the statement keeps the database until it goes.
    conn->close();
    EXPECT_FALSE(conn->isOpen());
    EXPECT_EQ(thrownCode([&] { conn->executeNonQuery("SELECT 1;"); }), SQLITE_MISUSE);
    second.reset();
    // The statement still holds N >= 2, so after the close it runs again and finds the one row
    // with 2.
    auto again = q->execute();
    EXPECT_TRUE(again->next());
    conn.reset();
    q.reset();
    // The record set outlives both its connection and its statement, and must answer false instead
    // of reaching into them.
    EXPECT_FALSE(again->next());
}

TEST_F(Db, FormattedQueriesTakeNumbersSafely)
{
    // The value is above the signed 32-bit maximum; read as an int it would become -294967296 and
    // the lookup below would find nothing.
    const unsigned int hash = 4000000000u;  // a u32 given to %lu
    conn->executeNonQuery("INSERT INTO t (N, R) VALUES (%lu, %f);", hash, 1.5);
    EXPECT_EQ(conn->executeInt32("SELECT count(*) FROM t WHERE N=%lu;", hash), 1);
    EXPECT_EQ(conn->executeInt32("SELECT count(*) FROM t WHERE N=%d;", 5), 0);  // no row matches: count 0
    EXPECT_EQ(conn->executeInt32("SELECT N FROM t WHERE N=%d;", 5), 0);         // no row at all: 0
    // The two are t and sqlite_sequence.
    EXPECT_EQ(conn->executeInt32("SELECT count(name) FROM sqlite_master WHERE type='table';"), 2);

    struct Case {
        const char* format;
        std::vector<detail::FormatArg> args;
        const char* expected;  // nullptr: refused
    };
    // %5.2f pads 3.14 to five places, %-3d fills on the right and %03d with zeros. %q doubles
    // single quotes, %Q also adds the outer quotes and writes NULL for a null pointer, %w doubles
    // double quotes. A wrong argument type, too few or too many arguments, and %n, %p or a lone %
    // are refused.
    const Case cases[] = {
        {"N=%d", {42LL}, "N=42"},
        {"N=%lld", {-42LL}, "N=-42"},
        {"N=%u", {7ULL}, "N=7"},
        {"%5.2f|%-3d|%03d", {3.14159, 7LL, 7LL}, " 3.14|7  |007"},
        {"'%q'", {"O'Brien"}, "'O''Brien'"},
        {"%Q,%Q", {"it's", static_cast<const char*>(nullptr)}, "'it''s',NULL"},
        {"\"%w\"", {"a\"b"}, "\"a\"\"b\""},
        {"100%%", {}, "100%"},
        {"%d", {"text"}, nullptr},
        {"%d %d", {1LL}, nullptr},
        {"%d", {1LL, 2LL}, nullptr},
        {"%n", {1LL}, nullptr},
        {"%p", {1LL}, nullptr},
        {"%", {}, nullptr},
        {"%q", {1LL}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        if (c.expected) {
            EXPECT_EQ(detail::formatSql(c.format, c.args), c.expected);
        } else {
            EXPECT_EQ(thrownCode([&] { detail::formatSql(c.format, c.args); }), SQLITE_MISUSE);
        }
    }
}

TEST_F(Db, OpenFailuresThrowTheCode)
{
    SQLiteConnection c;
    const std::string missingDir = (dir.path() + QStringLiteral("/no/such/dir/x.db")).toStdString();
    // SQLite creates a missing file but not a missing folder.
    EXPECT_EQ(thrownCode([&] { c.open(missingDir, ""); }), SQLITE_CANTOPEN);
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(c.lastErrorMessage().empty());

    const std::string missing = (dir.path() + QStringLiteral("/missing.db")).toStdString();
    EXPECT_EQ(thrownCode([&] { c.open(missing, "", SQLiteConnection::ReadOnly); }), SQLITE_CANTOPEN);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));

    const QString garbage = dir.path() + QStringLiteral("/garbage.db");
    {
        // The inner scope closes the file, so its bytes are on disk before SQLite opens it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // sqlite3_open alone does not look at the header, so open() has to read the file to report
    // this.
    EXPECT_EQ(thrownCode([&] { c.open(garbage.toStdString(), "key"); }), SQLITE_NOTADB);

    // The key is accepted and ignored: the file is an ordinary SQLite database.
    c.open(path, "qWeRtGhOldUnTiLsKyLoWbAnD", SQLiteConnection::ReadOnly);
    EXPECT_EQ(c.executeInt32("SELECT count(*) FROM t;"), 0);
    EXPECT_NE(thrownCode([&] { c.executeNonQuery("INSERT INTO t (N) VALUES (1);"); }), 0);
    // The statement is compiled in prepare(), so bad SQL fails there and not at execute().
    EXPECT_EQ(thrownCode([&] { c.prepare("SELEC nonsense"); }), SQLITE_ERROR);
    EXPECT_NE(c.lastErrorMessage().find("syntax"), std::string::npos);
}

TEST_F(Db, TransactionsAndBusyTimeout)
{
    {
        // Leaving the scope without commit() rolls the insert back.
        Transaction tx(*conn);
        conn->executeNonQuery("INSERT INTO t (N) VALUES (%d);", 1);
        EXPECT_TRUE(conn->inTransaction());
    }  // rolled back
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(conn->executeInt32("SELECT count(*) FROM t;"), 0);
    {
        Transaction tx(*conn);
        conn->executeNonQuery("INSERT INTO t (N) VALUES (%d);", 2);
        tx.commit();
    }
    EXPECT_EQ(conn->executeInt32("SELECT N FROM t;"), 2);

    // A second connection waits for the writer's lock only as long as its time-out.
    SQLiteConnection other;
    other.open(path, "");
    other.setBusyTimeout(20);
    conn->begin();
    // The lock is taken by begin() itself, so the second writer fails here and not at its first
    // insert.
    EXPECT_EQ(thrownCode([&] { other.begin(); }), SQLITE_BUSY);
    EXPECT_EQ(other.executeInt32("SELECT count(*) FROM t;"), 1);  // readers go on
    conn->commit();
    other.begin();
    other.executeNonQuery("INSERT INTO t (N) VALUES (3);");
    other.commit();
    EXPECT_EQ(conn->executeInt32("SELECT count(*) FROM t;"), 2);
}
