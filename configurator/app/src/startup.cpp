#include "cvl/configurator.h"

#include "cvl/distributor.h"
#include "cvl/editions.h"
#include "cvl/eingabevpn.h"
#include "cvl/mainwindow.h"
#include "standins/neighbours.h"

#include "cvl/portcheck.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/constants.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dbopening.h"
#include "cvl/dbsettings.h"
#include "cvl/klphone.h"
#include "cvl/hostwindow.h"
#include "cvl/inifiles.h"
#include "cvl/logwriters.h"
#include "cvl/modulutils.h"
#include "cvl/plugins.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/transmissionwindows.h"
#include "cvl/session.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

namespace cvl {
namespace ConfiguratorApp {
namespace {

std::unique_ptr<State>& stateSlot()
{
    static std::unique_ptr<State> slot;
    return slot;
}

QPointer<QLabel>& statusLineSlot()
{
    static QPointer<QLabel> label;
    return label;
}

}  // namespace

State::State() = default;
State::~State() = default;

State& state()
{
    auto& slot = stateSlot();
    if (!slot)
        slot = std::make_unique<State>();
    return *slot;
}

void resetState()
{
    stateSlot().reset();
}

void Event_Open()
{
    AppObject& app = App();
    State& st = state();
    try {
        // 1. The Command key (Ctrl or Meta here) held at launch.
        if (QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            st.bCommandKeyPressedAtStartTime = true;
        // 2. Display and system version.
        checkScreenResolution();
        GlobalsAndUtils::Check_MacOSversion();
        // 3. Folders of the shipped resources.
        GlobalsAndUtils::setFolders();
        // 4. The private copy; the configurator works from it from here on.
        if (!checkAppEnviroment(GlobalsAndUtils::Ordner_Resources))
            app.hooks().quit(0);
        // 5.
        app.mRoamingLoger = std::make_unique<klLoger>();
        app.mRoamingLoger->setLogFileName(QStringLiteral("TLVR-Roaming.log"));
        // 6.
        GlobalsAndUtils::Make_Ordner_Tessaro_Support();
        // 7. The settings file must be there; it is read through once.
        if (const auto item = IniFiles::F_CheckFolderItem(GlobalsAndUtils::Ordner_Specific + QStringLiteral("HSCSD Info.txt"))) {
            auto stream = TextInputStream::open(*item);
            if (stream)
                stream->readAll();
        }
        // 8. The general settings.
        app.Preferences = std::make_unique<Preferences>();
        app.Preferences->read();
        // 9. Numbered texts from here on.
        app.mResourceManager = std::make_unique<klResourceManager>();
        // 10. The settings object of step 6 writes its values back as it is replaced.
        app.appPreferences = std::make_unique<appPreferences>();
        // 11. The per-SIM connection records.
        st.ConnectionInfos = std::make_unique<klConnectionInfoStorage>();
        st.ConnectionInfos->readConnectioninfoStorage();
        // 12.
        Editions::switchTo_3G_EditionSettings();
        // 13. The default device object.
        Devices().mPhone = std::make_shared<klPhone>();
        // 14.
        st.mdl_network = std::make_unique<mdl_networkselect>([] { return ConfiguratorApp::state().ctrl_network.get(); });
        st.ctrl_network = std::make_unique<ctrl_networkselect>();
        EingabeVPNWindow::setNetworkModel([] { return ConfiguratorApp::state().mdl_network.get(); });
        // 15.
        exOpen();
        // 16. The activation opens the port, which starts the modem session.
        mainWindow6().activate();
        // 17.
        if (app.quit_immediately == -100)
            app.hooks().quit(0);
        // 18.-20.
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
        dbInit();
        st.ctrl_network->runFetchConfigsThread();
    } catch (const QuitException&) {
        throw;
    } catch (const std::exception& e) {
        // The start-up stops silently at the failed step; the program stays up.
        ModulUtils::debugmsg(QString::fromUtf8(e.what()));
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Event_Open: an error of an unknown type"));
    }
}

void dbInit()
{
    std::shared_ptr<RealSQLDB> connection;
    try {
        DatabaseOpening::openOperatorDatabase(GlobalsAndUtils::Ordner_Specific + OperatorDatabaseSettings::kFileName,
                                              &connection);
    } catch (const DBException& e) {
        App().hooks().showMessage(DatabaseOpening::errorMessage(e, *connection, GlobalsAndUtils::CR));
        App().hooks().quit(1);
    }
}

void exOpen()
{
    App().Xtension = std::make_unique<LoadXtensions>();
}

void setStatusLine(QLabel* label)
{
    QPointer<QLabel>& current = statusLineSlot();
    if (label)
        label->setText(current ? current->text() : QString());
    current = label;
}

QLabel* statusLine()
{
    return statusLineSlot();
}

}  // namespace ConfiguratorApp

void GlobalsAndUtils::Open_Main_Window()
{
    MainWindow6& window = mainWindow6();
    window.control(QStringLiteral("Label_ConnectionSettings")).setVisible(false);
    Make_Startsettings();
    window.setTitle(texte(1));
    EinstellungHSCSDUebertragungsart = 17;
    TerminalFenster = 1;
    if (fenster1Exists())
        Fenster1().Timer1.setMode(0);
    IniFiles::Read_INI();
    GSMNetworks::old_Make_NetworkParameters();
    Communication::F_wait(1);
    IniFiles::Make_INIsettings();
    Sichernsettings = 0;
    if (ProbeModem::Check_ModemPorts()) {
        Sichernsettings = 0;
        const int edition = Editions::getEdition();
        if (edition != 100 && edition != 203) {
            DistributorStorage branding;
            if (mdl_networkselect* model = ConfiguratorApp::state().mdl_network.get())
                branding.netArray = &model->NetArray;
            branding.readDistributorInfos();
            branding.showDistributorInfos();
        }
    } else {
        App().quit_immediately = -100;
    }
}

void GlobalsAndUtils::Make_Startsettings()
{
    FirstRun = 1;
    // The host window has no protocol pop-up and no system-version label: nothing to hide. The
    // band dialog is made hidden.
    FensterKVBand();
    Port_Open = false;
    DialupNetwork::Make_Shortcuts();
    Make_Ordner_Tessaro_Support();
    M_ERROR = false;
    PIN_Count = 0;
    ModemInitialisiert = 0;
    CountTries = 0;
    Force_OPS_Num_Run = 0;
    Serial_Active = true;
    REPEAT = 0;
    Expert_Selected = false;
    // "System" is the default font of the desktop.
    QXSystemFont = MacOSX ? QStringLiteral("System") : QStringLiteral("Geneva");
    Network_Set_Count = 0;
    CBST7 = true;
    Roaming = false;
    OPS_Count_max = 6;
}


}  // namespace cvl
