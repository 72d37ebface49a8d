// The query object through which the configurator reads the operator database, and the module
// state that the database layer shares with the rest of the configurator.
#pragma once

#include "cvl/dbcrypt.h"
#include "cvl/engineclock.h"
#include "cvl/realsqldb.h"

#include <QList>
#include <QString>

#include <memory>

namespace cvl {

class Country;
class NetworkOperator;
class CustomSettingsOperator;
class ConfigCustomSettings;

class DBCommunicator {
public:
    // Keeps the connection and reads the marker row (initDatabaseCryptedVariable); a failing
    // marker query leaves the constructor as DBException.
    explicit DBCommunicator(std::shared_ptr<RealSQLDB> connection);
    virtual ~DBCommunicator() = default;

    // databaseCrypted := the marker word of row 1 of table "magic" is not "abrakadabra" (any
    // case); the last row decides, and without a row the file counts as plain.
    virtual void initDatabaseCryptedVariable();

    // Through GlobalDBProperties::cryptObj when the file is enciphered, else unchanged.
    QString decodeDBStr(const QString& text) const;
    QString encodeDBStr(const QString& text) const;

    // "true" in any capitalisation; every other text (blanks around it included) is false.
    static bool string2boolean(const QString& value);

    std::shared_ptr<RealSQLDB> db;
    bool databaseCrypted = false;

protected:
    // For subclasses that set up `db` themselves.
    DBCommunicator() = default;
};

// The module state of the database layer, one set per process (acceleratorEnabled: engineclock.h).
namespace GlobalDBProperties {
inline std::shared_ptr<DBCommunicator> dbComm;
inline QList<std::shared_ptr<Country>> allCountries;
inline std::shared_ptr<Crypt> cryptObj;
inline std::shared_ptr<NetworkOperator> choosedOperator;
inline std::shared_ptr<NetworkOperator> homeOperator;
inline std::shared_ptr<CustomSettingsOperator> customSettingOperator;
inline std::shared_ptr<ConfigCustomSettings> customSettingsConfig;
inline bool customSettingsActive = false;
}  // namespace GlobalDBProperties

}  // namespace cvl
