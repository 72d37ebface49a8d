// The operator-selection controller's hand-over of a manual choice. It lives with the network
// service, whose operator and setting choice it runs again.
#include "cvl/differfunktions.h"
#include "cvl/networkselect.h"
#include "cvl/networkservice.h"
#include "cvl/communication.h"
#include "cvl/modulutils.h"
#include "cvl/operatoridentity.h"
#include "cvl/session.h"

namespace cvl {

void ctrl_networkselect::activateChangesNewVersion(const std::shared_ptr<NetworkOperator>& op,
                                                   const std::shared_ptr<Config>& setting)
{
    using namespace GlobalsAndUtils;
    if (!op)
        throw NilObjectException("activateChangesNewVersion: no operator");
    // Only the three operator kinds with a numeric ID give one.
    QString id;
    if (std::dynamic_pointer_cast<CustomSettingsOperator>(op) || std::dynamic_pointer_cast<REALNO>(op) ||
        std::dynamic_pointer_cast<MVNO>(op))
        id = op->getOpsIDStr();
    m_choosedOperator = op;
    m_choosedConfig = setting;
    GSMNetworks::SetOps_ID(id);
    // The reply the modem would give in numeric form, with the ID as stored.
    Global_TestString = QStringLiteral("+COPS: 3,2,") + QM + GSMNetworks::GetOPS_ID() + QM + CR + LF + QStringLiteral("OK");
    Communication::EmpfString = Global_TestString;
    OPS_ID_Info = QStringLiteral("1,") + differFunktions::buildConfigInfoString(op, setting);
    ++Status;
    OPS_Typ = 2;
    GSMNetworks::get_opsPart2(QString(), Communication::EmpfString, true);
    FirstRun = 0;
    detectionNeighbours().Make_Init_fertig();
}

void ctrl_networkselect::setviewmanually() { detectionNeighbours().updateConnectionSettingsPopupMenuState(true); }

void ctrl_networkselect::setviewautomatically() { detectionNeighbours().updateConnectionSettingsPopupMenuState(false); }

}  // namespace cvl
