/*
 * Reads settings from the application's bundled repository and reads and writes values in the
 * user's store. The application side opens a property list file in a resource directory; its
 * derived class also parses the generic file into a dictionary and, once that worked, answers path
 * lookups from it alone. The user side works in sessions: beginSession takes a reference from the
 * profiles manager, values are read or written, and endSession gives it back. The session GUID
 * helpers join both worlds, taking the IMSI from the default profile and filing the GUID under it
 * in the user's store.
 */
#include "QXNetWorker/QXCVLRepository.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "VariantPath.h"

#include "QXRegistrationCore/QXRegistry.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qxnetworker {
namespace {

constexpr char kCvlBundleError[] = "Fatal error! Ivalid bundle. CVL app local repository not available";
constexpr char kAppBundleError[] = "Fatal error! Ivalid bundle. Application repository not available";

QString dotsToSlashes(const QString& path)
{
    QString p = path;
    p.replace(u'.', u'/');
    return p;
}

// A value inside a dictionary by key path: "/"-separated, or "."-separated as in key-value coding.
QVariant lookupIn(const QVariantMap& root, const QString& path)
{
    // A slash anywhere makes it the only separator: "a.b/c" gives the keys "a.b" and "c", while
    // "a.b.c" gives three keys.
    const QChar separator = path.contains(u'/') ? u'/' : u'.';
    const QStringList parts = path.split(separator, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QVariant();
    return valueAtKeys(root, parts);
}

bool debugSwitchOn()
{
    // Only the existence of the switch file counts; its content is not read.
    return QFileInfo::exists(corvilo::paths::system(QDir::homePath() + QStringLiteral("/QXDebugSwitches/NETWORKER")));
}

[[noreturn]] void raise(const QString& text)
{
    QX_THROW(text.toStdString());
}

}  // namespace

// ---- application repository -----------------------------------------------------------------

QXCVLAppRepository::QXCVLAppRepository() : QXCVLAppRepository(corvilo::paths::shareDir()) {}

QXCVLAppRepository::QXCVLAppRepository(const QString& resourcesPath)
    : QXCVLAppRepository(resourcesPath, InvalidBundleText{kCvlBundleError})
{
}

// The tag carries the text for an invalid directory, so the derived class can report its own. The
// error for a missing or unopened repository file is the same for both.
QXCVLAppRepository::QXCVLAppRepository(const QString& resourcesPath, InvalidBundleText invalidBundle)
{
    openIn(resourcesPath, invalidBundle.text);
}

void QXCVLAppRepository::openIn(const QString& resourcesPath, const char* invalidBundle)
{
    if (resourcesPath.isEmpty() || !QFileInfo(resourcesPath).isDir())
        QX_THROW(invalidBundle);
    const QDir dir(resourcesPath);
    m_path = dir.filePath(QLatin1String(kEditionFile));
    // The edition file is preferred; the generic file is the fallback.
    if (!QFileInfo(m_path).isFile())
        m_path = dir.filePath(QLatin1String(kGenericFile));
    // Logged before opening, so the chosen path is known even when the open fails and the
    // constructor throws.
    if (debugSwitchOn())
        qInfo().noquote() << QStringLiteral("QXCVLAppRepository.initWithBundle: repositoryPath(%1)").arg(m_path);
    // Without a key callback the store reads a plain property list, read-only.
    m_handle = QFileInfo(m_path).isFile() ? qxRegistryCreateWithAbsolutePath(m_path, {}) : nullptr;
    // A missing file and one the registry cannot open both end here. Since the constructor throws,
    // the destructor does not run for this object and sees no null handle.
    if (!m_handle)
        QX_THROW("Fatal error! CVL app local repository not available");
}

QXCVLAppRepository::~QXCVLAppRepository()
{
    const int rc = qxRegistryClose(m_handle);
    // Remaining references are normal, as others may share the store. Other failures are only
    // reported, because an exception must not leave a destructor.
    if (rc != 0 && rc != kQXRegistryReferencesRemain)
        QX_REPORT_ERROR("Fatal error! Error closing local application repository");
}

std::unique_ptr<QXCVLAppRepository> QXCVLAppRepository::repository()
{
    return std::make_unique<QXCVLAppRepository>();
}

std::unique_ptr<QXCVLAppRepository> QXCVLAppRepository::repositoryFromBundleWithPath(const QString& resourcesPath)
{
    return std::make_unique<QXCVLAppRepository>(resourcesPath);
}

QVariant QXCVLAppRepository::copyRepositoryValueForPath(const QString& path) const
{
    if (path.isEmpty())
        return QVariant();
    return qxRegistryCopyValue(m_handle, path);
}

QVariant QXCVLAppRepository::getRepositoryValueForPath(const QString& path) const
{
    QVariant v = copyRepositoryValueForPath(path);
    // The path is tried as written first, since a key may contain dots. Only then is
    // "corvilo.Hooks" retried as "corvilo/Hooks".
    if (!v.isValid() && path.contains(u'.'))
        v = copyRepositoryValueForPath(dotsToSlashes(path));
    return v;
}

QVariantMap QXCVLAppRepository::copyHooks() const
{
    return copyRepositoryValueForPath(QStringLiteral("/corvilo/Hooks")).toMap();
}

int QXCVLAppRepository::getAppType() const
{
    return static_cast<int>(qxRegistryCopyIntValue(m_handle, QStringLiteral("/corvilo/ApplicationType")));
}

QString QXCVLAppRepository::getHookNameAfterStartedConnect() const
{
    // As in the getters below, a missing entry gives a null string, not an error.
    return copyRepositoryValueForPath(QStringLiteral("/corvilo/Activities/Connect/After/Hook")).toString();
}

QString QXCVLAppRepository::getHookNameAfterGetNetworkInfo() const
{
    return copyRepositoryValueForPath(QStringLiteral("/corvilo/Activities/GetGSMNetworkInfo/After/Hook")).toString();
}

QString QXCVLAppRepository::getHookNameTuneMainMenu() const
{
    return copyRepositoryValueForPath(QStringLiteral("/corvilo/Activities/MainMenuTune/Hook")).toString();
}

QString QXCVLAppRepository::getHookNameTuneConnectionProfile() const
{
    return copyRepositoryValueForPath(QStringLiteral("/corvilo/Activities/CreateNewProfile/Hook")).toString();
}

QString QXCVLAppRepository::getConfiguratorAppName() const
{
    return copyRepositoryValueForPath(QStringLiteral("/corvilo/Resources/ConfiguratorAppName")).toString();
}

QString QXCVLAppRepository::copyLocalizableTableName() const
{
    return copyRepositoryValueForPath(QStringLiteral("/corvilo/Resources/LocalizableStringsTableName")).toString();
}

bool QXCVLAppRepository::isSingleKonfigEdition() const
{
    const QVariant v = copyRepositoryValueForPath(QStringLiteral("/corvilo/IsSingleKonfigurationEdition"));
    // Requires a real boolean. A string "true" or a number 1 would pass toBool() but counts as
    // false here.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QXAppRepository::QXAppRepository() : QXAppRepository(corvilo::paths::shareDir()) {}

QXAppRepository::QXAppRepository(const QString& resourcesPath)
    : QXCVLAppRepository(resourcesPath, InvalidBundleText{kAppBundleError})
{
    // The base constructor has already opened the store, so a bad directory throws before this
    // point. A failure to read the dictionary is silent and leaves lookups to the store.
    readDictionary(resourcesPath);
}

std::unique_ptr<QXAppRepository> QXAppRepository::repository()
{
    return std::make_unique<QXAppRepository>();
}

void QXAppRepository::readDictionary(const QString& resourcesPath)
{
    // Reads the generic file even when the base class chose the edition file, so the two can hold
    // different values.
    QFile f(QDir(resourcesPath).filePath(QLatin1String(kGenericFile)));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.read(64 * 1024 * 1024);
    // The file must start with exactly these bytes; other property list formats are left to the
    // store.
    if (!bytes.startsWith("<?xml version="))
        return;
    const std::optional<QVariant> v = corvilo::plist::parse(bytes);
    if (v && v->typeId() == QMetaType::QVariantMap)
        m_dictionary = v->toMap();
}

QVariant QXAppRepository::copyRepositoryValueForPath(const QString& path) const
{
    // Once the dictionary is loaded, a key missing from it is not looked up in the store.
    if (!m_dictionary)
        return QXCVLAppRepository::copyRepositoryValueForPath(path);
    return lookupIn(*m_dictionary, path);
}

QVariant QXAppRepository::getRepositoryValueForPath(const QString& path) const
{
    if (!m_dictionary)
        return QXCVLAppRepository::getRepositoryValueForPath(path);
    QVariant v = lookupIn(*m_dictionary, path);
    // Paths with only dots were already split at them. A mixed path such as
    // "/corvilo/Activities.Connect" was first split at slashes alone, so it is retried as three
    // keys.
    if (!v.isValid() && path.contains(u'.') && path.contains(u'/'))
        v = lookupIn(*m_dictionary, dotsToSlashes(path));
    return v;
}

QVariantMap QXAppRepository::copyHooks() const
{
    if (!m_dictionary)
        return QXCVLAppRepository::copyHooks();
    // A top-level "Hooks" entry wins over the one below "corvilo".
    QVariant hooks = m_dictionary->value(QStringLiteral("Hooks"));
    if (!hooks.isValid())
        hooks = lookupIn(*m_dictionary, QStringLiteral("/corvilo/Hooks"));
    return hooks.toMap();
}

// ---- user repository ------------------------------------------------------------------------

QXCVLUserRepository::~QXCVLUserRepository()
{
    // Gives back sessions the owner left open. The catch is needed because an exception leaving a
    // destructor ends the program.
    try {
        while (m_sessions > 0)
            endSession();
    } catch (const corvilo::QXException&) {
        // reported when thrown
    }
}

std::unique_ptr<QXCVLUserRepository> QXCVLUserRepository::sharedUserRepository()
{
    // Every call makes a new object with its own session count; what is shared is the manager's
    // store handle.
    return std::make_unique<QXCVLUserRepository>();
}

bool QXCVLUserRepository::removeSharedUserRepository()
{
    // Deletes the file only. A handle the manager holds at that time is not closed.
    return QFile::remove(corvilo::paths::userRepositoryFile());
}

// Sessions nest: each successful call takes one reference, so two calls need two endSession()
// calls. On false nothing was taken.
bool QXCVLUserRepository::beginSession()
{
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    if (!manager->isRepositoryExists())
        return false;
    m_handle = manager->openRepository();
    ++m_sessions;
    return true;
}

bool QXCVLUserRepository::endSession()
{
    if (m_sessions == 0)
        return false;
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    // The reference goes back even when the file went meanwhile.
    const bool exists = manager->isRepositoryExists();
    // Counted down before closeRepository, which can throw, so the same session is not ended twice
    // by the destructor.
    --m_sessions;
    QXRegistryRef h = m_handle;
    if (m_sessions == 0)
        m_handle = nullptr;
    manager->closeRepository(h);
    // Tells whether the store file was still there, not whether the close released the last
    // reference.
    return exists;
}

QVariant QXCVLUserRepository::valueForPath(const QString& path) const
{
    if (m_sessions == 0)
        QX_THROW("Failed to get value for path. Repository session not opened");
    return qxRegistryCopyValue(m_handle, path);
}

void QXCVLUserRepository::setValue(const QVariant& value, const QString& path)
{
    if (m_sessions == 0)
        QX_THROW("Failed to store value for path. Repository session not opened");
    if (!qxRegistrySetValue(m_handle, path, value)) {
        raise(QStringLiteral("Failed to store value for path. %1. Error code = %2")
                  .arg(qxRegistryErrorStr(m_handle))
                  .arg(qxRegistryError(m_handle)));
    }
}

// Writes each entry on its own, so other keys below the path stay. If one write throws, the
// earlier ones remain stored.
void QXCVLUserRepository::setDictionary(const QVariantMap& dictionary, const QString& path)
{
    if (m_sessions == 0)
        QX_THROW("Failed to store value for path. Repository session not opened");
    QString base = path;
    // Avoids double slashes: "/a/b/" becomes "/a/b", and key "k" is then stored at "/a/b/k".
    while (base.endsWith(u'/'))
        base.chop(1);
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        setValue(it.value(), base + u'/' + it.key());
}

void QXCVLUserRepository::removeValueForPath(const QString& path)
{
    // Without a session of the caller's, a temporary one is opened and closed again on both the
    // normal and the error path. A caller's own session is left open.
    const bool own = m_sessions == 0;
    if (own && !beginSession())
        return;
    try {
        // Checking first makes removing an absent path a quiet no-op.
        if (qxRegistryContainsKey(m_handle, path))
            qxRegistryRemoveKey(m_handle, path);
    } catch (...) {
        if (own)
            endSession();
        throw;
    }
    if (own)
        endSession();
}

void QXCVLUserRepository::storeForImsi(const QString& imsi, const QString& guid)
{
    // Uses a repository object of its own, so it works whatever session the caller has. The value
    // replaces an earlier GUID of the same IMSI.
    QXCVLUserRepository session;
    if (!session.beginSession())
        return;
    session.setValue(guid, QLatin1String(kApplicationInfo) + u'/' + imsi);
    session.endSession();
}

void QXCVLUserRepository::updateCurrSessionGUID(const QString& guid)
{
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    // A null GUID is skipped, but an empty one is stored. The profile check matters because open()
    // throws when there is no default.
    if (guid.isNull() || !manager->isProfileExists())
        return;
    QXCVLProfileHolder profile(manager->open());
    profile->setCurrConnectionSessionGUID(guid);
    const QString imsi = profile->getIMSINumber();
    if (!imsi.isEmpty())
        storeForImsi(imsi, guid);
}

void QXCVLUserRepository::updateLastSessionGUID()
{
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    if (!manager->isProfileExists())
        return;
    QXCVLProfileHolder profile(manager->open());
    profile->syncLastSessionGUID();
    const QString imsi = profile->getIMSINumber();
    // Read after the sync, so the GUID filed under the IMSI is the one just synced.
    const QString last = profile->getLastConnectionSessionGUID();
    if (!imsi.isEmpty() && !last.isEmpty())
        storeForImsi(imsi, last);
}

QString QXCVLUserRepository::lastSessionGUID() const
{
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    if (!manager->isProfileExists())
        return QString();
    QXCVLProfileHolder profile(manager->open());
    const QString imsi = profile->getIMSINumber();
    if (imsi.isEmpty())
        return QString();
    // Needs a session already begun on this object; with a default profile and an IMSI but no
    // session, valueForPath throws.
    return valueForPath(QLatin1String(kApplicationInfo) + u'/' + imsi).toString();
}

}  // namespace qxnetworker
