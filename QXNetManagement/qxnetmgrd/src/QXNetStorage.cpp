/*
 * Keeps session snapshots in one SQLite file per user and sums up the rows that match a set of
 * conditions. The connection stays open while the use count is above zero: begin and finish nest,
 * and a single operation brackets itself with InUse. The add...Condition calls collect conditions,
 * which getStatisticsWithConditions consumes. It lets SQLite do the sums in one query and falls
 * back to adding row by row when SQLite reports an error. Database failures arrive as thrown int
 * codes and leave guarded as one "storage is busy" exception.
 */
#include "QXNetStorage.h"

#include "QXNetSessionMgrEnv.h"

#include "QXRegistrationCore/tessaro_db.h"
#include "corvilo/clock.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace qxnetmgr {

namespace {

// Plain white space for the layout of the SQL texts; SQLite ignores it between tokens.
#define TABS "\t\t\t\t\t\t\t\t\t\t"

constexpr int kError = 1;      // SQLITE_ERROR
constexpr int kCantOpen = 14;  // SQLITE_CANTOPEN

// The order is fixed by three users: the 18 placeholders of the INSERT, the bind numbers 0 to 17
// in insertSessionSnapshot, and the column order of SESSIONTABLE. A new column has to be added to
// all of them and to the Column enum.
constexpr const char* kSessionColumns[] = {
    "STARTTIME",     "STOPTIME",      "HASH",       "TOTALBYTESIN",         "TOTALBYTESOUT",
    "SPEEDIN",       "SPEEDOUT",      "PEAKIN",     "PEAKOUT",              "AVERAGESPEEDIN",
    "AVERAGESPEEDOUT", "INTERFACENAME", "INTERFACEDESCRIPTION", "SESSIONID", "CONNECTIONTYPEDESCRIPTION",
    "ADDITIONALINFO", "IPADDRESS",    "DEVICENAME",
};

// Columns of "SELECT *" on SESSIONTABLE.
enum Column {
    // SESSNAPNUM takes position 0, so a column is read one place above its bind number: DEVICENAME
    // is bound as 17 and read as 18.
    cNumber = 0, cStart, cStop, cHash, cBytesIn, cBytesOut, cSpeedIn, cSpeedOut, cPeakIn, cPeakOut, cAvgIn, cAvgOut,
    cIfName, cIfDescription, cSessionId, cTypeDescription, cAdditionalInfo, cIpAddress, cDeviceName,
};

// Condition slots of the statistics query.
enum Slot { sDevice = 0, sSession = 1, sFrom = 2, sTo = 3, sInfo = 4 };

double now()
{
    return corvilo::Clock::system().absoluteNow();
}

std::string fieldText(const char* field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

// UTF-32 text as its bytes, four per character, up to the first NUL character.
std::string wideBytes(const char32_t* field, size_t count)
{
    size_t n = 0;
    while (n < count && field[n] != 0)
        ++n;
    // The length is given explicitly because the bytes of ordinary characters contain zeros, at
    // which a C string would end. copyWide turns the bytes back into characters, so both sides
    // rely on the same byte order.
    return std::string(reinterpret_cast<const char*>(field), n * sizeof(char32_t));
}

void copyText(char* field, size_t width, const std::string& text)
{
    // The field is cleared first and at most width - 1 bytes are copied, so the last byte stays
    // NUL. A 10-byte field takes 9 bytes of a longer text.
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

void copyWide(char32_t* field, size_t count, const std::string& bytes)
{
    std::memset(field, 0, count * sizeof(char32_t));
    // The limit is counted in bytes but leaves one whole character free, so the field still ends
    // in a NUL character.
    std::memcpy(field, bytes.data(), std::min(bytes.size(), (count - 1) * sizeof(char32_t)));
}

[[noreturn]] void throwBusy(int code)
{
    // The SQLite code appears only in the log; callers of the store get the same text for every
    // code.
    logEx(LOG_ERR, kLogDbAccess,
          "Storage Error!!! Storage is busy(not available) at this moment. Storage exception code = %d", code);
    QX_THROW("Storage is busy(not available) at this moment");
}

// Runs a database step; an SQLite failure becomes the store's thrown text.
template <typename F> auto guarded(F&& f)
{
    try {
        return f();
    } catch (int code) {
        // Only int exceptions are translated. Others, such as those from QX_THROW, pass through
        // unchanged.
        throwBusy(code);
    }
}

// Holds the database open for one operation: begin() now, finish() on every way out.
class InUse {
public:
    explicit InUse(QXNetSQLiteStorageFactory& f) : m_f(f) { m_f.begin(); }
    ~InUse() { m_f.finish(); }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    QXNetSQLiteStorageFactory& m_f;
};

}  // namespace

// The queries use SELECT *, so the column order of SESSIONTABLE has to match the Column enum.
// These statements lack IF NOT EXISTS and fail on a file that already has the tables. The lengths
// in brackets are not enforced by SQLite.
const char* const QXNetSQLiteStorageFactory::kSchema[4] = {
    "CREATE TABLE SESSIONTABLE (" TABS "SESSNAPNUM INTEGER PRIMARY KEY AUTOINCREMENT," TABS
    "STARTTIME REAL NOT NULL," TABS "STOPTIME REAL NOT NULL," TABS "HASH INTEGER (4) NOT NULL," TABS
    "TOTALBYTESIN INTEGER (8)," TABS "TOTALBYTESOUT INTEGER (8)," TABS "SPEEDIN REAL," TABS "SPEEDOUT REAL," TABS
    "PEAKIN REAL," TABS "PEAKOUT REAL," TABS "AVERAGESPEEDIN REAL," TABS "AVERAGESPEEDOUT REAL," TABS
    "INTERFACENAME TEXT (10) NOT NULL," TABS "INTERFACEDESCRIPTION TEXT (100) NOT NULL," TABS
    "SESSIONID TEXT (37) NOT NULL," TABS "CONNECTIONTYPEDESCRIPTION TEXT (100)," TABS "ADDITIONALINFO TEXT (100)," TABS
    "IPADDRESS TEXT (16) NOT NULL," TABS "DEVICENAME TEXT (100)" TABS ");",
    "CREATE TABLE CONNECTIONTABLE (" TABS "HASH INTEGER (4) PRIMARY KEY NOT NULL," TABS "PREFSSNAPSHOT BLOB," TABS
    "PROFILEID INTEGER (4)" TABS ");",
    "CREATE TABLE COSTPROFILETABLE (" TABS "PROFILEID INTEGER (4) PRIMARY KEY NOT NULL," TABS
    "PROFILENAME TEXT (50) NOT NULL," TABS "BILLINGISBASEON INTEGER (1) NOT NULL," TABS "FEEPERMONTH REAL," TABS
    "FEEPERDAY REAL," TABS "FEEPERCONNECTION REAL," TABS "FREETRAFFICPERMONTH INTEGER (4)," TABS "PAY REAL NOT NULL," TABS
    "FORUNITS INTEGER (4) NOT NULL," TABS "CURRENCY TEXT (4) NOT NULL," TABS "TIMECREATE REAL NOT NULL" TABS ");",
    "CREATE TABLE DISCOUNTTABLE (" TABS "PROFILEID INTEGER (4) NOT NULL," TABS "DISCOUNTUNIT INTEGER (4) NOT NULL," TABS
    "PAY REAL NOT NULL," TABS "FORUNITS INTEGER (4) NOT NULL" TABS ");",
};

// The query compares SESSIONID with LIKE, which SQLite can serve from an index only when that
// index compares without case.
const char* const QXNetSQLiteStorageFactory::kIndexes[2] = {
    "CREATE INDEX IF NOT EXISTS SESSIONTABLE_STARTTIME ON SESSIONTABLE (STARTTIME);",
    "CREATE INDEX IF NOT EXISTS SESSIONTABLE_SESSIONID ON SESSIONTABLE (SESSIONID COLLATE NOCASE);",
};

std::string QXNetSQLiteStorageFactory::insertSessionSql()
{
    std::string sql = "INSERT INTO SESSIONTABLE (";
    const size_t n = std::size(kSessionColumns);
    for (size_t i = 0; i < n; ++i) {
        sql += kSessionColumns[i];
        // A comma follows each name but the last.
        sql += i + 1 < n ? "," TABS : TABS;
    }
    sql += ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
    return sql;
}

std::string QXNetSQLiteStorageFactory::statisticsSql(bool bySession)
{
    // The unary plus keeps SQLite from using the start time index for these terms, which leaves
    // the session index as the way in. Without it the planner could walk a long time range to find
    // one session. The placeholders come in the order of the Slot enum in both forms.
    if (bySession)
        return "SELECT * FROM sessiontable WHERE (DEVICENAME LIKE ?) AND (SESSIONID LIKE ?)" TABS
               "AND (+STARTTIME >= ?) AND (+STARTTIME < ?)" TABS "AND (ADDITIONALINFO LIKE ?);";
    return "SELECT * FROM sessiontable WHERE (DEVICENAME LIKE ?) AND (SESSIONID LIKE ?)" TABS
           "AND (STARTTIME >= ?) AND (STARTTIME < ?)" TABS "AND (ADDITIONALINFO LIKE ?);";
}

std::string QXNetSQLiteStorageFactory::aggregateSql(bool bySession)
{
    // The replacement relies on the text starting with exactly "SELECT *". The eight results, from
    // the count to the summed durations, are read by position in aggregateInSql, so their order
    // matters.
    std::string sql = statisticsSql(bySession);
    // NULL reads as 0 in a row, as below.
    sql.replace(0, std::strlen("SELECT *"),
                "SELECT count(*), sum(TOTALBYTESIN), sum(TOTALBYTESOUT), max(coalesce(PEAKIN, 0)), "
                "max(coalesce(PEAKOUT, 0)), sum(AVERAGESPEEDIN), sum(AVERAGESPEEDOUT), sum(STOPTIME - STARTTIME)");
    return sql;
}

std::string QXNetSQLiteStorageFactory::firstRowSql(bool bySession)
{
    // The earliest row, the first written of those that start together. The start time index
    // gives the rows of an interval in this order; the rows of one session come through the
    // session index (the order term is kept from the planner, as the time terms are) and only
    // the earliest is kept.
    std::string sql = statisticsSql(bySession);
    // Inserted before the closing semicolon, which therefore has to be the last character of
    // statisticsSql.
    sql.insert(sql.size() - 1, bySession ? " ORDER BY +STARTTIME, SESSNAPNUM LIMIT 1" : " ORDER BY STARTTIME, SESSNAPNUM LIMIT 1");
    return sql;
}

std::string QXNetSQLiteStorageFactory::firstRowAndAggregateSql(bool bySession)
{
    // Each "?" becomes "?1".."?5" in its order, so that both halves take the same values.
    auto numbered = [](std::string sql) {
        // The semicolon cannot stay inside a subquery; the caller adds one at the end of the whole
        // statement.
        sql.pop_back();  // the ";"
        std::string out;
        int n = 0;
        for (char ch : sql) {
            out += ch;
            if (ch == '?')
                out += std::to_string(++n);
        }
        return out;
    };
    // The join pairs the single first row with the single aggregate row, giving 19 row columns
    // followed by 8 results. If nothing matches, the first half is empty and so is the join,
    // although an aggregate alone would still return a row.
    return "SELECT * FROM (" + numbered(firstRowSql(bySession)) + "), (" + numbered(aggregateSql(bySession)) + ");";
}

QXNetSQLiteStorageFactory::QXNetSQLiteStorageFactory(std::string path) : QXNetAbstractStorageFactory(std::move(path))
{
}

QXNetSQLiteStorageFactory::~QXNetSQLiteStorageFactory()
{
    m_connection.reset();
}

void QXNetSQLiteStorageFactory::open()
{
    // Callable at any time: an open connection is kept as it is.
    if (m_connection)
        return;
    if (m_path.empty()) {
        log(LOG_ERR, kLogDbAccess, "Fatal Storage Error!!! Invalid storage name");
        QX_THROW("Invalid storage name");
    }
    log(LOG_INFO, kLogDbAccess, "DB connect...");
    // The store is opened by name: only in a folder that no other user can change.
    const QString folder = QFileInfo(QFile::decodeName(QByteArray::fromStdString(m_path))).path();
    QString why;
    if (!corvilo::paths::isOwnedClosedDirectory(folder, &why)) {
        logEx(LOG_ERR, kLogDbAccess, "Storage Error!!! The folder %s is refused: %s", QFile::encodeName(folder).constData(),
              why.toUtf8().constData());
        throwBusy(kCantOpen);
    }
    // The file holds a user's history: only root may read it.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_NOFOLLOW makes the open fail if the file name itself is a symbolic link. A missing file is
    // created empty here, with mode 0600 from the start, and SQLite takes an empty file as a new
    // database.
    if (fd < 0)
        throwBusy(kCantOpen);
    struct stat st {};
    // Directories, pipes and devices are refused before SQLite gets the name.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The mode given to open applies only to a new file, so an existing one with wider rights is
    // narrowed here.
    if (regular) {
        ::fchmod(fd, 0600);
        if (::geteuid() == 0 && st.st_uid != 0) {
            const int owned = ::fchown(fd, 0, 0);
            static_cast<void>(owned);  // best effort: root opens the store either way
        }
    }
    ::close(fd);
    if (!regular)
        throwBusy(kCantOpen);
    auto connection = tessaro_db::DataSource<tessaro_db::SQLiteConnection>::getConnection();
    guarded([&] {
        connection->open(m_path, std::string(), tessaro_db::SQLiteConnection::ReadWrite);
        return 0;
    });
    // Stored only after the open succeeded. A failure leaves m_connection null, and the next
    // open() starts afresh.
    m_connection = std::move(connection);
}

void QXNetSQLiteStorageFactory::close()
{
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
}

void QXNetSQLiteStorageFactory::begin()
{
    // The count rises only after a successful open. If open throws, InUse's constructor fails and
    // its destructor does not run, so the count stays balanced.
    open();
    ++m_useCount;
}

void QXNetSQLiteStorageFactory::finish()
{
    if (m_useCount > 0)
        --m_useCount;
    // An inner operation leaves the connection open: after an outer begin the count is 1, isValid
    // raises it to 2 and drops it to 1 again, and only the outer finish reaches 0 and closes.
    if (m_useCount == 0)
        close();
}

bool QXNetSQLiteStorageFactory::isValid()
{
    const InUse inUse(*this);
    const int tables = guarded([&] {
        return m_connection->executeInt32Sql("SELECT count(name) FROM sqlite_master WHERE type='table';");
    });
    // A database that already has tables but lacks the indexes gets them here; where they exist,
    // IF NOT EXISTS makes this a no-op.
    if (tables > 0)
        ensureIndexes();
    return tables > 0;
}

void QXNetSQLiteStorageFactory::ensureIndexes()
{
    guarded([&] {
        for (const char* sql : kIndexes)
            m_connection->executeNonQuerySql(sql);
        return 0;
    });
}

void QXNetSQLiteStorageFactory::createStorage()
{
    const InUse inUse(*this);
    guarded([&] {
        // isValid only counts tables, so a schema created in part would pass for a complete one.
        // One transaction makes the tables and indexes appear together.
        tessaro_db::Transaction t(*m_connection);
        for (const char* sql : kSchema)
            m_connection->executeNonQuerySql(sql);
        for (const char* sql : kIndexes)
            m_connection->executeNonQuerySql(sql);
        t.commit();
        return 0;
    });
}

void QXNetSQLiteStorageFactory::insertSessionSnapshot(const QXNetIfSessionData& row)
{
    const InUse inUse(*this);
    guarded([&] {
        log(LOG_INFO, kLogDbAccess, "Start DB transaction...");
        tessaro_db::Transaction t(*m_connection);
        log(LOG_INFO, kLogDbAccess, "Create session DB statement");
        auto s = m_connection->prepare(insertSessionSql());
        // The numbers count from 0 in the order of kSessionColumns.
        s->setDouble(0, row.startTime);
        // STOPTIME may not be NULL, and a stop time of 0 would give a negative duration in the
        // sums, so a session without one is stored as lasting until now.
        s->setDouble(1, row.stopTime == 0 ? now() : row.stopTime);
        s->setInt32(2, static_cast<int32_t>(row.hash));
        s->setInt64(3, static_cast<int64_t>(row.totalBytesIn));
        s->setInt64(4, static_cast<int64_t>(row.totalBytesOut));
        s->setDouble(5, row.speedIn);
        s->setDouble(6, row.speedOut);
        s->setDouble(7, row.peakIn);
        s->setDouble(8, row.peakOut);
        s->setDouble(9, row.averageSpeedIn);
        s->setDouble(10, row.averageSpeedOut);
        s->setString(11, fieldText(row.interfaceName, sizeof row.interfaceName));
        s->setString(12, wideBytes(row.interfaceDescription, std::size(row.interfaceDescription)));
        s->setString(13, fieldText(row.sessionId, sizeof row.sessionId));
        s->setString(14, wideBytes(row.connectionTypeDescription, std::size(row.connectionTypeDescription)));
        s->setString(15, fieldText(row.additionalInfo, sizeof row.additionalInfo));
        s->setString(16, fieldText(row.ipAddress, sizeof row.ipAddress));
        s->setString(17, fieldText(row.deviceName, sizeof row.deviceName));
        log(LOG_INFO, kLogDbAccess, "Execute session DB statement...");
        s->executeNonQuery();
        log(LOG_INFO, kLogDbAccess, "Successful execute session DB statement");
        s.reset();

        log(LOG_INFO, kLogDbAccess, "Check session record in the connection table...");
        if (m_connection->executeInt32("SELECT count(HASH) FROM CONNECTIONTABLE WHERE HASH=%lu;",
                                       static_cast<unsigned long>(row.hash)) == 0) {
            log(LOG_INFO, kLogDbAccess, "Create connection DB statement");
            auto c = m_connection->prepare("INSERT INTO CONNECTIONTABLE (HASH, PREFSSNAPSHOT, PROFILEID) VALUES (?, ?, ?);");
            c->setInt32(0, static_cast<int32_t>(row.hash));
            c->setBlob(1, "", 0);
            // A profile number of 0 is stored as NULL.
            if (row.costProfileId != 0)
                c->setInt32(2, static_cast<int32_t>(row.costProfileId));
            else
                c->setNull(2);
            log(LOG_INFO, kLogDbAccess, "Execute connection DB statement...");
            c->executeNonQuery();
        }
        log(LOG_INFO, kLogDbAccess, "Commit DB transaction");
        t.commit();
        return 0;
    });
}

QXNetSQLiteStorageFactory::Conditions& QXNetSQLiteStorageFactory::conditions()
{
    if (!m_conditions) {
        m_conditions.emplace();
        // The upper bound is taken when the first condition is added and lies 1000 seconds ahead,
        // so rows whose start is slightly after the current clock still count. An interval or
        // before-date condition replaces it.
        m_conditions->to = now() + 1000.0;
    }
    return *m_conditions;
}

void QXNetSQLiteStorageFactory::addDeviceNameCondition(const QString& deviceName)
{
    // The name is compared with LIKE, so % and _ in it act as wildcards and ASCII letters match
    // without case.
    conditions().device = deviceName.toStdString();
}

void QXNetSQLiteStorageFactory::addSessionCondition(const QString& guid)
{
    conditions().session = guid.toStdString();
    // Selects the form of the query that goes through the session index.
    conditions().bySession = true;
}

void QXNetSQLiteStorageFactory::addIntervalCondition(uint32_t from, uint32_t to)
{
    // The interval is half open: from 100 to 200 takes a session that started at 199.9 but not one
    // that started at 200. It goes by the start alone, so a session running past the end counts in
    // full.
    conditions().from = from;
    conditions().to = to;
}

void QXNetSQLiteStorageFactory::addBeforeDateCondition(uint32_t date)
{
    conditions().from = 0.0;
    conditions().to = date;
}

void QXNetSQLiteStorageFactory::addInfoCondition(const QString& info)
{
    // The percent signs turn the text into a substring search: "abc" becomes "%abc%".
    std::string pattern(1, '%');
    pattern += info.toStdString();
    pattern += '%';
    conditions().info = std::move(pattern);
}

void QXNetSQLiteStorageFactory::bindConditions(tessaro_db::DBAbstractStatement& statement, const Conditions& c)
{
    // Fits the query with plain placeholders, where all five are present. The inlined form in
    // aggregateInSql has to skip some.
    statement.setString(sDevice, c.device);
    statement.setString(sSession, c.session);
    statement.setDouble(sFrom, c.from);
    statement.setDouble(sTo, c.to);
    statement.setString(sInfo, c.info);
}

bool QXNetSQLiteStorageFactory::isPlainPattern(const std::string& value)
{
    // Decides whether a value may stand in quotes inside the SQL text. The list of characters
    // leaves out the quote, which would end the literal, and the question mark, which later
    // replacements would take for a parameter. Values that fail the test are bound instead, as are
    // empty ones and those over 100 bytes.
    if (value.empty() || value.size() > 100)
        return false;
    for (const char ch : value) {
        const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                           ch == '%' || ch == '_' || ch == '-' || ch == '.' || ch == ':';
        if (!plain)
            return false;
    }
    return true;
}

std::string QXNetSQLiteStorageFactory::firstRowAndAggregateSql(const Conditions& c)
{
    std::string sql = firstRowAndAggregateSql(c.bySession);
    auto replaceAll = [&sql](const std::string& what, const std::string& by) {
        // Both halves of the query hold each parameter, so all places are replaced. The search
        // goes on behind the inserted text and cannot find its own output again.
        for (size_t at = sql.find(what); at != std::string::npos; at = sql.find(what, at + by.size()))
            sql.replace(at, what.size(), by);
    };
    auto inline_ = [&replaceAll](const char* column, const char* parameter, const std::string& value) {
        if (value == "%") {
            // Every value but NULL is LIKE '%': the same rows without matching a pattern.
            replaceAll(std::string(column) + " LIKE " + parameter, std::string(column) + " IS NOT NULL");
        } else if (isPlainPattern(value)) {
            // With a device of "ppp0" the text becomes DEVICENAME LIKE 'ppp0', so the planner sees
            // the pattern when the statement is prepared.
            replaceAll(parameter, "'" + value + "'");
        }
    };
    inline_("DEVICENAME", "?1", c.device);
    inline_("SESSIONID", "?2", c.session);
    inline_("ADDITIONALINFO", "?5", c.info);
    return sql;
}

namespace {

// The first row's fields; the sums are the caller's.
std::unique_ptr<QXNetIfSessionData> fromFirstRow(const tessaro_db::SQLiteRecordSet& row)
{
    // Fields not set below, such as the current speeds and the IP address, keep the values of an
    // empty record.
    auto result = std::make_unique<QXNetIfSessionData>(qxnetmgr_command::emptySessionData());
    QXNetIfSessionData& d = *result;
    d.startTime = row.getDouble(cStart);
    d.stopTime = row.getDouble(cStop);
    d.hash = static_cast<uint32_t>(row.getInt32(cHash));
    d.totalBytesIn = static_cast<uint64_t>(row.getInt64(cBytesIn));
    d.totalBytesOut = static_cast<uint64_t>(row.getInt64(cBytesOut));
    d.peakIn = static_cast<float>(row.getDouble(cPeakIn));
    d.peakOut = static_cast<float>(row.getDouble(cPeakOut));
    copyText(d.interfaceName, sizeof d.interfaceName, row.getString(cIfName));
    copyWide(d.interfaceDescription, std::size(d.interfaceDescription), row.getString(cIfDescription));
    copyText(d.sessionId, sizeof d.sessionId, row.getString(cSessionId));
    copyWide(d.connectionTypeDescription, std::size(d.connectionTypeDescription), row.getString(cTypeDescription));
    copyText(d.additionalInfo, sizeof d.additionalInfo, row.getString(cAdditionalInfo));
    copyText(d.deviceName, sizeof d.deviceName, row.getString(cDeviceName));
    return result;
}

}  // namespace

// SQLite sums the rows in the order the row query reads them, as doubles, so the figures are those
// of adding them up one by one.
std::unique_ptr<QXNetIfSessionData> QXNetSQLiteStorageFactory::aggregateInSql(const Conditions& c)
{
    // The binding below has to follow the same test as the inlining. A plain value, "%" included,
    // has no parameter left in the text; with ?5 gone the highest number is ?4, and binding the
    // fifth would be out of range. The numbers in the text keep the remaining slots in place when
    // others vanish.
    auto statement = m_connection->prepare(firstRowAndAggregateSql(c));
    // The patterns that are not in the text, and the times.
    if (!isPlainPattern(c.device))
        statement->setString(sDevice, c.device);
    if (!isPlainPattern(c.session))
        statement->setString(sSession, c.session);
    statement->setDouble(sFrom, c.from);
    statement->setDouble(sTo, c.to);
    if (!isPlainPattern(c.info))
        statement->setString(sInfo, c.info);
    auto row = statement->execute();
    if (!row->next())
        return nullptr;  // no first row
    // 18 + 1 = 19, so the count is column 19 and the summed duration column 26.
    constexpr int kSums = std::size(kSessionColumns) + 1;  // after SESSNAPNUM and the row's columns
    const int64_t count = row->getInt64(kSums);
    if (count <= 0)
        return nullptr;
    std::unique_ptr<QXNetIfSessionData> result = fromFirstRow(*row);
    QXNetIfSessionData& d = *result;
    d.totalBytesIn = static_cast<uint64_t>(row->getInt64(kSums + 1));
    d.totalBytesOut = static_cast<uint64_t>(row->getInt64(kSums + 2));
    d.peakIn = static_cast<float>(row->getDouble(kSums + 3));
    d.peakOut = static_cast<float>(row->getDouble(kSums + 4));
    // Each session weighs the same, however long it was: averages of 100, 200 and 600 give 300.
    d.averageSpeedIn = static_cast<float>(row->getDouble(kSums + 5) / static_cast<double>(count));
    d.averageSpeedOut = static_cast<float>(row->getDouble(kSums + 6) / static_cast<double>(count));
    // Not a real end time but the earliest start plus all durations. Sessions from 100 to 160 and
    // from 500 to 530 give 100 + 90 = 190, so stopTime - startTime is the total time connected.
    d.stopTime = d.startTime + row->getDouble(kSums + 7);
    row->close();
    return result;
}

// Byte counts whose sum leaves 64 bits wrap around here, where SQLite refuses the sum.
std::unique_ptr<QXNetIfSessionData> QXNetSQLiteStorageFactory::aggregateRowByRow(const Conditions& c)
{
    // This query has no ORDER BY, so the loop cannot take the first row it reads as the earliest
    // and compares start times and row numbers instead.
    auto statement = m_connection->prepare(statisticsSql(c.bySession));
    bindConditions(*statement, c);
    auto rows = statement->execute();
    std::unique_ptr<QXNetIfSessionData> result;
    double duration = 0;
    double averageIn = 0;
    double averageOut = 0;
    int count = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    float peakIn = 0;
    float peakOut = 0;
    int64_t firstNumber = 0;
    while (rows->next()) {
        const double start = rows->getDouble(cStart);
        const double stop = rows->getDouble(cStop);
        const int64_t number = rows->getInt64(cNumber);
        const auto rowPeakIn = static_cast<float>(rows->getDouble(cPeakIn));
        const auto rowPeakOut = static_cast<float>(rows->getDouble(cPeakOut));
        // The texts and the start come from the earliest row, as in the query above.
        if (!result || start < result->startTime || (start == result->startTime && number < firstNumber)) {
            result = fromFirstRow(*rows);
            firstNumber = number;
        }
        // The first row sets the peak instead of being compared with the initial 0, which matches
        // SQL's max.
        peakIn = count ? std::max(peakIn, rowPeakIn) : rowPeakIn;
        peakOut = count ? std::max(peakOut, rowPeakOut) : rowPeakOut;
        // Unsigned addition wraps modulo 2^64 by definition, while the signed form would be
        // undefined on overflow.
        bytesIn += static_cast<uint64_t>(rows->getInt64(cBytesIn));
        bytesOut += static_cast<uint64_t>(rows->getInt64(cBytesOut));
        averageIn += rows->getDouble(cAvgIn);
        averageOut += rows->getDouble(cAvgOut);
        duration += stop - start;
        ++count;
    }
    rows->close();
    // No matching row leaves the result null, which also keeps count from being 0 in the
    // divisions.
    if (result) {
        result->totalBytesIn = bytesIn;
        result->totalBytesOut = bytesOut;
        result->peakIn = peakIn;
        result->peakOut = peakOut;
        result->averageSpeedIn = static_cast<float>(averageIn / count);
        result->averageSpeedOut = static_cast<float>(averageOut / count);
        result->stopTime = result->startTime + duration;
    }
    return result;
}

std::unique_ptr<QXNetIfSessionData> QXNetSQLiteStorageFactory::getStatisticsWithConditions()
{
    // Copied and cleared before the query runs, so a query that throws does not pass its
    // conditions on to the next one. With no condition added, conditions() supplies the defaults
    // here.
    const Conditions c = conditions();
    m_conditions.reset();  // the next query starts from the defaults
    open();
    std::unique_ptr<QXNetIfSessionData> result;
    guarded([&] {
        try {
            result = aggregateInSql(c);
        } catch (int code) {
            // SQLITE_ERROR is a general code, not only the overflow. With another cause the second
            // query is expected to fail as well, and guarded reports that; other codes go straight
            // there.
            if (code != kError)
                throw;
            result = aggregateRowByRow(c);  // an integer overflow of a sum
        }
        return 0;
    });
    // Closes the connection only if no begin() is pending; otherwise the matching finish() does
    // it.
    if (m_useCount == 0)
        close();
    return result;
}

std::string QXNetStorageProvider::storagePath(const QString& userName, uid_t userId)
{
    // The name becomes part of a file name, so a slash, which could lead out of the data folder,
    // and a NUL, which would cut the path short, are refused.
    if (userName.isEmpty() || userName.contains(QLatin1Char('/')) || userName.contains(QChar(0)) ||
        userName == QLatin1String(".") || userName == QLatin1String("..")) {
        log(LOG_ERR, kLogDbAccess, "Fatal Storage Error!!! Invalid storage name");
        QX_THROW("Invalid storage name");
    }
    // User "user1" with uid 501 gets the file user1_501.qxnetdb in the daemon's data folder.
    const QString path = QStringLiteral("%1/%2_%3.%4")
                             .arg(corvilo::paths::daemonDataDir(), userName)
                             .arg(static_cast<int>(userId))
                             .arg(QStringLiteral("qxnetdb"));
    return QFile::encodeName(path).toStdString();
}

std::unique_ptr<QXNetAbstractStorageFactory> QXNetStorageProvider::getDefaultStorage(const std::string& path)
{
    return std::make_unique<QXNetSQLiteStorageFactory>(path);
}

std::unique_ptr<QXNetAbstractStorageFactory> QXNetStorageProvider::getDefaultStorage(const QString& userName,
                                                                                       uid_t userId)
{
    // Only the object is made here; the file is first touched when begin() or an operation opens
    // it.
    return std::make_unique<QXNetSQLiteStorageFactory>(storagePath(userName, userId));
}

}  // namespace qxnetmgr
