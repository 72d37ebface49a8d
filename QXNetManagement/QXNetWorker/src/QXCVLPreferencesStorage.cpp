/*
 * Keeps user preferences in a map that load reads from a property list file and store writes back.
 * The base class handles the file and the map; the derived class adds built-in defaults, which
 * answer when the map has no value and are not copied into it. It also offers a reset that can be
 * undone until the next store. The map is optional: until load has run, changes, resets and
 * restores do nothing. One shared instance is created on first use and lives until it is released.
 */
#include "QXNetWorker/QXCVLPreferencesStorage.h"

#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <memory>

namespace qxnetworker {
namespace {

QXCVLPreferencesStorage* s_instance = nullptr;

constexpr char kOpenHomePageAutomatically[] = "OpenHomePageAutomatically";

// Every preference with a built-in default, in the order of the table; the reset removes them.
const QStringList& defaultedPreferences()
{
    // Kept by hand beside the table in the constructor: a preference added there but not here
    // would keep its stored value through a reset.
    static const QStringList names = {
        QStringLiteral("AppStartsWhenPCCardIsInserted"),
        QStringLiteral("AppStartsWhenPCCardInAndSystemAwakes"),
        QStringLiteral("ShowMainWinWhenAppStarts"),
        QStringLiteral("DropConnectionOnIdle"),
        QStringLiteral("DropConnOnTimeLimit"),
        QStringLiteral("DropConnOnBytesLimit"),
        QStringLiteral("ConnectionIdleTime"),
        QStringLiteral("ConnectionTimeLimit"),
        QStringLiteral("ConnectionBytesLimit"),
        QStringLiteral("AutomaticalyConnect"),
        QStringLiteral("TypeOfPeriod"),
        QStringLiteral("ShowMainWindowAlwaysOnTop"),
        QStringLiteral("MakeMainWindowTransparentIfInactive"),
        QStringLiteral("AlphaValueForMainWindow"),
        QStringLiteral("InactiveTimeOutSeconds"),
        QStringLiteral("ShowCVLStatusInMenuBar"),
        QStringLiteral("MenuExtraShowConnectionTime"),
        QStringLiteral("MenuExtraShowConnectionStatus"),
        QStringLiteral("MenuExtraShowConnectionStatusWindow"),
        QStringLiteral("NativeMenuExtraItemAdded"),
        QStringLiteral("WarnWhenClosingMainWin"),
        QStringLiteral("WarnWhenConnectingInRoaming"),
        QStringLiteral("PromptConnection"),
        QStringLiteral("PromptConnectionPeriod"),
        QStringLiteral("NumberOfDays"),
        QLatin1String(QXCVLPreferencesStorage::kUpdateAutomaticChecks),
        QLatin1String(QXCVLPreferencesStorage::kUpdateCheckIntervalType),
        QLatin1String(QXCVLPreferencesStorage::kUpdateCheckInterval),
        QLatin1String(kOpenHomePageAutomatically),
        QStringLiteral("PinEnabled"),
        QStringLiteral("Connection.Mode.Automatic"),
        QStringLiteral("Connection.BearerType"),
        QStringLiteral("Connection.Settings.APN"),
        QStringLiteral("Connection.Settings.AccountName"),
        QStringLiteral("Connection.Settings.Password"),
        QStringLiteral("Connection.Settings.DNS"),
        QStringLiteral("Connection.Settings.Valid"),
    };
    return names;
}

// Asks the given edition if there is one, otherwise a temporary default repository. The invalid
// result after an exception makes the constructor leave the default out.
QVariant homePageDefault(const QXCVLAppRepository* edition)
{
    const QString key = QStringLiteral("/corvilo/Web/OpenHomePage");
    if (edition)
        return edition->getRepositoryValueForPath(key);
    try {
        return QXCVLAppRepository().getRepositoryValueForPath(key);
    } catch (const corvilo::QXException&) {
        return QVariant();  // no repository: no default
    }
}

// The text is also the key for the translation lookup, so rewording it loses its translations;
// without a translation the text itself is thrown.
[[noreturn]] void raiseLocalized(const char* text)
{
    QX_THROW(QCoreApplication::translate("QXPreferencesStorage", text).toStdString());
}

}  // namespace

// ---- QXPreferencesStorage -------------------------------------------------------------------

void QXPreferencesStorage::load(const QString& fileName)
{
    // The path is fixed by the first load. A later load reads the same file again, whatever name
    // it is given.
    if (m_path.isEmpty())
        m_path = corvilo::paths::userConfigDir() + u'/' + fileName;
    const std::optional<QVariant> v = corvilo::plist::readFile(m_path);
    // A file that is missing, unreadable or not a map gives an empty map, not an absent one, so
    // values can be set afterwards.
    m_values = v && v->typeId() == QMetaType::QVariantMap ? v->toMap() : QVariantMap();
}

void QXPreferencesStorage::store()
{
    if (m_path.isEmpty())
        raiseLocalized("Invalid preferences URL");
    // The modes limit folder and file to the user, since the values may include a connection
    // password. If the folder can't be made, the file is not written. A storage that was not
    // loaded writes an empty map.
    if (!corvilo::paths::makeDirectory(QFileInfo(m_path).path(), 0700) ||
        !corvilo::plist::writeFile(m_path, QVariant(m_values.value_or(QVariantMap())), 0600))
        raiseLocalized("Error store preferences to URL");
}

void QXPreferencesStorage::setValue(const QVariant& value, const QString& preference)
{
    if (!m_values)
        return;
    // An invalid QVariant removes the entry, which in the derived class brings the built-in
    // default back into view.
    if (value.isValid())
        m_values->insert(preference, value);
    else
        m_values->remove(preference);
}

QVariant QXPreferencesStorage::getValueForPreference(const QString& preference) const
{
    return m_values ? m_values->value(preference) : QVariant();
}

// ---- QXCVLPreferencesStorage ----------------------------------------------------------------

QXCVLPreferencesStorage* QXCVLPreferencesStorage::getInstance()
{
    if (!s_instance)
        s_instance = new QXCVLPreferencesStorage();
    return s_instance;
}

// Pointers from getInstance dangle after this. Clearing the variable lets the next getInstance
// build a new storage, which has to be loaded again.
void QXCVLPreferencesStorage::releaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

QXCVLPreferencesStorage::QXCVLPreferencesStorage(const QXCVLAppRepository* edition)
{
    const bool yes = true;
    const bool no = false;
    // Number types differ on purpose of use by the reader: ConnectionIdleTime comes back as
    // qint64, InactiveTimeOutSeconds as int, so a check on the type sees the difference until a
    // stored value replaces the default.
    m_defaults = {
        {QStringLiteral("AppStartsWhenPCCardIsInserted"), yes},
        {QStringLiteral("AppStartsWhenPCCardInAndSystemAwakes"), no},
        {QStringLiteral("ShowMainWinWhenAppStarts"), yes},
        {QStringLiteral("DropConnectionOnIdle"), no},
        {QStringLiteral("DropConnOnTimeLimit"), no},
        {QStringLiteral("DropConnOnBytesLimit"), no},
        {QStringLiteral("ConnectionIdleTime"), qint64(1)},
        {QStringLiteral("ConnectionTimeLimit"), qint64(0)},
        {QStringLiteral("ConnectionBytesLimit"), qint64(1)},
        {QStringLiteral("AutomaticalyConnect"), no},
        {QStringLiteral("TypeOfPeriod"), qint64(0)},
        {QStringLiteral("ShowMainWindowAlwaysOnTop"), no},
        {QStringLiteral("MakeMainWindowTransparentIfInactive"), no},
        {QStringLiteral("AlphaValueForMainWindow"), 0.6},
        {QStringLiteral("InactiveTimeOutSeconds"), 3},
        {QStringLiteral("ShowCVLStatusInMenuBar"), no},
        {QStringLiteral("MenuExtraShowConnectionTime"), yes},
        {QStringLiteral("MenuExtraShowConnectionStatus"), yes},
        {QStringLiteral("MenuExtraShowConnectionStatusWindow"), yes},
        {QStringLiteral("NativeMenuExtraItemAdded"), no},
        {QStringLiteral("WarnWhenClosingMainWin"), yes},
        {QStringLiteral("WarnWhenConnectingInRoaming"), yes},
        {QStringLiteral("PromptConnection"), no},
        {QStringLiteral("PromptConnectionPeriod"), qint64(10)},
        {QStringLiteral("NumberOfDays"), qint64(1)},
        {QLatin1String(kUpdateAutomaticChecks), yes},
        {QLatin1String(kUpdateCheckIntervalType), 0},
        {QLatin1String(kUpdateCheckInterval), 2592000},
        {QStringLiteral("PinEnabled"), no},
        {QStringLiteral("Connection.Mode.Automatic"), yes},
        {QStringLiteral("Connection.BearerType"), 1},
        {QStringLiteral("Connection.Settings.APN"), QStringLiteral("")},
        {QStringLiteral("Connection.Settings.AccountName"), QStringLiteral("")},
        {QStringLiteral("Connection.Settings.Password"), QStringLiteral("")},
        {QStringLiteral("Connection.Settings.DNS"), QStringLiteral("")},
        {QStringLiteral("Connection.Settings.Valid"), no},
    };
    const QVariant homePage = homePageDefault(edition);
    if (homePage.isValid())
        m_defaults.insert(QLatin1String(kOpenHomePageAutomatically), homePage);
}

QVariant QXCVLPreferencesStorage::getValueForPreference(const QString& preference) const
{
    const QVariant v = QXPreferencesStorage::getValueForPreference(preference);
    // The test is for validity, not for truth: a stored false for WarnWhenClosingMainWin is
    // returned although its default is true.
    return v.isValid() ? v : m_defaults.value(preference);
}

void QXCVLPreferencesStorage::removeAllPreferences()
{
    if (!m_values)
        return;
    // The whole map is saved before anything is removed. A second reset replaces this copy with
    // the map as it stands then.
    m_backup = *m_values;
    for (const QString& name : defaultedPreferences()) {
        // NumberOfDays is in the list but keeps its stored value through the reset.
        if (name != QLatin1String("NumberOfDays"))
            m_values->remove(name);
    }
    // A different key from OpenHomePageAutomatically; it is not in the list, so it is removed by
    // name.
    m_values->remove(QStringLiteral("OpenHomePage"));
}

void QXCVLPreferencesStorage::restoreRemovedPreferences()
{
    if (!m_backup || !m_values)
        return;
    // Saved values win over those set since the reset: if PinEnabled was false before and is set
    // to true after, it becomes false again. Keys that are new since the reset stay.
    for (auto it = m_backup->cbegin(); it != m_backup->cend(); ++it)
        m_values->insert(it.key(), it.value());
    m_backup.reset();
}

void QXCVLPreferencesStorage::store()
{
    // Storing makes a reset final. The copy goes before the file is written, so after a failed
    // write there is nothing to restore either.
    m_backup.reset();
    QXPreferencesStorage::store();
}

}  // namespace qxnetworker
