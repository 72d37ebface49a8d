// The per-user statistics store: one SQLite file per user in the daemon's data folder, one row
// per store interval and interface session, and the aggregate of the rows that match conditions.
#pragma once

#include "qxnetmgr/QXNetIfSessionData.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tessaro_db {
class SQLiteConnection;
class DBAbstractStatement;
}  // namespace tessaro_db

namespace qxnetmgr {

using qxnetmgr_command::QXNetIfSessionData;

class QXNetAbstractStorageFactory {
public:
    explicit QXNetAbstractStorageFactory(std::string path) : m_path(std::move(path)) {}
    virtual ~QXNetAbstractStorageFactory() = default;

    virtual void addSessionCondition(const QString& guid) = 0;
    virtual void addDeviceNameCondition(const QString& deviceName) = 0;
    // Rows that started in [from, to); seconds since 2001-01-01.
    virtual void addIntervalCondition(uint32_t from, uint32_t to) = 0;
    virtual void addBeforeDateCondition(uint32_t date) = 0;
    virtual void addInfoCondition(const QString& info) = 0;
    // The aggregate of the matching rows, or none when no row matches.
    virtual std::unique_ptr<QXNetIfSessionData> getStatisticsWithConditions() = 0;
    virtual void createStorage() = 0;
    virtual bool isValid() = 0;
    // Writes one row in a transaction of its own.
    virtual void insertSessionSnapshot(const QXNetIfSessionData& row) = 0;
    virtual void begin() = 0;
    virtual void finish() = 0;

    const std::string& path() const { return m_path; }

protected:
    std::string m_path;
};

// The values the statistics query compares with.
struct QXNetStatisticsConditions {
    std::string device = "%";
    std::string session = "%";
    double from = 0;
    double to = 0;
    std::string info = "%";
    bool bySession = false;
};

class QXNetSQLiteStorageFactory final : public QXNetAbstractStorageFactory {
public:
    explicit QXNetSQLiteStorageFactory(std::string path);
    ~QXNetSQLiteStorageFactory() override;
    QXNetSQLiteStorageFactory(const QXNetSQLiteStorageFactory&) = delete;
    QXNetSQLiteStorageFactory& operator=(const QXNetSQLiteStorageFactory&) = delete;

    void addSessionCondition(const QString& guid) override;
    void addDeviceNameCondition(const QString& deviceName) override;
    void addIntervalCondition(uint32_t from, uint32_t to) override;
    void addBeforeDateCondition(uint32_t date) override;
    void addInfoCondition(const QString& info) override;
    std::unique_ptr<QXNetIfSessionData> getStatisticsWithConditions() override;
    void createStorage() override;
    bool isValid() override;
    void insertSessionSnapshot(const QXNetIfSessionData& row) override;
    void begin() override;
    void finish() override;

    int useCount() const { return m_useCount; }

    // The schema statements, in the order createStorage runs them.
    static const char* const kSchema[4];
    // Indexes for the statistics query (the tables stay as they are).
    static const char* const kIndexes[2];
    static std::string insertSessionSql();
    // The query of the rows that match the conditions. With a session condition the time terms
    // are kept from the planner (same rows), so that it looks the session up by its index rather
    // than walking every row in the time index.
    static std::string statisticsSql(bool bySession);
    // The same rows summed by SQLite: count, bytes in and out, peaks in and out, the sums of the
    // average speeds and of the durations, in the order the rows are read.
    static std::string aggregateSql(bool bySession);
    // The earliest of those rows by start time (the first written among equal starts).
    static std::string firstRowSql(bool bySession);
    // One statement for both: the first row's columns, then the sums; its parameters are the
    // same five, numbered.
    static std::string firstRowAndAggregateSql(bool bySession);
    // The same with the LIKE patterns that are plain text (letters, digits and "%_-.:", as GUIDs
    // and device names) written in as literals: SQLite plans a statement whose LIKE pattern is
    // bound a second time at its first step. A match-all "%" becomes "IS NOT NULL", which selects
    // the same rows. Other patterns stay parameters.
    static std::string firstRowAndAggregateSql(const QXNetStatisticsConditions& c);
    static bool isPlainPattern(const std::string& value);

private:
    void open();
    void close();
    void ensureIndexes();
    using Conditions = QXNetStatisticsConditions;
    Conditions& conditions();
    void bindConditions(tessaro_db::DBAbstractStatement& statement, const Conditions& c);
    std::unique_ptr<QXNetIfSessionData> aggregateInSql(const Conditions& c);
    std::unique_ptr<QXNetIfSessionData> aggregateRowByRow(const Conditions& c);

    std::unique_ptr<tessaro_db::SQLiteConnection> m_connection;
    int m_useCount = 0;
    std::optional<Conditions> m_conditions;  // of the next query
};

class QXNetStorageProvider {
public:
    // A store for a full path, or for a user's file in the data folder (the caller deletes it).
    static std::unique_ptr<QXNetAbstractStorageFactory> getDefaultStorage(const std::string& path);
    static std::unique_ptr<QXNetAbstractStorageFactory> getDefaultStorage(const QString& userName, uid_t userId);
    // "<data folder>/<user>_<uid>.qxnetdb", built whole. Throws "Invalid storage name" for a
    // name that is empty or could leave the folder.
    static std::string storagePath(const QString& userName, uid_t userId);
};

// The seconds from start to stop of the aggregate (its connected time).
inline double connectedTime(const QXNetIfSessionData& d)
{
    return d.stopTime - d.startTime;
}

}  // namespace qxnetmgr
