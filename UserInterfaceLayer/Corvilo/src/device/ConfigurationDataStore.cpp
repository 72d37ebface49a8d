/*
 * Answers lookups about mobile operators from an SQLite file. Each query opens its own read-only
 * connection, binds the numeric codes, reads at most one row and closes, so queries share no
 * connection. What they do share is the path override, kept behind a mutex. A missing file raises
 * an exception, while an unknown country or operator gives 0, a null string or an empty map.
 */
#include "ConfigurationDataStore.h"

#include "core/QXCVLException.h"

#include "QXNetWorker/QXCVLRepository.h"
#include "QXRegistrationCore/tessaro_db.h"
#include "corvilo/paths.h"

#include <QFileInfo>
#include <QMutex>

#include <cstring>
#include <exception>
#include <memory>

namespace cvl {
namespace {

// Guards g_path, since a QString must not be read in one thread while another assigns it.
QMutex g_pathLock;
QString g_path;

// The statements as the database expects them (a tab after the table lists).
constexpr char kMncLengthSql[] = "SELECT * FROM mnc_info WHERE (mcc == ?);";
// The join needs a matching isocountries row: a network whose isoNumber has none yields no row and
// counts as unknown.
constexpr char kNetworkNameSql[] = "SELECT networkName,countryNameShort from networks,isocountries\t"
                                   "WHERE (mcc == ? ) AND (mnc == ?) AND ( isocountries.isoNumber == networks.isoNumber );";
// LIKE without wildcards compares the whole text but ignores ASCII case in SQLite, so 'GPRS'
// matches too.
constexpr char kSettingsSql[] = "SELECT apn_phone, username, password FROM settings \t"
                                "WHERE (mcc == ?) AND ( mnc == ?) AND ( priority == 0 ) AND ( serviceType LIKE 'gprs' ) "
                                "AND ( networkType LIKE 'real' );";

using Connection = tessaro_db::SQLiteConnection;

std::unique_ptr<Connection> openDatabase()
{
    const QString path = ConfigurationDataStore::databasePath();
    // Checked before a connection is made. The exception passes through the queries to their
    // caller.
    if (!QFileInfo(path).isFile())
        CVL_RAISE("NSException", "Error. Networks database not found");
    auto connection = tessaro_db::DataSource<Connection>::getConnection();
    connection->open(path.toStdString(), ConfigurationDataStore::databaseKey().toStdString(), Connection::ReadOnly);
    return connection;
}

// MCC and MNC of an operator code; false for a code shorter than three characters.
bool split(const QString& code, int& mcc, int& mnc)
{
    if (code.size() < 3)
        return false;
    // "26202" gives 262 and 2. Leading zeros of the MNC are lost, so "262002" gives the same pair,
    // and a bare "262" gives MNC 0.
    mcc = code.left(3).toInt();
    mnc = code.mid(3).toInt();
    return true;
}

QString text(const tessaro_db::SQLiteRecordSet& row, int column)
{
    return row.isNull(column) ? QString() : QString::fromStdString(row.getString(column));
}

}  // namespace

QString ConfigurationDataStore::databasePath()
{
    QMutexLocker guard(&g_pathLock);
    // An empty override means the shipped file, so setting an empty path undoes an earlier one.
    return g_path.isEmpty() ? corvilo::paths::shareDir() + u'/' + QLatin1String(kFileName) : g_path;
}

void ConfigurationDataStore::setDatabasePath(const QString& path)
{
    QMutexLocker guard(&g_pathLock);
    g_path = path;
}

QString ConfigurationDataStore::databaseKey()
{
    try {
        // An empty value counts as no setting and falls through to the default, as an exception
        // does.
        const QString key = qxnetworker::QXCVLAppRepository().copyRepositoryValueForPath(QLatin1String(kKeySetting)).toString();
        if (!key.isEmpty())
            return key;
    } catch (const std::exception&) {
        // No repository: the default key.
    }
    return QLatin1String(kDefaultKey);
}

int ConfigurationDataStore::queryMncLength(const QString& mcc)
{
    auto db = openDatabase();
    auto statement = db->prepare(kMncLengthSql);
    statement->setInt32(0, mcc.left(3).toInt());
    auto rows = statement->execute();
    // Columns count from 0, so this is the second one. As the statement selects *, it depends on
    // the column order of the table.
    const int length = rows->next() && rows->columnCount() > 1 ? rows->getInt32(1) : 0;
    rows->close();
    db->close();
    return length;
}

QString ConfigurationDataStore::queryNetworkName(const QString& operatorCode)
{
    int mcc = 0, mnc = 0;
    if (!split(operatorCode, mcc, mnc))
        return QString();
    auto db = openDatabase();
    auto statement = db->prepare(kNetworkNameSql);
    statement->setInt32(0, mcc);
    statement->setInt32(1, mnc);
    auto rows = statement->execute();
    QString name;
    // A found row always gives a non-null string, even with NULL columns: a missing country leaves
    // "Name ()". Callers can therefore take null to mean unknown.
    if (rows->next())
        name = QStringLiteral("%1 (%2)").arg(text(*rows, 0), text(*rows, 1));
    rows->close();
    db->close();
    return name;
}

QVariantMap ConfigurationDataStore::queryConnectionSettings(const QString& operatorCode)
{
    int mcc = 0, mnc = 0;
    if (!split(operatorCode, mcc, mnc))
        return {};
    auto db = openDatabase();
    auto statement = db->prepare(kSettingsSql);
    statement->setInt32(0, mcc);
    statement->setInt32(1, mnc);
    auto rows = statement->execute();
    QVariantMap settings;
    // The map has all three keys or none; a NULL column gives a null string under its key. The
    // statement sets no order, so among several matches the database decides which comes first.
    if (rows->next())
        settings = {{QStringLiteral("APN"), text(*rows, 0)},
                    {QStringLiteral("Username"), text(*rows, 1)},
                    {QStringLiteral("Password"), text(*rows, 2)}};
    rows->close();
    db->close();
    return settings;
}

}  // namespace cvl
