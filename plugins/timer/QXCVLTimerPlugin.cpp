/*
 * Shows how long the current connection has been up and how many bytes it moved, in a four-field
 * form refreshed while the connection lasts. The plug-in turns connected and disconnected status
 * changes into startTimer and stopTimer on a process-wide controller. Its timer reads the session
 * statistics each tick and passes formatted text to the view controller, which builds the form on
 * first use. The start time stored by updateSessionData is what fireTimerUpdate subtracts from the
 * clock, so the read has to come first.
 */
#include "QXCVLTimerPlugin.h"

#include "InfoPluginFrame.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXNetWorker/QXNetStatistics.h"

#include <QCoreApplication>
#include <QLabel>

using namespace infoplugins;
using namespace qxcvlmanager;

// ---- view controller ----

QXCVLTimerWindowControllerImpl::QXCVLTimerWindowControllerImpl() = default;

QXCVLTimerWindowControllerImpl::~QXCVLTimerWindowControllerImpl()
{
    // Both members are QPointers, so a widget already destroyed by its Qt parent arrives here as
    // null.
    deleteFrame(m_mainView, m_window);
}

QWidget* QXCVLTimerWindowControllerImpl::window()
{
    // The form is built when first asked for, and again if Qt has destroyed it since, because the
    // QPointer is then null.
    if (!m_window) {
        const FrameView v = makeFrameView(QStringLiteral("cvltimermonitor"), 190, 120);
        m_window = v.window;
        m_mainView = v.mainView;
        addLabel(v, QStringLiteral("timeTitle"), QCoreApplication::translate("cvltimermonitor", "Time:"), 0, 0);
        addLabel(v, QStringLiteral("upTitle"), QCoreApplication::translate("cvltimermonitor", "Sent:"), 1, 0);
        addLabel(v, QStringLiteral("downTitle"), QCoreApplication::translate("cvltimermonitor", "Received:"), 2, 0);
        addLabel(v, QStringLiteral("totalTitle"), QCoreApplication::translate("cvltimermonitor", "Total:"), 3, 0);
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        m_time = addLabel(v, QStringLiteral("timeTextField"), QString(), 0, 1, right);
        m_up = addLabel(v, QStringLiteral("upTextField"), QString(), 1, 1, right);
        m_down = addLabel(v, QStringLiteral("downTextField"), QString(), 2, 1, right);
        m_total = addLabel(v, QStringLiteral("totalTextField"), QString(), 3, 1, right);
        // Must follow the four addLabel assignments, since it writes through those label pointers.
        windowDidLoad();
        applySkinFontSize(v.contentBox, m_time);
    }
    return m_window;
}

void QXCVLTimerWindowControllerImpl::windowDidLoad()
{
    setTimeStr(QString());
    setUpDataStr(QString());
    setDownDataStr(QString());
    setTotalDataStr(QString());
}

QWidget* QXCVLTimerWindowControllerImpl::getMainView()
{
    // Called for its side effect: m_mainView is null until the form has been built.
    window();
    return m_mainView;
}

void QXCVLTimerWindowControllerImpl::setTimeStr(const QString& text)
{
    setFieldText(m_time, text);
}

void QXCVLTimerWindowControllerImpl::setUpDataStr(const QString& text)
{
    setFieldText(m_up, text);
}

void QXCVLTimerWindowControllerImpl::setDownDataStr(const QString& text)
{
    setFieldText(m_down, text);
}

void QXCVLTimerWindowControllerImpl::setTotalDataStr(const QString& text)
{
    setFieldText(m_total, text);
}

// ---- controller ----

QXCVLTimerController* QXCVLTimerController::getInstance()
{
    static QXCVLTimerController* instance = new QXCVLTimerController;  // lives with the process
    return instance;
}

QXCVLTimerWindowControllerImpl* QXCVLTimerController::getPlugInWindowController()
{
    return loadedController(m_mainWindowController);
}

void QXCVLTimerController::startTimer()
{
    // A repeated connected status would otherwise replace a running timer without stopping it;
    // this also blanks the previous session's texts.
    stopTimer();
    m_updateTimer = pluginClock().createTimer();
    m_updateTimer->setCallback([this] { fireTimerUpdate(); });
    m_updateTimer->start(corvilo::Millis(1000), true);
    // Fills the byte fields at once instead of after the first tick. The time field stays blank
    // until fireTimerUpdate runs, because only that method sets it.
    updateSessionData();
}

void QXCVLTimerController::stopTimer()
{
    if (m_updateTimer) {
        m_updateTimer->stop();
        m_updateTimer.reset();
    }
    QXCVLTimerWindowControllerImpl* view = getPlugInWindowController();
    view->setTimeStr(QString());
    view->setUpDataStr(QString());
    view->setDownDataStr(QString());
    view->setTotalDataStr(QString());
}

void QXCVLTimerController::updateSessionData()
{
    try {
        QXConnectionManager* manager = QXConnectionManager::getInstance(0);
        QXConnection* connection = manager ? manager->getConnection() : nullptr;
        const QString device = connection ? connection->getDeviceName() : QString();
        if (device.isEmpty())
            return;
        QXNetDataRef data = readCurrentSessionStaticsticsShapshot(device.toUtf8().constData());
        if (!data) {
            // Zero marks an unknown start, which fireTimerUpdate tests before computing an elapsed
            // time.
            m_startTime = 0;
            return;
        }
        m_startTime = readStartSessionTime(data);
        const std::uint64_t out = readTotalOut(data);
        const std::uint64_t in = readTotalIn(data);
        // The three values are copied out above, because the data must not be read once it is
        // released.
        releaseDataHandler(data);
        QXCVLTimerWindowControllerImpl* view = getPlugInWindowController();
        view->setUpDataStr(bytesText(static_cast<double>(out)));
        view->setDownDataStr(bytesText(static_cast<double>(in)));
        // The sum is formed in 64-bit integers and converted afterwards: 1500 sent and 500
        // received are shown as the text for 2000.
        view->setTotalDataStr(bytesText(static_cast<double>(out + in)));
    } catch (const std::exception& e) {
        logFatal(e);
    } catch (int code) {
        logFatal(code);
    }
}

void QXCVLTimerController::fireTimerUpdate()
{
    updateSessionData();
    if (m_startTime == 0) {
        qCWarning(lcInfoPlugins) << "Start time not valid. May be connection not valid";
        return;
    }
    // The subtraction runs in double and only the small difference becomes a float. A start of
    // 1000.0 and a present of 1065.5 give 65.5; narrowing large clock values first could lose the
    // seconds.
    const float elapsed = static_cast<float>(pluginClock().absoluteNow() - m_startTime);
    getPlugInWindowController()->setTimeStr(timeText(elapsed));
}

// ---- plug-in ----

QXCVLTimerPlugin::QXCVLTimerPlugin()
{
    setUUID(QUuid(QStringLiteral("95E2BEB2-6BB5-11DA-A6B4-0003939E0248")));
    setOrder(100);
    m_pluginVersion = kPluginVersion;
    QXCVLTimerController::getInstance()->setPluginRef(this);
}

QXCVLTimerPlugin::~QXCVLTimerPlugin()
{
    QXCVLTimerController* controller = QXCVLTimerController::getInstance();
    // The controller outlives the plug-in, so its raw pointer is cleared here to keep it from
    // dangling.
    controller->setPluginRef(nullptr);
}

std::uint32_t QXCVLTimerPlugin::getPluginVersion() { return kPluginVersion; }

QWidget* QXCVLTimerPlugin::getMainWindow()
{
    return QXCVLTimerController::getInstance()->getPlugInWindowController()->window();
}

QWidget* QXCVLTimerPlugin::getMainView()
{
    return QXCVLTimerController::getInstance()->getPlugInWindowController()->getMainView();
}

void QXCVLTimerPlugin::statusDidChange(std::uint32_t status, QObject*)
{
    // Status values other than these two leave the timer as it is.
    if (status == StatusConnected)
        QXCVLTimerController::getInstance()->startTimer();
    else if (status == StatusDisconnected)
        QXCVLTimerController::getInstance()->stopTimer();
}

void QXCVLTimerPlugin::setClock(quintptr c)
{
    // The integer is cast back unchecked, so the caller must pass the address of a live
    // corvilo::Clock.
    infoplugins::setClock(reinterpret_cast<corvilo::Clock*>(c));
}

bool QXCVLTimerPlugin::isTimerRunning() const
{
    return QXCVLTimerController::getInstance()->isRunning();
}
