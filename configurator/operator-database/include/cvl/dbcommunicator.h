// The query object through which the configurator reads the operator database, and the module
// state that the database layer shares with the rest of the configurator.
#pragma once

#include "cvl/country.h"
#include "cvl/dbcrypt.h"
#include "cvl/networkoperator.h"
#include "cvl/engineclock.h"
#include "cvl/realsqldb.h"

#include <QList>
#include <QString>

#include <memory>

namespace cvl {

class CustomSettingsOperator;
class ConfigCustomSettings;
class Config;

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

    // ---- Countries. Query errors leave as DBException; nothing is cached.
    // The `isocountries` column of the long names in App().Language: N27 (DE), N28 (FR), else N3.
    QString getCountryNameColumnName() const;
    // Every country with at least one MCC in `mnc_info` (and, when asked, a row in `networks`),
    // in the database's order.
    QList<std::shared_ptr<Country>> getAllCountries(bool onlyWithOperators);
    QList<std::shared_ptr<Country>> getAllCountries();
    QList<std::shared_ptr<Country>> getAllCountriesWithNotEmptyOperators();
    // The records of GlobalDBProperties::allCountries with the MCC, in that list's order.
    QList<std::shared_ptr<Country>> getCountriesFromArray(int mcc) const;
    // None when the database has no such country (with an MCC in `mnc_info`).
    std::shared_ptr<Country> getCountryFromDB(int isoNumber);

    // ---- Operators. Every call builds new records.
    // The operator with the codes; when the MCC belongs to several countries the user chooses
    // the country (countrychooser.h). None when there is no country or no such operator.
    std::shared_ptr<NetworkOperator> getRealOperator(int mcc, int mnc);
    // The country's real networks sorted by name; empty without a country.
    QList<std::shared_ptr<REALNO>> getRealOperators(const std::shared_ptr<Country>& country);
    // The virtual operators of a real network or a group, in database order; empty for others.
    QList<std::shared_ptr<MVNO>> getMvnoOperators(const std::shared_ptr<GroupedNetworksOrNetworkOperator>& entry);
    // The operator of a numeric operator ID in the first country of its MCC; asks nobody.
    std::shared_ptr<NetworkOperator> getRealOperator(const QString& opsID);
    // The first operator of the country (in name order) with the codes.
    std::shared_ptr<NetworkOperator> getRealOperator(const std::shared_ptr<Country>& country, int mcc, int mnc);
    // The row of `networks` ("real") or `mvnos` ("mvno", with its parent) with the id; none for
    // another type, an unknown id or a virtual operator without its parent.
    std::shared_ptr<NetworkOperator> getOperatorFromDB(int id, const QString& type);
    // The rows of `settings` with the operator's id and the type (whatever their MCC and MNC).
    int getNumberOfConfigs(const NetworkOperator& op, const QString& type);

    // ---- Settings. The operator's rows of `settings` (by its country's, MCC's and MNC's numbers,
    // then its id) in `N20` order, of the type and kind (empty: any); "csd" and unknown types are
    // skipped. NilObjectException without an operator or its country.
    QList<std::shared_ptr<Config>> getConfigs(const std::shared_ptr<NetworkOperator>& op, const QString& type,
                                              const QString& kind);
    // The first row with the setting id and stored type; none without a row or for another type.
    std::shared_ptr<Config> getConfigFromDB(int id, const QString& type);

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
