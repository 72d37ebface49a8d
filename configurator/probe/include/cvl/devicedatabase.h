// The device database "nddb.rsd": device models of the makers whose parameters come from data,
// table Part_devices, read-only.
#pragma once

#include <QString>

#include <stdexcept>

namespace cvl {

// The database could not be opened or queried.
class DeviceDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace DeviceDatabase {

inline const QString kFileName = QStringLiteral("nddb.rsd");
inline const QString kUser = QStringLiteral("QX");
// The password's item in the general settings file "Talvera.ini" and its default. A plain SQLite
// file has no login, so neither reaches the database.
inline const QString kPasswordKey = QStringLiteral("DeviceDatabasePassword");
inline const QString kDefaultPassword = QStringLiteral("ZX");

// GlobalsAndUtils::Ordner_Specific + "nddb.rsd".
QString path();
// The password setting, or its default.
QString password();

}  // namespace DeviceDatabase

namespace ProbeModem {

// Copies the first row of `brand` (rowid order) whose Recognition occurs in MODEL (letter case
// ignored; an empty Recognition matches nothing) into Devices().mPhone and the record. False, with
// nothing changed, when no row matches. A database that cannot be opened or queried is logged
// with its file name and raised as DeviceDatabaseError.
bool make_ModemParametersWithDB(const QString& brand);

// Makes make_ModemParametersWithDB the lookup of the catalogues served by the device database.
void registerDatabaseLookup();

}  // namespace ProbeModem
}  // namespace cvl
