// Chooses which stored connection profile becomes the default when the SIM card, the attached
// devices or the protocol change. Reads the SIM's IMSI from the user repository
// ("/Application Info/GSM Network Info/SimNumber") and asks the GSM device kit for the attached
// devices. Store errors and the profile store's texts pass through to the caller.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qxgsm {
class QXGsmKit;
}

namespace qxnetworker {

class QXCVLProfilesManager;

class QXNETWORKER_EXPORT QXConnProfileRecognition {
public:
    // Results of duplicateProfileForCurrentIMSI.
    enum { kImsiMatchesDefault = 1, kDefaultSwitched = 2, kNothingDone = 3 };
    // Results of recognizeProfileByCurrentDevices.
    enum { kNoProfileForDevices = 0, kDefaultSet = 1, kDifferentDevices = 2 };

    // manager: the process's profile manager when none is given.
    explicit QXConnProfileRecognition(qxgsm::QXGsmKit& kit, QXCVLProfilesManager* manager = nullptr);
    static std::unique_ptr<QXConnProfileRecognition> profileRecognition(qxgsm::QXGsmKit& kit);

    // 1 when the default was switched to the profile of the same device and the SIM's IMSI; else 0.
    int recognizeProfileByCurrentIMSI();
    // 1 the default belongs to the SIM; 2 the default was switched (to an existing profile or a
    // new copy named "_<device>_<IMSI>_<protocol>"); 3 nothing could be done.
    int duplicateProfileForCurrentIMSI();
    // Makes the default a profile that differs from the current default only in its protocol;
    // false when the existing one could not be made the default (the default is unchanged).
    bool duplicateProfileTo(const QString& protocol);
    // 0 no profile names an attached device, or the one found could not be made the default; 1 the
    // default was set; 2 the profiles found name different devices (choose from
    // copyRecognizedProfiles).
    int recognizeProfileByCurrentDevices();
    QStringList copyRecognizedProfiles() const { return m_recognized; }
    // Appends every profile whose "Device/Device Name" is deviceName.
    void deviceRecognised(const QString& deviceName);

private:
    QString simImsi() const;

    qxgsm::QXGsmKit& m_kit;
    QXCVLProfilesManager* m_manager;
    QStringList m_recognized;
};

}  // namespace qxnetworker
