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

QList<std::pair<QString, QString>> ProbeModem::configuredSerialPorts(const QString& list)
{
    QList<std::pair<QString, QString>> ports;
    for (const QString& entry : list.split(u',', Qt::SkipEmptyParts)) {
        const int eq = entry.indexOf(u'=');
        if (eq <= 0 || eq == entry.size() - 1)
            continue;
        ports.append({entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed()});
    }
    return ports;
}

bool ProbeModem::Check_ModemPorts()
{
    using namespace GlobalsAndUtils;
    Communication::F_Tries();
    const auto ports = configuredSerialPorts(qEnvironmentVariable("CVL_SERIAL_PORTS"));
    const QString node = ports.isEmpty() ? QString() : corvilo::paths::deviceNode(ports.first().second);
    if (!node.isEmpty()) {
        SER = 2;
        Fenster1().Serial1(SER)->setDevicePath(node);
        Communication::F_Config_SerialPort(QString());
        Communication::F_Port_On();
        if (Port_Open) {
            Modem_found = 1;
            Status = 2;
            if (EinstellungModemAutomatischInitialisieren == 1) {
                Communication::SetBefehl(1);
                Communication::SetBefehlStep(1);
                Communication::Message_Handler();
            }
            return true;
        }
    }
    App().hooks().showMessage(texte(73));
    return false;
}

QString mdl_networkselect::generateDefaultVPN() const { return ConfigCustomSettings().getOldVPNString(); }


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
