// Stand-in of the operator database until the database layer is built: the connection opens
// the file read-only and reads its schema; the communicator knows no countries.
#pragma once

#include "cvl/modulutils.h"

#include <QList>
#include <QString>

#include <memory>

struct sqlite3;

namespace cvl {

// An error of the database layer: the database's error code and message.
class DBException : public RuntimeException {
public:
    DBException(int code, const QString& message) : RuntimeException(message.toStdString(), code) {}
};

class RealSQLDB {
public:
    // Keeps the four values; nothing is opened yet.
    RealSQLDB(const QString& file, const QString& databaseName, const QString& user, const QString& password);
    ~RealSQLDB();
    RealSQLDB(const RealSQLDB&) = delete;
    RealSQLDB& operator=(const RealSQLDB&) = delete;

    // Opens the file read-only and reads its schema; DBException(code, message) on failure.
    void connect();
    bool isConnected() const { return m_db != nullptr; }

    QString db_filename;

private:
    QString m_databaseName;
    QString m_user;
    QString m_password;
    sqlite3* m_db = nullptr;
};

struct Country {
    QString shortName;
};

class DBCommunicator {
public:
    explicit DBCommunicator(std::shared_ptr<RealSQLDB> db) : m_db(std::move(db)) {}
    QList<Country> getAllCountriesWithNotEmptyOperators() const { return {}; }

private:
    std::shared_ptr<RealSQLDB> m_db;
};

// The cipher of the database's text columns.
class Crypt {};

namespace differFunktions {
void SortCountryArray(QList<Country>& countries);
}  // namespace differFunktions

namespace GlobalDBProperties {
inline std::shared_ptr<DBCommunicator> dbComm;
inline QList<Country> allCountries;
inline std::unique_ptr<Crypt> cryptObj;
}  // namespace GlobalDBProperties

// The database password: CVL_DB_PASSWORD when set, else the default of the shipped database.
QString databasePassword();

}  // namespace cvl
