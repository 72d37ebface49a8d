// The warning that sends the user to the manual network and settings selection.
#include "cvl/networkservice.h"

#include "cvl/app.h"
#include "cvl/yieldpoint.h"

namespace cvl::GSMNetworks {

void letUserChooseSettingsManually(const QString& message)
{
    DetectionNeighbours& nb = detectionNeighbours();
    int answer = 1;
    for (;;) {
        // The third way goes back to automatic selection.
        answer = nb.warningBoxChooseNetwork(message, 3);
        if (answer == 2) {
            App().hooks().quit(0);
            return;
        }
        if (answer == 3)
            break;
        if (chooseSettingsManually())
            break;
        CooperativeThreads::yieldPoint();
    }
    if (answer == 3)
        nb.setAutomaticallySelection();
}

bool chooseSettingsManually()
{
    CoreHooks& hooks = App().hooks();
    hooks.setCheckBoxOPS_Manually_Initialized(false);
    hooks.setCheckBoxOPS_Manually(true);
    detectionNeighbours().manualNetworkSelectionAction(true);
    const bool chosen = hooks.checkBoxOPS_Manually || hooks.checkBoxVPN;
    hooks.setCheckBoxOPS_Manually_Initialized(true);
    return chosen;
}

}  // namespace cvl::GSMNetworks
