// The opening of the operator database at start-up: the connection, the one query object
// GlobalDBProperties::dbComm (an existing one stays) and the sorted list of the countries that
// have operators in GlobalDBProperties::allCountries.
#pragma once

#include "cvl/realsqldb.h"

#include <QString>

namespace cvl::DatabaseOpening {

// Opens `path` with the configured user name and password and loads the countries. A database
// error leaves as DBException; `connection` (when given) receives the connection first.
void openOperatorDatabase(const QString& path, std::shared_ptr<RealSQLDB>* connection = nullptr);

// "Database error: <code> <message> " (and the file when the code is 14), then `lineEnd` and
// "The programm will quit now".
QString errorMessage(const DBException& error, const RealSQLDB& connection, const QString& lineEnd);

}  // namespace cvl::DatabaseOpening
