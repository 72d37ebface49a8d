// The program's own hooks: what the core and the engine reach outside themselves, joined to the
// windows and neighbours of this program.
#pragma once

#include "cvl/app.h"
#include "cvl/eingabe.h"
#include "cvl/enginehooks.h"
#include "cvl/modemparameters.h"
#include "cvl/networkservice.h"

namespace cvl {

class ProgramCoreHooks : public CoreHooks {
public:
    // A modal message box; with CVL_MESSAGE_LOG=<file> the text is appended there (CR as LF,
    // a blank line after it) and the box answers OK at once.
    void showMessage(const QString& text, MessageIcon icon) override;
    void setCheckBoxOPS_Manually(bool on) override;
    void setCheckBoxVPN(bool on) override;
    void setCheckBoxAutoPIN(bool on) override;
    // The main window's guards of its check boxes' actions.
    void setCheckBoxOPS_Manually_Initialized(bool on) override;
    void setCheckBoxVPN_initialized(bool on) override;
    void closeMinimizeTriangle() override;
    void checkMinimized() override;
    void autoPinChanged(bool on) override;
    // The "VPN=" record becomes GlobalDBProperties::customSettingsConfig; the flag sets
    // customSettingsActive and, when on, has App.mdl_network add the setting to its list.
    void applyCustomSettingRecord(const QString& record, bool active) override;
    // The network-selection model's default record, scrambled.
    QString defaultCustomSettingRecord() override;
};

// The PIN dialog; a quit that ended its modal loop goes on.
class ProgramPinDialog : public PinDialog {
public:
    void ShowModal() override;
};

class ProgramEngineHooks : public EngineHooks {
public:
    // Phase 1, the identification, and the error filter of every reply.
    void Init_Modem() override;
    void Check_ERROR() override;
    // Phase 3 is the transmission mode, phase 5 the network service.
    void Make_Uebertragungsparameter() override;
    void Check_Netzdienst() override;
    void Make_Caption_TextFont() override;
    void F_Quit() override;
    void Open_Main_Window() override;
};

// The network service's neighbours: the application object's records, and the main window's
// operations where the program has its window (the recorded values are kept as well).
class ProgramDetectionNeighbours : public DetectionNeighbours {
public:
    void setConnectionSettingsData_Visible(bool visible) override;
    void setConnectionSettingsData_Text(const QString& text, int index, bool flag) override;
    void setRoamingGUIElements_Visible(bool visible) override;
    void updateConnectionSettingsPopupMenuState(bool state) override;
    // The window's switches of the selection (the defaults without a window).
    void setAutomaticallySelection() override;
    void manualNetworkSelectionAction(bool on) override;
    QString connectionSettingsCaption() const override;
    // The active-network pop-up and its label (rows changed without running its Change).
    void activeNetworkDeleteAllRows() override;
    void activeNetworkAddRow(const QString& text) override;
    void activeNetworkInsertRow(int index, const QString& text) override;
    void activeNetworkSetListIndex(int index) override;
    void activeNetworkSetVisible(bool visible) override;
    void activeNetworkSetLeft(int left) override;
    int modemstatusLeft() const override;
    void setActiveNetworkLabelVisible(bool visible) override;
    void enableConnectButtons() override;
    // The identification's end of the initialisation (counted as the default counts it).
    void Make_Init_fertig() override;
    bool CheckBoxRoamingPref() const override;
    void setCheckBoxRoamingPref(bool on) override;
    int getEdition() const override;
    // The main window's automatic network selection, when the window has its operator selection.
    void setActiveNetworkToAutomatic() override;
    // The warning; a quit that ended its modal loop goes on.
    int warningBoxChooseNetwork(const QString& message, int buttonCount) override;
    std::shared_ptr<klConnectionInfo>& ConnectionInfo() override;
    klConnectionInfoStorage* ConnectionInfos() override;
    ctrl_networkselect* ctrl_network() override;
    bool& bCommandKeyPressedAtStartTime() override;
    // The band dialog, modal; a quit that ended its modal loop goes on.
    void showBandWindow() override;
};

// The identification's neighbours: the transfer-mode buttons of the main window's stand-in, the
// device's selectable modes and the parameter set's XML round trip.
class ProgramProbeNeighbours : public ProbeNeighbours {
public:
    void Config_Index_List() override;
    void exportParameterDocument() override;
    void CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t visibleAnd, std::int32_t visibleOr,
                            std::int32_t enabledAnd, std::int32_t enabledOr) override;
};

}  // namespace cvl
