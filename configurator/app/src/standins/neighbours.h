// Stand-ins of the neighbouring subsystems that the start-up calls, each until its own part is
// built: the per-SIM connection records, the network-selection model, the
// network parameters.
#pragma once

#include "cvl/country.h"
#include "cvl/networkselect.h"
#include "cvl/preferences.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cvl {

// The connection record of one SIM card.
class klConnectionInfo {
public:
    QString record;
};

// The per-SIM connection records, "QXTLConnectionInfos.res" in the settings folder.
class klConnectionInfoStorage : public Preferences {
public:
    klConnectionInfoStorage();
    // Reads the file and the records "ConnectionInfo0" up to the count under "ConnectionInfoCount".
    void readConnectioninfoStorage();
    // Writes the file only when it holds at least one record.
    void writeConnectioninfostorage();

    QStringList records;
};

// The older network-selection model: only what the settings reader calls of it.
class mdl_networkselect {
public:
    // Recorded until the model is built.
    void addCustomConfig() { ++addCustomConfigCalls; }
    // The default custom-setting record, unscrambled: the placeholders of the user's own setting.
    QString generateDefaultVPN() const;

    int addCustomConfigCalls = 0;
};


namespace GSMNetworks {
bool old_Make_NetworkParameters();
}  // namespace GSMNetworks

}  // namespace cvl
