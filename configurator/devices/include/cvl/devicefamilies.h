// The device families that need their own AT command variants: bearer commands for the
// transmission-mode indices, identification and signal variants, and the device factory.
#pragma once

#include "cvl/klphone.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace cvl {

class CVLProfile;

// Motorola phones: maker and model asked with ATI2 in place of the firmware query.
class PhoneMotorola : public klPhone {
public:
    QString getGMR_GMI_GMM() const override;
    void extractGMR_GMI_GMM(const QString& reply) override;
};

// Ardeno 3G data cards.
class PhoneArdeno3G : public klPhone {
public:
    // The base defaults, and the IMEI of the current device object.
    PhoneArdeno3G();
    QString getBearerCommand(std::int32_t index) const;
    // The card's detail from the identification reply; for the HSDPA modem also its name and number.
    QString getDeviceDetail(const QString& reply);

    QString mArdenoGeraeteNamen;
    std::int32_t mDeviceID_gsmCore = 0;
};

class PhoneSierraWireless : public klPhone {
public:
    QString getATplusCFUNCommand() const override;
    QString getBearerCommand(const QString& firmware, std::int32_t index) const;
};

class PhoneNovatel : public klPhone {
public:
    QString getBearerCommand(std::int32_t index) const;
};

class PhoneZTE : public klPhone {
public:
    QString getATI3plusCGSNCommand() const override;
    QString getBearerCommand(std::int32_t index) const;
};

class PhoneBandLuxe : public klPhone {
public:
    QString getATI3plusCGSNCommand() const override;
    QString getBearerCommand(std::int32_t index) const;
};

class PhoneAlcatelOTS920 : public klPhone {
public:
    QString getATI3plusCGSNCommand() const override;
};

// Huawei cards. Firmware verdicts: 1 older than the reference, 0 not older (or a known marker),
// -1 not comparable (or no known marker).
class PhoneHuawei : public klPhone {
public:
    virtual QString getBearerCommand(const QString& firmware, std::int32_t index) const;
    // The number of separator-delimited fields of the text.
    int get_number_of_digits(const QString& text, const QString& separator) const;
    int is_firmware_old_e620(const QString& firmware, const QString& reference) const;
    int is_firmware_old_e610(const QString& firmware) const;
    int is_firmware_old_e600(const QString& firmware) const;
};

class PhoneHuaweiE220 : public PhoneHuawei {
public:
    QString getBearerCommand(const QString& firmware, std::int32_t index) const override;
};

class PhoneHuaweiE270 : public PhoneHuawei {
public:
    QString getBearerCommand(const QString& firmware, std::int32_t index) const override;
};

class PhoneHuaweiN6735 : public PhoneHuawei {
public:
    QString getBearerCommand(const QString& firmware, std::int32_t index) const override;
};

// Halvik phones that report their signal in the indicator list.
class PhoneHalvikCIND_Device : public klPhone {
public:
    // A copy of the source (which must be present; NilObjectException otherwise) sharing its
    // device table, without roaming and without pretty name.
    explicit PhoneHalvikCIND_Device(const klPhone* source);
    QString getSignalATCommand() const override;
    // The signal on the scale of the signal-quality reply, from an indicator reply; "0" for none.
    virtual QString getSignalstrength(const QString& reply) const;
};

// Halvik data cards and USB modems.
class PhoneHalvikTR310 : public PhoneHalvikCIND_Device {
public:
    explicit PhoneHalvikTR310(const klPhone* source);
    QString getSignalATCommand() const override;
    QString getSignalstrength(const QString& reply) const override;
    QString build_Ethernet_InitStr() const;
    // Leaves the profile as it is.
    bool loadIntoCVLProfile(CVLProfile& profile) const;
    QString getBearerCommand(std::int32_t index) const;
    QString getDeviceInit() const;
};

// Chooses the device class from the reply of the identification command.
class phoneFactory {
public:
    // A new Ardeno card (MODEL_ADD set from its detail) or Motorola phone, else the current object.
    std::shared_ptr<klPhone> createPhone(const QString& reply) const;
};

}  // namespace cvl
