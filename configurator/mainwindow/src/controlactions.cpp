// What the main window's controls do when used: the transfer-mode and expert buttons, the
// automatic-PIN, roaming, manual-operator and custom-setting boxes, the connection-settings
// pop-up, the IMEI field and the reply timer. The connect and close buttons are the program's.
#include "cvl/mainwindow.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/dbcommunicator.h"
#include "cvl/eingabevpn.h"
#include "cvl/editions.h"
#include "cvl/enterpin.h"
#include "cvl/hostwindow.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/networkservice.h"
#include "cvl/preferences.h"
#include "cvl/session.h"
#include "cvl/transmissionmodes.h"
#include "cvl/transmissionphase.h"

#include <QLineEdit>

namespace cvl {

void MainWindow6::bindControlHandlers()
{
    bindHandler(QStringLiteral("ButtonUebertragungsart1_Action"),
                [this](RuntimeControl& button) { ButtonUebertragungsart1_Action(button.Index()); });
    bindHandler(QStringLiteral("ButtonExpertenModus_Action"), [this](RuntimeControl&) { ButtonExpertenModus_Action(); });
    bindHandler(QStringLiteral("CheckBoxAutoPIN_Action"), [this](RuntimeControl&) { CheckBoxAutoPIN_Action(); });
    bindHandler(QStringLiteral("CheckBoxRoamingPref_Action"), [this](RuntimeControl&) { CheckBoxRoamingPref_Action(); });
    bindHandler(QStringLiteral("PopupMenuConnectionSettingsData_Change"),
                [this](RuntimeControl&) { PopupMenuConnectionSettingsData_Change(); });
    bindHandler(QStringLiteral("pushButtonSelectNetwork_Action"), [this](RuntimeControl&) { pushButtonSelectNetwork_Action(); });
    bindHandler(QStringLiteral("CheckBoxOPS_Manually_Action"), [this](RuntimeControl&) { CheckBoxOPS_Manually_Action(); });
    bindHandler(QStringLiteral("CheckBoxVPN_Action"), [this](RuntimeControl&) { CheckBoxVPN_Action(); });
    bindHandler(QStringLiteral("ButtonVPNEdit_Action"), [this](RuntimeControl&) { ButtonVPNEdit_Action(); });
    bindHandler(QStringLiteral("staticTextImei_GotFocus"), [this](RuntimeControl&) { staticTextImei_GotFocus(); });
    bindHandler(QStringLiteral("staticTextImei_KeyDown"), [this](RuntimeControl&) { staticTextImei_KeyDown(); });
    bindHandler(QStringLiteral("Canvas2_MouseDown"), [this](RuntimeControl&) { Canvas2_MouseDown(0, 0); });
    bindHandler(QStringLiteral("Timer1_Action"), [this](RuntimeControl&) { Timer1_Action(); });
}

void MainWindow6::ButtonUebertragungsart1_Action(int index)
{
    DialupNetwork::ButtonUebertragungsart1_Action(index, Automatischeingestellt != 0);
}

void MainWindow6::ButtonExpertenModus_Action()
{
    ChasingArrows1(1).setVisible(true);
    // Every listed mode's button shown; only the circuit-switched modes enabled.
    Editions::CreateSpeedButtons(GlobalsAndUtils::index_list, *this, 16777215, 0, Editions::kExpertModes, 0);
    if (GlobalsAndUtils::FirstRun == 0)
        GlobalsAndUtils::Get_Index_List();
}

void MainWindow6::CheckBoxAutoPIN_Action()
{
    const bool on = control(QStringLiteral("CheckBoxAutoPIN")).Value() != 0;
    AppObject& app = App();
    if (app.appPreferences)
        app.appPreferences->SetSendPinAutomatically(on);
    // A plain device object always exists here; the start-up's device is there once the modem
    // port is open. Before that the settings reader sets the box, and nobody is asked.
    if (on && Devices().mPhone && GlobalsAndUtils::Port_Open && GlobalsAndUtils::PinNr.isEmpty())
        Enter_Pin::askUserForPin(0);
}

void MainWindow6::CheckBoxRoamingPref_Action()
{
    Preferences* prefs = App().Preferences.get();
    if (!prefs)
        throw NilObjectException("CheckBoxRoamingPref_Action: no general settings");
    const QString key = QStringLiteral("ManualRoaming");
    if (!prefs->getItem(key))
        prefs->add(key, QStringLiteral("false"), false);
    if (control(QStringLiteral("CheckBoxRoamingPref")).Value() != 0) {
        prefs->changeItem(key, QStringLiteral("true"));
        bool toAutomatic = false;
        GSMNetworks::check_KV_Roaming(Communication::EmpfString, toAutomatic);
    } else {
        prefs->changeItem(key, QStringLiteral("false"));
    }
    prefs->write();
}

void MainWindow6::PopupMenuConnectionSettingsData_Change()
{
    if (mConnectionSettingsInProgress)
        return;
    const QString name = QStringLiteral("PopupMenuConnectionSettingsData");
    if (control(name).ListIndex() != 1)
        return;
    const bool manual = RowTag(name, 1).toBool();
    // Serial replies go to the phase sequencer again.
    if (fenster1Exists())
        if (Fenster1Window::Serial1Element* port = Fenster1().Serial1(GlobalsAndUtils::SER))
            port->mControlerActive = false;
    RuntimeControl& box = control(QStringLiteral("CheckBoxOPS_Manually"));
    CheckBoxOPS_Manually_Initialized = false;
    box.setValue(manual ? 1 : 0);
    manualNetworkSelectionAction(box.Value() != 0);
    const bool nowManual = box.Value() != 0;
    CheckBoxOPS_Manually_Initialized = true;
    updateConnectionSettingsPopupMenuState(!nowManual);
}

void MainWindow6::pushButtonSelectNetwork_Action()
{
    control(QStringLiteral("CheckBoxOPS_Manually")).setValue(1);
}

void MainWindow6::CheckBoxOPS_Manually_Action()
{
    const bool on = control(QStringLiteral("CheckBoxOPS_Manually")).Value() != 0;
    // The core's record of the box follows it (the manual-settings warning reads it).
    App().hooks().checkBoxOPS_Manually = on;
    if (CheckBoxOPS_Manually_Initialized)
        manualNetworkSelectionAction(on);
}

void MainWindow6::CheckBoxVPN_Action()
{
    const bool on = control(QStringLiteral("CheckBoxVPN")).Value() != 0;
    App().hooks().checkBoxVPN = on;
    if (!CheckBoxVPNIsActivated)
        return;
    using GlobalsAndUtils::EingabeVPN;
    if (!on && !GlobalDBProperties::customSettingsActive && EingabeVPN && EingabeVPN->isVisible() &&
        EingabeVPN->awaitsChoice()) {
        // Unticked before the sheet was saved: nothing was taken into use.
        EingabeVPN->dismiss();
        control(QStringLiteral("ButtonVPNEdit")).setEnabled(false);
        return;
    }
    // Without an own setting the user enters one first; only its Save takes it into use.
    if (on && CheckBoxVPN_initialized && !ownCustomSettingExists()) {
        chooseCustomSettingOnSheet(false);
        return;
    }
    customNetworkSelectionAction(on);
}

void MainWindow6::ButtonVPNEdit_Action()
{
    openEingabeVPNSheetWindow();
}

void MainWindow6::staticTextImei_GotFocus()
{
    if (auto* field = qobject_cast<QLineEdit*>(control(QStringLiteral("staticTextImei")).widget()))
        field->setSelection(0, int(field->text().size()));
}

bool MainWindow6::staticTextImei_KeyDown()
{
    staticTextImei_GotFocus();
    return false;
}

bool MainWindow6::Canvas2_MouseDown(int, int)
{
    return false;
}

void MainWindow6::Timer1_Action()
{
    control(QStringLiteral("Timer1")).setMode(0);
    GlobalsAndUtils::Response = QStringLiteral("TIMEOUT");
    Communication::Message_Handler();
}

}  // namespace cvl
