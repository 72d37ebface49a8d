// The core and the device: its presence, the update cycle, the ground initialisation and the
// kit's events, and the device's collaborators (action machine, SMS, GPS, device controller).
#include "QXCVLManager.h"
#include "QXCVLManagerHelpers.h"

#include "device/CVLDeviceActionMachine.h"
#include "device/CVLSMSController.h"
#include "device/QXCVLDeviceController.h"
#include "device/QXSMSController.h"
#include "hooks/QXCVLHooksFactory.h"
#include "windows/QXCVLController.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXConnProfileRecognition.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>

#include <atomic>

namespace cvl {
namespace {

using managerhelpers::describe;

}  // namespace

namespace {
// Carries the device from its arrival to a ready or connected state. An arriving device is
// recorded and reset; the reset's notification leads into updateApp, which prepares the connection
// manager and starts the ground initialisation. The kit's events are queued onto the core, checked
// against the initialisation's generation and turned into status texts, state changes and sheets.
// When the device leaves, the handles and the generation are what end running initialisations, and
// the link, SMS and plug-ins are stopped. The mark below is raised by event 20, lowered when an
// operation starts, and keeps the network error sheet from appearing during termination.
std::atomic<bool> g_terminatedMark{false};

}  // namespace

// Filters the ground initialisation's events by the generation their listener was created with.
// Events are queued, so some can arrive after endGroundInit has already closed their run. With a
// listener of generation 4 and a current generation of 5, a late failure is dropped instead of
// disturbing the newer run.
void QXCVLManager::groundInitEvent(std::uint64_t generation, int event, const QVariant& param)
{
    if (generation == m_groundInitGeneration) {
        gsmInitDeviceStatusChanged(event, param);
        return;
    }
    // An outdated run may report its handle after it was ended, when endGroundInit knew just the
    // placeholder. This is the first moment it can be terminated; without it the kit would go on
    // with an operation the core no longer tracks.
    if (event == qxgsm::QXGsmEventOperationStarted) {
        qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
        kit.terminateOperation(param.toULongLong());
    }
}

// Ends the current ground initialisation from the core's side, whether or not its handle has
// arrived. Does nothing when none is recorded, so callers need not check first.
void QXCVLManager::endGroundInit()
{
    if (!m_groundInitOperationID)
        return;
    // A handle above 1 is the kit's; 1 is the placeholder of a start whose handle is still to come.
    if (m_groundInitOperationID > 1) {
        qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
        kit.terminateOperation(m_groundInitOperationID);
    }
    // From here on, events already queued for the ended run no longer match and groundInitEvent
    // keeps them away from the state.
    ++m_groundInitGeneration;
    // Zero is what updateApp tests before it starts an initialisation; a leftover value would
    // block the next start.
    m_groundInitOperationID = 0;
    if (m_state == CVL_GROUND_INIT)
        m_state = CVL_DISCONNECTED;
}

// Wraps a handler so that the kit can call it from any thread. The listener holds the shared gate
// rather than the core itself, so a late call finds a null core and does nothing. The handler runs
// later in the core's own thread, with a copy of the values.
qxgsm::QXGsmListener QXCVLManager::kitListener(
    std::function<void(QXCVLManager& core, int event, const QVariantList& values)> handle)
{
    return [gate = m_kitGate, handle = std::move(handle)](qxgsm::QXGsmStatusEvents event, void*,
                                                          const QVariantList& values) {
        // Held over both the check and the posting, so that a core withdrawn from the gate under
        // the same mutex cannot vanish between the two.
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (QXCVLManager* core = gate->core)
            QMetaObject::invokeMethod(core, [core, handle, event, values] { handle(*core, int(event), values); },
                                      Qt::QueuedConnection);
    };
}

bool QXCVLManager::terminatedMark() { return g_terminatedMark; }

// Takes in an arriving device unless one is already present. The update cycle is not run directly:
// the waiting reset below leads to deviceStatusChanged once its notification arrives.
void QXCVLManager::noteDeviceBecameAvailable2(const CVLDeviceInfoPtr& info)
{
    if (!info || m_devicePresent)
        return;
    // A sheet that blamed the profile while no device was there has no cause any more.
    QXCVLSheetsManager::getInstance().dismissSheetsOfType(1);
    // The device fields must be set before resetDevice: it hands over m_currentDeviceInfo and
    // derives the technology from m_currentDevice.
    m_currentDeviceInfo = info;
    m_devicePresent = true;
    m_currentDevice = info->device;
    gpsPorts()->setDevice(m_currentDevice);
    recordDeviceIdentity(info);
    resetDevice(-1, true);
    if (m_currentDevice && m_connectionManager)
        setStatus(m_currentDevice->getDisplayName(m_connectionManager->kit()));
}

// Copies the device's revision and model into the opened profile, provided the profile belongs to
// this device. Without a device or a profile nothing is written.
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
        // A profile for another device must keep its own data, so the identifiers have to match
        // before anything is stored.
        if (std::uint32_t(info->device->tessaroID()) != p->getDeviceId())
            return;
        // The revision follows the device: a changed, non-empty value replaces the stored one, and
        // an equal value causes no write.
        if (!revision.isEmpty() && p->getRevision() != revision)
            p->setRevision(revision);
        // The model fills an empty name but does not replace one that is already there.
        if (!model.isEmpty() && p->getModemName().isEmpty())
            p->setModemName(model);
    } catch (...) {
        // The identity is an extra: a failing profile store is logged, and the device's arrival
        // goes on with the reset.
        qWarning().noquote() << QStringLiteral("QXCVLManager: the device's revision is not kept in its profile");
    }
}

// Undoes the arrival. A report about a device other than the recorded one is ignored, so a second
// device being unplugged does not end the work with the first.
void QXCVLManager::noteDeviceBecameMissing2(const QXUSBDevicePtr& device)
{
    if (!device || !m_currentDeviceInfo || m_currentDeviceInfo->device != device)
        return;
    // Decided before the fields are cleared, because isCurrentDevice compares with
    // m_currentDevice.
    const bool current = isCurrentDevice(device);
    m_currentDeviceInfo.reset();
    m_devicePresent = false;
    if (current) {
        m_currentDevice.reset();
        gpsPorts()->setDevice(nullptr);
        // Nothing is to be updated without the device.
        QXCVLSheetsManager::getInstance().dismissSheetsOfType(1);
        // The gone device's initialisations end with it: when it comes back it starts anew.
        endGroundInit();
        // The connection's own initialisation has a separate handle, which endGroundInit does not
        // touch.
        if (m_connectInitOperationID) {
            qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
            kit.terminateOperation(m_connectInitOperationID);
            m_connectInitOperationID = 0;
        }
        // m_currentDevice is null by now, so this takes the branch that disconnects and shuts the
        // services down.
        deviceStatusChanged();
    }
}

// Tells whether the device is the one in use and fits the profile. The pointer must match first; a
// device that has an Ethernet interface must also be named by the profile, as its device or as its
// monitor device.
bool QXCVLManager::isCurrentDevice(const QXUSBDevicePtr& device) const
{
    if (!device || device != m_currentDevice)
        return false;
    const QString itf = device->ethernetInterfaceName();
    // Without an interface name there is nothing to compare with the profile, so the pointer match
    // is enough.
    if (itf.isEmpty())
        return true;
    try {
        qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
        return itf == p->getDeviceName() || itf == p->getMonitorDeviceName();
    } catch (...) {
        // An unreadable profile cannot confirm the interface, so the device does not count as
        // current.
        return false;
    }
}

// Derives the technology for a reset from the profile's protocol text. UMTS or HSDPA counts as 3G,
// GPRS or EDGE as 2G. "UMTS" alone gives "3G", while a text with both "GPRS" and "UMTS" gives
// "Auto". A missing device, a profile for another device or an exception also gives "Auto".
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

// Asks the device controller for a reset and, if wait is set, arranges what follows it. The first
// parameter is not used. The observer is registered before the request, so a notification sent
// during the request is not missed.
void QXCVLManager::resetDevice(int, bool wait)
{
    const QString technology = resetTechnology();
    // The flag keeps overlapping waiting resets from registering twice, and its address serves as
    // the observer's key. Two requests before the notification therefore lead to one continuation.
    if (wait && !m_observingReset) {
        m_observingReset = true;
        QXNotificationCenter::defaultCenter().addObserver(
            &m_observingReset, QLatin1String(kDeviceResetNotification), nullptr, [this](const QXNotification&) {
                // The observer serves one notification: it is removed and the flag lowered before
                // the continuation, which may itself ask for another waiting reset.
                QXNotificationCenter::defaultCenter().removeObserver(&m_observingReset);
                m_observingReset = false;
                // During configuration the reset was a step of the configurator, which goes on
                // from here in place of the normal update cycle.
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

// Brings the core in line with m_currentDevice. With a device it runs the update cycle and the
// watchdog; without one it winds down the link, SMS and plug-ins and locks the controls.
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
        // An open link is closed first, and the wait lets the disconnected state arrive before SMS
        // and the plug-ins are stopped.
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
        // Changing the profile needs the device.
        if (m_controller && m_state != CVL_CONFIGURING)
            m_controller->disableConfig();
        // A running configuration keeps its state and status text; its end sets CVL_DISCONNECTED
        // in statusDidChange.
        if (m_state != CVL_CONFIGURING) {
            setStatus(L("No device present."));
            m_state = CVL_DISCONNECTED;
        }
    }
    QXCVLMenuManager::getInstance().updateMainMenu();
    if (m_controller)
        m_controller->updateToolbar();
}

// Tells whether a failure is explained by the device's ports having gone. The failure events use
// it to leave out their error sheets, since an unplugged device is no network or SIM error.
bool QXCVLManager::devicePortsGone()
{
    if (!m_deviceController)
        return false;
    // The watch may not have looked yet: the failure may be the first sign.
    if (m_currentDeviceInfo && !m_deviceController->portsPresent(m_currentDeviceInfo))
        m_deviceController->checkPorts();
    // m_devicePresent is read after checkPorts, so that a loss noticed by that check already
    // counts.
    return !m_devicePresent && m_deviceController->hasDeviceWithPortsLost();
}

// Runs the update cycle: prepare the connection manager, then take over an existing connection or
// start the ground initialisation, and finally refresh menus and SMS. It is called from many
// places and may be repeated; the state and the recorded handle keep a repeat from starting a
// second initialisation.
void QXCVLManager::updateApp()
{
    // The device is being switched off before the application ends: the stopped link's status
    // must not initialise it again.
    if (m_poweringOff)
        return;
    // An open dialog or sheet holds the cycle back, so that no new initialisation or further sheet
    // starts behind a question to the user.
    const bool modal = QApplication::activeModalWidget() != nullptr || QXCVLSheetsManager::getInstance().currentSheet();
    if (m_state == CVL_DISCONNECTED && !modal && m_connectionManager) {
        if (m_pluginsLocator)
            m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::disable, true);
        try {
            const int init = m_connectionManager->init(
                [this](int request, int*, void*) { return connectionManagerAskFor(request); }, this);
            if (init == qxcvlmanager::QXConnectionManager::DeviceNotReady) {
                // No device attached: nothing to blame on the profile; the device's arrival
                // runs the cycle again.
                if (!m_devicePresent) {
                    setStatus(L("No device present."));
                    return;
                }
                // Another stored profile may name a device that is attached.
                auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
                // Remembered before the recognition, which may change the default profile; the
                // comparison below needs the old name.
                const QString notReady = profiles->copyDefaultProfileName();
                auto recognition = qxnetworker::QXConnProfileRecognition::profileRecognition(m_connectionManager->kit());
                int recognized = recognition->recognizeProfileByCurrentDevices();
                // The profile that was not ready found again (its device is attached but not
                // ready): running the cycle once more would only come back here.
                if (recognized == qxnetworker::QXConnProfileRecognition::kDefaultSet
                    && profiles->copyDefaultProfileName() == notReady)
                    recognized = qxnetworker::QXConnProfileRecognition::kNoProfileForDevices;
                switch (recognized) {
                case qxnetworker::QXConnProfileRecognition::kDefaultSet:
                    // The default is now a different profile, so the cycle runs again with it.
                    updateApp();
                    break;
                case qxnetworker::QXConnProfileRecognition::kDifferentDevices:
                    // The candidates are stored before the window opens, so that the choice can be
                    // made among them.
                    m_connectableProfiles = recognition->copyRecognizedProfiles();
                    showSelectProfileModalWindow();
                    break;
                default:
                    QXCVLSheetsManager::getInstance().sheetProfileNotConnectableQuit("_cvlTerminate", "_profileUpdate");
                    break;
                }
                return;
            }
            // The manager is still waiting for something, so the rest of the cycle, menus and SMS
            // included, is left to a later run.
            if (init == qxcvlmanager::QXConnectionManager::Waiting)
                return;
        } catch (int) {
            // An int is thrown for profile errors; its text comes from the profiles manager, not
            // from the exception.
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
        // Any non-zero value means a link exists that the core takes over by listening to it. The
        // value 2 additionally sets the status at once and enables the connect control.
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
            // A recorded handle, or its placeholder, means that an initialisation is under way or
            // waiting to be continued.
            if (!m_groundInitOperationID) {
                // The real handle arrives later with event 16. Until then the 1 blocks a second
                // start, and endGroundInit knows not to pass it to the kit.
                m_groundInitOperationID = 1;
                // The listener keeps this number by value, so that its events can be told from
                // those of a later run.
                const std::uint64_t generation = ++m_groundInitGeneration;
                const auto groundInitEvent = [generation](QXCVLManager& core, int event, const QVariantList& values) {
                    core.groundInitEvent(generation, event, values.isEmpty() ? QVariant(0) : values.first());
                };
                if (connection->startGroundInit(kitListener(groundInitEvent), this) == 0) {
                    if (m_controller)
                        m_controller->startProgress();
                    // Leaving CVL_DISCONNECTED keeps a repeated updateApp out of the whole
                    // connection part above.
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
    // The IMSI decides about SMS: without a known SIM identity the service is stopped rather than
    // started.
    if (!m_currentIMSI.isEmpty())
        startSMS();
    else
        stopSMS();
}

// Shows the search status with the network kinds named in the profile. "GPRS" together with "UMTS"
// gives "2G/3G", "UMTS" alone gives "3G". It keeps quiet during configuration.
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

// Passes an AT command to the current device; without a device or controller the command is
// dropped silently.
void QXCVLManager::doCommand(const QString& atCommand)
{
    if (m_deviceController && m_currentDeviceInfo)
        m_deviceController->command(atCommand, m_currentDeviceInfo);
}

// Turns the ground initialisation's events into state, status text and follow-up work. It is
// reached through groundInitEvent, which has already removed events of ended runs. Events 7 and 10
// finish the run successfully, 11, 12 and 18 report failures, and 16 delivers the handle.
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
        // Deferred to the next turn of the event loop, so that the watchdog sees the registration
        // after this event has been fully handled.
        QTimer::singleShot(0, this, [this] { watchdogCallback(); });
        break;
    case 6:
        if (m_controller)
            m_controller->stopProgress();
        checkNetwork();
        break;
    case 7:
    case 10:
        // The run is over: with the handle at zero, endGroundInit has nothing to terminate and
        // updateApp may start another.
        m_groundInitOperationID = 0;
        m_state = CVL_DISCONNECTED;
        if (m_controller)
            m_controller->stopProgress();
        setStatus(L("Ready"));
        statusDidChange(CVL_OP_DEVICE_INIT, nullptr);
        // Queued, so that the plug-ins update after the rest of this event has been handled.
        QMetaObject::invokeMethod(this, [this] { updatePlugins(); }, Qt::QueuedConnection);
        doCommand(QStringLiteral("at+cgsms=3"));
        // Connects automatically by preference or by a request kept in m_autoConnect, but not
        // while another action waits in m_postUpdateSel. The kept request is used up here.
        if ((preference("AutomaticalyConnect") || m_autoConnect) && m_postUpdateSel.isEmpty()) {
            m_autoConnect = false;
            m_postUpdateSel = QByteArrayLiteral("process");
            // The kept request is carried out by this run: a later ready state must not connect
            // again (after a disconnect by the user, say).
            QMetaObject::invokeMethod(this, [this] {
                // Cleared only if it is still this request; another action stored in the meantime
                // stays.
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
        // The handle is kept after the timeout, so that _continueGroundInit can carry on with the
        // same run if the user chooses to wait.
        sheets.sheetGroudInitTimeoutQuit("_cvlTerminate", "_profileUpdate", "_continueGroundInit");
        break;
    case 12:
    case 18:
        if (m_controller)
            m_controller->stopProgress();
        if (devicePortsGone())
            break;
        setStatus(L(event == 12 ? "Undefined error" : "SIM not found"));
        // Event 20 has begun the application's end, so a failure that follows it must not open a
        // sheet.
        if (!g_terminatedMark)
            sheets.sheetGsmNetworkErrorQuit("_cvlTerminate", "_startGroundInitAgain", "_profileUpdate");
        break;
    case 14:
        setStatus(L("Accessing SIM Card..."));
        if (m_controller)
            m_controller->disableConfig();
        break;
    case 16:
        // Replaces the placeholder 1 with the kit's handle, which makes the run terminable through
        // endGroundInit.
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
        // Raised before the termination is requested, so that failures reported while it proceeds
        // are already covered.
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

// Handles the events of the initialisation made for a connection, tracked by
// m_connectInitOperationID. Success leads straight into connecting; failure offers to quit, to
// start again or to change the profile.
void QXCVLManager::gsmOperationStatusChanged(int event, const QVariantList& params)
{
    switch (event) {
    case 7:
        // The operation has ended: nothing is left to terminate at quit.
        m_connectInitOperationID = 0;
        setStatus(L("Initialization is finished"));
        if (m_controller)
            m_controller->stopProgress();
        // The initialisation has ended, so the state goes back to disconnected before connect
        // starts its own transition.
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
        // An empty list yields an invalid QVariant and so 0, which means that no operation is
        // recorded.
        m_connectInitOperationID = params.value(0).toULongLong();
        break;
    default:
        break;
    }
}

// Carries on after a timeout by letting the existing run continue, rather than starting the device
// from the beginning.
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

// Ends the initialisation and stops the plug-ins before the configurator opens, so that neither
// works with the device while its profile is being changed.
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

// Passes network information on to the core's thread. The content is copied into the queued call,
// because the notification is just a reference that need not outlive this function.
void QXCVLManager::networkInfoNotification(const QXNotification& notification)
{
    QMetaObject::invokeMethod(this, [this, info = notification.userInfo] { updateNetworkInfo(info); },
                              Qt::QueuedConnection);
}

// Created at first use and shared by the core and the GPS windows. noteDeviceBecameAvailable2 and
// noteDeviceBecameMissing2 change the device inside this one object, so a window that is already
// open works with the same ports.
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

// Builds the controller with the core's clock, and with the connection manager's kit if there is
// one. Otherwise the environment's kit keeps its default, so the manager should exist before this
// is called.
std::unique_ptr<QXCVLDeviceController> QXCVLManager::createDeviceController()
{
    QXCVLDeviceControllerEnvironment environment;
    environment.clock = m_clock;
    if (m_connectionManager)
        environment.kit = &m_connectionManager->kit();
    return std::make_unique<QXCVLDeviceController>(std::move(environment));
}

}  // namespace cvl
