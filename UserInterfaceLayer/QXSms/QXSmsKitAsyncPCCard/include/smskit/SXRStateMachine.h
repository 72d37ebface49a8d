// The request state machine: performs one numbered request at a time on the modem's SMS port
// (open, send a fixed or given AT command, wait, reset, close), validates the reply, applies the
// time-outs and reports the outcome as its state.
//
// States: 0 closed, 1 open and idle, 10 request done (reply in buffer()), -2 bad request,
// -3 connection error, -4 command error, -5 closed while a request was pending, -6 opening,
// -7 LG application-port conflict, -8 time-out.
#pragma once

#include "smskit/MultiCommDevice.h"

#include "corvilo/clock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace smskit {

class StateMachineDelegate {
public:
    virtual ~StateMachineDelegate() = default;
    // The state changed; the new value is the machine's state().
    virtual void machineStateChanged() = 0;
};

// What the command queue needs of a state machine.
class RequestMachine {
public:
    virtual ~RequestMachine() = default;
    virtual void setDelegate(StateMachineDelegate* delegate) = 0;
    virtual void setDeviceType(int type) = 0;
    virtual void setTessaroID(int id) = 0;
    virtual void setFilename(const QString& path) = 0;
    virtual void setDeviceAddress(const QString& address) = 0;
    virtual void setWillCloseCallback(SmsKitWillCloseCallback* callback) = 0;
    virtual void setFamily(const QString& family) = 0;
    // `custom`: none, a command text (QString) or a binary command (QByteArray).
    virtual void requestState(int request, const QVariant& custom = QVariant()) = 0;
    virtual int state() const = 0;
    virtual QString buffer() const = 0;
    virtual QByteArray rawBuffer() const = 0;
    // Closes the port at once; state 0 without a report.
    virtual void fullStop() = 0;
    bool isConnected() const { return state() > 0; }
};

class SXRStateMachine final : public RequestMachine, private MultiCommDeviceDelegate {
public:
    using PortFactory = std::function<std::unique_ptr<MultiCommDevice>(const QString& path)>;
    // Device kinds.
    static constexpr int kNoDevice = -1;
    static constexpr int kSerialModemPort = 2;

    // Without a factory, ports are SXRPCCardCommDevice objects on the given clock.
    explicit SXRStateMachine(corvilo::Clock& clock = corvilo::Clock::system(), PortFactory factory = {});
    ~SXRStateMachine() override;
    SXRStateMachine(const SXRStateMachine&) = delete;
    SXRStateMachine& operator=(const SXRStateMachine&) = delete;

    void setDelegate(StateMachineDelegate* delegate) override { m_delegate = delegate; }
    void setDeviceType(int type) override { m_deviceType = type; }
    void setTessaroID(int id) override { m_tessaroID = id; }
    void setFilename(const QString& path) override { m_filename = path; }
    void setDeviceAddress(const QString& address) override { m_deviceAddress = address; }
    void setWillCloseCallback(SmsKitWillCloseCallback* callback) override { m_willCloseCallback = callback; }
    void setFamily(const QString& family) override;

    void requestState(int request, const QVariant& custom = QVariant()) override;
    int state() const override { return m_state; }
    QString buffer() const override;
    QByteArray rawBuffer() const override;
    void fullStop() override;

    int requestedState() const { return m_requestedState; }
    int timeoutValue() const { return m_timeoutValue; }
    // With force the delegate hears at once, else on a later turn of the event loop.
    void setState(int state, bool force = false);
    MultiCommDevice* port() const { return m_port.get(); }

private:
    void sxrGeneralCommDeviceOpenSuccessful() override;
    void sxrGeneralCommDeviceOpenFailed() override;
    void sxrGeneralCommDeviceBufferFilled(const QString& text) override;
    void sxrGeneralCommDeviceCommandError() override;
    void sxrGeneralCommDeviceConnectionError() override;
    void sxrGeneralCommDeviceConnectionClosed() override;
    void sxrGeneralCommDeviceTimeout() override;
    void sxrGeneralCommDeviceInitStateString(const QVariant& text) override;

    void connect();
    void initialiseConnection();
    void send(const QString& text);
    void sendData(const QByteArray& data);
    void later(corvilo::Millis delay, std::function<void()> then);
    void releasePort();
    void validate();
    void startCommandTimer();

    corvilo::Clock& m_clock;
    PortFactory m_factory;
    QObject m_context;  // queued reports; they die with the machine
    int m_state = 0;
    int m_requestedState = 0;
    int m_tessaroID = 0;
    int m_deviceType = kNoDevice;
    bool m_simpleAnswer = false;
    bool m_simpleAnswerFired = false;
    bool m_lgAppPortWaitForOk = false;
    bool m_lgAppPortWaitForOkHex = false;
    bool m_lgInit = false;
    std::unique_ptr<MultiCommDevice> m_port;
    QString m_filename;
    QString m_family;
    QString m_deviceAddress;
    SmsKitWillCloseCallback* m_willCloseCallback = nullptr;
    StateMachineDelegate* m_delegate = nullptr;
    std::unique_ptr<corvilo::Timer> m_fireEndOfSimpleCommand;
    std::unique_ptr<corvilo::Timer> m_fireCommandTimeout;
    std::unique_ptr<corvilo::Timer> m_delayed;  // the delayed requests and the pause before AT+CPMS=?
    std::function<void()> m_delayedAction;
    int m_timeoutValue = 5;
};

}  // namespace smskit
