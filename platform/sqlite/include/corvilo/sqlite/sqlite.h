// SQLite for every database of the system: the library loaded at its first use, a connection
// and a compiled statement that clean up after themselves, and a cache of compiled statements.
//
// The calls return SQLite's result codes (SQLITE_OK, SQLITE_ROW, SQLITE_DONE or the failure's
// code); errorMessage() gives SQLite's text for a failed call. Nothing here throws.
//
// libsqlite3 is loaded with dlopen at the first open: a program that never opens a database does
// not map it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvilo::sqlite {

// The functions of libsqlite3 this system calls.
#define CORVILO_SQLITE_FUNCTIONS(X) \
    X(bind_blob64)                  \
    X(bind_double)                  \
    X(bind_int64)                   \
    X(bind_null)                    \
    X(bind_parameter_count)         \
    X(bind_text64)                  \
    X(busy_timeout)                 \
    X(changes)                      \
    X(clear_bindings)               \
    X(close_v2)                     \
    X(column_blob)                  \
    X(column_bytes)                 \
    X(column_count)                 \
    X(column_double)                \
    X(column_int)                   \
    X(column_int64)                 \
    X(column_name)                  \
    X(column_text)                  \
    X(column_type)                  \
    X(column_value)                 \
    X(errcode)                      \
    X(errmsg)                       \
    X(errstr)                       \
    X(exec)                         \
    X(finalize)                     \
    X(free)                         \
    X(get_autocommit)               \
    X(last_insert_rowid)            \
    X(mprintf)                      \
    X(open_v2)                      \
    X(prepare_v3)                   \
    X(reset)                        \
    X(step)                         \
    X(value_bytes)                  \
    X(value_int64)                  \
    X(value_text)                   \
    X(value_type)

struct Api {
#define CORVILO_SQLITE_POINTER(name) decltype(&::sqlite3_##name) name = nullptr;
    CORVILO_SQLITE_FUNCTIONS(CORVILO_SQLITE_POINTER)
#undef CORVILO_SQLITE_POINTER
};

// The loaded library; null when it cannot be loaded or lacks a function (said once on stderr).
const Api* library();
// SQLite's text for a result code.
std::string errorText(int code);

class Connection;

// One compiled statement. It keeps its connection open while it lives and finalizes itself.
// Parameters and columns are numbered as SQLite numbers them: parameters from 1, columns from 0.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept { swap(other); }
    Statement& operator=(Statement&& other) noexcept
    {
        Statement(std::move(other)).swap(*this);
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }
    sqlite3* connection() const { return m_db.get(); }
    // The text of the connection's last failure.
    std::string errorMessage() const { return m_api->errmsg(m_db.get()); }

    int parameterCount() const { return m_api->bind_parameter_count(m_stmt); }
    int bindNull(int index) { return m_api->bind_null(m_stmt, index); }
    int bindInt64(int index, int64_t value) { return m_api->bind_int64(m_stmt, index, value); }
    int bindDouble(int index, double value) { return m_api->bind_double(m_stmt, index, value); }
    // The bytes are copied.
    int bindText(int index, std::string_view utf8)
    {
        return m_api->bind_text64(m_stmt, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int bindBlob(int index, const void* bytes, size_t length)
    {
        return m_api->bind_blob64(m_stmt, index, bytes, length, SQLITE_TRANSIENT);
    }
    int clearBindings() { return m_api->clear_bindings(m_stmt); }

    // SQLITE_ROW with a row to read, SQLITE_DONE at the end, else the failure's code.
    int step() { return m_api->step(m_stmt); }
    // Back to the start; the bindings stay.
    int reset() { return m_api->reset(m_stmt); }
    // The rows changed by the connection's last finished statement.
    int changes() const { return m_api->changes(m_db.get()); }

    int columnCount() const { return m_api->column_count(m_stmt); }
    const char* columnName(int column) const { return m_api->column_name(m_stmt, column); }
    int columnType(int column) const { return m_api->column_type(m_stmt, column); }
    int columnInt(int column) const { return m_api->column_int(m_stmt, column); }
    int64_t columnInt64(int column) const { return m_api->column_int64(m_stmt, column); }
    double columnDouble(int column) const { return m_api->column_double(m_stmt, column); }
    // Null for NULL; the text runs for columnBytes bytes and may hold NUL bytes.
    const char* columnText(int column) const
    {
        return reinterpret_cast<const char*>(m_api->column_text(m_stmt, column));
    }
    const void* columnBlob(int column) const { return m_api->column_blob(m_stmt, column); }
    // The size of the text or blob read last from that column.
    int columnBytes(int column) const { return m_api->column_bytes(m_stmt, column); }

    // The row's own value, read once: its type, and its integer or text without a conversion
    // kept in the row.
    sqlite3_value* columnValue(int column) const { return m_api->column_value(m_stmt, column); }
    int valueType(sqlite3_value* value) const { return m_api->value_type(value); }
    int64_t valueInt64(sqlite3_value* value) const { return m_api->value_int64(value); }
    const char* valueText(sqlite3_value* value) const
    {
        return reinterpret_cast<const char*>(m_api->value_text(value));
    }
    int valueBytes(sqlite3_value* value) const { return m_api->value_bytes(value); }

    void swap(Statement& other) noexcept
    {
        std::swap(m_api, other.m_api);
        m_db.swap(other.m_db);
        std::swap(m_stmt, other.m_stmt);
    }

private:
    friend class Connection;
    friend class StatementCache;
    static Statement prepare(const Api& api, const std::shared_ptr<sqlite3>& db, std::string_view sql,
                             unsigned flags, int* rc);

    const Api* m_api = nullptr;
    std::shared_ptr<sqlite3> m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// One connection to a database file. Closing it (or destroying it) lets go of the file once the
// last of its statements is gone.
class Connection {
public:
    Connection() = default;
    ~Connection() = default;
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the file with SQLite's open flags (closing an open connection first). On a failure
    // the connection stays closed, the code is returned (SQLITE_CANTOPEN when the library cannot
    // be loaded), and errorCode() and errorMessage() tell what SQLite said.
    int open(const std::string& path, int flags);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db.get(); }
    // The handle, kept open while the pointer lives.
    const std::shared_ptr<sqlite3>& shared() const { return m_db; }
    const Api* api() const { return m_api; }

    // Runs SQL text as it stands (one or more statements). With a failure, *error (when given)
    // is the text SQLite gave for it.
    int exec(const char* sql, std::string* error = nullptr);
    // Compiles one statement (flags: SQLITE_PREPARE_*). *rc is SQLITE_OK with an empty
    // statement when the text holds only blanks or comments. Needs an open connection.
    Statement prepare(std::string_view sql, int* rc, unsigned flags = 0);

    int changes() const { return m_api->changes(m_db.get()); }
    int64_t lastInsertRowId() const { return m_api->last_insert_rowid(m_db.get()); }
    bool inTransaction() const { return m_db && !m_api->get_autocommit(m_db.get()); }
    int setBusyTimeout(int milliseconds) { return m_api->busy_timeout(m_db.get(), milliseconds); }

    // While open, SQLite's code and text of the last failure on the connection; while closed,
    // those of the failed open (SQLITE_OK and "" when none failed).
    int errorCode() const;
    std::string errorMessage() const;

private:
    const Api* m_api = nullptr;
    std::shared_ptr<sqlite3> m_db;
    int m_openCode = SQLITE_OK;
    std::string m_openError;
};

// Compiled statements of one connection that nobody runs, by their text, so that running the
// same SQL again does not compile it again. The newest few are kept; a statement taken out is no
// longer kept, so one being read is never handed out twice.
class StatementCache {
public:
    static constexpr size_t kDefaultCapacity = 8;

    explicit StatementCache(const Connection& connection, size_t capacity = kDefaultCapacity);
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3* connection() const { return m_db.get(); }
    // The statement of that text at its start: a kept one, else one compiled now for reuse.
    // On a failure the statement is empty and *rc the code (SQLITE_OK when the text holds no
    // statement); the connection's errorMessage() gives the text.
    Statement take(std::string_view sql, int* rc);
    // A kept statement of that text, no longer kept; empty when there is none.
    Statement takeKept(std::string_view sql);
    // Keeps the statement, reset to its start, under its text; the oldest goes beyond capacity.
    void keep(std::string sql, Statement statement);
    size_t size() const { return m_kept.size(); }

private:
    const Api* m_api;
    std::shared_ptr<sqlite3> m_db;
    size_t m_capacity;
    std::vector<std::pair<std::string, Statement>> m_kept;  // oldest first
};

}  // namespace corvilo::sqlite
