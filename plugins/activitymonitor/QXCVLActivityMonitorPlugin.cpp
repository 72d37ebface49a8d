/*
 * Samples the speeds of the connected device on a timer and shows them as text fields and a graph.
 * Status changes reach the plug-in object, which passes them to a process-wide controller that
 * starts or stops the timer. On a tick the controller reads a statistics snapshot, copies the
 * numbers out, releases it and hands the results to the view controller. The view is built on
 * first use, and stopping blanks it again.
 */
#include "QXCVLActivityMonitorPlugin.h"

#include "InfoPluginFrame.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXCustomControls/QXGraphicActivity.h"
#include "QXNetWorker/QXNetStatistics.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include <cmath>

using namespace infoplugins;
using namespace qxcvlmanager;

// ---- view controller ----

QXCVLActivityMonitorWindowController::~QXCVLActivityMonitorWindowController()
{
    // Both pointers are QPointers, so a widget already deleted elsewhere arrives as null and its
    // delete does nothing.
    deleteFrame(m_mainView, m_window);
}

QWidget* QXCVLActivityMonitorWindowController::window()
{
    // m_window turns null when someone else deletes the window, so the next call builds a new one
    // and refills the field pointers.
    if (!m_window) {
        const FrameView v = makeFrameView(QStringLiteral("cvlactivitymonitor"), 250, 150);
        m_window = v.window;
        m_mainView = v.mainView;
        // The class is not a QObject and has no tr() of its own, so texts are looked up under the
        // form's name as context.
        const auto tr = [](const char* text) { return QCoreApplication::translate("cvlactivitymonitor", text); };
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        addLabel(v, QStringLiteral("speedTitle"), tr("Speed"), 0, 1, right);
        addLabel(v, QStringLiteral("peakTitle"), tr("Peak"), 0, 2, right);
        addLabel(v, QStringLiteral("downTitle"), tr("Down:"), 1, 0);
        addLabel(v, QStringLiteral("upTitle"), tr("Up:"), 2, 0);
        m_curDown = addLabel(v, QStringLiteral("curDownSpeedTextField"), QString(), 1, 1, right);
        m_peakDown = addLabel(v, QStringLiteral("peakDownSpeedTextField"), QString(), 1, 2, right);
        m_curUp = addLabel(v, QStringLiteral("curUploadSpeedTextField"), QString(), 2, 1, right);
        m_peakUp = addLabel(v, QStringLiteral("peakUploadSpeedTextField"), QString(), 2, 2, right);
        // 226 is the width the grid leaves free: 250 less 8 for the content box is 242, less two
        // margins of 8.
        m_graph = new QXGraphicActivity(QRect(0, 0, 226, 70), v.panel);
        m_graph->setObjectName(QStringLiteral("activityControlView"));
        m_graph->setFixedSize(226, 70);
        v.grid->addWidget(m_graph, 3, 0, 1, 3);
        // Must follow the addLabel calls, since it sets the font only on controls that already
        // exist.
        applySkinFontSize(v.contentBox, m_curUp);
    }
    return m_window;
}

QWidget* QXCVLActivityMonitorWindowController::getMainView()
{
    // Called for its side effect: m_mainView is null until the window has been built.
    window();
    return m_mainView;
}

void QXCVLActivityMonitorWindowController::setDownSpeed(const QString& text)
{
    setFieldText(m_curDown, text);
}

void QXCVLActivityMonitorWindowController::setUploadSpeed(const QString& text)
{
    setFieldText(m_curUp, text);
}

void QXCVLActivityMonitorWindowController::setMaxDownSpeed(const QString& text)
{
    setFieldText(m_peakDown, text);
}

void QXCVLActivityMonitorWindowController::setMaxUploadSpeed(const QString& text)
{
    setFieldText(m_peakUp, text);
}

void QXCVLActivityMonitorWindowController::addGraphicActivityValue1(float download, float upload)
{
    // The graph exists only once window() has run, and goes null if the widget tree is deleted.
    if (m_graph)
        m_graph->addGraphicActivityValue1(download, upload);
}

void QXCVLActivityMonitorWindowController::clearGraphicsActivity()
{
    if (m_graph)
        m_graph->reset();
}

// ---- controller ----

QXCVLActivityMonitorController* QXCVLActivityMonitorController::getInstance()
{
    static QXCVLActivityMonitorController* instance = new QXCVLActivityMonitorController;  // lives with the process
    return instance;
}

QXCVLActivityMonitorWindowController* QXCVLActivityMonitorController::getPlugInWindowController()
{
    return loadedController(m_mainWindowController);
}

void QXCVLActivityMonitorController::startMonitor()
{
    // Makes a repeated connect restart cleanly: the old timer goes and the last session's figures
    // are blanked. It also sets m_status to false, so the flag can be raised only afterwards.
    stopMonitor();
    m_status = true;
    m_updateTimer = pluginClock().createTimer();
    // The bare this stays valid because the singleton is never deleted and owns the timer.
    m_updateTimer->setCallback([this] { updateStatistics(); });
    // m_interval is in seconds, so 2.0 becomes 2000 ms.
    m_updateTimer->start(corvilo::Millis(std::llround(m_interval * 1000)), true);
}

void QXCVLActivityMonitorController::stopMonitor()
{
    // From here on updateStatistics() returns at once, so a later update() from the host cannot
    // refill the fields blanked below.
    m_status = false;
    if (m_updateTimer) {
        m_updateTimer->stop();
        m_updateTimer.reset();
    }
    // Creates the view if there is none yet, so a disconnect that comes before the first display
    // also builds the window.
    QXCVLActivityMonitorWindowController* view = getPlugInWindowController();
    view->setDownSpeed(QString());
    view->setUploadSpeed(QString());
    view->setMaxDownSpeed(QString());
    view->setMaxUploadSpeed(QString());
    view->clearGraphicsActivity();
}

void QXCVLActivityMonitorController::updateStatistics()
{
    // The timer and the plug-in's update() both come here; without a running monitor the fields
    // stay as they are.
    if (!m_status)
        return;
    // A std::exception or an int thrown below is logged and dropped here. The timer is left alone
    // and the fields keep the values already shown.
    try {
        QXConnectionManager* manager = QXConnectionManager::getInstance(0);
        QXConnection* connection = manager ? manager->getConnection() : nullptr;
        const QString device = connection ? connection->getDeviceName() : QString();
        // A missing manager, a missing connection and an empty device name all end here without a
        // log line, unlike a snapshot that fails for a named device.
        if (device.isEmpty())
            return;
        QXNetDataRef data = readCurrentSessionStaticsticsShapshot(device.toUtf8().constData());
        if (!data) {
            qCWarning(lcInfoPlugins) << "Activity Monitor: Error read statistics for the connection";
            return;
        }
        // The four numbers are copied out before releaseDataHandler(), because the handle must not
        // be read after it.
        const float in = readSpeedIn(data), out = readSpeedOut(data);
        const float peakIn = readPeekIn(data), peakOut = readPeekOut(data);
        releaseDataHandler(data);
        QXCVLActivityMonitorWindowController* view = getPlugInWindowController();
        view->setDownSpeed(bytesText(in));
        view->setUploadSpeed(bytesText(out));
        view->setMaxDownSpeed(bytesText(peakIn));
        view->setMaxUploadSpeed(bytesText(peakOut));
        // The graph takes the raw numbers, while the labels above take formatted text.
        view->addGraphicActivityValue1(in, out);
    } catch (const std::exception& e) {
        // The two-argument arg() fills both marks in one pass, so a "%1" inside the exception's
        // text is left as it is.
        qCWarning(lcInfoPlugins).noquote()
            << QStringLiteral("Activity Monitor: Caught: %1: %2").arg(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    } catch (int code) {
        qCWarning(lcInfoPlugins).noquote()
            << QStringLiteral("Activity Monitor: Caught: %1: %2").arg(QStringLiteral("Error")).arg(code);
    }
}

// ---- plug-in ----

QXCVLActivityMonitorPlugin::QXCVLActivityMonitorPlugin()
{
    setUUID(QUuid(QStringLiteral("74F582C3-4FD5-4B79-8039-F0ADFF0267C9")));
    setOrder(50);
    m_pluginVersion = kPluginVersion;
    // The controller outlives this object and keeps only a bare pointer, which the destructor
    // therefore resets.
    QXCVLActivityMonitorController::getInstance()->setPluginRef(this);
}

QXCVLActivityMonitorPlugin::~QXCVLActivityMonitorPlugin()
{
    QXCVLActivityMonitorController::getInstance()->setPluginRef(nullptr);
}

std::uint32_t QXCVLActivityMonitorPlugin::getPluginVersion() { return kPluginVersion; }

QWidget* QXCVLActivityMonitorPlugin::getMainWindow()
{
    return QXCVLActivityMonitorController::getInstance()->getPlugInWindowController()->window();
}

QWidget* QXCVLActivityMonitorPlugin::getMainView()
{
    return QXCVLActivityMonitorController::getInstance()->getPlugInWindowController()->getMainView();
}

void QXCVLActivityMonitorPlugin::update() { QXCVLActivityMonitorController::getInstance()->updateStatistics(); }
void QXCVLActivityMonitorPlugin::enable() { QXCVLActivityMonitorController::getInstance()->enablePluginFields(); }
void QXCVLActivityMonitorPlugin::disable() { QXCVLActivityMonitorController::getInstance()->disablePluginFields(); }

void QXCVLActivityMonitorPlugin::statusDidChange(std::uint32_t status, QObject*)
{
    // Other statuses leave the monitor as it is, whether running or stopped.
    if (status == StatusConnected)
        QXCVLActivityMonitorController::getInstance()->startMonitor();
    else if (status == StatusDisconnected)
        QXCVLActivityMonitorController::getInstance()->stopMonitor();
}

void QXCVLActivityMonitorPlugin::setClock(quintptr c)
{
    // The pointer travels as an integer and is not owned; 0 brings back the system clock. A
    // running timer keeps the clock it was made from, so a change counts from the next
    // startMonitor(). The namespace is spelled out because the plain name would find this method
    // itself.
    infoplugins::setClock(reinterpret_cast<corvilo::Clock*>(c));
}

bool QXCVLActivityMonitorPlugin::isMonitoring() const
{
    return QXCVLActivityMonitorController::getInstance()->isMonitoring();
}
