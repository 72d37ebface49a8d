/*
 * Connects and disconnects the mobile link on behalf of a delegate, and reports stages, progress
 * and results to it. process() starts the daemon, hands the request to the main application if
 * that is running, and otherwise dials or hangs up itself. Dialing is a chain of asynchronous
 * stages: ground init, network information, an optional roaming question, connect init, then the
 * connection. Each stage is started by the event that ends the one before it. The GSM lock and
 * m_inProcess are held across the chain, so a path that ends it has to give both back. Link status
 * ends up in statusChangedWith(), whether it comes from the connection's listener or from the
 * system bus.
 */
#include "QXCVLMobileConnector.h"

#include <QXConnectionManager/QXConnection.h>
#include <QXCustomControls/QXAlertWindowController.h>
#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <QXNetWorker/QXCVLProfilesManager.h>
#include <QXNetWorker/QXCVLRepository.h>
#include <QXNetWorker/QXNetMgrStarter.h>
#include <QXNetWorker/QXNetStatistics.h>
#include <corvilo/QXDistributedNotificationCenter.h>
#include <corvilo/error.h>
#include <corvilo/strings.h>

#include <QCheckBox>
#include <QDBusError>
#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QTimeZone>

#include <cstdio>

using qxcvlmanager::QXConnection;
using qxcvlmanager::QXConnectionManager;
using qxnetworker::QXCVLPreferencesStorage;

namespace {

// Share of the progress bar for each operation: ground init, network information, connect init,
// and the link itself. They add up to 1, so a finished chain ends at a full bar; keep that sum
// when changing one.
constexpr float kOperationShare[4] = {0.2f, 0.2f, 0.2f, 0.4f};
constexpr char kStarted[] = "QXCVLConnectionStartedNotification";
constexpr char kStopped[] = "QXCVLConnectionStoppedNotification";
constexpr char kAppObject[] = "corvilo_app";
constexpr char kWarnInRoaming[] = "WarnWhenConnectingInRoaming";
// The daemon's link status on the system bus.
constexpr char kLinkService[] = "org.corvilo.NetworkConnection";
constexpr char kLinkPath[] = "/org/corvilo/NetworkConnection";

// A text of the main application's strings table.
QString appText(const char* key) { return corvilo::strings::localized(QString::fromUtf8(key)); }

void logLine(const QString& text)
{
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid for the call.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QVariant preference(const char* key)
{
    return QXCVLPreferencesStorage::getInstance()->getValueForPreference(QLatin1String(key));
}

void logStoreError(int code)
{
    // The text comes from the profiles manager if there is one; with no manager or an empty
    // message the bare code is logged instead.
    QString message;
    if (auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance())
        message = profiles->getErrorMessage();
    logLine(QStringLiteral("CVL Profile Error: %1").arg(message.isEmpty() ? QString::number(code) : message));
}

// Seconds since 1 January 2001 UTC.
double absoluteTimeNow()
{
    // Both ends are in UTC, so the local time zone and daylight saving don't shift the result.
    // Half past midnight on 1 January 2001 gives 1800.0.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

}  // namespace

// Passes empty Dependencies, which the other constructor fills with the real daemon, finder and
// alert window.
QXCVLMobileConnector::QXCVLMobileConnector(QXCVLMobileConnectorDelegate* delegate)
    : QXCVLMobileConnector(delegate, Dependencies())
{
}

// Fills in just those functions the caller left empty, so a caller can replace some and keep the
// defaults for the rest. This has to come before initConnectionManagerForce(), which already calls
// cvlPath and appType.
QXCVLMobileConnector::QXCVLMobileConnector(QXCVLMobileConnectorDelegate* delegate, Dependencies deps)
    : m_delegate(delegate), m_deps(std::move(deps))
{
    if (!m_deps.startDaemon) {
        m_deps.startDaemon = [] {
            auto starter = qxnetworker::QXNetMgrStarter::defaultStarter();
            if (!starter->start())
                return false;
            // A failed permission repair is logged but doesn't count as a failed start: the result
            // is still true and process() goes on.
            if (!starter->repairPermissions())
                logLine(QStringLiteral("Fatal Error!!! Impossible to repair permissions. May be installation of "
                                       "corvilo corrupted. Please reinstall it."));
            return true;
        };
    }
    if (!m_deps.isCVLLaunched)
        m_deps.isCVLLaunched = [] { return qxnetworker::QXCVLFinder::isCVLLaunched(); };
    if (!m_deps.cvlProxy)
        m_deps.cvlProxy = [](double s) { return qxnetworker::QXCVLFinder::getCVLProxyWithTimeout(s); };
    if (!m_deps.cvlPath)
        m_deps.cvlPath = [] { return qxnetworker::QXCVLFinder::cvlFinder()->getPathForCVL(); };
    // The default ignores the path argument, while a supplied function receives m_cvlPath.
    if (!m_deps.appType)
        m_deps.appType = [](const QString&) { return qxnetworker::QXCVLFinder::cvlFinder()->getAppType(); };
    if (!m_deps.roamingQuestion) {
        m_deps.roamingQuestion = [](std::function<void(int)> done, std::function<void(bool)> optionChanged) {
            QXAlertWindowController::qxShowAlertWindowWithTitle(
                appText("Roaming_Title"), appText("Connect"), appText("Cancel"), QString(),
                appText("Warn me when connecting in roaming situation"),
                [done](QXAlertWindowController*, int code, void*) { done(code); },
                [optionChanged](QAbstractButton* box, void*) { optionChanged(box->isChecked()); }, true, nullptr,
                QIcon(QStringLiteral(":/menuextra/cvl_status_item.png")), appText("Roaming_Info"));
        };
    }
    initConnectionManagerForce(false);
    m_deviceName.clear();
}

// Undoes the registrations that point at this object. The observers capture a plain this, and the
// connection holds a raw pointer to m_listenerBase, so both must be gone before the members are
// destroyed.
QXCVLMobileConnector::~QXCVLMobileConnector()
{
    *m_alive = false;
    // Must pick the center in the same way as initConnectionManagerForce(), or the observers would
    // be removed from a center they were not added to.
    QXDistributedNotificationCenter& center =
        m_deps.notifications ? *m_deps.notifications : QXDistributedNotificationCenter::defaultCenter();
    center.removeObserver(this);
    if (QXConnection* c = connection(); c && m_listenerBase)
        c->removeConnectionStatusListener();
    // Comes last because connection(), used just above, gets the connection through the manager.
    QXConnectionManager::release(m_connectionManager);
}

// Null without a manager. Callers take null to mean that there is no connection of our own, and
// then either give up or rely on the status published on the bus.
QXConnection* QXCVLMobileConnector::connection() const
{
    return m_connectionManager ? m_connectionManager->getConnection() : nullptr;
}

// Finds the main application, gets the manager for its type, then subscribes to the status
// sources. The argument is ignored. A missing application or an exception from getInstance()
// doesn't stop the setup: the notifications and the bus still let a connection of the running
// application be followed.
void QXCVLMobileConnector::initConnectionManagerForce(bool)
{
    m_cvlPath = m_deps.cvlPath();
    if (!m_cvlPath.isEmpty()) {
        try {
            m_connectionManager = QXConnectionManager::getInstance(m_deps.appType(m_cvlPath), m_deps.kit);
        } catch (const corvilo::QXException& e) {
            logLine(QString::fromStdString(e.what()));
        }
    }
    update();
    QXDistributedNotificationCenter& center =
        m_deps.notifications ? *m_deps.notifications : QXDistributedNotificationCenter::defaultCenter();
    // The lambda holds a plain this, which the removeObserver() call in the destructor makes valid
    // for the life of the subscription.
    center.addObserver(this, QLatin1String(kStarted), QLatin1String(kAppObject),
                       [this](const QString&, const QString&, const QVariantMap&) { connectionStartedByCVL(); });
    center.addObserver(this, QLatin1String(kStopped), QLatin1String(kAppObject),
                       [this](const QString&, const QString&, const QVariantMap&) { connectionStoppedByCVL(); });
    if (!connection()) {
        // Without a connection of our own (no installed main application found) the daemon's
        // published status is how a connection of the running application is seen.
        QDBusConnection bus = m_deps.statusBus ? *m_deps.statusBus : QDBusConnection::systemBus();
        // SLOT() names the handler by its signature text. Renaming linkStatusChanged or changing
        // its parameters still compiles, but the subscription then fails at run time and only the
        // log line below shows it.
        if (!bus.isConnected() ||
            !bus.connect(QLatin1String(kLinkService), QLatin1String(kLinkPath), QLatin1String(kLinkService),
                         QStringLiteral("StatusChanged"), this, SLOT(linkStatusChanged(QString, int, int))))
            logLine(QStringLiteral("QXCVLMobileConnector: the connection status is not followed: %1")
                        .arg(bus.lastError().message()));
    }
    // isConnected() also sets m_state, which the queued call below checks again, because the link
    // can drop before the event loop gets to it.
    if (isConnected()) {
        beginConnectionListener();
        // Told once the delegate's own construction (which makes this object) has completed.
        QPointer<QXCVLMobileConnector> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_state == Connected && self->m_delegate)
                    self->m_delegate->operationDidFinish(Connected);
            },
            Qt::QueuedConnection);
    }
}

// Ignored while there is a connection of our own, whose listener already reports the status;
// handling both would tell the delegate twice. The values are kept because isConnected() and the
// two notification handlers read them later.
void QXCVLMobileConnector::linkStatusChanged(const QString&, int status, int pppStatus)
{
    if (connection())
        return;
    m_linkStatus = status;
    m_linkPppStatus = pppStatus;
    statusChangedWith(status, pppStatus);
}

// Initializes the manager again and reapplies the limits from the preferences. It runs at
// construction and on each start or stop notification. The cached device name is dropped first, so
// getConnectionInterval() asks for it anew. False means no manager, a device that is not ready, or
// an exception, which is logged here and not passed on.
bool QXCVLMobileConnector::update()
{
    m_deviceName.clear();
    // Without the main application there is no manager: not ready.
    if (!m_connectionManager)
        return false;
    try {
        if (m_connectionManager->init({}, nullptr) != QXConnectionManager::DeviceNotReady) {
            setupPreferences();
            return true;
        }
    } catch (int code) {
        logStoreError(code);
    } catch (const corvilo::QXException& e) {
        logLine(QString::fromStdString(e.what()));
    }
    return false;
}

// Converts to bytes and saturates instead of wrapping: 100 gives 104857600, while 4096 would be
// 4294967296, one more than 32 bits hold, and gives 0xFFFFFFFF. Zero, negative values and NaN give
// 0, since the test is written as a negated comparison.
std::uint32_t QXCVLMobileConnector::bytesLimitFromMegabytes(double megabytes)
{
    if (!(megabytes > 0))
        return 0;
    const double bytes = megabytes * 1048576.0;
    return bytes >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(bytes);
}

// Loads the shared preferences, then sets the time, volume and idle limits on the connection.
// Loading comes before the connection check, so the storage is refreshed even when there is
// nothing to apply the limits to. A switched-off limit is passed as 0.
void QXCVLMobileConnector::setupPreferences()
{
    QXCVLPreferencesStorage::getInstance()->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));
    QXConnection* c = connection();
    if (!c)
        return;
    // Minutes to whole seconds, saturated at the 32-bit maximum: 1.5 gives 90, and a negative
    // setting gives 0.
    auto seconds = [](double minutes) {
        const double s = minutes * 60.0;
        return s <= 0 ? 0u : s >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(s);
    };
    c->setTimeLimit(preference("DropConnOnTimeLimit").toBool() ? seconds(preference("ConnectionTimeLimit").toDouble()) : 0);
    c->setBytesLimit(preference("DropConnOnBytesLimit").toBool()
                         ? bytesLimitFromMegabytes(preference("ConnectionBytesLimit").toDouble())
                         : 0);
    c->setIdleTime(preference("DropConnectionOnIdle").toBool() ? seconds(preference("ConnectionIdleTime").toDouble()) : 0);
}

// Answers the question and also refreshes m_state, which some callers want more than the result.
// On an exception it returns false but leaves m_state as it was.
bool QXCVLMobileConnector::isConnected()
{
    QXConnection* c = connection();
    if (!c) {
        // The daemon's last published status stands for the connection.
        m_state = m_linkStatus >= 1 ? Connected : NotConnected;
        return m_state == Connected;
    }
    try {
        // Anything other than NotConnected counts as connected, so a link that is still being set
        // up or taken down does too. The bus branch above agrees: statuses 1, 2 and 3 count, 0 and
        // -1 don't.
        if (c && c->isConnected() != QXConnection::NotConnected) {
            m_state = Connected;
            return true;
        }
    } catch (const corvilo::QXException& e) {
        logLine(QStringLiteral("CVL Business layer error: %1").arg(QString::fromStdString(e.what())));
        return false;
    }
    m_state = NotConnected;
    return false;
}

// Maps a fraction of one operation to the whole bar: the shares of the earlier operations plus its
// own part. Operation 3 at 0.5 gives 0.6 + 0.5 * 0.4 = 0.8. An operation outside 0 to 3 gives 0;
// the fraction is not clamped.
float QXCVLMobileConnector::getProgressForOperation(int operation, float fraction)
{
    if (operation < 0 || operation > 3)
        return 0;
    float sum = 0;
    for (int i = 0; i < operation; ++i)
        sum += kOperationShare[i];
    return sum + fraction * kOperationShare[operation];
}

void QXCVLMobileConnector::progress(int operation, float fraction)
{
    if (m_delegate)
        m_delegate->operationProgress(getProgressForOperation(operation, fraction));
}

// Toggles the connection: dials when m_state is NotConnected and hangs up when it is Connected. An
// exception while starting the daemon is treated like a failed start, which is logged without
// telling the delegate.
void QXCVLMobileConnector::process()
{
    bool daemonRuns = false;
    try {
        daemonRuns = m_deps.startDaemon();
    } catch (const corvilo::QXException& e) {
        logLine(QString::fromStdString(e.what()));
    }
    if (!daemonRuns) {
        logLine(QStringLiteral("Impossible to start qxnetmgr server. May be installation of corvilo corrupted. "
                               "Please reinstall it."));
        return;
    }
    if (m_deps.isCVLLaunched()) {
        if (m_delegate)
            m_delegate->cvlOpen();
        // The running main application does the work. If no ready proxy is obtained, nothing is
        // started here either, so the two don't compete for the device.
        auto proxy = m_deps.cvlProxy(2.0);
        if (proxy && proxy->cvlIsReadyForInvocation())
            proxy->invokeProcess();
        return;
    }
    // Not ready without a main application, or without a connection.
    if (!connection())
        return;
    if (m_state == NotConnected)
        connect();
    else if (m_state == Connected)
        disconnect();
}

// m_inProcess set here is cleared where the attempt ends: at a failed stage, at a declined roaming
// question, or when statusChangedWith() gets 2, 0 or -1.
void QXCVLMobileConnector::connect()
{
    m_inProcess = true;
    connectStageCheckAndStartGroundInit();
}

// Gives back the lock taken in the first stage. On success that happens as soon as status 1 shows
// the link being made, not when it is up.
void QXCVLMobileConnector::releaseGsmLock()
{
    if (QXConnection* c = connection())
        c->unlockGsmLock();
}

// Wraps a member function as a listener for the kit. The object is checked when the event arrives
// and again when the queued call runs, since it can be destroyed in between. The values are
// captured by copy, because the kit's call has returned by then.
qxgsm::QXGsmListener QXCVLMobileConnector::listenerFor(void (QXCVLMobileConnector::*handler)(int, const QVariantList&))
{
    QPointer<QXCVLMobileConnector> self(this);
    std::weak_ptr<bool> alive = m_alive;
    return [self, alive, handler](qxgsm::QXGsmStatusEvents event, void*, const QVariantList& values) {
        // Queued to this object's thread: events keep their order.
        QObject* target = self.data();
        if (!target || alive.expired())
            return;
        QMetaObject::invokeMethod(
            target,
            [self, handler, event, values] {
                if (self)
                    (self.data()->*handler)(int(event), values);
            },
            Qt::QueuedConnection);
    };
}

void QXCVLMobileConnector::connectStageCheckAndStartGroundInit()
{
    QXConnection* c = connection();
    // Later stages rely on this lock, so nothing is started without it. This failure is only
    // logged: the delegate hears neither a start nor an error.
    if (!c || !c->acquireGsmLock(2.0, false)) {
        logLine(QStringLiteral("Acquire GSM lock error..."));
        m_inProcess = false;
        return;
    }
    // 0 means started, with the outcome to follow as events. Those are queued, so the delegate
    // gets operationDidStart() before the first of them, even if the kit calls the listener during
    // this call.
    const int answer = c->startGroundInit(listenerFor(&QXCVLMobileConnector::onGroundInitEvent), this);
    if (answer == 0) {
        if (m_delegate) {
            m_delegate->statusDidChange(QStringLiteral("Core Init..."));
            m_delegate->operationDidStart(Connected);
        }
        return;
    }
    if (answer == 1)
        logLine(QStringLiteral("Device ground initialization error..."));
    else
        logLine(QStringLiteral("Error to start ground initialization. Error code=%1").arg(answer));
    m_inProcess = false;
    // No event will follow a start that failed, so the lock has to be released here.
    releaseGsmLock();
}

// Reduces the value list to its first item. An empty list gives an invalid QVariant, which reads
// as operation ID 0.
void QXCVLMobileConnector::onGroundInitEvent(int event, const QVariantList& values)
{
    gsmInitDeviceStatusChanged(event, values.isEmpty() ? QVariant() : values.first());
}

// Common end of a failed ground init. It resets the operation ID, so whoever needs to terminate
// that operation must do so before calling it.
void QXCVLMobileConnector::clearAfterGroundInit()
{
    m_groundInitOperationID = 0;
    m_inProcess = false;
    releaseGsmLock();
    if (m_delegate) {
        m_delegate->statusDidChange(QStringLiteral("Init Error!!!"));
        m_delegate->operationDidFinishWithError(-1);
    }
}

// Translates ground init events into texts and progress, and decides how the stage ends. The
// fractions follow the usual order of events, not their numbers: 1, 14 and 3 put the bar at 0.04,
// 0.08 and 0.12. Events 7 and 10 lead to the next stage; the error events go through
// clearAfterGroundInit().
void QXCVLMobileConnector::gsmInitDeviceStatusChanged(int event, const QVariant& param)
{
    auto detail = [this](const char* text) {
        if (m_delegate)
            m_delegate->statusDidChangeEx(QLatin1String(text));
    };
    switch (event) {
    case 1: detail("Initializing device..."); progress(0, 0.2f); break;
    case 2: detail("Antenna is on"); break;
    case 3: detail("Searching network..."); progress(0, 0.6f); break;
    case 4: detail("In roaming"); break;
    case 5: detail("At home"); break;
    case 6: detail("GSM Network Error"); clearAfterGroundInit(); break;
    case 7:
    case 10:
        progress(0, 1.0f);
        m_groundInitOperationID = 0;
        connectStageStartGetNetworkInfo();
        break;
    case 9:
        detail("Error! Network not found");
        // The search is still known to the kit by its ID, so it is terminated before the ID is
        // cleared. With ID 0, event 16 has brought none and there is nothing to terminate.
        if (QXConnection* c = connection(); c && m_groundInitOperationID)
            c->terminateOperation(m_groundInitOperationID);
        clearAfterGroundInit();
        break;
    case 11: detail("Ground initialization timeout."); clearAfterGroundInit(); break;
    case 12: detail("Undefined error"); clearAfterGroundInit(); break;
    case 14: detail("Accessing SIM Card..."); progress(0, 0.4f); break;
    // Not a result: it delivers the ID under which the running operation can be terminated.
    case 16: m_groundInitOperationID = param.toULongLong(); break;
    case 18: detail("SIM not found"); clearAfterGroundInit(); break;
    case 19: detail("Ground initialization error. Device busy."); clearAfterGroundInit(); break;
    case 20: clearAfterGroundInit(); break;
    default: logLine(QStringLiteral("Error! Undefined response from gsm kit")); break;
    }
}

void QXCVLMobileConnector::connectStageStartGetNetworkInfo()
{
    if (m_delegate)
        m_delegate->statusDidChange(QStringLiteral("Get Net Info..."));
    QXConnection* c = connection();
    if (!c || !c->startGetNetworkInfo(listenerFor(&QXCVLMobileConnector::gsmNetworkInfoStatusChanged), this)) {
        // No network information: the connection is still possible.
        progress(1, 1.0f);
        connectStageStartConnectInit();
    }
}

// Handles the result of the network query. The information serves the repository and the roaming
// question, so errors don't end the attempt: events 6, 12, 18 and 19 move on to connect init just
// as a success does.
void QXCVLMobileConnector::gsmNetworkInfoStatusChanged(int event, const QVariantList& params)
{
    switch (event) {
    case 7: {
        m_networkInfoOperationID = 0;
        progress(1, 1.0f);
        // Expects exactly one map. Any other payload skips both the repository and the roaming
        // question.
        if (params.size() != 1 || params.first().typeId() != QMetaType::QVariantMap) {
            connectStageStartConnectInit();
            return;
        }
        const QVariantMap info = params.first().toMap();
        // The status from the event is the fallback; once a repository session opens, the value
        // read back from the stored dictionary replaces it.
        int networkStatus = info.value(QStringLiteral("NetworkStatus")).toInt();
        try {
            auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
            if (repository->beginSession()) {
                repository->setDictionary(info, QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo));
                networkStatus = repository->valueForPath(QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo)
                                                         + QStringLiteral("/NetworkStatus"))
                                    .toInt();
                repository->endSession();
            }
        } catch (const corvilo::QXException& e) {
            logLine(QString::fromStdString(e.what()));
        }
        if (networkStatus == 5 && preference(kWarnInRoaming).toBool()) {
            // The answer can come after this object is gone, so the callback checks the weak
            // pointer before it touches this.
            std::weak_ptr<bool> alive = m_alive;
            m_deps.roamingQuestion(
                [this, alive](int code) {
                    if (!alive.expired())
                        roamingHintDidEnd(code);
                },
                [](bool on) {
                    // Stored as soon as the box is toggled, whichever button is pressed
                    // afterwards. The lambda captures nothing, so it doesn't depend on this
                    // object.
                    auto* prefs = QXCVLPreferencesStorage::getInstance();
                    prefs->setValue(on, QLatin1String(kWarnInRoaming));
                    try {
                        prefs->store();
                    } catch (const corvilo::QXException& e) {
                        logLine(QString::fromStdString(e.what()));
                    }
                });
            // The chain pauses here with the GSM lock held, until roamingHintDidEnd() resumes or
            // ends it.
            return;
        }
        connectStageStartConnectInit();
        return;
    }
    case 6:
    case 12:
    case 18:
    case 19:
        m_networkInfoOperationID = 0;
        progress(1, 1.0f);
        connectStageStartConnectInit();
        return;
    case 16:
        if (!params.isEmpty())
            m_networkInfoOperationID = params.first().toULongLong();
        return;
    default:
        return;
    }
}

// 1 goes on with the connection; 0 ends the attempt as a normal NotConnected result, not as an
// error. Other codes are not acted on.
void QXCVLMobileConnector::roamingHintDidEnd(int code)
{
    if (code == 1) {
        connectStageStartConnectInit();
    } else if (code == 0) {
        m_state = NotConnected;
        m_inProcess = false;
        releaseGsmLock();
        if (m_delegate)
            m_delegate->operationDidFinish(NotConnected);
    }
}

void QXCVLMobileConnector::connectStageStartConnectInit()
{
    if (m_delegate)
        m_delegate->statusDidChange(QStringLiteral("Connect Init..."));
    QXConnection* c = connection();
    // A stage that can't be started is passed on as error event 12, so the cleanup lives in one
    // place.
    if (!c || !c->startConnectInit(listenerFor(&QXCVLMobileConnector::gsmOperationStatusChanged), this))
        gsmOperationStatusChanged(12, {});
}

// Success (7) puts the bar at 0.6 and starts the link, which fills the remaining 0.4. The error
// events end the attempt here, unlike in the network information stage, because there is no
// connecting without this step.
void QXCVLMobileConnector::gsmOperationStatusChanged(int event, const QVariantList& params)
{
    switch (event) {
    case 7:
        if (m_delegate)
            m_delegate->statusDidChangeEx(QStringLiteral("Initialization is finished"));
        progress(2, 1.0f);
        m_connectInitOperationID = 0;
        connectStageStartConnection();
        return;
    case 6:
    case 12:
    case 18:
    case 19:
        m_inProcess = false;
        m_connectInitOperationID = 0;
        releaseGsmLock();
        if (m_delegate) {
            m_delegate->statusDidChange(QStringLiteral("Connect Error..."));
            m_delegate->statusDidChangeEx(QStringLiteral("Undefined error"));
            m_delegate->operationDidFinishWithError(-1);
        }
        return;
    case 16:
        if (!params.isEmpty())
            m_connectInitOperationID = params.first().toULongLong();
        return;
    default:
        return;
    }
}

void QXCVLMobileConnector::connectStageStartConnection()
{
    QXConnection* c = connection();
    bool connected = false;
    // Tries at most twice; an exception counts as a failed try. Without a connection the loop is
    // skipped and the failure path below runs.
    for (int attempt = 0; c && attempt < 2 && !connected; ++attempt) {
        try {
            connected = c->connect();
        } catch (const corvilo::QXException& e) {
            logLine(QString::fromStdString(e.what()));
        }
    }
    // The link is only on its way at this point. m_state becomes Connected when the listener
    // registered here reports status 2.
    if (connected) {
        beginConnectionListener();
        if (m_delegate)
            m_delegate->statusDidChange(QStringLiteral("Connecting..."));
        return;
    }
    m_inProcess = false;
    releaseGsmLock();
    if (m_delegate) {
        m_delegate->statusDidChange(QStringLiteral("Connect Error..."));
        m_delegate->operationDidFinishWithError(-1);
    }
}

// Called by the connection with the record registered in beginConnectionListener(), whose context
// is this object. The two numbers are copied out at once, as the record can hold newer ones by the
// time the queued call runs.
void QXCVLMobileConnector::connectionStatusChanged(QXNetBaseListener* record)
{
    auto* self = static_cast<QXCVLMobileConnector*>(record->context);
    const int status = record->status;
    const int ppp = record->pppStatus;
    QPointer<QXCVLMobileConnector> guard(self);
    QMetaObject::invokeMethod(
        self,
        [guard, status, ppp] {
            if (guard)
                guard->statusChangedWith(status, ppp);
        },
        Qt::QueuedConnection);
}

// Registers for status changes, and does nothing without a connection. The record is created once
// and reused, because this is called from several places. The connection gets a raw pointer, so
// the record must outlive the registration.
void QXCVLMobileConnector::beginConnectionListener()
{
    QXConnection* c = connection();
    if (!c)
        return;
    if (!m_listenerBase) {
        m_listenerBase = std::make_unique<QXNetBaseListener>();
        m_listenerBase->status = 0;
        m_listenerBase->pppStatus = 0;
        m_listenerBase->callback = &QXCVLMobileConnector::connectionStatusChanged;
        m_listenerBase->reserved = 0;
        m_listenerBase->context = this;
    }
    try {
        c->addConnectionStatusListener(m_listenerBase.get());
    } catch (const corvilo::QXException& e) {
        logLine(QStringLiteral("CVL Core Exception: %1").arg(QString::fromStdString(e.what())));
    }
}

// Ends the registration but keeps the record for the next beginConnectionListener().
void QXCVLMobileConnector::endConnectionListener()
{
    if (QXConnection* c = connection())
        c->removeConnectionStatusListener();
}

// Moves m_state and tells the delegate about each link status. -1 and 0 both end the session and
// differ only in whether the delegate gets an error. 1 and 3 are transitional: they report details
// and leave m_state alone until 2 or 0 arrives.
void QXCVLMobileConnector::statusChangedWith(int status, int pppStatus)
{
    // Catches its own exceptions, so a repository failure can't keep the callers below from
    // releasing the lock and telling the delegate.
    auto updateLast = [] {
        try {
            auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
            repository->updateLastSessionGUID();
        } catch (const corvilo::QXException& e) {
            logLine(QString::fromStdString(e.what()));
        }
    };
    switch (status) {
    case -1:
        m_state = NotConnected;
        m_inProcess = false;
        endConnectionListener();
        updateLast();
        releaseGsmLock();
        if (m_delegate) {
            m_delegate->statusDidChange(QStringLiteral("Invalid Connection"));
            m_delegate->operationDidFinishWithError(-1);
        }
        break;
    case 0:
        m_state = NotConnected;
        m_inProcess = false;
        endConnectionListener();
        updateLast();
        releaseGsmLock();
        if (m_delegate)
            m_delegate->operationDidFinish(NotConnected);
        break;
    case 1:
        extStatusChangedWith(pppStatus);
        releaseGsmLock();
        if (m_delegate)
            m_delegate->statusDidChange(QStringLiteral("Connecting..."));
        break;
    case 2:
        m_state = Connected;
        m_inProcess = false;
        // The session GUID comes from our own connection, so a link followed over the bus doesn't
        // update it.
        if (QXConnection* c = connection()) {
            try {
                auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
                repository->updateCurrSessionGUID(c->getSessionGUID());
            } catch (const corvilo::QXException& e) {
                logLine(QString::fromStdString(e.what()));
            }
        }
        if (m_delegate)
            m_delegate->operationDidFinish(Connected);
        break;
    case 3:
        extStatusChangedWith(pppStatus);
        if (m_delegate)
            m_delegate->statusDidChange(QStringLiteral("Disconnecting..."));
        break;
    default:
        logLine(QStringLiteral("Unknown connection status"));
        break;
    }
}

// Looks up the detailed status and reports its text and its progress within operation 3:
// authenticating (5) puts the bar at 0.6 + 0.7 * 0.4 = 0.88. Rows without a text only move the
// bar, and a status that has no row is silently ignored.
void QXCVLMobileConnector::extStatusChangedWith(int pppStatus)
{
    struct Row {
        int status;
        const char* text;
        float fraction;  // < 0: no progress
    };
    static constexpr Row rows[] = {
        {0, nullptr, 1.0f},
        {1, "Initializing...", 0.1f},
        {2, "Connecting Link(Dialing)...", 0.2f},
        {4, "Negotiating Link...", 0.5f},
        {5, "Authenticating...", 0.7f},
        {7, "Negotiating Network(TCP/IP)...", 0.9f},
        {8, nullptr, 1.0f},
        {9, "Terminating...", 0.5f},
        {10, "Disconnecting Link(Hanging up)...", 0.5f},
        {12, "Suspended...", -1.0f},
        {13, "Waiting for redial...", -1.0f},
    };
    for (const Row& row : rows) {
        if (row.status != pppStatus)
            continue;
        if (row.text && m_delegate)
            m_delegate->statusDidChangeEx(QLatin1String(row.text));
        if (row.fraction >= 0)
            progress(3, row.fraction);
        return;
    }
}

// Asks the connection to hang up. Success means only that the request was accepted; m_state
// changes and m_inProcess clears when status 0 arrives. On failure m_inProcess is cleared here,
// and the delegate isn't told.
void QXCVLMobileConnector::disconnect()
{
    m_inProcess = true;
    QXConnection* c = connection();
    if (!c) {
        // Nothing to disconnect: not busy.
        m_inProcess = false;
        return;
    }
    try {
        // The session GUID is recorded while the session still exists. The inner try keeps a
        // repository error from preventing the disconnect.
        try {
            auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
            repository->updateCurrSessionGUID(c->getSessionGUID());
        } catch (const corvilo::QXException& e) {
            logLine(QString::fromStdString(e.what()));
        }
        if (c->disconnect()) {
            if (m_delegate) {
                m_delegate->statusDidChange(QStringLiteral("Disconnecting..."));
                m_delegate->operationDidStart(NotConnected);
            }
        } else {
            m_inProcess = false;
        }
    } catch (const corvilo::QXException& e) {
        logLine(QStringLiteral("CVL Business layer error: %1").arg(QString::fromStdString(e.what())));
        m_inProcess = false;
    }
}

// Seconds since the current session began, or 0 if there is no connection, device name or
// snapshot, or if a read fails. The start time is on the same scale as absoluteTimeNow(), so a
// start of 1000.0 read at 1090.5 gives 90.5.
double QXCVLMobileConnector::getConnectionInterval()
{
    QXConnection* c = connection();
    if (!c)
        return 0;
    try {
        // The name is cached across calls until update() clears it.
        if (m_deviceName.isEmpty())
            m_deviceName = c->getDeviceName();
        if (m_deviceName.isEmpty())
            return 0;
        QXNetDataRef snapshot = readCurrentSessionStaticsticsShapshot(m_deviceName.toUtf8().constData());
        if (!snapshot)
            return 0;
        const double start = readStartSessionTime(snapshot);
        // The snapshot belongs to this function and is released once the start time has been read.
        releaseDataHandler(snapshot);
        return absoluteTimeNow() - start;
    } catch (int code) {
        logStoreError(code);
    } catch (const corvilo::QXException& e) {
        logLine(QStringLiteral("CVL Profile Management Error: %1").arg(QString::fromStdString(e.what())));
    }
    return 0;
}

// Catches up with a connection the main application started. update() rereads the limits, and
// isConnected() is called just to refresh m_state. The delegate then hears a start as if the chain
// had run here.
void QXCVLMobileConnector::connectionStartedByCVL()
{
    update();
    isConnected();
    if (m_delegate)
        m_delegate->operationDidStart(Connected);
    beginConnectionListener();
    if (m_delegate) {
        m_delegate->statusDidChange(QStringLiteral("Connecting..."));
        m_delegate->statusDidChangeEx(QStringLiteral("Initialization is finished"));
    }
    // The first three operations took place in the other application, so the bar starts at 0.6.
    progress(2, 1.0f);
    // The link may have come up before the notification arrived.
    if (!connection() && m_linkStatus == Connected)
        statusChangedWith(Connected, m_linkPppStatus);
}

// Mirrors connectionStartedByCVL() for a hang-up. The listener is registered here too, so the
// final status 0 is received and statusChangedWith() can finish the operation.
void QXCVLMobileConnector::connectionStoppedByCVL()
{
    update();
    isConnected();
    if (m_delegate)
        m_delegate->operationDidStart(NotConnected);
    beginConnectionListener();
    if (m_delegate) {
        m_delegate->statusDidChange(QStringLiteral("Disconnecting..."));
        m_delegate->statusDidChangeEx(QStringLiteral("Disconnecting Link(Hanging up)..."));
    }
    // Gives 0.8, the same text and fraction that extStatusChangedWith() uses for status 10.
    progress(3, 0.5f);
    // The link may have gone down before the notification arrived.
    if (!connection() && m_linkStatus == NotConnected)
        statusChangedWith(NotConnected, m_linkPppStatus);
}
