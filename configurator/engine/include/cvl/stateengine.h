// The timed AT state engine: a short sequence of AT commands, each repeated at its period until
// its expected reply arrives, under one overall stop time-out. Used by the operator selection.
#pragma once

#include "cvl/engineclock.h"

#include <QList>
#include <QString>

#include <memory>

namespace cvl {

class Control;
class SerialPort;

class ActionObject {
public:
    virtual ~ActionObject() = default;
    virtual void action() = 0;
};

class StopAbleObject {
public:
    virtual ~StopAbleObject() = default;
    virtual void stopNow() = 0;
};

class StateResultHook {
public:
    virtual ~StateResultHook() = default;
    // Everything the state read, from its entry on, once its goal is met.
    virtual void handleStateResult(const QString& result) = 0;
};

class StateControlerTimeoutHook {
public:
    virtual ~StateControlerTimeoutHook() = default;
    // The stop time-out ended the sequence (both timers are off, the port is back with the sequencer).
    virtual void handleTimeOut() = 0;
};

class State {
public:
    State();
    virtual ~State() = default;

    virtual bool checkGoal();
    virtual void setConditionRefs() {}
    virtual QString getName() const;
    virtual void action();
    virtual void init();
    int getIndex() const { return mIndex; }
    void setResultHook(std::shared_ptr<StateResultHook> hook) { mStateResultHook = std::move(hook); }

    double mStartTime = 0;
    double mTimeout = 0;  // ms
    int mIndex = 0;
    std::shared_ptr<StateResultHook> mStateResultHook;
    QString mResult;
};

class KlSerialState : public State {
public:
    // Misuse: shows a message and sets nothing.
    KlSerialState();
    KlSerialState(SerialPort* serial, int timeoutSeconds);

    bool checkGoal() override;
    void action() override;
    void writeToSerial(const QString& text);
    // Keeps the field for the replies only when the setting "EnableTerminalLog" is "true".
    void setReplyHook(Control* field);
    SerialPort* getSerial() const { return mRefSerial; }
    void writeLog(const QString& text);

    SerialPort* mRefSerial = nullptr;
    Control* mrefEditDebugFieldReply = nullptr;
    QString mExpectedReply = QStringLiteral("OK");
};

class KlStateATcommand : public KlSerialState {
public:
    KlStateATcommand(SerialPort* serial, int timeoutSeconds, const QString& command);

    void setExpectedReply(const QString& text) { mExpectedReply = text; }
    // Sends the command with its line end.
    void action() override;

    QString mAtCommand;
};

class KlActionTimer : public klTimer {
public:
    // Misuse: shows a message.
    KlActionTimer();
    explicit KlActionTimer(ActionObject* actionObject);
    ActionObject* mActionObject = nullptr;

protected:
    void Action() override;
};

class klStopTimer : public klTimer {
public:
    klStopTimer(StopAbleObject* objectToStop, int seconds);
    StopAbleObject* mObjToStop = nullptr;

protected:
    void Action() override;
};

using StateList = QList<std::shared_ptr<KlSerialState>>;

class Statecontroler : public ActionObject, public StopAbleObject {
public:
    ~Statecontroler() override;

    void initStatecontroler(const StateList& states, int stopSeconds);
    void action() override;
    void start();
    void setStateDisplayHook(Control* label) { mRefStateDisplayStaticText = label; }
    QString getStateName() const;
    int getStateIndex() const { return mStateIndex; }
    void stopNow() override;
    void setTimeOutHook(std::shared_ptr<StateControlerTimeoutHook> hook) { mTimeOutHook = std::move(hook); }

    StateList mStates;
    int mStateIndex = 0;
    std::unique_ptr<KlActionTimer> mActionTimer;
    Control* mRefStateDisplayStaticText = nullptr;
    std::unique_ptr<klStopTimer> mStopTimer;
    std::shared_ptr<StateControlerTimeoutHook> mTimeOutHook;

private:
    void stopTimers();
};

class KlStateControlerSerial : public Statecontroler {
public:
    void initKlStateControlerSerial(const StateList& states, int stopSeconds) { initStatecontroler(states, stopSeconds); }
    void stopnow() { Statecontroler::stopNow(); }
};

}  // namespace cvl
