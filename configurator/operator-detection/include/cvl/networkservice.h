// Phase 5 of the configurator's phase sequencer, the network service: the SIM's IMSI, the
// operator and the registration asked of the device, the operator answer parsed, home or roaming
// decided, the operator and its dial setting chosen (or the user asked to choose), and the
// initialisation ended. Module GSMNetworks; everything runs on the event-loop thread.
#pragma once

#include "cvl/connectioninfo.h"
#include "cvl/operatoridentity.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cvl {

class ctrl_networkselect;

// What the network service reaches outside itself: the main window's methods, flags and controls
// it uses, the band window, the end of the initialisation, the warning box and the application
// object's records. The defaults keep the window's values as plain recorded values and do the
// least their owners promise; the program and the tests put in their own.
class DetectionNeighbours {
public:
    virtual ~DetectionNeighbours();

    // ---- Main window: methods
    virtual void Refresh(bool flag);
    virtual void setConnectionSettingsData_Visible(bool visible) { connectionSettingsVisible = visible; }
    // Records the text (every text shown is kept in connectionSettingsTexts).
    virtual void setConnectionSettingsData_Text(const QString& text, int index, bool flag);
    virtual void setRoamingGUIElements_Visible(bool visible) { roamingControlsVisible = visible; }
    virtual void updateConnectionSettingsPopupMenuState(bool state);
    // Back to automatic operator selection: the controller's automatic view, OPS_Manually the
    // opposite of COPS, OPS_Manually_Info "0", phase 5 step 1, the settings file written, the
    // sequencer run.
    virtual void setAutomaticallySelection();
    // The manual network and settings selection. Without a selection window: a cancel (the
    // manual selection box unticked on a device that answers operator queries).
    virtual void manualNetworkSelectionAction(bool on);
    // The timed command sequence back to automatic selection on the device; recorded.
    virtual void setActiveNetworkToAutomatic() { ++activeNetworkToAutomaticRuns; }
    // The connect buttons PushButtonConnectHigh, PushButtonConnectLow, bevelButtonTMConnectLow.
    virtual void enableConnectButtons() { connectButtonsEnabled = true; }

    // ---- Main window: the active-network popup and its labels
    virtual void activeNetworkDeleteAllRows() { activeNetworkRows.clear(); }
    virtual void activeNetworkAddRow(const QString& text) { activeNetworkRows.append(text); }
    virtual void activeNetworkInsertRow(int index, const QString& text) { activeNetworkRows.insert(index, text); }
    virtual void activeNetworkSetListIndex(int index) { activeNetworkListIndex = index; }
    virtual void activeNetworkSetVisible(bool visible) { activeNetworkPopupVisible = visible; }
    virtual void activeNetworkSetLeft(int left) { activeNetworkPopupLeft = left; }
    virtual int modemstatusLeft() const { return modemStatusLeft; }
    virtual void setActiveNetworkLabelVisible(bool visible) { activeNetworkLabelVisible = visible; }
    // The caption of StaticTextConnectionSettingsData.
    virtual QString connectionSettingsCaption() const { return connectionSettingsText; }
    virtual bool CheckBoxRoamingPref() const { return checkBoxRoamingPref; }
    virtual void setCheckBoxRoamingPref(bool on) { checkBoxRoamingPref = on; }
    virtual QString staticTextImei() const { return imeiText; }
    virtual void setStaticTextImei(const QString& text) { imeiText = text; }

    // ---- Neighbouring subsystems
    // Ends the device initialisation (the transmission-mode phase, then the periodic signal
    // check). The default counts the call, runs phase 3 from its step 1, enables the connect
    // buttons when the current operator ID is not empty and restores the normal cursor.
    virtual void Make_Init_fertig();
    // The card's band command "AT_OSBM=" + OSBM, expecting OK.
    virtual void Config_KV_Band();
    // The band window, modal; its buttons set OSBM to "5" or "4". The default shows nothing.
    virtual void showBandWindow() { ++bandWindowShows; }
    virtual int getEdition() const { return edition; }
    // The warning of the manual settings fallback; 1, 2 or 3 for the button pressed.
    virtual int warningBoxChooseNetwork(const QString& message, int buttonCount);

    // ---- The application object's records
    virtual std::shared_ptr<klConnectionInfo>& ConnectionInfo() { return connectionInfo; }
    virtual klConnectionInfoStorage* ConnectionInfos() { return connectionInfos.get(); }
    virtual ctrl_networkselect* ctrl_network() { return nullptr; }
    virtual bool& bCommandKeyPressedAtStartTime() { return commandKeyPressed; }

    // Recorded values.
    bool connectionSettingsVisible = false;
    QString connectionSettingsText;
    QStringList connectionSettingsTexts;
    bool roamingControlsVisible = false;
    QList<bool> popupMenuStates;
    int automaticSelections = 0;
    QList<bool> manualSelectionActions;
    int activeNetworkToAutomaticRuns = 0;
    bool connectButtonsEnabled = false;
    QStringList activeNetworkRows;
    int activeNetworkListIndex = -1;
    bool activeNetworkPopupVisible = false;
    int activeNetworkPopupLeft = 0;
    int modemStatusLeft = 238;
    bool activeNetworkLabelVisible = false;
    bool checkBoxRoamingPref = false;
    QString imeiText;
    int refreshes = 0;
    int initEnds = 0;
    int bandWindowShows = 0;
    int edition = 100;
    // Flags of the main window.
    bool mCheck_NetzdienstDone = false;
    bool mPopUpMenuRoamingInProgress = false;

    std::shared_ptr<klConnectionInfo> connectionInfo;
    std::unique_ptr<klConnectionInfoStorage> connectionInfos;
    bool commandKeyPressed = false;
};

DetectionNeighbours& detectionNeighbours();
// Replaces the neighbours; nullptr puts the defaults back.
void setDetectionNeighbours(std::unique_ptr<DetectionNeighbours> neighbours);

namespace GSMNetworks {

inline int NETWORK_REG_RETRY_MAX = 2;
// Time-outs of the operator query so far; never reset while the process runs.
inline int networkRegTimeoutRetry = 0;
// The last roaming decision saw a usable network.
inline bool networkFound = true;

// Puts the module's state back to its start values; for tests.
void resetModule();

// ---- The phase
// One event of phase 5.
void Check_Netzdienst();
// The operator-list command without its line end.
QString createCopsQuestionmarkCall(int family, bool automatic);

// ---- The operator answer
// Prepares the received answer (Communication::EmpfString) and parses it.
void get_ops();
// Parses an answer (copsAnswer, else the received text), then chooses operator and setting.
void get_opsPart2(const QString& copsAnswer, const QString& receivedText, bool useStoredChoice);

// ---- Manual fallback
// Shows the warning until a manual choice is made; the second button quits (0), the third goes
// back to automatic selection.
void letUserChooseSettingsManually(const QString& message);
// Opens the manual selection; true when manual selection or the own setting is on afterwards.
bool chooseSettingsManually();

// ---- Roaming
// The +COPS line to parse from a combined operator, registration and IMSI reply: the network's
// at home, the home operator's when roaming; the flag is set when the caller must switch to
// automatic selection.
QString check_KV_Roaming(const QString& reply, bool& flag);
void check_Roaming_KV_PreScan(const std::shared_ptr<klConnectionInfo>& record);

}  // namespace GSMNetworks
}  // namespace cvl
