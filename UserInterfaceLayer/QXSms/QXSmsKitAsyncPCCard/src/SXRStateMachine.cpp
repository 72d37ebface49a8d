/*
 * Runs modem commands one at a time and turns their outcome into a state number. requestState
 * notes the request, starts the command timer and sends text or data through the port; the port's
 * reports come back to validate, which ends the command or asks for more data. setState stops both
 * command timers and tells the delegate: 1 means connected, 10 means done, negative values are
 * failures. A connection has to be made with request 1 before commands can reach a port.
 */
#include "smskit/SXRStateMachine.h"

#include "smskit/SXRPCCardCommDevice.h"
#include "smskit/atreplies.h"
#include "smskit/smslog.h"

#include "corvilo/QXNotificationCenter.h"

#include <QFileInfo>

namespace smskit {

namespace {

constexpr corvilo::Millis kSimpleAnswerWindow{1000};
constexpr corvilo::Millis kMemoryListPause{500};

QString quoted(const char* memory)
{
    return QStringLiteral("AT+CPMS=\"%1\"\r").arg(QLatin1String(memory));
}

}  // namespace

SXRStateMachine::SXRStateMachine(corvilo::Clock& clock, PortFactory factory)
    : m_clock(clock),
      m_factory(std::move(factory)),
      m_fireEndOfSimpleCommand(clock.createTimer()),
      m_fireCommandTimeout(clock.createTimer()),
      m_delayed(clock.createTimer())
{
    if (!m_factory) {
        // The default factory builds the serial device on the same clock; the clock is held by
        // reference and must outlive this object.
        m_factory = [&clock](const QString& path) -> std::unique_ptr<MultiCommDevice> {
            return std::make_unique<SXRPCCardCommDevice>(path, qxgsm::QXGsmKit::instance(), clock);
        };
    }
    m_fireCommandTimeout->setCallback([this] { sxrGeneralCommDeviceTimeout(); });
    m_fireEndOfSimpleCommand->setCallback([this] {
        smsLog(QStringLiteral("simpleCommandTimer fired"));
        m_simpleAnswerFired = true;
        validate();
    });
    m_delayed->setCallback([this] {
        // Moved out before it runs: the action may call later() again, which would replace the
        // function while it is being executed.
        auto action = std::move(m_delayedAction);
        m_delayedAction = nullptr;
        if (action)
            action();
    });
}

SXRStateMachine::~SXRStateMachine()
{
    // The delegate goes first, so that nothing the port does while it is destroyed can call back
    // into a half-destroyed object.
    if (m_port)
        m_port->setDelegate(nullptr);
    m_port.reset();
}

void SXRStateMachine::setFamily(const QString& family)
{
    m_family = family;
    if (m_port)
        m_port->setFamily(family);
}

QString SXRStateMachine::buffer() const
{
    return m_port ? m_port->buffer() : QString();
}

QByteArray SXRStateMachine::rawBuffer() const
{
    return m_port ? m_port->rawBuffer() : QByteArray();
}

void SXRStateMachine::setState(int state, bool force)
{
    // Each change of state ends the command under way, so no timer of the old command may fire
    // into the new state.
    m_fireCommandTimeout->stop();
    m_fireEndOfSimpleCommand->stop();
    m_state = state;
    // Forced changes reach the delegate before setState returns; the others arrive on a later turn
    // of the event loop. The queued call carries no state number, so two quick changes give two
    // calls after both have been made.
    if (force) {
        if (m_delegate)
            m_delegate->machineStateChanged();
        return;
    }
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            if (m_delegate)
                m_delegate->machineStateChanged();
        },
        Qt::QueuedConnection);
}

void SXRStateMachine::startCommandTimer()
{
    m_fireCommandTimeout->start(corvilo::Millis(m_timeoutValue * 1000), false);
}

void SXRStateMachine::later(corvilo::Millis delay, std::function<void()> then)
{
    // There is one slot: a new action replaces one that is still waiting.
    m_delayedAction = std::move(then);
    m_delayed->start(delay, false);
}

void SXRStateMachine::send(const QString& text)
{
    if (m_port)
        m_port->sendCommand(text);
}

void SXRStateMachine::sendData(const QByteArray& data)
{
    if (m_port)
        m_port->sendDataCommand(data);
}

void SXRStateMachine::requestState(int request, const QVariant& custom)
{
    QString text;
    QByteArray data;
    bool hasData = false;
    if (custom.isValid()) {
        if (custom.typeId() == QMetaType::QString) {
            text = custom.toString();
        } else if (custom.typeId() == QMetaType::QByteArray) {
            // Framing depends on the family and gets m_lgInit by pointer, so it can change that
            // flag for later commands.
            data = frameDataCommand(custom.toByteArray(), m_family, &m_lgInit);
            hasData = true;
        } else {
            // A custom value that is neither text nor bytes is refused before the request number
            // is taken over.
            setState(-2);
            return;
        }
    }
    const bool hasText = !text.isEmpty();

    smsLog(QStringLiteral("SXRStateMachine - requestedState: %1").arg(request));
    smsLog(QStringLiteral("SXRStateMachine - currentState: %1").arg(m_state));
    smsLog(QStringLiteral("SXRStateMachine - performing command %1").arg(hasText ? text : QString::number(request)));
    m_simpleAnswer = false;
    m_lgAppPortWaitForOk = false;
    m_requestedState = request;
    // A delayed send or a delayed state 10 of the former request must not fire into this one.
    m_delayed->stop();
    m_delayedAction = nullptr;
    // Runs for each request, including the waits below; the branches that call setState stop it
    // again.
    startCommandTimer();

    auto doneAfter = [this](int ms) { later(corvilo::Millis(ms), [this] { setState(10); }); };
    switch (request) {
    case 0:
        releasePort();
        setState(0);
        return;
    case 1:
        connect();
        return;
    case 3:
        initialiseConnection();
        return;
    case 5:
        if (m_port)
            m_port->reset();
        // Back to connected without touching the line: the port drops what still comes in. The
        // delegate call is queued, so it runs after m_requestedState has been set too.
        setState(1);
        m_requestedState = 1;
        return;
    case 11:
        send(QStringLiteral("AT+CIMI\r"));
        return;
    case 12:
        send(QStringLiteral("AT+CSCA?\r"));
        return;
    case 13: case 24: case 25: case 26: case 32: case 33: case 35: case 36: case 38:
        // These requests have no text of their own and are refused without one.
        if (!hasText) {
            setState(-2);
            return;
        }
        send(text);
        return;
    case 14:
        later(kMemoryListPause, [this] { send(QStringLiteral("AT+CPMS=?\r")); });
        return;
    case 15: case 16: case 17: case 18:
        // Requests 15 to 18 map to the list stages 0 to 3; request 17 sends AT+CMGL=2.
        send(QStringLiteral("AT+CMGL=%1\r").arg(request - 15));
        return;
    case 19:
        send(quoted("MT"));
        return;
    case 20:
        send(quoted("SM"));
        return;
    case 21:
        send(quoted("ME"));
        return;
    case 22:
        send(QStringLiteral("AT+CMGF=0\r"));
        return;
    case 23:
        send(QStringLiteral("AT+CPMS?\r"));
        return;
    case 27:
        // The command timer already runs with the old value, so 60 s applies from the next request
        // on. State 10 follows after 3 s without anything being sent.
        m_timeoutValue = 60;
        doneAfter(3000);
        return;
    case 28: case 50:
        m_timeoutValue = 5;
        doneAfter(3000);
        return;
    case 29:
        send(QStringLiteral("AT+CPBS=\"SM\"\r"));
        return;
    case 40:
        send(QStringLiteral("AT+CPBS=\"ME\"\r"));
        return;
    case 30:
        send(QStringLiteral("AT+CPBR=?\r"));
        return;
    case 31:
        send(QStringLiteral("AT+CSCS?\r"));
        return;
    case 34:
        send(QStringLiteral("AT+CSCS=?\r"));
        return;
    case 37:
        send(QStringLiteral("AT\r"));
        return;
    case 42:
        send(hasText ? text : QStringLiteral("AT\r"));
        return;
    case 43:
        // The reply is not parsed: whatever has arrived when the 1000 ms window ends counts as the
        // answer.
        m_simpleAnswer = true;
        m_simpleAnswerFired = false;
        m_fireEndOfSimpleCommand->start(kSimpleAnswerWindow, false);
        if (hasText)
            send(text);
        else if (hasData)
            sendData(data);
        else
            send(QStringLiteral("AT\r"));
        return;
    case 44:
        if (hasData)
            sendData(data);
        else
            send(QStringLiteral("AT\r"));
        return;
    case 45:
        m_lgAppPortWaitForOk = true;
        m_lgAppPortWaitForOkHex = true;
        send(QStringLiteral("at$lgapp=1\r"));
        return;
    case 46: case 47: case 48:
        // Plain waiting: request 46 takes 1 s, 47 takes 2 s, 48 takes 3 s.
        doneAfter((request - 45) * 1000);
        return;
    case 49:
        m_lgAppPortWaitForOkHex = true;
        sendData(data);
        return;
    default:
        setState(-2);
        return;
    }
}

void SXRStateMachine::connect()
{
    // An existing port is used again; a new one needs the serial device type and a path that
    // exists.
    if (!m_port && m_deviceType == kSerialModemPort && !m_filename.isEmpty() && QFileInfo::exists(m_filename))
        m_port = m_factory(m_filename);
    if (!m_port) {
        setState(-3);
        return;
    }
    m_port->setDelegate(this);
    m_port->setFamily(m_family);
    m_lgInit = m_family == QLatin1String("lg2");
    // Opening is reported after -6, so that the queue never hears the outcome first.
    setState(-6);
    m_port->openConnection();
}

void SXRStateMachine::initialiseConnection()
{
    if (!m_port)
        return;
    // A family marked openWithoutCommand counts as connected at once. For the others the state
    // stays -6 until the reply to the init command comes, and validate turns that into 1.
    const DeviceFamily* family = deviceFamily(m_family);
    if (family && family->openWithoutCommand) {
        setState(1);
        return;
    }
    m_port->setWillCloseCallback(m_willCloseCallback);
    // A silent modem must end the opening too: the init command runs under the command time-out.
    startCommandTimer();
    send(m_port->initString().value_or(QStringLiteral("ATE0\r")));
}

void SXRStateMachine::releasePort()
{
    if (!m_port)
        return;
    // Without a delegate, closing cannot report back. The shared pointer lets the queued lambda
    // own the port, which is destroyed with it.
    m_port->setDelegate(nullptr);
    m_port->close();
    // The port may be reporting right now: it goes on a later turn of the event loop.
    std::shared_ptr<MultiCommDevice> retired(std::move(m_port));
    QMetaObject::invokeMethod(&m_context, [retired] {}, Qt::QueuedConnection);
}

void SXRStateMachine::fullStop()
{
    // Unlike request 0, this sets the state without telling the delegate.
    releasePort();
    m_requestedState = 0;
    m_state = 0;
}

// ---- port reports ----

void SXRStateMachine::sxrGeneralCommDeviceOpenSuccessful()
{
    smsLog(QStringLiteral("SXRStateMachine: ground init finished"));
    initialiseConnection();
    smsLog(QStringLiteral("StateMachine open successfull"));
}

void SXRStateMachine::sxrGeneralCommDeviceOpenFailed()
{
    // The port is given up as well, so the next request 1 builds a new one.
    releasePort();
    setState(-3);
    smsLog(QStringLiteral("StateMachine connection error 2, open failed"));
}

void SXRStateMachine::sxrGeneralCommDeviceBufferFilled(const QString&)
{
    validate();
}

void SXRStateMachine::validate()
{
    if (!m_port)
        return;
    QString buffer = m_port->buffer();
    smsLog(QStringLiteral("gelesene StringDaten: %1").arg(buffer));
    ReplyCheck check;
    if (m_simpleAnswer) {
        // Until the window has ended each chunk just leads to further reading; the timer sets the
        // flag and calls validate once more.
        check = m_simpleAnswerFired ? ReplyCheck::Complete : ReplyCheck::Incomplete;
    } else {
        const QString before = buffer;
        check = validateReply(buffer);
        // validateReply may rewrite its argument; the changed text goes back to the port so that
        // the next chunk is added to it.
        if (buffer != before)
            m_port->setBuffer(buffer);
    }
    switch (check) {
    case ReplyCheck::Complete:
    case ReplyCheck::Prompt:
        if (m_requestedState == 5)
            return;
        // The reply to request 25 is dropped, and the port stays deaf until the next command.
        if (m_requestedState == 25) {
            m_port->reset();
            setState(10);
            return;
        }
        // A good reply while opening means connected, otherwise the command is done. Reading is
        // not switched on again; the next send does that.
        setState(m_state == -6 ? 1 : 10);
        return;
    case ReplyCheck::Incomplete:
        m_port->goOnReading();
        return;
    case ReplyCheck::Error:
        // The delegate is called inside this line and may release the port, so the log below uses
        // the local copy of the reply.
        setState(-4, true);
        smsLog(QStringLiteral("StateMachine command error: %1").arg(buffer));
        return;
    case ReplyCheck::LgConflict:
        setState(-7, true);
        smsLog(QStringLiteral("StateMachine lg app conflict error: %1").arg(buffer));
        return;
    }
}

void SXRStateMachine::sxrGeneralCommDeviceCommandError()
{
    setState(-4);
}

void SXRStateMachine::sxrGeneralCommDeviceConnectionError()
{
    setState(-3);
    smsLog(QStringLiteral("StateMachine connection error 1"));
}

void SXRStateMachine::sxrGeneralCommDeviceConnectionClosed()
{
    // When request 0 was the last one, the closing was asked for and is no failure.
    if (m_requestedState != 0)
        setState(-5);
}

void SXRStateMachine::sxrGeneralCommDeviceTimeout()
{
    smsLog(QStringLiteral("StateMachine timeout"));
    // Silence while an LG app reply is awaited is reported as -7, like the conflict found by
    // validate; other time-outs give -8.
    setState(m_lgAppPortWaitForOk || m_lgAppPortWaitForOkHex ? -7 : -8);
}

void SXRStateMachine::sxrGeneralCommDeviceInitStateString(const QVariant& text)
{
    if (text.typeId() != QMetaType::QString)
        return;
    // The same string serves as the notification's name and as the key of the text in its map.
    const QString key = QStringLiteral("SXRStateMachineHumanReadableInitStateString");
    QXNotificationCenter::defaultCenter().post(key, this, QVariantMap{{key, QString(text.toString())}});
}

}  // namespace smskit
