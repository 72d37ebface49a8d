/*
 * Builds the access settings that the configurator works with. The constructors for network and
 * message access pass their values through an intermediate base to Config and differ in that base
 * and in a fixed type text such as "gprs" or "mms". Custom settings go to Config directly and add
 * an access point name and DNS data. They can also write themselves as one line of separated
 * fields, which getOldVPNInfo hands to GSMNetworks::F_CVPN for the old form of the record.
 */
#include "cvl/configs.h"

#include "cvl/gsmnetworks.h"
#include "cvl/resourcemanager.h"

namespace cvl {

Config::Config(int id, const QString& name, bool useUser, const QString& user, bool usePass, const QString& pass,
               int prio, const QString& type)
{
    configID = id;
    m_name = name;
    use_username = useUser;
    m_username = user;
    use_password = usePass;
    m_password = pass;
    configPriority = prio;
    m_type = type;
}

ConfigGPRS::ConfigGPRS(int id, const QString& name, bool useUser, const QString& user, bool usePass,
                       const QString& pass, int prio)
    : ApnConfig(id, name, useUser, user, usePass, pass, prio, QStringLiteral("gprs"))
{
}

ConfigEDGE::ConfigEDGE(int id, const QString& name, bool useUser, const QString& user, bool usePass,
                       const QString& pass, int prio)
    : ApnConfig(id, name, useUser, user, usePass, pass, prio, QStringLiteral("edge"))
{
}

ConfigUMTS::ConfigUMTS(int id, const QString& name, bool useUser, const QString& user, bool usePass,
                       const QString& pass, int prio)
    : ApnConfig(id, name, useUser, user, usePass, pass, prio, QStringLiteral("umts"))
{
}

ConfigWAP::ConfigWAP(int id, const QString& name, bool useUser, const QString& user, bool usePass,
                     const QString& pass, int prio)
    : PhoneNumberConfig(id, name, useUser, user, usePass, pass, prio, QStringLiteral("wap"))
{
}

ConfigMMS::ConfigMMS(int id, const QString& name, bool useUser, const QString& user, bool usePass,
                     const QString& pass, int prio)
    : PhoneNumberConfig(id, name, useUser, user, usePass, pass, prio, QStringLiteral("mms"))
{
}

// The id -1 and the priority 0 are fixed here, so custom settings cannot be told apart by configID
// after construction.
ConfigCustomSettings::ConfigCustomSettings(const QString& apn, bool useUsername, const QString& username,
                                           bool usePassword, const QString& password, bool dnsAuto,
                                           const QString& dns1, const QString& dns2)
    : Config(-1, GlobalsAndUtils::texte(358), useUsername, username, usePassword, password, 0,
             QStringLiteral("custom"))
{
    network_apn = apn;
    dns_auto = dnsAuto;
    m_dns1 = dns1;
    m_dns2 = dns2;
}

// Starts from the same placeholder texts that holdsPlaceholders compares with, so a fresh object
// answers true there until one of them is replaced.
ConfigCustomSettings::ConfigCustomSettings()
    : ConfigCustomSettings(placeholderApn(), true, placeholderUsername(), true, placeholderPassword(), true,
                           placeholderDns(), placeholderDns())
{
}

// One changed text is enough for false. The flags are not compared: switching dns_auto or
// use_password alone still leaves the answer true.
bool ConfigCustomSettings::holdsPlaceholders() const
{
    return network_apn == placeholderApn() && m_username == placeholderUsername() &&
           m_password == placeholderPassword() && m_dns1 == placeholderDns() && m_dns2 == placeholderDns();
}

QString ConfigCustomSettings::getOldVPNInfo() const { return GSMNetworks::F_CVPN(getOldVPNString()); }

QString ConfigCustomSettings::getOldVPNString() const
{
    const QChar sk = u';';
    QString record;
    // The fields count by position, so the three empty texts must stay: they fill places 10 to 12
    // and keep VPNX at 13. With apn "a", user "u", password "p" and DNS "x" and "y" the line is
    // "00001;!! [MARK_CUSTOM_SETTING];2;a;01;u;p;x;y;;;;VPNX;" and a carriage return.
    for (const QString& value : {QStringLiteral("00001"), QStringLiteral("!! [MARK_CUSTOM_SETTING]"),
                                 QStringLiteral("2"), apn(), QStringLiteral("01"), m_username, m_password, m_dns1,
                                 m_dns2, QString(), QString(), QString(), QStringLiteral("VPNX")})
        record += value + sk;
    return record + u'\r';
}

}  // namespace cvl
