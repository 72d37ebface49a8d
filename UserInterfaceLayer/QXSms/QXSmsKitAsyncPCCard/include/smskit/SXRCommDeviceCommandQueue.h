// The command queue between the command device's scripts and the request state machine: runs
// the command entries strictly one after the other, opens the port before the first command,
// closes it 5.0 s after a close request has become the only entry, waits at placeholders that a
// script fills in later, and hands every entry's outcome to its delegate on a later turn of the
// event loop.
#pragma once

#include "smskit/SXRStateMachine.h"

#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <memory>

namespace smskit {

// Keys of a command entry and its result.
namespace queuekey {
inline constexpr char RequestedState[] = "SXRCommDeviceCommandQueueValueRequestedState";
inline constexpr char CommandCustom[] = "SXRStateMachineCommandCustom";
inline constexpr char HexCommandData[] = "SXRStateMachineHexCommandData";
inline constexpr char Placeholder[] = "SXRCommDeviceCommandQueueCommandPlaceholder";
inline constexpr char SequenceFinished[] = "SXRCommDeviceCommandSequenceFinished";
inline constexpr char CallbackSignal[] = "SXRCommDeviceCommandCallbackSignal";
inline constexpr char CallbackSelString[] = "SXRCommandQueueCommDeviceCallbackSelString";
// The script call an entry belongs to (a number the command device gives each call).
inline constexpr char CallId[] = "SXRCommDeviceCommandCallId";
inline constexpr char CommandResult[] = "SXRCommDeviceCommandQueueCommandResult";
inline constexpr char CommandRawResult[] = "SXRCommDeviceCommandQueueCommandRawResult";
inline constexpr char CommandError[] = "SXRCommDeviceCommandQueueCommandError";
inline constexpr char WrongServiceCenter[] = "SXRCommDeviceWrongServiceCenter";
inline constexpr char ConnectionError[] = "SXRCommDeviceCommandQueueConnectionError";
inline constexpr char LgAppConflict[] = "SXRCommDeviceCommandQueueLgAppConflict";
}  // namespace queuekey

// Notifications on the default centre.
inline constexpr char kQueueEmptyNotification[] = "SXRCommDeviceCommandQueueEmpty";
inline constexpr char kQueueConnectedNotification[] = "SXRCommDeviceCommandQueueConnected";
inline constexpr char kQueueDisconnectedNotification[] = "SXRCommDeviceCommandQueueDisconnected";

class CommandQueueDelegate {
public:
    virtual ~CommandQueueDelegate() = default;
    // An entry's outcome: name = its step name, sender = the queue, user info = the result.
    virtual void commandResult(const QXNotification& notification) = 0;
    // An entry's outcome for an entry that names a method of the delegate.
    virtual void performNamedMethod(const QString& method, const QVariantMap& result) = 0;
};

class SXRCommDeviceCommandQueue final : private StateMachineDelegate {
public:
    // Without a machine, the queue makes an SXRStateMachine on the clock.
    explicit SXRCommDeviceCommandQueue(corvilo::Clock& clock = corvilo::Clock::system(),
                                       std::unique_ptr<RequestMachine> machine = nullptr);
    ~SXRCommDeviceCommandQueue() override;
    SXRCommDeviceCommandQueue(const SXRCommDeviceCommandQueue&) = delete;
    SXRCommDeviceCommandQueue& operator=(const SXRCommDeviceCommandQueue&) = delete;

    void setFilename(const QString& path) { m_machine->setFilename(path); }
    void setDeviceType(int type);
    void setDeviceAddress(const QString& address) { m_machine->setDeviceAddress(address); }
    void setWillCloseCallback(SmsKitWillCloseCallback* callback) { m_machine->setWillCloseCallback(callback); }
    void setFamily(const QString& family) { m_machine->setFamily(family); }
    void setTessaroID(int id);
    void setDelegate(CommandQueueDelegate* delegate) { m_delegate = delegate; }

    bool isConnected() const { return m_machine->isConnected(); }
    // Opening, nothing queued, or only a close request waiting for its timer.
    bool isEmpty() const;

    void addCommand(const QVariantMap& entry);
    void addCommands(const QList<QVariantMap>& entries);
    // Replaces the head entry when it is a placeholder; otherwise does nothing.
    void insertCommand(const QVariantMap& entry);
    void removeFirstCommand();
    void removeAllCommands();
    // Removes entries from the head through the first sequence end; all of them without one.
    void removeRestOfCommandSequence();
    // When the head entry is a placeholder of the call `callId`: drops the rest of that call
    // (through its sequence end, or the placeholder alone when it has none) and goes on.
    void dropPlaceholderOfCall(int callId);
    // Closes the port at once and drops every entry; reports are ignored until the next entry.
    void fullStop();

    void startNextCommand();
    void returnResultForState(int state);
    void setCloseDelayTimer(bool on);
    void requestCloseFromTimer();

    const QList<QVariantMap>& entries() const { return m_queue; }
    bool isIdle() const { return m_idle; }
    RequestMachine& machine() { return *m_machine; }

private:
    void machineStateChanged() override;
    void leaveFullStop();

    std::unique_ptr<RequestMachine> m_machine;
    QList<QVariantMap> m_queue;
    bool m_idle = true;
    int m_deviceType = -1;
    std::unique_ptr<corvilo::Timer> m_closeDelayTimer;
    CommandQueueDelegate* m_delegate = nullptr;
    bool m_fullStop = false;
    int m_tessaroID = 0;
    QObject m_context;  // queued results; they die with the queue
};

}  // namespace smskit
