#include "hooks.h"
#include "operatorwiring.h"

#include "cvl/eingabe.h"
#include "cvl/editions.h"
#include "cvl/mainwindow.h"
#include "standins/neighbours.h"

#include "cvl/choosecountrywindow.h"
#include "cvl/manualselectionwindow.h"
#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/cvlprofile.h"
#include "cvl/networkservice.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/gsmnetworks.h"
#include "cvl/klphone.h"
#include "cvl/hostwindow.h"
#include "cvl/configurator.h"
#include "cvl/enterpin.h"
#include "cvl/identification.h"
#include "cvl/initstring.h"
#include "cvl/protocolcaptions.h"
#include "cvl/prop2xml.h"
#include "cvl/transmissionphase.h"
#include "cvl/transmissionwindows.h"

#include <QFile>
#include <QTimer>
#include <QToolButton>

namespace cvl {
namespace {

MainWindow6* programWindow()
{
    return dynamic_cast<MainWindow6*>(Engine().mainWindow.get());
}

void setCheck(const char* name, bool on)
{
    if (MainWindow6* window = programWindow())
        window->control(QString::fromLatin1(name)).setValue(on ? 1 : 0);
}

// The country choice window; a quit that ended its modal loop goes on.
class ProgramCountryChooser : public WindowCountryChooser {
public:
    std::shared_ptr<Country> chooseCountry(const QList<std::shared_ptr<Country>>& countries) override
    {
        std::shared_ptr<Country> chosen;
        {
            const WatchdogPause pause;
            chosen = WindowCountryChooser::chooseCountry(countries);
        }
        rethrowPendingQuit();
        return chosen;
    }
};

}  // namespace

void ProgramCoreHooks::showMessage(const QString& text, MessageIcon icon)
{
    QString shown = text;
    shown.replace(u'\r', u'\n');
    const QString log = qEnvironmentVariable("CVL_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write((shown + QStringLiteral("\n\n")).toUtf8());
        return;
    }
    {
        const WatchdogPause pause;
        CoreHooks::showMessage(shown, icon);
    }
    rethrowPendingQuit();
}

void ProgramCoreHooks::setCheckBoxOPS_Manually(bool on)
{
    CoreHooks::setCheckBoxOPS_Manually(on);
    setCheck("CheckBoxOPS_Manually", on);
}

void ProgramCoreHooks::setCheckBoxVPN(bool on)
{
    CoreHooks::setCheckBoxVPN(on);
    setCheck("CheckBoxVPN", on);
}

void ProgramCoreHooks::setCheckBoxAutoPIN(bool on)
{
    CoreHooks::setCheckBoxAutoPIN(on);
    setCheck("CheckBoxAutoPIN", on);
}

void ProgramCoreHooks::setCheckBoxOPS_Manually_Initialized(bool on)
{
    CoreHooks::setCheckBoxOPS_Manually_Initialized(on);
    if (MainWindow6* window = programWindow())
        window->CheckBoxOPS_Manually_Initialized = on;
}

void ProgramCoreHooks::setCheckBoxVPN_initialized(bool on)
{
    CoreHooks::setCheckBoxVPN_initialized(on);
    if (MainWindow6* window = programWindow())
        window->CheckBoxVPN_initialized = on;
}

void ProgramCoreHooks::closeMinimizeTriangle()
{
    if (MainWindow6* window = programWindow())
        if (auto* triangle = qobject_cast<QToolButton*>(window->control(QStringLiteral("DisclosureTriangleMinimize")).widget()))
            triangle->setChecked(false);
}

void ProgramCoreHooks::checkMinimized()
{
    if (programWindow())
        GlobalsAndUtils::Check_Minimized();
}

void ProgramCoreHooks::autoPinChanged(bool)
{
    Enter_Pin::deprecated_Config_AutoPIN();
}

void ProgramCoreHooks::applyCustomSettingRecord(const QString& record, bool active)
{
    GlobalDBProperties::customSettingsConfig = differFunktions::fetchDataAndCreateCustomConfig(record);
    GlobalDBProperties::customSettingsActive = active;
    if (active)
        if (mdl_networkselect* model = ConfiguratorApp::state().mdl_network.get())
            model->addCustomConfig();
}

QString ProgramCoreHooks::defaultCustomSettingRecord()
{
    mdl_networkselect* model = ConfiguratorApp::state().mdl_network.get();
    return GSMNetworks::F_CVPN(model ? model->generateDefaultVPN() : mdl_networkselect().generateDefaultVPN());
}

void ProgramEngineHooks::Init_Modem() { ProbeModem::Init_Modem(); }
void ProgramEngineHooks::Check_ERROR() { ProbeModem::Check_ERROR(); }
void ProgramEngineHooks::Make_Uebertragungsparameter() { DialupNetwork::Make_Uebertragungsparameter(); }
void ProgramEngineHooks::Check_Netzdienst() { GSMNetworks::Check_Netzdienst(); }
void ProgramEngineHooks::Make_Caption_TextFont() { GlobalsAndUtils::Make_Caption_TextFont(); }
void ProgramEngineHooks::F_Quit() { GlobalsAndUtils::F_Quit(); }
void ProgramEngineHooks::Open_Main_Window() { GlobalsAndUtils::Open_Main_Window(); }

void ProgramDetectionNeighbours::setConnectionSettingsData_Visible(bool visible)
{
    DetectionNeighbours::setConnectionSettingsData_Visible(visible);
    if (MainWindow6* window = programWindow())
        window->setConnectionSettingsData_Visible(visible);
}

void ProgramDetectionNeighbours::setConnectionSettingsData_Text(const QString& text, int index, bool flag)
{
    DetectionNeighbours::setConnectionSettingsData_Text(text, index, flag);
    if (MainWindow6* window = programWindow())
        window->setConnectionSettingsData_Text(text, index, flag);
}

void ProgramDetectionNeighbours::setRoamingGUIElements_Visible(bool visible)
{
    DetectionNeighbours::setRoamingGUIElements_Visible(visible);
    if (MainWindow6* window = programWindow())
        window->setRoamingGUIElements_Visible(visible);
}

void ProgramDetectionNeighbours::updateConnectionSettingsPopupMenuState(bool state)
{
    DetectionNeighbours::updateConnectionSettingsPopupMenuState(state);
    if (MainWindow6* window = programWindow())
        window->updateConnectionSettingsPopupMenuState(state);
}

void ProgramDetectionNeighbours::setAutomaticallySelection()
{
    MainWindow6* window = programWindow();
    if (!window) {
        DetectionNeighbours::setAutomaticallySelection();
        return;
    }
    ++automaticSelections;
    window->setAutomaticallySelection();
}

void ProgramDetectionNeighbours::manualNetworkSelectionAction(bool on)
{
    MainWindow6* window = programWindow();
    if (!window) {
        DetectionNeighbours::manualNetworkSelectionAction(on);
        return;
    }
    manualSelectionActions.append(on);
    window->manualNetworkSelectionAction(on);
}

QString ProgramDetectionNeighbours::connectionSettingsCaption() const
{
    if (MainWindow6* window = programWindow())
        return window->control(QStringLiteral("StaticTextConnectionSettingsData")).Text();
    return DetectionNeighbours::connectionSettingsCaption();
}

// The roaming decision's rows go into the window's pop-up; its Change waits meanwhile.
template <typename Change>
void changeActiveNetworkPopup(Change change)
{
    if (MainWindow6* window = programWindow()) {
        const bool guarded = window->mPopUpMenuRoamingInProgress;
        window->mPopUpMenuRoamingInProgress = true;
        change(window->control(QStringLiteral("PopupMenuActiveNetworkData")));
        window->mPopUpMenuRoamingInProgress = guarded;
    }
}

void ProgramDetectionNeighbours::activeNetworkDeleteAllRows()
{
    DetectionNeighbours::activeNetworkDeleteAllRows();
    changeActiveNetworkPopup([](RuntimeControl& popup) { popup.DeleteAllRows(); });
}

void ProgramDetectionNeighbours::activeNetworkAddRow(const QString& text)
{
    DetectionNeighbours::activeNetworkAddRow(text);
    changeActiveNetworkPopup([&text](RuntimeControl& popup) { popup.AddRow(text); });
}

void ProgramDetectionNeighbours::activeNetworkInsertRow(int index, const QString& text)
{
    DetectionNeighbours::activeNetworkInsertRow(index, text);
    changeActiveNetworkPopup([index, &text](RuntimeControl& popup) { popup.InsertRow(index, text); });
}

void ProgramDetectionNeighbours::activeNetworkSetListIndex(int index)
{
    DetectionNeighbours::activeNetworkSetListIndex(index);
    changeActiveNetworkPopup([index](RuntimeControl& popup) { popup.setListIndex(index); });
}

void ProgramDetectionNeighbours::activeNetworkSetVisible(bool visible)
{
    DetectionNeighbours::activeNetworkSetVisible(visible);
    if (MainWindow6* window = programWindow())
        window->control(QStringLiteral("PopupMenuActiveNetworkData")).setVisible(visible);
}

void ProgramDetectionNeighbours::activeNetworkSetLeft(int left)
{
    DetectionNeighbours::activeNetworkSetLeft(left);
    if (MainWindow6* window = programWindow())
        window->control(QStringLiteral("PopupMenuActiveNetworkData")).setLeft(left);
}

int ProgramDetectionNeighbours::modemstatusLeft() const
{
    if (MainWindow6* window = programWindow())
        return window->control(QStringLiteral("StaticTextModemstatus")).Left();
    return DetectionNeighbours::modemstatusLeft();
}

void ProgramDetectionNeighbours::setActiveNetworkLabelVisible(bool visible)
{
    DetectionNeighbours::setActiveNetworkLabelVisible(visible);
    if (MainWindow6* window = programWindow())
        window->control(QStringLiteral("StaticTextActiveNetwork")).setVisible(visible);
}

void ProgramDetectionNeighbours::enableConnectButtons()
{
    DetectionNeighbours::enableConnectButtons();
    if (MainWindow6* window = programWindow()) {
        window->control(QStringLiteral("PushButtonConnectHigh")).setEnabled(true);
        window->control(QStringLiteral("PushButtonConnectLow")).setEnabled(true);
    }
}

void ProgramDetectionNeighbours::Make_Init_fertig()
{
    ++initEnds;
    ProbeModem::Make_Init_fertig();
}

bool ProgramDetectionNeighbours::CheckBoxRoamingPref() const
{
    if (MainWindow6* window = programWindow())
        return window->control(QStringLiteral("CheckBoxRoamingPref")).Value() != 0;
    return DetectionNeighbours::CheckBoxRoamingPref();
}

void ProgramDetectionNeighbours::setCheckBoxRoamingPref(bool on)
{
    DetectionNeighbours::setCheckBoxRoamingPref(on);
    setCheck("CheckBoxRoamingPref", on);
}

int ProgramDetectionNeighbours::getEdition() const { return Editions::getEdition(); }

void ProgramDetectionNeighbours::setActiveNetworkToAutomatic()
{
    DetectionNeighbours::setActiveNetworkToAutomatic();
    if (OperatorSelection* selection = programOperatorSelection())
        selection->setActiveNetworkToAutomatic();
}

int ProgramDetectionNeighbours::warningBoxChooseNetwork(const QString& message, int buttonCount)
{
    int answer = 1;
    {
        const WatchdogPause pause;
        answer = DetectionNeighbours::warningBoxChooseNetwork(message, buttonCount);
    }
    rethrowPendingQuit();
    return answer;
}

std::shared_ptr<klConnectionInfo>& ProgramDetectionNeighbours::ConnectionInfo()
{
    return ConfiguratorApp::state().ConnectionInfo;
}

klConnectionInfoStorage* ProgramDetectionNeighbours::ConnectionInfos()
{
    return ConfiguratorApp::state().ConnectionInfos.get();
}

ctrl_networkselect* ProgramDetectionNeighbours::ctrl_network()
{
    return ConfiguratorApp::state().ctrl_network.get();
}

bool& ProgramDetectionNeighbours::bCommandKeyPressedAtStartTime()
{
    return ConfiguratorApp::state().bCommandKeyPressedAtStartTime;
}

void ProgramDetectionNeighbours::showBandWindow()
{
    DetectionNeighbours::showBandWindow();
    {
        const WatchdogPause pause;
        FensterKVBand().ShowModal();
    }
    rethrowPendingQuit();
}

void ProgramProbeNeighbours::Config_Index_List()
{
    GlobalsAndUtils::Config_Index_List();
}

void ProgramProbeNeighbours::exportParameterDocument()
{
    Prop2Xml document;
    document.export_();
}

void ProgramProbeNeighbours::CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t visibleAnd,
                                                std::int32_t visibleOr, std::int32_t enabledAnd, std::int32_t enabledOr)
{
    Editions::CreateSpeedButtons(list, window, visibleAnd, visibleOr, enabledAnd, enabledOr);
}

void ProgramPinDialog::ShowModal()
{
    PinDialog::ShowModal();
    rethrowPendingQuit();
}

void bindProgramHandlers(MainWindow6& window)
{
    bindOperatorSelection(window);
    window.bindHandler(QStringLiteral("DisclosureTriangleMinimize_Action"), [](RuntimeControl&) { GlobalsAndUtils::Config_Minimized(); });
    window.bindHandler(QStringLiteral("PushButtonCloseLow_Action"), [](RuntimeControl& button) {
        QTimer::singleShot(0, button.widget(), [] { GlobalsAndUtils::F_Quit(); });
    });
    // The connect buttons quit only once the main application has the profile; otherwise they
    // stay usable (a failed hand-over has shown its message). The high one is not disabled first.
    for (const char* handler : {"PushButtonConnectLow_Action", "PushButtonConnectHigh_Action", "bevelButtonBrandConnectLow_Action"}) {
        const bool needsHome = qstrcmp(handler, "PushButtonConnectLow_Action") == 0;
        const bool disables = qstrcmp(handler, "PushButtonConnectHigh_Action") != 0;
        window.bindHandler(QString::fromLatin1(handler), [needsHome, disables](RuntimeControl& button) {
            RuntimeControl* control = &button;
            QTimer::singleShot(0, button.widget(), [control, needsHome, disables] {
                if (disables)
                    control->setEnabled(false);
                if (needsHome && !GlobalDBProperties::homeOperator) {
                    // The button stays disabled: a chosen setting enables the connect buttons
                    // again through the end of the initialisation.
                    GSMNetworks::letUserChooseSettingsManually(GlobalsAndUtils::texte(45) + GlobalsAndUtils::CR +
                                                               GlobalsAndUtils::texte(1010));
                    return;
                }
                if (connectWithNewProfile() == CVLProfile::HandOver::Sent) {
                    GlobalsAndUtils::F_Quit();
                    return;
                }
                if (disables)
                    control->setEnabled(true);
            });
        });
    }
}

namespace {

// Phase 3 and the protocol list on the init-string builder and the main window's mode buttons.
class ProgramTransmissionNeighbours : public TransmissionNeighbours {
public:
    void Make_AT_ADD_INIT() override { ProbeModem::Make_AT_ADD_INIT(); }
    void Config_Fenster() override { GlobalsAndUtils::Config_Fenster(); }
    void setProtokoll(const QString& caption, const QString& modeList) override
    {
        DialupNetwork::setProtokoll(caption, modeList);
    }
};

// Without a display (CVL_MESSAGE_LOG) nobody sees the manual selection: it is logged like a
// message box and answered as a user who takes the SIM's home network with its preferred data
// setting (cancelled when the database has none).
class LoggedManualSelection : public ManualSelectionRunner {
public:
    ManualSelectionResult run(const std::shared_ptr<NetworkOperator>&, const std::shared_ptr<Config>&) override
    {
        ManualSelectionResult result;
        const std::shared_ptr<klPhone>& phone = Devices().mPhone;
        const QString imsi = phone ? phone->mStrCimiValue : QString();
        if (GlobalDBProperties::dbComm && imsi.size() >= 5)
            result.op = GlobalDBProperties::dbComm->getRealOperator(imsi.left(5));
        if (result.op) {
            const QList<std::shared_ptr<Config>> configs =
                GlobalDBProperties::dbComm->getConfigs(result.op, QStringLiteral("gprs"), QStringLiteral("real"));
            const int index = differFunktions::getIndexOfSettingWithLowestPrio(configs);
            if (index >= 0) {
                result.config = configs.at(index);
                result.configChoosed = true;
            }
        }
        App().hooks().showMessage(result.configChoosed
                                      ? QStringLiteral("Manual network selection: ") + result.op->getNameWitnCountryShort()
                                      : QStringLiteral("Manual network selection: cancelled"));
        return result;
    }
};

}  // namespace

std::shared_ptr<ManualSelectionRunner> loggedManualSelection()
{
    return std::make_shared<LoggedManualSelection>();
}

void installProgramHooks()
{
    App().setHooks(std::make_unique<ProgramCoreHooks>());
    EngineContext& engine = Engine();
    engine.hooks = std::make_unique<ProgramEngineHooks>();
    engine.pinDialog = std::make_unique<ProgramPinDialog>();
    setFenster6Binder(bindProgramHandlers);
    engine.mainWindow = std::make_unique<MainWindow6>();
    setProbeNeighbours(std::make_unique<ProgramProbeNeighbours>());
    setDetectionNeighbours(std::make_unique<ProgramDetectionNeighbours>());
    setTransmissionNeighbours(std::make_unique<ProgramTransmissionNeighbours>());
    setCountryChooser(std::make_shared<ProgramCountryChooser>());
    setManualSelectionRunner(std::make_shared<WindowManualSelectionRunner>(rethrowPendingQuit));
    useFenster7Widgets();
}

}  // namespace cvl
