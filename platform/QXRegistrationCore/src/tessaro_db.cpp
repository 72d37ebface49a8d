/*
 * Wraps SQLite in connections, prepared statements and record sets, and formats SQL text from
 * typed arguments. Failures are thrown as int SQLite result codes. A statement keeps its parameter
 * values itself and binds them at execute(), which returns a record set; the SQL runs only as
 * next() steps it. Statement and record sets share one Stmt, whose generation counter tells a
 * record set whether its run is still the current one.
 */
#include "QXRegistrationCore/tessaro_db.h"

#include "corvilo/sqlite/sqlite.h"

#include <cstring>
#include <limits>

namespace {

namespace sql = corvilo::sqlite;

// sqlite is loaded with the first use: most programs that link this library never open a
// database, and need not load it at start.
const sql::Api& sqlite()
{
    const sql::Api* api = sql::library();
    if (!api)
        throw int(SQLITE_CANTOPEN);
    return *api;
}

}  // namespace

namespace tessaro_db {
namespace detail {

struct Db {
    sql::Connection c;
};

// Shared by a statement and its record sets, so a record set can outlive the statement object. The
// generation moves on with each execute() and each close of a live record set.
struct Stmt {
    sql::Statement s;
    uint64_t generation = 0;
};

namespace {

[[noreturn]] void misuse()
{
    throw int(SQLITE_MISUSE);
}

// The value goes through C varargs, so its type must match the conversion exactly; formatSql()
// casts for that. The result is SQLite's memory and goes back through SQLite's free.
std::string mprintf(const std::string& conversion, auto value)
{
    char* s = sqlite().mprintf(conversion.c_str(), value);
    if (!s)
        throw int(SQLITE_NOMEM);
    std::string out(s);
    sqlite().free(s);
    return out;
}

}  // namespace

// Rebuilds each conversion from its flags, width and precision, adds the length that fits the
// stored argument, and lets SQLite format it. "%5d" with 42 becomes "%5lld" and yields "   42". A
// mismatch in type or number of arguments throws SQLITE_MISUSE. So does a "*" width, which ends up
// as an unknown conversion.
std::string formatSql(const char* format, const std::vector<FormatArg>& args)
{
    if (!format)
        misuse();
    std::string out;
    size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            continue;
        }
        std::string conversion = "%";
        // strchr also finds the terminating zero, so without the *p test a format ending here
        // would be read past its end.
        while (*p && std::strchr("-+ 0#!,", *p))
            conversion += *p++;
        while (*p >= '0' && *p <= '9')
            conversion += *p++;
        if (*p == '.') {
            conversion += *p++;
            while (*p >= '0' && *p <= '9')
                conversion += *p++;
        }
        while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 't')
            ++p;  // the argument's own type decides
        // Zero here means the format ended in the middle of a conversion, as in "50%".
        const char conv = *p;
        if (!conv)
            misuse();
        if (next >= args.size())
            misuse();
        const FormatArg& a = args[next++];
        switch (conv) {
        case 'd':
        case 'i':
            // An unsigned argument is printed with llu even for %d, so values above the signed
            // range do not turn negative.
            if (auto v = std::get_if<long long>(&a))
                out += mprintf(conversion + "lld", *v);
            else if (auto u = std::get_if<unsigned long long>(&a))
                out += mprintf(conversion + "llu", *u);
            else
                misuse();
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            // Negative values are printed as their 64-bit pattern: -1 with %x gives sixteen f
            // digits.
            if (auto v = std::get_if<long long>(&a))
                out += mprintf(conversion + "ll" + conv, static_cast<unsigned long long>(*v));
            else if (auto u = std::get_if<unsigned long long>(&a))
                out += mprintf(conversion + "ll" + conv, *u);
            else
                misuse();
            break;
        case 'c':
            if (auto v = std::get_if<long long>(&a))
                out += mprintf(conversion + 'c', static_cast<int>(*v));
            else if (auto u = std::get_if<unsigned long long>(&a))
                out += mprintf(conversion + 'c', static_cast<int>(*u));
            else
                misuse();
            break;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            // Integers are accepted and widened to double; beyond 2^53 they may be rounded.
            if (auto d = std::get_if<double>(&a))
                out += mprintf(conversion + conv, *d);
            else if (auto v = std::get_if<long long>(&a))
                out += mprintf(conversion + conv, static_cast<double>(*v));
            else if (auto u = std::get_if<unsigned long long>(&a))
                out += mprintf(conversion + conv, static_cast<double>(*u));
            else
                misuse();
            break;
        case 's':
        case 'q':
        case 'Q':
        case 'w':
            // %s inserts the text as it is. %q doubles single quotes (it's becomes it''s), %Q also
            // puts quotes around it, and %w doubles double quotes for identifiers.
            if (auto s = std::get_if<const char*>(&a))
                out += mprintf(conversion + conv, *s);
            else
                misuse();
            break;
        default: misuse();
        }
    }
    // Left-over arguments are an error too, not only missing ones.
    if (next != args.size())
        misuse();
    return out;
}

}  // namespace detail

using detail::Stmt;

// ---- statement ------------------------------------------------------------------------------

DBAbstractStatement::DBAbstractStatement(std::shared_ptr<Stmt> stmt) : m_stmt(std::move(stmt)) {}

DBAbstractStatement::~DBAbstractStatement() = default;

int DBAbstractStatement::parameterCount() const
{
    return m_stmt->s.parameterCount();
}

// Takes a zero-based index and grows m_params only as far as needed. The slot is reset first, so
// no bytes or number of an earlier value remain. The reference holds only until the next call,
// which may resize the vector.
DBAbstractStatement::Param& DBAbstractStatement::slot(int index)
{
    if (index < 0 || index >= parameterCount())
        throw int(SQLITE_RANGE);
    if (static_cast<size_t>(index) >= m_params.size())
        m_params.resize(static_cast<size_t>(index) + 1);
    Param& p = m_params[static_cast<size_t>(index)];
    p = Param{};
    return p;
}

void DBAbstractStatement::setDouble(int index, double value)
{
    Param& p = slot(index);
    p.type = ParamType::Double;
    p.d = value;
}

void DBAbstractStatement::setInt32(int index, int32_t value)
{
    Param& p = slot(index);
    p.type = ParamType::Int32;
    p.i = value;
}

void DBAbstractStatement::setInt64(int index, int64_t value)
{
    Param& p = slot(index);
    p.type = ParamType::Int64;
    p.i = value;
}

void DBAbstractStatement::setNull(int index)
{
    slot(index).type = ParamType::Null;
}

void DBAbstractStatement::setString(int index, const std::string& utf8)
{
    Param& p = slot(index);
    p.type = ParamType::String;
    p.bytes = utf8;
}

// A null pointer or zero length leaves the bytes empty, but the type is still Blob, not Null.
void DBAbstractStatement::setBlob(int index, const void* bytes, size_t length)
{
    Param& p = slot(index);
    p.type = ParamType::Blob;
    if (bytes && length)
        p.bytes.assign(static_cast<const char*>(bytes), length);
}

// An index beyond the slots set so far reads as Null, which agrees with execute(): it leaves such
// parameters at their cleared binding.
ParamType DBAbstractStatement::parameterType(int index) const
{
    if (index < 0 || index >= parameterCount())
        throw int(SQLITE_RANGE);
    return static_cast<size_t>(index) < m_params.size() ? m_params[static_cast<size_t>(index)].type : ParamType::Null;
}

// Does not step the statement, so errors in running the SQL come from next(). The values stay in
// m_params, and a further execute() binds them again.
std::unique_ptr<SQLiteRecordSet> DBAbstractStatement::execute()
{
    sql::Statement& s = m_stmt->s;
    // SQLite refuses to bind to a statement that is in the middle of a run, so the reset comes
    // first.
    s.reset();
    s.clearBindings();
    // From here on, record sets of earlier runs count as closed.
    ++m_stmt->generation;
    for (size_t i = 0; i < m_params.size(); ++i) {
        const Param& p = m_params[i];
        // SQLite numbers parameters from 1, this class from 0.
        const int col = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        switch (p.type) {
        case ParamType::Double: rc = s.bindDouble(col, p.d); break;
        case ParamType::Int32:
        case ParamType::Int64: rc = s.bindInt64(col, p.i); break;
        case ParamType::Null: rc = s.bindNull(col); break;
        case ParamType::String: rc = s.bindText(col, p.bytes); break;
        case ParamType::Blob: rc = s.bindBlob(col, p.bytes.data(), p.bytes.size()); break;
        }
        if (rc != SQLITE_OK)
            throw rc;
    }
    return std::unique_ptr<SQLiteRecordSet>(new SQLiteRecordSet(m_stmt, m_stmt->generation));
}

int DBAbstractStatement::executeNonQuery()
{
    std::unique_ptr<SQLiteRecordSet> rs = execute();
    // Stepping to the end is what carries out the statement; rows it returns are dropped.
    while (rs->next()) {
    }
    const int changes = m_stmt->s.changes();
    rs->close();
    return changes;
}

// ---- record set -----------------------------------------------------------------------------

SQLiteRecordSet::SQLiteRecordSet(std::shared_ptr<Stmt> stmt, uint64_t generation)
    : m_stmt(std::move(stmt)), m_generation(generation)
{
}

SQLiteRecordSet::~SQLiteRecordSet()
{
    close();
}

// If the first execute() gives generation 1 and the second 2, the first record set still holds 1
// and reads as closed.
bool SQLiteRecordSet::isClosed() const
{
    return !m_stmt || m_stmt->generation != m_generation;
}

bool SQLiteRecordSet::next()
{
    // Stepping again after the end would make SQLite start the statement anew, so m_done stops it.
    if (isClosed() || m_done)
        return false;
    const int rc = m_stmt->s.step();
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        return true;
    }
    m_onRow = false;
    m_done = true;
    if (rc == SQLITE_DONE)
        return false;
    m_stmt->s.reset();
    // Keeps the primary code only: 2067, a unique constraint failure, is thrown as 19,
    // SQLITE_CONSTRAINT.
    throw int(rc & 0xff);
}

void SQLiteRecordSet::close()
{
    // Only the record set of the current run may reset the statement; an outdated one would cut
    // off the newer run.
    if (!isClosed()) {
        m_stmt->s.reset();
        ++m_stmt->generation;
    }
    m_stmt.reset();
    m_onRow = false;
}

// Guards the value getters: SQLITE_MISUSE before the first next(), after the last row or once
// closed, SQLITE_RANGE for a bad column.
void SQLiteRecordSet::checkRow(int column) const
{
    if (isClosed() || !m_onRow)
        throw int(SQLITE_MISUSE);
    if (column < 0 || column >= m_stmt->s.columnCount())
        throw int(SQLITE_RANGE);
}

int SQLiteRecordSet::columnCount() const
{
    return isClosed() ? 0 : m_stmt->s.columnCount();
}

// Needs no current row, so names can be read before the first next().
std::string SQLiteRecordSet::columnName(int column) const
{
    if (isClosed())
        throw int(SQLITE_MISUSE);
    const char* n = m_stmt->s.columnName(column);
    if (!n)
        throw int(SQLITE_RANGE);
    return n;
}

// The way to tell NULL from a real 0 or empty string, which the getters return for both.
bool SQLiteRecordSet::isNull(int column) const
{
    checkRow(column);
    return m_stmt->s.columnType(column) == SQLITE_NULL;
}

int32_t SQLiteRecordSet::getInt32(int column) const
{
    checkRow(column);
    return m_stmt->s.columnInt(column);
}

int64_t SQLiteRecordSet::getInt64(int column) const
{
    checkRow(column);
    return m_stmt->s.columnInt64(column);
}

double SQLiteRecordSet::getDouble(int column) const
{
    checkRow(column);
    return m_stmt->s.columnDouble(column);
}

std::string SQLiteRecordSet::getString(int column) const
{
    checkRow(column);
    // Text before length: fetching the text may convert the value, and the byte count must be that
    // of the converted form. The explicit length keeps embedded zeros.
    const auto* t = m_stmt->s.columnText(column);
    const int n = m_stmt->s.columnBytes(column);
    return t ? std::string(t, static_cast<size_t>(n)) : std::string();
}

std::vector<uint8_t> SQLiteRecordSet::getBlob(int column) const
{
    checkRow(column);
    const auto* b = static_cast<const uint8_t*>(m_stmt->s.columnBlob(column));
    const int n = m_stmt->s.columnBytes(column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL; both become an empty
    // vector.
    return b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
}

// ---- connection -----------------------------------------------------------------------------

namespace {
// Supplies the public constructor that std::make_unique needs in prepare().
class Statement : public DBAbstractStatement {
public:
    explicit Statement(std::shared_ptr<Stmt> s) : DBAbstractStatement(std::move(s)) {}
};
}  // namespace

SQLiteConnection::~SQLiteConnection()
{
    close();
}

void SQLiteConnection::open(const std::string& path, const std::string& key)
{
    open(path, key, ReadWriteCreate);
}

void SQLiteConnection::open(const std::string& path, const std::string& /*key*/, OpenMode mode)
{
    // The former database is dropped first, so a failed open leaves the connection closed rather
    // than on the old file.
    close();
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    // Kept local until the file has proved readable; m_db is set only on success.
    auto db = std::make_shared<detail::Db>();
    int rc = db->c.open(path, flags);
    if (rc == SQLITE_OK) {
        // Set before the first read, so that a file locked by another process is waited for.
        db->c.setBusyTimeout(kDefaultBusyTimeoutMs);
        // SQLite opens lazily: read the schema now so that a file that is no database fails here.
        rc = db->c.exec("PRAGMA schema_version;");
    }
    if (rc != SQLITE_OK) {
        // Copied now because the handle goes away with the local db; lastErrorMessage() then
        // returns this text.
        m_lastError = db->c.errorMessage();
        throw int(rc & 0xff);
    }
    m_db = std::move(db);
    m_lastError.clear();
}

void SQLiteConnection::close()
{
    m_db.reset();
}

bool SQLiteConnection::isOpen() const
{
    return m_db != nullptr;
}

// Also called with its result ignored, as a check that throws SQLITE_MISUSE when the connection is
// closed.
sqlite3* SQLiteConnection::db() const
{
    if (!m_db)
        throw int(SQLITE_MISUSE);
    return m_db->c.handle();
}

// Unlike db(), gives null instead of throwing when closed.
sqlite3* SQLiteConnection::nativeHandle() const
{
    return m_db ? m_db->c.handle() : nullptr;
}

std::unique_ptr<DBAbstractStatement> SQLiteConnection::prepare(const std::string& sql)
{
    db();
    auto s = std::make_shared<Stmt>();
    int rc = SQLITE_OK;
    s->s = m_db->c.prepare(sql, &rc);
    // SQL made up only of blanks or comments compiles to no statement, yet with SQLITE_OK, so the
    // statement itself is tested too.
    if (rc != SQLITE_OK || !s->s) {
        m_lastError = rc != SQLITE_OK ? m_db->c.errorMessage() : "empty statement";
        throw int(rc != SQLITE_OK ? (rc & 0xff) : SQLITE_MISUSE);
    }
    return std::make_unique<Statement>(std::move(s));
}

int SQLiteConnection::executeNonQuerySql(const std::string& sql)
{
    db();
    const int rc = m_db->c.exec(sql.c_str(), &m_lastError);
    if (rc != SQLITE_OK)
        throw int(rc & 0xff);
    return m_db->c.changes();
}

// Gives 0 when there is no row, so a caller cannot tell that from a stored 0.
int32_t SQLiteConnection::executeInt32Sql(const std::string& sql)
{
    std::unique_ptr<DBAbstractStatement> st = prepare(sql);
    std::unique_ptr<SQLiteRecordSet> rs = st->execute();
    try {
        const int32_t v = rs->next() ? rs->getInt32(0) : 0;
        rs->close();
        return v;
    } catch (int) {
        // st and rs live outside the try block, so the message is saved before their destructors
        // touch the statement.
        db();
        m_lastError = m_db->c.errorMessage();
        throw;
    }
}

// IMMEDIATE takes the write lock now, so a conflict with another writer shows up here and not at a
// later write.
void SQLiteConnection::begin()
{
    executeNonQuerySql("BEGIN IMMEDIATE;");
}

void SQLiteConnection::commit()
{
    executeNonQuerySql("COMMIT;");
}

void SQLiteConnection::rollback()
{
    // SQLite ends the transaction itself after some errors, and ROLLBACK without one would fail.
    // The result is ignored, so a failing rollback does not hide the error that led to it.
    if (inTransaction())
        m_db->c.exec("ROLLBACK;");
}

bool SQLiteConnection::inTransaction() const
{
    return m_db && m_db->c.inTransaction();
}

// Applies to the current handle only; open() starts again with the default.
void SQLiteConnection::setBusyTimeout(int milliseconds)
{
    db();
    m_db->c.setBusyTimeout(milliseconds);
}

std::string SQLiteConnection::lastErrorMessage() const
{
    // While open, SQLite keeps the text of the connection's last failure itself.
    return m_db ? m_db->c.errorMessage() : m_lastError;
}

// SQLite reports 0 while this connection has inserted nothing yet.
int64_t SQLiteConnection::lastInsertRowId() const
{
    db();
    return m_db->c.lastInsertRowId();
}

}  // namespace tessaro_db
