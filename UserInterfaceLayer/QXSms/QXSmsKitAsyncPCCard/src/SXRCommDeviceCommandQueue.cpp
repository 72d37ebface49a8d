/*
 * Runs queued entries one after another on a state machine and reports how each ended.
 * startNextCommand requests the state named by the head entry, machineStateChanged reacts to what
 * the machine reaches, and returnResultForState sends the head, with the outcome added, to the
 * delegate. The head stays in the queue while its command runs and is removed only after its
 * result has been prepared. m_idle tells whether a new command may start: it is cleared on a start
 * and set again when the machine reports state 1 or 0, or when the queue halts by itself. Results
 * go through the event loop, so the delegate hears of them after the queue has moved on.
 */
#include "smskit/SXRCommDeviceCommandQueue.h"

#include "smskit/smslog.h"

namespace smskit {

using namespace queuekey;

namespace {

// Milliseconds a close waits at the end of the queue. A command added in that time cancels it and
// uses the open connection.
constexpr corvilo::Millis kCloseDelay{5000};

bool isPlaceholder(const QVariantMap& entry)
{
    return entry.contains(QLatin1String(Placeholder));
}

// An end marker is not sent to the machine; reaching the head is enough for it to succeed.
bool isSequenceEnd(const QVariantMap& entry)
{
    return entry.contains(QLatin1String(SequenceFinished));
}

}  // namespace

SXRCommDeviceCommandQueue::SXRCommDeviceCommandQueue(corvilo::Clock& clock, std::unique_ptr<RequestMachine> machine)
    : m_machine(machine ? std::move(machine) : std::make_unique<SXRStateMachine>(clock)),
      m_closeDelayTimer(clock.createTimer())
{
    m_machine->setDelegate(this);
    // The callback captures this, which is why the destructor stops the timer.
    m_closeDelayTimer->setCallback([this] { requestCloseFromTimer(); });
}

SXRCommDeviceCommandQueue::~SXRCommDeviceCommandQueue()
{
    m_closeDelayTimer->stop();
    m_machine->setDelegate(nullptr);
}

void SXRCommDeviceCommandQueue::setDeviceType(int type)
{
    m_deviceType = type;
    m_machine->setDeviceType(type);
}

void SXRCommDeviceCommandQueue::setTessaroID(int id)
{
    m_tessaroID = id;
    m_machine->setTessaroID(id);
}

// A close waiting for its delay is still in m_queue but does not count as work, nor does anything
// while the machine is in state -6.
bool SXRCommDeviceCommandQueue::isEmpty() const
{
    return m_machine->state() == -6 || m_queue.isEmpty() || m_closeDelayTimer->isActive();
}

// After a full stop state changes are ignored, so adding a command has to end that condition
// first, or the new entry would never be moved on.
void SXRCommDeviceCommandQueue::leaveFullStop()
{
    if (!m_fullStop)
        return;
    m_fullStop = false;
    // A command timer that outlived the stop has left the machine in its end state; nothing
    // would ever move it on, so it is closed again, silently.
    const int s = m_machine->state();
    if (s != 0 && s != 1 && s != -6)
        m_machine->fullStop();
}

void SXRCommDeviceCommandQueue::addCommand(const QVariantMap& entry)
{
    leaveFullStop();
    m_queue.append(entry);
    startNextCommand();
}

// Appending in one go keeps the steps of a request next to each other, which dropPlaceholderOfCall
// and removeRestOfCommandSequence rely on.
void SXRCommDeviceCommandQueue::addCommands(const QList<QVariantMap>& entries)
{
    leaveFullStop();
    m_queue.append(entries);
    startNextCommand();
}

// Fills the placeholder at the head; if the head is anything else, or the queue is empty, the
// entry is discarded.
void SXRCommDeviceCommandQueue::insertCommand(const QVariantMap& entry)
{
    if (m_queue.isEmpty() || !isPlaceholder(m_queue.first()))
        return;
    m_queue.first() = entry;
    // If the machine is still finishing the previous command, its change to state 1 starts the new
    // head, so nothing is started here.
    if (m_idle)
        startNextCommand();
}

void SXRCommDeviceCommandQueue::removeFirstCommand()
{
    if (m_queue.isEmpty())
        return;
    m_queue.removeFirst();
    if (m_queue.isEmpty())
        QXNotificationCenter::defaultCenter().post(QLatin1String(kQueueEmptyNotification), this);
}

// Posts the notification even if the queue was empty already, unlike removeFirstCommand.
void SXRCommDeviceCommandQueue::removeAllCommands()
{
    m_queue.clear();
    QXNotificationCenter::defaultCenter().post(QLatin1String(kQueueEmptyNotification), this);
}

// Removes up to and including the first end marker: from A, B, end, C the index is 2, three
// entries go and C remains. Without a marker the whole queue is cleared. It posts nothing and
// starts nothing.
void SXRCommDeviceCommandQueue::removeRestOfCommandSequence()
{
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (isSequenceEnd(m_queue.at(i))) {
            m_queue.remove(0, i + 1);
            return;
        }
    }
    m_queue.clear();
}

void SXRCommDeviceCommandQueue::dropPlaceholderOfCall(int callId)
{
    if (m_queue.isEmpty() || !isPlaceholder(m_queue.first()))
        return;
    auto callOf = [](const QVariantMap& e) { return e.value(QLatin1String(CallId), -1).toInt(); };
    // A late result must not remove a placeholder that belongs to another request.
    if (callOf(m_queue.first()) != callId)
        return;
    // If the same call has an end marker further on, everything up to it goes too, since the steps
    // between depend on the dropped one. For placeholder 7, step 7, end 7, step 8 the count is 3;
    // for placeholder 7, step 8 it stays 1.
    qsizetype count = 1;
    for (qsizetype i = 1; i < m_queue.size() && callOf(m_queue.at(i)) == callId; ++i) {
        if (isSequenceEnd(m_queue.at(i))) {
            count = i + 1;
            break;
        }
    }
    m_queue.remove(0, count);
    if (m_queue.isEmpty())
        QXNotificationCenter::defaultCenter().post(QLatin1String(kQueueEmptyNotification), this);
    if (m_idle)
        startNextCommand();
}

void SXRCommDeviceCommandQueue::fullStop()
{
    // Set first, so that state changes caused by stopping the machine are ignored.
    m_fullStop = true;
    m_machine->fullStop();
    removeAllCommands();
    // machineStateChanged is deaf now and would not set this, and the next command could not
    // start.
    m_idle = true;
}

void SXRCommDeviceCommandQueue::startNextCommand()
{
    if (m_queue.isEmpty())
        return;
    if (!m_idle) {
        smsLog(QStringLiteral("CommandQueue idle"));
        return;
    }
    m_idle = false;
    // Any start cancels a pending close, also when the head turns out to be a placeholder.
    setCloseDelayTimer(false);
    // A reference into the queue: it must not be used once the head has been removed.
    const QVariantMap& head = m_queue.first();
    // The placeholder stays at the head and the queue halts as idle, which lets insertCommand or
    // dropPlaceholderOfCall start it again.
    if (isPlaceholder(head)) {
        m_idle = true;
        return;
    }
    if (head.contains(QLatin1String(RequestedState))) {
        const int requested = head.value(QLatin1String(RequestedState)).toInt();
        smsLog(QStringLiteral("SXRCommDeviceCommandQueue: requestedState: %1").arg(requested));
        if (requested != 0) {
            const int state = m_machine->state();
            // Without a connection the first request is for state 1 and the head stays put. When
            // the machine reports 1 this method runs again and sends the actual command. In any
            // other state nothing is requested and the queue waits.
            if (state == 0) {
                m_machine->requestState(1);
            } else if (state == 1) {
                QVariant custom = head.value(QLatin1String(HexCommandData));
                if (!custom.isValid())
                    custom = head.value(QLatin1String(CommandCustom));
                m_machine->requestState(requested, custom);
            }
            return;
        }
        if (m_queue.size() == 1) {
            setCloseDelayTimer(true);
            m_idle = true;
            return;
        }
        // Other commands follow, so the close is dropped and the connection kept. At least one
        // entry remains, hence no notification that the queue is empty.
        m_queue.removeFirst();
        m_idle = true;
        startNextCommand();
        return;
    }
    if (isSequenceEnd(head)) {
        // State 10 gives the marker a CommandResult, so its stage sees a success.
        returnResultForState(10);
        removeFirstCommand();
        m_idle = true;
        startNextCommand();
        return;
    }
    // An entry with none of the three marks cannot run: it is dropped so the queue goes on.
    smsLog(QStringLiteral("SXRCommDeviceCommandQueue: entry without a request dropped"));
    removeFirstCommand();
    m_idle = true;
    startNextCommand();
}

// The machine's report is what drives the queue: state 1 means ready for the next command, the
// others end the head entry, close the connection or are passed over.
void SXRCommDeviceCommandQueue::machineStateChanged()
{
    if (m_fullStop)
        return;
    const int s = m_machine->state();
    auto& centre = QXNotificationCenter::defaultCenter();
    if (s == 1) {
        m_idle = true;
        centre.post(QLatin1String(kQueueConnectedNotification));
        startNextCommand();
        return;
    }
    if (s == 9 || s == -6)
        return;
    // With nothing left to run, any state that gets this far, except 0 itself, leads to a request
    // for state 0.
    if (m_queue.isEmpty()) {
        if (s == 0) {
            centre.post(QLatin1String(kQueueDisconnectedNotification));
            m_idle = true;
        } else {
            m_machine->requestState(0);
        }
        return;
    }
    switch (s) {
    // These end everything: only the head's caller gets a result, while the entries behind it are
    // dropped without one. The result is built first because it reads the head.
    case -3: case -5: case -7: case -8:
        returnResultForState(s);
        removeAllCommands();
        m_idle = true;
        m_machine->requestState(0);
        return;
    // Success and refusal both remove just this one entry; dropping the rest of a script is left
    // to its stage. The removal precedes the request, so that the change to state 1 finds the next
    // entry at the head.
    case -4: case -2: case 10:
        returnResultForState(s);
        removeFirstCommand();
        m_machine->requestState(5);
        return;
    case 0:
        // After the close delay the head is the close entry itself, taken off without a result.
        // Entries behind it start over with a new connection.
        removeFirstCommand();
        centre.post(QLatin1String(kQueueDisconnectedNotification));
        m_idle = true;
        startNextCommand();
        return;
    default:
        return;
    }
}

// The result is a copy of the head plus keys for the outcome, so invocation, call number and
// payload get back to the stage.
void SXRCommDeviceCommandQueue::returnResultForState(int state)
{
    if (m_queue.isEmpty())
        return;
    const QVariantMap& head = m_queue.first();
    QVariantMap result = head;
    switch (state) {
    case 10: {
        const QString text = m_machine->buffer();
        result.insert(QLatin1String(CommandResult), text.isEmpty() ? QStringLiteral("ok") : text);
        const QByteArray raw = m_machine->rawBuffer();
        if (!raw.isEmpty())
            result.insert(QLatin1String(CommandRawResult), raw);
        break;
    }
    // Error 330 changes the value but not the key, so code that tests for CommandError sees both
    // cases.
    case -4: case -2:
        result.insert(QLatin1String(CommandError),
                      m_machine->buffer().contains(QStringLiteral("CMS ERROR: 330")) ? QLatin1String(WrongServiceCenter)
                                                                                      : QLatin1String(CommandError));
        break;
    case -3: case -5:
        result.insert(QLatin1String(ConnectionError), QLatin1String(ConnectionError));
        break;
    case -7:
        result.insert(QLatin1String(LgAppConflict), QLatin1String(LgAppConflict));
        break;
    default:
        break;
    }

    // Entries with this key go to performNamedMethod instead of commandResult; if its value is not
    // a string, nothing is delivered.
    if (head.contains(QLatin1String(CallbackSelString))) {
        const QVariant method = head.value(QLatin1String(CallbackSelString));
        if (method.typeId() != QMetaType::QString)
            return;
        // Queued, so the delegate's code runs after the caller has removed the head and requested
        // the next state. Calls still pending when m_context is destroyed are discarded by Qt.
        QMetaObject::invokeMethod(
            &m_context,
            [this, name = method.toString(), result] {
                if (m_delegate)
                    m_delegate->performNamedMethod(name, result);
            },
            Qt::QueuedConnection);
        return;
    }
    QXNotification n{head.value(QLatin1String(CallbackSignal)).toString(), this, result};
    QMetaObject::invokeMethod(
        &m_context,
        [this, n] {
            // Checked on delivery, because the delegate may have been cleared since the call was
            // queued.
            if (m_delegate)
                m_delegate->commandResult(n);
        },
        Qt::QueuedConnection);
}

void SXRCommDeviceCommandQueue::setCloseDelayTimer(bool on)
{
    m_closeDelayTimer->stop();
    if (on)
        m_closeDelayTimer->start(kCloseDelay, false);
}

// The close entry stays at the head until the machine reports state 0, which removes it.
void SXRCommDeviceCommandQueue::requestCloseFromTimer()
{
    m_machine->requestState(0);
}

}  // namespace smskit
