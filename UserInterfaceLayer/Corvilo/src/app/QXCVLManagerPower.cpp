// The core's sleep and wake, the device's power-off before sleep and quit in application type 15,
// SMS start and stop with the SIM's message store, and the GPS receiver switch.
#include "QXCVLManager.h"

#include "device/QXSMSController.h"
#include "services/QXCVLSleepListener.h"
#include "windows/QXCVLController.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"

#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvl {
namespace {

// Switches the device off before sleep or quit in application type 15 and runs the SMS service
// alongside the device. For sleep, the plug-ins stop, the link ends, the port is locked and the
// device is asked to power off; timers watch for the link's and the port's end, so nothing blocks
// meanwhile. What comes next is passed along as a function and runs at the end of that chain. The
// flag m_poweringOff stays raised throughout and keeps updateApp from initialising the device
// again.
constexpr int kHalvikEdition = 15;
// With one poll per second in powerOffDevice this gives the 15 s limit.
constexpr int kPowerOffPolls = 15;
// A stopped link keeps the device's port until it has hung up: up to 10 s, polled every 100 ms.
constexpr int kLinkEndPollMs = 100;
constexpr int kLinkEndPolls = 100;
constexpr char kMailBoxState[] = "MailBoxState";
constexpr char kLastSMSCheck[] = "LastSMSCheck";
constexpr char kMemoryUsage[] = "profileDataMemoryUsage";

// Devices that keep running through sleep and quit.
struct KeptDevice {
    // Both identifiers of a pair lead to the same decision and the same log text.
    unsigned ids[2];
    const char* text;
};
constexpr KeptDevice kKeptDevices[] = {
    {{5113, 5119}, "Not powering off device for TR640/TR640g"},
    {{15329, 15330}, "Not powering off device for TR620/TR620g"},
};

// True while the device's node is there (the device has not gone yet).
bool portStillOpens(const QString& name)
{
    // A name without a node counts as gone, so the waiting ends at the first poll.
    const QString node = corvilo::paths::deviceNode(name);
    if (node.isEmpty())
        return false;
    // The node's presence, not an open: a port one of our engines holds refuses another open
    // (TIOCEXCL), and an open would disturb it.
    struct stat st {};
    return ::stat(QFile::encodeName(node).constData(), &st) == 0;
}

}  // namespace

// Connects the system's sleep signal with the core. In application type 15 a delay lock is held in
// advance, because it has to exist before sleep is announced to win time for the power-off.
void QXCVLManager::beginSleepListener()
{
    m_sleepListener = std::make_unique<QXCVLSleepListener>(m_env.systemBus, [this](bool sleeping) {
        if (sleeping) {
            cvlFinishOperationsThenSleep();
            if (getAppType() == kHalvikEdition)
                cvlDisconnectThenSleep();
        } else {
            cvlWaitThenAwake();
        }
    });
    // The device is switched off before the machine sleeps.
    if (getAppType() == kHalvikEdition)
        m_sleepListener->takeDelayLock();
}

void QXCVLManager::cvlFinishOperationsThenSleep() { stopPluginsNow(); }

// After waking, type 15 takes a new delay lock for the next sleep and runs the update cycle 5 s
// later, when the driver has had time to start. Other types do nothing here.
void QXCVLManager::cvlWaitThenAwake()
{
    if (getAppType() != kHalvikEdition)
        return;
    qInfo("HV Edition awakes and the driver needs time to start.");
    if (m_sleepListener)
        m_sleepListener->takeDelayLock();
    m_wakeTimer = m_clock->createTimer();
    m_wakeTimer->setCallback([this] { updateApp(); });
    m_wakeTimer->start(corvilo::Millis(5000), false);
}

void QXCVLManager::cvlDisconnectThenSleep()
{
    // Stopped first, so that the watchdog does not act on the link or device while both are being
    // shut down.
    stopWatchdog();
    cvlDisconnectAndPowerOFF([this] {
        // The lock goes before the quit, since statusWillChange with CVL_OP_QUIT ends the process
        // and nothing after it can be relied on.
        if (m_sleepListener)
            m_sleepListener->releaseDelayLock();
        statusWillChange(CVL_OP_QUIT, nullptr);
    });
}

// Ends the link if there is one, powers the device off and then calls the given function. If the
// link is already down it goes straight to the power-off, without taking the GSM lock.
void QXCVLManager::cvlDisconnectAndPowerOFF(std::function<void()> then)
{
    m_terminateSilent = true;
    // Must be raised before the link is stopped: the disconnected status that follows would
    // otherwise let updateApp start a new initialisation.
    m_poweringOff = true;
    if (m_state == CVL_DISCONNECTED)
        return powerOffDevice(std::move(then));
    _disconnectBeforeAndCloseWin();
    auto lockThenPowerOff = [this](std::function<void()> next) {
        qxcvlmanager::QXConnection* connection = m_connectionManager ? m_connectionManager->getConnection() : nullptr;
        // A failed lock is logged but does not stop the sequence, so that sleep is not held up by
        // it.
        if (!connection || !connection->acquireGsmLock(0.0, true))
            qWarning("Acquire GSM lock Error...");
        powerOffDevice(std::move(next));
    };
    if (m_state != CVL_DISCONNECTING)
        return lockThenPowerOff(std::move(then));
    // The daemon holds the port until the link has ended (it reports the disconnected status
    // then): the lock and the power-off wait for that, or give up after a while.
    m_linkEndPolls = 0;
    m_linkEndTimer = m_clock->createTimer();
    m_linkEndTimer->setCallback([this, lockThenPowerOff, then = std::move(then)]() mutable {
        ++m_linkEndPolls;
        // Goes on as soon as the state changes, or at the 100th poll. If the link ends after 250
        // ms, the third poll at 300 ms continues.
        if (m_state == CVL_DISCONNECTING && m_linkEndPolls < kLinkEndPolls)
            return;
        // Stopped before the continuation, which moves the stored function away and must therefore
        // run just once.
        m_linkEndTimer->stop();
        if (m_state == CVL_DISCONNECTING)
            qWarning("The link has not ended after %d s: switching the device off regardless",
                     kLinkEndPolls * kLinkEndPollMs / 1000);
        lockThenPowerOff(std::move(then));
    });
    m_linkEndTimer->start(corvilo::Millis(kLinkEndPollMs), true);
}

// Powers the device off at quit if no link is up, then quits. In any other state it returns
// without quitting, and the end of the application is left to the caller.
void QXCVLManager::cvlSendCFunOnQuitIfNotConnected()
{
    if (m_state != CVL_DISCONNECTED) {
        qInfo("cvlSendCFunOnQuitIfNotConnected 27  con4nected: no cfun");
        return;
    }
    stopWatchdog();
    qInfo("cvlSendCFunOnQuitIfNotConnected 27  state == CVL_DISCONNECTED");
    m_poweringOff = true;
    powerOffDevice([this] { statusWillChange(CVL_OP_QUIT, nullptr); });
}

// Looks the device up in the list of devices that keep running: 5119 gives false, an unlisted
// identifier gives true.
bool QXCVLManager::shouldPowerOff(unsigned deviceId) const
{
    for (const KeptDevice& kept : kKeptDevices)
        for (unsigned id : kept.ids)
            if (id == deviceId) {
                qInfo("%s", kept.text);
                return false;
            }
    return true;
}

// Asks the profile's device to switch off and calls the given function once its port has gone or
// the time is up. Where there is nothing to switch off, with no profile or a kept device, the
// function is called at once, so a caller waiting to sleep or quit still gets its turn.
void QXCVLManager::powerOffDevice(std::function<void()> then)
{
    // Accepts an empty function, so callers without a next step may pass none.
    auto finish = [then = std::move(then)] {
        if (then)
            then();
    };
    unsigned deviceId = 0;
    QString deviceName;
    try {
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        if (!profiles->isProfileExists())
            return finish();
        qxnetworker::QXCVLProfileHolder profile(profiles->open());
        deviceId = profile->getDeviceId();
        deviceName = profile->getDeviceName();
    } catch (...) {
        return finish();  // no profile store
    }
    qInfo("Sleep called with DeviceID: %i", int(deviceId));
    qInfo("cvlSendCFunOnQuitIfNotConnected id = %d", int(deviceId));
    if (!shouldPowerOff(deviceId))
        return finish();
    qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
    // A refused request is logged and the wait runs all the same; its limit ends it even if the
    // port stays.
    if (!kit.startPowerOffDeviceEx(int(deviceId), deviceName, {}, this))
        qWarning("The device could not be asked to switch off");
    // Up to 15 s for the device's port to go.
    m_powerOffPolls = 0;
    m_powerOffTimer = m_clock->createTimer();
    m_powerOffTimer->setCallback([this, deviceName, finish] {
        ++m_powerOffPolls;
        // If the node has vanished by the third poll, the sequence goes on after about 3 s; if it
        // stays, the 15th poll ends the waiting.
        if (!portStillOpens(deviceName) || m_powerOffPolls >= kPowerOffPolls) {
            m_powerOffTimer->stop();
            finish();
        }
    });
    m_powerOffTimer->start(corvilo::Millis(1000), true);
}

// Starts the SMS service once a device, a controller and a profile are there; if one is missing,
// it leaves everything as it is. updateApp calls it in each cycle that finds an IMSI.
void QXCVLManager::startSMS()
{
    if (!m_devicePresent || !m_smsController)
        return;
    try {
        if (!qxnetworker::QXCVLProfilesManager::getInstance()->isProfileExists())
            return;
    } catch (...) {
        return;
    }
    m_smsController->startUp();
    // Reading and clearing in one step makes this a one-time request: later cycles do not open the
    // window again.
    if (g_openSMSWindowAtStart.exchange(false))
        m_smsController->showSMSWindow();
    if (m_controller)
        m_controller->enableSMS();
    QXCVLMenuManager::getInstance().enableSMS();
    QXNotificationCenter::defaultCenter().post(QStringLiteral("CheckMemoryUsage"), m_smsController.get());
}

// Locks the SMS controls, stores a started controller's data and resets the mailbox display.
void QXCVLManager::stopSMS()
{
    if (m_controller)
        m_controller->disableSMS();
    QXCVLMenuManager::getInstance().disableSMS();
    // A controller that never started has nothing to store.
    if (m_smsController && m_smsController->isStarted())
        m_smsController->shutDown();
    // updateApp chooses between start and stop by this value; left in place, it would start the
    // service again for a SIM that may be gone.
    m_currentIMSI.clear();
    QXNotificationCenter::defaultCenter().post(QLatin1String(kMailBoxState), nullptr, {{"state", QString()}});
}

// Asks for the SIM's message memory, but not again within 5 s. With a last check at second 100, a
// call at 105 is skipped and one at 106 goes through. A missing or unreadable time counts as no
// check.
void QXCVLManager::checkSMSMemoryUsage(const QXNotification&)
{
    if (!m_currentDeviceInfo)
        return;
    const qint64 now = m_clock->now().toSecsSinceEpoch();
    bool ok = false;
    const qint64 last = m_currentDeviceInfo->value(kLastSMSCheck).toString().toLongLong(&ok);
    if (ok && now - last <= 5)
        return;
    // Noted before the request, so that calls arriving while it runs are already held back.
    m_currentDeviceInfo->setValue(kLastSMSCheck, QString::number(now));
    if (m_deviceController)
        m_deviceController->memoryUsageForDevice(m_currentDeviceInfo);
}

// Turns the usage stored with the device into a mailbox state: 20 of 20 gives "full", 12 of 20
// gives "new" if unread messages exist and an empty state otherwise. If either number is missing,
// another attempt follows after 5 s.
void QXCVLManager::memoryUsageForDevice(const CVLDeviceInfoPtr& device)
{
    const QVariantMap usage = device ? device->value(kMemoryUsage).toMap() : QVariantMap();
    if (usage.contains(QStringLiteral("max")) && usage.contains(QStringLiteral("used"))) {
        QString state;
        if (usage.value(QStringLiteral("max")) == usage.value(QStringLiteral("used")))
            state = QStringLiteral("full");
        else if (m_smsController && m_smsController->unreadMessagesInInbox() > 0)
            state = QStringLiteral("new");
        QXNotificationCenter::defaultCenter().post(QLatin1String(kMailBoxState), nullptr, {{"state", state}});
        return;
    }
    m_smsRetryTimer = m_clock->createTimer();
    m_smsRetryTimer->setCallback([this] { retryCheckSMSMemoryUsage(); });
    m_smsRetryTimer->start(corvilo::Millis(5000), false);
}

// Resets the device before asking again. Without a device it simply returns, which ends the chain
// of attempts.
void QXCVLManager::retryCheckSMSMemoryUsage()
{
    if (!m_devicePresent)
        return;
    resetDevice(0, true);
    if (m_deviceController && m_currentDeviceInfo)
        m_deviceController->memoryUsageForDevice(m_currentDeviceInfo);
}

// Sends "AT*E2GPSCTL=1,1,0" to switch on and "AT*E2GPSCTL=0,1,0" to switch off. It goes through
// doCommand, so without a device it has no effect.
void QXCVLManager::enableGPS(bool enable)
{
    doCommand(QString::asprintf("AT*E2GPSCTL=%d,1,0", enable ? 1 : 0));
}

}  // namespace cvl
