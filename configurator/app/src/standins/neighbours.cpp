#include "standins/neighbours.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/configurator.h"
#include "cvl/modulutils.h"
#include "cvl/dbcommunicator.h"
#include "cvl/hostwindow.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include "corvilo/paths.h"

namespace cvl {


bool GSMNetworks::old_Make_NetworkParameters()
{
    // Start-ups that make no model (tests of single windows) leave the list alone.
    mdl_networkselect* model = ConfiguratorApp::state().mdl_network.get();
    if (!model)
        return true;
    QStringList list = model->NetArray;
    list.resize(2);
    GlobalsAndUtils::Net_max = int(list.size()) - 1;
    model->NetArray = list;
    return true;
}

}  // namespace cvl
