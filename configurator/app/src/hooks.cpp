#include "hooks.h"

#include "standins/eingabe.h"
#include "standins/fenster6.h"
#include "standins/neighbours.h"

#include "cvl/choosecountrywindow.h"
#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/gsmnetworks.h"
#include "cvl/configurator.h"
#include "cvl/enterpin.h"
#include "cvl/identification.h"

#include <QFile>
#include <QMessageBox>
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
        auto chosen = WindowCountryChooser::chooseCountry(countries);
        rethrowPendingQuit();
        return chosen;
    }
};

}  // namespace

void ProgramCoreHooks::showMessage(const QString& text)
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
    QMessageBox::information(nullptr, QString(), shown);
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
void ProgramEngineHooks::Make_Uebertragungsparameter() { Communication::SetBefehl(0); }
void ProgramEngineHooks::Check_Netzdienst() { Communication::SetBefehl(0); }
void ProgramEngineHooks::Make_Caption_TextFont() { GlobalsAndUtils::Make_Caption_TextFont(); }
void ProgramEngineHooks::F_Quit() { GlobalsAndUtils::F_Quit(); }
void ProgramEngineHooks::Open_Main_Window() { GlobalsAndUtils::Open_Main_Window(); }

void ProgramProbeNeighbours::CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t visibleAnd,
                                                std::int32_t visibleOr, std::int32_t enabledAnd, std::int32_t enabledOr)
{
    Editions::CreateSpeedButtons(list, window, visibleAnd, visibleOr, enabledAnd, enabledOr);
}

void installProgramHooks()
{
    App().setHooks(std::make_unique<ProgramCoreHooks>());
    EngineContext& engine = Engine();
    engine.hooks = std::make_unique<ProgramEngineHooks>();
    engine.pinDialog = std::make_unique<EingabeDialog>();
    engine.mainWindow = std::make_unique<MainWindow6>();
    setProbeNeighbours(std::make_unique<ProgramProbeNeighbours>());
    setCountryChooser(std::make_shared<ProgramCountryChooser>());
}

}  // namespace cvl
