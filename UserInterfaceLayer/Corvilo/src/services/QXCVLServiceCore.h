// What the service asks of the application core: its readiness, the connect action, the
// configuration dialog, the profile hand-over and the configurator's errors.
#pragma once

#include <QString>

#include <cstdint>

namespace cvl {

// The values of a profile hand-over, in the order they travel.
struct QXCVLProfileHandOver {
    QString profileName, providerName, deviceName, protocol, userName, password, dnsAddresses, dialNumber;
    std::uint32_t readSpeed = 0, writeSpeed = 0;
    QString modemName, coreInitString, connectInitString;
    std::uint32_t deviceId = 0;
    QString gprsSetup, operatorId;
    bool roaming = false;
    QString homeProviderName, homeOperatorId, pin;
    bool manualSelectedNetwork = false;
    QString imsi, imei;
};

class QXCVLServiceCore {
public:
    virtual ~QXCVLServiceCore() = default;
    virtual bool cvlIsBusy() const = 0;
    virtual bool cvlIsReadyForInvocation() const = 0;
    virtual void invokeProcess() = 0;
    virtual void invokeConfiguration() = 0;
    virtual bool addProfileName(const QXCVLProfileHandOver& values) = 0;
    virtual bool sendLastErrorCode(std::uint32_t code, const QString& description) = 0;
};

}  // namespace cvl
