// Finds the info plug-ins (Qt plug-ins, ".so") in its folders and their "Slot<n>" folders, loads
// one per UUID, keeps them in delivery order, answers lookups by service and delivers the core's
// messages and status broadcasts to all of them. Main thread only.
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QPluginLoader;

namespace corvilo {
class Clock;
class Timer;
}  // namespace corvilo

namespace cvl {

class QXCVLPluginLocator : public QXCVLCommProtocol {
public:
    using Plugin = qxnetworker::QXCVLAbstractPlugin;
    // One of the status messages of QXCVLCommProtocol.
    using StatusMessage = void (QXCVLCommProtocol::*)(std::uint32_t operationType, QObject* sender);
    // One of the messages without arguments of QXCVLPlugInProtocol.
    using Message = void (QXCVLPlugInProtocol::*)();

    explicit QXCVLPluginLocator(corvilo::Clock* clock = nullptr);
    ~QXCVLPluginLocator() override;
    QXCVLPluginLocator(const QXCVLPluginLocator&) = delete;
    QXCVLPluginLocator& operator=(const QXCVLPluginLocator&) = delete;

    void addPlugInsLocation(const QString& folder) { m_storages.append(folder); }
    // (Re)loads every plug-in of the folders; true when at least one was loaded.
    bool load();

    // The loaded plug-ins in delivery order.
    const QList<Plugin*>& plugins() const { return m_cvlPlugIns; }
    // The first plug-in in delivery order that supports service; throws
    // QXCVLPluginLocatorException "Service not supported by CVL plugins" when none does.
    Plugin* getPluginByService(std::uint32_t service) const;
    Plugin* getPluginByUUID(const QString& uuid) const;
    bool pluginsStarted() const { return m_started; }

    // Calls message with (type, sender) on every plug-in but the sender.
    void sendStatusToAllPlugins(StatusMessage message, std::uint32_t type, QObject* except);
    // Calls message with (type, the locator) on every plug-in.
    void sendStatusToAllPlugins(StatusMessage message, std::uint32_t type);
    // "update" marks the plug-ins started, "stop" stopped. wait: every plug-in at once; otherwise
    // the i-th plug-in (from 1) after i x 0.1 s.
    void sendMessageToAllPlugins(Message message, bool wait);

    // The locator as the sender of the core's own broadcasts.
    QObject* senderObject() const { return m_sender.get(); }

    // The locator passes status messages on; it answers none itself.
    void statusWillChange(std::uint32_t, QObject*) override {}
    void statusDidChange(std::uint32_t, QObject*) override {}

    // Every ".so" file below the built-in plug-ins folder, searched recursively.
    static QStringList getAvailablePlugInsPaths(const QString& folder);
    QStringList getAvailablePlugInsPaths() const;
    // The plug-ins of those paths, sorted by their order (not registered).
    QList<Plugin*> loadAvailablePlugIns();
    // The built-in plug-ins folder and the shared one ("PlugIns" in the shared folder).
    static QStringList getPluginsStoragePaths();
    // The plug-in "<name>.so" of the built-in folder (not registered); none when it cannot load.
    Plugin* loadPlugInByName(const QString& name);
    // The number of a slot folder name ("Slot10" -> 10): read from its first decimal digit; 0
    // when it has none.
    static int slotNumber(const QString& name);

private:
    QList<Plugin*> processLocation(const QString& folder);
    Plugin* loadPlugInByPath(const QString& path);
    // The plug-in object of a file, its loader kept; none when it is no plug-in.
    Plugin* instanceAt(const QString& path);

    corvilo::Clock* m_clock;
    QStringList m_storages;
    QList<Plugin*> m_cvlPlugIns;
    QHash<QString, Plugin*> m_cvlPlugInsDictionary;
    bool m_started = false;
    std::vector<std::unique_ptr<QPluginLoader>> m_loaders;
    std::vector<std::unique_ptr<corvilo::Timer>> m_deliveries;
    std::unique_ptr<QObject> m_sender;
};

}  // namespace cvl
