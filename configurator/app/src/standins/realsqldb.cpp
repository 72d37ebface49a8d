#include "standins/realsqldb.h"

#include <sqlite3.h>

#include <algorithm>

namespace cvl {

RealSQLDB::RealSQLDB(const QString& file, const QString& databaseName, const QString& user, const QString& password)
    : db_filename(file), m_databaseName(databaseName), m_user(user), m_password(password)
{
}

RealSQLDB::~RealSQLDB()
{
    if (m_db)
        sqlite3_close(m_db);
}

void RealSQLDB::connect()
{
    if (m_db)
        return;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(db_filename.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_errcode(db) : rc;
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DBException(code, message);
    }
    m_db = db;
}

void differFunktions::SortCountryArray(QList<Country>& countries)
{
    std::sort(countries.begin(), countries.end(),
              [](const Country& a, const Country& b) { return a.shortName < b.shortName; });
}

QString databasePassword()
{
    const QString fromEnv = qEnvironmentVariable("CVL_DB_PASSWORD");
    return fromEnv.isEmpty() ? QStringLiteral("jz") : fromEnv;
}

}  // namespace cvl
