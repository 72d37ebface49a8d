/*
 * Turns folders of shared libraries into an ordered list of plug-in objects and calls into them.
 * load() walks the storage folders through processLocation(), filling the list used for delivery
 * and the table used for lookup by UUID. The loaders are kept apart from both, so a reload
 * rebuilds the list around the same plug-in objects. Messages go out directly or through one timer
 * per plug-in, which the locator owns until a later delayed send prunes it.
 */
#include "QXCVLPluginLocator.h"

#include "core/QXCVLException.h"
#include "core/QXCVLStrings.h"

#include "corvilo/clock.h"
#include "corvilo/paths.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPluginLoader>

#include <algorithm>

namespace cvl {
namespace {

// Without the dot, because QFileInfo::suffix() returns it that way; code that builds a file name
// or a filter adds the dot.
constexpr char kPluginSuffix[] = "so";

QString uuidKey(const QUuid& uuid)
{
    // One spelling for the table's keys: a UUID given as text in lower case or with braces is
    // parsed first and so ends at the same key.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

QXCVLPluginLocator::QXCVLPluginLocator(corvilo::Clock* clock)
    : m_clock(clock ? clock : &corvilo::Clock::system()), m_sender(std::make_unique<QObject>())
{
    m_sender->setObjectName(QStringLiteral("QXCVLPluginLocator"));
}

QXCVLPluginLocator::~QXCVLPluginLocator()
{
    m_deliveries.clear();
    // The plug-in objects belong to their loaders; Qt keeps the libraries loaded.
}

int QXCVLPluginLocator::slotNumber(const QString& name)
{
    // The match is case-sensitive, so "slot3" gives 0 and the folder is not searched.
    if (!name.contains(QLatin1String("Slot")))
        return 0;
    qsizetype i = 0;
    while (i < name.size() && !name.at(i).isDigit())
        ++i;
    qsizetype j = i;
    while (j < name.size() && name.at(j).isDigit())
        ++j;
    // At most nine digits are converted, so the result fits an int: "Slot12b3" gives 12, and a run
    // of twelve digits gives the number formed by its first nine.
    return i < name.size() ? name.mid(i, std::min<qsizetype>(j - i, 9)).toInt() : 0;
}

bool QXCVLPluginLocator::load()
{
    // Both containers are emptied, but m_loaders is not: instanceAt() then recognises objects it
    // already holds and adds no second loader for them.
    m_cvlPlugIns.clear();
    m_cvlPlugInsDictionary.clear();
    // Folders are read in the order they were added, so when two hold the same UUID the earlier
    // folder's plug-in is registered.
    for (const QString& folder : std::as_const(m_storages))
        m_cvlPlugIns += processLocation(folder);
    return !m_cvlPlugIns.isEmpty() && !m_cvlPlugInsDictionary.isEmpty();
}

// Returns the folder's own plug-ins first, then those of its slot folders by recursion. Sorting by
// compareByOrder() stays within one folder, so a plug-in in Slot1 follows every plug-in lying
// directly in the parent, whatever its order.
QList<QXCVLPluginLocator::Plugin*> QXCVLPluginLocator::processLocation(const QString& folder)
{
    QList<Plugin*> own;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isFile() && entry.suffix() == QLatin1String(kPluginSuffix)) {
            if (Plugin* p = loadPlugInByPath(entry.absoluteFilePath()))
                own.append(p);
        }
    }
    // The sort is stable, so plug-ins that compare equal keep the file name order of the listing.
    std::stable_sort(own.begin(), own.end(), [](Plugin* a, Plugin* b) {
        return a->compareByOrder(*b) == qxnetworker::QXCVLOrderedAscending;
    });

    QList<QFileInfo> slots;
    for (const QFileInfo& entry : entries) {
        // A folder named "Slot0" also yields 0 and is skipped like one without a number.
        if (entry.isDir() && slotNumber(entry.fileName()) != 0)
            slots.append(entry);
    }
    // Compares numbers, not names: Slot2 comes before Slot10, while the name order of the listing
    // puts Slot10 first.
    std::stable_sort(slots.begin(), slots.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return slotNumber(a.fileName()) < slotNumber(b.fileName());
    });
    for (const QFileInfo& slot : std::as_const(slots))
        own += processLocation(slot.absoluteFilePath());
    return own;
}

QXCVLPluginLocator::Plugin* QXCVLPluginLocator::instanceAt(const QString& path)
{
    auto loader = std::make_unique<QPluginLoader>(path);
    QObject* root = loader->instance();
    if (!root) {
        qDebug().noquote() << "Plug-in not loaded:" << path << loader->errorString();
        return nullptr;
    }
    auto* plugin = qobject_cast<Plugin*>(root);
    // A library that loads but holds another type of object is skipped without a log entry, and
    // its loader is dropped here.
    if (!plugin)
        return nullptr;
    // A plug-in may be found again by a later load: keep its one instance.
    if (std::none_of(m_loaders.begin(), m_loaders.end(), [&](const auto& l) { return l->instance() == root; }))
        m_loaders.push_back(std::move(loader));
    return plugin;
}

QXCVLPluginLocator::Plugin* QXCVLPluginLocator::loadPlugInByPath(const QString& path)
{
    Plugin* plugin = instanceAt(path);
    if (!plugin)
        return nullptr;
    const QString key = uuidKey(plugin->getUUID());
    if (m_cvlPlugInsDictionary.contains(key))
        return nullptr;  // the same plug-in again; the first one stays
    m_cvlPlugInsDictionary.insert(key, plugin);
    return plugin;
}

QStringList QXCVLPluginLocator::getAvailablePlugInsPaths() const
{
    return getAvailablePlugInsPaths(corvilo::paths::pluginDir());
}

// Nothing is entered in the UUID table, so two files with the same UUID both appear in the result.
QList<QXCVLPluginLocator::Plugin*> QXCVLPluginLocator::loadAvailablePlugIns()
{
    QList<Plugin*> found;
    for (const QString& path : getAvailablePlugInsPaths()) {
        if (Plugin* p = instanceAt(path))
            found.append(p);
    }
    std::stable_sort(found.begin(), found.end(), [](Plugin* a, Plugin* b) {
        return a->compareByOrder(*b) == qxnetworker::QXCVLOrderedAscending;
    });
    return found;
}

QStringList QXCVLPluginLocator::getPluginsStoragePaths()
{
    return {corvilo::paths::pluginDir(), corvilo::paths::sharedSupportDir() + QStringLiteral("/PlugIns")};
}

QXCVLPluginLocator::Plugin* QXCVLPluginLocator::loadPlugInByName(const QString& name)
{
    // With a slash the name could lead to a file outside the built-in folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    return instanceAt(corvilo::paths::pluginDir() + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(kPluginSuffix));
}

QXCVLPluginLocator::Plugin* QXCVLPluginLocator::getPluginByService(std::uint32_t service) const
{
    for (Plugin* p : m_cvlPlugIns) {
        if (p->isSupportService(service))
            return p;
    }
    // No return statement follows, so the function relies on CVL_RAISE leaving it by an exception.
    CVL_RAISE("QXCVLPluginLocatorException", QXCVLStrings::localized(QStringLiteral("Service not supported by CVL plugins")).toStdString());
}

QXCVLPluginLocator::Plugin* QXCVLPluginLocator::getPluginByUUID(const QString& uuid) const
{
    // An unknown UUID gives a null pointer here, whereas getPluginByService() throws when it finds
    // nothing.
    return m_cvlPlugInsDictionary.value(uuidKey(QUuid(uuid)));
}

void QXCVLPluginLocator::sendStatusToAllPlugins(StatusMessage message, std::uint32_t type, QObject* except)
{
    // If except is null or no plug-in, nobody is skipped. The comparison is by UUID, not by
    // address, and the plug-ins receive except itself as the sender.
    auto* sender = qobject_cast<Plugin*>(except);
    const QUuid senderUuid = sender ? sender->getUUID() : QUuid();
    // Iterates over a copy, so a plug-in that causes a reload during its call does not change the
    // list under the loop.
    const QList<Plugin*> all = m_cvlPlugIns;
    for (Plugin* p : all) {
        if (sender && p->getUUID() == senderUuid)
            continue;
        (static_cast<QXCVLCommProtocol*>(p)->*message)(type, except);
    }
}

void QXCVLPluginLocator::sendStatusToAllPlugins(StatusMessage message, std::uint32_t type)
{
    const QList<Plugin*> all = m_cvlPlugIns;
    for (Plugin* p : all)
        (static_cast<QXCVLCommProtocol*>(p)->*message)(type, m_sender.get());
}

void QXCVLPluginLocator::sendMessageToAllPlugins(Message message, bool wait)
{
    // The flag changes before any delivery: with delayed sending, pluginsStarted() is already true
    // while no plug-in has yet received update.
    if (message == &QXCVLPlugInProtocol::update)
        m_started = true;
    else if (message == &QXCVLPlugInProtocol::stop)
        m_started = false;
    const QList<Plugin*> all = m_cvlPlugIns;
    if (wait) {
        for (Plugin* p : all)
            (static_cast<QXCVLPlugInProtocol*>(p)->*message)();
        return;
    }
    // Finished deliveries are dropped later from the event loop (this may run inside one).
    QMetaObject::invokeMethod(m_sender.get(), [this] {
        // Being queued, this runs after the loop below has started its timers, so it removes the
        // ones that have finished and not the new ones.
        m_deliveries.erase(std::remove_if(m_deliveries.begin(), m_deliveries.end(),
                                          [](const auto& t) { return !t->isActive(); }),
                           m_deliveries.end());
    }, Qt::QueuedConnection);
    int i = 0;
    for (Plugin* p : all) {
        ++i;
        std::unique_ptr<corvilo::Timer> timer = m_clock->createTimer();
        // The plug-in may be destroyed before its timer fires; the guarded pointer is then null
        // and the callback does nothing.
        QPointer<Plugin> target(p);
        timer->setCallback([target, message] {
            if (target)
                (static_cast<QXCVLPlugInProtocol*>(target.data())->*message)();
        });
        // With three plug-ins the calls fall due after 100, 200 and 300 ms, so they do not all run
        // in one go.
        timer->start(corvilo::Millis(100 * i), false);
        m_deliveries.push_back(std::move(timer));
    }
}

QStringList QXCVLPluginLocator::getAvailablePlugInsPaths(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, {QStringLiteral("*.") + QLatin1String(kPluginSuffix)}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // QDirIterator promises no order; sorting makes the result the same on each run.
    paths.sort();
    return paths;
}

}  // namespace cvl
