// The hidden host of the configurator's serial link: the two port elements, the sequencer's
// reply time-out and its watchdog. Created on first use; creating it starts the modem session.
#pragma once

#include "cvl/engineclock.h"
#include "cvl/statedserial.h"

#include <QString>

#include <memory>

namespace cvl {

class Fenster1Window {
public:
    // An element of the port control array, with its index.
    class Serial1Element : public klStatedSerial {
    public:
        explicit Serial1Element(int index) : Index(index) {}
        const int Index;
    };

    Fenster1Window();
    ~Fenster1Window();

    // Element 1 or 2; nullptr for any other index.
    Serial1Element* Serial1(int index);

    // The reply time-out: "TIMEOUT" to the current phase.
    void Timer1_Action();
    // The watchdog: stops the sequence, tells the user (text 11) and quits.
    void TimerWrapMessageHandler_Action();

    klTimer Timer1 {15000, 0};
    klTimer TimerWrapMessageHandler {50000, 0};
    // A status text nobody sees.
    QString StatusAnzeige;

private:
    Serial1Element m_serial1 {1};
    Serial1Element m_serial2 {2};
};

// The one instance, created on first use (which runs Open_Main_Window).
Fenster1Window& Fenster1();
// Whether it exists, without creating it.
bool fenster1Exists();

// Registers the host's watchdog as the sequencer's (the main window's activation does this).
void registerDeadlockTimer();

// Holds the sequencer's watchdog still while a window waits for the user. Afterwards a watchdog
// that ran gets a full period again, but only while a phase still runs.
class WatchdogPause {
public:
    WatchdogPause();
    ~WatchdogPause();
    WatchdogPause(const WatchdogPause&) = delete;
    WatchdogPause& operator=(const WatchdogPause&) = delete;

private:
    int m_mode = 0;
};

}  // namespace cvl
