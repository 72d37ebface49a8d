// Stand-ins of the neighbouring subsystems that the start-up calls, each until its own part is
// built: the network-selection model, the network parameters.
#pragma once

#include "cvl/connectioninfo.h"
#include "cvl/country.h"
#include "cvl/networkselect.h"
#include "cvl/preferences.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cvl {

// The older network-selection model: only what the settings reader calls of it.
class mdl_networkselect {
public:
    // Recorded until the model is built.
    void addCustomConfig() { ++addCustomConfigCalls; }
    // The default custom-setting record, unscrambled: the placeholders of the user's own setting.
    QString generateDefaultVPN() const;

    int addCustomConfigCalls = 0;
    // The provider texts of the older model.
    QStringList NetArray;
};


namespace GSMNetworks {
// Resizes the older model's provider list to two entries and records its upper bound (1) in
// Net_max; always true (without a model nothing changes).
bool old_Make_NetworkParameters();
}  // namespace GSMNetworks

}  // namespace cvl
