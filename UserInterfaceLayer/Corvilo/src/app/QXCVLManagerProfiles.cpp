// The core and the connection profiles: the service's requests, the profile hand-over from the
// configurator, the configurator's errors and a change of the default profile.
#include "QXCVLManager.h"
#include "QXCVLManagerHelpers.h"

#include "hooks/QXCVLHooksFactory.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"

#include <QDebug>

namespace cvl {
namespace {

using managerhelpers::describe;

}  // namespace

// Requests process() for the present state: four link states run it at once, CVL_CONFIGURING and
// CVL_CONNECT_INIT drop the request, and another state, such as CVL_GROUND_INIT, postpones it.
// networkInfoDidUpdate() performs the postponed request once the manager is disconnected.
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
        // There is one slot and no queue: a later request overwrites this selector, so the last
        // one wins.
        m_postUpdateSel = QByteArrayLiteral("process");
        break;
    }
}

// The dialog opens directly when disconnected. A request made while it is already configuring is
// dropped, and in other states it waits in the same slot that invokeProcess() uses.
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

// Writes the handed-over values into the profile of the derived name and makes it the default.
// True means that the hook has run as well. An int or a std::exception is logged, shown in a sheet
// and turned into false; other exception types pass on to the caller.
bool QXCVLManager::addProfileName(const QXCVLProfileHandOver& v, const QString& revision)
{
    using qxnetworker::QXCVLProfilesManager;
    QXCVLProfilesManager* store = QXCVLProfilesManager::getInstance();
    try {
        qxnetworker::QXCVLAppRepository repository;
        QString name;
        // With this edition the name is fixed, so each hand-over opens the same profile name
        // whatever the device or SIM.
        if (repository.isSingleKonfigEdition()) {
            name = QStringLiteral("SINGLE_KONFIG_NAME");
        } else {
            // The slash is replaced so that it does not end up in the profile name. With device
            // "port0", an empty IMSI, modem "M1" and protocol "HSDPA/UMTS", the name becomes
            // "_port0_M1_HSDPA_UMTS"; with an IMSI, that takes the place of the modem name.
            const QString protocol = v.protocol.split(u'/').join(u'_');
            name = QStringLiteral("_%1_%2_%3").arg(v.deviceName, v.imsi.isEmpty() ? v.modemName : v.imsi, protocol);
        }
        qxnetworker::QXCVLProfileHolder profile(store->open(name));
        profile->setNetwork(v.providerName);
        QString deviceName = v.deviceName;
        QString monitorDeviceName = v.deviceName;
        // Such a device uses separate ports for data and messages. Unless exactly two ports are
        // found, both fields keep the handed-over name. The profile's own name was built earlier
        // and does not follow the ports chosen here.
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
        // "a,b" gives two entries. An empty string gives a list with one empty entry, not an empty
        // list, because split() keeps empty parts.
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
        // This comes after the setters, so an exception in one of them skips the change of
        // default. The hook below runs when the new profile is already the default.
        store->setDefault(profile.get());
        QXCVLHooksFactory::getInstance().hookByName(repository.getHookNameTuneConnectionProfile())->exec(QVariant());
        return true;
    } catch (int) {
        // A thrown int carries no text of its own, so the message is fetched from the store.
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

// Ground initialisation is ended in these two states alone, so a link that is up or being set up
// is not disturbed, while the display is refreshed in every state.
void QXCVLManager::defaultProfileChanged()
{
    if (m_state == CVL_DISCONNECTED || m_state == CVL_GROUND_INIT)
        endGroundInit();
    updateApp();
}

QString QXCVLManager::currentNetwork() const
{
    try {
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        // Checked before open(), so that a missing default is answered without relying on an
        // exception.
        if (profiles->copyDefaultProfileName().isEmpty())
            return L("none");
        qxnetworker::QXCVLProfileHolder profile(profiles->open());
        return profile->getNetwork();
    } catch (...) {
        return L("none");  // no store, no default profile
    }
}

}  // namespace cvl
