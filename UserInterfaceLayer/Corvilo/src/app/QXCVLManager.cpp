#include "QXCVLManager.h"

#include "device/CVLDeviceActionMachine.h"
#include "device/CVLSMSController.h"
#include "windows/MyIconLoader.h"
#include "windows/NotifyWindow.h"
#include "windows/QXCVLController.h"
#include "device/QXCVLDeviceController.h"
#include "core/QXCVLException.h"
#include "services/QXCVLExternalCommService.h"
#include "plugins/QXCVLPluginsContainer.h"
#include "Preferences/QXCVLPreferencesManager.h"
#include "windows/QXCVLSheetsManager.h"
#include "core/QXCVLStrings.h"
#include "windows/QXDockIconManager.h"
#include "device/QXSMSController.h"
#include "services/QXCVLSleepListener.h"
#include "hooks/QXCVLHooksFactory.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLFinder.h"
#include "QXNetWorker/QXConnProfileRecognition.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXNetMgrStarter.h"
#include "QXNetWorker/QXNetWorker.h"
#include "QXRegistrationCore/QXProcesses.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"

#include <QAbstractButton>
#include <QTimer>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <mutex>
#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace cvl {
namespace {

constexpr char kNetworkInfoUpdated[] = "NetworkInfoUpdatedNotification";
constexpr char kCheckMemoryUsage[] = "CheckMemoryUsage";
constexpr char kSupportInfoProcess[] = "QXCVLSupportInfo";
constexpr char kMainWinFrameName[] = "CVLMainWinFrame";

// Placement of the plug-ins on the surfaces by UUID.
struct Placement {
    const char* uuid;
    int surfaces[2];
};
constexpr Placement kPlacements[] = {
    {"F8094CEC-DC0D-4DD1-8CDE-FCB593EF5C54", {1, 2}},
    {"9E2B86C0-FC70-11DA-820C-000A95C7CBF8", {1, 0}},
    {"F5350BA8-FD1A-11DA-AB18-000A95C7CBF8", {1, 0}},
    {"74F582C3-4FD5-4B79-8039-F0ADFF0267C9", {2, 0}},
    {"95E2BEB2-6BB5-11DA-A6B4-0003939E0248", {2, 0}},
};

QXCVLManager*& instanceSlot()
{
    static QXCVLManager* instance = nullptr;
    return instance;
}

qxnetworker::QXCVLPreferencesStorage& prefs() { return *qxnetworker::QXCVLPreferencesStorage::getInstance(); }

QString describe(const std::exception& e)
{
    if (const auto* named = dynamic_cast<const QXNamedException*>(&e))
        return QString::fromStdString(named->name() + ": " + named->text());
    if (const auto* qx = dynamic_cast<const corvilo::QXException*>(&e))
        return QString::fromStdString(qx->text());
    return QString::fromUtf8(e.what());
}

}  // namespace

std::atomic<bool> g_openSMSWindowAtStart{false};

void readStartOptions(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a == QLatin1String("/SMS"))
            g_openSMSWindowAtStart = true;
    }
}

QXCVLManager* QXCVLManager::getInstance()
{
    QXCVLManager*& instance = instanceSlot();
    if (!instance) {
        auto made = std::make_unique<QXCVLManager>();
        if (made->init())
            instance = made.release();
    }
    return instance;
}

QXCVLPreferencesCore* applicationPreferencesCore() { return QXCVLManager::getInstance(); }

struct QXCVLManager::KitGate {
    std::mutex mutex;
    QXCVLManager* core = nullptr;
};

QXCVLManager::QXCVLManager(QXCVLManagerEnvironment environment)
    : m_env(std::move(environment)),
      m_clock(m_env.clock ? m_env.clock : &corvilo::Clock::system()),
      m_dockIconMgr(std::make_unique<QXDockIconManager>()),
      m_kitGate(std::make_shared<KitGate>())
{
    m_kitGate->core = this;
    QThread::currentThread()->setObjectName(QStringLiteral("Main-Thread"));
    if (!m_env.exitProcess)
        m_env.exitProcess = [](int status) { std::exit(status); };
    if (m_env.procRoot.isEmpty())
        m_env.procRoot = corvilo::paths::system(QStringLiteral("/proc"));
}

QXCVLManager::~QXCVLManager()
{
    {
        // A kit thread posts its event under the lock or not at all; what it posted before is
        // taken back when the object goes.
        std::lock_guard<std::mutex> lock(m_kitGate->mutex);
        m_kitGate->core = nullptr;
    }
    // The connection manager outlives the core: its listeners must no longer call it.
    if (m_connectionManager) {
        if (m_pReachabilityListener)
            endReachabilityListener();
        if (m_pListenerBase)
            endConnectionListener();
    }
    stopWatchdog();
    // The SMS controller's queued actions leave the machine before the machine goes.
    m_smsNotifyWindow.reset();
    m_smsController.reset();
    if (m_observing)
        QXNotificationCenter::defaultCenter().removeObserver(this);
    if (m_controller)
        (m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance()).setMainWindow(nullptr);
    if (m_service) {
        m_env.bus.unregisterObject(QLatin1String(qxnetworker::QXCVLFinder::kServicePath));
        for (const QString& name : std::as_const(m_ownedNames))
            m_env.bus.unregisterService(name);
    }
    if (m_pluginsLocator) {
        for (auto* p : m_pluginsLocator->plugins()) {
            if (p->getDelegate() == this)
                p->setDelegate(nullptr);
        }
    }
    if (QXCVLMenuManager::getInstance().core() == this)
        QXCVLMenuManager::getInstance().setCore(nullptr);
    if (instanceSlot() == this)
        instanceSlot() = nullptr;
}

bool QXCVLManager::init()
{
    const QStringList names{qxnetworker::QXCVLFinder::cvlMainAppBundleId(),
                            QLatin1String(qxnetworker::QXCVLFinder::kServiceName)};
    QDBusConnectionInterface* bus = m_env.bus.isConnected() ? m_env.bus.interface() : nullptr;
    for (const QString& name : names) {
        const auto reply = bus ? bus->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement)
                               : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            fprintf(stderr, "Failed to register name\n");
            for (const QString& owned : std::as_const(m_ownedNames))
                m_env.bus.unregisterService(owned);
            m_ownedNames.clear();
            return false;
        }
        m_ownedNames << name;
    }
    m_service = std::make_unique<QXCVLExternalCommService>(*this, m_env.bus);
    m_env.bus.registerObject(QLatin1String(qxnetworker::QXCVLFinder::kServicePath), m_service.get(),
                             QDBusConnection::ExportAdaptors);
    return true;
}

bool QXCVLManager::initApp(QXCVLController* controller)
{
    try {
        // 1. The daemon, and the permissions of the shared folder and of the user's store.
        auto starter = std::make_unique<qxnetworker::QXNetMgrStarter>(m_env.procRoot);
        if (!starter->start()) {
            qWarning("Impossible to start qxnetmgr server. May be installation of corvilo corrupted. Please reinstall it.");
            return false;
        }
        if (!starter->repairPermissions())
            qWarning("Fatal Error!!! Impossible to repair permissions. May be installation of corvilo corrupted. Please reinstall it.");
        if (!starter->repairPermissionsForUser())
            qWarning("Fatal Error!!! Impossible to repair permissions for user. May be installation of corvilo corrupted. Please reinstall it.");
        // 2. The daemon's crash reporter watches this process.
        // A daemon that was only just started may not listen yet: the application runs on
        // without the crash reporter's watch.
        try {
            if (registerNetMgrClient(::getpid()) != 0)
                qWarning("Registration with qxnetmgr failed: %s", getLastError());
        } catch (const std::exception& e) {
            qWarning().noquote() << "Registration with qxnetmgr failed:" << describe(e);
        }
        // 3. Hooks.
        QXCVLHooksFactory::getInstance().install();
        // 4.-5.
        m_controller = controller;
        m_controllerObject = controller;
        controller->setConnectAllowed([this] { return !isConfiguratorRunning() && profileExistsNow(); });
        controller->setHiddenRotationTooltip(true);
        m_connectionManager = qxcvlmanager::QXConnectionManager::getInstance(getAppType());
        // 6.
        m_pluginsContainerManager = std::make_unique<QXCVLPluginsContainerManager>(controller->getContainerView());
        m_pluginsContainerManager->setSwitchPolicy([this] { return isPluginsSwitchAllowed(); });
        // 7.
        initLoginSessionManager();
        // 8. Plug-ins.
        m_pluginsLocator = std::make_unique<QXCVLPluginLocator>(m_clock);
        m_pluginsLocator->addPlugInsLocation(corvilo::paths::pluginDir());
        if (!m_pluginsLocator->load())
            CVL_RAISE("NSException", "Error load plugins");
        // 9.
        postInitForPlugins();
        m_pluginsContainerManager->configure(m_pluginsLocator.get());
        // 10. Start-up needs the plug-in of service 3.
        qxnetworker::QXCVLAbstractPlugin* signal = m_pluginsLocator->getPluginByService(CVL_OP_NETWORK_INFO);
        if (QLatin1String(signal->metaObject()->className()) == QLatin1String("QXCVLSignalInfoPlugin"))
            m_signalInfoPlugin = signal;
        // 11.-13.
        m_gpsWindowController = createGPSWindowController();
        m_gpsWindowController->setGPSEnabler(this);
        m_actionMachine = createActionMachine();
        m_smsController = createSMSController();
        m_smsController->setActionMachine(m_actionMachine.get());
        m_smsController->setIconLoader(iconLoader());
        m_smsController->setBackgroundMode(false);
        m_smsController->setDeviceFamily(QStringLiteral("hv"));
        m_smsController->enableNotifications(true);
        // 14. The new-SMS bubble, heard by the SMS status relay; a click may open the SMS window.
        m_smsNotifyWindow = std::make_unique<NotifySMSWindow>(*m_clock);
        m_smsNotifyWindow->setActivateSMSApplication([this] {
            if (m_controller)
                m_controller->activateSMSApplication(nullptr);
        });
        // 15.
        prefs().load(QLatin1String(qxnetworker::QXCVLPreferencesStorage::kSharedPreferencesFile));
        // 16.
        QXCVLSheetsManager::getInstance().setWindow(controller->getMainWindow());
        QXCVLSheetsManager::getInstance().setMainObserver(this);
        // 17.
        controller->setFrameUsingName(QLatin1String(kMainWinFrameName));
        controller->setFrameAutosaveName(QLatin1String(kMainWinFrameName));
        // 18.
        m_pluginsContainerManager->switchToSurface(1, false);
        // 19.
        m_localizableTableName = qxnetworker::QXCVLAppRepository().copyLocalizableTableName();
        // 20.
        if (preference("ShowMainWinWhenAppStarts"))
            controller->showMainWindow();
        // 21.
        qxnetworker::QXCVLUserRepository::sharedUserRepository()->updateLastSessionGUID();
        // 22.
        QXCVLMenuManager::getInstance().setCore(this);
        QXCVLMenuManager::getInstance().setMenus(controller->getMainMenu(), controller->getDockMenu());
        QXCVLMenuManager::getInstance().setupMainMenu();
        setUpSoftwareUpdate();
        // 23.
        (m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance())
            .setMainWindow(controller->getMainWindow());
        // 24.
        beginReachabilityListener();
        beginSleepListener();
        // 25.
        {
            auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
            if (repository->beginSession()) {
                repository->removeValueForPath(QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo));
                repository->endSession();
            }
        }
        // 26.-28.
        m_isInitialized = true;
        deviceStatusChanged();
        setStatus(L(""));
        // 29.
        QXNotificationCenter& center = QXNotificationCenter::defaultCenter();
        center.addObserver(this, QLatin1String(kNetworkInfoUpdated), nullptr,
                           [this](const QXNotification& n) { networkInfoNotification(n); });
        center.addObserver(this, QLatin1String(kCheckMemoryUsage), nullptr,
                           [this](const QXNotification& n) { checkSMSMemoryUsage(n); });
        m_observing = true;
        // 30.
        m_deviceController = createDeviceController();
        m_deviceController->setActionMachine(m_actionMachine.get());
        m_deviceController->setCore(this);
        m_deviceController->start();
        return m_isInitialized;
    } catch (const std::exception& e) {
        qWarning().noquote() << describe(e);
        m_isInitialized = false;
        return false;
    }
}

bool QXCVLManager::isConnected() const
{
    return m_state == CVL_CONNECTED || m_state == CVL_CONNECTING || m_state == CVL_CONNECT_INIT;
}

bool QXCVLManager::isDisconnected() const
{
    return m_state == CVL_DISCONNECTED || m_state == CVL_CONFIGURING || m_state == CVL_GROUND_INIT;
}

bool QXCVLManager::cvlIsBusy() const
{
    switch (m_state) {
    case CVL_CONNECTED:
    case CVL_CONFIGURING:
    case CVL_CONNECTING:
    case CVL_DISCONNECTING:
    case CVL_CONNECT_INIT:
        return true;
    default:
        return false;
    }
}

void QXCVLManager::beginPluginBroadcast(QXCVLPluginLocator::StatusMessage message, std::uint32_t type, QObject* sender)
{
    if (!m_pluginsLocator)
        return;
    if (sender)
        m_pluginsLocator->sendStatusToAllPlugins(message, type, sender);
    else
        m_pluginsLocator->sendStatusToAllPlugins(message, type);
}

void QXCVLManager::statusWillChange(std::uint32_t type, QObject* sender)
{
    if (type == CVL_OP_CONFIGURE) {
        m_state = CVL_CONFIGURING;
        if (m_controller)
            m_controller->disableConnect();
    }
    if (type == CVL_OP_NETWORK_INFO && m_devicePresent) {
        setStatus(L("Checking signal strength..."));
        if (m_controller)
            m_controller->startProgress();
    }
    beginPluginBroadcast(&QXCVLCommProtocol::statusWillChange, type, sender);
    if (type == CVL_OP_QUIT) {
        // The SMS controller stores its mailboxes before the process ends.
        shutDownSMS();
        m_env.exitProcess(0);
        return;
    }
    QXCVLMenuManager::getInstance().changeMenuStatusForStartedOperation(type, m_state);
}

void QXCVLManager::statusDidChange(std::uint32_t type, QObject* sender)
{
    if (type == CVL_OP_CONFIGURE) {
        m_state = CVL_DISCONNECTED;
        QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
        if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
            if (window && window->isActiveWindow())
                updateApp();
            else if (m_controller)
                m_controller->showMainWindow();
        } else if (window) {
            window->activateWindow();
        }
        return;
    }
    if (type == CVL_OP_NETWORK_INFO_FAILED) {
        setStatus(L(""));
        if (m_controller)
            m_controller->stopProgress();
    }
    if (type == CVL_OP_NETWORK_INFO && m_devicePresent && !networkInfoDidUpdate())
        return;
    beginPluginBroadcast(&QXCVLCommProtocol::statusDidChange, type, sender);
    QXCVLMenuManager::getInstance().changeMenuStatusForTerminatedOperation(type, m_state);
}

TerminateReply QXCVLManager::terminate()
{
    if (!m_isInitialized)
        return TerminateReply::Now;
    QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
    if (m_terminateSilent || (m_state != CVL_CONNECTED && m_state != CVL_CONNECTING) || !window ||
        !window->isVisible() || !preference("WarnWhenClosingMainWin"))
        return terminateSilent();
    m_controller->showMainWindow();
    QXCVLSheetsManager::getInstance().sheetDisconnect("_finishTermination", "_continueTermination",
                                                      "_warnCloseWinChanged", L("Would you like to disconnect before?"),
                                                      L("Disconnect_Before_Close_Main_Win_Info"));
    return TerminateReply::Later;
}

TerminateReply QXCVLManager::terminateSilent()
{
    if (!m_isInitialized)
        return TerminateReply::Now;
    shutDownSMS();
    m_smsController.reset();
    m_dockIconMgr->stopAnimation();
    setStatus(L("Terminating Application..."));
    // The rest runs 0.1 s later from the event loop, then the application quits.
    m_terminatorTimer = m_clock->createTimer();
    m_terminatorTimer->setCallback([this] { terminator(); });
    m_terminatorTimer->start(corvilo::Millis(100), false);
    return TerminateReply::Later;
}

void QXCVLManager::terminator()
{
    qxcvlmanager::QXConnection* connection = m_connectionManager ? m_connectionManager->getConnection() : nullptr;
    if (m_groundInitOperationID) {
        if (connection && connection->terminateOperation(m_groundInitOperationID))
            qInfo("Ground initialization terminated");
        else
            qWarning("Impossible to terminate ground initialization now");
    }
    if (m_connectInitOperationID) {
        if (connection && connection->terminateOperation(m_connectInitOperationID))
            qInfo("Connect initialization terminated");
        else
            qWarning("Impossible to terminate connect initialization now");
    }
    stopPluginsNow();
    killSupportInfoAgent();
    if (m_controller)
        m_controller->saveFrame();
    reply(true);
}

void QXCVLManager::killSupportInfoAgent()
{
    // Only this user's agent of this desktop session (its session bus): another user's, or one of
    // another login of this user, is not ours to end.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray entry = bus.isEmpty() ? QByteArray() : "DBUS_SESSION_BUS_ADDRESS=" + bus;
    const pid_t pid =
        QXProcesses(m_env.procRoot).getPidProcessLikeName(QLatin1String(kSupportInfoProcess), ::getuid(), entry);
    if (pid > 0 && pid != ::getpid())
        ::kill(pid, SIGKILL);
}

void QXCVLManager::reply(bool quit)
{
    if (quit)
        endConfigurator();
    // The will-terminate point: in type 15 a disconnected device is switched off first, and the
    // application ends after that.
    if (quit && m_isInitialized && !m_poweringOff && getAppType() == 15) {
        cvlSendCFunOnQuitIfNotConnected();
        if (m_poweringOff)
            return;
    }
    if (m_env.replyToApplicationShouldTerminate)
        m_env.replyToApplicationShouldTerminate(quit);
}

void QXCVLManager::stopPluginsNow()
{
    if (m_pluginsLocator)
        m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::stop, true);
}

void QXCVLManager::shutDownSMS()
{
    if (m_smsController)
        m_smsController->shutDown();
}

void QXCVLManager::_finishTermination()
{
    if (m_state != CVL_CONNECTED && m_state != CVL_CONNECTING) {
        // The link went down while the question was up: nothing to disconnect.
        reply(true);
        return;
    }
    setStatus(L("Terminating Application..."));
    shutDownSMS();
    m_terminateAfterDisconnect = true;
    process();
    stopPluginsNow();
    if (m_controller)
        m_controller->saveFrame();
    reply(true);
    m_dockIconMgr->stopAnimation();
    m_dockIconMgr->setBlocked(true);
}

void QXCVLManager::_continueTermination()
{
    if (m_controller)
        m_controller->saveFrame();
    reply(true);
}

bool QXCVLManager::closeMainWindow()
{
    if ((m_state == CVL_CONNECTED || m_state == CVL_CONNECTING) && preference("WarnWhenClosingMainWin")) {
        QXCVLSheetsManager::getInstance().sheetDisconnect("_disconnectBeforeAndCloseWin", "_closeMainWin",
                                                          "_warnCloseWinChanged", L("Would you like to disconnect before?"),
                                                          L("Disconnect_Before_Close_Main_Win_Info"));
        return false;
    }
    return true;
}

void QXCVLManager::_disconnectBeforeAndCloseWin()
{
    if (m_state != CVL_CONNECTED && m_state != CVL_CONNECTING)
        return;
    process();
    stopPluginsNow();
    _closeMainWin();
}

void QXCVLManager::_closeMainWin()
{
    if (m_controller)
        m_controller->closeMainWindowNow();
}

void QXCVLManager::_cvlTerminate()
{
    m_postUpdateSel.clear();
    m_postConnectSel.clear();
    if (m_env.terminateApplication)
        m_env.terminateApplication();
}

void QXCVLManager::_warnCloseWinChanged(QAbstractButton* optionButton)
{
    prefs().setValue(optionButton && optionButton->isChecked(), QStringLiteral("WarnWhenClosingMainWin"));
    try {
        prefs().store();
    } catch (const std::exception& e) {
        qWarning().noquote() << describe(e);
    }
}

void QXCVLManager::startInactiveMode()
{
    stopInactiveMode();
    if (!preference("MakeMainWindowTransparentIfInactive"))
        return;
    const int seconds = prefs().getValueForPreference(QStringLiteral("InactiveTimeOutSeconds")).toInt();
    m_inactiveTimer = m_clock->createTimer();
    m_inactiveTimer->setCallback([this] { finishInactiveMode(); });
    m_inactiveTimer->start(corvilo::Millis(qint64(seconds) * 1000), false);
}

void QXCVLManager::finishInactiveMode()
{
    if (m_inactiveTimer)
        m_inactiveTimer->stop();
    if (m_controller)
        m_controller->makeCVLTransparentWithAlpha(
            prefs().getValueForPreference(QStringLiteral("AlphaValueForMainWindow")).toFloat());
}

void QXCVLManager::stopInactiveMode()
{
    if (m_inactiveTimer)
        m_inactiveTimer->stop();
    m_inactiveTimer.reset();
}

void QXCVLManager::updateBehavior()
{
    QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
    if (!window)
        return;
    const bool onTop = preference("ShowMainWindowAlwaysOnTop");
    if (bool(window->windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        window->show();
}

void QXCVLManager::preferences()
{
    if (!m_controller || !m_controller->findPreferencesWindow()) {
        qWarning("Fatal Error. Preferences window can not be found");
        return;
    }
    QXCVLPreferencesManager& manager = QXCVLPreferencesManager::getInstance();
    if (!manager.valuesWereLoaded())
        manager.loadValues();
    manager.showWindow();
}

void QXCVLManager::postInitForPlugins()
{
    if (!m_pluginsLocator)
        return;
    for (qxnetworker::QXCVLAbstractPlugin* p : m_pluginsLocator->plugins()) {
        p->setDelegate(this);
        const QString uuid = p->getUUID().toString(QUuid::WithoutBraces).toUpper();
        for (const Placement& place : kPlacements) {
            if (uuid != QLatin1String(place.uuid))
                continue;
            for (int surface : place.surfaces) {
                if (surface && m_pluginsContainerManager)
                    m_pluginsContainerManager->dropPlugin(p, surface);
            }
        }
    }
}

bool QXCVLManager::isPluginsSwitchAllowed() const
{
    if (m_state == CVL_CONNECTED)
        return true;
    return m_pluginsContainerManager && m_pluginsContainerManager->testChangeSurface() == QLatin1String(kSurface1);
}

void QXCVLManager::updatePlugins()
{
    if (m_pluginsLocator)
        m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::update, false);
}

void QXCVLManager::invokeProcess()
{
    switch (m_state) {
    case CVL_CONNECTED:
    case CVL_DISCONNECTED:
    case CVL_CONNECTING:
    case CVL_DISCONNECTING:
        process();
        break;
    case CVL_CONFIGURING:
    case CVL_CONNECT_INIT:
        break;
    default:
        m_postUpdateSel = QByteArrayLiteral("process");
        break;
    }
}

void QXCVLManager::invokeConfiguration()
{
    if (m_state == CVL_DISCONNECTED)
        configDialog();
    else if (m_state != CVL_CONFIGURING)
        m_postUpdateSel = QByteArrayLiteral("configDialog");
}

bool QXCVLManager::addProfileName(const QXCVLProfileHandOver& values)
{
    return addProfileName(values, getRevisionForCurrentDevice());
}

bool QXCVLManager::addProfileName(const QXCVLProfileHandOver& v, const QString& revision)
{
    using qxnetworker::QXCVLProfilesManager;
    QXCVLProfilesManager* store = QXCVLProfilesManager::getInstance();
    try {
        qxnetworker::QXCVLAppRepository repository;
        QString name;
        if (repository.isSingleKonfigEdition()) {
            name = QStringLiteral("SINGLE_KONFIG_NAME");
        } else {
            const QString protocol = v.protocol.split(u'/').join(u'_');
            name = QStringLiteral("_%1_%2_%3").arg(v.deviceName, v.imsi.isEmpty() ? v.modemName : v.imsi, protocol);
        }
        qxnetworker::QXCVLProfileHolder profile(store->open(name));
        profile->setNetwork(v.providerName);
        QString deviceName = v.deviceName;
        QString monitorDeviceName = v.deviceName;
        if (isHalvikDevice(v.deviceId)) {
            // The data and message ports of the detected modem that owns the given port.
            const QStringList ports = m_deviceController ? m_deviceController->portNamesOwning(v.deviceName) : QStringList();
            if (ports.size() == 2) {
                deviceName = ports.at(0);
                monitorDeviceName = ports.at(1);
            } else {
                qWarning().noquote() << QStringLiteral("QXCVLManager: no detected device owns %1; its name is kept")
                                            .arg(v.deviceName);
            }
        }
        profile->setDeviceName(deviceName);
        profile->setMonitorDeviceName(monitorDeviceName);
        profile->setProtocol(v.protocol);
        profile->setAuthName(v.userName);
        profile->setAuthPasswd(v.password);
        profile->setDNSAddrs(v.dnsAddresses.split(u','));
        profile->setDialNumber(v.dialNumber);
        profile->setMaxDownSpeed(v.readSpeed);
        profile->setMaxUploadSpeed(v.writeSpeed);
        profile->setModemName(v.modemName);
        profile->setCoreInitString(v.coreInitString);
        profile->setConnectInitString(v.connectInitString);
        profile->setDeviceId(v.deviceId);
        profile->setGPRSSetupString(v.gprsSetup);
        profile->setOperatorID(v.operatorId);
        profile->setRoamingSituation(v.roaming);
        profile->setHomeProviderName(v.homeProviderName);
        profile->setHomeOperatorID(v.homeOperatorId);
        profile->setPinNumber(v.pin);
        profile->setManualSelectedNetwork(v.manualSelectedNetwork);
        profile->setIMSINumber(v.imsi);
        profile->setIMEINumber(v.imei);
        profile->setRevision(revision);
        store->setDefault(profile.get());
        QXCVLHooksFactory::getInstance().hookByName(repository.getHookNameTuneConnectionProfile())->exec(QVariant());
        return true;
    } catch (int) {
        const QString message = store->getErrorMessage();
        qWarning().noquote() << QStringLiteral("QXCVLManager: CVL Profile Management Error: %1").arg(message);
        QXCVLSheetsManager::getInstance().sheetGeneralCVLRepositoryError(message);
    } catch (const std::exception& e) {
        const QString message = describe(e);
        qWarning().noquote() << QStringLiteral("QXCVLManager:  CVL Profile Management Error: %1").arg(message);
        QXCVLSheetsManager::getInstance().sheetGeneralCVLRepositoryError(message);
    }
    return false;
}

bool QXCVLManager::sendLastErrorCode(std::uint32_t, const QString& description)
{
    QXCVLSheetsManager::getInstance().sheetCVLConfigError(description);
    return true;
}

namespace {
std::atomic<bool> g_terminatedMark{false};

}  // namespace

void QXCVLManager::groundInitEvent(std::uint64_t generation, int event, const QVariant& param)
{
    if (generation == m_groundInitGeneration) {
        gsmInitDeviceStatusChanged(event, param);
        return;
    }
    if (event == qxgsm::QXGsmEventOperationStarted) {
        qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
        kit.terminateOperation(param.toULongLong());
    }
}

void QXCVLManager::endGroundInit()
{
    if (!m_groundInitOperationID)
        return;
    // A handle above 1 is the kit's; 1 is the placeholder of a start whose handle is still to come.
    if (m_groundInitOperationID > 1) {
        qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
        kit.terminateOperation(m_groundInitOperationID);
    }
    ++m_groundInitGeneration;
    m_groundInitOperationID = 0;
    if (m_state == CVL_GROUND_INIT)
        m_state = CVL_DISCONNECTED;
}

void QXCVLManager::defaultProfileChanged()
{
    if (m_state == CVL_DISCONNECTED || m_state == CVL_GROUND_INIT)
        endGroundInit();
    updateApp();
}

qxgsm::QXGsmListener QXCVLManager::kitListener(
    std::function<void(QXCVLManager& core, int event, const QVariantList& values)> handle)
{
    return [gate = m_kitGate, handle = std::move(handle)](qxgsm::QXGsmStatusEvents event, void*,
                                                          const QVariantList& values) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (QXCVLManager* core = gate->core)
            QMetaObject::invokeMethod(core, [core, handle, event, values] { handle(*core, int(event), values); },
                                      Qt::QueuedConnection);
    };
}

bool QXCVLManager::terminatedMark() { return g_terminatedMark; }

void QXCVLManager::noteDeviceBecameAvailable2(const CVLDeviceInfoPtr& info)
{
    if (!info || m_devicePresent)
        return;
    m_currentDeviceInfo = info;
    m_devicePresent = true;
    m_currentDevice = info->device;
    gpsPorts()->setDevice(m_currentDevice);
    recordDeviceIdentity(info);
    resetDevice(-1, true);
    if (m_currentDevice && m_connectionManager)
        setStatus(m_currentDevice->getDisplayName(m_connectionManager->kit()));
}

void QXCVLManager::recordDeviceIdentity(const CVLDeviceInfoPtr& info)
{
    if (!info || !info->device)
        return;
    const QString revision = info->value(devicekey::DeviceRevision).toString().trimmed();
    const QString model = info->value(devicekey::DeviceName).toString();
    try {
        auto* store = qxnetworker::QXCVLProfilesManager::getInstance();
        if (!store->isProfileExists())
            return;
        qxnetworker::QXCVLProfileHolder p(store->open());
        if (std::uint32_t(info->device->tessaroID()) != p->getDeviceId())
            return;
        if (!revision.isEmpty() && p->getRevision() != revision)
            p->setRevision(revision);
        if (!model.isEmpty() && p->getModemName().isEmpty())
            p->setModemName(model);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("QXCVLManager: the device's revision is not kept in its profile");
    }
}

void QXCVLManager::noteDeviceBecameMissing2(const QXUSBDevicePtr& device)
{
    if (!device || !m_currentDeviceInfo || m_currentDeviceInfo->device != device)
        return;
    const bool current = isCurrentDevice(device);
    m_currentDeviceInfo.reset();
    m_devicePresent = false;
    if (current) {
        m_currentDevice.reset();
        gpsPorts()->setDevice(nullptr);
        // The gone device's initialisations end with it: when it comes back it starts anew.
        endGroundInit();
        if (m_connectInitOperationID) {
            qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
            kit.terminateOperation(m_connectInitOperationID);
            m_connectInitOperationID = 0;
        }
        deviceStatusChanged();
    }
}

bool QXCVLManager::isCurrentDevice(const QXUSBDevicePtr& device) const
{
    if (!device || device != m_currentDevice)
        return false;
    const QString itf = device->ethernetInterfaceName();
    if (itf.isEmpty())
        return true;
    try {
        qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
        return itf == p->getDeviceName() || itf == p->getMonitorDeviceName();
    } catch (...) {
        return false;
    }
}

QString QXCVLManager::resetTechnology() const
{
    try {
        if (!m_currentDevice || !qxnetworker::QXCVLProfilesManager::getInstance()->isProfileExists())
            return QStringLiteral("Auto");
        qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
        if (std::uint32_t(m_currentDevice->tessaroID()) != p->getDeviceId())
            return QStringLiteral("Auto");
        const QString protocol = p->getProtocol();
        const bool g3 = protocol.contains(QLatin1String("UMTS")) || protocol.contains(QLatin1String("HSDPA"));
        const bool g2 = protocol.contains(QLatin1String("GPRS")) || protocol.contains(QLatin1String("EDGE"));
        if (g2 && !g3)
            return QStringLiteral("2G");
        if (g3 && !g2)
            return QStringLiteral("3G");
    } catch (...) {
    }
    return QStringLiteral("Auto");
}

void QXCVLManager::resetDevice(int, bool wait)
{
    const QString technology = resetTechnology();
    if (wait && !m_observingReset) {
        m_observingReset = true;
        QXNotificationCenter::defaultCenter().addObserver(
            &m_observingReset, QLatin1String(kDeviceResetNotification), nullptr, [this](const QXNotification&) {
                QXNotificationCenter::defaultCenter().removeObserver(&m_observingReset);
                m_observingReset = false;
                if (m_state == CVL_CONFIGURING) {
                    runCVLConfiguratorContinueAfterDeviceReset();
                    return;
                }
                deviceStatusChanged();
                updateApp();
            });
    }
    if (m_deviceController)
        m_deviceController->resetDevice(m_currentDeviceInfo, technology, wait);
}

void QXCVLManager::deviceStatusChanged()
{
    if (m_controller)
        m_controller->enableConfig();
    if (m_currentDevice) {
        if (m_actionMachine && m_currentDeviceInfo)
            m_actionMachine->setDevice(m_currentDevice);
        updateApp();
        startWatchdog();
        if (m_controller)
            m_controller->enableConnect();
    } else {
        stopWatchdog();
        if (m_state == CVL_CONNECTED) {
            disconnect();
            waitUntil([this] { return isDisconnected(); }, kDisconnectWaitSeconds, "the disconnected state");
        }
        stopSMS();
        statusDidChange(CVL_OP_DEVICE_GONE, nullptr);
        stopPluginsNow();
        if (m_controller) {
            m_controller->disableConnect();
            m_controller->stopProgress();
        }
        QXCVLMenuManager::getInstance().changeMenuStatusForStartedOperation(CVL_OP_DEVICE_GONE, m_state);
        if (m_state != CVL_CONFIGURING) {
            setStatus(L("No device present."));
            m_state = CVL_DISCONNECTED;
        }
    }
    QXCVLMenuManager::getInstance().updateMainMenu();
    if (m_controller)
        m_controller->updateToolbar();
}

bool QXCVLManager::devicePortsGone()
{
    if (!m_deviceController)
        return false;
    // The watch may not have looked yet: the failure may be the first sign.
    if (m_currentDeviceInfo && !m_deviceController->portsPresent(m_currentDeviceInfo))
        m_deviceController->checkPorts();
    return !m_devicePresent && m_deviceController->hasDeviceWithPortsLost();
}

void QXCVLManager::updateApp()
{
    // The device is being switched off before the application ends: the stopped link's status
    // must not initialise it again.
    if (m_poweringOff)
        return;
    const bool modal = QApplication::activeModalWidget() != nullptr || QXCVLSheetsManager::getInstance().currentSheet();
    if (m_state == CVL_DISCONNECTED && !modal && m_connectionManager) {
        if (m_pluginsLocator)
            m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::disable, true);
        try {
            const int init = m_connectionManager->init(
                [this](int request, int*, void*) { return connectionManagerAskFor(request); }, this);
            if (init == qxcvlmanager::QXConnectionManager::DeviceNotReady) {
                // Another stored profile may name a device that is attached.
                auto recognition = qxnetworker::QXConnProfileRecognition::profileRecognition(m_connectionManager->kit());
                switch (recognition->recognizeProfileByCurrentDevices()) {
                case qxnetworker::QXConnProfileRecognition::kDefaultSet:
                    updateApp();
                    break;
                case qxnetworker::QXConnProfileRecognition::kDifferentDevices:
                    m_connectableProfiles = recognition->copyRecognizedProfiles();
                    showSelectProfileModalWindow();
                    break;
                default:
                    QXCVLSheetsManager::getInstance().sheetProfileNotConnectableQuit("_cvlTerminate", "_profileUpdate");
                    break;
                }
                return;
            }
            if (init == qxcvlmanager::QXConnectionManager::Waiting)
                return;
        } catch (int) {
            qWarning().noquote() << QStringLiteral("CVL Profile Error: %1")
                                        .arg(qxnetworker::QXCVLProfilesManager::getInstance()->getErrorMessage());
            return;
        } catch (const std::exception& e) {
            qWarning().noquote() << describe(e);
            QXCVLSheetsManager::getInstance().sheetCVLInitError();
            return;
        }
        qxcvlmanager::QXConnection* connection = m_connectionManager->getConnection();
        const int connected = connection ? connection->isConnected() : 0;
        if (connected != 0) {
            beginConnectionListener();
            if (m_pluginsLocator)
                m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::update, false);
            if (connected == 2) {
                statusChangedWith(2, 0);
                if (m_controller)
                    m_controller->enableConnect();
            }
        } else if (connection) {
            if (m_pluginsLocator)
                m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::enable, true);
            statusWillChange(CVL_OP_DEVICE_INIT, nullptr);
            if (!m_groundInitOperationID) {
                m_groundInitOperationID = 1;
                const std::uint64_t generation = ++m_groundInitGeneration;
                const auto groundInitEvent = [generation](QXCVLManager& core, int event, const QVariantList& values) {
                    core.groundInitEvent(generation, event, values.isEmpty() ? QVariant(0) : values.first());
                };
                if (connection->startGroundInit(kitListener(groundInitEvent), this) == 0) {
                    if (m_controller)
                        m_controller->startProgress();
                    m_state = CVL_GROUND_INIT;
                    m_isUpdated = true;
                } else {
                    QXCVLSheetsManager::getInstance().sheetGroundInitError();
                }
            }
            if (m_state != CVL_CONFIGURING && m_state != CVL_GROUND_INIT && m_devicePresent && m_pluginsLocator)
                m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::update, false);
        }
    }
    if (m_state == CVL_CONFIGURING)
        return;
    QXCVLMenuManager::getInstance().updateMainMenu();
    updateBehavior();
    if (!m_currentIMSI.isEmpty())
        startSMS();
    else
        stopSMS();
}

void QXCVLManager::updateSearchStatus()
{
    if (m_state == CVL_CONFIGURING)
        return;
    QString protocol;
    try {
        if (qxnetworker::QXCVLProfilesManager::getInstance()->isProfileExists()) {
            qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
            protocol = p->getProtocol();
        }
    } catch (...) {
    }
    const bool umts = protocol.contains(QLatin1String("UMTS"));
    const bool gprs = protocol.contains(QLatin1String("GPRS"));
    const QString mode = umts && gprs ? QStringLiteral("2G/3G") : umts ? QStringLiteral("3G") : gprs ? QStringLiteral("2G") : QString();
    setStatus(QStringLiteral("%1 (%2)").arg(L("Searching network..."), mode));
}

void QXCVLManager::doCommand(const QString& atCommand)
{
    if (m_deviceController && m_currentDeviceInfo)
        m_deviceController->command(atCommand, m_currentDeviceInfo);
}

void QXCVLManager::gsmInitDeviceStatusChanged(int event, const QVariant& param)
{
    QXCVLSheetsManager& sheets = QXCVLSheetsManager::getInstance();
    switch (event) {
    case 1:
        setStatus(L("Initializing device..."));
        if (m_controller)
            m_controller->disableConfig();
        break;
    case 2:
        setStatus(L("Antenna is on"));
        break;
    case 3:
        updateSearchStatus();
        break;
    case 4:
    case 5:
        // Network information read before this report is older than the registration.
        m_registeredSinceRead = true;
        forgetUnregisteredNetworkStatus();
        if (m_controller)
            m_controller->setEnabledContainer(!m_autoConnect);
        m_timeStampSignalOk = m_clock->now().toSecsSinceEpoch();
        // A registration read before the device was registered (while the SIM was still
        // locked) is out of date: the next read judges the network.
        m_networkInfo.remove(QLatin1String(qxgsm::netinfo::NetworkStatus));
        m_registeredAtMs = m_clock->now().toMSecsSinceEpoch();
        setStatus(L(event == 4 ? "In roaming" : "At home"));
        QTimer::singleShot(0, this, [this] { watchdogCallback(); });
        break;
    case 6:
        if (m_controller)
            m_controller->stopProgress();
        checkNetwork();
        break;
    case 7:
    case 10:
        m_groundInitOperationID = 0;
        m_state = CVL_DISCONNECTED;
        if (m_controller)
            m_controller->stopProgress();
        setStatus(L("Ready"));
        statusDidChange(CVL_OP_DEVICE_INIT, nullptr);
        QMetaObject::invokeMethod(this, [this] { updatePlugins(); }, Qt::QueuedConnection);
        doCommand(QStringLiteral("at+cgsms=3"));
        if ((preference("AutomaticalyConnect") || m_autoConnect) && m_postUpdateSel.isEmpty()) {
            m_autoConnect = false;
            m_postUpdateSel = QByteArrayLiteral("process");
            // The kept request is carried out by this run: a later ready state must not connect
            // again (after a disconnect by the user, say).
            QMetaObject::invokeMethod(this, [this] {
                if (m_postUpdateSel == "process")
                    m_postUpdateSel.clear();
                process();
            }, Qt::QueuedConnection);
        }
        break;
    case 9:
        if (m_controller)
            m_controller->stopProgress();
        setStatus(L("Error! Network not found"));
        checkNetwork();
        break;
    case 11:
        if (m_controller)
            m_controller->stopProgress();
        if (devicePortsGone())
            break;
        setStatus(L("Ground initialization timeout."));
        sheets.sheetGroudInitTimeoutQuit("_cvlTerminate", "_profileUpdate", "_continueGroundInit");
        break;
    case 12:
    case 18:
        if (m_controller)
            m_controller->stopProgress();
        if (devicePortsGone())
            break;
        setStatus(L(event == 12 ? "Undefined error" : "SIM not found"));
        if (!g_terminatedMark)
            sheets.sheetGsmNetworkErrorQuit("_cvlTerminate", "_startGroundInitAgain", "_profileUpdate");
        break;
    case 14:
        setStatus(L("Accessing SIM Card..."));
        if (m_controller)
            m_controller->disableConfig();
        break;
    case 16:
        m_groundInitOperationID = param.toULongLong();
        g_terminatedMark = false;
        if (m_controller)
            m_controller->setEnabledConnect(false);
        break;
    case 19:
        setStatus(L("Device is busy"));
        qInfo("Device busy...");
        QTimer::singleShot(2000, this, [this] {
            m_state = CVL_DISCONNECTED;
            updateApp();
        });
        break;
    case 20:
        g_terminatedMark = true;
        if (m_env.terminateApplication)
            m_env.terminateApplication();
        break;
    default:
        if (m_controller)
            m_controller->setEnabledContainer(false);
        break;
    }
}

void QXCVLManager::gsmOperationStatusChanged(int event, const QVariantList& params)
{
    switch (event) {
    case 7:
        // The operation has ended: nothing is left to terminate at quit.
        m_connectInitOperationID = 0;
        setStatus(L("Initialization is finished"));
        if (m_controller)
            m_controller->stopProgress();
        m_state = CVL_DISCONNECTED;
        connect(1);
        break;
    case 12:
        m_connectInitOperationID = 0;
        if (m_controller)
            m_controller->stopProgress();
        if (devicePortsGone())
            break;
        setStatus(L("Undefined error"));
        QXCVLSheetsManager::getInstance().sheetDeviceInitErrorQuit("_cvlTerminate", "_startGroundInitAgain",
                                                                   "_profileUpdate");
        break;
    case 16:
        m_connectInitOperationID = params.value(0).toULongLong();
        break;
    default:
        break;
    }
}

void QXCVLManager::_continueGroundInit()
{
    if (!m_groundInitOperationID) {
        // The initialisation that timed out was ended meanwhile: a new cycle starts one.
        if (m_state == CVL_GROUND_INIT)
            m_state = CVL_DISCONNECTED;
        updateApp();
        return;
    }
    if (m_connectionManager && m_connectionManager->getConnection())
        m_connectionManager->getConnection()->continueGroundInit();
    if (m_controller)
        m_controller->startProgress();
}

void QXCVLManager::_startGroundInitAgain()
{
    // The failed initialisation is over: its handle would keep the cycle from starting anew.
    endGroundInit();
    m_state = CVL_DISCONNECTED;
    setStatus(L("Start Again"));
    updateApp();
}

void QXCVLManager::_profileUpdate()
{
    endGroundInit();
    stopPluginsNow();
    connectionManagerAskFor(1);  // the configurator
}

QString QXCVLManager::getRevisionForCurrentDevice()
{
    return m_devicePresent && m_deviceController ? m_deviceController->getRevisionForCurrentDevice() : QString();
}

int QXCVLManager::getAppType()
{
    if (m_cvlType == -1)
        m_cvlType = qxnetworker::QXCVLAppRepository().getAppType();
    return m_cvlType;
}

QString QXCVLManager::getAppVersion() const { return QCoreApplication::applicationVersion(); }

IconLoaderProtocol* QXCVLManager::iconLoader()
{
    if (!m_iconLoader)
        m_iconLoader = std::make_unique<MyIconLoader>();
    return m_iconLoader.get();
}

QString QXCVLManager::currentNetwork() const
{
    try {
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        if (profiles->copyDefaultProfileName().isEmpty())
            return L("none");
        qxnetworker::QXCVLProfileHolder profile(profiles->open());
        return profile->getNetwork();
    } catch (...) {
        return L("none");  // no store, no default profile
    }
}

void QXCVLManager::setStatus(const QString& text)
{
    // The signal check's text only passes: the empty text that ends it (or a failed read) brings
    // back the core's last status of its own ("Ready", "Connected", ...).
    const bool passing = text == L("Checking signal strength...");
    const QString shown = text.isEmpty() ? m_lastingStatus : text;
    if (!text.isEmpty() && !passing)
        m_lastingStatus = text;
    // Each new status line also goes to the log.
    if (shown != m_lastStatus && !shown.isEmpty())
        qInfo().noquote() << "status:" << shown;
    m_lastStatus = shown;
    if (m_controller)
        m_controller->setStatus(shown);
}

bool QXCVLManager::preference(const char* name) const
{
    return prefs().getValueForPreference(QLatin1String(name)).toBool();
}

void QXCVLManager::networkInfoNotification(const QXNotification& notification)
{
    QMetaObject::invokeMethod(this, [this, info = notification.userInfo] { updateNetworkInfo(info); },
                              Qt::QueuedConnection);
}

const std::shared_ptr<QXDeviceGpsPorts>& QXCVLManager::gpsPorts()
{
    static const auto ports = std::make_shared<QXDeviceGpsPorts>();
    return ports;
}

std::unique_ptr<QXGPSWindowController> QXCVLManager::createGPSWindowController()
{
    return std::make_unique<QXGPSWindowController>(
        gpsPorts(), m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance());
}

std::unique_ptr<CVLDeviceActionMachine> QXCVLManager::createActionMachine()
{
    return std::make_unique<CVLDeviceActionMachine>(m_clock);
}

std::unique_ptr<QXSMSController> QXCVLManager::createSMSController()
{
    return std::make_unique<CVLSMSController>(*m_clock);
}

std::unique_ptr<QXCVLDeviceController> QXCVLManager::createDeviceController()
{
    QXCVLDeviceControllerEnvironment environment;
    environment.clock = m_clock;
    if (m_connectionManager)
        environment.kit = &m_connectionManager->kit();
    return std::make_unique<QXCVLDeviceController>(std::move(environment));
}

}  // namespace cvl
