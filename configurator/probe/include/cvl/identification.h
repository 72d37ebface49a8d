// Phase 1 of the sequencer, the identification: radio on, identity and serial number, device
// class, firmware, maker and model, the parameter set, one follow-up command, then the SIM PIN
// phase. Beside it the error filter that every reply passes and the end of the initialisation.
#pragma once

#include <QString>

namespace cvl {

// What the error filter makes of one reply.
struct ErrorCheck {
    bool acted = false;      // the reply lacked the expected text and held "ERROR"
    bool error = false;      // M_ERROR
    QString reply;           // the reply after the filter
};

// The error filter as a pure function: the reply, the text it must hold, the last command and
// the device family code. Case is ignored.
ErrorCheck checkErrorReply(const QString& reply, const QString& expected, const QString& command, int modemTyp);

namespace ProbeModem {

// The phase-1 handler, once per serial event and plain dispatch.
void Init_Modem();
// The error filter on Communication::EmpfString; sets M_ERROR and Response when it acts.
void Check_ERROR();
// Makes a maker's Halvik identity reply ask "+GMM" for the model (the maker test of step 3).
void applyMakerTest(const QString& identityReply);
// Runs the transmission-mode initialisation's first step, leaves the sequencer in the periodic
// signal check, enables the connect buttons when an operator is known and shows the device's
// transfer-mode buttons.
void Make_Init_fertig();

}  // namespace ProbeModem

namespace DialupNetwork {
// The identification commands in their generic forms "+GMR", "+GMI", "+GMM", "+GSN".
void Make_xDMA();
}  // namespace DialupNetwork

}  // namespace cvl
