// The application core: the application state, start-up and quitting (QXCVLManager.cpp), the main
// window's behaviour (QXCVLManagerWindow.cpp), the plug-ins' delegate (QXCVLManagerPlugins.cpp),
// the main observer of the alert sheets, device presence, the update cycle and the ground
// initialisation (QXCVLManagerDevice.cpp), the service's requests and the profile hand-over
// (QXCVLManagerProfiles.cpp), connect and disconnect (QXCVLConnectionManager.cpp), the network
// watchdog with the 2G/3G switch (QXCVLNetworkWatchdog.cpp), the helper programs
// (QXCVLHelperPrograms.cpp) and sleep, wake and power-off (QXCVLManagerPower.cpp). The windows,
// the service and the preferences reach it through the small interfaces it implements.
#pragma once

#include "core/QXCVLStates.h"
#include "core/QXCVLStrings.h"
#include "device/QXCVLDeviceController.h"
#include "plugins/QXCVLPluginLocator.h"
#include "Preferences/QXCVLPreferencesCore.h"
#include "services/QXCVLServiceCore.h"
#include "windows/QXCVLMenuManager.h"
#include "windows/QXCVLWindowsCore.h"

#include "QXSoftwareUpdate/SoftwareDetails.h"
#include "QXUpdateFramework/QXUpdateFramework.h"
#include "qxgps/QXDeviceGpsPorts.h"
#include "qxgps/QXGPSWindowController.h"

#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QAbstractButton;
class QXDistributedNotificationCenter;
struct QXNotification;
struct QXNetBaseListener;

namespace corvilo {
class Clock;
class Timer;
}  // namespace corvilo
namespace qxcvlmanager {
class QXConnection;
class QXConnectionManager;
}

namespace cvl {

// The GPS window of the GPS kit, and what switches the receiver.
using ::GPSEnabler;
using ::QXGPSWindowController;

class CVLDeviceActionMachine;
class DeviceActionProtocol;
class IconLoaderProtocol;
class QXCVLController;
class QXCVLDeviceController;
class QXCVLExternalCommService;
class QXCVLPluginLocator;
class QXCVLPluginsContainerManager;
class QXDockIconManager;
class QXSMSController;
class QXCVLSleepListener;
class NotifySMSWindow;

// Set by "/SMS" on the command line: the SMS window opens at the next SMS start.
extern std::atomic<bool> g_openSMSWindowAtStart;
// Reads the program's arguments (without the program name).
void readStartOptions(const QStringList& arguments);

// What the core needs of its process; tests replace the parts that would end or leave it.
struct QXCVLManagerEnvironment {
    QDBusConnection bus = QDBusConnection::sessionBus();
    corvilo::Clock* clock = nullptr;  // the system clock when none
    // Ends the process (type 7).
    std::function<void(int status)> exitProcess;
    // The answer to a quit request that was answered "later".
    std::function<void(bool quit)> replyToApplicationShouldTerminate;
    // Asks the application to quit.
    std::function<void()> terminateApplication;
    // Where processes are looked up (the daemon, the support report agent); empty: "/proc" under
    // the system root.
    QString procRoot;
    // Where logind announces sleep and wake.
    QDBusConnection systemBus = QDBusConnection::systemBus();
};

class QXCVLManager : public QObject,
                     public QXCVLCommProtocol,
                     public GPSEnabler,
                     public QXCVLDeviceCore,
                     public QXCVLControllerCore,
                     public QXCVLMenuCore,
                     public QXCVLServiceCore,
                     public QXCVLPreferencesCore {
    Q_OBJECT
    Q_INTERFACES(QXCVLCommProtocol)
public:
    // The application's core, made on first use; none while its names cannot be owned.
    static QXCVLManager* getInstance();

    explicit QXCVLManager(QXCVLManagerEnvironment environment = {});
    ~QXCVLManager() override;

    // Owns the application's names on the bus ("CVL_ID" or "org.corvilo.Corvilo", and the
    // service name) and serves the service; false ("Failed to register name") when either is taken.
    bool init();
    // Where replies to quit requests and requests to quit go (the application object).
    void setApplicationHandlers(std::function<void(bool quit)> reply, std::function<void()> terminateApplication)
    {
        m_env.replyToApplicationShouldTerminate = std::move(reply);
        m_env.terminateApplication = std::move(terminateApplication);
    }
    // Start-up; false when the application cannot run.
    bool initApp(QXCVLController* controller) override;

    int currentState() const override { return m_state; }
    void goToState(int state) override { m_state = state; }
    bool isConnected() const;
    bool isDisconnected() const;
    bool cvlIsBusy() const override;
    bool cvlIsReadyForInvocation() const override { return m_isInitialized; }
    bool isInitialized() const { return m_isInitialized; }

    // The two status broadcasts (also called by the plug-ins with themselves as sender).
    void statusWillChange(std::uint32_t operationType, QObject* sender) override;
    void statusDidChange(std::uint32_t operationType, QObject* sender) override;

    // Quitting and closing the main window.
    TerminateReply terminate() override;
    TerminateReply terminateSilent();
    void terminator();
    bool closeMainWindow() override;
    Q_INVOKABLE void _finishTermination();
    Q_INVOKABLE void _continueTermination();
    Q_INVOKABLE void _disconnectBeforeAndCloseWin();
    Q_INVOKABLE void _closeMainWin();
    Q_INVOKABLE void _cvlTerminate() override;
    Q_INVOKABLE void _warnCloseWinChanged(QAbstractButton* optionButton);

    // Transparency while the application is inactive, and the window level.
    void startInactiveMode() override;
    void stopInactiveMode() override;
    void finishInactiveMode();
    void updateBehavior();
    void preferences() override;

    // Plug-in host.
    void postInitForPlugins();
    bool isPluginsSwitchAllowed() const;
    void updatePlugins();

    // The service's requests; each tests the state first.
    void invokeProcess() override;
    void invokeConfiguration() override;
    // Stores a handed-over profile as the default profile (with the current device's revision);
    // false after a store error, which shows the repository error sheet.
    bool addProfileName(const QXCVLProfileHandOver& values) override;
    bool addProfileName(const QXCVLProfileHandOver& values, const QString& revision);
    // Shows the configurator's error; always true.
    bool sendLastErrorCode(std::uint32_t code, const QString& description) override;
    QByteArray postUpdateSelector() const { return m_postUpdateSel; }

    // The Connect/Disconnect action: what it does follows the state.
    void process() override;
    // Before a connect from the main window: the limits of the preferences, once updated.
    void reset() override;
    // -1: roaming check first, 0: connect initialisation, 1: connect request.
    void connect(int mode);
    void disconnect();
    // QObject's signal connections stay in reach beside them.
    using QObject::connect;
    using QObject::disconnect;
    Q_INVOKABLE void _startConnectionButBeforeCheckRoaming();
    Q_INVOKABLE void _startConnection();
    Q_INVOKABLE void _cancelConnection();
    Q_INVOKABLE void _warnRoamingChanged(QAbstractButton* optionButton);
    void beginConnectionListener();
    void endConnectionListener();
    void endReachabilityListener();
    // The daemon's connection status (0 disconnected, 1 connecting, 2 connected, 3 disconnecting,
    // -1 invalid) with the PPP status; the PPP status alone; the reachability flags.
    void statusChangedWith(int status, int pppStatus);
    void extStatusChangedWith(int pppStatus);
    void reachabilityChangedWith(std::uint32_t flags, int unused);
    // Copies the limits of the preferences onto the current connection.
    void setupPreferences();
    // While the link is up the core reads its session's figures now and then: when the link
    // ends without being asked to, they tell whether one of its limits ended it.
    struct SessionReading {
        bool valid = false;
        double at = 0;         // absolute time of the reading
        double start = 0;      // the session's start
        double bytes = 0;      // in and out since the start
        double speed = 0;      // bytes per second, in and out
        double trafficAt = 0;  // when the count last moved
        std::uint32_t timeLimit = 0;
        std::uint32_t bytesLimit = 0;
        std::uint32_t idleLimit = 0;
    };
    void readSession();
    const SessionReading& sessionReading() const { return m_sessionReading; }
    // The limit that ended the link by the last reading, at a time ("time", "bytes", "idle"), or
    // empty when none was reached.
    static QString limitReached(const SessionReading& reading, double now);
    // What the window says about that limit: the status line and the sheet's text.
    static QString limitStatus(const QString& limit);
    static QString limitText(const QString& limit, const SessionReading& reading);
    // The two operator codes have the same mobile country code (NO for codes shorter than it).
    static bool isNetworkSameCountry(const QString& first, const QString& second);
    // A byte limit in megabytes as the daemon's 32-bit count of bytes.
    static std::uint32_t bytesLimitFromMegabytes(std::uint32_t megabytes);
    // The image of the reachability button by its name ("Green.gif", "Yellow.gif", "Red.gif").
    static QIcon reachabilityImage(const QString& name);
    // Runs a kept selector ("process", "configDialog" or an invokable method).
    void perform(const QByteArray& selector);

    // Network watchdog, network information and the switch between 2G and 3G.
    void startWatchdog();
    void stopWatchdog();
    void watchdogCallback();
    void checkNetwork();
    void updateNetworkInfo(const QVariantMap& info);
    const QVariantMap& networkInfo() const { return m_networkInfo; }
    // The stored network information names the SIM (its IMSI and home operator).
    bool storedSimIdentityKnown() const;
    bool hasNetworkInfos() const;
    bool compareCurrentHomeNetwork(QString* currentHomeName, QString* configuredHomeName) const;
    // The SIM card in the device belongs to another network than the default profile's SIM.
    // The active configuration dialog for a SIM card that does not fit the profile: once for
    // each SIM card and profile, however often the network is read.
    void configDialogForMismatch();
    QString getTechnology() const;
    QString alternateTechnology() const;
    bool deviceCanDoHSUPA() const;
    static bool is2GOnly(const QString& technology);
    static bool is3GOnly(const QString& technology);
    // The core initialisation string with its radio-mode commands set for the target technology.
    static QString rewriteRadioMode(const QString& initString, const QString& target);
    bool switchingNetwork() const { return m_switchingNetwork; }
    void beforeErrorDialog();
    void stopPendingOperations();
    void endNetworkErrorDialog();
    Q_INVOKABLE void _cancel();
    Q_INVOKABLE void _selectAuto();
    Q_INVOKABLE void _switchTo();
    Q_INVOKABLE void _selectAutomaticNetworkSearch();
    void _trySelectAuto();
    void _trySwitchTo();
    void __selectAutomaticNetworkSearch();
    void setNetworkFinished(const CVLDeviceInfoPtr& device) override;

    // Limits of the waits for the disconnected state and for the kit's ports.
    static constexpr int kDisconnectWaitSeconds = 30;
    static constexpr int kKitPortsWaitSeconds = 30;
    // The active configuration dialog as a sheet on the main window.
    void configDialog() override;

    // Helper programs. The configurator: a profile change (disconnecting first when connected),
    // its start with the device hint once the device is released, and the core's return to the
    // ready state with the handed-over profile when it has ended (none: the application ends).
    void cvlChangeProfile() override;
    Q_INVOKABLE void _tryCVLChangeProfile();
    // The answer "Disconnect" to the question asked before a profile change while connected.
    Q_INVOKABLE void _changeProfileAfterDisconnect();
    void runCVLConfigurator();
    void runCVLConfiguratorContinueAfterDeviceReset();
    void cvlConfiguratorDidTerminate(const QString& applicationName);
    // "CORVILO_CONFIGURATOR", else the executable named by the edition beside the application's.
    QString getCVLConfiguratorExecutablePath() const;
    QString configuratorName() const;
    bool noCVLConfigurator() const { return false; }
    // "<device id>/dev/<device name>" of the default profile, else the current device's name.
    QString configuratorHint() const;
    // Rewrites "Status2" of the configurator's settings file after the profile's technology.
    void updateConfiguratorInitFile() override;
    QString configuratorTechnology() const;
    bool isConfiguratorRunning() const { return m_configurator != nullptr; }
    // Whether the profile store holds a profile to connect with.
    bool profileExistsNow() const;
    // The configurator this application started ends with it: asked as by its close box, then
    // ended when it lingers.
    void endConfigurator();
    // Stops the plug-ins, drops the connection and deletes every profile.
    void removeAllProfiles() override;
    void support() override;
    void supportInfo() override;
    // Help's save request: posted (postRequest) to the running support report agent, else the
    // agent is started to show its report and the save.
    void saveSupportInfo(const std::function<void()>& postRequest) override;
    // The support report agent of this user's desktop session, if one runs.
    pid_t supportInfoAgentPid() const;
    void showUserHelp() override;
    void showUserGPSHelp() override;
    // The update page with the device's revision and the user's language (only with a profile).
    void checkForUpdate() override;
    QString updatePageUrl();
    void startManualCheckForUpdates() override;
    // The connection manager's question when no profile exists (request 1).
    int connectionManagerAskFor(int request);
    // Stops the device work: plug-ins disabled, ground initialisation ended, ports let go.
    void disableOperationProcessing();
    // Profiles that profile recognition found for the attached devices.
    QStringList connectableProfiles() const override { return m_connectableProfiles; }
    void setConnectableProfiles(const QStringList& names) { m_connectableProfiles = names; }
    // The profile choice window on the main window; the update cycle runs again when it closes.
    void showSelectProfileModalWindow();
    // The update cycle: binds the connection to the default profile and starts the ground
    // initialisation of the device when it is not connected.
    void updateApp() override;
    // The device's reset into the default profile's technology ("2G", "3G" or "Auto").
    void resetDevice(int unused, bool wait);
    QString resetTechnology() const;
    // Kit events of the ground and connect initialisations (on the main thread, in order).
    void gsmInitDeviceStatusChanged(int event, const QVariant& param);
    // An event of the ground initialisation started as that generation: the events of one that
    // was ended no longer count (one whose handle only then arrives is stopped).
    void groundInitEvent(std::uint64_t generation, int event, const QVariant& param);
    // Ends the running ground initialisation, if any: the kit stops it, its later events are
    // ignored and the next update cycle may start a new one.
    void endGroundInit();
    // The default profile was changed (the Profiles menu): the device is initialised anew for it.
    void defaultProfileChanged() override;
    // A "not registered" or "denied" status in the network information is dropped: the kit has
    // since reported the registration.
    void forgetUnregisteredNetworkStatus();
    void gsmOperationStatusChanged(int event, const QVariantList& params);
    void updateSearchStatus();
    void doCommand(const QString& atCommand);
    Q_INVOKABLE void _continueGroundInit();
    Q_INVOKABLE void _startGroundInitAgain();
    Q_INVOKABLE void _profileUpdate();
    // Device controller notes.
    void noteDeviceBecameAvailable2(const CVLDeviceInfoPtr& info) override;
    void noteDeviceBecameMissing2(const QXUSBDevicePtr& device) override;
    bool isCurrentDevice(const QXUSBDevicePtr& device) const;
    // The default profile of the device keeps the firmware revision read from it (and its model
    // name when the profile has none), where the support report reads them.
    void recordDeviceIdentity(const CVLDeviceInfoPtr& info);
    const CVLDeviceInfoPtr& currentDeviceInfo() const { return m_currentDeviceInfo; }
    static bool terminatedMark();
    // After a failed kit operation: the device's ports have gone (it is shown as gone then, and
    // the failure needs no sheet of its own).
    bool devicePortsGone();
    virtual void deviceStatusChanged();
    // Listeners of the login session, the reachability and the sleep topic.
    virtual void initLoginSessionManager() {}
    virtual void beginReachabilityListener();
    virtual void beginSleepListener();
    // The firmware revision read when the device started; empty without a device.
    QString getRevisionForCurrentDevice() override;
    // Sleep, wake and the device's power-off before sleep and quit (application type 15).
    void cvlFinishOperationsThenSleep();
    void cvlWaitThenAwake();
    void cvlDisconnectThenSleep();
    void cvlSendCFunOnQuitIfNotConnected();
    // Disconnects, takes the device lock and switches the device off; then runs `then`. A link
    // that is still going down is waited for (up to 10 s): its daemon holds the device's port.
    void cvlDisconnectAndPowerOFF(std::function<void()> then = {});
    // Switches the default profile's device off and waits (up to 15 s) for its port to go; then
    // runs `then`.
    void powerOffDevice(std::function<void()> then = {});
    bool shouldPowerOff(unsigned deviceId) const;
    QXCVLSleepListener* sleepListener() const { return m_sleepListener.get(); }
    // SMS start and stop, and the SIM's message store.
    void startSMS();
    void stopSMS();
    void memoryUsageForDevice(const CVLDeviceInfoPtr& device) override;
    void retryCheckSMSMemoryUsage();
    void setCurrentIMSI(const QString& imsi) { m_currentIMSI = imsi; }
    const QString& currentIMSI() const { return m_currentIMSI; }
    void enableGPS(bool enable) override;

    // Accessors.
    int getAppType();
    QString getAppVersion() const;
    qxcvlmanager::QXConnectionManager* connectionManager() const override { return m_connectionManager; }
    QXCVLController* getQXCVLController() const override { return m_controller; }
    QXGPSWindowController* getGPSWindowController() const override { return m_gpsWindowController.get(); }
    QXSMSController* getSMSController() const override { return m_smsController.get(); }
    NotifySMSWindow* smsNotifyWindow() const { return m_smsNotifyWindow.get(); }
    QXCVLDeviceController* deviceController() const { return m_deviceController.get(); }
    CVLDeviceActionMachine* actionMachine() const { return m_actionMachine.get(); }
    QXCVLPluginLocator* pluginsLocator() const { return m_pluginsLocator.get(); }
    QXCVLPluginsContainerManager* pluginsContainerManager() const { return m_pluginsContainerManager.get(); }
    QXDockIconManager* dockIconManager() const override { return m_dockIconMgr.get(); }
    qxnetworker::QXCVLAbstractPlugin* signalInfoPlugin() const { return m_signalInfoPlugin; }
    bool devicePresent() const override { return m_devicePresent; }
    bool isReachable() const { return m_isReachable; }
    IconLoaderProtocol* iconLoader() override;
    QString currentNetwork() const;
    void setupPostConnectSelector(const QByteArray& selector) { m_postConnectSel = selector; }
    bool terminateAfterDisconnect() const { return m_terminateAfterDisconnect; }
    corvilo::Clock& clock() const { return *m_clock; }

protected:
    // One start request to the daemon (the connect request makes at most two).
    virtual bool connectRequest(qxcvlmanager::QXConnection& connection);
    // The collaborators the core makes while starting up.
    virtual std::unique_ptr<QXGPSWindowController> createGPSWindowController();
    // Shows a help document with the desktop's viewer; a sheet says why when that fails.
    void openHelpDocument(const QString& document);
    // In editions with the update feature: the update framework with the product's key and
    // appcast, the device information for the service, and the first-start check.
    virtual void setUpSoftwareUpdate();
    // The update framework made at start-up (tests replace it).
    virtual std::unique_ptr<QXUpdateFramework> createUpdateFramework();
    void updateCheckFinished();
    // The user's switch for automatic update checks (Preferences > Update).
    static bool automaticUpdateChecksOn();
    // The GPS ports of the current device, for the process's one GPS data provider.
    static const std::shared_ptr<QXDeviceGpsPorts>& gpsPorts();
    virtual std::unique_ptr<CVLDeviceActionMachine> createActionMachine();
    virtual std::unique_ptr<QXSMSController> createSMSController();
    virtual std::unique_ptr<QXCVLDeviceController> createDeviceController();

    void setDevicePresent(bool present) { m_devicePresent = present; }
    void setCurrentDeviceInfo(const CVLDeviceInfoPtr& info) { m_currentDeviceInfo = info; }
    // Reaction to read network information; false ends the handling there.
    virtual bool networkInfoDidUpdate();

private:
    qxcvlmanager::QXConnection* currentConnection() const;
    QXDistributedNotificationCenter& distributedCenter();
    void connectFailed();
    void disconnectedEnding();
    void switchSurface(int surface, std::uint32_t type);
    void waitForKitPorts();
    void catchUpWithConnectionStatus(const QString& serviceId);
    void showReadyUnlessConnected();
    bool defaultProfileExists() const;
    std::shared_ptr<DeviceActionProtocol> createNetworkInfoAction();
    void switchTechnology(bool toAlternative);
    // Runs the event loop in short slices until done, at most `seconds` of the core's clock (then
    // logged).
    bool waitUntil(const std::function<bool()>& done, int seconds, const char* what);
    // The configurator has ended or could not start: back to the ready state with the profile,
    // or the application ends without one.
    void configuratorEnded();
    void beginPluginBroadcast(QXCVLPluginLocator::StatusMessage message, std::uint32_t type, QObject* sender);
    void stopPluginsNow();
    void killSupportInfoAgent();
    void launchSupportInfoAgent(const QStringList& arguments);
    void reply(bool quit);
    void setStatus(const QString& text);
    bool preference(const char* name) const;
    void networkInfoNotification(const QXNotification& notification);
    void checkSMSMemoryUsage(const QXNotification& notification);
    void shutDownSMS();

    QXCVLManagerEnvironment m_env;
    corvilo::Clock* m_clock;
    std::unique_ptr<QXCVLPluginLocator> m_pluginsLocator;
    QPointer<QObject> m_controllerObject;
    QXCVLController* m_controller = nullptr;
    int m_state = CVL_DISCONNECTED;
    qxcvlmanager::QXConnectionManager* m_connectionManager = nullptr;
    bool m_terminateAfterDisconnect = false;
    // Running initialisations of the device kit (0: none).
    std::uint64_t m_groundInitOperationID = 0;
    std::uint64_t m_groundInitGeneration = 0;
    // The kit reported the registration after the latest network information read began.
    bool m_registeredSinceRead = false;
    std::uint64_t m_connectInitOperationID = 0;
    int m_cvlType = -1;
    std::unique_ptr<QXDockIconManager> m_dockIconMgr;
    bool m_isUpdated = false;
    bool m_isInitialized = false;
    bool m_autoConnect = false;
    QByteArray m_postConnectSel;
    QByteArray m_postUpdateSel;
    bool m_isReachable = false;
    std::unique_ptr<QXCVLPluginsContainerManager> m_pluginsContainerManager;
    std::unique_ptr<corvilo::Timer> m_inactiveTimer;
    std::unique_ptr<corvilo::Timer> m_terminatorTimer;
    QString m_localizableTableName;
    bool m_terminateSilent = false;
    std::unique_ptr<QXUpdateFramework> m_updateFramework;
    std::unique_ptr<QXUpdateDeviceManager> m_updateDeviceManager;
    bool m_manualUpdateCheck = false;
    bool m_updateConditionPosted = false;
    qint64 m_timeStampSignalOk = -1;
    // When the ground init last reported the device registered (ms since the epoch).
    qint64 m_registeredAtMs = -1;
    std::unique_ptr<QXGPSWindowController> m_gpsWindowController;
    std::unique_ptr<QXSMSController> m_smsController;
    std::unique_ptr<NotifySMSWindow> m_smsNotifyWindow;
    QVariantMap m_networkInfo;
    bool m_devicePresent = false;
    std::unique_ptr<QXCVLDeviceController> m_deviceController;
    qxnetworker::QXCVLAbstractPlugin* m_signalInfoPlugin = nullptr;
    bool m_switchingNetwork = false;
    // The SIM card and profile for which the active configuration dialog was shown last.
    QString m_configDialogShownFor;
    bool m_configDialogPutOff = false;  // kept for when the main window is in front
    std::unique_ptr<CVLDeviceActionMachine> m_actionMachine;
    std::unique_ptr<IconLoaderProtocol> m_iconLoader;
    QString m_currentIMSI;
    std::unique_ptr<QXCVLSleepListener> m_sleepListener;
    std::unique_ptr<corvilo::Timer> m_wakeTimer;
    std::unique_ptr<corvilo::Timer> m_powerOffTimer;
    std::unique_ptr<corvilo::Timer> m_linkEndTimer;
    int m_linkEndPolls = 0;
    std::unique_ptr<corvilo::Timer> m_smsRetryTimer;
    int m_powerOffPolls = 0;
    bool m_poweringOff = false;  // switching the device off before the application ends
    CVLDeviceInfoPtr m_currentDeviceInfo;
    QXUSBDevicePtr m_currentDevice;
    bool m_observingReset = false;
    std::unique_ptr<QXCVLExternalCommService> m_service;
    QStringList m_ownedNames;
    bool m_observing = false;
    std::unique_ptr<corvilo::Timer> m_watchdogTimer;
    QString m_lastStatus;
    QString m_lastingStatus;
    quint64 m_statusEvents = 0;
    std::unique_ptr<QXNetBaseListener> m_pListenerBase;
    std::unique_ptr<QXNetBaseListener> m_pReachabilityListener;
    std::unique_ptr<QXDistributedNotificationCenter> m_distributedCenter;
    QStringList m_connectableProfiles;
    QPointer<QProcess> m_configurator;
    bool m_changeProfilePending = false;
    int m_disablingOperations = 0;
    std::unique_ptr<corvilo::Timer> m_changeProfileTimer;
    std::unique_ptr<corvilo::Timer> m_sessionTimer;
    SessionReading m_sessionReading;
    bool m_linkUp = false;           // a connected status came since the last disconnected one
    bool m_disconnectAsked = false;  // the core asked the link to stop
    std::unique_ptr<corvilo::Timer> m_configuratorWaitTimer;
    // The kit's operations may outlive the core: their listeners reach it through this gate,
    // which the core closes first thing when it goes.
    struct KitGate;
    std::shared_ptr<KitGate> m_kitGate;

public:
    // A kit listener that hands each event to handle on the main thread, in order; events that
    // come after the core has gone are dropped.
    qxgsm::QXGsmListener kitListener(std::function<void(QXCVLManager& core, int event, const QVariantList& values)> handle);
};

}  // namespace cvl
