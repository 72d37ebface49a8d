#include "cvl/networkoperator.h"

#include "cvl/country.h"
#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/yieldpoint.h"

namespace cvl {

// ---- NetworkOperator

QString NetworkOperator::get_full_mnc() const
{
    const QString digits = QString::number(m_mnc);
    if (!m_cntry)
        return {};
    return digits.rightJustified(m_cntry->mnc_length(), u'0');
}

QString NetworkOperator::getStringRepresentation() const
{
    return m_name + QStringLiteral(" (") + QString::number(m_mcc) + u'-' + get_full_mnc() + u')';
}

QString NetworkOperator::getNameWitnCountryShort() const
{
    if (!m_cntry)
        return m_name;
    return m_cntry->countryNameShort() + u' ' + m_name;
}

QString NetworkOperator::getOpsIDStr() const { return {}; }

QString NetworkOperator::getStringRepresentationForListBox() const
{
    // Without a country the bare name stands in front.
    const QString head = m_cntry ? m_cntry->countryNameShort() + u' ' + name() : name();
    return head + GlobalsAndUtils::PKT + GlobalsAndUtils::KL + QStringLiteral("ID: ") + getOpsIDStr() +
           GlobalsAndUtils::KR;
}

int NetworkOperator::getNumberOfConfigs() const
{
    const std::shared_ptr<DBCommunicator> db = GlobalDBProperties::dbComm;
    if (!db)
        throw NilObjectException("getNumberOfConfigs: no database object");
    int sum = 0;
    for (const char* type : {"gprs", "umts", "edge", "wap", "mms"}) {
        sum += db->getNumberOfConfigs(*this, QString::fromLatin1(type));
        CooperativeThreads::yieldPoint();
    }
    return sum;
}

// ---- REALNO

REALNO::REALNO(int id, int mcc, int mnc, const QString& name, std::shared_ptr<Country> country, const QString& groupID)
    : m_groupID(groupID)
{
    m_id = id;
    m_mcc = mcc;
    m_mnc = mnc;
    m_name = name;
    m_cntry = std::move(country);
    m_nType = QStringLiteral("real");
}

QString REALNO::getOpsIDStr() const { return QString::number(m_mcc) + get_full_mnc(); }

// ---- MVNO

MVNO::MVNO(int id, const QString& name, std::shared_ptr<REALNO> parent)
{
    if (!parent)
        throw NilObjectException("MVNO: no parent network");
    m_id = id;
    m_name = name;
    m_cntry = parent->country();
    m_mcc = parent->mcc();
    m_mnc = parent->mnc();
    m_parentNO = std::move(parent);
    m_nType = QStringLiteral("mvno");
}

QString MVNO::getOpsIDStr() const { return QString::number(m_mcc) + get_full_mnc(); }

// ---- CustomSettingsOperator

CustomSettingsOperator::CustomSettingsOperator()
{
    m_name = GlobalsAndUtils::texte(358);
    m_cntry = std::make_shared<Country>();
    m_nType = QStringLiteral("custom");
}

QString CustomSettingsOperator::getOpsIDStr() const { return QStringLiteral("00001"); }

// ---- GroupedREALNOs

GroupedREALNOs::GroupedREALNOs(const QList<std::shared_ptr<REALNO>>& operators)
{
    for (const auto& op : operators)
        m_groupedNetworks.append(op);
}

QString GroupedREALNOs::name() const
{
    if (m_groupedNetworks.isEmpty())
        return {};
    return m_groupedNetworks.first()->name();
}

int GroupedREALNOs::getNumberOfConfigs() const
{
    int sum = 0;
    for (const auto& op : m_groupedNetworks) {
        sum += op->getNumberOfConfigs();
        CooperativeThreads::yieldPoint();
    }
    return sum;
}

QString GroupedREALNOs::getStringRepresentation() const
{
    QString codes;
    for (const auto& op : m_groupedNetworks) {
        if (!codes.isEmpty())
            codes += QStringLiteral(", ");
        codes += QString::number(op->mcc()) + u'-' + op->get_full_mnc();
        CooperativeThreads::yieldPoint();
    }
    return name() + QStringLiteral(" (") + codes + u')';
}

std::shared_ptr<NetworkOperator> GroupedREALNOs::getGroupedNetwork(int index) const
{
    if (index < 0 || index >= m_groupedNetworks.size())
        return nullptr;
    return m_groupedNetworks.at(index);
}

}  // namespace cvl
