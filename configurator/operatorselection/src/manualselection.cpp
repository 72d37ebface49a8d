#include "cvl/manualselection.h"

#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/modulutils.h"

namespace cvl {

bool countryMatchesFilter(const Country& country, const QString& filter)
{
    return filter.isEmpty() || country.countryNameLong().contains(filter, Qt::CaseInsensitive) ||
           country.countryNameShort().contains(filter, Qt::CaseInsensitive);
}

QList<std::shared_ptr<GroupedNetworksOrNetworkOperator>> combineGroupedNetworksWithSameNames(
    QList<std::shared_ptr<REALNO>>& reals)
{
    QList<std::shared_ptr<GroupedNetworksOrNetworkOperator>> result;
    for (qsizetype i = 0; i < reals.size(); ++i) {
        const std::shared_ptr<REALNO> first = reals[i];
        QList<std::shared_ptr<REALNO>> group{first};
        for (qsizetype j = i + 1; j < reals.size();) {
            const std::shared_ptr<REALNO>& other = reals[j];
            if (first && other && other->name() == first->name() && !first->groupID().isEmpty() &&
                first->groupID().compare(other->groupID(), Qt::CaseInsensitive) == 0) {
                group.append(other);
                reals.removeAt(j);
            } else {
                ++j;
            }
        }
        if (group.size() == 1)
            result.append(first);
        else
            result.append(std::make_shared<GroupedREALNOs>(group));
    }
    return result;
}

std::shared_ptr<NetworkOperator> groupMemberForSim(const GroupedREALNOs& group,
                                                   const std::shared_ptr<Country>& chosenCountry,
                                                   const QString& imsi)
{
    const auto& members = group.getGroupedNetworks();
    if (members.isEmpty())
        return nullptr;
    int mcc = 0;
    int mnc = 0;
    if (imsi.size() >= 6) {
        mcc = differFunktions::getMccFromOPSID(imsi);
        if (chosenCountry && chosenCountry->hasMCC(mcc))
            mnc = differFunktions::getMncFromOPSID(imsi, chosenCountry->mnc_length());
    }
    std::shared_ptr<NetworkOperator> chosen;
    for (const auto& member : members)
        if (member && member->mcc() == mcc && member->mnc() == mnc)
            chosen = member;
    return chosen ? chosen : members.first();
}

namespace {

DBCommunicator& database()
{
    if (!GlobalDBProperties::dbComm)
        throw NilObjectException("no operator database");
    return *GlobalDBProperties::dbComm;
}

}  // namespace

QList<OperatorRow> operatorRowsForCountry(const std::shared_ptr<Country>& country)
{
    DBCommunicator& db = database();
    QList<std::shared_ptr<REALNO>> reals = db.getRealOperators(country);
    QList<OperatorRow> rows;
    for (const auto& entry : combineGroupedNetworksWithSameNames(reals)) {
        if (entry->getNumberOfConfigs() > 0)
            rows.append({entry->name(), entry});
        for (const auto& mvno : db.getMvnoOperators(entry))
            if (mvno && differFunktions::getNumberOfConfigs(*mvno) > 0)
                rows.append({QStringLiteral("+ ") + mvno->name(), mvno});
    }
    return rows;
}

QList<std::shared_ptr<Config>> configsForOperator(const std::shared_ptr<NetworkOperator>& op)
{
    QList<std::shared_ptr<Config>> configs;
    if (!op)
        return configs;
    DBCommunicator& db = database();
    for (const char* type : {"gprs", "umts", "edge", "wap", "mms"})
        configs += db.getConfigs(op, QString::fromLatin1(type), op->networkType());
    return configs;
}

namespace {

std::shared_ptr<ManualSelectionRunner>& runnerSlot()
{
    static std::shared_ptr<ManualSelectionRunner> runner;
    return runner;
}

}  // namespace

void setManualSelectionRunner(std::shared_ptr<ManualSelectionRunner> runner) { runnerSlot() = std::move(runner); }

ManualSelectionResult runManualSelection(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& config)
{
    // A copy keeps the runner alive while its modal loop runs, even if it is replaced meanwhile.
    const std::shared_ptr<ManualSelectionRunner> runner = runnerSlot();
    return runner ? runner->run(op, config) : ManualSelectionResult{};
}

}  // namespace cvl
