// Connect and disconnect: the Connect/Disconnect action, the roaming warning, the connect
// initialisation and request, the connection-status and reachability listeners, and the limits
// taken from the preferences.
#include "QXCVLManager.h"

#include "core/QXCVLException.h"
#include "core/QXCVLStrings.h"
#include "hooks/QXCVLHooksFactory.h"
#include "plugins/QXCVLPluginsContainer.h"
#include "windows/QXCVLController.h"
#include "windows/QXCVLSheetsManager.h"
#include "windows/QXCVLSkinProvider.h"
#include "windows/QXDockIconManager.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXNetStatistics.h"
#include "QXSoftwareUpdate/QXSoftwareUpdater.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/clock.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace cvl {
namespace {

qxnetworker::QXCVLPreferencesStorage& prefs() { return *qxnetworker::QXCVLPreferencesStorage::getInstance(); }

// An invalid QVariant converts to false, so a preference without a value counts as switched off.
bool preferenceOn(const char* name) { return prefs().getValueForPreference(QLatin1String(name)).toBool(); }

// Zero, negative and non-numeric values give 0, and values too large for 32 bits are cut to the
// largest count, so the narrowing cast cannot wrap: -5 gives 0 and 5000000000 gives 4294967295.
// setupPreferences() also sends 0 for a switch that is off, so a zero setting and a switched-off
// limit look alike to the connection.
std::uint32_t preferenceNumber(const char* name)
{
    const qlonglong v = prefs().getValueForPreference(QLatin1String(name)).toLongLong();
    return v > 0 ? std::uint32_t(std::min<qlonglong>(v, std::numeric_limits<std::uint32_t>::max())) : 0;
}

// Minutes as seconds in 32 bits (the largest count for values beyond it).
std::uint32_t minutesAsSeconds(std::uint32_t minutes)
{
    // The product is formed in 64 bits because a 32-bit one would wrap for large settings:
    // 71582788 minutes give 4294967280 and still fit, one minute more gives 4294967340 and is cut
    // to 4294967295.
    const std::uint64_t s = std::uint64_t(minutes) * 60;
    return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(s);
}

// The daemon's status object on the system bus (name, path and interface).
constexpr char kConnectionStatusService[] = "org.corvilo.NetworkConnection";
constexpr char kConnectionStatusPath[] = "/org/corvilo/NetworkConnection";

// Set when the home page was opened on a connected status; cleared by disconnect.
bool g_homePageOpened = false;

// A pointer dynamic_cast gives null on a mismatch instead of throwing, so the tests simply move on
// from the named exception to the general one and end at what(). That makes the function usable
// inside a catch block for any std::exception.
QString errorText(const std::exception& e)
{
    if (const auto* named = dynamic_cast<const QXNamedException*>(&e))
        return QString::fromStdString(named->text());
    if (const auto* qx = dynamic_cast<const corvilo::QXException*>(&e))
        return QString::fromStdString(qx->text());
    return QString::fromUtf8(e.what());
}

// The listener record holds a bare function pointer, so the manager comes back through the untyped
// context. beginConnectionListener() stores `this` there; the cast is right only while nothing but
// a QXCVLManager pointer is put in.
void connectionStatusChanged(QXNetBaseListener* record)
{
    static_cast<QXCVLManager*>(record->context)->statusChangedWith(record->status, record->pppStatus);
}

// The record type is the one the connection listener uses, but here its status field carries the
// reachability flags. They become unsigned for the range and bit tests in
// reachabilityChangedWith().
void reachabilityChanged(QXNetBaseListener* record)
{
    static_cast<QXCVLManager*>(record->context)->reachabilityChangedWith(std::uint32_t(record->status),
                                                                          record->pppStatus);
}

// The kit's connect-initialisation events, handed to the core on the main thread, in order.
void connectInitEvent(QXCVLManager& core, int event, const QVariantList& values)
{
    core.gsmOperationStatusChanged(event, values);
}

}  // namespace

std::uint32_t QXCVLManager::bytesLimitFromMegabytes(std::uint32_t megabytes)
{
    // 4096 MB and more do not fit a 32-bit count of bytes: the largest count stands for them.
    if (megabytes >= 4096)
        return std::numeric_limits<std::uint32_t>::max();
    // Shifting by 20 multiplies by 1048576, so 100 MB give 104857600. The largest value that gets
    // here, 4095, gives 4293918720, which still fits.
    return megabytes << 20;
}

bool QXCVLManager::isNetworkSameCountry(const QString& first, const QString& second)
{
    // The mobile country code is the first three digits; a shorter code has none.
    if (first.size() < 3 || second.size() < 3)
        return false;
    // 26201 and 26202 share the country 262, while 26201 and 23415 do not match. Since a code that
    // is missing or too short answers false above, connect() still warns about roaming when an
    // operator is unknown.
    return first.left(3) == second.left(3);
}

QXDistributedNotificationCenter& QXCVLManager::distributedCenter()
{
    // Built on the bus of m_env at the first call and reused afterwards, so a run that posts
    // nothing creates none.
    if (!m_distributedCenter)
        m_distributedCenter = std::make_unique<QXDistributedNotificationCenter>(m_env.bus);
    return *m_distributedCenter;
}

// Null without a connection manager as well as without a connection, so callers have one pointer
// to test. removeAllProfiles() can take the connection away, which is why it is fetched anew for
// each use and not stored.
qxcvlmanager::QXConnection* QXCVLManager::currentConnection() const
{
    return m_connectionManager ? m_connectionManager->getConnection() : nullptr;
}

// Runs a method by its name, as for the selector kept in m_postConnectSel until the link is up.
// Names other than the two tested here go through Qt's meta-object system, so such a method must
// be a slot or otherwise invokable and take no arguments. The direct connection runs it before
// perform() returns; a name that does not resolve only leaves a warning.
void QXCVLManager::perform(const QByteArray& selector)
{
    if (selector == "process")
        process();
    else if (selector == "configDialog")
        configDialog();
    else if (!QMetaObject::invokeMethod(this, selector.constData(), Qt::DirectConnection))
        qWarning("Selector %s not performed", selector.constData());
}

// The single action behind Connect and Disconnect; m_state alone decides which of the two it
// means. A request that cannot be met yet is kept in m_autoConnect. That flag has a second effect:
// connectFailed(), disconnect() and disconnectedEnding() leave the window's container disabled
// while it is set.
void QXCVLManager::process()
{
    switch (m_state) {
    case CVL_CONNECTED:
    case CVL_CONNECTING:
        disconnect();
        break;
    case CVL_DISCONNECTED:
        // Disconnected is not enough for dialling: until m_isUpdated is set the wish is only noted
        // and the main window brought up.
        if (m_isUpdated) {
            connect(-1);
        } else {
            m_autoConnect = true;
            if (m_controller)
                m_controller->showMainWindow();
        }
        break;
    // In these two states the device is being configured or the link is on its way down, so a
    // further request is dropped and not queued.
    case CVL_CONFIGURING:
    case CVL_DISCONNECTING:
        break;
    default:
        qInfo("appending connection request to init sequence");
        m_autoConnect = true;
        if (m_controller)
            m_controller->setEnabledContainer(false);
        break;
    }
}

void QXCVLManager::reset()
{
    // The limits are sent anew only between connections; in any other state the call does nothing.
    if (m_state == CVL_DISCONNECTED && m_isUpdated)
        setupPreferences();
}

void QXCVLManager::_startConnectionButBeforeCheckRoaming() { connect(-1); }

// The way on from the roaming sheet. Mode 0 skips the roaming check, which would otherwise show
// the same sheet again.
void QXCVLManager::_startConnection() { connect(0); }

// Refusing the roaming warning also drops the selector that waits for the connection. If it
// stayed, it would run at the next successful connect, long after the user had turned this one
// down.
void QXCVLManager::_cancelConnection() { m_postConnectSel.clear(); }

void QXCVLManager::_warnRoamingChanged(QAbstractButton* optionButton)
{
    // A missing button counts as unticked and so turns the warning off.
    prefs().setValue(optionButton && optionButton->isChecked(), QStringLiteral("WarnWhenConnectingInRoaming"));
    try {
        prefs().store();
    } catch (const std::exception& e) {
        // A failed store() is only logged, so the user's answer to the sheet is not held up by it.
        qWarning().noquote() << errorText(e);
    }
}

// The common ending of the failing paths in connect(). It tells the user, gives back the plug-ins
// and the window that mode 0 had disabled, and closes the operation announced by
// statusWillChange() with a disconnected status.
void QXCVLManager::connectFailed()
{
    QXCVLSheetsManager::getInstance().sheetGeneralConnError();
    if (m_pluginsLocator)
        m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::enable, true);
    if (m_controller)
        m_controller->setEnabledContainer(!m_autoConnect);
    statusDidChange(CVL_OP_DISCONNECTED, nullptr);
}

// One entry serves three stages. Mode -1 looks for roaming and, if nothing speaks against it, goes
// on as mode 0. Mode 0 starts the connect initialisation and returns, since its events arrive
// later. Any other value sends the connect request itself, so the initialisation has to come
// before it. The failure paths end in connectFailed().
void QXCVLManager::connect(int mode)
{
    try {
        if (mode == -1) {
            int status = -1;
            QString operatorId, homeOperatorId;
            auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
            // The three values are read within one repository session. If none can be opened,
            // status stays at -1 for unknown and both operator codes stay empty.
            if (repository->beginSession()) {
                const QString base = QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo) + u'/';
                const QVariant s = repository->valueForPath(base + QLatin1String(qxgsm::netinfo::NetworkStatus));
                status = s.isValid() ? s.toInt() : -1;
                operatorId = repository->valueForPath(base + QLatin1String(qxgsm::netinfo::OperatorID)).toString();
                homeOperatorId =
                    repository->valueForPath(base + QLatin1String(qxgsm::netinfo::HomeOperatorID)).toString();
                repository->endSession();
            }
            // The warning needs all three: the network reports roaming, the preference is on, and
            // the operator is from another country or its code is unknown.
            if (status == qxgsm::QXGsmNetworkRoaming && preferenceOn("WarnWhenConnectingInRoaming")
                && !isNetworkSameCountry(homeOperatorId, operatorId)) {
                QXCVLSheetsManager::getInstance().sheetRoamingCancel("_cancelConnection", "_startConnection",
                                                                     "_warnRoamingChanged", L("Roaming_Title"),
                                                                     L("Roaming_Info"));
                // Nothing is started yet. The sheet answers by selector name, and
                // _startConnection() takes up the work again with mode 0.
                return;
            }
            mode = 0;
        }
        if (mode == 0) {
            statusWillChange(CVL_OP_CONNECTED, nullptr);
            if (m_pluginsLocator)
                m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::disable, true);
            if (m_controller)
                m_controller->setEnabledContainer(false);
            // The state changes before the initialisation is started, so an event handled from
            // then on already finds CVL_CONNECT_INIT.
            m_state = CVL_CONNECT_INIT;
            if (m_controller)
                m_controller->startProgress();
            setStatus(L("Connect Initialization..."));
            qxcvlmanager::QXConnection* connection = currentConnection();
            // On success there is nothing more to do here, because the outcome arrives through
            // connectInitEvent(). Without a connection, or if the start is refused, no such event
            // can be counted on, so the state and the progress display are put back at once.
            if (!connection || !connection->startConnectInit(kitListener(connectInitEvent), this)) {
                qWarning("The connect initialisation could not be started");
                m_state = CVL_DISCONNECTED;
                if (m_controller)
                    m_controller->stopProgress();
                connectFailed();
            }
            return;
        }
        // The connect request, at most twice.
        qxcvlmanager::QXConnection* connection = currentConnection();
        // Stays false when there is no connection either, as the loop then does not run. Past the
        // check below the pointer is therefore known to be non-null, and serviceId() needs no
        // further test.
        bool connected = false;
        for (int attempt = 0; connection && attempt < 2 && !connected; ++attempt)
            connected = connectRequest(*connection);
        if (!connected) {
            connectFailed();
            return;
        }
        // The listener goes in only after the request was accepted, so a status sent in between
        // would be missed. catchUpWithConnectionStatus() closes that gap. It must come after the
        // change to CVL_CONNECTING, because its reply is ignored in any other state.
        beginConnectionListener();
        if (m_controller)
            m_controller->startProgress();
        m_state = CVL_CONNECTING;
        catchUpWithConnectionStatus(connection->serviceId());
        distributedCenter().post(QStringLiteral("QXCVLConnectionStartedNotification"), QStringLiteral("corvilo_app"));
        // The application repository names the hook, so which one runs is a matter of data. It
        // runs only once a connect request has been accepted.
        QXCVLHooksFactory::getInstance()
            .hookByName(qxnetworker::QXCVLAppRepository().getHookNameAfterStartedConnect())
            ->exec(QVariant());
    } catch (int) {
        // The profile store reports errors by throwing an int and keeps the message to itself,
        // hence this separate handler and the call to getErrorMessage().
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1")
                                    .arg(qxnetworker::QXCVLProfilesManager::getInstance()->getErrorMessage());
        connectFailed();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("QXCVLConnectionManager: CVL Profile Management Error: %1").arg(errorText(e));
        connectFailed();
    }
}

bool QXCVLManager::connectRequest(qxcvlmanager::QXConnection& connection)
{
    // The kit lets go of the data port before the daemon dials on it.
    waitForKitPorts();
    return connection.connect();
}

// Only starts the hang-up. On success the method returns in CVL_DISCONNECTING, and the rest of the
// work is done when status 0 reaches statusChangedWith(). Only a refusal or an exception closes
// the operation here.
void QXCVLManager::disconnect()
{
    g_homePageOpened = false;
    // Marks the coming end as wanted. Without it statusChangedWith() would examine the limits and
    // might tell the user that one of them had closed the link.
    m_disconnectAsked = true;
    statusWillChange(CVL_OP_DISCONNECTED, nullptr);
    if (m_controller)
        m_controller->setEnabledContainer(false);
    qxcvlmanager::QXConnection* connection = currentConnection();
    if (!connection)
        return;
    try {
        // The session's GUID is noted while the link is still up; disconnectedEnding() calls
        // updateLastSessionGUID() once it is down.
        qxnetworker::QXCVLUserRepository::sharedUserRepository()->updateCurrSessionGUID(connection->getSessionGUID());
        qInfo("SleepDebug in disconnect 1");
        if (connection->disconnect()) {
            if (m_controller)
                m_controller->startProgress();
            m_dockIconMgr->stopAnimation();
            m_dockIconMgr->updateDockIconTitle(L("Disconnecting..."), m_state);
            m_state = CVL_DISCONNECTING;
            distributedCenter().post(QStringLiteral("QXCVLConnectionStoppedNotification"), QStringLiteral("corvilo_app"));
            qInfo("SleepDebug in disconnect 2");
            return;
        }
        QXCVLSheetsManager::getInstance().sheetCloseConnError();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("CVL Business layer error: %1").arg(errorText(e));
        QXCVLSheetsManager::getInstance().sheetGeneralCloseConnError();
    }
    // Reached after a refused hang-up as well as after an exception, each with its own sheet. Both
    // must enable the window again, as no status that would do so is expected.
    if (m_controller)
        m_controller->setEnabledContainer(!m_autoConnect);
    statusDidChange(CVL_OP_DISCONNECTED, nullptr);
}

void QXCVLManager::beginConnectionListener()
{
    try {
        // The record is made once and reused for later connections. The connection is handed a
        // bare pointer to it while the manager keeps ownership, so the record has to stay alive
        // for as long as it is registered.
        if (!m_pListenerBase) {
            m_pListenerBase = std::make_unique<QXNetBaseListener>();
            *m_pListenerBase = QXNetBaseListener{0, 0, &connectionStatusChanged, 0, this};
        }
        if (qxcvlmanager::QXConnection* connection = currentConnection())
            connection->addConnectionStatusListener(m_pListenerBase.get());
    } catch (const std::exception& e) {
        // Logged and not passed on: connect() has already had its request accepted and must go on
        // to its connecting state.
        qWarning("CVL Exception caught.");
        qWarning().noquote() << QStringLiteral("CVL Core Exception: %1").arg(errorText(e));
    }
}

void QXCVLManager::catchUpWithConnectionStatus(const QString& serviceId)
{
    // A link that came up (or ended) before the listener was in place sent its status to no one:
    // the daemon's current status stands in for it unless a status arrives first.
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a service id or a system bus there is nothing to ask, and the listener alone reports
    // the link.
    if (serviceId.isEmpty() || !bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kConnectionStatusService),
                                                       QLatin1String(kConnectionStatusPath),
                                                       QLatin1String(kConnectionStatusService), QStringLiteral("GetStatus"));
    call << serviceId;
    // statusChangedWith() raises this counter for each status it handles. If it reads 4 now and 5
    // when the reply comes, the listener has been heard meanwhile and the older reply is dropped.
    const quint64 seen = m_statusEvents;
    // The call is asynchronous, so the window stays responsive while the daemon answers. The
    // watcher is a child of the manager, and the manager is also the context of the handler, so
    // the handler cannot run after the manager has gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, seen] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // An error reply or one with fewer than two values is dropped; both the status and the PPP
        // status are needed.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return;
        if (m_statusEvents != seen || m_state != CVL_CONNECTING)
            return;  // the listener heard of the link itself
        const int status = reply.arguments().at(0).toInt();
        // Only the two outcomes are taken over, 0 for ended and 2 for connected. The passing
        // stages 1 and 3 are left to the listener, which will also hear what follows them.
        if (status == 0 || status == 2)
            statusChangedWith(status, reply.arguments().at(1).toInt());
    });
}

// Takes the listener off the connection but keeps m_pListenerBase, which beginConnectionListener()
// uses again for the next link.
void QXCVLManager::endConnectionListener()
{
    if (qxcvlmanager::QXConnection* connection = currentConnection())
        connection->removeConnectionStatusListener();
}

// The first picture is made from flags of 0 and is therefore red. It is drawn only while the
// button has no icon, so a repeated call does not paint over a state already reported.
void QXCVLManager::beginReachabilityListener()
{
    // The lamp shows a picture from the start; the listener reports only changes of the flags.
    if (m_controller && m_controller->getReachableButton() && m_controller->getReachableButton()->icon().isNull())
        reachabilityChangedWith(0, 0);
    try {
        // This record is registered with the connection manager and not with a connection, so
        // reachability is also reported while no connection exists.
        if (!m_pReachabilityListener) {
            m_pReachabilityListener = std::make_unique<QXNetBaseListener>();
            *m_pReachabilityListener = QXNetBaseListener{0, 0, &reachabilityChanged, 0, this};
        }
        if (m_connectionManager)
            m_connectionManager->addReachabilityListener(m_pReachabilityListener.get());
    } catch (const std::exception& e) {
        qWarning("CVL Exception caught.");
        qWarning().noquote() << QStringLiteral("CVL Core Exception: %1").arg(errorText(e));
    }
}

void QXCVLManager::endReachabilityListener()
{
    if (m_connectionManager)
        m_connectionManager->removeReachabilityListener();
}

// The status is passed on first, and also when there is no plug-in container to switch. The
// callers pair surface 1 with the disconnected operation and surface 2 with the connected one. A
// visible main window is raised and gets startSwitchingToSurface(); a hidden or missing one is
// switched directly.
void QXCVLManager::switchSurface(int surface, std::uint32_t type)
{
    statusDidChange(type, nullptr);
    if (!m_pluginsContainerManager)
        return;
    QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
    if (window && window->isVisible()) {
        window->raise();
        m_pluginsContainerManager->startSwitchingToSurface(surface);
    } else {
        m_pluginsContainerManager->switchToSurface(surface, true);
    }
}

// The ending shared by status 0 and status -1. The container stays disabled while m_autoConnect is
// set, because a connection is still wanted then.
void QXCVLManager::disconnectedEnding()
{
    if (m_controller)
        m_controller->stopProgress();
    m_dockIconMgr->stopAnimation();
    endConnectionListener();
    if (m_pluginsLocator)
        m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::enable, true);
    if (m_controller) {
        m_controller->setEnabledContainer(!m_autoConnect);
        m_controller->setEnabledLogoAnimation(false);
    }
    qxnetworker::QXCVLUserRepository::sharedUserRepository()->updateLastSessionGUID();
}

// Turns the daemon's status numbers into m_state and the display: 0 ended, 1 connecting, 2
// connected, 3 disconnecting, -1 invalid. Both the listener and the catch-up query come through
// here. m_linkUp tells the first connected status from a repeated one, and together with
// m_disconnectAsked it decides whether an end is checked against the limits.
void QXCVLManager::statusChangedWith(int status, int pppStatus)
{
    ++m_statusEvents;
    switch (status) {
    case 0: {
        // A link that ends without being asked to may have run into one of its limits.
        QString limit;
        // One more reading is tried; if the daemon has already dropped the session, the last one
        // made by the timer stands and is judged instead.
        if (m_linkUp && !m_disconnectAsked) {
            readSession();
            limit = limitReached(m_sessionReading, m_clock->absoluteNow());
            if (!limit.isEmpty())
                qInfo().noquote() << "The link ended at its" << limit << "limit";
        }
        // The copy keeps the ended session's figures for the sheet at the end of this case,
        // whatever becomes of m_sessionReading in the calls between.
        const SessionReading ended = m_sessionReading;
        m_linkUp = false;
        m_disconnectAsked = false;
        if (m_sessionTimer)
            m_sessionTimer->stop();
        m_isUpdated = true;
        if (m_controller) {
            m_controller->changeConnectionTitle(L("Connect"));
            QXCVLSkinProvider::defaultProvider().updateConnectButton(m_controller);
        }
        setStatus(limit.isEmpty() ? L("Disconnected") : limitStatus(limit));
        if (qxcvlmanager::QXConnection* connection = currentConnection())
            connection->unlockGsmLock();
        m_state = CVL_DISCONNECTED;
        disconnectedEnding();
        switchSurface(1, CVL_OP_DISCONNECTED);
        if (m_controller)
            m_controller->setHiddenRotationTooltip(true);
        // With m_terminateAfterDisconnect set, the end of the link leads to reply(true); no new
        // update cycle begins and no limit sheet is shown.
        if (m_terminateAfterDisconnect) {
            reply(true);
        } else {
            updateApp();
            // The connection this selector was waiting for has ended, so it must not fire on a
            // later one.
            m_postConnectSel.clear();
            if (!limit.isEmpty())
                QXCVLSheetsManager::getInstance().sheetConnectionLimitReached(limitText(limit, ended));
        }
        break;
    }
    case 1:
        m_state = CVL_CONNECTING;
        extStatusChangedWith(pppStatus);
        m_dockIconMgr->updateDockIconTitle(L("Connecting..."), CVL_CONNECTING);
        break;
    case 2: {
        if (m_controller) {
            m_controller->changeConnectionTitle(L("Disconnect"));
            QXCVLSkinProvider::defaultProvider().updateDisconnectButton(m_controller);
        }
        setStatus(L("Connected"));
        m_state = CVL_CONNECTED;
        // A repeated connected status must not begin the session again. Only the first one clears
        // the old reading, so that the previous session's traffic time and limits cannot be
        // applied to this one.
        if (!m_linkUp) {
            m_linkUp = true;
            m_disconnectAsked = false;
            m_sessionReading = SessionReading();
            if (!m_sessionTimer) {
                m_sessionTimer = m_clock->createTimer();
                m_sessionTimer->setCallback([this] { readSession(); });
            }
            // A reading each second gives limitReached() fresh figures to judge by if the link
            // drops without notice and the daemon no longer has the session.
            m_sessionTimer->start(corvilo::Millis(1000), true);
            readSession();
        }
        // Online: once a run, the automatic update check is due, unless the user has them off.
        if (m_updateFramework && !m_updateConditionPosted && automaticUpdateChecksOn()) {
            m_updateConditionPosted = true;
            QXNotificationCenter::defaultCenter().post(QLatin1String(kQXApplicationReachedUpdateCondition),
                                                      QCoreApplication::instance());
        }
        if (m_controller)
            m_controller->stopProgress();
        switchSurface(2, CVL_OP_CONNECTED);
        if (m_pluginsLocator)
            m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::enable, false);
        if (m_controller) {
            m_controller->setHiddenRotationTooltip(false);
            m_controller->enableConnect();
            m_controller->disableConfig();
            m_controller->setEnabledLogoAnimation(true);
        }
        m_dockIconMgr->startAnimation();
        if (qxcvlmanager::QXConnection* connection = currentConnection())
            qxnetworker::QXCVLUserRepository::sharedUserRepository()->updateCurrSessionGUID(connection->getSessionGUID());
        if (!m_postConnectSel.isEmpty()) {
            // The selector is copied and cleared before it runs. A method that sets a new one then
            // keeps it, and a nested connected status does not run the same one twice.
            const QByteArray selector = m_postConnectSel;
            m_postConnectSel.clear();
            perform(selector);
        }
        // Only disconnect() clears the flag, so after a link that dropped by itself the next
        // connection does not open the page again.
        if (!g_homePageOpened && preferenceOn("OpenHomePageAutomatically")) {
            g_homePageOpened = true;
            if (m_controller)
                m_controller->openBrowser();
        }
        break;
    }
    case 3:
        // The session's last figures, while the daemon still has them.
        if (m_linkUp && !m_disconnectAsked)
            readSession();
        m_state = CVL_DISCONNECTING;
        extStatusChangedWith(pppStatus);
        m_dockIconMgr->updateDockIconTitle(L("Disconnecting..."), CVL_DISCONNECTING);
        break;
    // Ends the link without a limit check, an update cycle or a change of surface. The session
    // timer has to be stopped here too, or it would go on reading a session that is over.
    case -1:
        m_linkUp = false;
        m_disconnectAsked = false;
        if (m_sessionTimer)
            m_sessionTimer->stop();
        m_state = CVL_DISCONNECTED;
        setStatus(L("Invalid Connection"));
        disconnectedEnding();
        break;
    // A number not known here leaves m_state as it was and only ends the progress display.
    default:
        qWarning("Unknown connection status");
        if (m_controller)
            m_controller->stopProgress();
        break;
    }
}

// Phases without a text, such as 3 or 6, leave the previous status line standing. The texts are
// keys for L(), so a changed wording needs its entry in the string tables as well.
void QXCVLManager::extStatusChangedWith(int pppStatus)
{
    const char* text = nullptr;
    switch (pppStatus) {
    case 1: text = "Initializing..."; break;
    case 2: text = "Connecting Link(Dialing)..."; break;
    case 4: text = "Negotiating Link..."; break;
    case 5: text = "Authenticating..."; break;
    case 7: text = "Negotiating Network(TCP/IP)..."; break;
    case 9: text = "Terminating..."; break;
    case 10: text = "Disconnecting Link(Hanging up)..."; break;
    case 12: text = "Suspended..."; break;
    case 13: text = "Waiting for redial..."; break;
    default: break;
    }
    if (text)
        setStatus(L(text));
}

// No image file is read; the name only picks the colour. Whatever begins with neither Green nor
// Yellow becomes red.
QIcon QXCVLManager::reachabilityImage(const QString& name)
{
    // A lamp in the colour the image's name gives.
    const QColor colour = name.startsWith(QLatin1String("Green"))    ? QColor(0x2e, 0xb8, 0x3c)
                          : name.startsWith(QLatin1String("Yellow")) ? QColor(0xf0, 0xc0, 0x20)
                                                                     : QColor(0xd8, 0x30, 0x30);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    // The circle is 13 wide and starts at 1.5, which leaves 1.5 pixels on each side of the
    // 16-pixel picture, so the smoothed outline is not cut off.
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(pixmap);
}

void QXCVLManager::reachabilityChangedWith(std::uint32_t flags, int)
{
    QString image, tip;
    // The order of the tests matters: 2 and 3 also carry the bit tested next and would turn yellow
    // if it came first. So 1 to 3 are green, 6 (binary 110) is yellow, and 0 or 4 is red. Only
    // green counts as reachable in m_isReachable, which is kept even without a window.
    if (flags >= 1 && flags <= 3) {
        image = QStringLiteral("Green.gif");
        tip = L("Host_Reachable");
        m_isReachable = true;
    } else if (flags & 2u) {
        image = QStringLiteral("Yellow.gif");
        tip = L("Host_Can_Be_Reachable");
        m_isReachable = false;
    } else {
        qInfo("Remote hosts not reachable");
        image = QStringLiteral("Red.gif");
        tip = L("Host_Not_Reachable");
        m_isReachable = false;
    }
    if (!m_controller)
        return;
    m_controller->changeReachableButton(reachabilityImage(image));
    if (QPushButton* button = m_controller->getReachableButton()) {
        // The icon is a painted pixmap and carries no name, so the name is kept beside it as a
        // property of the button.
        button->setProperty("imageName", image);
        button->setToolTip(tip);
    }
}

void QXCVLManager::setupPreferences()
{
    qxcvlmanager::QXConnection* connection = currentConnection();
    if (!connection)
        return;
    // All four values are sent each time, with 0 for a switch that is off, so that a limit set
    // earlier is replaced. A time limit of 10 minutes goes out as 600 seconds and a data limit of
    // 500 MB as 524288000 bytes.
    connection->setTimeLimit(preferenceOn("DropConnOnTimeLimit") ? minutesAsSeconds(preferenceNumber("ConnectionTimeLimit")) : 0);
    connection->setBytesLimit(preferenceOn("DropConnOnBytesLimit") ? bytesLimitFromMegabytes(preferenceNumber("ConnectionBytesLimit")) : 0);
    connection->setIdleTime(preferenceOn("DropConnectionOnIdle") ? minutesAsSeconds(preferenceNumber("ConnectionIdleTime")) : 0);
    connection->setIdleReminderTime(preferenceOn("PromptConnection") ? minutesAsSeconds(preferenceNumber("PromptConnectionPeriod")) : 0);
}

// Replaces m_sessionReading as a whole or leaves it untouched. Without a connection, a device name
// or a session row the older reading survives, and that is what lets statusChangedWith() judge a
// link whose session has already gone.
void QXCVLManager::readSession()
{
    qxcvlmanager::QXConnection* connection = currentConnection();
    const QString device = connection ? connection->getDeviceName() : QString();
    if (device.isEmpty())
        return;
    // The snapshot has to be given back with releaseDataHandler() on both ways out, so the figures
    // are copied from it first.
    QXNetDataRef data = readCurrentSessionStaticsticsShapshot(device.toUtf8().constData());
    if (!data || getRowsCount(data) == 0) {
        releaseDataHandler(data);
        return;  // the session has gone: the last reading stands
    }
    SessionReading r;
    r.valid = true;
    r.at = m_clock->absoluteNow();
    r.start = readStartSessionTime(data);
    // The two directions are added as doubles so that their sum cannot wrap.
    r.bytes = double(readTotalIn(data)) + double(readTotalOut(data));
    r.speed = std::max(0.0, double(readSpeedIn(data)) + double(readSpeedOut(data)));
    r.timeLimit = readSessionTimeLimit(data);
    r.bytesLimit = readSessionBytesLimit(data);
    releaseDataHandler(data);
    // The idle limit is worked out from the preferences by the same rule as in setupPreferences(),
    // unlike the time and data limits, which come from the session.
    r.idleLimit = preferenceOn("DropConnectionOnIdle") ? minutesAsSeconds(preferenceNumber("ConnectionIdleTime")) : 0;
    const SessionReading& last = m_sessionReading;
    // The time of the last traffic moves only when the byte total does. Totals of 5000, 5000 and
    // 5200 read at seconds 10, 11 and 12 give 10, 10 and 12. A first reading counts as traffic.
    // `last` refers to m_sessionReading itself, so this must come before the assignment.
    r.trafficAt = last.valid && last.bytes == r.bytes ? last.trafficAt : r.at;
    m_sessionReading = r;
}

// Infers from the last reading which limit closed the link. The checks run in the order data,
// time, idle, and the first that fits wins; an empty string means none does.
QString QXCVLManager::limitReached(const SessionReading& r, double now)
{
    if (!r.valid)
        return QString();
    // The daemon checks its limits every few seconds and the last reading may be as old: a
    // count a little short of a limit has reached it.
    constexpr double kCheckSlackSeconds = 4;
    if (r.bytesLimit > 0) {
        // The age is held between 0 and 4 seconds, so neither a clock set back nor an old reading
        // can stretch the estimate below.
        const double age = std::clamp(now - r.at, 0.0, kCheckSlackSeconds);
        // The traffic since the reading is estimated from its speed. With a limit of 100000000
        // bytes, 99000000 counted, 200000 a second and an age of 1, the estimate is 99000000 +
        // 200000 * 5 = 100000000, which reaches it. At least half the limit must really have been
        // used, so that a fast link that drops early is not put down to its limit.
        if (r.bytes + r.speed * (age + kCheckSlackSeconds) >= double(r.bytesLimit) && r.bytes >= 0.5 * r.bytesLimit)
            return QStringLiteral("bytes");
    }
    // With a limit of 600 seconds and a start at 1000, an end at 1596 counts and one at 1595 does
    // not. A start of 0 means the time is unknown; without that test the whole clock value would
    // pass for the session's length.
    if (r.timeLimit > 0 && r.start > 0 && now - r.start + kCheckSlackSeconds >= double(r.timeLimit))
        return QStringLiteral("time");
    // An idle limit of 300 seconds with the last traffic at 2000 counts as reached from 2296 on.
    if (r.idleLimit > 0 && now - r.trafficAt + kCheckSlackSeconds >= double(r.idleLimit))
        return QStringLiteral("idle");
    return QString();
}

QString QXCVLManager::limitStatus(const QString& limit)
{
    if (limit == QLatin1String("bytes"))
        return L("Disconnected: data limit reached");
    if (limit == QLatin1String("time"))
        return L("Disconnected: time limit reached");
    // Any other name reads as idle, so the method may only be called with a non-empty result of
    // limitReached().
    return L("Disconnected: idle time reached");
}

QString QXCVLManager::limitText(const QString& limit, const SessionReading& r)
{
    QString text;
    if (limit == QLatin1String("bytes")) {
        const std::uint32_t mb = r.bytesLimit >> 20;
        // Twenty zero bits at the end mean a whole number of megabytes: 524288000 is shown as 500
        // MB. Other values, such as the largest 32-bit count that stands for 4096 MB and more, are
        // left to copyReadableBytesString().
        const QString amount = (r.bytesLimit & 0xFFFFF) == 0 ? QString::number(mb) + QStringLiteral(" MB")
                                                              : qxnetworker::copyReadableBytesString(r.bytesLimit);
        // The translated text marks the place with %@, which QString::arg() does not know, so it
        // is replaced by hand.
        text = L("Its data limit of %@ was reached.").replace(QLatin1String("%@"), amount);
    } else {
        const std::uint32_t seconds = limit == QLatin1String("time") ? r.timeLimit : r.idleLimit;
        // 600 seconds are shown as 10 min, 90 seconds as 90 s.
        const QString span = seconds % 60 == 0 ? QString::number(seconds / 60) + QStringLiteral(" min")
                                               : QString::number(seconds) + QStringLiteral(" s");
        text = (limit == QLatin1String("time") ? L("Its time limit of %@ was reached.") : L("It was idle for %@."))
                   .replace(QLatin1String("%@"), span);
    }
    return text + QStringLiteral("\n\n") + L("The limits are set on the Advanced pane of the Preferences.");
}

// Events are handled during the wait, so timers, replies and clicks can change the manager's state
// before it returns, and the calling method may even be entered again.
// disableOperationProcessing() guards itself against that with a counter.
bool QXCVLManager::waitUntil(const std::function<bool()>& done, int seconds, const char* what)
{
    // The event loop goes on in short slices while waiting; the wait ends after the limit, by
    // the core's clock.
    const corvilo::Millis limit = m_clock->monotonic() + corvilo::Millis(qint64(seconds) * 1000);
    // The condition is asked before the time limit. One that already holds returns without
    // handling any events, and one met during the last slice still counts.
    while (!done()) {
        if (m_clock->monotonic() >= limit) {
            qWarning("Gave up waiting %d s for %s", seconds, what);
            return false;
        }
        // The local loop is ended by the timer after 50 ms, so the condition is looked at about
        // twenty times a second.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void QXCVLManager::waitForKitPorts()
{
    if (!m_connectionManager)
        return;
    // The kit frees its ports on its own thread; the wait runs no events, so nothing else
    // happens between the connect initialisation and the request.
    qxgsm::QXGsmKit& kit = m_connectionManager->kit();
    QDeadlineTimer deadline(qint64(kKitPortsWaitSeconds) * 1000);
    while (kit.numberOfPorts() != 0) {
        // Unlike waitUntil() this blocks the calling thread, looking every 20 ms. Running out of
        // time is no failure for the caller: connectRequest() then sends its request all the same.
        if (deadline.hasExpired()) {
            qWarning("Gave up waiting %d s for the device kit to free its ports", kKitPortsWaitSeconds);
            return;
        }
        QThread::msleep(20);
    }
}

}  // namespace cvl
