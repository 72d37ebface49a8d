// What an info plug-in of the main application is. A plug-in is a Qt plug-in whose root object
// derives from QXCVLAbstractPlugin and overrides what it offers:
//
//   class SignalPlugin : public qxnetworker::QXCVLAbstractPlugin {
//       Q_OBJECT
//       Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
//       Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
//       ...
//   };
//
// The host loads it with QPluginLoader and reaches it through qobject_cast to the two interfaces.
// All calls on the main thread.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>
#include <QtPlugin>

#include <cstdint>

class QMenu;
class QWidget;

// What the host asks of a plug-in.
class QXNETWORKER_EXPORT QXCVLPlugInProtocol {
public:
    virtual ~QXCVLPlugInProtocol() = default;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual void stop() = 0;
    virtual void startService(std::uint32_t service) = 0;
    virtual void update() = 0;
    // The service numbers the plug-in supports; empty: none.
    virtual QList<std::uint32_t> getServices() = 0;
    virtual QMenu* getDockMenu() = 0;
    virtual QWidget* getMainWindow() = 0;
    // The view shown in the main window.
    virtual QWidget* getMainView() = 0;
    virtual QObject* getPlugInWindowController() = 0;
    virtual QString getTitle() = 0;
    virtual std::uint32_t getPluginVersion() = 0;
};

// Status messages between the host and its plug-ins: an operation of the host (its operation
// type) is about to start, or has happened; sender is the plug-in that caused it, or the host.
class QXNETWORKER_EXPORT QXCVLCommProtocol {
public:
    virtual ~QXCVLCommProtocol() = default;
    virtual void statusWillChange(std::uint32_t operationType, QObject* sender) = 0;
    virtual void statusDidChange(std::uint32_t operationType, QObject* sender) = 0;
};

#define QXCVLPlugInProtocol_iid "org.corvilo.QXCVLPlugInProtocol/1.0"
#define QXCVLCommProtocol_iid "org.corvilo.QXCVLCommProtocol/1.0"
Q_DECLARE_INTERFACE(QXCVLPlugInProtocol, QXCVLPlugInProtocol_iid)
Q_DECLARE_INTERFACE(QXCVLCommProtocol, QXCVLCommProtocol_iid)

namespace qxnetworker {

enum QXCVLComparisonResult : int { QXCVLOrderedAscending = -1, QXCVLOrderedSame = 0, QXCVLOrderedDescending = 1 };

// The base of every plug-in: neutral answers to both protocols and the common state.
class QXNETWORKER_EXPORT QXCVLAbstractPlugin : public QObject, public QXCVLPlugInProtocol, public QXCVLCommProtocol {
    Q_OBJECT
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    // Priority 0, order 0, no UUID, no properties.
    explicit QXCVLAbstractPlugin(QObject* parent = nullptr);
    ~QXCVLAbstractPlugin() override;

    // ---- QXCVLPlugInProtocol: nothing done, nothing offered ----
    void enable() override {}
    void disable() override {}
    void stop() override {}
    void startService(std::uint32_t) override {}
    void update() override {}
    QList<std::uint32_t> getServices() override { return {}; }
    QMenu* getDockMenu() override { return nullptr; }
    QWidget* getMainWindow() override { return nullptr; }
    QWidget* getMainView() override { return nullptr; }
    QObject* getPlugInWindowController() override { return nullptr; }
    QString getTitle() override { return QString(); }
    // 0 whatever pluginVersion holds.
    std::uint32_t getPluginVersion() override { return 0; }

    // ---- QXCVLCommProtocol: nothing done ----
    void statusWillChange(std::uint32_t, QObject*) override {}
    void statusDidChange(std::uint32_t, QObject*) override {}

    std::uint32_t getPriority() const { return m_pluginPriority; }
    void setPriority(std::uint32_t priority) { m_pluginPriority = priority; }
    std::uint32_t getOrder() const { return m_pluginOrder; }
    void setOrder(std::uint32_t order) { m_pluginOrder = order; }
    // The plug-in's identity (null until set); the host keeps one plug-in per UUID.
    QUuid getUUID() const { return m_pluginUUID; }
    void setUUID(const QUuid& uuid) { m_pluginUUID = uuid; }

    // Ascending when this one's number is smaller, descending when larger, same when equal.
    QXCVLComparisonResult compareByOrder(const QXCVLAbstractPlugin& other) const;
    QXCVLComparisonResult compareByPriority(const QXCVLAbstractPlugin& other) const;

    // getServices holds service.
    bool isSupportService(std::uint32_t service);

    // The host; not owned.
    QXCVLCommProtocol* getDelegate() const { return m_delegate; }
    void setDelegate(QXCVLCommProtocol* delegate) { m_delegate = delegate; }

    // One of the two status messages of QXCVLCommProtocol.
    using StatusMessage = void (QXCVLCommProtocol::*)(std::uint32_t operationType, QObject* sender);
    // Calls message on the delegate with the type and the sender; nothing without a delegate.
    void sendStatusMsg(StatusMessage message, std::uint32_t operationType, QObject* sender);

    // Free-form state that the host reads and writes; an invalid value removes the entry.
    // (These hide QObject's property functions of the same names on purpose.)
    void setProperty(const QString& key, const QVariant& value);
    QVariant getProperty(const QString& key) const;

protected:
    std::uint32_t m_pluginVersion = 0;

private:
    std::uint32_t m_pluginPriority = 0;
    std::uint32_t m_pluginOrder = 0;
    QXCVLCommProtocol* m_delegate = nullptr;
    QUuid m_pluginUUID;
    QVariantMap m_properties;
};

}  // namespace qxnetworker
