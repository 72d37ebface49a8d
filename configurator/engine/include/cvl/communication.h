// The phase sequencer: the current phase and step, and the dispatcher that runs the current
// phase's handler once per serial reply, reply time-out or dialog answer. Its state lives in the
// session record (Communication::Befehl, ...). Everything runs on the event-loop thread.
#pragma once

#include "cvl/engineclock.h"

#include <QString>

namespace cvl {

// The application's signalling timer. Its lock flag is set when it is made and by every phase
// selection and dispatch, and nothing clears it, so it never dispatches by itself.
class GlobalSignaling : public klTimer {
public:
    GlobalSignaling();
    bool bLock = true;

protected:
    void Action() override;
};

namespace Communication {

inline const QString kSerialData = QStringLiteral("SERIALDATA");
inline const QString kSerialDataEmpty = QStringLiteral("SERIALDATAEMPTY");
inline const QString kTimeout = QStringLiteral("TIMEOUT");
inline const QString kEingabeOK = QStringLiteral("Eingabe OK");
inline const QString kEingabeAbbruch = QStringLiteral("Eingabe Abbruch");

// The reply time-out used when none (or none above 0) is set.
constexpr int kDefaultTimeoutMs = 15000;

void SetBefehl(int phase, const QString& caller = {});
void SetBefehlStep(int step, const QString& caller = {});
int GetBefehl();
int GetBefehlStep();

// The entry of every event source: runs the current phase's handler.
void Message_Handler();
// The dispatcher proper.
void Old_Message_Handler();

// Sends GlobalsAndUtils::SendeString after a 1 s pause and arms the reply time-out; never waits
// for the reply. Nothing is written while the port is not open.
void Send_ToModem();
// Makes sure the selected port is open (3 attempts, 2 s apart); false only when quitting with -100.
bool F_Port_On();
// Baud rate and flow control of the selected port; an empty text means Modem_Baud.
void F_Config_SerialPort(const QString& baud = {});
// One step of the identification retry policy.
void F_Tries();
// A blocking wait (half as long with the accelerator).
void F_wait(double seconds);

// The baud code of a baud text ("115200" -> 14), or -1.
int baudCode(const QString& baud);

}  // namespace Communication
}  // namespace cvl
