// One connection profile. The object holds no values: every getter reads the store and every
// setter writes it at once, under "/Connection Profiles/<name>/<key>".
//
// Reference counted: QXCVLProfilesManager::open hands out one reference, retain adds one, close
// drops one (the manager deletes the object at 0). After the profile or all profiles were
// removed, every access throws "Profile not valid anymore" until the name is opened again.
//
// Getters of absent keys give a null string, an empty list, 0, 0.0 or false; they never throw
// for an absent key. Setters throw the store's integer error code when the write failed.
// The PIN and the operator ids are text ("0123" stays "0123"); an empty text means none.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

struct QXRegistry;
using QXRegistryRef = QXRegistry*;

namespace qxnetworker {

class QXCVLProfilesManager;

class QXNETWORKER_EXPORT QXCVLProfile {
public:
    // Keys below the profile.
    static constexpr const char kDeviceName[] = "Device/Device Name";
    static constexpr const char kMonitorDeviceName[] = "Device/Monitor Device Name";
    static constexpr const char kModemName[] = "Device/Modem Name";
    static constexpr const char kMaxDownSpeed[] = "Device/MAX Down Speed";
    static constexpr const char kMaxUploadSpeed[] = "Device/MAX Upload Speed";
    static constexpr const char kCoreInitString[] = "Device/Core Init String";
    static constexpr const char kConnectInitString[] = "Device/Connect Init String";
    static constexpr const char kGPRSSetup[] = "Device/GPRSSetup";
    static constexpr const char kDeviceID[] = "Device/DeviceID";
    static constexpr const char kRevision[] = "Device/Revision";
    static constexpr const char kProviderName[] = "Profile/Provider Name";
    static constexpr const char kProtocol[] = "Profile/Protocol";
    static constexpr const char kDNSAddresses[] = "Profile/DNS Addresses";
    static constexpr const char kOperatorID[] = "Profile/OperatorID";
    static constexpr const char kDialNumber[] = "Profile/Dial Number";
    static constexpr const char kRoamingSituation[] = "Profile/RoamingSituation";
    static constexpr const char kHomeProviderName[] = "Profile/Home Provider Name";
    static constexpr const char kActiveProviderName[] = "Profile/Active Provider Name";
    static constexpr const char kActiveProviderID[] = "Profile/Active ProviderID";
    static constexpr const char kHomeOperatorID[] = "Profile/Home OperatorID";
    static constexpr const char kPinNumber[] = "Profile/Pin Number";
    static constexpr const char kManualSelectedNetwork[] = "Profile/Manual Selected Network";
    static constexpr const char kIMSINumber[] = "Profile/IMSI Number";
    static constexpr const char kIMEINumber[] = "Profile/IMEI Number";
    static constexpr const char kBearerType[] = "Profile/Bearer Type";
    static constexpr const char kAuthName[] = "Credentials/Authentication Name";
    static constexpr const char kAuthPasswd[] = "Credentials/Authentication Password";
    static constexpr const char kTimeLimit[] = "Connection Limits/Connection time limit";
    static constexpr const char kIdleTime[] = "Connection Limits/Connection Idle time";
    static constexpr const char kBytesLimit[] = "Connection Limits/Connection bytes limit";
    static constexpr const char kMTU[] = "NetInterface/MTU";
    static constexpr const char kLastSessionGUID[] = "Application Info/LastSessionGUID";
    static constexpr const char kCurrSessionGUID[] = "Application Info/CurrSessionGUID";

    // Throws "Fatal error!!! Profile handle not valid" without a store handle.
    void close();
    QXCVLProfile* retain();
    int retainCount() const { return m_refs; }

    QString getProfileName() const;
    QString getPropertyPath(const QString& key) const;
    QString getErrorMessage() const;

    // Removes the stored profile; true when something was removed (the object becomes invalid).
    bool remove();
    bool isValid() const { return m_valid; }
    void validProfile(bool valid) { m_valid = valid; }

    // Replaces this profile's values by a copy of every value of source (the name stays).
    // Throws "Copy operation failed. Source profile is not valid" for an invalid source.
    QXCVLProfile& operator=(const QXCVLProfile& source);
    QXCVLProfile(const QXCVLProfile&) = delete;

    // When a current session GUID exists and the last one is absent or differs, the last one
    // becomes the current one.
    void syncLastSessionGUID();

    // Any value below the profile (an invalid QVariant when absent), and its writer.
    QVariant copyValue(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

    QString getDeviceName() const { return string(kDeviceName); }
    void setDeviceName(const QString& v) { put(kDeviceName, v); }
    QString getMonitorDeviceName() const { return string(kMonitorDeviceName); }
    void setMonitorDeviceName(const QString& v) { put(kMonitorDeviceName, v); }
    QString getModemName() const { return string(kModemName); }
    void setModemName(const QString& v) { put(kModemName, v); }
    std::uint32_t getMaxDownSpeed() const { return number(kMaxDownSpeed); }
    void setMaxDownSpeed(std::uint32_t v) { setNumber(kMaxDownSpeed, v); }
    std::uint32_t getMaxUploadSpeed() const { return number(kMaxUploadSpeed); }
    void setMaxUploadSpeed(std::uint32_t v) { setNumber(kMaxUploadSpeed, v); }
    QString getCoreInitString() const { return string(kCoreInitString); }
    void setCoreInitString(const QString& v) { put(kCoreInitString, v); }
    QString getConnectInitString() const { return string(kConnectInitString); }
    void setConnectInitString(const QString& v) { put(kConnectInitString, v); }
    QString getGPRSSetupString() const { return string(kGPRSSetup); }
    void setGPRSSetupString(const QString& v) { put(kGPRSSetup, v); }
    std::uint32_t getDeviceId() const { return number(kDeviceID); }
    void setDeviceId(std::uint32_t v) { setNumber(kDeviceID, v); }
    QString getRevision() const { return string(kRevision); }
    void setRevision(const QString& v) { put(kRevision, v); }

    QString getNetwork() const { return string(kProviderName); }
    void setNetwork(const QString& v) { put(kProviderName, v); }
    QString getProtocol() const { return string(kProtocol); }
    void setProtocol(const QString& v) { put(kProtocol, v); }
    QStringList getDNSAddrs() const;
    void setDNSAddrs(const QStringList& v) { put(kDNSAddresses, v); }
    QString getOperatorID() const { return text(kOperatorID); }
    void setOperatorID(const QString& v) { put(kOperatorID, v); }
    QString getDialNumber() const { return string(kDialNumber); }
    void setDialNumber(const QString& v) { put(kDialNumber, v); }
    bool getRoamingSituation() const { return boolean(kRoamingSituation); }
    void setRoamingSituation(bool v) { put(kRoamingSituation, v); }
    QString getHomeProviderName() const { return string(kHomeProviderName); }
    void setHomeProviderName(const QString& v) { put(kHomeProviderName, v); }
    QString getActiveProviderName() const { return string(kActiveProviderName); }
    void setActiveProviderName(const QString& v) { put(kActiveProviderName, v); }
    QString getActiveProviderID() const { return string(kActiveProviderID); }
    void setActiveProviderID(const QString& v) { put(kActiveProviderID, v); }
    QString getHomeOperatorID() const { return text(kHomeOperatorID); }
    void setHomeOperatorID(const QString& v) { put(kHomeOperatorID, v); }
    // Empty: no PIN (a number 0 of an older file reads as no PIN).
    QString getPinNumber() const { return text(kPinNumber); }
    void setPinNumber(const QString& v) { put(kPinNumber, v); }
    bool getManualSelectedNetwork() const { return boolean(kManualSelectedNetwork); }
    void setManualSelectedNetwork(bool v) { put(kManualSelectedNetwork, v); }
    QString getIMSINumber() const { return string(kIMSINumber); }
    void setIMSINumber(const QString& v) { put(kIMSINumber, v); }
    QString getIMEINumber() const { return string(kIMEINumber); }
    void setIMEINumber(const QString& v) { put(kIMEINumber, v); }
    std::uint32_t getBearerType() const { return number(kBearerType); }
    void setBearerType(std::uint32_t v) { setNumber(kBearerType, v); }

    QString getAuthName() const { return string(kAuthName); }
    void setAuthName(const QString& v) { put(kAuthName, v); }
    QString getAuthPasswd() const { return string(kAuthPasswd); }
    void setAuthPasswd(const QString& v) { put(kAuthPasswd, v); }

    double getTimeLimit() const { return real(kTimeLimit); }
    void setTimeLimit(double v) { put(kTimeLimit, v); }
    double getIdleTime() const { return real(kIdleTime); }
    void setIdleTime(double v) { put(kIdleTime, v); }
    std::uint32_t getBytesLimit() const { return number(kBytesLimit); }
    void setBytesLimit(std::uint32_t v) { setNumber(kBytesLimit, v); }
    std::uint32_t getMTU() const { return number(kMTU); }
    void setMTU(std::uint32_t v) { setNumber(kMTU, v); }

    QString getLastConnectionSessionGUID() const { return string(kLastSessionGUID); }
    void setLastConnectionSessionGUID(const QString& v) { put(kLastSessionGUID, v); }
    QString getCurrConnectionSessionGUID() const { return string(kCurrSessionGUID); }
    void setCurrConnectionSessionGUID(const QString& v) { put(kCurrSessionGUID, v); }

private:
    friend class QXCVLProfilesManager;
    // Throws "Invalid profile name" for a null name.
    QXCVLProfile(const QString& name, QXRegistryRef handle, QXCVLProfilesManager* manager);
    ~QXCVLProfile();

    QString string(const char* key) const;
    QString text(const char* key) const;  // text, or a number of an older file (0: none)
    std::uint32_t number(const char* key) const;
    double real(const char* key) const;
    bool boolean(const char* key) const;
    void setNumber(const char* key, std::uint32_t v) { put(key, QVariant(qint64(v))); }
    void put(const char* key, const QVariant& v) { setValue(QString::fromLatin1(key), v); }

    int m_refs = 1;
    QXRegistryRef m_handle;
    QXCVLProfilesManager* m_manager;
    QString m_name;
    bool m_valid = true;
};

// Closes the profile it holds when it goes (for exception-safe use of open()).
struct QXNETWORKER_EXPORT QXCVLProfileCloser {
    void operator()(QXCVLProfile* profile) const;
};
using QXCVLProfileHolder = std::unique_ptr<QXCVLProfile, QXCVLProfileCloser>;

}  // namespace qxnetworker
