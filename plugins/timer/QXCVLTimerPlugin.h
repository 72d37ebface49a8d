// The session timer: how long the running connection has been up and the bytes it moved.
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include "corvilo/clock.h"

#include <QPointer>

#include <memory>

class QLabel;

// The view controller: the form "cvltimermonitor" and its four fields.
class QXCVLTimerWindowControllerBase {
public:
    virtual ~QXCVLTimerWindowControllerBase() = default;
    virtual QWidget* window() = 0;
    virtual QWidget* getMainView() = 0;
    virtual void setTimeStr(const QString& text) = 0;
    virtual void setUpDataStr(const QString& text) = 0;
    virtual void setDownDataStr(const QString& text) = 0;
    virtual void setTotalDataStr(const QString& text) = 0;
};

// Owns the form through window(), which the getters share. The setters write to labels that exist
// only after window() has run.
class QXCVLTimerWindowControllerImpl : public QXCVLTimerWindowControllerBase {
public:
    QXCVLTimerWindowControllerImpl();
    ~QXCVLTimerWindowControllerImpl() override;
    QWidget* window() override;
    QWidget* getMainView() override;
    void setTimeStr(const QString& text) override;
    void setUpDataStr(const QString& text) override;
    void setDownDataStr(const QString& text) override;
    void setTotalDataStr(const QString& text) override;

private:
    void windowDidLoad();

    // QPointers turn null when Qt deletes the widgets, which is how window() knows that it has to
    // build the form again.
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_mainView;
    QPointer<QLabel> m_time, m_up, m_down, m_total;
};

// One instance serves the process, so the session state and the view survive the plug-in object
// that feeds it.
class QXCVLTimerController {
public:
    static QXCVLTimerController* getInstance();

    // The pointer is borrowed: the plug-in sets it in its constructor and resets it to null in its
    // destructor.
    void setPluginRef(QObject* plugin) { m_plugin = plugin; }
    QXCVLTimerWindowControllerImpl* getPlugInWindowController();
    void startTimer();
    void stopTimer();
    void updateSessionData();
    void fireTimerUpdate();
    bool isRunning() const { return m_updateTimer != nullptr; }

private:
    QXCVLTimerController() = default;

    QObject* m_plugin = nullptr;
    std::unique_ptr<QXCVLTimerWindowControllerImpl> m_mainWindowController;
    // Session start on the same scale as the clock's absoluteNow(); 0 means that no start is
    // known.
    double m_startTime = 0;
    // Set by startTimer and reset by stopTimer, so being non-null is what isRunning reports.
    std::unique_ptr<corvilo::Timer> m_updateTimer;
};

// Keeps no session state of its own; the window, status and timer calls are forwarded to the
// controller.
class QXCVLTimerPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    QXCVLTimerPlugin();
    ~QXCVLTimerPlugin() override;

    QString getTitle() override { return QStringLiteral("CVL Timer"); }
    std::uint32_t getPluginVersion() override;
    QWidget* getMainWindow() override;
    QWidget* getMainView() override;
    void statusDidChange(std::uint32_t status, QObject* sender) override;

    // Tests: the clock the timer runs on (a corvilo::Clock*), and whether it runs.
    Q_INVOKABLE void setClock(quintptr clock);
    Q_INVOKABLE bool isTimerRunning() const;
};
