// The configurator's serial port control: one port, two AT engines. In sequencer mode every
// arrival of data runs the reply dispatch, which hands exactly one event to the phase sequencer;
// in state-engine mode the bytes stay buffered for the timed state engine.
#pragma once

#include "cvl/serialport.h"
#include "cvl/stateengine.h"

#include <memory>

namespace cvl {

class klStatedSerial : public SerialPort, public ActionObject, public StopAbleObject {
public:
    klStatedSerial();
    ~klStatedSerial() override;

    // The constructor's work, also called by the operator selection as the switch into
    // state-engine mode: with the main window visible it sets mControlerActive and makes the two
    // (switched off) timers; otherwise it changes nothing.
    void initStatedSerial();
    // Timers off, back to sequencer mode; the buffered bytes stay.
    void stopNow() override;
    void action() override {}
    // The reply dispatch.
    void exDataAvaible();
    // Passes the text unchanged to the port.
    bool write(const QString& text) { return Write(text); }

    std::unique_ptr<KlActionTimer> mActionTimer;
    std::unique_ptr<klStopTimer> mStopTimer;
    QString mInput;
    QString mExpectedReply;
    QString mOutput;
    bool mStopOnError = false;
    bool mControlerActive = false;
    bool bLock = false;

protected:
    void DataAvailable() override;
};

// The steps 8 to 12 of the reply dispatch on the session record: the error replacement for
// families 17 and 29 and the reply filters A to D. Exposed for the fuzz target.
void applyReplyFilters();

// The text with the quoted arguments of every PIN command (an echo of "AT+CPIN=...") hidden, for display.
QString maskPinCommands(const QString& text);

}  // namespace cvl
