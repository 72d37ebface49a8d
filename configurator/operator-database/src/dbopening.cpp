/*
 * Opens the operator database, makes the shared communicator if there is none yet, and fills the
 * global country list, sorted by name, that later MCC lookups search. It also builds the text
 * shown when a database error ends the program.
 */
#include "cvl/dbopening.h"

#include "cvl/dbcommunicator.h"
#include "cvl/dbsettings.h"
#include "cvl/differfunktions.h"

namespace cvl::DatabaseOpening {

void openOperatorDatabase(const QString& path, std::shared_ptr<RealSQLDB>* connection)
{
    auto db = std::make_shared<RealSQLDB>(path, QStringLiteral("test"), OperatorDatabaseSettings::userName(),
                                          OperatorDatabaseSettings::password());
    // Handed out before connect, so the caller still has the object, for instance for
    // errorMessage, if connecting throws.
    if (connection)
        *connection = db;
    db->connect();
    if (!GlobalDBProperties::dbComm)
        GlobalDBProperties::dbComm = std::make_shared<DBCommunicator>(db);
    // Needs dbComm, so it must follow the block above.
    GlobalDBProperties::allCountries = GlobalDBProperties::dbComm->getAllCountriesWithNotEmptyOperators();
    differFunktions::SortCountryArray(GlobalDBProperties::allCountries);
}

QString errorMessage(const DBException& error, const RealSQLDB& connection, const QString& lineEnd)
{
    QString message = QStringLiteral("Database error: ") + QString::number(error.ErrorNumber) + u' ' + error.Message + u' ';
    if (error.ErrorNumber == 14)
        message += connection.db_filename;
    return message + lineEnd + QStringLiteral("The programm will quit now");
}

}  // namespace cvl::DatabaseOpening
