/*
 * Runs a list of serial dialogue states one after the other, driven by timers. At each tick
 * Statecontroler::action asks the current state whether its goal is reached; if not, the state
 * acts again, and if so, the next state starts with its own period. A stop timer limits the whole
 * run. Whether the list is completed or time runs out, the timers stop and the port goes back to
 * the command sequence. initStatecontroler has to come before start.
 */
#include "cvl/stateengine.h"

#include "cvl/app.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/logwriters.h"
#include "cvl/preferences.h"
#include "cvl/serialport.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <cmath>

namespace cvl {
namespace {

void misuse(const QString& text)
{
    App().hooks().showMessage(text);
}

}  // namespace

State::State() : mStartTime(EngineClock::microseconds()) {}

// Never reaches a goal by itself; a derived state must override it to let the controller move on.
bool State::checkGoal()
{
    if (mStateResultHook)
        mStateResultHook->handleStateResult(mResult);
    return false;
}

QString State::getName() const
{
    return QStringLiteral("Stateindex ") + QString::number(mIndex);
}

void State::action()
{
    misuse(QStringLiteral("The methode action should be overwritten; This is a msg from the supperclass state"));
}

void State::init()
{
    mStartTime = EngineClock::microseconds();
}

KlSerialState::KlSerialState()
{
    misuse(QStringLiteral("creator von klserailstate should be called with 2 parameter"));
}

KlSerialState::KlSerialState(SerialPort* serial, int timeoutSeconds) : mRefSerial(serial)
{
    // Seconds to milliseconds, so 2 gives 2000. The controller uses this as its polling period, so
    // it is the time between two attempts and not a limit for the state.
    mTimeout = timeoutSeconds * 1000.0;
}

void KlSerialState::action()
{
    misuse(QStringLiteral("klSerialstate.action should be overwritten."));
}

// Waits until the bytes have left the port, so the time to the next poll starts after sending.
void KlSerialState::writeToSerial(const QString& text)
{
    if (!mRefSerial)
        return;
    mRefSerial->Write(text);
    mRefSerial->XmitWait();
}

bool KlSerialState::checkGoal()
{
    const QString read = mRefSerial ? mRefSerial->ReadAll() : QString();
    if (!read.isEmpty()) {
        // Collects the text of all polls, so the hook gets the whole dialogue of this state and
        // not just the last piece.
        mResult += read;
        writeLog(read);
    }
    if (!text::contains(read, mExpectedReply))
        return false;
    if (mStateResultHook)
        mStateResultHook->handleStateResult(mResult);
    return true;
}

// The field is used only if the preference EnableTerminalLog is "true"; otherwise writeLog goes to
// the roaming log.
void KlSerialState::setReplyHook(Control* field)
{
    const cvl::Preferences* general = App().Preferences.get();
    if (general && text::same(general->getValue(QStringLiteral("EnableTerminalLog")), QStringLiteral("true")))
        mrefEditDebugFieldReply = field;
}

void KlSerialState::writeLog(const QString& text)
{
    if (mrefEditDebugFieldReply) {
        mrefEditDebugFieldReply->setText(mrefEditDebugFieldReply->Text() + GlobalsAndUtils::CR + text);
    } else if (klLoger* log = App().mRoamingLoger.get()) {
        log->writeToLog(text);
    }
}

KlStateATcommand::KlStateATcommand(SerialPort* serial, int timeoutSeconds, const QString& command)
    : KlSerialState(serial, timeoutSeconds), mAtCommand(command)
{
}

// Runs again at each tick until the goal is reached, so the command is repeated.
void KlStateATcommand::action()
{
    writeToSerial(mAtCommand + GlobalsAndUtils::CR);
}

KlActionTimer::KlActionTimer()
{
    misuse(QStringLiteral("please call the constructor of klAtionTimer with one parameter!"));
}

KlActionTimer::KlActionTimer(ActionObject* actionObject) : mActionObject(actionObject) {}

void KlActionTimer::Action()
{
    if (mActionObject)
        mActionObject->action();
}

// Created in mode 0, that is stopped; the owner starts it.
klStopTimer::klStopTimer(StopAbleObject* objectToStop, int seconds) : klTimer(seconds * 1000, 0), mObjToStop(objectToStop) {}

void klStopTimer::Action()
{
    if (mObjToStop)
        mObjToStop->stopNow();
}

Statecontroler::~Statecontroler() = default;

void Statecontroler::initStatecontroler(const StateList& states, int stopSeconds)
{
    mStates = states;
    mStateIndex = 0;
    mActionTimer = std::make_unique<KlActionTimer>(this);
    if (stopSeconds == 0)
        misuse(QStringLiteral("StateControler.Statecontroler  has a parammeter stoptimeoutsec = 0; This makes no sense!"));
    mStopTimer = std::make_unique<klStopTimer>(this, stopSeconds);
    // The overall limit runs from here on, while the action timer waits for start(). Time between
    // the two calls counts against the limit.
    mStopTimer->setMode(2);
    if (!mStates.isEmpty()) {
        mActionTimer->setPeriod(static_cast<int>(std::lround(mStates.first()->mTimeout)));
        mActionTimer->setMode(0);
    }
}

void Statecontroler::stopTimers()
{
    if (mActionTimer)
        mActionTimer->setMode(0);
    if (mStopTimer)
        mStopTimer->setMode(0);
}

// The port goes back to the sequencer, its buffered bytes untouched.
static void portBackToSequencer()
{
    // With the flag cleared, the next bytes go through the normal reply dispatch instead of
    // action().
    if (Fenster1Window::Serial1Element* port = Fenster1().Serial1(GlobalsAndUtils::SER))
        port->mControlerActive = false;
}

void Statecontroler::action()
{
    // Reached when start() turns the action timer on after its own call of action() has finished
    // the list; this extra tick stops it again. An empty list also ends here.
    if (mStateIndex >= mStates.size()) {
        stopTimers();
        mTimeOutHook.reset();
        return;
    }
    // The goal is tested before acting, so a reply that has arrived ends the state without its
    // command being sent once more.
    if (!mStates[mStateIndex]->checkGoal()) {
        mStates[mStateIndex]->action();
        return;
    }
    ++mStateIndex;
    if (mStateIndex >= mStates.size()) {
        stopTimers();
        // The run is complete; without the hook a late stop can no longer report a time-out.
        mTimeOutHook.reset();
        portBackToSequencer();
        if (mRefStateDisplayStaticText)
            mRefStateDisplayStaticText->setText(mRefStateDisplayStaticText->Text() + QStringLiteral("States abgeschlossen") +
                                                GlobalsAndUtils::CR);
        return;
    }
    const std::shared_ptr<KlSerialState> next = mStates[mStateIndex];
    // The new state gets its own period and acts at once instead of waiting for the first tick.
    mActionTimer->setPeriod(static_cast<int>(std::lround(next->mTimeout)));
    mActionTimer->setMode(2);
    next->init();
    next->action();
    if (mRefStateDisplayStaticText)
        mRefStateDisplayStaticText->setText(next->getName());
}

void Statecontroler::start()
{
    if (mStateIndex == 0)
        action();
    if (mActionTimer)
        mActionTimer->setMode(2);
}

QString Statecontroler::getStateName() const
{
    // After the last state the index equals the size, which gives an empty name.
    if (mStateIndex < 0 || mStateIndex >= mStates.size())
        return {};
    return mStates[mStateIndex]->getName();
}

void Statecontroler::stopNow()
{
    stopTimers();
    // Comes before the hook, so the hook already finds the port back with the command sequence.
    portBackToSequencer();
    if (mTimeOutHook)
        mTimeOutHook->handleTimeOut();
}

}  // namespace cvl
