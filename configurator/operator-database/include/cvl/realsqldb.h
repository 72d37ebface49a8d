// The connection layer under every query of the operator database: the generic query operations
// (AbstractDB), the SQLite connection (RealSQLDB) that opens the file read-only and returns rows as
// "#"-joined text lines, and the error of this layer (DBException).
#pragma once

#include "cvl/modulutils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "corvilo/sqlite/sqlite.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cvl {

// A database error: Message is the database's text, ErrorNumber its code for a failed open, else 0.
class DBException : public RuntimeException {
public:
    explicit DBException(const QString& message, int errorNumber = 0);

    QString Message;
};

// Compiled selects of one connection that no record set reads, by their text, so that running
// a select again does not compile it again. The newest few are kept.
using StatementCache = corvilo::sqlite::StatementCache;

// The rows of one select, read forward. Its statement keeps the connection alive while it lives;
// it hands the statement back to the cache when it ends.
class RecordSet {
public:
    RecordSet(corvilo::sqlite::Statement statement, std::weak_ptr<StatementCache> cache = {}, std::string text = {});
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    bool eof() const { return m_eof; }
    // Moves to the next row; DBException when the database fails on the way.
    void moveNext();
    int fieldCount() const;
    // The text of field i (from 0) of the current row; NULL and out-of-range fields give "".
    QString fieldText(int i) const;
    // fieldText of every field of the row, joined by separator; afterField runs after each
    // field is read. Empty at the end.
    QString joinedFields(char16_t separator, void (*afterField)()) const;

private:
    void step();

    corvilo::sqlite::Statement m_statement;
    std::weak_ptr<StatementCache> m_cache;
    std::string m_text;
    bool m_eof = false;
};

class AbstractDB {
public:
    AbstractDB() = default;
    virtual ~AbstractDB() = default;
    AbstractDB(const AbstractDB&) = delete;
    AbstractDB& operator=(const AbstractDB&) = delete;

    // Base version: tells the user "this method should be overwritten!" and does nothing else.
    virtual void connect();
    // Runs the statement; DBException with the database's message when it reports an error.
    virtual void executeQuery(const QString& statement);
    // The first column of each row, rows with an empty first column left out.
    virtual QStringList selectQuery(const QString& statement);
    // lastResponse becomes the record set of the select; DBException when the select fails.
    virtual void selectQueryNoResult(const QString& statement);
    virtual void disconnect();
    virtual void createDB() {}
    virtual void dropDB() {}
    virtual bool existsDB() { return false; }
    virtual std::optional<QList<QVariantMap>> fieldsSchemas(const QString& /*table*/) { return std::nullopt; }
    virtual std::optional<QStringList> tableSchema() { return std::nullopt; }
    // "select <column> from <table>", with " where <whereColumn>=<whereValue>" when both are given.
    virtual QStringList getValuesFromTable(const QString& table, const QString& column, const QString& whereColumn,
                                           const QString& whereValue);
    // Every column of the first row, empty values included; empty when there is no row.
    virtual QStringList getRowFromTable(const QString& table, const QString& whereColumn, const QString& whereValue);
    virtual int getIndexOfColumnInTable(const QString& /*table*/, const QString& /*column*/) { return 0; }
    // "select <column> from <table>", with " where <whereClause>" when the clause is given.
    virtual QStringList getValuesFromTable(const QString& table, const QString& column, const QString& whereClause);

    std::shared_ptr<RecordSet> lastResponse;
    bool connected = false;
    std::shared_ptr<sqlite3> db;  // the open connection; none before connect and after disconnect
    QString db_name;

protected:
    corvilo::sqlite::Connection m_connection;  // what db points to

private:
    std::shared_ptr<StatementCache> m_statements;  // of db
};

class RealSQLDB : public AbstractDB {
public:
    // Keeps the four texts; does not connect.
    RealSQLDB(const QString& filePath, const QString& databaseName, const QString& userName, const QString& password);

    // Opens the file read-only (closing an open connection first), then runs the two "SET"
    // statements, whose failure is ignored. A failed open raises DBException with the
    // database's code (14: the file cannot be opened) and message.
    void connect() override;
    void disconnect() override;
    // Creates the file as an empty database; DBException on failure.
    void createDB() override;
    // Disconnects and deletes the file when it exists.
    void dropDB() override;
    bool existsDB() override;
    // The names of the tables; NilObjectException while not connected.
    std::optional<QStringList> tableSchema() override;

    // One line per row: the text of every field in select order joined by "#", empty lines kept.
    virtual QStringList getLinesFromTable(const QString& statement);

    QString db_filename;
    QString db_pass;
    QString db_user;
};

}  // namespace cvl
