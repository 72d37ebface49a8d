/*
 * Gives the process one shared gateway to the saved preferences and the live store. Preferences
 * work runs inside a session: open() takes the lock, nested calls raise m_depth, commit() saves
 * the edits and applies them to the live store, and the last close() unlocks. Methods that read or
 * write preferences paths depend on that session, while those for the live store do not. Changes
 * noticed by the watcher reach updateConfig(), which turns them into handler events. Bundled
 * resources and the console user are looked up independently of the session.
 */
#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/error.h"
#include "corvilo/plist.h"
#include "corvilo/sysconfig/consoleuser.h"
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/netlinkfeed.h"
#include "corvilo/sysconfig/preferences.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace keys = corvilo::sysconfig::keys;
using corvilo::sysconfig::LiveStore;
using corvilo::sysconfig::LiveStoreWatcher;
using corvilo::sysconfig::Preferences;

namespace {

QXSystemConfiguration* g_instance = nullptr;

QString k(const char* text)
{
    return QLatin1String(text);
}

}  // namespace

QXSystemConfiguration::QXSystemConfiguration() = default;

QXSystemConfiguration::~QXSystemConfiguration()
{
    m_kernelFeed.reset();
    m_watcher.reset();
    if (m_prefs && m_prefs->isLocked()) {
        // Forcing the depth to 1 lets a single close() release the lock however deeply sessions
        // were nested; from a depth of 3 it would merely drop to 2.
        m_depth = 1;
        try {
            close();
        } catch (const corvilo::QXException&) {
        }
    }
}

QXSystemConfiguration* QXSystemConfiguration::getInstance()
{
    if (!g_instance) {
        auto* sc = new QXSystemConfiguration();
        try {
            sc->scConnectToDynamicStore();
        } catch (...) {
            delete sc;
            throw;
        }
        // Stored only once the connection has succeeded. A failed attempt is deleted, and the next
        // call starts afresh.
        g_instance = sc;
    }
    return g_instance;
}

QStringList QXSystemConfiguration::getMonitoredKeys()
{
    return {k(keys::StateGlobalIPv4), k(keys::SetupGlobalIPv4), k(keys::StateInterfaces), k(keys::StateServices)};
}

QStringList QXSystemConfiguration::getMonitoredPatterns()
{
    return {QStringLiteral("State:/Network/Interface/*/Link"), QStringLiteral("State:/Network/Interface/*/IPv4"),
            QStringLiteral("State:/Network/Service/*/PPP/Status"), QStringLiteral("State:/Network/Service/*/IPv4")};
}

// Returns at once when a watcher exists, so QXNetService can call this from its constructors
// without registering again.
QXSystemConfiguration* QXSystemConfiguration::scConnectToDynamicStore()
{
    if (m_watcher)
        return this;
    // The callback captures this, so the watcher must not outlive the object; m_watcher owns it
    // and the destructor resets it.
    auto watcher = std::make_unique<LiveStoreWatcher>(LiveStore::instance(),
                                                      [this](const QStringList& changed) { updateConfig(changed); });
    const QStringList keyList = getMonitoredKeys();
    const QStringList patterns = getMonitoredPatterns();
    if (keyList.isEmpty() || patterns.isEmpty())
        QX_THROW("Error create monitored keys array.\n");
    watcher->setNotificationKeys(keyList, patterns);
    m_watcher = std::move(watcher);
    // The store starts from the committed setup (a damaged file leaves it empty).
    Preferences::mirrorCommitted(LiveStore::instance());
    return this;
}

// The handler is kept as a plain pointer and has to stay alive while it is set. Passing null stops
// the events.
QXSystemConfiguration* QXSystemConfiguration::setNetEventsHandler(QXNetCfgHandler* handler)
{
    m_handler = handler;
    return this;
}

// Sorts the changed keys into three groups and fires one event per group, however many keys fall
// into it. Configuration changes are announced first, then interface status, then the global
// state.
void QXSystemConfiguration::updateConfig(const QStringList& changedKeys)
{
    bool globalState = false;
    bool setup = false;
    bool interfaces = false;
    for (const QString& key : changedKeys) {
        if (key == k(keys::StateGlobalIPv4))
            globalState = true;
        else if (key == k(keys::SetupGlobalIPv4))
            setup = true;
        else if (key == k(keys::StateInterfaces))
            interfaces = true;
    }
    if (!m_handler)
        return;
    if (setup)
        m_handler->fireConfigChanged();
    if (interfaces)
        m_handler->fireIfStatusChanged(nullptr);
    if (globalState)
        m_handler->fireIfChanged(nullptr);
    // A pattern match such as State:/Network/Interface/ppp0/Link belongs to none of the three
    // groups, so on its own it is reported as a status change. Next to a grouped key it adds no
    // event.
    if (!setup && !interfaces && !globalState)
        m_handler->fireIfStatusChanged(nullptr);
}

void QXSystemConfiguration::dispatchPendingChanges()
{
    if (m_watcher)
        m_watcher->deliverPending();
}

LiveStore& QXSystemConfiguration::liveStore()
{
    return LiveStore::instance();
}

// The feed object is kept after a failed start, so a later call tries the same one again. The
// reason is left in m_lastError.
bool QXSystemConfiguration::startKernelFeed()
{
    if (!m_kernelFeed)
        m_kernelFeed = std::make_unique<corvilo::sysconfig::NetlinkFeed>(LiveStore::instance());
    if (!m_kernelFeed->start()) {
        m_lastError = m_kernelFeed->errorString();
        return false;
    }
    return true;
}

bool QXSystemConfiguration::reloadSetup()
{
    return Preferences::mirrorCommitted(LiveStore::instance());
}

// Preferences session.

Preferences* QXSystemConfiguration::open()
{
    // Nested callers share one locked Preferences object. After two open() calls the depth is 2;
    // the first close() returns 1 and the second unlocks and returns 0.
    if (m_prefs && m_prefs->isLocked()) {
        ++m_depth;
        return m_prefs.get();
    }
    auto prefs = std::make_unique<Preferences>();
    if (!prefs->lock(true)) {
        m_lastError = prefs->errorString();
        if (prefs->failure() == Preferences::Failure::Lock)
            QX_THROW("open: Error obtain lock for SC preferences");
        QX_THROW("open: Error initiate access to the per-system set of configuration preferences");
    }
    // Assigned only with the lock held, so a failed open() leaves no partly opened session for
    // isOpen() to report.
    m_prefs = std::move(prefs);
    m_depth = 1;
    return m_prefs.get();
}

bool QXSystemConfiguration::isOpen() const
{
    return m_prefs && m_prefs->isLocked();
}

// A missing session gives false, whereas a failure to save or apply throws. Callers that ignore
// the result must therefore hold a session.
bool QXSystemConfiguration::commit()
{
    if (!isOpen())
        return false;
    if (!m_prefs->commit()) {
        m_lastError = m_prefs->errorString();
        QX_THROW("commit: Error commit changes to the persistent storage");
    }
    // Saving comes first, so a failure here means that the persistent storage already has the
    // changes although applying them did not succeed.
    if (!m_prefs->apply(LiveStore::instance())) {
        m_lastError = m_prefs->errorString();
        QX_THROW("commit: Error apply changes to the active configuration");
    }
    return true;
}

int QXSystemConfiguration::close()
{
    if (!isOpen()) {
        m_depth = 0;
        return 0;
    }
    if (--m_depth > 0)
        return m_depth;
    m_depth = 0;
    // Moving m_prefs out before unlocking makes the session count as closed even when unlock()
    // fails and this throws.
    auto prefs = std::move(m_prefs);
    if (!prefs->unlock()) {
        m_lastError = prefs->errorString();
        QX_THROW("close: Error unlock preferences");
    }
    return 0;
}

QString QXSystemConfiguration::lastErrorString() const
{
    return m_lastError.isEmpty() ? QStringLiteral("Success") : m_lastError;
}

Preferences& QXSystemConfiguration::requirePrefs()
{
    if (!isOpen())
        QX_THROW("Error retrieve current set path");
    return *m_prefs;
}

// The leading slash is required because callers append subpaths such as /Network/Global/IPv4. The
// call also throws without an open session, which is why those callers can use m_prefs directly
// afterwards.
QString QXSystemConfiguration::currentSetPath()
{
    const QString set = requirePrefs().currentSet();
    if (set.isEmpty() || !set.startsWith(u'/'))
        QX_THROW("Error retrieve current set path");
    return set;
}

// Preferences access.

QString QXSystemConfiguration::createPathForServiceValue(const QString& serviceID, const QString& entity)
{
    // A slash would add path levels and ".." would step out of the service's subtree, so both are
    // refused. Service A1 with entity IPv4 gives the services root followed by /A1/IPv4; an empty
    // entity stops at /A1.
    if (serviceID.isEmpty() || serviceID.contains(u'/') || serviceID == QLatin1String("..") ||
        entity.contains(u'/') || entity == QLatin1String(".."))
        QX_THROW("Error build path to subsection of service configuration");
    QString path = u'/' + k(keys::NetworkServices) + u'/' + serviceID;
    if (!entity.isEmpty())
        path += u'/' + entity;
    return path;
}

QVariant QXSystemConfiguration::scGetServiceValueWithPathComponents(const QString& serviceID, const QString& entity,
                                                                    const QString& key)
{
    // A closed session, a missing dictionary and a missing key all give an invalid QVariant, so
    // the caller cannot tell them apart.
    if (!isOpen())
        return {};
    const auto dict = m_prefs->value(createPathForServiceValue(serviceID, entity));
    if (!dict)
        return {};
    // An empty key asks for the whole dictionary, which is how QXNetService reads a complete
    // service or tests whether it exists.
    if (key.isEmpty())
        return *dict;
    return dict->value(key);
}

bool QXSystemConfiguration::scSetServiceValueWithPathComponents(const QString& serviceID, const QString& entity,
                                                                const QString& key, const QVariant& value)
{
    // Since an invalid value is refused, a key cannot be removed this way; the dictionary has to
    // be written back without it.
    if (!value.isValid()) {
        std::fputs("Invalid service value\n", stderr);
        return false;
    }
    if (!isOpen())
        return false;
    const QString path = createPathForServiceValue(serviceID, entity);
    // An empty key replaces the entire dictionary at the path, so the value itself must be a map.
    if (key.isEmpty()) {
        if (value.typeId() != QMetaType::QVariantMap)
            return false;
        return m_prefs->setValue(path, value.toMap());
    }
    // A single key is changed by reading the dictionary, inserting into the copy and writing it
    // back, which preserves the other keys. A missing dictionary gives false and is not created.
    auto dict = m_prefs->value(path);
    if (!dict)
        return false;
    dict->insert(key, value);
    return m_prefs->setValue(path, *dict);
}

// Reads the order saved for the current set. A missing IPv4 entry gives an empty list, but a
// missing session throws.
QStringList QXSystemConfiguration::scCopyServicesOrder()
{
    const QString set = currentSetPath();
    const auto ipv4 = m_prefs->value(set + QStringLiteral("/Network/Global/IPv4"));
    if (!ipv4)
        return {};
    return ipv4->value(k(keys::ServiceOrder)).toStringList();
}

// Inserts the order into the existing dictionary so that its other keys survive. The edit stays
// pending until the caller commits.
bool QXSystemConfiguration::scChangeServicesOrder(const QStringList& order)
{
    const QString path = currentSetPath() + QStringLiteral("/Network/Global/IPv4");
    auto ipv4 = m_prefs->value(path);
    if (!ipv4)
        QX_THROW("Error get preferences subtree from the system configuration");
    ipv4->insert(k(keys::ServiceOrder), order);
    if (!m_prefs->setValue(path, *ipv4)) {
        m_lastError = m_prefs->errorString();
        QX_THROW("Error update service order");
    }
    return true;
}

void QXSystemConfiguration::scAddLinkToService(const QString& serviceID)
{
    const QString set = currentSetPath();
    QString servicePath;
    try {
        // This also validates the ID, so it can be appended to the link path below without a
        // second check.
        servicePath = createPathForServiceValue(serviceID);
    } catch (const corvilo::QXException&) {
        QX_THROW("Error build service path");
    }
    const QString linkPath = set + QStringLiteral("/Network/Service/") + serviceID;
    if (!m_prefs->setLink(linkPath, servicePath)) {
        m_lastError = m_prefs->errorString();
        QX_THROW("Error set link to the service");
    }
}

// Live store access.

QVariant QXSystemConfiguration::copyValueForKeyPathFromDynamicStore(const QString& key)
{
    return LiveStore::instance().value(key);
}

bool QXSystemConfiguration::setValueForKeyPathInDynamicStore(const QString& key, const QVariant& value)
{
    if (!value.isValid())
        return false;
    return LiveStore::instance().setValue(key, value);
}

bool QXSystemConfiguration::removeValueForKeyPathInDynamicStore(const QString& key)
{
    return LiveStore::instance().removeValue(key);
}

// Reads the live order and so needs no session. Unlike scCopyServicesOrder(), it throws when the
// entry or the list is missing.
QStringList QXSystemConfiguration::copyServicesOrderFromDynamicStore()
{
    const QVariant v = LiveStore::instance().value(k(keys::SetupGlobalIPv4));
    if (v.typeId() != QMetaType::QVariantMap)
        QX_THROW("Error get system config value: 'Setup:/Network/Global/IPv4'");
    const QVariant order = v.toMap().value(k(keys::ServiceOrder));
    // Both list types are accepted: scChangeServicesOrder() inserts a QStringList, other data may
    // carry a QVariantList, and toStringList() handles either.
    if (order.typeId() != QMetaType::QVariantList && order.typeId() != QMetaType::QStringList)
        QX_THROW("Error get array of apple network services");
    return order.toStringList();
}

void QXSystemConfiguration::setConsoleUserSource(std::unique_ptr<corvilo::sysconfig::ConsoleUserSource> source)
{
    m_consoleUsers = std::move(source);
}

// Both output pointers are optional and are written only when a named user is found. Otherwise
// they are left untouched and a null string is returned.
QString QXSystemConfiguration::copyConsoleUsernameRefFromDynamicStore(uid_t* uid, gid_t* gid)
{
    // The environment serves as the source on first lookup unless setConsoleUserSource() has
    // supplied one.
    if (!m_consoleUsers)
        m_consoleUsers = corvilo::sysconfig::ConsoleUserSource::fromEnvironment();
    const auto user = m_consoleUsers->consoleUser();
    if (!user || user->name.isEmpty())
        return {};
    if (uid)
        *uid = user->uid;
    if (gid)
        *gid = user->gid;
    return user->name;
}

QByteArray QXSystemConfiguration::copyConsoleUsernameFromDynamicStore(uid_t* uid, gid_t* gid)
{
    const QString name = copyConsoleUsernameRefFromDynamicStore(uid, gid);
    return name.isNull() ? QByteArray() : name.toUtf8();
}

// Resources.

QByteArray QXSystemConfiguration::copyResourceDataFromBundle(const QString& bundleID, const QString& name)
{
    const QString dir = QStringLiteral(":/") + bundleID;
    // A bundle is a directory in the Qt resource tree. Slashes are refused in both names so that
    // each stays a single path component, and the separate existence tests let the error tell a
    // missing bundle from a missing resource.
    if (bundleID.isEmpty() || bundleID.contains(u'/') || !QDir(dir).exists())
        QX_THROW("Error get resource data. Bundle is unavailable");
    if (name.isEmpty() || name.contains(u'/') || !QFile::exists(dir + u'/' + name))
        QX_THROW("Resource not found in the bundle");
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        QX_THROW("Error get data of the resource");
    return f.readAll();
}

QByteArray QXSystemConfiguration::copyResourceData(const QString& name)
{
    return copyResourceDataFromBundle(QLatin1String(kBundleIdentifier), name);
}

QVariant QXSystemConfiguration::copyPropertyListFromData(const QByteArray& data)
{
    QString why;
    auto v = corvilo::plist::parse(data, &why);
    if (!v) {
        // The exception carries a fixed message, so the parser's own explanation is printed here
        // or it would be lost.
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        QX_THROW("Error create property list from XML Data");
    }
    return *v;
}

// The root can be any property list type, so a caller that needs a dictionary must check for one,
// as the QXNetService constructor does.
QVariant QXSystemConfiguration::copyResourcePropertyList(const QString& name)
{
    return copyPropertyListFromData(copyResourceData(name));
}
