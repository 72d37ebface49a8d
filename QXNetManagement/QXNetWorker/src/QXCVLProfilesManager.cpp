/*
 * Manages the user's corvilo store through one shared handle, m_handle, and the profile objects
 * opened on it. Callers take a reference with openRepository and give it back with
 * closeRepository; a profile opened by name keeps the reference taken for it. m_open maps names to
 * live profiles, so a second open of a name shares the object. The default profile is a link value
 * in the store, and m_default caches the open object it points to. Searches and existence checks
 * copy the profile tree out of the store and work on that copy.
 */
#include "QXNetWorker/QXCVLProfilesManager.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "VariantPath.h"

#include "QXRegistrationCore/QXRegistry.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace qxnetworker {
namespace {

constexpr char kFolder[] = "corvilo";
constexpr char kFile[] = "corvilo.rep";

QXCVLProfilesManager* s_instance = nullptr;

// Has three outcomes: the built-in key when lstat fails, as for a missing file; an empty array
// plus a report when the file is refused, unreadable or blank; otherwise the trimmed first line.
QByteArray keyFromFile(const QString& path)
{
    // lstat does not follow links, so a symbolic link is judged as itself and fails the S_ISREG
    // test below.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray(QXCVLProfilesManager::kDefaultStoreKey);
    // The mask 077 picks the group and other bits: 0644 & 077 is 044, so that file is refused,
    // while 0600 & 077 is 0 and passes.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        QX_REPORT_ERROR(("The repository key file " + path +
                         " is not a private file of this user (mode 0600); it is not used").toStdString());
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        QX_REPORT_ERROR(("Cannot read the repository key file " + path).toStdString());
        return {};
    }
    // Only the first line counts, capped at 4096 bytes; trimming drops the line end and
    // surrounding blanks.
    const QByteArray key = f.readLine(4096).trimmed();
    if (key.isEmpty())
        QX_REPORT_ERROR(("The repository key file " + path + " is empty").toStdString());
    return key;
}

}  // namespace

QXCVLProfilesManager::QXCVLProfilesManager() = default;

QXCVLProfilesManager::~QXCVLProfilesManager()
{
    // Give back every store reference the open profiles hold, then drop the objects.
    const QList<QXCVLProfile*> profiles = m_open.values();
    for (QXCVLProfile* p : profiles) {
        for (int i = 0; i < p->m_refs && m_handle; ++i) {
            // A result of 0 means the last reference is gone. The handle is then cleared, which
            // also ends the loop before a dead handle is closed again.
            if (qxRegistryClose(m_handle) == 0)
                m_handle = nullptr;
        }
        delete p;
    }
    m_open.clear();
    m_default = nullptr;
}

QXCVLProfilesManager* QXCVLProfilesManager::getInstance()
{
    // Created on first use. After release() the next call builds a new manager, so pointers kept
    // from before must not be used.
    if (!s_instance)
        s_instance = new QXCVLProfilesManager();
    return s_instance;
}

void QXCVLProfilesManager::release(QXCVLProfilesManager* manager)
{
    // A pointer other than the shared instance is ignored. s_instance is cleared before the
    // delete, so getInstance() cannot hand out a manager that is being destroyed.
    if (manager && manager == s_instance) {
        s_instance = nullptr;
        delete manager;
    }
}

QByteArray QXCVLProfilesManager::repositoryKey()
{
    // The environment wins over the key file. qgetenv gives an empty array both for an unset and
    // for an empty variable, so either falls through to the file.
    const QByteArray fromEnvironment = qgetenv(kStoreKeyEnvironment);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return keyFromFile(corvilo::paths::userConfigDir() + u'/' + QLatin1String(kStoreKeyFileName));
}

// Each successful call adds one reference that must go back through closeRepository, or be held by
// a profile.
QXRegistryRef QXCVLProfilesManager::openRepository()
{
    if (m_handle) {
        // A failed retain means the kept handle can no longer be used; it is dropped and the store
        // is created afresh below.
        if (qxRegistryRetain(m_handle))
            return m_handle;
        m_handle = nullptr;
    }
    QXRegistryRef h = qxRegistryCreate(kQXUserDomain, kQXApplicationSupportFolder, QLatin1String(kFolder),
                                       QLatin1String(kFile), [] { return repositoryKey(); });
    // There is no handle to ask, so the error is read with a null one. The code itself is thrown,
    // not a QX_THROW exception, so callers must catch it by its own type.
    if (!h)
        throw qxRegistryError(nullptr);
    m_handle = h;
    return h;
}

int QXCVLProfilesManager::closeRepository(QXRegistryRef handle)
{
    // m_handle is null after the last close, so one close too many throws here instead of reaching
    // the registry.
    if (!handle || handle != m_handle)
        QX_THROW("Fatal error!!! Error close repository");
    const int rc = qxRegistryClose(handle);
    if (rc == 0) {
        m_handle = nullptr;
        return 0;
    }
    if (rc == kQXRegistryReferencesRemain)
        return rc;
    QX_THROW("Fatal error!!! Error close repository");
}

bool QXCVLProfilesManager::isRepositoryExists() const
{
    return qxRegistryIsExistsEx(kQXUserDomain, kQXApplicationSupportFolder, QLatin1String(kFolder),
                                QLatin1String(kFile)) > 0;
}

bool QXCVLProfilesManager::isProfileExists()
{
    // The file check comes first, so openRepository is not called when there is no store.
    return isRepositoryExists() && !copyDefaultProfileName().isNull();
}

bool QXCVLProfilesManager::isProfileExists(const QString& name)
{
    if (!isRepositoryExists() || name.isEmpty() || name == QLatin1String(kDefaultEntry))
        return false;
    QXRegistryRef h = openRepository();
    const QVariant profiles = qxRegistryCopyValue(h, QLatin1String(kProfilesPath));
    closeRepository(h);
    return profiles.typeId() == QMetaType::QVariantMap && profiles.toMap().contains(name);
}

QString QXCVLProfilesManager::getErrorMessage() const
{
    return qxRegistryErrorStr(nullptr);
}

QString QXCVLProfilesManager::getPath(const QString& name, const QString& key)
{
    const QPair<QString, QString> pair(name, key);
    auto it = m_paths.constFind(pair);
    if (it != m_paths.constEnd())
        return it.value();
    // The three-argument arg() fills the places in one pass, so a name that itself contains "%3"
    // is not expanded.
    const QString path = QStringLiteral("%1/%2/%3").arg(QLatin1String(kProfilesPath), name, key);
    m_paths.insert(pair, path);
    return path;
}

QXCVLProfile* QXCVLProfilesManager::open(const QString& name)
{
    // A "/" would place the profile's values elsewhere in the tree; "Default" holds the link.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(kDefaultEntry))
        QX_THROW("Profile name not valid");
    auto it = m_open.constFind(name);
    if (it != m_open.constEnd()) {
        // The caller gets the shared object with one more hold on it, to be matched by its own
        // close. An object that removeAll() marked invalid is made valid again first.
        QXCVLProfile* p = it.value();
        if (!p->isValid())
            p->validProfile(true);
        return p->retain();
    }
    QXRegistryRef h = openRepository();
    auto* p = new QXCVLProfile(name, h, this);
    m_open.insert(name, p);
    try {
        if (copyDefaultProfileName() == name)
            m_default = p;
    } catch (...) {
        // The profile is already in m_open and holds a store reference, so it is closed as a
        // normal holder would close it before the error goes on.
        p->close();
        throw;
    }
    return p;
}

QXCVLProfile* QXCVLProfilesManager::open()
{
    if (m_default)
        return m_default->retain();
    const QString name = copyDefaultProfileName();
    if (name.isEmpty())
        QX_THROW("Default profile does not exists");
    return open(name);
}

// Does nothing while holders remain. Otherwise the object is deleted here, and the caller must not
// touch it afterwards.
void QXCVLProfilesManager::profileClosed(QXCVLProfile* profile)
{
    if (!profile || profile->m_refs > 0)
        return;
    auto it = m_open.find(profile->m_name);
    // Compares the pointer too, so an entry of the same name that belongs to another object stays.
    if (it != m_open.end() && it.value() == profile)
        m_open.erase(it);
    if (m_default == profile)
        m_default = nullptr;
    delete profile;
}

QString QXCVLProfilesManager::copyDefaultProfileName()
{
    if (m_default)
        return m_default->m_name;
    QXRegistryRef h = openRepository();
    const QVariant link = qxRegistryCopyValue(h, QLatin1String(kDefaultLinkPath));
    closeRepository(h);
    // Anything but a name is no default.
    if (link.typeId() != QMetaType::QString || link.toString().isEmpty())
        return QString();
    return link.toString();
}

bool QXCVLProfilesManager::isDefault(const QString& name)
{
    const QString def = copyDefaultProfileName();
    // In Qt a null string equals an empty one; without the isNull test an empty name would count
    // as default when no default is set.
    return !def.isNull() && def == name;
}

bool QXCVLProfilesManager::isDefault(const QXCVLProfile* profile)
{
    return profile && isDefault(profile->m_name);
}

void QXCVLProfilesManager::setDefault(QXCVLProfile* profile)
{
    if (!profile)
        return;
    if (m_default && m_default->m_name == profile->m_name)
        return;
    // The link is written through the profile's own handle, and m_default changes only after the
    // write succeeds, so cache and store agree.
    if (!qxRegistrySetValue(profile->m_handle, QLatin1String(kDefaultLinkPath), profile->m_name))
        throw qxRegistryError(profile->m_handle);
    m_default = profile;
}

bool QXCVLProfilesManager::changeDefault(const QString& name)
{
    if (m_default && m_default->m_name == name)
        return true;
    // The new name may have no open object, so the cache is emptied and later lookups read the
    // link from the store. After a failed write they still find the old link there.
    m_default = nullptr;
    QXRegistryRef h = openRepository();
    const int written = qxRegistrySetValue(h, QLatin1String(kDefaultLinkPath), name);
    // The error is read before the close, which may drop the last reference to h.
    const int code = qxRegistryError(h);
    closeRepository(h);
    // A failure with a code is thrown; a failure with code 0 is returned as false. Callers must
    // handle both.
    if (!written && code != 0)
        throw code;
    return written != 0;
}

namespace {

bool valueEquals(const QVariant& stored, const QVariant& wanted)
{
    // A missing value matches nothing, not even an invalid wanted value.
    if (!stored.isValid())
        return false;
    if (stored == wanted)
        return true;
    // Numbers compare by value whatever their stored width.
    bool a = false;
    bool b = false;
    const bool storedNumber = stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Double;
    if (storedNumber) {
        const double x = stored.toDouble(&a);
        const double y = wanted.toDouble(&b);
        // Stored 5 matches wanted 5.0. Wanted text "5" also converts to 5.0, but the QString test
        // rejects it.
        return a && b && wanted.typeId() != QMetaType::QString && x == y;
    }
    return false;
}

QVariant valueBelow(const QVariantMap& profile, const QString& key)
{
    return valueAtKeys(profile, key.split(u'/', Qt::SkipEmptyParts));
}

}  // namespace

// The reference goes back before filtering, which runs on the copy. Names come in key order, so
// firstOnly yields the lowest matching name. A null or empty filter accepts every profile;
// otherwise all pairs must match.
QStringList QXCVLProfilesManager::matching(const QVariantMap* filter, bool firstOnly)
{
    QXRegistryRef h = openRepository();
    const QVariant all = qxRegistryCopyValue(h, QLatin1String(kProfilesPath));
    closeRepository(h);
    QStringList names;
    if (all.typeId() != QMetaType::QVariantMap)
        return names;
    const QVariantMap profiles = all.toMap();
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        if (it.key() == QLatin1String(kDefaultEntry))
            continue;
        bool match = true;
        if (filter) {
            const QVariantMap values = it.value().toMap();
            for (auto f = filter->cbegin(); f != filter->cend() && match; ++f)
                match = valueEquals(valueBelow(values, f.key()), f.value());
        }
        if (match) {
            names.append(it.key());
            if (firstOnly)
                break;
        }
    }
    return names;
}

QString QXCVLProfilesManager::find(const QVariantMap& filter)
{
    const QStringList names = matching(&filter, true);
    return names.isEmpty() ? QString() : names.first();
}

QStringList QXCVLProfilesManager::findAndCopyAll(const QVariantMap& filter)
{
    return matching(&filter, false);
}

QStringList QXCVLProfilesManager::findAndCopyAll()
{
    return matching(nullptr, false);
}

bool QXCVLProfilesManager::remove(QXCVLProfile* profile)
{
    return profile && profile->remove();
}

bool QXCVLProfilesManager::removeAll()
{
    QXRegistryRef h = openRepository();
    const bool removed = qxRegistryRemoveKey(h, QLatin1String(kProfilesPath)) > 0;
    const int code = removed ? 0 : qxRegistryError(h);
    closeRepository(h);
    // Having nothing to remove is not an error; the call then returns false.
    if (code != 0 && code != kQXRegistryKeyNotFound)
        throw code;
    if (removed) {
        // Holders still have these objects, so they are marked invalid rather than deleted.
        for (QXCVLProfile* p : std::as_const(m_open))
            p->validProfile(false);
        m_default = nullptr;
    }
    return removed;
}

}  // namespace qxnetworker
