// The kit's own helpers around its AT dialogue: init strings, the home network, bearer fields and
// command lines for traces. The reply readers come from the AT reply library.
#pragma once

#include "corvilo/at/replies.h"

#include <QString>
#include <QStringList>

namespace qxgsm::at {

using namespace corvilo::at;

// The commands of an init string: split at "[CVL]" and line ends, trimmed, empty ones dropped.
QStringList splitCommands(const QString& initString);

// MCC and MNC of the SIM's home network from its IMSI. When the current network's numeric id is a
// prefix of the IMSI it gives the MNC length; otherwise the MCC decides (3 digits in North America
// and a few others, else 2). Empty for an IMSI that is too short.
QString homeOperatorId(const QString& imsi, const QString& currentOperatorId = {});

// The 27.007 <AcT> value as the network dictionary's technology fields.
struct Bearer {
    int beareType = 0;      // 0 a 2G bearer, 2 a 3G bearer
    int opt2GCellType = 0;  // 1 on an EDGE cell
    int hsdpa = 0;          // 1 with HSDPA
};
Bearer bearerForAct(int act);

// A command line for logs and traces: the arguments of PIN and password commands (+CPIN=, +CLCK=,
// +CPWD=) and of their echoes become "****".
QString redactSecrets(const QString& line);

}  // namespace qxgsm::at
