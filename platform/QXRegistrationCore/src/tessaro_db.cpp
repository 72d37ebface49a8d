#include "QXRegistrationCore/tessaro_db.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <limits>

namespace {

// sqlite is loaded with the first use: most programs that link this library never open a
// database, and need not load it at start.
#define TESSARO_SQLITE_FUNCTIONS(X) \
    X(bind_blob64) \
    X(bind_double) \
    X(bind_int64) \
    X(bind_null) \
    X(bind_parameter_count) \
    X(bind_text64) \
    X(busy_timeout) \
    X(changes) \
    X(clear_bindings) \
    X(close_v2) \
    X(column_blob) \
    X(column_bytes) \
    X(column_count) \
    X(column_double) \
    X(column_int) \
    X(column_int64) \
    X(column_name) \
    X(column_text) \
    X(column_type) \
    X(errmsg) \
    X(errstr) \
    X(exec) \
    X(finalize) \
    X(free) \
    X(get_autocommit) \
    X(last_insert_rowid) \
    X(mprintf) \
    X(open_v2) \
    X(prepare_v2) \
    X(reset) \
    X(step)

struct Sqlite {
#define TESSARO_SQLITE_POINTER(name) decltype(&::sqlite3_##name) name = nullptr;
    TESSARO_SQLITE_FUNCTIONS(TESSARO_SQLITE_POINTER)
#undef TESSARO_SQLITE_POINTER
    bool loaded = false;
};

Sqlite loadSqlite()
{
    Sqlite api;
    void* handle = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "tessaro_db: cannot load sqlite: %s\n", ::dlerror());
        return api;
    }
    bool all = true;
#define TESSARO_SQLITE_RESOLVE(name)                                                              \
    api.name = reinterpret_cast<decltype(api.name)>(::dlsym(handle, "sqlite3_" #name));        \
    all = all && api.name;
    TESSARO_SQLITE_FUNCTIONS(TESSARO_SQLITE_RESOLVE)
#undef TESSARO_SQLITE_RESOLVE
    if (!all)
        std::fprintf(stderr, "tessaro_db: the sqlite library lacks functions this program uses\n");
    api.loaded = all;
    return api;
}

const Sqlite& sqlite()
{
    static const Sqlite api = loadSqlite();
    if (!api.loaded)
        throw int(SQLITE_CANTOPEN);
    return api;
}

}  // namespace

namespace tessaro_db {
namespace detail {

struct Db {
    sqlite3* h = nullptr;
    ~Db() { sqlite().close_v2(h); }
};

struct Stmt {
    std::shared_ptr<Db> db;
    sqlite3_stmt* s = nullptr;
    uint64_t generation = 0;
    ~Stmt() { sqlite().finalize(s); }
};

namespace {

[[noreturn]] void misuse()
{
    throw int(SQLITE_MISUSE);
}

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
        const char conv = *p;
        if (!conv)
            misuse();
        if (next >= args.size())
            misuse();
        const FormatArg& a = args[next++];
        switch (conv) {
        case 'd':
        case 'i':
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
            if (auto s = std::get_if<const char*>(&a))
                out += mprintf(conversion + conv, *s);
            else
                misuse();
            break;
        default: misuse();
        }
    }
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
    return sqlite().bind_parameter_count(m_stmt->s);
}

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

void DBAbstractStatement::setBlob(int index, const void* bytes, size_t length)
{
    Param& p = slot(index);
    p.type = ParamType::Blob;
    if (bytes && length)
        p.bytes.assign(static_cast<const char*>(bytes), length);
}

ParamType DBAbstractStatement::parameterType(int index) const
{
    if (index < 0 || index >= parameterCount())
        throw int(SQLITE_RANGE);
    return static_cast<size_t>(index) < m_params.size() ? m_params[static_cast<size_t>(index)].type : ParamType::Null;
}

std::unique_ptr<SQLiteRecordSet> DBAbstractStatement::execute()
{
    sqlite3_stmt* s = m_stmt->s;
    sqlite().reset(s);
    sqlite().clear_bindings(s);
    ++m_stmt->generation;
    for (size_t i = 0; i < m_params.size(); ++i) {
        const Param& p = m_params[i];
        const int col = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        switch (p.type) {
        case ParamType::Double: rc = sqlite().bind_double(s, col, p.d); break;
        case ParamType::Int32:
        case ParamType::Int64: rc = sqlite().bind_int64(s, col, p.i); break;
        case ParamType::Null: rc = sqlite().bind_null(s, col); break;
        case ParamType::String:
            rc = sqlite().bind_text64(s, col, p.bytes.data(), p.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case ParamType::Blob:
            rc = sqlite().bind_blob64(s, col, p.bytes.data(), p.bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            throw rc;
    }
    return std::unique_ptr<SQLiteRecordSet>(new SQLiteRecordSet(m_stmt, m_stmt->generation));
}

int DBAbstractStatement::executeNonQuery()
{
    std::unique_ptr<SQLiteRecordSet> rs = execute();
    while (rs->next()) {
    }
    const int changes = sqlite().changes(m_stmt->db->h);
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

bool SQLiteRecordSet::isClosed() const
{
    return !m_stmt || m_stmt->generation != m_generation;
}

bool SQLiteRecordSet::next()
{
    if (isClosed() || m_done)
        return false;
    const int rc = sqlite().step(m_stmt->s);
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        return true;
    }
    m_onRow = false;
    m_done = true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite().reset(m_stmt->s);
    throw int(rc & 0xff);
}

void SQLiteRecordSet::close()
{
    if (!isClosed()) {
        sqlite().reset(m_stmt->s);
        ++m_stmt->generation;
    }
    m_stmt.reset();
    m_onRow = false;
}

void SQLiteRecordSet::checkRow(int column) const
{
    if (isClosed() || !m_onRow)
        throw int(SQLITE_MISUSE);
    if (column < 0 || column >= sqlite().column_count(m_stmt->s))
        throw int(SQLITE_RANGE);
}

int SQLiteRecordSet::columnCount() const
{
    return isClosed() ? 0 : sqlite().column_count(m_stmt->s);
}

std::string SQLiteRecordSet::columnName(int column) const
{
    if (isClosed())
        throw int(SQLITE_MISUSE);
    const char* n = sqlite().column_name(m_stmt->s, column);
    if (!n)
        throw int(SQLITE_RANGE);
    return n;
}

bool SQLiteRecordSet::isNull(int column) const
{
    checkRow(column);
    return sqlite().column_type(m_stmt->s, column) == SQLITE_NULL;
}

int32_t SQLiteRecordSet::getInt32(int column) const
{
    checkRow(column);
    return sqlite().column_int(m_stmt->s, column);
}

int64_t SQLiteRecordSet::getInt64(int column) const
{
    checkRow(column);
    return sqlite().column_int64(m_stmt->s, column);
}

double SQLiteRecordSet::getDouble(int column) const
{
    checkRow(column);
    return sqlite().column_double(m_stmt->s, column);
}

std::string SQLiteRecordSet::getString(int column) const
{
    checkRow(column);
    const auto* t = reinterpret_cast<const char*>(sqlite().column_text(m_stmt->s, column));
    const int n = sqlite().column_bytes(m_stmt->s, column);
    return t ? std::string(t, static_cast<size_t>(n)) : std::string();
}

std::vector<uint8_t> SQLiteRecordSet::getBlob(int column) const
{
    checkRow(column);
    const auto* b = static_cast<const uint8_t*>(sqlite().column_blob(m_stmt->s, column));
    const int n = sqlite().column_bytes(m_stmt->s, column);
    return b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
}

// ---- connection -----------------------------------------------------------------------------

namespace {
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
    close();
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    auto db = std::make_shared<detail::Db>();
    int rc = sqlite().open_v2(path.c_str(), &db->h, flags, nullptr);
    if (rc == SQLITE_OK && db->h) {
        sqlite().busy_timeout(db->h, kDefaultBusyTimeoutMs);
        // SQLite opens lazily: read the schema now so that a file that is no database fails here.
        rc = sqlite().exec(db->h, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        m_lastError = db->h ? sqlite().errmsg(db->h) : sqlite().errstr(rc);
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

sqlite3* SQLiteConnection::db() const
{
    if (!m_db)
        throw int(SQLITE_MISUSE);
    return m_db->h;
}

sqlite3* SQLiteConnection::nativeHandle() const
{
    return m_db ? m_db->h : nullptr;
}

std::unique_ptr<DBAbstractStatement> SQLiteConnection::prepare(const std::string& sql)
{
    sqlite3* h = db();
    auto s = std::make_shared<Stmt>();
    s->db = m_db;
    const int rc = sqlite().prepare_v2(h, sql.c_str(), static_cast<int>(sql.size()), &s->s, nullptr);
    if (rc != SQLITE_OK || !s->s) {
        m_lastError = rc != SQLITE_OK ? sqlite().errmsg(h) : "empty statement";
        throw int(rc != SQLITE_OK ? (rc & 0xff) : SQLITE_MISUSE);
    }
    return std::make_unique<Statement>(std::move(s));
}

int SQLiteConnection::executeNonQuerySql(const std::string& sql)
{
    sqlite3* h = db();
    char* err = nullptr;
    const int rc = sqlite().exec(h, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        m_lastError = err ? err : sqlite().errmsg(h);
        sqlite().free(err);
        throw int(rc & 0xff);
    }
    return sqlite().changes(h);
}

int32_t SQLiteConnection::executeInt32Sql(const std::string& sql)
{
    std::unique_ptr<DBAbstractStatement> st = prepare(sql);
    std::unique_ptr<SQLiteRecordSet> rs = st->execute();
    try {
        const int32_t v = rs->next() ? rs->getInt32(0) : 0;
        rs->close();
        return v;
    } catch (int) {
        m_lastError = sqlite().errmsg(db());
        throw;
    }
}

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
    if (m_db && !sqlite().get_autocommit(m_db->h))
        sqlite().exec(m_db->h, "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool SQLiteConnection::inTransaction() const
{
    return m_db && !sqlite().get_autocommit(m_db->h);
}

void SQLiteConnection::setBusyTimeout(int milliseconds)
{
    sqlite().busy_timeout(db(), milliseconds);
}

std::string SQLiteConnection::lastErrorMessage() const
{
    // While open, SQLite keeps the text of the connection's last failure itself.
    return m_db ? std::string(sqlite().errmsg(m_db->h)) : m_lastError;
}

int64_t SQLiteConnection::lastInsertRowId() const
{
    return sqlite().last_insert_rowid(db());
}

}  // namespace tessaro_db
