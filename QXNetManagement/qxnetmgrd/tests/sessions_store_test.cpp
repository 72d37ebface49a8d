/*
 * Exercises the SQLite session store through its factory and through direct SQL on the same file.
 * Tests write rows with `insert()`, which opens a factory, makes the tables if needed and closes
 * again, then open a second factory, add conditions between `begin()` and the statistics call, and
 * compare the one summary record that comes back. Other tests look at the file itself: its schema,
 * mode, query plans, the folder it lies in, and what remains after a writing process is killed.
 * For the arithmetic, `oneByOne()` recomputes the summary row by row as an independent reference.
 */
#include "QXNetStorage.h"
#include "sessions_fixture.h"

#include "corvilo/error.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <sys/stat.h>

using namespace qxnetmgr;
using namespace qxtest;

namespace {

// Builds a session record whose averages follow from its bytes and length, so `seconds` must not
// be zero: `row(800000000, 10, 100, 10)` stops at 800000010 with averages of 10 and 1. The peaks
// are simply the byte counts. The texts are copied without a length check, so they must fit the
// record's fixed fields.
QXNetIfSessionData row(double start, double seconds, uint64_t in, uint64_t out, const char* device = "ttyUSB0",
                       const char* guid = "11111111-2222-3333-4444-555555555555", const char* info = "ttyUSB0")
{
    QXNetIfSessionData d = qxnetmgr_command::emptySessionData();
    d.startTime = start;
    d.stopTime = start + seconds;
    d.totalBytesIn = in;
    d.totalBytesOut = out;
    d.peakIn = static_cast<float>(in);
    d.peakOut = static_cast<float>(out);
    d.averageSpeedIn = static_cast<float>(in / seconds);
    d.averageSpeedOut = static_cast<float>(out / seconds);
    std::strcpy(d.interfaceName, "ppp0");
    std::strcpy(d.deviceName, device);
    std::strcpy(d.sessionId, guid);
    std::strcpy(d.additionalInfo, info);
    std::strcpy(d.ipAddress, "10.64.1.2");
    d.connectionType = 1;
    return d;
}

// Gives each test its own root folder and the store path of one user. `root` is a member, so it is
// constructed before `SetUp()` asks for the path and lives until the test is over.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { path = userStore("alice", 1000); }
    // Writes rows the way a short-lived client would: open, create the tables when the store is
    // not yet valid, insert, finish. An empty list is useful too, since it still leaves a store
    // with its tables behind. Calls may be repeated on the same path, and each adds to the rows
    // already there.
    void insert(std::initializer_list<QXNetIfSessionData> rows)
    {
        QXNetSQLiteStorageFactory s(path);
        s.begin();
        if (!s.isValid())
            s.createStorage();
        for (const auto& r : rows)
            s.insertSessionSnapshot(r);
        s.finish();
        // Each `begin()` must be paired with a `finish()`; a count other than zero here means that
        // an insert or the creation kept the store in use.
        EXPECT_EQ(s.useCount(), 0);
    }
    TempRoot root;
    std::string path;
};

std::string tabs()
{
    return std::string(10, '\t');
}

// Rebuilds a CREATE statement as one line, with ten tabs before each column and before the closing
// bracket. The commas belong to the column texts, so the last column of a table must be given
// without one.
std::string table(const char* head, std::initializer_list<const char*> columns)
{
    std::string sql = head;
    for (const char* c : columns)
        sql += tabs() + c;
    return sql + tabs() + ")";
}

}  // namespace

TEST_F(StoreTest, FirstStoreCreatesTheFileWithTheFourTablesWordForWord)
{
    // The path must be free at the start, or the checks below could pass on a file that the insert
    // did not create.
    ASSERT_EQ(::access(path.c_str(), F_OK), -1);
    insert({row(800000000, 10, 100, 10)});
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).fileName(), "alice_1000.qxnetdb");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 also covers the set-id and sticky bits, so the test fails on those as well as
    // on access for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only a test run as root can expect a root-owned file; otherwise the file belongs to whoever
    // runs the test.
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 0u);
    }

    // sqlite_master keeps the text of each statement without its closing ";".
    const std::map<std::string, std::string> expected = {
        {"SESSIONTABLE",
         table("CREATE TABLE SESSIONTABLE (",
               {"SESSNAPNUM INTEGER PRIMARY KEY AUTOINCREMENT,", "STARTTIME REAL NOT NULL,", "STOPTIME REAL NOT NULL,",
                "HASH INTEGER (4) NOT NULL,", "TOTALBYTESIN INTEGER (8),", "TOTALBYTESOUT INTEGER (8),", "SPEEDIN REAL,",
                "SPEEDOUT REAL,", "PEAKIN REAL,", "PEAKOUT REAL,", "AVERAGESPEEDIN REAL,", "AVERAGESPEEDOUT REAL,",
                "INTERFACENAME TEXT (10) NOT NULL,", "INTERFACEDESCRIPTION TEXT (100) NOT NULL,",
                "SESSIONID TEXT (37) NOT NULL,", "CONNECTIONTYPEDESCRIPTION TEXT (100),", "ADDITIONALINFO TEXT (100),",
                "IPADDRESS TEXT (16) NOT NULL,", "DEVICENAME TEXT (100)"})},
        {"CONNECTIONTABLE", table("CREATE TABLE CONNECTIONTABLE (",
                                  {"HASH INTEGER (4) PRIMARY KEY NOT NULL,", "PREFSSNAPSHOT BLOB,", "PROFILEID INTEGER (4)"})},
        {"COSTPROFILETABLE",
         table("CREATE TABLE COSTPROFILETABLE (",
               {"PROFILEID INTEGER (4) PRIMARY KEY NOT NULL,", "PROFILENAME TEXT (50) NOT NULL,",
                "BILLINGISBASEON INTEGER (1) NOT NULL,", "FEEPERMONTH REAL,", "FEEPERDAY REAL,", "FEEPERCONNECTION REAL,",
                "FREETRAFFICPERMONTH INTEGER (4),", "PAY REAL NOT NULL,", "FORUNITS INTEGER (4) NOT NULL,",
                "CURRENCY TEXT (4) NOT NULL,", "TIMECREATE REAL NOT NULL"})},
        {"DISCOUNTTABLE", table("CREATE TABLE DISCOUNTTABLE (",
                                {"PROFILEID INTEGER (4) NOT NULL,", "DISCOUNTUNIT INTEGER (4) NOT NULL,",
                                 "PAY REAL NOT NULL,", "FORUNITS INTEGER (4) NOT NULL"})},
    };
    auto db = openDb(path);
    // SQLite adds `sqlite_sequence` itself because SESSNAPNUM is AUTOINCREMENT, so it is left out
    // of the comparison.
    auto q = db->prepare("SELECT name, sql FROM sqlite_master WHERE type='table' AND name != 'sqlite_sequence';");
    auto rs = q->execute();
    std::map<std::string, std::string> found;
    while (rs->next())
        found[rs->getString(0)] = rs->getString(1);
    // Comparing whole maps also catches a table too many or too few, not only a changed statement.
    EXPECT_EQ(found, expected);
    // One connection row for the hash the daemon writes (0), with an empty snapshot.
    EXPECT_EQ(db->executeInt32("SELECT count(*) FROM CONNECTIONTABLE WHERE HASH=0 AND PROFILEID IS NULL;"), 1);
}

TEST_F(StoreTest, RowsAggregateToTotalsConnectedTimeAndMeanAverages)
{
    // The row averages are 100/10 = 10, 200/10 = 20 and 300/5 = 60. The summary takes their plain
    // mean, 30, and not total bytes over total time, which would be 600/25 = 24.
    insert({row(800000000, 10, 100, 1), row(800000010, 10, 200, 2), row(800000020, 5, 300, 3)});
    QXNetSQLiteStorageFactory s(path);
    s.begin();
    auto d = s.getStatisticsWithConditions();
    s.finish();
    ASSERT_TRUE(d);
    EXPECT_EQ(uint64_t(d->totalBytesIn), 600u);
    EXPECT_EQ(uint64_t(d->totalBytesOut), 6u);
    EXPECT_DOUBLE_EQ(d->startTime, 800000000.0);
    // The stop time is the start plus the summed row lengths, 10 + 10 + 5. These rows follow each
    // other without a gap, so it is also the real end of the last one.
    EXPECT_DOUBLE_EQ(d->stopTime - d->startTime, 25.0);
    EXPECT_FLOAT_EQ(d->averageSpeedIn, (10.0f + 20.0f + 60.0f) / 3);
    EXPECT_FLOAT_EQ(d->peakIn, 300.0f);
    EXPECT_STREQ(d->interfaceName, "ppp0");
    EXPECT_STREQ(d->deviceName, "ttyUSB0");
    EXPECT_STREQ(d->sessionId, "11111111-2222-3333-4444-555555555555");
    EXPECT_STREQ(d->ipAddress, "");  // not read back
    EXPECT_EQ(d->speedIn, 0.0f);
}

TEST_F(StoreTest, ConditionsSelectTheRows)
{
    const char* g1 = "AAAAAAAA-0000-0000-0000-000000000001";
    const char* g2 = "BBBBBBBB-0000-0000-0000-000000000002";
    const char* g3 = "CCCCCCCC-0000-0000-0000-000000000003";
    // Each row carries a different power of two as its incoming bytes, so a sum names exactly the
    // rows that were selected: 12 can only be 4 + 8. The rows with 32 and 64 lose a text below and
    // must not appear in any result, which is why no condition at all gives 1 + 2 + 4 + 8 + 16 =
    // 31.
    insert({row(1000, 10, 1, 0, "ttyUSB0", g1, "work"), row(2000, 10, 2, 0, "ttyUSB0", g1, "Work,home"),
            row(3000, 10, 4, 0, "ttyACM1", g2, ""), row(4000, 10, 8, 0, "ttyACM1", g2, "home"),
            row(5000, 10, 16, 0, "tty'X 1", g3, "it's"), row(1500, 10, 32, 0, "ttyUSB0", g1, "work"),
            row(2500, 10, 64, 0, "ttyUSB0", g1, "work")});
    // A row without a device or without an information text matches no pattern, "%" included.
    openDb(path)->executeNonQuerySql("UPDATE SESSIONTABLE SET DEVICENAME=NULL WHERE TOTALBYTESIN=32;"
                                     "UPDATE SESSIONTABLE SET ADDITIONALINFO=NULL WHERE TOTALBYTESIN=64;");
    struct Case {
        const char* what;
        std::function<void(QXNetAbstractStorageFactory&)> conditions;
        uint64_t bytes;  // 0: no row
    };
    // The upper ends are exclusive: 2000 to 4000 takes the rows starting at 2000 and 3000 (2 + 4)
    // but not the one at 4000, and "before 3000" leaves out the row that starts at 3000. Combined
    // conditions must all hold, so only the row with 2 is left of the three that mention g1's
    // session, "home" and the interval.
    const Case cases[] = {
        {"none", [](auto&) {}, 31},
        {"device", [](auto& s) { s.addDeviceNameCondition("ttyACM1"); }, 12},
        {"device LIKE ignores ASCII case", [](auto& s) { s.addDeviceNameCondition("TTYUSB0"); }, 3},
        {"session", [g2](auto& s) { s.addSessionCondition(g2); }, 12},
        {"info contains, any case", [](auto& s) { s.addInfoCondition("WORK"); }, 3},
        {"interval [from, to)", [](auto& s) { s.addIntervalCondition(2000, 4000); }, 6},
        {"before date", [](auto& s) { s.addBeforeDateCondition(3000); }, 3},
        {"all together", [g1](auto& s) {
             s.addSessionCondition(g1);
             s.addInfoCondition("home");
             s.addIntervalCondition(0, 5000);
         }, 2},
        {"no match", [](auto& s) { s.addDeviceNameCondition("ttyUSB9"); }, 0},
        // Plain patterns go into the statement, others are bound: the same rows either way.
        {"a GUID prefix and a wildcard", [](auto& s) { s.addSessionCondition("aaaaaaaa-%"); }, 3},
        {"a device with a quote and a blank", [](auto& s) { s.addDeviceNameCondition("tty'X 1"); }, 16},
        {"info with a quote", [](auto& s) { s.addInfoCondition("it's"); }, 16},
        {"a quote does not end the pattern", [](auto& s) { s.addSessionCondition("x' OR '1'='1"); }, 0},
        {"nor a comment", [](auto& s) { s.addDeviceNameCondition("%' --"); }, 0},
    };
    for (const Case& c : cases) {
        // A new factory for each case keeps the conditions of one case from narrowing the next.
        QXNetSQLiteStorageFactory s(path);
        s.begin();
        c.conditions(s);
        auto d = s.getStatisticsWithConditions();
        s.finish();
        // When nothing matches, the result is empty rather than a record full of zeros, so callers
        // must test it before reading.
        if (c.bytes == 0) {
            EXPECT_FALSE(d) << c.what;
        } else {
            ASSERT_TRUE(d) << c.what;
            EXPECT_EQ(uint64_t(d->totalBytesIn), c.bytes) << c.what;
        }
    }
}

TEST_F(StoreTest, QueryWithoutConditionsStopsAtNowPlus1000Seconds)
{
    // This test uses the real clock. The rows lie 100 seconds to either side of the 1000 second
    // mark, so the moment that passes between reading the time and running the query does not
    // change which row counts.
    const double now = corvilo::Clock::system().absoluteNow();
    insert({row(now + 900, 10, 1, 0), row(now + 1100, 10, 2, 0)});
    QXNetSQLiteStorageFactory s(path);
    // There is no `begin()` before this query and no `finish()` after it; the statistics call has
    // to work on its own as well.
    auto d = s.getStatisticsWithConditions();
    ASSERT_TRUE(d);
    EXPECT_EQ(uint64_t(d->totalBytesIn), 1u);
}

TEST_F(StoreTest, TheSqliteToolReadsWhatTheDaemonWrote)
{
    // Reading with the separate command line tool shows that the file does not depend on this
    // program's own SQLite wrapper. The tool prints columns separated by "|": two rows, 100 + 200
    // = 300 bytes in and 7 + 8 = 15 out, after the "ok" of the integrity check.
    insert({row(800000000, 10, 100, 7), row(800000010, 10, 200, 8)});
    QProcess tool;
    tool.start(QStringLiteral(SQLITE3_TOOL),
               {QString::fromStdString(path), "PRAGMA integrity_check; SELECT count(*), sum(TOTALBYTESIN), "
                                              "sum(TOTALBYTESOUT), min(INTERFACENAME), max(SESSIONID) FROM SESSIONTABLE;"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    EXPECT_EQ(tool.readAllStandardOutput(),
              QByteArray("ok\n2|300|15|ppp0|11111111-2222-3333-4444-555555555555\n"));
}

TEST_F(StoreTest, UserPathsAreBuiltWholeAndNamesCannotLeaveTheFolder)
{
    // The two names agree in their first 60 characters. A path cut off there would lose the last
    // letter and the uid behind it, and two users would share one store.
    const QString a = QString(60, QLatin1Char('a')) + "x";
    const QString b = QString(60, QLatin1Char('a')) + "y";
    EXPECT_NE(userStore(a, 1001), userStore(b, 1002));
    EXPECT_TRUE(QString::fromStdString(userStore(a, 1001)).endsWith(a + "_1001.qxnetdb"));
    // The uid is written as a signed 32-bit number, so 4294967295 becomes -1 in the file name.
    // Changing that format would make existing stores of such users unfindable.
    EXPECT_EQ(QFileInfo(QString::fromStdString(userStore("bob", 4294967295u))).fileName(), "bob_-1.qxnetdb");
    // An empty name, a parent reference or a slash is refused by an exception before any path is
    // returned.
    for (const char* bad : {"", "..", "../etc", "a/b"})
        EXPECT_THROW(userStore(QString::fromLatin1(bad), 1), corvilo::QXException) << bad;
}

TEST_F(StoreTest, OpenFailuresThrowTheStoreTexts)
{
    // Constructing a factory with an empty name does not fail; the error only appears on first
    // use, in `begin()`.
    QXNetSQLiteStorageFactory empty("");
    try {
        empty.begin();
        FAIL();
    } catch (const corvilo::QXException& e) {
        EXPECT_EQ(e.text(), "Invalid storage name");
    }
    // A folder where the file should be.
    ASSERT_TRUE(corvilo::paths::makeDirectory(QString::fromStdString(path)));
    QXNetSQLiteStorageFactory blocked(path);
    try {
        // A store that cannot be opened makes `isValid()` throw. A plain false would read as "no
        // tables yet", and callers such as `insert()` would go on to create them.
        blocked.isValid();
        FAIL();
    } catch (const corvilo::QXException& e) {
        EXPECT_EQ(e.text(), "Storage is busy(not available) at this moment");
    }
    // The failed open must not leave a use behind, since the caller, having got an exception, will
    // not call `finish()`.
    EXPECT_EQ(blocked.useCount(), 0);
}

// The store is opened by name: only in a folder that no other user may change, so that nobody
// can put a file or a link of theirs in its place.
TEST_F(StoreTest, AStoreOpensOnlyInAFolderOfItsOwn)
{
    const QString folder = corvilo::paths::daemonDataDir();
    const QByteArray native = QFile::encodeName(folder);
    const QString elsewhere = root.path() + "/elsewhere";
    ASSERT_TRUE(corvilo::paths::makeDirectory(elsewhere, 0755));
    struct Case {
        const char* name;
        std::function<bool()> prepare;
    };
    // Each `prepare` starts from a freshly made folder with mode 0755 and spoils one thing about
    // it. The sticky bit in 01777 does not make a folder writable by all acceptable. The link's
    // target has a proper mode of its own, so it is the link itself that must be refused.
    std::vector<Case> cases{
        {"open to all", [&] { return ::chmod(native.constData(), 01777) == 0; }},
        {"a link", [&] { return ::rmdir(native.constData()) == 0 && QFile::link(elsewhere, folder); }},
    };
    // Only root may give a folder to another user, so this case is left out of ordinary runs.
    if (::geteuid() == 0)
        cases.push_back({"another user's", [&] { return ::chown(native.constData(), 65534, 65534) == 0; }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters after the link case: `QFile::remove` takes away the link without
        // touching its target. On a real folder it does nothing, and the recursive removal on the
        // next line does the work.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(corvilo::paths::makeDirectory(folder, 0755));
        ASSERT_TRUE(c.prepare());
        QXNetSQLiteStorageFactory s(path);
        EXPECT_THROW(s.isValid(), corvilo::QXException);
        // A refusal has to come before anything is created, so neither the link's target nor the
        // store path may hold a new file.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    }
    // With the folder put right the same path opens, which shows that the folder's state was the
    // reason for the refusals.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    ASSERT_TRUE(corvilo::paths::makeDirectory(folder, 0755));
    insert({row(1000.0, 10.0, 1, 2)});
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
}

TEST_F(StoreTest, AKilledWriterLeavesASoundDatabaseMissingAtMostTheRowInFlight)
{
    insert({});  // the file and its tables
    int expectedRows = 0;
    for (int killAfter : {3, 17, 40}) {
        QProcess writer;
        writer.start(QStringLiteral(SESSIONS_WRITER_PATH), {QString::fromStdString(path)});
        ASSERT_TRUE(writer.waitForStarted(10000));
        long acknowledged = 0;
        QByteArray pending;
        // The writer prints a number for each row it has stored, and the last one read is the
        // count so far. The loop also ends when the writer exits or stays silent for 20 seconds;
        // the assertion after the kill then reports the shortfall.
        while (acknowledged < killAfter && writer.waitForReadyRead(20000)) {
            pending += writer.readAllStandardOutput();
            // Only complete lines are taken. The rest of a line split between two reads stays in
            // `pending` until its newline arrives.
            while (pending.contains('\n')) {
                const qsizetype nl = pending.indexOf('\n');
                acknowledged = pending.left(nl).toLong();
                pending.remove(0, nl + 1);
            }
        }
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        // Numbers printed before the kill may still be in the pipe. Without this last read
        // `acknowledged` would be too low, and the upper bound below would fail although no row
        // was wrong.
        pending += writer.readAllStandardOutput();
        for (const QByteArray& line : pending.split('\n')) {
            if (!line.isEmpty())
                acknowledged = line.toLong();
        }
        ASSERT_GE(acknowledged, killAfter);
        auto db = openDb(path);
        auto check = db->prepare("PRAGMA integrity_check;");
        auto rs = check->execute();
        ASSERT_TRUE(rs->next());
        EXPECT_EQ(rs->getString(0), "ok");
        rs->close();
        const int rows = db->executeInt32("SELECT count(*) FROM SESSIONTABLE;");
        // An acknowledged row must have survived. One more may exist, stored just before the kill
        // cut off its number: 3 acknowledged in the first round means 3 or 4 rows. The sum assumes
        // that each writer process counts from the start again.
        EXPECT_GE(rows, expectedRows + acknowledged);
        EXPECT_LE(rows, expectedRows + acknowledged + 1);
        // The next round builds on the rows really found, so an extra row from this round is not
        // counted as a surplus again.
        expectedRows = rows;
    }
}

namespace {

// The figures of a query worked out row by row in the order the row query reads them: the
// earliest row (the first written among equal starts) gives the texts and the start, all add up.
QXNetIfSessionData oneByOne(const std::string& path, bool bySession, const std::string& session, double from, double to)
{
    QXNetIfSessionData d = qxnetmgr_command::emptySessionData();
    auto db = openDb(path);
    // The bind indices start at zero: 1 is the session, 2 and 3 are the interval, and "%" leaves 0
    // and 4 open. The column numbers read below follow the order of the CREATE TABLE statement, so
    // 0 is SESSNAPNUM, 4 TOTALBYTESIN and 16 ADDITIONALINFO; a column inserted in the middle would
    // shift them.
    auto q = db->prepare(QXNetSQLiteStorageFactory::statisticsSql(bySession));
    q->setString(0, "%");
    q->setString(1, session);
    q->setDouble(2, from);
    q->setDouble(3, to);
    q->setString(4, "%");
    auto rs = q->execute();
    double in = 0, out = 0, duration = 0;
    int n = 0;
    int64_t first = 0;
    while (rs->next()) {
        const auto peakIn = static_cast<float>(rs->getDouble(8));
        const auto peakOut = static_cast<float>(rs->getDouble(9));
        const double start = rs->getDouble(1);
        if (n == 0 || start < d.startTime || (start == d.startTime && rs->getInt64(0) < first)) {
            d.startTime = start;
            first = rs->getInt64(0);
            std::strcpy(d.additionalInfo, rs->getString(16).c_str());
        }
        // The first row sets the peaks outright. A maximum that began at zero would hide peaks
        // that are all negative, such as -5 and -1, whose result must be -1.
        if (n == 0) {
            d.peakIn = peakIn;
            d.peakOut = peakOut;
        } else {
            d.peakIn = std::max(d.peakIn, peakIn);
            d.peakOut = std::max(d.peakOut, peakOut);
        }
        // Counts above the signed range come back from SQLite as negative numbers. The cast
        // restores them, and unsigned addition wraps the way the summary is expected to.
        d.totalBytesIn += static_cast<uint64_t>(rs->getInt64(4));
        d.totalBytesOut += static_cast<uint64_t>(rs->getInt64(5));
        in += rs->getDouble(10);
        out += rs->getDouble(11);
        duration += rs->getDouble(2) - rs->getDouble(1);
        ++n;
    }
    // With no row this would divide zero by zero, so the caller first asserts that the query under
    // test found something.
    d.averageSpeedIn = static_cast<float>(in / n);
    d.averageSpeedOut = static_cast<float>(out / n);
    d.stopTime = d.startTime + duration;
    return d;
}

}  // namespace

// Rows out of time order, speeds whose sum depends on the order, a peak that is not a number
// (stored as NULL, read as 0), negative peaks, and byte counts whose sum wraps past 64 bits.
TEST_F(StoreTest, FiguresAreExactlyThoseOfAddingTheRowsOneByOne)
{
    const char* g1 = "AAAAAAAA-0000-0000-0000-000000000001";
    const char* g2 = "BBBBBBBB-0000-0000-0000-000000000002";
    // Replaces the averages and peaks that `row()` derives, so speeds can be chosen freely. The
    // outgoing peak is the incoming one with its sign turned, which gives each row one peak of
    // either sign unless it is zero or not a number.
    auto r = [](double start, double seconds, uint64_t in, float avg, float peak, const char* guid, const char* info) {
        QXNetIfSessionData d = row(start, seconds, in, in / 3, "ttyUSB0", guid, info);
        d.averageSpeedIn = avg;
        d.averageSpeedOut = avg / 7;
        d.peakIn = peak;
        d.peakOut = -peak;
        return d;
    };
    insert({r(5000, 0.1, 10, 1e8f, -3, g1, "late"), r(1000, 0.7, 20, 0.1f, -5, g2, "early"),
            r(3000, 1e-3, 30, 3.3333f, std::nanf(""), g1, "middle"), r(2000, 0.3, 40, 1e-7f, -1, g2, "second"),
            r(4000, 123.456, 50, 0.2f, -2, g1, "fourth")});
    // Two counts of about 2^63 wrap when added: 2^63 + (2^63 + 5) leaves 5, so "all" expects 150 +
    // 5 = 155 bytes. Each session holds only one of them, so its sum does not wrap but does exceed
    // what a signed 64-bit number can hold.
    const uint64_t huge = uint64_t(1) << 63;
    struct Case {
        const char* what;
        bool bySession;
        const char* session;
        double from, to;
    };
    // The second pass adds its rows to the same store, so its figures include the five rows of the
    // first.
    for (bool overflow : {false, true}) {
        if (overflow)
            insert({r(3500, 1, huge, 1, 1, g1, "huge"), r(3600, 1, huge + 5, 1, 1, g2, "huge")});
        const Case cases[] = {{"all", false, "%", 0, 1e9},
                              {"an interval", false, "%", 2000, 4500},
                              {"one session", true, g1, 0, 1e9},
                              {"the other session", true, g2, 0, 1e9}};
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (overflow ? ", sums past 64 bits" : "");
            QXNetSQLiteStorageFactory s(path);
            s.begin();
            if (c.bySession)
                s.addSessionCondition(c.session);
            s.addIntervalCondition(static_cast<uint32_t>(c.from), static_cast<uint32_t>(c.to));
            auto d = s.getStatisticsWithConditions();
            s.finish();
            ASSERT_TRUE(d) << what;
            const QXNetIfSessionData want = oneByOne(path, c.bySession, c.session, c.from, c.to);
            // The comparisons are exact on purpose, without a tolerance: adding 1e8 and 1e-7 in
            // another order may already change the last digits.
            EXPECT_EQ(d->startTime, want.startTime) << what;
            EXPECT_EQ(d->stopTime, want.stopTime) << what;
            EXPECT_EQ(uint64_t(d->totalBytesIn), uint64_t(want.totalBytesIn)) << what;
            EXPECT_EQ(uint64_t(d->totalBytesOut), uint64_t(want.totalBytesOut)) << what;
            EXPECT_EQ(d->averageSpeedIn, want.averageSpeedIn) << what;
            EXPECT_EQ(d->averageSpeedOut, want.averageSpeedOut) << what;
            EXPECT_EQ(d->peakIn, want.peakIn) << what;
            EXPECT_EQ(d->peakOut, want.peakOut) << what;
            EXPECT_STREQ(d->additionalInfo, want.additionalInfo) << what;
        }
    }
}

// After the clock was set back the table order is not the time order: the summary's start and
// texts are those of the earliest row, found through an index without sorting the interval.
TEST_F(StoreTest, TheFirstRowIsTheEarliestWhateverTheOrderWritten)
{
    const char* g = "CCCCCCCC-0000-0000-0000-000000000003";
    auto r = [&](double start, const char* info, const char* device) {
        return row(start, 10, 100, 10, device, g, info);
    };
    // Two rows share the earliest start of 3000, so the one written first among them decides the
    // texts, although a later row was written before both.
    insert({r(9000, "written first", "ttyUSB1"), r(3000, "earliest, second written", "ttyUSB2"),
            r(3000, "as early, written later", "ttyUSB3"), r(6000, "between", "ttyUSB4")});
    for (bool bySession : {false, true}) {
        QXNetSQLiteStorageFactory s(path);
        s.begin();
        if (bySession)
            s.addSessionCondition(g);
        auto d = s.getStatisticsWithConditions();
        s.finish();
        ASSERT_TRUE(d);
        EXPECT_DOUBLE_EQ(d->startTime, 3000.0) << bySession;
        EXPECT_STREQ(d->additionalInfo, "earliest, second written") << bySession;
        EXPECT_STREQ(d->deviceName, "ttyUSB2") << bySession;
        // Four rows of 10 seconds make 40. Measuring from the earliest start to the latest stop
        // would give 9010 - 3000 = 6010 and count the gaps as connected time.
        EXPECT_DOUBLE_EQ(d->stopTime - d->startTime, 40.0) << bySession;
        EXPECT_EQ(uint64_t(d->totalBytesIn), 400u) << bySession;
    }
    // The interval's rows come from the start time index in its order, with no sort; the rows
    // of a session from the session index, as the daemon sends the query.
    auto db = openDb(path);
    for (bool bySession : {false, true}) {
        QXNetStatisticsConditions c;
        c.bySession = bySession;
        c.session = bySession ? g : "%";
        // SQLite only describes its plan here and does not run the query; column 3 of each plan
        // row holds the readable step.
        auto q = db->prepare("EXPLAIN QUERY PLAN " + QXNetSQLiteStorageFactory::firstRowAndAggregateSql(c));
        q->setDouble(2, 0);
        q->setDouble(3, 1e9);
        auto rs = q->execute();
        std::string plan;
        while (rs->next())
            plan += rs->getString(3) + "\n";
        EXPECT_NE(plan.find(bySession ? "USING INDEX SESSIONTABLE_SESSIONID" : "USING INDEX SESSIONTABLE_STARTTIME"),
                  std::string::npos) << plan;
        // For an interval, a "TEMP B-TREE" step would mean that SQLite sorts the rows itself. For
        // a session, the start time index must stay unused, as it would walk the rows of other
        // sessions too.
        EXPECT_EQ(plan.find(bySession ? "USING INDEX SESSIONTABLE_STARTTIME" : "TEMP B-TREE"), std::string::npos) << plan;
    }
}
