#include "cvl/realsqldb.h"

#include "cvl/app.h"
#include "cvl/modulutils.h"
#include "cvl/yieldpoint.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <charconv>

#include <sqlite3.h>

namespace cvl {
namespace {

QString messageOf(sqlite3* handle)
{
    return QString::fromUtf8(sqlite3_errmsg(handle));
}

std::shared_ptr<sqlite3> adopt(sqlite3* handle)
{
    // close_v2 waits for record sets still open on the connection.
    return std::shared_ptr<sqlite3>(handle, [](sqlite3* h) { sqlite3_close_v2(h); });
}

}  // namespace

DBException::DBException(const QString& message, int errorNumber)
    : RuntimeException(message.toStdString(), errorNumber), Message(message)
{
}

// ---- StatementCache

StatementCache::~StatementCache()
{
    for (const auto& kept : m_kept)
        sqlite3_finalize(kept.second);
}

sqlite3_stmt* StatementCache::take(const QByteArray& text)
{
    for (auto it = m_kept.end(); it != m_kept.begin();) {
        --it;
        if (it->first == text) {
            sqlite3_stmt* statement = it->second;
            m_kept.erase(it);
            return statement;
        }
    }
    return nullptr;
}

void StatementCache::keep(const QByteArray& text, sqlite3_stmt* statement)
{
    sqlite3_reset(statement);
    if (m_kept.size() == kKept) {
        sqlite3_finalize(m_kept.front().second);
        m_kept.erase(m_kept.begin());
    }
    m_kept.emplace_back(text, statement);
}

// ---- RecordSet

RecordSet::RecordSet(std::shared_ptr<sqlite3> connection, sqlite3_stmt* statement, std::weak_ptr<StatementCache> cache,
                     QByteArray text)
    : m_connection(std::move(connection)), m_statement(statement), m_cache(std::move(cache)), m_text(std::move(text))
{
    try {
        step();
    } catch (...) {
        sqlite3_finalize(m_statement);
        throw;
    }
}

RecordSet::~RecordSet()
{
    if (const std::shared_ptr<StatementCache> cache = m_cache.lock())
        cache->keep(m_text, m_statement);
    else
        sqlite3_finalize(m_statement);
}

void RecordSet::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return;
    m_eof = true;
    if (rc != SQLITE_DONE)
        throw DBException(messageOf(m_connection.get()));
}

void RecordSet::moveNext()
{
    if (!m_eof)
        step();
}

int RecordSet::fieldCount() const { return sqlite3_column_count(m_statement); }

QString RecordSet::fieldText(int i) const
{
    if (m_eof || i < 0 || i >= fieldCount())
        return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, i));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, i));
}

QString RecordSet::joinedFields(char16_t separator, void (*afterField)()) const
{
    if (m_eof)
        return {};
    const int n = fieldCount();
    // Each field as bytes: integers written here as SQLite writes them, without its conversion.
    struct Piece {
        const char* bytes = nullptr;
        qsizetype size = 0;
    };
    constexpr int kDigits = 24;
    QVarLengthArray<Piece, 8> pieces(n);
    QVarLengthArray<char, 8 * kDigits> digits(qsizetype(n) * kDigits);
    qsizetype total = n > 0 ? n - 1 : 0;
    bool ascii = true;
    for (int i = 0; i < n; ++i) {
        Piece& piece = pieces[i];
        // The row's own value; read on this thread only (the connection has no mutex).
        sqlite3_value* value = sqlite3_column_value(m_statement, i);
        if (sqlite3_value_type(value) == SQLITE_INTEGER) {
            char* at = digits.data() + qsizetype(i) * kDigits;
            piece.bytes = at;
            piece.size = std::to_chars(at, at + kDigits, sqlite3_value_int64(value)).ptr - at;
        } else if ((piece.bytes = reinterpret_cast<const char*>(sqlite3_value_text(value)))) {
            piece.size = sqlite3_value_bytes(value);
            for (qsizetype k = 0; k < piece.size && ascii; ++k)
                ascii = static_cast<unsigned char>(piece.bytes[k]) < 0x80;
        }
        total += piece.size;
        afterField();
    }
    if (!ascii) {
        QString line;
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                line += QChar(separator);
            line += QString::fromUtf8(pieces[i].bytes, pieces[i].size);
        }
        return line;
    }
    // ASCII reads the same in UTF-16 byte for byte: one string, filled in place.
    QString line(total, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(line.data());
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            *out++ = separator;
        for (qsizetype k = 0; k < pieces[i].size; ++k)
            *out++ = static_cast<unsigned char>(pieces[i].bytes[k]);
    }
    return line;
}

// ---- AbstractDB

void AbstractDB::connect()
{
    App().hooks().showMessage(QStringLiteral("this method should be overwritten!"));
}

void AbstractDB::executeQuery(const QString& statement)
{
    if (!db)
        throw DBException(QStringLiteral("no open database"));
    char* error = nullptr;
    if (sqlite3_exec(db.get(), statement.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : messageOf(db.get());
        sqlite3_free(error);
        throw DBException(message);
    }
}

void AbstractDB::selectQueryNoResult(const QString& statement)
{
    if (!db)
        throw DBException(QStringLiteral("no open database"));
    if (!m_statements || m_statements->connection() != db.get())
        m_statements = std::make_shared<StatementCache>(db.get());
    const QByteArray sql = statement.toUtf8();
    sqlite3_stmt* prepared = m_statements->take(sql);
    if (!prepared) {
        if (sqlite3_prepare_v3(db.get(), sql.constData(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &prepared, nullptr) != SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw DBException(messageOf(db.get()));
        }
        if (!prepared)  // nothing but blanks or comments
            throw DBException(QStringLiteral("not a select statement"));
    }
    lastResponse = std::make_shared<RecordSet>(db, prepared, m_statements, sql);
}

QStringList AbstractDB::selectQuery(const QString& statement)
{
    selectQueryNoResult(statement);
    const std::shared_ptr<RecordSet> rows = lastResponse;
    QStringList result;
    while (!rows->eof()) {
        const QString first = rows->fieldText(0);
        if (!first.isEmpty())
            result.append(first);
        rows->moveNext();
        CooperativeThreads::yieldPoint();
    }
    return result;
}

void AbstractDB::disconnect()
{
    m_statements.reset();
    db.reset();
    connected = false;
}

QStringList AbstractDB::getValuesFromTable(const QString& table, const QString& column, const QString& whereColumn,
                                           const QString& whereValue)
{
    QString statement = QStringLiteral("select ") + column + QStringLiteral(" from ") + table;
    if (!whereColumn.isEmpty() && !whereValue.isEmpty())
        statement += QStringLiteral(" where ") + whereColumn + u'=' + whereValue;
    return selectQuery(statement);
}

QStringList AbstractDB::getValuesFromTable(const QString& table, const QString& column, const QString& whereClause)
{
    QString statement = QStringLiteral("select ") + column + QStringLiteral(" from ") + table;
    if (!whereClause.isEmpty())
        statement += QStringLiteral(" where ") + whereClause;
    return selectQuery(statement);
}

QStringList AbstractDB::getRowFromTable(const QString& table, const QString& whereColumn, const QString& whereValue)
{
    QString statement = QStringLiteral("select * from ") + table;
    if (!whereColumn.isEmpty() && !whereValue.isEmpty())
        statement += QStringLiteral(" where ") + whereColumn + u'=' + whereValue;
    selectQueryNoResult(statement);
    const std::shared_ptr<RecordSet> rows = lastResponse;
    QStringList result;
    if (!rows->eof()) {
        for (int i = 0; i < rows->fieldCount(); ++i)
            result.append(rows->fieldText(i));
    }
    return result;
}

// ---- RealSQLDB

RealSQLDB::RealSQLDB(const QString& filePath, const QString& databaseName, const QString& userName,
                     const QString& password)
    : db_filename(filePath), db_pass(password), db_user(userName)
{
    db_name = databaseName;
}

void RealSQLDB::connect()
{
    if (connected)
        db.reset();
    // The user name, password and database name mean nothing to SQLite.
    sqlite3* handle = nullptr;
    int rc = SQLITE_CANTOPEN;
    // One thread uses the connection at a time (the scheduler is cooperative): no mutex.
    if (!db_filename.isEmpty())
        rc = sqlite3_open_v2(QFile::encodeName(db_filename).constData(), &handle,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // A file that is no database shows at its first read: read the schema now.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const int code = handle ? sqlite3_errcode(handle) : rc;
        const QString message = handle ? messageOf(handle) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        db.reset();
        connected = false;
        throw DBException(message, code);
    }
    db = adopt(handle);
    for (const char* statement : {"SET NAMES utf8", "SET CHARACTER SET utf8"}) {
        try {
            executeQuery(QString::fromLatin1(statement));
        } catch (const DBException&) {
            // Statements of other database engines; SQLite rejects them, and that is fine.
        }
    }
    connected = true;
}

void RealSQLDB::disconnect() { AbstractDB::disconnect(); }

void RealSQLDB::createDB()
{
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(db_filename).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const QString message = handle ? messageOf(handle) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    if (rc != SQLITE_OK || db_filename.isEmpty())
        throw DBException(message);
}

void RealSQLDB::dropDB()
{
    if (!existsDB())
        return;
    disconnect();
    QFile::remove(db_filename);
}

bool RealSQLDB::existsDB() { return !db_filename.isEmpty() && QFileInfo::exists(db_filename); }

std::optional<QStringList> RealSQLDB::tableSchema()
{
    if (!db)
        throw NilObjectException("tableSchema: no table-schema record set");
    selectQueryNoResult(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"));
    const std::shared_ptr<RecordSet> rows = lastResponse;
    QStringList names;
    while (!rows->eof()) {
        const QString name = rows->fieldText(0);
        if (!name.isEmpty())
            names.append(name);
        rows->moveNext();
        CooperativeThreads::yieldPoint();
    }
    return names;
}

QStringList RealSQLDB::getLinesFromTable(const QString& statement)
{
    QStringList result;
    selectQueryNoResult(statement);
    const std::shared_ptr<RecordSet> rows = lastResponse;  // ours, whatever the next select does
    while (!rows->eof()) {
        result.append(rows->joinedFields(u'#', &CooperativeThreads::yieldPoint));
        rows->moveNext();
        CooperativeThreads::yieldPoint();
    }
    return result;
}

}  // namespace cvl
