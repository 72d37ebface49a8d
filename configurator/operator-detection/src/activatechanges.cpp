// The operator-selection controller's hand-over of a manual choice. It lives with the network
// service, whose operator and setting choice it runs again.
#include "cvl/differfunktions.h"
#include "cvl/networkselect.h"
#include "cvl/networkservice.h"
#include "cvl/communication.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"

namespace cvl {

void ctrl_networkselect::activateChangesNewVersion(const std::shared_ptr<NetworkOperator>& op,
                                                   const std::shared_ptr<Config>& setting)
{
    using namespace GlobalsAndUtils;
    if (!op)
        throw NilObjectException("activateChangesNewVersion: no operator");
    m_choosedOperator = op;
    m_choosedConfig = setting;
    const QString id = op->getOpsIDStr();
    GSMNetworks::SetOps_ID(id);
    Communication::EmpfString = QStringLiteral("+COPS: 3,2,") + QM + id + QM + CR + LF + QStringLiteral("OK");
    OPS_ID_Info = QStringLiteral("1,") + differFunktions::buildConfigInfoString(op, setting);
    ++Status;
    OPS_Typ = 2;
    GSMNetworks::get_opsPart2(QString(), Communication::EmpfString, true);
    FirstRun = 0;
    detectionNeighbours().Make_Init_fertig();
}

}  // namespace cvl
