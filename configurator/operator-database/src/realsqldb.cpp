#include "cvl/realsqldb.h"

#include "cvl/app.h"
#include "cvl/modulutils.h"
#include "cvl/yieldpoint.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <charconv>
#include <string_view>

namespace cvl {

DBException::DBException(const QString& message, int errorNumber)
    : RuntimeException(message.toStdString(), errorNumber), Message(message)
{
}

// ---- RecordSet

RecordSet::RecordSet(corvilo::sqlite::Statement statement, std::weak_ptr<StatementCache> cache, std::string text)
    : m_statement(std::move(statement)), m_cache(std::move(cache)), m_text(std::move(text))
{
    step();  // a failure finalizes the statement with the members
}

RecordSet::~RecordSet()
{
    if (const std::shared_ptr<StatementCache> cache = m_cache.lock())
        cache->keep(std::move(m_text), std::move(m_statement));
}

void RecordSet::step()
{
    const int rc = m_statement.step();
    if (rc == SQLITE_ROW)
        return;
    m_eof = true;
    if (rc != SQLITE_DONE)
        throw DBException(QString::fromStdString(m_statement.errorMessage()));
}

void RecordSet::moveNext()
{
    if (!m_eof)
        step();
}

int RecordSet::fieldCount() const { return m_statement.columnCount(); }

QString RecordSet::fieldText(int i) const
{
    if (m_eof || i < 0 || i >= fieldCount())
        return {};
    const char* bytes = m_statement.columnText(i);
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, m_statement.columnBytes(i));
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
        sqlite3_value* value = m_statement.columnValue(i);
        if (m_statement.valueType(value) == SQLITE_INTEGER) {
            char* at = digits.data() + qsizetype(i) * kDigits;
            piece.bytes = at;
            piece.size = std::to_chars(at, at + kDigits, m_statement.valueInt64(value)).ptr - at;
        } else if ((piece.bytes = m_statement.valueText(value))) {
            piece.size = m_statement.valueBytes(value);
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
    std::string error;
    if (m_connection.exec(statement.toUtf8().constData(), &error) != SQLITE_OK)
        throw DBException(QString::fromStdString(error));
}

void AbstractDB::selectQueryNoResult(const QString& statement)
{
    if (!db)
        throw DBException(QStringLiteral("no open database"));
    if (!m_statements || m_statements->connection() != db.get())
        m_statements = std::make_shared<StatementCache>(m_connection);
    const QByteArray sql = statement.toUtf8();
    const std::string_view text(sql.constData(), size_t(sql.size()));
    int rc = SQLITE_OK;
    corvilo::sqlite::Statement prepared = m_statements->take(text, &rc);
    if (rc != SQLITE_OK)
        throw DBException(QString::fromStdString(m_connection.errorMessage()));
    if (!prepared)  // nothing but blanks or comments
        throw DBException(QStringLiteral("not a select statement"));
    lastResponse = std::make_shared<RecordSet>(std::move(prepared), m_statements, std::string(text));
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
    m_connection.close();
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
    if (connected) {
        db.reset();
        m_connection.close();
    }
    // The user name, password and database name mean nothing to SQLite.
    int rc = SQLITE_CANTOPEN;
    // One thread uses the connection at a time (the scheduler is cooperative): no mutex.
    if (!db_filename.isEmpty())
        rc = m_connection.open(QFile::encodeName(db_filename).toStdString(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    // A file that is no database shows at its first read: read the schema now.
    if (rc == SQLITE_OK)
        rc = m_connection.exec("SELECT count(*) FROM sqlite_master");
    if (rc != SQLITE_OK) {
        const bool tried = !db_filename.isEmpty();
        const int code = tried ? m_connection.errorCode() : rc;
        const QString message =
            QString::fromStdString(tried ? m_connection.errorMessage() : corvilo::sqlite::errorText(rc));
        m_connection.close();
        db.reset();
        connected = false;
        throw DBException(message, code);
    }
    db = m_connection.shared();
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
    corvilo::sqlite::Connection file;
    const int rc = file.open(QFile::encodeName(db_filename).toStdString(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const QString message = QString::fromStdString(file.errorMessage());
    file.close();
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
