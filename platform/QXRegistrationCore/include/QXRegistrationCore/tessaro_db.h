// A thin RAII layer over the sqlite3 C API: connections, prepared statements with "?"
// placeholders, record sets, transactions.
//
// Failures are thrown as the integer SQLite result code (`throw int`): SQLITE_CANTOPEN (14)
// or SQLITE_NOTADB (26) when a file cannot be opened, SQLITE_BUSY (5) when the busy time-out
// ran out, SQLITE_MISUSE (21) for a misused call, SQLITE_RANGE (25) for a bad index.
// lastErrorMessage() gives SQLite's text for the last failure.
//
// Statements and record sets keep what they need alive, so they may be destroyed in any order
// relative to their connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaro_db {

class SQLiteRecordSet;

namespace detail {
struct Db;
struct Stmt;

// One argument of the printf-style queries.
using FormatArg = std::variant<long long, unsigned long long, double, const char*>;

template <typename T> FormatArg toFormatArg(const T& v)
{
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return FormatArg(static_cast<long long>(v));
    else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>)
        return FormatArg(static_cast<long long>(v));
    else if constexpr (std::is_integral_v<U>)
        return FormatArg(static_cast<unsigned long long>(v));
    else if constexpr (std::is_enum_v<U>)
        return FormatArg(static_cast<long long>(v));
    else if constexpr (std::is_floating_point_v<U>)
        return FormatArg(static_cast<double>(v));
    else if constexpr (std::is_convertible_v<U, const char*>)
        return FormatArg(static_cast<const char*>(v));
    else
        static_assert(sizeof(U) == 0, "format arguments are numbers or C strings");
}

// Formats SQL the way sqlite3_mprintf does (%d %i %u %x %ld %lld %lu %f %g %e %c %s %q %Q %w %%,
// flags, width and precision), but reads each argument by its real type, so a length modifier
// that does not match the argument cannot read the wrong bytes. Throws SQLITE_MISUSE for an
// unknown conversion, a missing or surplus argument, or a text given for a number.
std::string formatSql(const char* format, const std::vector<FormatArg>& args);
}  // namespace detail

// A statement's parameter; type codes as stored by the statement.
enum class ParamType { Blob = 0, Double = 1, Int32 = 2, Int64 = 3, Null = 4, String = 5 };

class DBAbstractStatement {
public:
    virtual ~DBAbstractStatement();
    DBAbstractStatement(const DBAbstractStatement&) = delete;
    DBAbstractStatement& operator=(const DBAbstractStatement&) = delete;

    // Parameters by 0-based index; each setter replaces the value at its index.
    void setDouble(int index, double value);
    void setInt32(int index, int32_t value);
    void setInt64(int index, int64_t value);
    void setNull(int index);
    void setString(int index, const std::string& utf8);
    void setBlob(int index, const void* bytes, size_t length);
    ParamType parameterType(int index) const;
    int parameterCount() const;  // the number of "?" in the SQL

    // Binds the parameters (unset ones are NULL) and starts the statement; the record set
    // steps it. A new execute resets the statement and ends the previous record set.
    std::unique_ptr<SQLiteRecordSet> execute();
    // Runs the statement to its end; returns the number of rows changed.
    int executeNonQuery();

protected:
    explicit DBAbstractStatement(std::shared_ptr<detail::Stmt> stmt);

private:
    friend class SQLiteConnection;
    struct Param {
        ParamType type = ParamType::Null;
        int64_t i = 0;
        double d = 0;
        std::string bytes;
    };
    Param& slot(int index);
    std::shared_ptr<detail::Stmt> m_stmt;
    std::vector<Param> m_params;
};

class SQLiteRecordSet {
public:
    ~SQLiteRecordSet();
    SQLiteRecordSet(const SQLiteRecordSet&) = delete;
    SQLiteRecordSet& operator=(const SQLiteRecordSet&) = delete;

    // Moves to the next row (the first on the first call); false at the end.
    bool next();
    // Ends the reading; the statement can be executed again.
    void close();
    bool isClosed() const;

    int columnCount() const;
    std::string columnName(int column) const;
    bool isNull(int column) const;
    int32_t getInt32(int column) const;
    int64_t getInt64(int column) const;
    double getDouble(int column) const;
    // UTF-8 text with its stored length (it may hold NUL bytes).
    std::string getString(int column) const;
    std::vector<uint8_t> getBlob(int column) const;

private:
    friend class DBAbstractStatement;
    SQLiteRecordSet(std::shared_ptr<detail::Stmt> stmt, uint64_t generation);
    void checkRow(int column) const;
    std::shared_ptr<detail::Stmt> m_stmt;
    uint64_t m_generation;
    bool m_onRow = false;
    bool m_done = false;
};

class DBAbstractConnection {
public:
    virtual ~DBAbstractConnection() = default;

    // Opens (or creates) the database file. Throws the SQLite code when it cannot be opened.
    virtual void open(const std::string& path, const std::string& key) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Prepares one statement with "?" placeholders. Throws on an SQL error.
    virtual std::unique_ptr<DBAbstractStatement> prepare(const std::string& sql) = 0;

    // printf-style SQL (see detail::formatSql). Put only numbers into the SQL text this way;
    // text from outside goes through a prepared statement's parameters (or, if it must, %q/%Q,
    // never %s).
    template <typename... Args> int executeNonQuery(const char* format, const Args&... args)
    {
        return executeNonQuerySql(detail::formatSql(format, {detail::toFormatArg(args)...}));
    }
    // The first column of the first row as a 32-bit integer (0 when there is no row).
    template <typename... Args> int32_t executeInt32(const char* format, const Args&... args)
    {
        return executeInt32Sql(detail::formatSql(format, {detail::toFormatArg(args)...}));
    }

    // Runs SQL text as it stands (one or more statements); returns rows changed.
    virtual int executeNonQuerySql(const std::string& sql) = 0;
    virtual int32_t executeInt32Sql(const std::string& sql) = 0;

    virtual void begin() = 0;     // "BEGIN IMMEDIATE" (takes the write lock at once)
    virtual void commit() = 0;
    virtual void rollback() = 0;  // never throws
    virtual bool inTransaction() const = 0;
    virtual void setBusyTimeout(int milliseconds) = 0;
    virtual std::string lastErrorMessage() const = 0;
};

class SQLiteConnection : public DBAbstractConnection {
public:
    enum OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    SQLiteConnection() = default;
    ~SQLiteConnection() override;

    // The key is accepted for callers that name one and then ignored: this SQLite has no
    // encryption, the file is stored in the clear and protected only by its file mode.
    void open(const std::string& path, const std::string& key) override;
    void open(const std::string& path, const std::string& key, OpenMode mode);
    void close() override;
    bool isOpen() const override;
    std::unique_ptr<DBAbstractStatement> prepare(const std::string& sql) override;
    int executeNonQuerySql(const std::string& sql) override;
    int32_t executeInt32Sql(const std::string& sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    void setBusyTimeout(int milliseconds) override;
    std::string lastErrorMessage() const override;
    int64_t lastInsertRowId() const;
    sqlite3* nativeHandle() const;

private:
    sqlite3* db() const;  // throws SQLITE_MISUSE when closed
    std::shared_ptr<detail::Db> m_db;
    std::string m_lastError;
};

// Rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(DBAbstractConnection& c) : m_c(c) { m_c.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_c.rollback();
    }
    void commit()
    {
        m_c.commit();
        m_done = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    DBAbstractConnection& m_c;
    bool m_done = false;
};

template <typename C> class DataSource {
public:
    // A new, unopened connection owned by the caller.
    static std::unique_ptr<C> getConnection() { return std::make_unique<C>(); }
};

}  // namespace tessaro_db
