// The init-string builder: from the chosen transmission mode and what is known of the modem, the
// mode caption and the initialisation commands of the session record (Anzeige, AT_ADD_INIT,
// AT_MID_INIT, AT_MI_OT, SendeString).
#pragma once

#include <QString>

#include <optional>

namespace cvl {

namespace ProbeModem {

// Builds every init string for GlobalsAndUtils::UebertragungsparameterIndex and ModemTyp. Once the
// first pass is over the settings file is written. A family-29 device without a device object
// throws NilObjectException; what was written before stays.
void Make_AT_ADD_INIT();

}  // namespace ProbeModem

namespace transmission {

// The cell of the mode table for a mode and device family: caption, additional and middle
// commands as the table stores them (timeslot rule applied, "X5" not yet replaced). Device rules
// of the packet mode read the session record.
struct ModeCell {
    QString caption;
    QString addInit;
    QString midInit;
};
ModeCell modeCell(int mode, int family);

// The bearer command of the family's device class for a mode; empty when the family has none.
// NilObjectException for family 29 without a device object.
QString bearerCommand(int family, int mode);

// Whether an operator's packet init detaches first ("+CGATT=0"); an empty ID is no operator.
bool detachesFirst(const QString& operatorId);

}  // namespace transmission
}  // namespace cvl
