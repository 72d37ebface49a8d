// The network watchdog, the reaction to fresh network information and the switch between 2G and
// 3G (a copy of the profile with the other technology and the radio mode rewritten in its core
// initialisation string).
#include "QXCVLManager.h"

#include "core/QXCVLStrings.h"
#include "device/CVLDeviceActionMachine.h"
#include "device/NetworkInfoAction.h"
#include "hooks/QXCVLHooksFactory.h"
#include "windows/QXCVLController.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXConnProfileRecognition.h"
#include "corvilo/clock.h"

#include <QDebug>
#include <QTimer>

namespace cvl {
namespace {

// Both lists name 2G and 3G technologies, so is2GOnly() and is3GOnly() are false for them. That is
// how rewriteRadioMode() and alternateTechnology() recognise the automatic mode.
constexpr char kAutomaticHSUPA[] = "HSPA/UMTS/EDGE/GPRS";
constexpr char kAutomatic[] = "HSDPA/UMTS/EDGE/GPRS";
constexpr int kNetworkInfoAborted = 704516;

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    // The search is case-sensitive and matches parts of words. "HSDPA" does not contain "HSPA",
    // which is why callers list both.
    for (const char* w : words) {
        if (text.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

QString replaceIgnoringCase(QString text, const char* from, const char* to)
{
    return text.replace(QLatin1String(from), QLatin1String(to), Qt::CaseInsensitive);
}

// Runs work once from the event loop, after `ms`.
void later(QObject* context, int ms, std::function<void()> work)
{
    // The timer is bound to the context object, so the work is dropped if that object is destroyed
    // first. This keeps lambdas that capture the manager from running after its end.
    QTimer::singleShot(ms, context, std::move(work));
}

}  // namespace

// "EDGE/GPRS" is 2G only, while "HSDPA/UMTS/EDGE/GPRS" is not, because it names 3G as well. An
// empty text is neither 2G only nor 3G only.
bool QXCVLManager::is2GOnly(const QString& technology)
{
    return containsAny(technology, {"GPRS", "EDGE"}) && !containsAny(technology, {"UMTS", "HSPA", "HSDPA"});
}

bool QXCVLManager::is3GOnly(const QString& technology)
{
    return containsAny(technology, {"UMTS", "HSPA", "HSDPA"}) && !containsAny(technology, {"GPRS", "EDGE"});
}

// Sets the cfun value to 6 for a 3G-only target, 5 for a 2G-only one and 1 for anything else. For
// "EDGE/GPRS", "AT+CFUN=1" becomes "AT+cfun=5": the search ignores case and the replacement is in
// lower case. A string without one of these settings comes back unchanged.
QString QXCVLManager::rewriteRadioMode(const QString& initString, const QString& target)
{
    if (is3GOnly(target))
        return replaceIgnoringCase(replaceIgnoringCase(initString, "cfun=5", "cfun=6"), "cfun=1", "cfun=6");
    if (is2GOnly(target))
        return replaceIgnoringCase(replaceIgnoringCase(initString, "cfun=6", "cfun=5"), "cfun=1", "cfun=5");
    return replaceIgnoringCase(replaceIgnoringCase(initString, "cfun=5", "cfun=1"), "cfun=6", "cfun=1");
}

// Judges by the device ID stored in the default profile, not by the device attached at the moment.
// A missing or unreadable profile counts as not capable.
bool QXCVLManager::deviceCanDoHSUPA() const
{
    try {
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        if (!profiles->isProfileExists())
            return false;
        qxnetworker::QXCVLProfileHolder p(profiles->open());
        const std::uint32_t id = p->getDeviceId();
        return id == 5113 || id == 5119 || id == 15329 || id == 15330;
    } catch (...) {
        return false;
    }
}

QString QXCVLManager::getTechnology() const
{
    try {
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        // An existing profile's protocol is returned as it stands, even when empty. The automatic
        // list below is reached when there is no profile or reading it throws.
        if (profiles->isProfileExists()) {
            qxnetworker::QXCVLProfileHolder p(profiles->open());
            return p->getProtocol();
        }
    } catch (...) {
    }
    return QLatin1String(deviceCanDoHSUPA() ? kAutomaticHSUPA : kAutomatic);
}

QString QXCVLManager::alternateTechnology() const
{
    const QString current = getTechnology();
    if (is3GOnly(current))
        return QStringLiteral("EDGE/GPRS");
    if (is2GOnly(current))
        return deviceCanDoHSUPA() ? QStringLiteral("HSPA/UMTS") : QStringLiteral("HSDPA/UMTS");
    // The null string means that there is nothing to switch to, as in automatic mode.
    // checkNetwork() tests for it with isNull().
    return QString();
}

void QXCVLManager::startWatchdog()
{
    // A running watchdog is left alone, so a repeated call neither adds a second timer nor moves
    // the time stamp.
    if (m_watchdogTimer)
        return;
    // The stamp has to be set before the first check: checkNetwork() measures the loss of
    // registration from it, and an old value could use up the timeout at once.
    m_timeStampSignalOk = m_clock->now().toSecsSinceEpoch();
    m_watchdogTimer = m_clock->createTimer();
    m_watchdogTimer->setCallback([this] { watchdogCallback(); });
    m_watchdogTimer->start(corvilo::Millis(15000), true);
    // The first check is made now instead of after the first 15 seconds.
    watchdogCallback();
}

void QXCVLManager::stopWatchdog()
{
    if (m_watchdogTimer) {
        m_watchdogTimer->stop();
        m_watchdogTimer.reset();
    }
    if (!m_actionMachine)
        return;
    // The machine is searched afresh on each pass because ending an action is expected to remove
    // it. Finding the same action again ends the loop, which would otherwise spin forever.
    while (std::shared_ptr<DeviceActionProtocol> action = m_actionMachine->findFirst(QStringLiteral("NetworkInfoAction"))) {
        action->endAction(kNetworkInfoAborted);
        if (m_actionMachine->findFirst(QStringLiteral("NetworkInfoAction")) == action)
            break;  // the action did not leave the machine
    }
}

bool QXCVLManager::defaultProfileExists() const
{
    try {
        return qxnetworker::QXCVLProfilesManager::getInstance()->isProfileExists();
    } catch (...) {
        return false;
    }
}

void QXCVLManager::watchdogCallback()
{
    // A new read is added when the state allows it, a default profile exists and no earlier read
    // is still in the machine, so reads do not pile up. checkNetwork() runs on each tick
    // regardless, so the timeout also advances while a read is stuck.
    if ((m_state == CVL_CONNECTED || m_state == CVL_DISCONNECTED || m_state == CVL_GROUND_INIT) && m_actionMachine
        && defaultProfileExists() && !m_actionMachine->findFirst(QStringLiteral("NetworkInfoAction")))
        m_actionMachine->addAction(createNetworkInfoAction());
    checkNetwork();
}

std::shared_ptr<DeviceActionProtocol> QXCVLManager::createNetworkInfoAction()
{
    // The callbacks capture this manager, so it must outlive the action that holds them.
    NetworkInfoEnvironment environment;
    if (m_connectionManager)
        environment.kit = &m_connectionManager->kit();
    environment.isConnected = [this] { return isConnected(); };
    environment.startProgress = [this] {
        // A read begins: what it finds is newer than the kit's last registration report.
        m_registeredSinceRead = false;
        if (m_controller)
            m_controller->startProgress();
    };
    environment.stopProgress = [this] {
        if (m_controller)
            m_controller->stopProgress();
    };
    environment.setStatus = [this](const QString& text) { setStatus(text); };
    return NetworkInfoAction::create(std::move(environment));
}

void QXCVLManager::checkNetwork()
{
    // A missing status becomes -1 to keep it apart from a reported 0. A plain toInt() would give 0
    // for both and raise the error dialog without any waiting.
    const int status = m_networkInfo.contains(QLatin1String(qxgsm::netinfo::NetworkStatus))
                           ? m_networkInfo.value(QLatin1String(qxgsm::netinfo::NetworkStatus)).toInt()
                           : -1;
    const int mode = m_networkInfo.contains(QLatin1String(qxgsm::netinfo::DeviceMode))
                         ? m_networkInfo.value(QLatin1String(qxgsm::netinfo::DeviceMode)).toInt()
                         : -1;
    const bool hasOperator = !m_networkInfo.value(QLatin1String(qxgsm::netinfo::OperatorID)).toString().isEmpty();
    const qint64 now = m_clock->now().toSecsSinceEpoch();

    // During a switch, an open sheet or configuration, the stamp moves along with the clock. The
    // time spent there does not count as lost registration, and the full timeout starts again
    // afterwards.
    if (m_switchingNetwork || QXCVLSheetsManager::getInstance().isShowingAlert() || m_state == CVL_CONFIGURING) {
        m_timeStampSignalOk = now;
        return;
    }
    // Status 1 or 5 counts as registered only together with an operator ID. Without one, the code
    // goes on to the timeout below.
    if ((status == 1 || status == 5) && hasOperator) {
        m_timeStampSignalOk = now;
        return;
    }
    QXCVLSheetsManager& sheets = QXCVLSheetsManager::getInstance();
    // These two values lead to a dialog at once, without waiting for the timeout. The other
    // unregistered cases, including a missing status, get the grace period.
    if (status == 0 || status == 3) {
        beforeErrorDialog();
        if (mode == 1) {
            m_switchingNetwork = true;
            sheets.sheetManualNetworkNotFoundErrorQuit("_cancel", "_selectAutomaticNetworkSearch", "_profileUpdate");
        } else {
            sheets.sheetGsmNetworkErrorQuit("_cvlTerminate", "_startGroundInitAgain", "_profileUpdate");
        }
        return;
    }
    // With a stamp of 1000 and a timeout of 60 seconds, a check at 1045 returns and one at 1060
    // goes on.
    if (now < m_timeStampSignalOk + getCVLNetworkTimeout())
        return;
    qWarning("registration lost for %d secs. BAD.", int(now - m_timeStampSignalOk));
    // Set before a sheet is shown so that the following ticks return early and do not start a
    // second reaction. _cancel(), switchTechnology() and setNetworkFinished() clear it again.
    m_switchingNetwork = true;
    beforeErrorDialog();
    if (mode == 1) {
        sheets.sheetManualNetworkNotFoundErrorQuit("_cancel", "_selectAutomaticNetworkSearch", "_profileUpdate");
        return;
    }
    // The order decides the reaction. A profile limited to 2G or 3G is offered the other one;
    // without an alternative, a status that was never reported leads to the error sheet; a
    // reported one selects the automatic mode without asking.
    const QString alternative = alternateTechnology();
    if (!alternative.isNull()) {
        sheets.sheetNetworkLost("_cancel", "_selectAuto", "_switchTo", getTechnology(), alternative);
    } else if (status == -1) {
        sheets.sheetGsmNetworkErrorQuit("_cvlTerminate", "_startGroundInitAgain", "_profileUpdate");
    } else {
        qWarning().noquote() << QStringLiteral("QXCVLManager.checkNetwork: already in %1").arg(getTechnology());
        _selectAuto();
    }
}

void QXCVLManager::beforeErrorDialog()
{
    // Pending operations are ended first, then the manager is told that the device is gone, and
    // after that connecting is disabled and the plugins are stopped, all before the caller puts up
    // its sheet.
    stopPendingOperations();
    statusDidChange(CVL_OP_DEVICE_GONE, nullptr);
    if (m_controller)
        m_controller->disableConnect();
    stopPluginsNow();
}

void QXCVLManager::stopPendingOperations()
{
    qxcvlmanager::QXConnection* connection = m_connectionManager ? m_connectionManager->getConnection() : nullptr;
    if (!connection)
        return;
    // The values 0 and 1 are not passed on as operation IDs here, whereas for the connect
    // initialisation any non-zero ID is.
    if (m_groundInitOperationID > 1)
        connection->terminateOperation(m_groundInitOperationID);
    if (m_connectInitOperationID)
        connection->terminateOperation(m_connectInitOperationID);
}

// Renews the time stamp and parks the manager in CVL_CONFIGURING. In that state checkNetwork()
// does not react, the watchdog adds no read and invokeProcess() ignores requests. Whoever calls
// this has to see to it that the state later returns to CVL_DISCONNECTED.
void QXCVLManager::endNetworkErrorDialog()
{
    m_timeStampSignalOk = m_clock->now().toSecsSinceEpoch();
    m_state = CVL_CONFIGURING;
}

void QXCVLManager::_cancel()
{
    // Called for its fresh time stamp, which gives the network a whole timeout again before the
    // next dialog; the state it sets is replaced on the next line.
    endNetworkErrorDialog();
    m_state = CVL_DISCONNECTED;
    updateApp();
    m_switchingNetwork = false;
}

void QXCVLManager::_selectAuto()
{
    // process() is asked to take the link down, which may need time. switchTechnology() therefore
    // waits for the disconnected state before it touches the profile.
    if (isConnected())
        process();
    _trySelectAuto();
}

void QXCVLManager::_switchTo()
{
    if (isConnected())
        process();
    _trySwitchTo();
}

void QXCVLManager::_trySelectAuto() { switchTechnology(false); }

void QXCVLManager::_trySwitchTo() { switchTechnology(true); }

// Makes a copy of the default profile for the target technology and gives it the matching radio
// mode. While the link is still up, it calls itself again every second with the same choice and
// changes nothing.
void QXCVLManager::switchTechnology(bool toAlternative)
{
    if (!isDisconnected()) {
        later(this, 1000, [this, toAlternative] { switchTechnology(toAlternative); });
        return;
    }
    // Chosen before the profile changes.
    const QString target = toAlternative ? alternateTechnology()
                                         : QLatin1String(deviceCanDoHSUPA() ? kAutomaticHSUPA : kAutomatic);
    // Holds the watchdog off while the profile is being exchanged; the end of this method releases
    // it.
    endNetworkErrorDialog();
    try {
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        QString initString;
        {
            // The inner block releases the old profile before duplicateProfileTo() changes the
            // default. Its string must be read now, because a later open() yields the new default.
            qxnetworker::QXCVLProfileHolder p(profiles->open());
            initString = p->getCoreInitString();
        }
        qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
        // A switch that did not take leaves the old profile as it was: its string belongs to its
        // own technology.
        if (!qxnetworker::QXConnProfileRecognition::profileRecognition(kit)->duplicateProfileTo(target))
            throw std::runtime_error("the profile of " + target.toStdString() + " could not be made the default");
        // An alternative that is neither 2G only nor 3G only is logged, and the string is then
        // carried over without rewriting. The automatic mode is a valid target when toAlternative
        // is false and sets cfun to 1.
        if (toAlternative && !is2GOnly(target) && !is3GOnly(target))
            qWarning().noquote()
                << QStringLiteral("QXCVLManager._trySwitchTo: should not happen. alternative is not 2g only nor 3g only: %1")
                       .arg(target);
        else
            initString = rewriteRadioMode(initString, target);
        // After a successful duplication this opens the new default, so the rewritten string goes
        // into the copy and the old profile keeps its own.
        qxnetworker::QXCVLProfileHolder p(profiles->open());
        p->setCoreInitString(initString);
    } catch (int) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1")
                                    .arg(qxnetworker::QXCVLProfilesManager::getInstance()->getErrorMessage());
    } catch (const std::exception& e) {
        qWarning() << "CVL Profile Error:" << e.what();
    }
    // Reached after a caught error as well. The state and the switching flag have to be reset in
    // both cases, or checkNetwork() would go on returning early.
    updateSearchStatus();
    updateConfiguratorInitFile();
    m_state = CVL_DISCONNECTED;
    updateApp();
    m_switchingNetwork = false;
}

void QXCVLManager::_selectAutomaticNetworkSearch()
{
    endNetworkErrorDialog();
    // Deferred to the event loop so that the sheet's action returns before the device work begins.
    // The state stays CVL_CONFIGURING until setNetworkFinished() is called.
    later(this, 0, [this] { __selectAutomaticNetworkSearch(); });
}

void QXCVLManager::__selectAutomaticNetworkSearch()
{
    if (m_deviceController && m_currentDeviceInfo)
        m_deviceController->setAutomaticNetwork(m_currentDeviceInfo, resetTechnology());
}

void QXCVLManager::setNetworkFinished(const CVLDeviceInfoPtr&)
{
    // Completes the automatic network search: the state is released and shown first, and the flag
    // that silences checkNetwork() is cleared last.
    m_state = CVL_DISCONNECTED;
    updateApp();
    m_switchingNetwork = false;
}

// Removing the entry makes checkNetwork() see -1 instead of 0 or 3, so the timeout applies in
// place of an immediate error dialog. Other values are kept.
void QXCVLManager::forgetUnregisteredNetworkStatus()
{
    const int status = m_networkInfo.value(QLatin1String(qxgsm::netinfo::NetworkStatus), -1).toInt();
    if (status == 0 || status == 3)
        m_networkInfo.remove(QLatin1String(qxgsm::netinfo::NetworkStatus));
}

void QXCVLManager::updateNetworkInfo(const QVariantMap& info)
{
    // The new map replaces the old one completely; entries missing from this read are not carried
    // over. The corrections below change this copy, not the caller's map.
    m_networkInfo = info;
    // A read that began before the kit reported the registration may still say "not registered".
    if (m_registeredSinceRead)
        forgetUnregisteredNetworkStatus();
    // One that ends just after the registration is out of date too: the watchdog's next read
    // judges the network.
    constexpr qint64 kReadBeforeRegistrationMs = 5000;
    const QString status = QLatin1String(qxgsm::netinfo::NetworkStatus);
    // If the registration came at 10000 ms, a status of 0 arriving at 13000 is dropped, since 3000
    // is below 5000, while one at 16000 is kept. A negative m_registeredAtMs switches the test
    // off.
    if (m_registeredAtMs >= 0 && info.value(status, -1).toInt() == 0
        && m_clock->now().toMSecsSinceEpoch() - m_registeredAtMs < kReadBeforeRegistrationMs)
        m_networkInfo.remove(status);
    const QString imsi = info.value(QLatin1String(qxgsm::netinfo::SimNumber)).toString();
    // The IMSI is adopted once, while none is known, so later reads do not start SMS again. During
    // configuration it is left for a later read.
    if (m_state != CVL_CONFIGURING && m_currentIMSI.isEmpty() && !imsi.isEmpty()) {
        m_currentIMSI = imsi;
        if (m_currentDevice)
            m_currentDevice->setCurrentIMSI(imsi);
        startSMS();
    }
}

// Both the IMSI and the home operator must be stored, since networkInfoDidUpdate() relies on them
// to match the SIM with a profile. A session that cannot be opened counts as unknown.
bool QXCVLManager::storedSimIdentityKnown() const
{
    auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
    if (!repository->beginSession())
        return false;
    const QString base = QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo) + u'/';
    const bool known = !repository->valueForPath(base + QLatin1String(qxgsm::netinfo::SimNumber)).toString().isEmpty() &&
                       !repository->valueForPath(base + QLatin1String(qxgsm::netinfo::HomeOperatorID)).toString().isEmpty();
    repository->endSession();
    return known;
}

bool QXCVLManager::hasNetworkInfos() const
{
    auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
    if (!repository->beginSession())
        return false;
    const bool has = repository->valueForPath(QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo)).isValid();
    repository->endSession();
    return has;
}

// Tells whether the SIM's home network fits the default profile. When that cannot be judged,
// because there is no session, no stored information or no readable profile, it answers true so
// that no dialog is raised. The name outputs may stay untouched on such early returns, so callers
// should initialise them.
bool QXCVLManager::compareCurrentHomeNetwork(QString* currentHomeName, QString* configuredHomeName) const
{
    auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
    if (!repository->beginSession())
        return true;
    const QString base = QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo);
    const bool hasInfo = repository->valueForPath(base).isValid();
    // Empty or non-numeric text becomes 0, which the comparison below treats as an unknown
    // network.
    const qlonglong current =
        repository->valueForPath(base + u'/' + QLatin1String(qxgsm::netinfo::HomeOperatorID)).toString().toLongLong();
    const QString currentName =
        repository->valueForPath(base + u'/' + QLatin1String(qxgsm::netinfo::HomeOperatorShortName)).toString();
    repository->endSession();
    if (!hasInfo)
        return true;
    if (currentHomeName)
        *currentHomeName = currentName;
    try {
        qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
        const qlonglong configured = p->getHomeOperatorID().toLongLong();
        const std::uint32_t deviceId = p->getDeviceId();
        // A configured ID of 1 matches any network. For the two listed devices, two unknown IDs
        // also count as a match; for others they do not.
        if (((deviceId == 5000 || deviceId == 5021) && current == 0 && configured == 0) || configured == 1)
            return true;
        if (configuredHomeName)
            *configuredHomeName = p->getHomeProviderName();
        // 12301 against 12301 fits, while 12301 against 12302 or against 0 does not.
        return current != 0 && configured != 0 && current == configured;
    } catch (...) {
        return true;
    }
}

namespace {

// The SIM card (its IMSI and home network) and the default profile (its name, home network and
// SIM), as the active configuration dialog judges them.
QString simAndProfile()
{
    // The parts are joined in a fixed order: IMSI, home operator, profile name, the profile's home
    // operator and its IMSI. A change in any of them gives a different key, so
    // configDialogForMismatch() may ask again.
    QString key;
    auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
    if (repository->beginSession()) {
        const QString base = QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo) + u'/';
        key = repository->valueForPath(base + QLatin1String(qxgsm::netinfo::SimNumber)).toString() + u'|'
              + repository->valueForPath(base + QLatin1String(qxgsm::netinfo::HomeOperatorID)).toString();
        repository->endSession();
    }
    try {
        auto* store = qxnetworker::QXCVLProfilesManager::getInstance();
        // Added before open(), so the profile name still counts in the key when the profile itself
        // cannot be read.
        key += u'|' + store->copyDefaultProfileName();
        qxnetworker::QXCVLProfileHolder p(store->open());
        key += u'|' + p->getHomeOperatorID() + u'|' + p->getIMSINumber();
    } catch (...) {
        // No profile: nothing more to tell them apart by.
    }
    return key;
}

}  // namespace

void QXCVLManager::configDialogForMismatch()
{
    const QString mismatch = simAndProfile();
    // The same SIM and profile have already been asked about, so repeated readings do not reopen a
    // dialog that the user has closed.
    if (mismatch == m_configDialogShownFor)
        return;
    configDialog();
    // Shown later when the main window was not in front: asked again at the next reading.
    QWidget* dialog = m_controller ? m_controller->findConfigDialogWindow() : nullptr;
    // The combination is remembered only once the dialog is really visible; otherwise the question
    // would be lost without having been seen.
    if (dialog && dialog->isVisible()) {
        m_configDialogShownFor = mismatch;
        // It serves one put off before.
        if (m_configDialogPutOff && m_postUpdateSel == "configDialog")
            m_postUpdateSel.clear();
        m_configDialogPutOff = false;
    } else {
        // Records whether the waiting "configDialog" belongs to a mismatch, so that
        // networkInfoDidUpdate() can withdraw it when a fitting SIM turns up.
        m_configDialogPutOff = m_postUpdateSel == "configDialog";
    }
}

void QXCVLManager::showReadyUnlessConnected()
{
    // While a link is up (or coming up) the status line keeps telling about the link.
    if (isConnected())
        return;
    setStatus(L("Ready"));
    if (m_controller)
        m_controller->stopProgress();
}

// Matches the SIM with the profiles after a read. False means that the hook, a change of profile
// or the mismatch handling has dealt with the update; true means that the normal path ran to its
// end. An exception from the hook leaves an invalid result, which reads as false, so the work
// continues.
bool QXCVLManager::networkInfoDidUpdate()
{
    QVariant hookResult;
    try {
        hookResult = QXCVLHooksFactory::getInstance()
                         .hookByName(qxnetworker::QXCVLAppRepository().getHookNameAfterGetNetworkInfo())
                         ->exec(QVariant());
    } catch (const std::exception& e) {
        qWarning() << "Hook after network information:" << e.what();
    }
    if (hookResult.toBool())
        return false;
    try {
        qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
        auto recognition = qxnetworker::QXConnProfileRecognition::profileRecognition(kit);
        // Information without the SIM's identity (its IMSI could not be read, as while the SIM is
        // busy or locked) tells nothing about whether the SIM fits the profile.
        if (storedSimIdentityKnown()) {
            // Existing profiles are tried before anything is compared or copied, so a SIM that
            // already has its profile causes neither a dialog nor a duplicate.
            if (recognition->recognizeProfileByCurrentIMSI() == 1) {
                updateApp();
                return false;
            }
            // This comes before the duplication, so a SIM whose home network does not fit is put
            // to the user and no copy is attempted for it.
            if (!compareCurrentHomeNetwork(nullptr, nullptr)) {
                configDialogForMismatch();
                showReadyUnlessConnected();
                return false;
            }
            showReadyUnlessConnected();
            const int duplicated = recognition->duplicateProfileForCurrentIMSI();
            if (duplicated == qxnetworker::QXConnProfileRecognition::kDefaultSwitched) {
                updateApp();
                return false;
            }
            // Nothing could be done (a SIM card of another network, or a default profile without an
            // IMSI of its own): the active configuration asks, once for each SIM card.
            if (duplicated == qxnetworker::QXConnProfileRecognition::kNothingDone) {
                configDialogForMismatch();
                return false;
            }
            // The SIM card fits: a dialog put off for an earlier one is not shown any more.
            m_configDialogShownFor.clear();
            // Only a dialog put off because of a mismatch is withdrawn. One requested through
            // invokeConfiguration() leaves m_configDialogPutOff alone.
            if (m_configDialogPutOff && m_postUpdateSel == "configDialog")
                m_postUpdateSel.clear();
            m_configDialogPutOff = false;
        }
    } catch (int) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1")
                                    .arg(qxnetworker::QXCVLProfilesManager::getInstance()->getErrorMessage());
    } catch (const std::exception& e) {
        qWarning() << "CVL Profile Error:" << e.what();
    }
    // Profile errors caught above also arrive here, so they do not hold back the ready status or a
    // postponed request.
    if (m_state == CVL_DISCONNECTED) {
        setStatus(L("Ready"));
        if (m_controller)
            m_controller->stopProgress();
        if (!m_postUpdateSel.isEmpty()) {
            // Copied and cleared before it is performed: the request then runs once, and a new one
            // stored while it runs is not wiped out.
            const QByteArray selector = m_postUpdateSel;
            m_postUpdateSel.clear();
            perform(selector);
        }
    }
    return true;
}

}  // namespace cvl
