// Settings of the operator database that stay out of the code: the connection's user name and
// password (handed to the connection, which SQLite ignores) and the cipher's key text.
#pragma once

#include <QString>

namespace cvl::OperatorDatabaseSettings {

// The environment variable, else the entry "<name>=" of the file "operator-database" in the
// user's configuration folder (read only when no one but its owner can read it), else the default.
QString value(const char* environmentVariable, const QString& name, const QString& defaultValue);

QString userName();  // CVL_DB_USER, "user=", default "qx"
QString password();  // CVL_DB_PASSWORD, "password=", default "jz"
QString cipherKey();  // CVL_DB_CIPHER_KEY, "cipher-key=", default "hetrumpalodsikev"

// The name of the shipped file in the configurator's "Specific" folder.
inline const QString kFileName = QStringLiteral("cvlDB.db");

}  // namespace cvl::OperatorDatabaseSettings
