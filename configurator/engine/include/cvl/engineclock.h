// The modem engine's one clock: blocking waits and timers, all through one time scale, so that a
// whole phase sequence can run in a fraction of its real time (tests, demonstrations).
#pragma once

#include "corvilo/clock.h"

#include <functional>
#include <memory>

namespace cvl {

namespace GlobalDBProperties {
// While on, every blocking wait of the phase sequencer lasts half as long. Only the main window sets it.
inline bool acceleratorEnabled = false;
}  // namespace GlobalDBProperties

namespace EngineClock {

// 1 is real time; 0.01 makes a second last 10 ms. Starts from the environment variable
// CVL_TIME_SCALE when it holds a positive number, else 1.
double timeScale();
void setTimeScale(double scale);

// A duration of the configurator's time in real time.
corvilo::Millis scaled(double milliseconds);

// Blocks the calling thread for that many seconds of configurator time. Never runs the event
// loop: timers and port events that fall due meanwhile are handled after it.
void wait(double seconds);

// A monotonic counter in microseconds (real time).
double microseconds();

}  // namespace EngineClock

// A timer as the configurator uses it: a mode (0 off, 1 single shot, 2 repeating), a period in
// milliseconds of configurator time and an action on the event loop of the creating thread.
// A single shot switches itself off before its action runs.
class klTimer {
public:
    explicit klTimer(int periodMs = 1000, int mode = 0);
    virtual ~klTimer();
    klTimer(const klTimer&) = delete;
    klTimer& operator=(const klTimer&) = delete;

    int Mode() const { return m_mode; }
    // 0 stops; 1 or 2 starts the countdown unless the timer already runs in that mode.
    void setMode(int mode);
    int Period() const { return m_period; }
    // A running timer restarts its countdown with the new period.
    void setPeriod(int periodMs);
    // Restarts the countdown of a running timer.
    void Reset();

    void setAction(std::function<void()> action) { m_action = std::move(action); }

protected:
    // Runs the action set with setAction().
    virtual void Action();

private:
    void arm();
    void fired();

    std::unique_ptr<corvilo::Timer> m_timer;
    std::function<void()> m_action;
    int m_period;
    int m_mode = 0;
};

}  // namespace cvl
