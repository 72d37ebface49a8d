// Read-only questions to the networks database that the application ships in its share folder:
// the MNC length of a country, the name of a network, the data settings of an operator. Each
// query opens the database, reads the first row of one statement and closes it again.
#pragma once

#include <QString>
#include <QVariantMap>

namespace cvl {

class ConfigurationDataStore {
public:
    static constexpr const char kDefaultKey[] = "qWeRtGhOldUnTiLsKyLoWbAnD";
    // Where the application's repository may give another key.
    static constexpr const char kKeySetting[] = "/corvilo/NetworksDatabaseKey";
    static constexpr const char kFileName[] = "networks.sqlite";

    // The MNC length of a country code ("262"); 0 when the country is not known.
    static int queryMncLength(const QString& mcc);
    // "<network> (<country short name>)" of an operator code ("26202"); a null string when no
    // network has that code or the code is shorter than three characters.
    static QString queryNetworkName(const QString& operatorCode);
    // {"APN", "Username", "Password"} of the operator's first real internet setting; empty when
    // there is none.
    static QVariantMap queryConnectionSettings(const QString& operatorCode);

    // The database file (the share folder's, unless a path was set).
    static QString databasePath();
    static void setDatabasePath(const QString& path);
    // The key the database is opened with: the setting, else the default.
    static QString databaseKey();
};

}  // namespace cvl
