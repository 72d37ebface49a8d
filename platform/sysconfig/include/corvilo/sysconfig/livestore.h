// The live state store: an in-process key/value store of the network state ("State:" keys,
// fed by the kernel and the PPP controller) and of the applied setup ("Setup:" keys, mirrored
// from the preferences), with change notification by exact key and by pattern.
#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvilo::sysconfig {

class LiveStoreWatcher;
class ResolverBackend;

class LiveStore {
public:
    LiveStore();
    ~LiveStore();
    LiveStore(const LiveStore&) = delete;
    LiveStore& operator=(const LiveStore&) = delete;

    // The store of this process.
    static LiveStore& instance();

    // The value of a key, or an invalid QVariant.
    QVariant value(const QString& key) const;
    // Keys matching a pattern (see matchesPattern); all keys for an empty pattern.
    QStringList keys(const QString& pattern = {}) const;

    // Sets a key. A key of a service's DNS ("State:/Network/Service/<id>/DNS") is first made
    // effective through the resolver backend; when the resolver refuses, nothing is stored and
    // false is returned. Watchers hear of the key when its value changed.
    bool setValue(const QString& key, const QVariant& value);
    // Removes a key (a service's DNS is withdrawn from the resolver first). False when the key
    // did not exist or the resolver refused.
    bool removeValue(const QString& key);
    // Sets and removes several keys as one change: watchers hear once of every changed key and
    // of every key in alwaysNotify. Resolver hooks are not run here.
    void update(const QVariantMap& set, const QStringList& remove, const QStringList& alwaysNotify = {});
    // Tells the watchers of a key that it changed.
    void notifyValue(const QString& key);
    // Drops every key without notification (a fresh start).
    void clear();

    // The backend that makes DNS settings effective. Without one, the backend named by the
    // environment (CORVILO_RESOLVER: "recorded", else the system's) is made on first need.
    void setResolver(std::shared_ptr<ResolverBackend> resolver);
    std::shared_ptr<ResolverBackend> resolver();

    // Patterns are key texts where "*" stands for one path component (no "/").
    static bool matchesPattern(const QString& key, const QString& pattern);

private:
    friend class LiveStoreWatcher;
    void attach(LiveStoreWatcher* w);
    void detach(LiveStoreWatcher* w);
    void announce(const QStringList& changed);
    bool runDnsHook(const QString& key, const QVariant* value);

    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values;
    std::vector<LiveStoreWatcher*> m_watchers;
    std::shared_ptr<ResolverBackend> m_resolver;
};

// Receives the changed keys that match its keys and patterns. Changes are collected and handed
// to the callback once per turn of the event loop of the watcher's thread (queued), or at once
// by deliverPending().
class LiveStoreWatcher : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QStringList& changedKeys)>;

    LiveStoreWatcher(LiveStore& store, Callback callback, QObject* parent = nullptr);
    ~LiveStoreWatcher() override;

    void setNotificationKeys(const QStringList& keys, const QStringList& patterns);
    bool hasPending() const;
    // Hands the collected changes to the callback now; nothing when there are none.
    void deliverPending();

private:
    friend class LiveStore;
    bool wants(const QString& key) const;
    void collect(const QStringList& keys);

    LiveStore& m_store;
    Callback m_callback;
    QStringList m_keys;
    std::vector<QRegularExpression> m_patterns;
    mutable std::mutex m_pendingMutex;
    QStringList m_pending;
};

}  // namespace corvilo::sysconfig
