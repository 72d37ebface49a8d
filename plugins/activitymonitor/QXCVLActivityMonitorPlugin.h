// The activity monitor: current and peak speeds of the running session and a graph of both.
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include "corvilo/clock.h"

#include <QPointer>

#include <memory>

class QLabel;
class QXGraphicActivity;

// What a view must offer to show speeds. The last two methods have empty bodies, so a view without
// colours or an enabled state need not override them.
class QXCVLActivityMonitorWindowControllerBase {
public:
    virtual ~QXCVLActivityMonitorWindowControllerBase() = default;
    virtual QWidget* window() = 0;
    virtual QWidget* getMainView() = 0;
    virtual void setDownSpeed(const QString& text) = 0;
    virtual void setUploadSpeed(const QString& text) = 0;
    virtual void setMaxDownSpeed(const QString& text) = 0;
    virtual void setMaxUploadSpeed(const QString& text) = 0;
    // Takes the speeds as numbers, not as the formatted text the setters above expect.
    virtual void addGraphicActivityValue1(float download, float upload) = 0;
    virtual void clearGraphicsActivity() = 0;
    virtual void updateColors() {}
    virtual void setEnabledFields(bool) {}
};

// The form "cvlactivitymonitor".
class QXCVLActivityMonitorWindowController : public QXCVLActivityMonitorWindowControllerBase {
public:
    ~QXCVLActivityMonitorWindowController() override;
    QWidget* window() override;
    QWidget* getMainView() override;
    void setDownSpeed(const QString& text) override;
    void setUploadSpeed(const QString& text) override;
    void setMaxDownSpeed(const QString& text) override;
    void setMaxUploadSpeed(const QString& text) override;
    void addGraphicActivityValue1(float download, float upload) override;
    void clearGraphicsActivity() override;

private:
    // The widgets belong to their Qt parents, not to these pointers. QPointer turns null when a
    // widget dies, after which the setters do nothing and window() builds the form again.
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_mainView;
    QPointer<QLabel> m_curUp, m_curDown, m_peakUp, m_peakDown;
    QPointer<QXGraphicActivity> m_graph;
};

// The constructor is private and getInstance() makes the single object, so timer, view and
// monitoring flag are shared by whatever calls it.
class QXCVLActivityMonitorController {
public:
    static QXCVLActivityMonitorController* getInstance();

    void setPluginRef(QObject* plugin) { m_plugin = plugin; }
    // Creates the view on first use; the controller keeps ownership of the returned object.
    QXCVLActivityMonitorWindowController* getPlugInWindowController();
    void startMonitor();
    void stopMonitor();
    void updateStatistics();
    void enablePluginFields() {}
    void disablePluginFields() {}
    bool isMonitoring() const { return m_status; }

private:
    QXCVLActivityMonitorController() = default;

    // Not owned; the plug-in sets it when constructed and clears it when destroyed.
    QObject* m_plugin = nullptr;
    std::unique_ptr<QXCVLActivityMonitorWindowController> m_mainWindowController;
    // In seconds, read only when startMonitor() starts the timer.
    double m_interval = 2.0;
    // Null while stopped; startMonitor() makes a new one each time.
    std::unique_ptr<corvilo::Timer> m_updateTimer;
    // True from startMonitor() to stopMonitor(), and the gate updateStatistics() checks first.
    bool m_status = false;
};

// Has no data members of its own: the monitoring state lives in the controller, so two instances
// would act on the same timer and view.
class QXCVLActivityMonitorPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    QXCVLActivityMonitorPlugin();
    ~QXCVLActivityMonitorPlugin() override;

    QString getTitle() override { return QStringLiteral("CVL Activity Monitor"); }
    std::uint32_t getPluginVersion() override;
    QWidget* getMainWindow() override;
    QWidget* getMainView() override;
    void update() override;
    void enable() override;
    void disable() override;
    void statusDidChange(std::uint32_t status, QObject* sender) override;

    // Invokable, so a caller can reach it by name through the meta-object without this header.
    Q_INVOKABLE void setClock(quintptr clock);
    Q_INVOKABLE bool isMonitoring() const;
};
