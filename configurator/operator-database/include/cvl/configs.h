// Settings records: one dial setting of an operator (SimpleConfig, Config, one class per setting
// type) and the user's own setting (ConfigCustomSettings). Shared by reference; no checks.
#pragma once

#include <QString>

namespace cvl {

class SimpleConfig {
public:
    virtual ~SimpleConfig() = default;
    virtual QString configType() const { return {}; }
    virtual QString name() const { return m_name; }
    virtual void name(const QString& value) { m_name = value; }
    virtual void priority(int value) { configPriority = value; }
    virtual int priority() const { return configPriority; }

protected:
    SimpleConfig() = default;

    QString m_name;
    qint32 configPriority = 0;
};

class Config : public SimpleConfig {
public:
    QString configType() const override { return m_type; }
    bool useUsername() const { return use_username; }
    bool usePassword() const { return use_password; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QString dns1() const { return m_dns1; }
    bool dnsAuto() const { return dns_auto; }
    QString dns2() const { return m_dns2; }
    void dnsAuto(bool value) { dns_auto = value; }
    void dns1(const QString& value) { m_dns1 = value; }
    void dns2(const QString& value) { m_dns2 = value; }
    void tarif(int value) { m_tarif = value; }
    int tarif() const { return m_tarif; }
    QString initString() const { return init_string; }
    void initString(const QString& value) { init_string = value; }
    void usePassword(bool value) { use_password = value; }
    void useUsername(bool value) { use_username = value; }
    void username(const QString& value) { m_username = value; }
    void password(const QString& value) { m_password = value; }
    int id() const { return configID; }

protected:
    Config() = default;
    // Setting id, name, user-name flag, user name, password flag, password, priority, then type.
    Config(int id, const QString& name, bool useUser, const QString& user, bool usePass, const QString& pass,
           int prio, const QString& type);

    bool use_username = false;
    bool use_password = false;
    QString m_password;
    QString m_username;
    bool dns_auto = false;
    QString m_dns1;
    QString m_dns2;
    qint32 m_tarif = 0;
    QString init_string;
    qint32 configID = 0;
    QString m_type;
};

// The type classes whose access point name is `apn()`.
class ApnConfig : public Config {
public:
    QString apn() const { return network_apn; }
    void apn(const QString& value) { network_apn = value; }

protected:
    using Config::Config;
    QString network_apn;
};

class ConfigGPRS : public ApnConfig {
public:
    ConfigGPRS(int id, const QString& name, bool useUser, const QString& user, bool usePass, const QString& pass,
               int prio);
};

class ConfigEDGE : public ApnConfig {
public:
    ConfigEDGE(int id, const QString& name, bool useUser, const QString& user, bool usePass, const QString& pass,
               int prio);
};

class ConfigUMTS : public ApnConfig {
public:
    ConfigUMTS(int id, const QString& name, bool useUser, const QString& user, bool usePass, const QString& pass,
               int prio);
};

// The type classes whose access point name lives in `apnPhoneNumber()`; the other fields keep
// their start values.
class PhoneNumberConfig : public Config {
public:
    QString apnPhoneNumber() const { return apn_phone_number; }
    void apnPhoneNumber(const QString& value) { apn_phone_number = value; }

protected:
    using Config::Config;
    QString network_apn;
    QString apn_phone_number;
    QString gateway;
    qint32 commType = 0;
    qint32 port = 0;
    QString url;
};

class ConfigWAP : public PhoneNumberConfig {
public:
    ConfigWAP(int id, const QString& name, bool useUser, const QString& user, bool usePass, const QString& pass,
              int prio);
};

class ConfigMMS : public PhoneNumberConfig {
public:
    ConfigMMS(int id, const QString& name, bool useUser, const QString& user, bool usePass, const QString& pass,
              int prio);
};

// The user's own setting: id -1, type "custom", text 358 as its name.
class ConfigCustomSettings : public Config {
public:
    ConfigCustomSettings(const QString& apn, bool useUsername, const QString& username, bool usePassword,
                         const QString& password, bool dnsAuto, const QString& dns1, const QString& dns2);
    QString apn() const { return network_apn; }
    void apn(const QString& value) { network_apn = value; }
    // The placeholders "my.APN.com", "my_username", "an_lumberox", automatic DNS with "000.000.000.000".
    ConfigCustomSettings();
    static QString placeholderApn() { return QStringLiteral("my.APN.com"); }
    static QString placeholderUsername() { return QStringLiteral("my_username"); }
    static QString placeholderPassword() { return QStringLiteral("an_lumberox"); }
    static QString placeholderDns() { return QStringLiteral("000.000.000.000"); }
    // Whether the access point, user name, password and both DNS servers are still the
    // placeholders (the setting was never entered by the user, only made or read back).
    bool holdsPlaceholders() const;
    // The scrambled record, as the settings file keeps it.
    QString getOldVPNInfo() const;
    // The plain record: 13 fields each followed by ";", then a carriage return.
    QString getOldVPNString() const;

private:
    QString network_apn;
};

}  // namespace cvl
