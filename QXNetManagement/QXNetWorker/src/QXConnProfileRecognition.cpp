/*
 * Chooses or creates the default connection profile that suits the SIM or the modem devices
 * present. The SIM's IMSI is read from the user's store and compared with the default profile; a
 * profile for the same device and that IMSI is searched, and if none exists a copy of the default
 * may be made. For devices, the kit reports names through a callback that gathers matching
 * profiles in m_recognized, which is evaluated afterwards. All results take effect by changing the
 * manager's default link.
 */
#include "QXNetWorker/QXConnProfileRecognition.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"

#include "QXGsmKit/QXGsmKit.h"

#include <QDebug>

namespace qxnetworker {
namespace {

QString copiedName(const QString& device, const QString& imsi, const QString& protocol)
{
    // Device "modem", IMSI "12345" and protocol "PPP" give "_modem_12345_PPP". The same inputs
    // give the same name, which is how an earlier copy is found again.
    return QStringLiteral("_%1_%2_%3").arg(device, imsi, protocol);
}

}  // namespace

QXConnProfileRecognition::QXConnProfileRecognition(qxgsm::QXGsmKit& kit, QXCVLProfilesManager* manager)
    : m_kit(kit), m_manager(manager ? manager : QXCVLProfilesManager::getInstance())
{
}

std::unique_ptr<QXConnProfileRecognition> QXConnProfileRecognition::profileRecognition(qxgsm::QXGsmKit& kit)
{
    return std::make_unique<QXConnProfileRecognition>(kit);
}

QString QXConnProfileRecognition::simImsi() const
{
    QXCVLUserRepository repository;
    if (!repository.beginSession())
        return QString();
    const QVariant v = repository.valueForPath(QLatin1String(QXCVLUserRepository::kSimNumber));
    repository.endSession();
    // A missing store, a missing value and a value that is not text all give an empty string,
    // which callers take as no SIM.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

int QXConnProfileRecognition::recognizeProfileByCurrentIMSI()
{
    const QString imsi = simImsi();
    if (imsi.isEmpty())
        return 0;
    QXCVLProfileHolder current(m_manager->open());
    // The result is 1 only when the default really changed. A SIM that already matches gives 0,
    // just like a SIM without a profile. Opening the default throws if there is none.
    if (imsi != current->getIMSINumber()) {
        const QVariantMap filter{{QLatin1String(QXCVLProfile::kDeviceName), current->getDeviceName()},
                                 {QLatin1String(QXCVLProfile::kIMSINumber), imsi}};
        const QString found = m_manager->find(filter);
        if (!found.isNull())
            return m_manager->changeDefault(found) ? 1 : 0;
    }
    return 0;
}

int QXConnProfileRecognition::duplicateProfileForCurrentIMSI()
{
    const QString imsi = simImsi();
    if (imsi.isEmpty())
        return kNothingDone;
    QXCVLProfileHolder current(m_manager->open());
    const QString profileImsi = current->getIMSINumber();
    if (profileImsi.isEmpty())
        return kNothingDone;
    if (imsi == profileImsi)
        return kImsiMatchesDefault;
    // A copy is made only within the same five-digit prefix: 123451111 and 123452222 share 12345
    // and go on, while 123461111 stops here.
    if (imsi.left(5) != profileImsi.left(5))
        return kNothingDone;

    const QString device = current->getDeviceName();
    const QVariantMap filter{{QLatin1String(QXCVLProfile::kDeviceName), device},
                             {QLatin1String(QXCVLProfile::kIMSINumber), imsi}};
    const QString found = m_manager->find(filter);
    // An existing profile for this device and SIM is reused rather than overwritten by a new copy.
    if (!found.isNull())
        return m_manager->changeDefault(found) ? kDefaultSwitched : kNothingDone;

    QString protocol = current->getProtocol();
    // open() throws on a name with a slash, so protocol "A/B" enters the name as "A_B".
    protocol.replace(u'/', u'_');
    QXCVLProfileHolder copy(m_manager->open(copiedName(device, imsi, protocol)));
    *copy = *current;
    // These fields are set after the whole-profile copy, which would otherwise overwrite them. The
    // PIN and session GUIDs belong to the old SIM and are blanked.
    copy->setIMSINumber(imsi);
    copy->setPinNumber(QString());
    copy->setCurrConnectionSessionGUID(QStringLiteral(""));
    copy->setLastConnectionSessionGUID(QStringLiteral(""));
    // Made the default last, so an exception in the steps above leaves the old default in place.
    m_manager->setDefault(copy.get());
    return kDefaultSwitched;
}

bool QXConnProfileRecognition::duplicateProfileTo(const QString& protocol)
{
    QXCVLProfileHolder current(m_manager->open());
    QString name = copiedName(current->getDeviceName(), current->getIMSINumber(), protocol);
    // Cleaned before the existence check, so the check and open() use the same name.
    name.replace(u'/', u'_');
    if (m_manager->isProfileExists(name)) {
        qInfo("QXConnProfileRecognition.duplicateProfileTo: found existing profile");
        if (!m_manager->changeDefault(name)) {
            qWarning("QXConnProfileRecognition.duplicateProfileTo: the existing profile could not be made "
                     "the default; the default is unchanged");
            return false;
        }
        return true;
    }
    qInfo("QXConnProfileRecognition.duplicateProfileTo: creating new profile");
    QXCVLProfileHolder copy(m_manager->open(name));
    *copy = *current;
    // Stores the protocol as given; only the profile name has its slashes replaced.
    copy->setProtocol(protocol);
    m_manager->setDefault(copy.get());
    return true;
}

int QXConnProfileRecognition::recognizeProfileByCurrentDevices()
{
    m_recognized.clear();
    // The plain callback gets this object through the context pointer. The names must have arrived
    // when the call returns, since m_recognized is read right after it.
    const int devices = m_kit.devicesIteration(
        [](void* context, const QVariantList& values) {
            if (values.size() != 1) {
                qWarning("Fatal Error!!! Device recognised but callback parameters is invalid");
                return;
            }
            static_cast<QXConnProfileRecognition*>(context)->deviceRecognised(values.first().toString());
        },
        this);
    if (devices <= 0 || m_recognized.isEmpty())
        return kNoProfileForDevices;
    // Several profiles are fine if they name one device: A and A select the first profile, while A
    // and B return kDifferentDevices and leave the default alone.
    if (m_recognized.size() > 1) {
        QString firstDevice;
        for (qsizetype i = 0; i < m_recognized.size(); ++i) {
            QXCVLProfileHolder profile(m_manager->open(m_recognized.at(i)));
            const QString device = profile->getDeviceName();
            if (i == 0)
                firstDevice = device;
            else if (device != firstDevice)
                return kDifferentDevices;
        }
    }
    // A default that did not take is no profile for the devices: the caller would try it again.
    if (!m_manager->changeDefault(m_recognized.first())) {
        qWarning("QXConnProfileRecognition.recognizeProfileByCurrentDevices: the profile found could not be made "
                 "the default");
        return kNoProfileForDevices;
    }
    return kDefaultSet;
}

void QXConnProfileRecognition::deviceRecognised(const QString& deviceName)
{
    const QVariantMap filter{{QLatin1String(QXCVLProfile::kDeviceName), deviceName}};
    // Names are not made unique. A device reported twice adds its profiles twice, which still
    // passes the same-device check.
    m_recognized.append(m_manager->findAndCopyAll(filter));
}

}  // namespace qxnetworker
