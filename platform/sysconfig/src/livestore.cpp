/*
 * Keeps a map of keys to values in memory and tells watchers which keys changed; instance() shares
 * one store across the process. setValue(), removeValue() and update() change m_values under
 * m_mutex and then call announce(); each watcher collects the keys it wants and gets them in one
 * queued call from its event loop. Single writes to a service's DNS key go to the resolver first
 * and fail if it does. Locks are taken in the order m_mutex, then m_pendingMutex, and
 * deliverPending() runs the callback after releasing its lock.
 */
#include "corvilo/sysconfig/livestore.h"

#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/resolver.h"

#include <QMetaObject>

#include <algorithm>

namespace corvilo::sysconfig {
namespace {

QRegularExpression compilePattern(const QString& pattern)
{
    QString re;
    for (const QChar c : pattern) {
        if (c == u'*')
            re += QStringLiteral("[^/]*");
        else
            re += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re));
}

// "State:/Network/Service/<id>/DNS" -> <id>, else empty.
QString dnsServiceId(const QString& key)
{
    const QString prefix = QLatin1String(keys::StateServicePrefix);
    if (!key.startsWith(prefix) || !key.endsWith(QLatin1String("/DNS")))
        return {};
    // The 4 drops the closing "/DNS"; an id that still holds a slash belongs to a deeper key and
    // is refused.
    const QString id = key.mid(prefix.size(), key.size() - prefix.size() - 4);
    if (id.isEmpty() || id.contains(u'/'))
        return {};
    return id;
}

}  // namespace

LiveStore::LiveStore() = default;

LiveStore::~LiveStore()
{
    // Watchers are not owned, only forgotten; they must be gone before the store, because their
    // destructor calls detach() on it.
    std::lock_guard lock(m_mutex);
    m_watchers.clear();
}

LiveStore& LiveStore::instance()
{
    static LiveStore store;
    return store;
}

bool LiveStore::matchesPattern(const QString& key, const QString& pattern)
{
    return compilePattern(pattern).match(key).hasMatch();
}

QVariant LiveStore::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

QStringList LiveStore::keys(const QString& pattern) const
{
    std::lock_guard lock(m_mutex);
    if (pattern.isEmpty())
        return m_values.keys();
    const QRegularExpression re = compilePattern(pattern);
    QStringList out;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (re.match(it.key()).hasMatch())
            out.append(it.key());
    }
    return out;
}

void LiveStore::setResolver(std::shared_ptr<ResolverBackend> resolver)
{
    std::lock_guard lock(m_mutex);
    m_resolver = std::move(resolver);
}

std::shared_ptr<ResolverBackend> LiveStore::resolver()
{
    std::lock_guard lock(m_mutex);
    if (!m_resolver)
        m_resolver = ResolverBackend::fromEnvironment();
    return m_resolver;
}

// Mirrors a change of a service's DNS key to the resolver: a null value clears the servers, and
// other keys pass with true. Callers hold m_mutex and resolver() locks it again, so the mutex has
// to be recursive.
bool LiveStore::runDnsHook(const QString& key, const QVariant* value)
{
    const QString id = dnsServiceId(key);
    if (id.isEmpty())
        return true;
    // The interface that carries the service: the running PPP link, else the device.
    QString ifName = m_values.value(QLatin1String(keys::StateServicePrefix) + id + QStringLiteral("/PPP"))
                         .toMap().value(QLatin1String(keys::InterfaceName)).toString();
    if (ifName.isEmpty()) {
        ifName = m_values.value(QLatin1String(keys::SetupServicePrefix) + id + QStringLiteral("/Interface"))
                     .toMap().value(QLatin1String(keys::DeviceName)).toString();
    }
    auto backend = resolver();
    if (!backend)
        return false;
    if (!value)
        return backend->clearServers(id, ifName);
    QStringList servers;
    for (const QVariant& v : value->toMap().value(QLatin1String(keys::ServerAddresses)).toList())
        servers.append(v.toString());
    return backend->setServers(id, ifName, servers);
}

bool LiveStore::setValue(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(m_mutex);
        // The hook runs before the comparison, so writing an unchanged value still hands the
        // servers to the resolver again; a refusal leaves the store as it was.
        if (!runDnsHook(key, &value))
            return false;
        auto it = m_values.find(key);
        if (it != m_values.end() && it.value() == value)
            return true;
        m_values.insert(key, value);
    }
    announce({key});
    return true;
}

bool LiveStore::removeValue(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_values.contains(key))
            return false;
        if (!runDnsHook(key, nullptr))
            return false;
        m_values.remove(key);
    }
    announce({key});
    return true;
}

// Applies a batch with one announcement and without the DNS hook. Removals come first, so a key in
// both lists ends up set; it can then appear twice in changed, and collect() drops the repeat.
void LiveStore::update(const QVariantMap& set, const QStringList& remove, const QStringList& alwaysNotify)
{
    QStringList changed;
    {
        std::lock_guard lock(m_mutex);
        for (const QString& key : remove) {
            if (m_values.remove(key) > 0)
                changed.append(key);
        }
        for (auto it = set.cbegin(); it != set.cend(); ++it) {
            auto cur = m_values.find(it.key());
            if (cur != m_values.end() && cur.value() == it.value())
                continue;
            m_values.insert(it.key(), it.value());
            changed.append(it.key());
        }
        for (const QString& key : alwaysNotify) {
            if (!changed.contains(key))
                changed.append(key);
        }
    }
    if (!changed.isEmpty())
        announce(changed);
}

void LiveStore::notifyValue(const QString& key)
{
    announce({key});
}

void LiveStore::clear()
{
    // No watcher is told and no resolver entry is cleared.
    std::lock_guard lock(m_mutex);
    m_values.clear();
}

void LiveStore::attach(LiveStoreWatcher* w)
{
    std::lock_guard lock(m_mutex);
    m_watchers.push_back(w);
}

void LiveStore::detach(LiveStoreWatcher* w)
{
    std::lock_guard lock(m_mutex);
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), w), m_watchers.end());
}

void LiveStore::announce(const QStringList& changed)
{
    std::lock_guard lock(m_mutex);
    for (LiveStoreWatcher* w : m_watchers)
        w->collect(changed);
}

LiveStoreWatcher::LiveStoreWatcher(LiveStore& store, Callback callback, QObject* parent)
    : QObject(parent), m_store(store), m_callback(std::move(callback))
{
    m_store.attach(this);
}

LiveStoreWatcher::~LiveStoreWatcher()
{
    m_store.detach(this);
}

void LiveStoreWatcher::setNotificationKeys(const QStringList& keys, const QStringList& patterns)
{
    // announce() reads these lists through wants() under the store's mutex, so that one guards
    // them and not the watcher's own.
    std::lock_guard lock(m_store.m_mutex);
    m_keys = keys;
    m_patterns.clear();
    for (const QString& p : patterns)
        m_patterns.push_back(compilePattern(p));
}

bool LiveStoreWatcher::wants(const QString& key) const
{
    if (m_keys.contains(key))
        return true;
    return std::any_of(m_patterns.begin(), m_patterns.end(),
                       [&](const QRegularExpression& re) { return re.match(key).hasMatch(); });
}

void LiveStoreWatcher::collect(const QStringList& keys)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_pendingMutex);
        for (const QString& k : keys) {
            if (!wants(k) || m_pending.contains(k))
                continue;
            // Only the first pending key schedules a delivery: A, B, A arriving before the event
            // loop runs give one call with A and B.
            if (m_pending.isEmpty())
                schedule = true;
            m_pending.append(k);
        }
    }
    if (schedule)
        QMetaObject::invokeMethod(this, &LiveStoreWatcher::deliverPending, Qt::QueuedConnection);
}

bool LiveStoreWatcher::hasPending() const
{
    std::lock_guard lock(m_pendingMutex);
    return !m_pending.isEmpty();
}

void LiveStoreWatcher::deliverPending()
{
    // The keys are taken out before the callback, so a write made by the callback starts a new
    // delivery.
    QStringList keys;
    {
        std::lock_guard lock(m_pendingMutex);
        keys.swap(m_pending);
    }
    if (!keys.isEmpty() && m_callback)
        m_callback(keys);
}

}  // namespace corvilo::sysconfig
