// Phase 3 of the phase sequencer: the chosen transmission mode's initialisation goes to the modem;
// once it is accepted the mode's caption is shown and the chain goes on with the signal phase or
// falls idle. Runs on the event-loop thread, re-entered once per reply or reply time-out.
#pragma once

#include <QString>

namespace cvl::DialupNetwork {

// One event of phase 3 (only the dispatcher calls it while the phase is 3). Every error is caught
// here ("Exception in UeParameter" to the debug sink); the configurator's quit goes through.
void Make_Uebertragungsparameter();

// The first-run mode: "Status2" as read from the settings file (17 when empty), 17 when the
// device's index list does not hold its decimal text.
int firstRunMode(const QString& readStatus2, const QString& indexList);

// The main window's mode buttons: the chosen element becomes the mode and, unless phase 3 runs
// already, its phase starts with the busy indicator shown and only that mode's button enabled.
// With `automaticallySet` (the window is setting its buttons itself) nothing is recorded or
// started. Either way a click on another element than 0 unchecks element 0.
void ButtonUebertragungsart1_Action(int mode, bool automaticallySet = false);

}  // namespace cvl::DialupNetwork
