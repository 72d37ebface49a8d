// The settings functions of differFunktions.
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/gsmnetworks.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"
#include "cvl/tokenizer.h"
#include "cvl/yieldpoint.h"

namespace cvl::differFunktions {

int getIndexOfSettingWithLowestPrio(const QList<std::shared_ptr<Config>>& settings)
{
    if (settings.isEmpty())
        return -1;
    if (!settings.first())
        throw NilObjectException("getIndexOfSettingWithLowestPrio: missing setting");
    int best = settings.first()->priority();
    int bestIndex = 0;
    for (int i = 0; i < settings.size(); ++i) {
        if (!settings[i])
            throw NilObjectException("getIndexOfSettingWithLowestPrio: missing setting");
        if (settings[i]->priority() < best) {
            best = settings[i]->priority();
            bestIndex = i;
        }
        CooperativeThreads::yieldPoint();
    }
    return bestIndex;
}

QString getAPN(const std::shared_ptr<Config>& setting)
{
    // "edge" and "umts" give their apn() too: an empty APN would build a broken data context.
    if (auto apn = std::dynamic_pointer_cast<ApnConfig>(setting))
        return apn->apn();
    if (auto phone = std::dynamic_pointer_cast<PhoneNumberConfig>(setting))
        return phone->apnPhoneNumber();
    if (auto custom = std::dynamic_pointer_cast<ConfigCustomSettings>(setting))
        return custom->apn();
    return {};
}

QString buildConfigInfoString(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& setting)
{
    if (!op)
        throw NilObjectException("buildConfigInfoString: no operator");
    QString settingId;
    QString settingType;
    if (setting) {
        settingId = QString::number(setting->id());
        settingType = setting->configType();
    }
    return op->getOpsIDStr() + u',' + QString::number(op->id()) + u',' + op->networkType() + u',' + settingId +
           u',' + settingType;
}

void appendArrayToArray(QList<std::shared_ptr<Config>>& target, const QList<std::shared_ptr<Config>>& source)
{
    // Copied first: appending a list to itself takes its elements once.
    const QList<std::shared_ptr<Config>> elements = source;
    for (const auto& element : elements) {
        target.append(element);
        CooperativeThreads::yieldPoint();
    }
}

namespace {
const QString kNoSetting = QStringLiteral("rotund_xo");
}  // namespace

void updateConfigsData(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& setting)
{
    GlobalDBProperties::homeOperator = op;
    GlobalsAndUtils::DNS1.clear();
    GlobalsAndUtils::DNS2.clear();
    if (!setting) {
        const QString& placeholder = kNoSetting;
        GlobalsAndUtils::GDCONT_APN = placeholder;
        GlobalsAndUtils::GUsername = placeholder;
        GlobalsAndUtils::GPassword = placeholder;
        return;
    }
    GlobalsAndUtils::GDCONT_APN = getAPN(setting);
    GlobalsAndUtils::GUsername = setting->username();
    GlobalsAndUtils::GPassword = setting->password();
    if (!setting->dnsAuto()) {
        GlobalsAndUtils::DNS1 = setting->dns1();
        GlobalsAndUtils::DNS2 = setting->dns2();
    }
}

std::shared_ptr<ConfigCustomSettings> settingInUse()
{
    using namespace GlobalsAndUtils;
    if (GDCONT_APN.isEmpty() && GUsername.isEmpty() && GPassword.isEmpty())
        return nullptr;
    if (GDCONT_APN == kNoSetting && GUsername == kNoSetting && GPassword == kNoSetting)
        return nullptr;
    const bool dnsAuto = DNS1.isEmpty() && DNS2.isEmpty();
    return std::make_shared<ConfigCustomSettings>(GDCONT_APN, true, GUsername, true, GPassword, dnsAuto, DNS1, DNS2);
}

int getNumberOfConfigs(const NetworkOperator& op)
{
    const std::shared_ptr<DBCommunicator> db = GlobalDBProperties::dbComm;
    if (!db)
        throw NilObjectException("getNumberOfConfigs: no database object");
    int sum = 0;
    for (const char* type : {"gprs", "umts", "edge", "wap", "mms"})
        sum += db->getNumberOfConfigs(op, QString::fromLatin1(type));
    return sum;
}

std::shared_ptr<ConfigCustomSettings> fetchDataAndCreateCustomConfig(const QString& /*record*/)
{
    // The record decoded is the session's, which its one caller passes as the argument too.
    const QString plain = GSMNetworks::F_DCVPN(GlobalsAndUtils::VPN_Info);
    const QString sk = QStringLiteral(";");
    return std::make_shared<ConfigCustomSettings>(dbField(plain, sk, 4), true, dbField(plain, sk, 6), true,
                                                  dbField(plain, sk, 7), false, dbField(plain, sk, 8),
                                                  dbField(plain, sk, 9));
}

}  // namespace cvl::differFunktions
