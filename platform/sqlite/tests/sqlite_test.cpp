/*
 * Runs the SQLite wrapper against the real library, mostly on a database file in a temporary
 * directory. The fixture gives each of its tests a fresh file with a table of three rows and an
 * open connection, db. The tests cover late loading, binding and reading of values, error codes
 * and texts, failed opens, statement lifetime and the statement cache. Several walk a table of
 * cases, with SCOPED_TRACE naming the one that failed.
 */
#include "corvilo/sqlite/sqlite.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

using namespace corvilo::sqlite;

namespace {

// Looks for the library among the files mapped into this process. The search is for a part of the
// path, so a name with a version suffix such as libsqlite3.so.0 matches too.
bool libraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find("libsqlite3.so") != std::string::npos;
}

// Read before main: nothing may have loaded the library yet.
const bool kMappedAtStart = libraryMapped();

// The UNIQUE name column serves the constraint case, and n gives the rows a known order. Columns r
// and b stay NULL in the rows made here.
class Sqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = file("store.db");
        ASSERT_EQ(db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK) << db.errorMessage();
        ASSERT_EQ(db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER, r REAL, b BLOB);"
                          "INSERT INTO t (name, n) VALUES ('one', 1), ('two', 2), ('three', 3);"),
                  SQLITE_OK);
    }
    std::string file(const char* name) const { return (dir.path() + u'/' + QLatin1String(name)).toStdString(); }
    Statement prepare(std::string_view sql)
    {
        // Starts at a value other than SQLITE_OK, so a prepare that failed to set rc would be
        // noticed. The check is an EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        int rc = -1;
        Statement s = db.prepare(sql, &rc);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << db.errorMessage();
        return s;
    }

    // Declared before db so that it is destroyed after it: the connection is released before the
    // directory is removed.
    QTemporaryDir dir;
    std::string path;
    Connection db;
};

}  // namespace

TEST(SqliteLibrary, LoadedAtTheFirstOpenOnly)
{
    // Sampled during static initialization, so the result does not depend on which tests ran
    // earlier in the process.
    EXPECT_FALSE(kMappedAtStart);
    Connection c;
    EXPECT_FALSE(c.isOpen());
    ASSERT_EQ(c.open(":memory:", SQLITE_OPEN_READWRITE), SQLITE_OK);
    EXPECT_TRUE(libraryMapped());
    ASSERT_NE(library(), nullptr);
    EXPECT_EQ(library(), c.api());
}

TEST_F(Sqlite, BindsStepsAndReadsEveryType)
{
    struct Case {
        const char* name;
        std::function<int(Statement&)> bind;  // binds parameter 1
        int type;
        std::function<void(const Statement&)> check;  // reads column 0
    };
    // The explicit length of 29 takes in the 24 characters before the NUL, the NUL itself and
    // "tail". Without it the string would end after 24.
    const std::string text("O'Brien; DROP TABLE t;--\0tail", 29);
    // Does not fit into 32 bits, so a narrowing anywhere on the way would show.
    const int64_t big = std::numeric_limits<int64_t>::min();
    const Case cases[] = {
        {"null", [](Statement& s) { return s.bindNull(1); }, SQLITE_NULL,
         [](const Statement& s) { EXPECT_EQ(s.columnText(0), nullptr); }},
        {"int64", [&](Statement& s) { return s.bindInt64(1, big); }, SQLITE_INTEGER,
         [&](const Statement& s) {
             EXPECT_EQ(s.columnInt64(0), big);
             sqlite3_value* v = s.columnValue(0);
             EXPECT_EQ(s.valueType(v), SQLITE_INTEGER);
             EXPECT_EQ(s.valueInt64(v), big);
         }},
        {"double", [](Statement& s) { return s.bindDouble(1, -2.5); }, SQLITE_FLOAT,
         [](const Statement& s) { EXPECT_DOUBLE_EQ(s.columnDouble(0), -2.5); }},
        {"text with NUL", [&](Statement& s) { return s.bindText(1, text); }, SQLITE_TEXT,
         [&](const Statement& s) {
             const char* t = s.columnText(0);
             // The length has to come from columnBytes, as reading up to the first NUL would lose
             // the tail.
             EXPECT_EQ(std::string(t, size_t(s.columnBytes(0))), text);
             sqlite3_value* v = s.columnValue(0);
             EXPECT_EQ(std::string(s.valueText(v), size_t(s.valueBytes(v))), text);
         }},
        {"blob", [](Statement& s) { return s.bindBlob(1, "\0\1\2", 3); }, SQLITE_BLOB,
         [](const Statement& s) {
             const auto* b = static_cast<const uint8_t*>(s.columnBlob(0));
             ASSERT_EQ(s.columnBytes(0), 3);
             EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0, 1, 2}));
         }},
    };
    // Column b is declared BLOB, so SQLite stores each value with the type it was bound with. A
    // TEXT column would turn the -2.5 into text and break the type check.
    Statement insert = prepare("INSERT INTO t (b) VALUES (?);");
    Statement select = prepare("SELECT b FROM t WHERE id = ?;");
    ASSERT_EQ(insert.parameterCount(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SQLite refuses to bind to a statement that has been stepped and not reset, so each round
        // resets before it binds.
        ASSERT_EQ(insert.reset(), SQLITE_OK);
        ASSERT_EQ(c.bind(insert), SQLITE_OK);
        ASSERT_EQ(insert.step(), SQLITE_DONE);
        EXPECT_EQ(insert.changes(), 1);
        ASSERT_EQ(select.reset(), SQLITE_OK);
        // id is an INTEGER PRIMARY KEY and thus the rowid itself, which makes this select exactly
        // the row just inserted.
        ASSERT_EQ(select.bindInt64(1, db.lastInsertRowId()), SQLITE_OK);
        ASSERT_EQ(select.step(), SQLITE_ROW);
        EXPECT_EQ(select.columnCount(), 1);
        EXPECT_STREQ(select.columnName(0), "b");
        EXPECT_EQ(select.columnType(0), c.type);
        // Must run before the next step, which ends the life of the text and blob pointers of this
        // row.
        c.check(select);
        EXPECT_EQ(select.step(), SQLITE_DONE);
    }
    // Without this reset the bind below would be refused for the statement's state, not for the
    // index 2, which is beyond its single parameter.
    insert.reset();
    EXPECT_EQ(insert.bindInt64(2, 1), SQLITE_RANGE);

    // Rows in order, then the end; reset starts again with the bindings kept.
    Statement rows = prepare("SELECT name, n FROM t WHERE n >= ? ORDER BY n;");
    // Matches "two" and "three". The rows inserted by the cases above have a NULL n and stay out.
    ASSERT_EQ(rows.bindInt64(1, 2), SQLITE_OK);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(rows.step(), SQLITE_ROW);
        EXPECT_STREQ(rows.columnText(0), "two");
        EXPECT_EQ(rows.columnInt(1), 2);
        ASSERT_EQ(rows.step(), SQLITE_ROW);
        EXPECT_STREQ(rows.columnText(0), "three");
        EXPECT_EQ(rows.step(), SQLITE_DONE);
        rows.reset();
    }
    ASSERT_EQ(rows.clearBindings(), SQLITE_OK);
    EXPECT_EQ(rows.step(), SQLITE_DONE);  // NULL matches nothing
}

TEST_F(Sqlite, FailedCallsGiveTheCodeAndSqlitesText)
{
    // Separate connections to the same file: one is refused writes by its open flags, the other
    // can hold a lock against db.
    Connection reader;
    ASSERT_EQ(reader.open(path, SQLITE_OPEN_READONLY), SQLITE_OK);
    Connection locker;
    ASSERT_EQ(locker.open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);

    struct Case {
        const char* what;
        Connection* on;
        const char* sql;
        bool atPrepare;  // else at the step
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"missing table", &db, "SELECT * FROM nope;", true, SQLITE_ERROR, "no such table: nope"},
        {"missing column", &db, "SELECT nope FROM t;", true, SQLITE_ERROR, "no such column: nope"},
        {"syntax", &db, "SELEC 1;", true, SQLITE_ERROR, "near \"SELEC\": syntax error"},
        {"constraint", &db, "INSERT INTO t (name) VALUES ('one');", false, SQLITE_CONSTRAINT,
         "UNIQUE constraint failed: t.name"},
        {"read-only connection", &reader, "DELETE FROM t;", false, SQLITE_READONLY,
         "attempt to write a readonly database"},
        {"locked by another connection", &db, "DELETE FROM t;", false, SQLITE_BUSY, "database is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool locked = c.code == SQLITE_BUSY;
        // The exclusive transaction keeps db from writing, and a timeout of 0 makes its step fail
        // at once instead of waiting for the lock.
        if (locked) {
            ASSERT_EQ(locker.exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
            c.on->setBusyTimeout(0);
        }
        int rc = -1;
        Statement s = c.on->prepare(c.sql, &rc);
        if (c.atPrepare) {
            EXPECT_FALSE(s);
            EXPECT_EQ(rc, c.code);
        } else {
            ASSERT_EQ(rc, SQLITE_OK);
            ASSERT_TRUE(s);
            // The low byte of an extended result code is the primary code: 2067, a UNIQUE
            // violation, gives 19, which is SQLITE_CONSTRAINT.
            EXPECT_EQ(s.step() & 0xff, c.code);
            EXPECT_EQ(s.errorMessage(), c.message);
        }
        // Read before the exec below, which replaces the connection's last error.
        EXPECT_EQ(c.on->errorCode(), c.code);
        EXPECT_EQ(c.on->errorMessage(), c.message);

        // exec gives the same text.
        std::string error;
        EXPECT_EQ(c.on->exec(c.sql, &error) & 0xff, c.code);
        EXPECT_EQ(error, c.message);
        if (locked) {
            // Releases the lock, without which the count after the loop could not read the table.
            ASSERT_EQ(locker.exec("ROLLBACK;"), SQLITE_OK);
        }
    }
    // Nothing was lost on the way.
    Statement count = prepare("SELECT count(*) FROM t;");
    // The INSERT and both DELETEs were refused, each of them twice, so the three rows of the
    // fixture remain.
    ASSERT_EQ(count.step(), SQLITE_ROW);
    EXPECT_EQ(count.columnInt(0), 3);

    // Blanks and comments compile to no statement, without a failure.
    int rc = -1;
    EXPECT_FALSE(db.prepare("  -- nothing\n", &rc));
    EXPECT_EQ(rc, SQLITE_OK);
}

TEST_F(Sqlite, FailedOpensLeaveTheConnectionClosedWithTheirText)
{
    // An existing file that can be opened but has no SQLite header, so the failure comes from its
    // content.
    QFile garbage(QString::fromStdString(file("garbage.db")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    struct Case {
        std::string file;
        int flags;
        int code;  // of the open, or of the first read
        const char* message;
    };
    const Case cases[] = {
        {file("no/such/dir/x.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, SQLITE_CANTOPEN,
         "unable to open database file"},
        {file("missing.db"), SQLITE_OPEN_READONLY, SQLITE_CANTOPEN, "unable to open database file"},
        {file("garbage.db"), SQLITE_OPEN_READONLY, SQLITE_NOTADB, "file is not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Connection other;
        int rc = other.open(c.file, c.flags);
        if (rc == SQLITE_OK) {
            // SQLite reads the file at its first statement.
            rc = other.exec("PRAGMA schema_version;");
            // Has to be read before close, after which the connection reports the outcome of its
            // open, here a success with no text.
            EXPECT_EQ(other.errorMessage(), c.message);
            other.close();
        } else {
            EXPECT_FALSE(other.isOpen());
            EXPECT_EQ(other.errorCode(), c.code);
            EXPECT_EQ(other.errorMessage(), c.message);
        }
        EXPECT_EQ(rc, c.code);
    }
    // A read-only open must not create the file it misses.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file("missing.db"))));

    // A later good open forgets the failure.
    Connection again;
    ASSERT_NE(again.open(file("missing.db"), SQLITE_OPEN_READONLY), SQLITE_OK);
    ASSERT_EQ(again.open(path, SQLITE_OPEN_READONLY), SQLITE_OK);
    // While open, the connection reports the handle's state. Closing it makes the checks below
    // read the stored outcome of the last open.
    again.close();
    EXPECT_EQ(again.errorCode(), SQLITE_OK);
    EXPECT_EQ(again.errorMessage(), "");
}

TEST_F(Sqlite, StatementsOutliveTheirConnection)
{
    Statement s = prepare("SELECT name FROM t ORDER BY n;");
    Statement moved = std::move(s);
    // A moved-from statement is empty, so the compiled statement has a single owner to finalize
    // it.
    EXPECT_FALSE(s);
    // Gives up only the connection's own share of the handle. The statement holds another, so it
    // can still be stepped.
    db.close();
    EXPECT_FALSE(db.isOpen());
    ASSERT_EQ(moved.step(), SQLITE_ROW);
    EXPECT_STREQ(moved.columnText(0), "one");
}

TEST_F(Sqlite, CacheHandsKeptStatementsOutOnceAndFromTheStart)
{
    StatementCache cache(db, 2);
    EXPECT_EQ(cache.connection(), db.handle());
    const std::string a = "SELECT name FROM t ORDER BY n;";
    int rc = -1;

    Statement first = cache.take(a, &rc);
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(first.step(), SQLITE_ROW);  // left on its first row
    sqlite3_stmt* compiled = first.handle();
    // Taken out: the same text while the first is read compiles another.
    Statement second = cache.take(a, &rc);
    // first is still alive here, so an equal handle would mean that the cache had handed out one
    // statement twice.
    EXPECT_NE(second.handle(), compiled);
    cache.keep(a, std::move(first));
    cache.keep(a, std::move(second));
    // Entries are counted, not distinct texts: both statements for the same SQL are kept.
    EXPECT_EQ(cache.size(), 2u);

    // A hit: the newest kept, at its first row again.
    Statement hit = cache.take(a, &rc);
    ASSERT_EQ(rc, SQLITE_OK);
    EXPECT_NE(hit.handle(), nullptr);
    // The hit took the newer of the two entries and left the older one.
    EXPECT_EQ(cache.size(), 1u);
    ASSERT_EQ(hit.step(), SQLITE_ROW);
    EXPECT_STREQ(hit.columnText(0), "one");
    cache.keep(a, std::move(hit));

    // Beyond the capacity the oldest goes.
    const struct {
        const char* sql;
        int rc;
    } cases[] = {{"SELECT 1;", SQLITE_OK}, {"SELECT 2;", SQLITE_OK}, {"SELECT * FROM nope;", SQLITE_ERROR},
                 {"", SQLITE_OK}};
    // The cache enters the loop as [a, a]. Keeping "SELECT 1;" makes it [a, 1] and "SELECT 2;"
    // makes it [1, 2]. The failed compile yields an empty statement, which keep ignores, so it
    // pushes nothing out.
    for (const auto& c : cases) {
        Statement s = cache.take(c.sql, &rc);
        EXPECT_EQ(rc, c.rc) << c.sql;
        EXPECT_EQ(bool(s), c.rc == SQLITE_OK && *c.sql) << c.sql;
        cache.keep(c.sql, std::move(s));
    }
    EXPECT_EQ(cache.size(), 2u);
    // takeKept does not compile on a miss, so an empty result proves that the text is gone; take
    // would have prepared it again.
    EXPECT_FALSE(cache.takeKept(a));
    EXPECT_TRUE(cache.takeKept("SELECT 2;"));
}
