// The network core's one gateway to the system's network configuration:
// - the live state store (read "State:" and "Setup:" keys, be told of changes; notifications
//   reach the registered QXNetCfgHandler on the thread that first called getInstance(), through
//   its Qt event loop, or at once by dispatchPendingChanges());
// - the persistent preferences, opened and closed around every change under the system-wide
//   preferences lock (nested open()/close() pairs only move a depth counter; see
//   QXPrefsSession for the guard that closes on every path);
// - the service templates shipped as resources of the library.
// Failures are thrown as corvilo::QXException with the texts below; it is single-threaded.
#pragma once

#include "QXNetCore/QXNetCfgHandler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include <sys/types.h>

namespace corvilo::sysconfig {
class ConsoleUserSource;
class LiveStore;
class NetlinkFeed;
class LiveStoreWatcher;
class Preferences;
}  // namespace corvilo::sysconfig

class QXSystemConfiguration {
public:
    // The resource folder of the library's templates.
    static constexpr char kBundleIdentifier[] = "org.corvilo.QXNetCore";

    // The singleton, connected to the live store on first use. When connecting throws, nothing
    // is kept and the next call tries again.
    static QXSystemConfiguration* getInstance();
    virtual ~QXSystemConfiguration();
    QXSystemConfiguration(const QXSystemConfiguration&) = delete;
    QXSystemConfiguration& operator=(const QXSystemConfiguration&) = delete;

    // Registers for the monitored keys and patterns and loads the committed setup into the
    // store; nothing when already connected.
    QXSystemConfiguration* scConnectToDynamicStore();
    static QStringList getMonitoredKeys();
    static QStringList getMonitoredPatterns();

    // Change events.
    QXSystemConfiguration* setNetEventsHandler(QXNetCfgHandler* handler);
    QXNetCfgHandler* getNetEventsHandler() const { return m_handler; }
    // Dispatches one notification to the handler (see the key table in the source).
    virtual void updateConfig(const QStringList& changedKeys);
    // Delivers collected notifications now instead of on the next turn of the event loop.
    void dispatchPendingChanges();

    // Preferences session. open() waits for the lock and throws "open: Error initiate access to
    // the per-system set of configuration preferences" or "open: Error obtain lock for SC
    // preferences"; commit() stores and applies ("commit: Error commit changes to the persistent
    // storage", "commit: Error apply changes to the active configuration"); close() returns the
    // new depth and unlocks at the outermost close.
    corvilo::sysconfig::Preferences* open();
    bool commit();
    int close();
    int getOpenDepth() const { return m_depth; }
    bool isOpen() const;
    // The last failure of the preferences ("Success" when none), for reports.
    QString lastErrorString() const;

    // Preferences access; an open session is required.
    // "/NetworkServices/<id>[/<entity>]"; ids and entities holding "/" are refused.
    static QString createPathForServiceValue(const QString& serviceID, const QString& entity = QString());
    // The dictionary at the service path, or one key of it; invalid when missing.
    QVariant scGetServiceValueWithPathComponents(const QString& serviceID, const QString& entity = QString(),
                                                 const QString& key = QString());
    // Without a key the value (a dictionary) replaces the whole path; with a key the dictionary
    // at the path must exist. An invalid value prints "Invalid service value" and gives false.
    bool scSetServiceValueWithPathComponents(const QString& serviceID, const QString& entity, const QString& key,
                                             const QVariant& value);
    // The current set's service order; empty when the set has none.
    QStringList scCopyServicesOrder();
    bool scChangeServicesOrder(const QStringList& order);
    void scAddLinkToService(const QString& serviceID);

    // Live store access; absence gives an invalid value or false, never a throw.
    QVariant copyValueForKeyPathFromDynamicStore(const QString& key);
    bool setValueForKeyPathInDynamicStore(const QString& key, const QVariant& value);
    bool removeValueForKeyPathInDynamicStore(const QString& key);
    // The order of "Setup:/Network/Global/IPv4"; throws when the key or the order is missing.
    QStringList copyServicesOrderFromDynamicStore();
    // The console user's name (null when nobody is logged in at a seat); uid and gid filled
    // when given.
    QString copyConsoleUsernameRefFromDynamicStore(uid_t* uid = nullptr, gid_t* gid = nullptr);
    QByteArray copyConsoleUsernameFromDynamicStore(uid_t* uid = nullptr, gid_t* gid = nullptr);
    void setConsoleUserSource(std::unique_ptr<corvilo::sysconfig::ConsoleUserSource> source);

    corvilo::sysconfig::LiveStore& liveStore();
    // Feeds the store with the kernel's links and IPv4 addresses ("State:/Network/Interface..."),
    // kept current from rtnetlink on the calling thread's event loop. False when the kernel
    // cannot be watched.
    bool startKernelFeed();
    // Replaces the store's "Setup:" keys by the committed preferences (a fresh start).
    bool reloadSetup();

    // Resources of the library.
    static QByteArray copyResourceDataFromBundle(const QString& bundleID, const QString& name);
    static QByteArray copyResourceData(const QString& name);
    static QVariant copyPropertyListFromData(const QByteArray& data);
    static QVariant copyResourcePropertyList(const QString& name);

protected:
    QXSystemConfiguration();

private:
    corvilo::sysconfig::Preferences& requirePrefs();
    QString currentSetPath();

    QXNetCfgHandler* m_handler = nullptr;
    int m_depth = 0;
    std::unique_ptr<corvilo::sysconfig::LiveStoreWatcher> m_watcher;
    std::unique_ptr<corvilo::sysconfig::Preferences> m_prefs;
    std::unique_ptr<corvilo::sysconfig::ConsoleUserSource> m_consoleUsers;
    std::unique_ptr<corvilo::sysconfig::NetlinkFeed> m_kernelFeed;
    QString m_lastError;
};
