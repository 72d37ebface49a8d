#include "cvl/networkservice.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/enginehooks.h"
#include "cvl/inifiles.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/warningbox.h"

namespace cvl {
namespace {

std::unique_ptr<DetectionNeighbours>& slot()
{
    static std::unique_ptr<DetectionNeighbours> neighbours;
    return neighbours;
}

}  // namespace

DetectionNeighbours::~DetectionNeighbours() = default;

void DetectionNeighbours::Refresh(bool)
{
    ++refreshes;
    MainWindow().Refresh();
}

void DetectionNeighbours::setConnectionSettingsData_Text(const QString& text, int, bool)
{
    connectionSettingsText = text;
    connectionSettingsTexts.append(text);
}

void DetectionNeighbours::updateConnectionSettingsPopupMenuState(bool state)
{
    popupMenuStates.append(state);
}

void DetectionNeighbours::setAutomaticallySelection()
{
    using namespace GlobalsAndUtils;
    ++automaticSelections;
    updateConnectionSettingsPopupMenuState(false);
    OPS_Manually = !COPS;
    OPS_Manually_Info = QStringLiteral("0");
    Communication::SetBefehl(5);
    Communication::SetBefehlStep(1);
    IniFiles::Write_INI();
    Communication::Message_Handler();
}

void DetectionNeighbours::manualNetworkSelectionAction(bool on)
{
    manualSelectionActions.append(on);
    if (on && GlobalsAndUtils::COPS)
        App().hooks().setCheckBoxOPS_Manually(false);
}

void DetectionNeighbours::Make_Init_fertig()
{
    ++initEnds;
    // The transmission-mode initialisation follows.
    Communication::SetBefehl(3);
    Communication::SetBefehlStep(1);
    GlobalsAndUtils::Response.clear();
    Communication::Message_Handler();
    if (!GlobalsAndUtils::strOPS_ID.isEmpty())
        enableConnectButtons();
    GlobalsAndUtils::changeMouseCursor(2);
}

void DetectionNeighbours::Config_KV_Band()
{
    using namespace GlobalsAndUtils;
    SendeString = QStringLiteral("AT_OSBM=") + OSBM + AT_CR;
    Communication::AntwortString = AOK;
    Communication::Send_ToModem();
}

int DetectionNeighbours::warningBoxChooseNetwork(const QString& message, int buttonCount)
{
    return differFunktions::myWarningBoxChooseNetwork(message, buttonCount);
}

DetectionNeighbours& detectionNeighbours()
{
    auto& s = slot();
    if (!s)
        s = std::make_unique<DetectionNeighbours>();
    return *s;
}

void setDetectionNeighbours(std::unique_ptr<DetectionNeighbours> neighbours)
{
    slot() = std::move(neighbours);
}

}  // namespace cvl
