// Stand-ins of the neighbouring subsystems that the start-up calls, each until its own part is
// built: the network parameters.
#pragma once

#include "cvl/connectioninfo.h"
#include "cvl/country.h"
#include "cvl/networkselect.h"
#include "cvl/preferences.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cvl {

namespace GSMNetworks {
// Resizes the older model's provider list to two entries and records its upper bound (1) in
// Net_max; always true (without a model nothing changes).
bool old_Make_NetworkParameters();
}  // namespace GSMNetworks

}  // namespace cvl
