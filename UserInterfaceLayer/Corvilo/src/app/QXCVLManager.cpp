// The core's life: its one instance, owning the application's names on the bus, start-up with
// its collaborators and quitting.
#include "QXCVLManager.h"
#include "QXCVLManagerHelpers.h"

#include "core/QXCVLException.h"
#include "device/CVLDeviceActionMachine.h"
#include "device/IconLoaderProtocol.h"
#include "device/QXSMSController.h"
#include "hooks/QXCVLHooksFactory.h"
#include "plugins/QXCVLPluginsContainer.h"
#include "services/QXCVLExternalCommService.h"
#include "services/QXCVLSleepListener.h"
#include "windows/NotifyWindow.h"
#include "windows/QXCVLController.h"
#include "windows/QXCVLSheetsManager.h"
#include "windows/QXDockIconManager.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLFinder.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXNetMgrStarter.h"
#include "QXNetWorker/QXNetWorker.h"
#include "QXRegistrationCore/QXProcesses.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace cvl {
namespace {

// Both notification names are matched by text, so whoever posts them has to use exactly this
// spelling. The destructor removes the two observers together, by observer and not by name.
constexpr char kNetworkInfoUpdated[] = "NetworkInfoUpdatedNotification";
constexpr char kCheckMemoryUsage[] = "CheckMemoryUsage";
constexpr char kSupportInfoProcess[] = "QXCVLSupportInfo";
// The same name serves to restore the main window's frame and to save it. With a different name, a
// frame saved earlier would no longer be found.
constexpr char kMainWinFrameName[] = "CVLMainWinFrame";

// Gives out a reference to the pointer itself, so that getInstance() can fill it and the
// destructor can empty it. It is null until a core has passed init().
QXCVLManager*& instanceSlot()
{
    static QXCVLManager* instance = nullptr;
    return instance;
}

using managerhelpers::describe;
using managerhelpers::prefs;

}  // namespace

std::atomic<bool> g_openSMSWindowAtStart{false};

// Only raises the flag and never lowers it. The match is exact and case-sensitive, so "/sms" or
// "/SMS=1" leaves it as it was.
void readStartOptions(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a == QLatin1String("/SMS"))
            g_openSMSWindowAtStart = true;
    }
}

// The core goes into the slot only after init() has succeeded. If a bus name can't be had, the new
// object is destroyed, the caller gets null and the next call tries again. While init() runs the
// slot is still null, so code reached from there must not call getInstance(), or it would build a
// second core.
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

// Null whenever getInstance() is null, so callers have to allow for a core that could not claim
// its names.
QXCVLPreferencesCore* applicationPreferencesCore() { return QXCVLManager::getInstance(); }

// The clock is chosen from m_env and not from the moved-from parameter, so m_env must stay
// declared ahead of m_clock in the class. The thread that builds the core gets the name
// "Main-Thread", which ties construction to the main thread.
QXCVLManager::QXCVLManager(QXCVLManagerEnvironment environment)
    : m_env(std::move(environment)),
      m_clock(m_env.clock ? m_env.clock : &corvilo::Clock::system()),
      m_dockIconMgr(std::make_unique<QXDockIconManager>()),
      m_kitGate(std::make_shared<KitGate>())
{
    // The gate is shared, so it can outlive the core. Whoever still holds it finds a null core
    // pointer once the destructor has run.
    m_kitGate->core = this;
    QThread::currentThread()->setObjectName(QStringLiteral("Main-Thread"));
    if (!m_env.exitProcess)
        m_env.exitProcess = [](int status) { std::exit(status); };
    if (m_env.procRoot.isEmpty())
        m_env.procRoot = corvilo::paths::system(QStringLiteral("/proc"));
}

// Each teardown step tests what start-up really reached, so this also serves a core whose init()
// failed or whose initApp() stopped halfway. Keep the order: callbacks from outside are cut off
// first, then the objects they would use go.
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
    // m_observing is set only once both observers are registered.
    if (m_observing)
        QXNotificationCenter::defaultCenter().removeObserver(this);
    // The kit must not keep a pointer to a window it doesn't own. As in initApp(), the connection
    // manager's kit is used if there is one, otherwise the shared kit.
    if (m_controller)
        (m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance()).setMainWindow(nullptr);
    // m_service exists only if init() claimed both names. A failed init() has given its names back
    // already, so nothing is left to release here.
    if (m_service) {
        m_env.bus.unregisterObject(QLatin1String(qxnetworker::QXCVLFinder::kServicePath));
        for (const QString& name : std::as_const(m_ownedNames))
            m_env.bus.unregisterService(name);
    }
    if (m_pluginsLocator) {
        // A plug-in that has meanwhile been given another delegate keeps it; only links to this
        // core are cut.
        for (auto* p : m_pluginsLocator->plugins()) {
            if (p->getDelegate() == this)
                p->setDelegate(nullptr);
        }
    }
    if (QXCVLMenuManager::getInstance().core() == this)
        QXCVLMenuManager::getInstance().setCore(nullptr);
    // A core that never reached the slot, such as one that failed init(), must not clear the entry
    // of another.
    if (instanceSlot() == this)
        instanceSlot() = nullptr;
}

// Claims both names or neither, which is what keeps a second copy on the same bus from starting:
// its registration fails and getInstance() returns null there.
bool QXCVLManager::init()
{
    const QStringList names{qxnetworker::QXCVLFinder::cvlMainAppBundleId(),
                            QLatin1String(qxnetworker::QXCVLFinder::kServiceName)};
    // With no bus connection the loop below works on a default reply, which isn't
    // ServiceRegistered, so it takes the same failure path as a name already in use.
    QDBusConnectionInterface* bus = m_env.bus.isConnected() ? m_env.bus.interface() : nullptr;
    for (const QString& name : names) {
        // Without queueing the bus answers at once that a name is taken, instead of handing it
        // over later. Without replacement no other process can take the name while this one runs.
        const auto reply = bus ? bus->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement)
                               : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            fprintf(stderr, "Failed to register name\n");
            // If the first name is granted and the second refused, m_ownedNames holds one entry,
            // and that one is released here. The list is then emptied so that no name counts as
            // owned.
            for (const QString& owned : std::as_const(m_ownedNames))
                m_env.bus.unregisterService(owned);
            m_ownedNames.clear();
            return false;
        }
        m_ownedNames << name;
    }
    m_service = std::make_unique<QXCVLExternalCommService>(*this, m_env.bus);
    // ExportAdaptors puts only the adaptors attached to the service object on the bus, not the
    // object's own slots. The object is published after both names are owned.
    m_env.bus.registerObject(QLatin1String(qxnetworker::QXCVLFinder::kServicePath), m_service.get(),
                             QDBusConnection::ExportAdaptors);
    return true;
}

// Runs once init() has succeeded and needs a non-null controller. The steps build on each other,
// so keep their order. A daemon that doesn't start, or an exception, makes it return false; failed
// permission repairs and a failed registration are only logged. What was built before a failure
// stays until the destructor runs.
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
            // The inner try keeps an exception from registration away from the outer handler,
            // which would give up the whole start-up.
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
        // The test runs anew each time the controller asks, so a profile that is added or a
        // configurator that is opened later counts without any update here.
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
        // The plug-in is recognised by its class name at run time. If service 3 is provided by a
        // plug-in of another class, m_signalInfoPlugin is left unset here and start-up goes on.
        if (QLatin1String(signal->metaObject()->className()) == QLatin1String("QXCVLSignalInfoPlugin"))
            m_signalInfoPlugin = signal;
        // 11.-13.
        m_gpsWindowController = createGPSWindowController();
        m_gpsWindowController->setGPSEnabler(this);
        // One action machine serves both the SMS controller and, in step 30, the device
        // controller. Both get a plain pointer while the core keeps ownership, so the machine has
        // to be there before them.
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
            // Drops the network information stored earlier, so that old values aren't taken for
            // current ones. If no session can be opened, the stored value remains and start-up
            // continues.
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
        // Started last, when the observers, the windows and the action machine that device events
        // may need are all in place.
        m_deviceController->start();
        return m_isInitialized;
    } catch (const std::exception& e) {
        qWarning().noquote() << describe(e);
        m_isInitialized = false;
        return false;
    }
}

// Also true while a connection is still being set up. To ask for an established link, compare
// m_state with CVL_CONNECTED.
bool QXCVLManager::isConnected() const
{
    return m_state == CVL_CONNECTED || m_state == CVL_CONNECTING || m_state == CVL_CONNECT_INIT;
}

// Not the opposite of isConnected(): in CVL_DISCONNECTING both return false, so one can't be
// replaced by negating the other.
bool QXCVLManager::isDisconnected() const
{
    return m_state == CVL_DISCONNECTED || m_state == CVL_CONFIGURING || m_state == CVL_GROUND_INIT;
}

// Cuts across the two tests above. CVL_CONFIGURING counts as disconnected and yet busy,
// CVL_DISCONNECTING is busy but neither of the others, and CVL_GROUND_INIT is disconnected and not
// busy.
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

// Now means the application may end at once; Later means that reply() will give the answer. The
// user is asked only with a link that is up or connecting, a visible window and the warning
// preference on. CVL_CONNECT_INIT therefore quits without a question, although isConnected() is
// true for it.
TerminateReply QXCVLManager::terminate()
{
    if (!m_isInitialized)
        return TerminateReply::Now;
    QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
    if (m_terminateSilent || (m_state != CVL_CONNECTED && m_state != CVL_CONNECTING) || !window ||
        !window->isVisible() || !preference("WarnWhenClosingMainWin"))
        return terminateSilent();
    m_controller->showMainWindow();
    // The first two strings are the names of methods below, so renaming one of those means
    // changing it here as well.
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
    // Gone from here on, which is why shutDownSMS() tests the pointer before using it.
    m_smsController.reset();
    m_dockIconMgr->stopAnimation();
    setStatus(L("Terminating Application..."));
    // The rest runs 0.1 s later from the event loop, then the application quits.
    m_terminatorTimer = m_clock->createTimer();
    m_terminatorTimer->setCallback([this] { terminator(); });
    m_terminatorTimer->start(corvilo::Millis(100), false);
    return TerminateReply::Later;
}

// Second half of terminateSilent(). An initialization that can't be cancelled, for example because
// there is no connection object, is only logged and doesn't hold up quitting. The frame is saved
// before reply(), since the application may end in there.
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

pid_t QXCVLManager::supportInfoAgentPid() const
{
    // Only this user's agent of this desktop session (its session bus): another user's, or one of
    // another login of this user, is not ours.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Built in the NAME=value form in which a process environment holds its variables, so that it
    // can be compared with an entry there.
    const QByteArray entry = bus.isEmpty() ? QByteArray() : "DBUS_SESSION_BUS_ADDRESS=" + bus;
    const pid_t pid =
        QXProcesses(m_env.procRoot).getPidProcessLikeName(QLatin1String(kSupportInfoProcess), ::getuid(), entry);
    // Zero stands for "no agent". The search goes by a similar name and could hit this very
    // process, so its own pid is ruled out.
    return pid > 0 && pid != ::getpid() ? pid : 0;
}

void QXCVLManager::killSupportInfoAgent()
{
    const pid_t pid = supportInfoAgentPid();
    // The test for a positive pid matters: kill() with 0 signals the caller's whole process group,
    // and with -1 every process it may signal. SIGKILL can't be caught, so the agent gets no
    // chance to tidy up.
    if (pid > 0)
        ::kill(pid, SIGKILL);
}

// The ways of quitting that answered Later end here. With false, the answer is only passed on: the
// configurator stays and no device is switched off.
void QXCVLManager::reply(bool quit)
{
    if (quit)
        endConfigurator();
    // The will-terminate point: in type 15 a disconnected device is switched off first, and the
    // application ends after that.
    if (quit && m_isInitialized && !m_poweringOff && getAppType() == 15) {
        cvlSendCFunOnQuitIfNotConnected();
        // The flag shows whether a switch-off has really begun. If so, the answer is held back; a
        // later reply(true) with the flag still set skips this block and reaches the callback. If
        // not, the answer goes out right away.
        if (m_poweringOff)
            return;
    }
    if (m_env.replyToApplicationShouldTerminate)
        m_env.replyToApplicationShouldTerminate(quit);
}

void QXCVLManager::shutDownSMS()
{
    if (m_smsController)
        m_smsController->shutDown();
}

// Runs when the user chose to disconnect first. The state is tested again, with the same two
// values as in terminate(), because it may have changed while the sheet was open.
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

// Quits without disconnecting: the frame is saved and the answer given, while the link is left as
// it is.
void QXCVLManager::_continueTermination()
{
    if (m_controller)
        m_controller->saveFrame();
    reply(true);
}

// Both stored selectors are emptied before the quit is requested, so nothing finds them set while
// the application is ending. The request itself needs the environment's callback; without one,
// only the clearing happens.
void QXCVLManager::_cvlTerminate()
{
    m_postUpdateSel.clear();
    m_postConnectSel.clear();
    if (m_env.terminateApplication)
        m_env.terminateApplication();
}

// -1 means "not read yet". After the first successful read the value is kept, so a later change in
// the repository isn't seen by this core.
int QXCVLManager::getAppType()
{
    if (m_cvlType == -1)
        m_cvlType = qxnetworker::QXCVLAppRepository().getAppType();
    return m_cvlType;
}

QString QXCVLManager::getAppVersion() const { return QCoreApplication::applicationVersion(); }

}  // namespace cvl
