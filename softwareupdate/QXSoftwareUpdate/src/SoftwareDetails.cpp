/*
 * Gathers the values that describe the installed program and its device from three sources: the
 * bundle's Info.plist, the application repository and the shared device manager. The getters store
 * nothing themselves; a call asks its source again. An absent source becomes an empty string, 0,
 * false or nullopt, so callers need no separate check that a device or repository exists.
 */
#include "QXSoftwareUpdate/SoftwareDetails.h"

#include "QXSoftwareUpdate/QXSoftwareUpdater.h"

#include <QXNetWorker/QXCVLRepository.h>
#include <corvilo/paths.h>
#include <corvilo/plist.h>

#include "QXDeviceObserver.h"

namespace {

// A missing repository and an exception thrown by it both end as an invalid QVariant. Callers
// therefore tell "not stored" by isValid(), or let toInt() turn it into 0.
QVariant repositoryValue(const QString& path)
{
    try {
        const auto repository = qxnetworker::QXCVLAppRepository::repository();
        return repository ? repository->getRepositoryValueForPath(path) : QVariant();
    } catch (...) {
        return {};
    }
}

std::optional<QVariantMap> deviceInfo()
{
    QXUpdateDeviceManager* manager = QXSoftwareUpdater::sharedDeviceManager();
    return manager ? manager->getDeviceInfo() : std::nullopt;
}

void log(const QString& message, int type)
{
    SDUploadAction::updaterLog(message, type);
}

}  // namespace

std::optional<QVariantMap> QXDeviceObserverDeviceManager::getDeviceInfo() const
{
    return m_observer.getDeviceInfo();
}

std::optional<QVariantMap> QXDeviceObserverDeviceManager::getNetInfo() const
{
    return m_observer.getNetInfo();
}

// Reads the file anew at each call. A missing or unreadable file gives an empty map, from which
// the bundle getters return empty strings.
QVariantMap mainBundleInfo()
{
    const auto info = corvilo::plist::readFile(corvilo::paths::shareDir() + QStringLiteral("/Info.plist"));
    return info ? info->toMap() : QVariantMap();
}

SoftwareDetails& SoftwareDetails::getInstance()
{
    // Initialised once, even with several threads, and not deleted, so it stays usable while other
    // statics are destroyed at exit.
    static SoftwareDetails* instance = new SoftwareDetails;
    return *instance;
}

QString SoftwareDetails::getBundleName() const
{
    return mainBundleInfo().value(QStringLiteral("CFBundleName")).toString();
}

QString SoftwareDetails::getShortBundleVersionString() const
{
    return mainBundleInfo().value(QStringLiteral("CFBundleShortVersionString")).toString();
}

QString SoftwareDetails::getBundleVersion() const
{
    return mainBundleInfo().value(QStringLiteral("CFBundleVersion")).toString();
}

int SoftwareDetails::getProductNumber() const
{
    return repositoryValue(QStringLiteral("ProductNumber")).toInt();
}

int SoftwareDetails::getEditionNumber() const
{
    // An edition counts only together with a product number: a repository holding EditionNumber 7
    // but no ProductNumber gives 0.
    if (!repositoryValue(QStringLiteral("ProductNumber")).isValid())
        return 0;
    return repositoryValue(QStringLiteral("EditionNumber")).toInt();
}

// nullopt means no device information or no such key; a key that is present with an empty value
// still gives an engaged, empty string.
std::optional<QString> SoftwareDetails::getFirmwareVersion() const
{
    const auto info = deviceInfo();
    if (!info || !info->contains(QStringLiteral("SerDevArdenoOidFWV")))
        return std::nullopt;
    return info->value(QStringLiteral("SerDevArdenoOidFWV")).toString();
}

std::optional<QString> SoftwareDetails::getDeviceCode() const
{
    const QVariant stored = repositoryValue(QStringLiteral("DeviceCode"));
    // The repository takes precedence, so the device is not asked when a code is stored there.
    if (stored.isValid()) {
        const QString code = stored.toString();
        log(QStringLiteral("DeviceCode(%1) is taken from application repository").arg(code), SDUploadAction::LogInfo);
        return code;
    }
    const auto info = deviceInfo();
    if (info) {
        const QString code = info->value(QStringLiteral("SerDevArdenoSerial")).toString();
        log(QStringLiteral("DeviceCode(%1) is taken directly from hardware").arg(code), SDUploadAction::LogInfo);
        return code;
    }
    log(QStringLiteral("Can't retrieve DeviceCode either from application repository nor from hardware"),
        SDUploadAction::LogError);
    return std::nullopt;
}

std::optional<QString> SoftwareDetails::getExtraLocalizedStringsTable() const
{
    const QVariant v = repositoryValue(QStringLiteral("ExtraLocalizableStringsTable"));
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

bool SoftwareDetails::isCurrOperatorInList(const QVariantList& operators) const
{
    QXUpdateDeviceManager* manager = QXSoftwareUpdater::sharedDeviceManager();
    const auto net = manager ? manager->getNetInfo() : std::nullopt;
    if (!net)
        return false;
    const int home = net->value(QStringLiteral("HomeOperatorID")).toInt();
    // Both sides are compared as integers, so with home operator 24002 the list {"24001", "24002"}
    // matches although its entries are strings.
    for (const QVariant& op : operators)
        if (op.toInt() == home)
            return true;
    return false;
}
