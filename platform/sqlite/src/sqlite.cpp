/*
 * Reaches SQLite through a table of function pointers that is filled once, at the first call of
 * library(). Connection::open takes that table and opens the database; statements and caches made
 * from the connection use the same table and share ownership of the handle. The handle is
 * therefore closed only when the last of these owners lets go, not necessarily at
 * Connection::close. exec and prepare use the table without a check, so open must have set it
 * first.
 */
#include "corvilo/sqlite/sqlite.h"

#include <cstdio>
#include <dlfcn.h>

namespace corvilo::sqlite {
namespace {

Api loadLibrary(bool* loaded)
{
    Api api;
    *loaded = false;
    // The handle is not closed afterwards, because the pointers in the returned table lead into
    // the library.
    void* handle = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "sqlite: cannot load the library: %s\n", ::dlerror());
        return api;
    }
    bool all = true;
// For a listed name such as errstr this looks up "sqlite3_errstr". One missing symbol turns all
// false for good, yet the remaining names are still looked up.
#define CORVILO_SQLITE_RESOLVE(name)                                                           \
    api.name = reinterpret_cast<decltype(api.name)>(::dlsym(handle, "sqlite3_" #name));     \
    all = all && api.name;
    CORVILO_SQLITE_FUNCTIONS(CORVILO_SQLITE_RESOLVE)
#undef CORVILO_SQLITE_RESOLVE
    if (!all)
        std::fprintf(stderr, "sqlite: the library lacks functions this program uses\n");
    *loaded = all;
    return api;
}

}  // namespace

const Api* library()
{
    // Must precede api, whose initializer writes to it. The initializer runs once per process, so
    // a failed load is not tried again.
    static bool loaded = false;
    static const Api api = loadLibrary(&loaded);
    return loaded ? &api : nullptr;
}

std::string errorText(int code)
{
    const Api* api = library();
    return api ? api->errstr(code) : "cannot load the sqlite library";
}

// ---- Statement

Statement::~Statement()
{
    // Runs before the members are destroyed, so m_db still holds the connection here.
    if (m_stmt)
        m_api->finalize(m_stmt);
}

Statement Statement::prepare(const Api& api, const std::shared_ptr<sqlite3>& db, std::string_view sql,
                             unsigned flags, int* rc)
{
    Statement s;
    sqlite3_stmt* raw = nullptr;
    *rc = api.prepare_v3(db.get(), sql.data(), static_cast<int>(sql.size()), flags, &raw, nullptr);
    if (*rc != SQLITE_OK) {
        api.finalize(raw);
        return s;
    }
    // Blank or comment-only SQL gives SQLITE_OK with a null statement, so callers must check the
    // returned statement as well as rc.
    if (raw) {
        s.m_api = &api;
        s.m_db = db;
        s.m_stmt = raw;
    }
    return s;
}

// ---- Connection

int Connection::open(const std::string& path, int flags)
{
    // The previous connection is given up even if the new open fails.
    close();
    const Api* api = library();
    if (!api) {
        m_openCode = SQLITE_CANTOPEN;
        m_openError = "cannot load the sqlite library";
        return m_openCode;
    }
    m_api = api;
    sqlite3* handle = nullptr;
    const int rc = api->open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. Its code and text must be
        // copied before close_v2 frees it.
        m_openCode = handle ? api->errcode(handle) : rc;
        m_openError = handle ? api->errmsg(handle) : api->errstr(rc);
        api->close_v2(handle);
        return rc;
    }
    // close_v2 lets go of the file once the connection's last statement is finalized.
    m_db = std::shared_ptr<sqlite3>(handle, [api](sqlite3* h) { api->close_v2(h); });
    m_openCode = SQLITE_OK;
    m_openError.clear();
    return rc;
}

void Connection::close()
{
    m_db.reset();
}

int Connection::exec(const char* sql, std::string* error)
{
    char* text = nullptr;
    const int rc = m_api->exec(m_db.get(), sql, nullptr, nullptr, error ? &text : nullptr);
    if (error) {
        // On success *error keeps its old content.
        if (rc != SQLITE_OK)
            *error = text ? text : m_api->errmsg(m_db.get());
        m_api->free(text);
    }
    return rc;
}

Statement Connection::prepare(std::string_view sql, int* rc, unsigned flags)
{
    return Statement::prepare(*m_api, m_db, sql, flags, rc);
}

int Connection::errorCode() const
{
    return m_db ? m_api->errcode(m_db.get()) : m_openCode;
}

std::string Connection::errorMessage() const
{
    return m_db ? std::string(m_api->errmsg(m_db.get())) : m_openError;
}

// ---- StatementCache

StatementCache::StatementCache(const Connection& connection, size_t capacity)
    : m_api(connection.api()), m_db(connection.shared()), m_capacity(capacity)
{
}

Statement StatementCache::takeKept(std::string_view sql)
{
    // Searches from the back, so the newest of several statements with equal text is found first.
    for (auto it = m_kept.end(); it != m_kept.begin();) {
        --it;
        if (it->first == sql) {
            Statement s = std::move(it->second);
            m_kept.erase(it);
            return s;
        }
    }
    return {};
}

Statement StatementCache::take(std::string_view sql, int* rc)
{
    *rc = SQLITE_OK;
    if (Statement kept = takeKept(sql))
        return kept;
    return Statement::prepare(*m_api, m_db, sql, SQLITE_PREPARE_PERSISTENT, rc);
}

void StatementCache::keep(std::string sql, Statement statement)
{
    // The capacity check also keeps the erase below from running on an empty list.
    if (!statement || m_capacity == 0)
        return;
    // A reset keeps the bindings, so whoever takes the statement next must bind its parameters
    // anew.
    statement.reset();
    // The oldest is at the front: with capacity 2, keeping C in [A, B] leaves [B, C].
    if (m_kept.size() >= m_capacity)
        m_kept.erase(m_kept.begin());
    m_kept.emplace_back(std::move(sql), std::move(statement));
}

}  // namespace corvilo::sqlite
