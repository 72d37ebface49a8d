// The main window's connection settings: the three sources of the dial setting (automatic from
// the network service, manual from the manual selection, the user's own custom setting), the
// switches between them and the display of the current setting.
#include "cvl/mainwindow.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/eingabevpn.h"
#include "cvl/hostwindow.h"
#include "cvl/inifiles.h"
#include "cvl/manualselection.h"
#include "cvl/modulutils.h"
#include "cvl/networkselect.h"
#include "cvl/networkservice.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QComboBox>

namespace cvl {
namespace {

const QString kSettingsPopup = QStringLiteral("PopupMenuConnectionSettingsData");

// Restores a flag of the window when the scope ends.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

ctrl_networkselect* controller() { return detectionNeighbours().ctrl_network(); }

bool simRoaming()
{
    const std::shared_ptr<klConnectionInfo>& record = detectionNeighbours().ConnectionInfo();
    return record && record->IsInRoaming();
}

}  // namespace

QVariant MainWindow6::RowTag(const QString& popup, int row)
{
    auto* box = qobject_cast<QComboBox*>(control(popup).widget());
    return box && row >= 0 && row < box->count() ? box->itemData(row) : QVariant();
}

void MainWindow6::setRowTag(const QString& popup, int row, const QVariant& tag)
{
    auto* box = qobject_cast<QComboBox*>(control(popup).widget());
    if (box && row >= 0 && row < box->count())
        box->setItemData(row, tag);
}

void MainWindow6::setConnectionSettingsData_Text(const QString& text, int row, bool)
{
    RuntimeControl& popup = control(kSettingsPopup);
    RuntimeControl& label = control(QStringLiteral("StaticTextConnectionSettingsData"));
    if (control(QStringLiteral("CheckBoxRoamingPref")).Value() != 0 || simRoaming()) {
        {
            // The rows change in code: no user choice to act on meanwhile.
            FlagScope quiet(mConnectionSettingsInProgress, true);
            if (row < popup.ListCount())
                popup.RemoveRow(row);
            popup.InsertRow(row, text);
            popup.setListIndex(row);
        }
        label.setVisible(false);
        popup.setVisible(true);
    } else {
        label.setText(text);
        label.setVisible(true);
        popup.setVisible(false);
        control(QStringLiteral("PopupMenuActiveNetworkData")).setVisible(false);
    }
}

void MainWindow6::setConnectionSettingsData_Visible(bool visible)
{
    RuntimeControl& popup = control(kSettingsPopup);
    RuntimeControl& label = control(QStringLiteral("StaticTextConnectionSettingsData"));
    if (control(QStringLiteral("CheckBoxRoamingPref")).Value() != 0) {
        popup.setVisible(visible);
        label.setVisible(visible);
        return;
    }
    if (visible) {
        FlagScope quiet(mConnectionSettingsInProgress, true);
        popup.DeleteAllRows();
    }
    popup.setVisible(!visible);
    label.setVisible(visible);
}

void MainWindow6::setRoamingGUIElements_Visible(bool visible)
{
    RuntimeControl& popup = control(kSettingsPopup);
    RuntimeControl& label = control(QStringLiteral("StaticTextConnectionSettingsData"));
    RuntimeControl& activeLabel = control(QStringLiteral("StaticTextActiveNetwork"));
    RuntimeControl& activePopup = control(QStringLiteral("PopupMenuActiveNetworkData"));
    const int left = control(QStringLiteral("StaticTextModemstatus")).Left();
    if (visible) {
        {
            FlagScope quiet(mConnectionSettingsInProgress, true);
            popup.DeleteAllRows();
            popup.AddRow(label.Text());
            popup.AddRow(GlobalsAndUtils::texte(374));
            setRowTag(kSettingsPopup, popup.ListCount() - 1, true);
            popup.setListIndex(0);
        }
        popup.setLeft(left);
        popup.setVisible(true);
        activeLabel.setVisible(true);
        activePopup.setLeft(left);
        activePopup.setVisible(true);
        return;
    }
    activeLabel.setLeft(left);
    popup.setVisible(false);
    activeLabel.setVisible(false);
    activePopup.setVisible(false);
    if (popup.ListCount() > 0 && !popup.List(0).isEmpty())
        label.setText(popup.List(0));
    setRoamingState(-1);
}

void MainWindow6::updateConnectionSettingsPopupMenuState(bool offerManual)
{
    RuntimeControl& popup = control(kSettingsPopup);
    const int last = popup.ListCount() - 1;
    if (last < 0)
        return;
    FlagScope quiet(mConnectionSettingsInProgress, true);
    const int selected = popup.ListIndex();
    popup.RemoveRow(last);
    popup.InsertRow(last, GlobalsAndUtils::texte(offerManual ? 374 : 375));
    setRowTag(kSettingsPopup, last, offerManual);
    // The current setting stays shown (row 0), not the choice entry.
    popup.setListIndex(selected == last ? 0 : selected);
}

void MainWindow6::setAutomaticallySelection()
{
    using namespace GlobalsAndUtils;
    if (ctrl_networkselect* ctrl = controller())
        ctrl->setviewautomatically();
    else
        detectionNeighbours().updateConnectionSettingsPopupMenuState(false);
    // A device without operator queries stays on manual selection.
    OPS_Manually = !COPS;
    OPS_Manually_Info = QStringLiteral("0");
    Communication::SetBefehlStep(1, QStringLiteral("ctrl_networkselect"));
    Communication::SetBefehl(5, QStringLiteral("ctrl_networkselect"));
    IniFiles::Write_INI();
    Communication::Message_Handler();
}

void MainWindow6::manualNetworkSelectionAction(bool manual)
{
    using namespace GlobalsAndUtils;
    if (!manual) {
        if (COPS)
            setAutomaticallySelection();
        else
            chooseLastManualConfigOrOpenWindowToChoose();
        return;
    }
    ctrl_networkselect* ctrl = controller();
    ManualSelectionResult chosen;
    {
        // The user takes the time the choice needs: no time-out while the window is up.
        const WatchdogPause pause;
        chosen = runManualSelection(ctrl ? ctrl->getChoosedOperator() : nullptr, ctrl ? ctrl->getChoosedConfig() : nullptr);
    }
    if (chosen.configChoosed) {
        RuntimeControl& custom = control(QStringLiteral("CheckBoxVPN"));
        if (custom.Value() != 0) {
            GlobalDBProperties::customSettingsActive = false;
            CheckBoxVPN_initialized = false;
            VPN = false;
            custom.setValue(0);
            CheckBoxVPN_initialized = true;
        }
        OPS_Manually = true;
        OPS_Manually_Info = QStringLiteral("1");
        if (!ctrl)
            throw NilObjectException("manualNetworkSelectionAction: no network-selection controller");
        ctrl->activateChangesNewVersion(chosen.op, chosen.config);
    } else if (chosen.customSettingsChoosed) {
        control(QStringLiteral("TabPanel1")).setValue(1);
        chooseCustomSettingOnSheet(true);
    } else {
        manualSelectionCancelled();
    }
}

void MainWindow6::manualSelectionCancelled()
{
    if (GlobalsAndUtils::COPS) {
        // Once the box is live, unticking it returns to automatic selection.
        control(QStringLiteral("CheckBoxOPS_Manually")).setValue(0);
    } else {
        chooseLastManualConfigOrOpenWindowToChoose();
    }
}

void MainWindow6::chooseCustomSettingOnSheet(bool fromManualSelection)
{
    EingabeVPNWindow& sheet = openEingabeVPNSheet(differFunktions::settingInUse());
    sheet.whenDone(
        [this] {
            // Saved: the new setting is the one in use.
            CheckBoxVPNIsActivated = false;
            control(QStringLiteral("CheckBoxVPN")).setValue(1);
            customNetworkSelectionAction(true);
            CheckBoxVPNIsActivated = true;
        },
        [this, fromManualSelection] {
            // Closed: nothing changes; a box ticked for the sheet goes back.
            RuntimeControl& custom = control(QStringLiteral("CheckBoxVPN"));
            if (custom.Value() != 0 && !GlobalDBProperties::customSettingsActive) {
                CheckBoxVPNIsActivated = false;
                custom.setValue(0);
                CheckBoxVPNIsActivated = true;
                control(QStringLiteral("ButtonVPNEdit")).setEnabled(false);
            }
            if (fromManualSelection)
                manualSelectionCancelled();
        });
}

void MainWindow6::chooseLastManualConfigOrOpenWindowToChoose()
{
    ctrl_networkselect* ctrl = controller();
    const std::shared_ptr<NetworkOperator> op = ctrl ? ctrl->getChoosedOperator() : nullptr;
    const std::shared_ptr<Config> setting = ctrl ? ctrl->getChoosedConfig() : nullptr;
    if (!op || !setting) {
        manualNetworkSelectionAction(true);
        return;
    }
    if (std::dynamic_pointer_cast<CustomSettingsOperator>(op)) {
        control(QStringLiteral("CheckBoxVPN")).setValue(1);
        customNetworkSelectionAction(true);
        return;
    }
    ctrl->activateChangesNewVersion(op, setting);
}

void MainWindow6::customNetworkSelectionAction(bool custom)
{
    using namespace GlobalsAndUtils;
    control(QStringLiteral("ButtonVPNEdit")).setEnabled(custom);
    if (!CheckBoxVPN_initialized) {
        if (EingabeVPN && EingabeVPN->isVisible())
            EingabeVPN->dismiss();
        return;
    }
    VPN = custom;
    RuntimeControl& manualBox = control(QStringLiteral("CheckBoxOPS_Manually"));
    if (!custom) {
        GlobalDBProperties::customSettingsActive = false;
        if (COPS) {
            manualBox.setEnabled(true);
            setAutomaticallySelection();
        } else {
            manualBox.setValue(1);
        }
        return;
    }
    VPN_CID = GDCONT_CID.isEmpty() ? QStringLiteral("1") : GDCONT_CID;
    GlobalDBProperties::customSettingsActive = true;
    CheckBoxOPS_Manually_Initialized = false;
    manualBox.setValue(0);
    manualBox.setEnabled(false);
    OPS_Manually = false;
    OPS_Manually_Info = QStringLiteral("0");
    if (!GlobalDBProperties::customSettingOperator)
        GlobalDBProperties::customSettingOperator = std::make_shared<CustomSettingsOperator>();
    if (!GlobalDBProperties::customSettingsConfig) {
        GlobalDBProperties::customSettingsConfig = std::make_shared<ConfigCustomSettings>();
        VPN_Info = GlobalDBProperties::customSettingsConfig->getOldVPNInfo();
    }
    ctrl_networkselect* ctrl = controller();
    if (!ctrl) {
        CheckBoxOPS_Manually_Initialized = true;
        throw NilObjectException("customNetworkSelectionAction: no network-selection controller");
    }
    ctrl->activateChangesNewVersion(GlobalDBProperties::customSettingOperator, GlobalDBProperties::customSettingsConfig);
    CheckBoxOPS_Manually_Initialized = true;
}

void MainWindow6::openEingabeVPNSheetWindow()
{
    // The opener reuses a visible sheet; without an own setting the fields start from the plan.
    openEingabeVPNSheet(differFunktions::settingInUse());
}

}  // namespace cvl
