/*
 * Runs SMS reading, sending and deleting on a connected device as queued actions that share one
 * asynchronous bridge. The communicator wraps each request in an action object, hands a raw
 * pointer to the device action machine and keeps ownership itself. When an action is started it
 * points the bridge at itself, issues its command, and then does the rest of its work in the
 * bridge's callbacks. Ending an action stops and detaches the bridge, takes the action off the
 * machine and leaves its destruction to the event loop. Failed sends and deletes come back through
 * timers that queue a new action.
 */
#include "qxsms/QXMessageDeviceCommunicator.h"

#include "qxsms/QXStatusNotifyHandler.h"
#include "qxsms/SMSLocalizedString.h"

#include "QXDevice.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QVariant>
#include <QDebug>

#include <algorithm>

using smskit::QXSmsKitAsync;

namespace {

QString text(const char* key)
{
    return SMSLocalizedString(QLatin1String(key));
}

}  // namespace

// --- the actions' common part ------------------------------------------------------------------

QXSMSAsyncCallbackProvider::QXSMSAsyncCallbackProvider(QXMessageDeviceCommunicator& queue,
                                                       QXSMSActionHost& controller, QXSmsKitAsync& bridge)
    : m_queue(queue), m_controller(controller), m_bridge(bridge)
{
}

// The bridge must be bound to this action and the current device before startCommand, because the
// same bridge object serves the other actions too. Without a device or port no command is issued
// and the subclass's noDeviceCode() is the result.
int QXSMSAsyncCallbackProvider::startAction()
{
    if (!initializeBridge()) {
        showFeedback(text("kNoMessageDevice"));
        return noDeviceCode();
    }
    return startCommand();
}

// Takes effect once. The flag is set before the queue is called, so a stop or finish callback
// arriving during the teardown returns at the top instead of removing the action twice.
void QXSMSAsyncCallbackProvider::endAction(int)
{
    if (m_ended)
        return;
    m_ended = true;
    m_queue.commandDidEnd(this);
    m_queue.removeFromMachine(this);
}

void QXSMSAsyncCallbackProvider::stopCommand()
{
    m_bridge.fullStop();
    endAction(qxsms::kActionStopped);
}

bool QXSMSAsyncCallbackProvider::initializeBridge()
{
    m_bridge.setCallback(this);
    DeviceActionMachine* machine = m_controller.actionMachine();
    const auto device = machine ? machine->device() : nullptr;
    // A missing machine and a machine without a device are treated alike: both make startAction
    // report that there is no message device.
    if (!device)
        return false;
    m_bridge.setTessaroID(device->tessaroID());
    // The port is the device's SMS port as device detection named it, below the system root.
    const QString port = corvilo::paths::deviceNode(device->getMessageDevicePath());
    if (port.isEmpty())
        return false;
    m_bridge.setFilename(port);
    m_bridge.setDeviceType(device->getMessageDeviceType());
    return true;
}

void QXSMSAsyncCallbackProvider::showFeedback(const QString& feedback)
{
    m_controller.setDeviceInteractionFeedback(feedback);
}

// Maps the bridge's negative result codes to a localized reason. Codes other than -1, -2 and -3
// get the generic text, and so would 0, which is why callers test for success first.
QString QXSMSAsyncCallbackProvider::messageForError(int code)
{
    switch (code) {
    case -2:
        return text("kSMSKitFinishedWithConnectionError");
    case -1:
        return text("kSMSKitFinishedWithCommandError");
    case -3:
        return text("kSMSKitFinishedWithUnexpectedDisconnect");
    default:
        return text("kSMSKitFinishedWithGenericError");
    }
}

// Zero shows the success text alone. Any other code joins two texts, so -2 gives the failure text,
// then " - ", then the connection error text.
void QXSMSAsyncCallbackProvider::showEndCommandFeedback(int error, const char* successKey, const char* failureKey)
{
    if (error == 0)
        showFeedback(text(successKey));
    else
        showFeedback(QStringLiteral("%1 - %2").arg(text(failureKey), messageForError(error)));
}

void QXSMSAsyncCallbackProvider::postCheckMemoryUsage()
{
    QXNotificationCenter::defaultCenter().post(QStringLiteral("CheckMemoryUsage"), &m_controller);
}

// --- reading -----------------------------------------------------------------------------------

int QXMessageReader::startCommand()
{
    // Box data accumulates over several callbacks, so each start begins with empty collections and
    // nothing from an earlier run gets merged.
    m_order.clear();
    m_mailboxes.clear();
    m_seen.clear();
    if (m_bridge.startReading()) {
        showFeedback(text("kStartMessageFetch"));
        return qxsms::kActionStarted;
    }
    showFeedback(text("kStartMessageFetchFailed"));
    return qxsms::kActionReadCannotStart;
}

// Only collects; the stored mailboxes stay untouched until reading finishes. Box names other than
// "inbox" and "sent" are filed under drafts. The separate order list remembers which box arrived
// first, and the merge later follows it.
void QXMessageReader::smsKitReadingBoxData(QXSmsKitAsync*, const QVariantList& list, const QString& box)
{
    const QString name = box == QLatin1String("inbox")  ? QLatin1String(QXMailbox::kInbox)
                         : box == QLatin1String("sent") ? QLatin1String(QXMailbox::kOutbox)
                                                        : QLatin1String(QXMailbox::kDrafts);
    if (!m_order.contains(name))
        m_order.append(name);
    QVariantList& collected = m_mailboxes[name];
    QSet<QByteArray>& seen = m_seen[name];
    for (const QVariant& dict : list) {
        QByteArray key;
        // The serialized bytes of an entry act as its identity, since a QVariant cannot be put in
        // a QSet directly. An entry reported twice for one box is kept once, while the same entry
        // in two boxes is kept in both.
        QDataStream stream(&key, QIODevice::WriteOnly);
        stream << dict;
        if (!seen.contains(key)) {
            seen.insert(key);
            collected.append(dict);
        }
    }
}

void QXMessageReader::smsKitMemoryUsage(QXSmsKitAsync*, const std::optional<QVariantList>& mems)
{
    qInfo() << "smsKitMemoryUsage";
    if (!mems)
        return;
    for (const QVariant& entry : *mems) {
        const QVariantMap m = entry.toMap();
        // The store counts as full once "ist" reaches "max": 50 of 50 shows the warning, 49 of 50
        // does not. Entries of another type are ignored.
        if (m.value(QStringLiteral("type")).toString() == QLatin1String("device") &&
            m.value(QStringLiteral("max")).toInt() <= m.value(QStringLiteral("ist")).toInt())
            showFeedback(text("Message store full! Please delete some messages."));
    }
}

// Merges the collected entries into the stored mailboxes. This also happens when errorCode is not
// zero, so whatever arrived before a failure is kept. Stored messages that the device did not
// report are left alone. A finish callback that arrives after the action was stopped is ignored.
void QXMessageReader::smsKitReadingFinished(QXSmsKitAsync*, int errorCode)
{
    if (m_ended)
        return;
    QXMailboxManager& manager = m_controller.mailboxManager();
    QList<QXMessagePtr> working;
    // The candidates come from all mailboxes, not just the one being read, so a message the user
    // has moved elsewhere is still recognized and not added a second time.
    for (const auto& box : manager.mailboxes())
        working += box->messages();

    for (const QString& name : std::as_const(m_order)) {
        const QXMailboxPtr target = manager.mailboxWithName(name);
        for (const QVariant& dict : m_mailboxes.value(name)) {
            const QXMessagePtr fresh = QXMessage::smsFromDeviceDict(dict.toMap());
            const auto found = std::find_if(working.begin(), working.end(),
                                            [&](const QXMessagePtr& m) { return m->isEqual(*fresh); });
            if (found == working.end()) {
                showFeedback(text("kFetchedMessage").arg(fresh->formattedReceivers()));
                // The new message joins the candidates, so a following entry of this same read
                // that equals it is matched with it.
                working.append(fresh);
                if (target)
                    target->addMessage(fresh);
                if (name == QLatin1String(QXMailbox::kInbox) && m_controller.notificationsEnabled())
                    QXNotificationHandler::sharedQXNotificationHandler().sendMessageSMS(
                        fresh->message(), fresh->date(), fresh->number(),
                        QXMessageDeviceCommunicator::kNewSMSAttributes);
                continue;
            }
            const QXMessagePtr stored = *found;
            // Two complete messages differ at most in where the device keeps them, so only changed
            // memory indexes are copied. A stored partial message takes in the fresh data. A fresh
            // part that meets a complete stored message changes nothing.
            if (!fresh->isPartOfMessage() && !stored->isPartOfMessage()) {
                const QVariant indexes = fresh->messageDict().value(QStringLiteral("memIndexes"));
                if (indexes != stored->messageDict().value(QStringLiteral("memIndexes")))
                    stored->updateIndexTo(indexes);
            } else if (stored->isPartOfMessage()) {
                stored->updateMessage(*fresh);
            }
            // A matched message is used up, so it cannot answer for a second device entry. The
            // iterator is still valid here because this path has not altered the list since the
            // search.
            working.erase(found);
        }
    }
    showEndCommandFeedback(errorCode, "kMessageFetchFinished", "kMessageFetchFailed");
    // Members may still be used after this call, because the queue destroys ended actions later
    // from the event loop.
    endAction(qxsms::kActionStarted);
    m_controller.saveAll();
    m_controller.refreshGUI();
    postCheckMemoryUsage();
}

// --- sending -----------------------------------------------------------------------------------

void QXMessageSender::setMessage(const QXMessagePtr& message, unsigned partCount)
{
    // Has to run before the action is queued: startCommand has nothing to send without a message.
    m_message = message;
    m_partCount = partCount;
    m_numbersDone = 0;
}

// Sends to one number only, the first one left. The finish callback calls this again for the next
// number, so a message with several receivers goes out as a chain of single sends.
int QXMessageSender::startCommand()
{
    showFeedback(text("kStartMessageSend"));
    if (!m_message || m_message->numbersLeft().isEmpty())
        return qxsms::kActionNothingToDo;
    m_inStart = true;
    m_bridge.sendTextMessage(m_message->message(), {m_message->numbersLeft().first()},
                             m_message->hasSpecialCharacters());
    m_inStart = false;
    return qxsms::kActionStarted;
}

void QXMessageSender::smsKitMessagePartSent(QXSmsKitAsync*)
{
    ++m_alreadySentParts;
    showFeedback(text("kSentPartXOfMessage").arg(m_alreadySentParts).arg(m_partCount));
}

void QXMessageSender::smsKitSendTextMessageFinished(QXSmsKitAsync*, int errorCode)
{
    if (m_ended || !m_message)
        return;
    ++m_numbersDone;
    QStringList left = m_message->numbersLeft();
    if (!left.isEmpty()) {
        const QString first = left.first();
        // A failed number moves to the back and a delivered one is dropped. With A and B left, a
        // failure for A gives B, A, while a success gives just B. The list is stored in the
        // message, so a later attempt skips the numbers already served.
        if (errorCode != 0)
            left.append(first);
        left.removeFirst();
        m_message->setNumbersLeft(left);
    }
    if (errorCode != 0) {
        showEndCommandFeedback(errorCode, "kMessageSendFinished", "kMessageSendFailed");
        // The message stays in the Outbox for the next attempt, marked as not sent.
        m_message->setSendError(QStringLiteral("%1 - %2").arg(text("kMessageSendFailed"), messageForError(errorCode)));
    }

    // The message is marked as sent and moved only when no number is left, so partly delivered
    // messages stay where they are.
    if (left.isEmpty() && errorCode == 0) {
        m_message->wasSent(QDateTime::currentDateTimeUtc());
        QXMailboxManager& manager = m_controller.mailboxManager();
        if (const auto sent = manager.mailboxAtIndex(QXMailboxManager::kSentIndex))
            manager.moveMessages({m_message}, sent);
        finish(false);
        return;
    }
    if (unsigned(left.size()) > m_numbersDone) {
        if (startCommand() == qxsms::kActionStarted) {
            // The bridge may report the result before startCommand returns, in which case this
            // handler has run nested and could have ended the action. That nested run has then
            // already saved and refreshed.
            if (!m_ended) {
                m_controller.saveAll();
                m_controller.refreshGUI();
            }
            return;
        }
        finish(errorCode != 0);
        return;
    }
    m_numbersDone = 0;
    const QXMessagePtr message = m_message;
    const unsigned parts = m_partCount;
    QXMessageDeviceCommunicator& queue = m_queue;
    // The timer outlives this action, so the callback captures copies and the queue, never this.
    // The queue owns the timer and clears it on destruction, which keeps the reference valid. When
    // it fires, startSendingMessage checks again that the message is still in the outbox.
    queue.tryAgainAfter(QXMessageDeviceCommunicator::kSendRetrySeconds,
                        [&queue, message, parts] { queue.startSendingMessage(message, parts); });
    finish(errorCode != 0);
}

void QXMessageSender::finish(bool hadError)
{
    endAction(qxsms::kActionStarted);
    m_controller.saveAll();
    m_controller.refreshGUI();
    if (!hadError)
        postCheckMemoryUsage();
}

// --- deleting ----------------------------------------------------------------------------------

int QXMessageDeleter::startCommand()
{
    // Messages that are not on the device are left out. This matters for retries too, as they pass
    // the whole original list again.
    QVariantList onDevice;
    for (const auto& m : std::as_const(m_messages))
        if (m->isOnDevice())
            onDevice.append(m->messageDict());
    if (onDevice.isEmpty())
        return qxsms::kActionNothingToDo;
    if (m_bridge.removeMessages(onDevice)) {
        showFeedback(text("kStartMessageDelete"));
        return qxsms::kActionStarted;
    }
    showFeedback(text("kStartMessageDeleteFailed"));
    return qxsms::kActionNothingToDo;
}

void QXMessageDeleter::smsKitMessageDeleted(QXSmsKitAsync*, const QVariantMap& message)
{
    ++m_sentMessagesCount;
    for (const auto& m : std::as_const(m_messages)) {
        // The bridge identifies a deleted message by its dictionary, so the comparison is on the
        // full contents. Each report marks one message at most.
        if (m->messageDict() == message) {
            m->wasRemovedFromDevice();
            break;
        }
    }
    showFeedback(text("kDeletedMessageXOfX").arg(m_sentMessagesCount).arg(m_messages.size()));
}

void QXMessageDeleter::smsKitMessageDeletingFinished(QXSmsKitAsync*, int errorCode)
{
    if (m_ended)
        return;
    showEndCommandFeedback(errorCode, "kMessageDeleteFinished", "kMessageDeleteFailed");
    if (errorCode != 0) {
        // The list is copied because this action will be gone when the timer fires and a new
        // deleter is built from it.
        const QList<QXMessagePtr> messages = m_messages;
        QXMessageDeviceCommunicator& queue = m_queue;
        queue.tryAgainAfter(QXMessageDeviceCommunicator::kDeleteRetrySeconds,
                            [&queue, messages] { queue.startDeletingMessages(messages); });
    }
    endAction(qxsms::kActionStarted);
    m_controller.saveAll();
    m_controller.refreshGUI();
    postCheckMemoryUsage();
}

// --- the communicator --------------------------------------------------------------------------

QXMessageDeviceCommunicator::QXMessageDeviceCommunicator(QXSMSActionHost& controller, corvilo::Clock& clock)
    : m_controller(controller), m_clock(clock), m_bridge(std::make_unique<QXSmsKitAsync>())
{
    m_bridge->enableLogging();
}

QXMessageDeviceCommunicator::~QXMessageDeviceCommunicator()
{
    // Pending retries go first, as their callbacks refer to this object. Actions still running are
    // then taken off the machine, which holds only raw pointers to them; ended ones were already
    // removed by endAction. The bridge is detached last, before the members are destroyed.
    m_retries.clear();
    DeviceActionMachine* machine = m_controller.actionMachine();
    for (const auto& action : m_actions) {
        if (!action->hasEnded()) {
            m_bridge->fullStop();
            if (machine)
                machine->removeAction(action.get());
        }
    }
    m_bridge->setCallback(nullptr);
}

void QXMessageDeviceCommunicator::startReceiving()
{
    if (m_controller.isStarted())
        addCommand(std::make_unique<QXMessageReader>(*this, m_controller, *m_bridge));
}

void QXMessageDeviceCommunicator::startSendingMessage(const QXMessagePtr& message, unsigned partCount)
{
    // Retries enter here as well, possibly long after the first attempt, so a message that has
    // left the outbox in the meantime is silently dropped.
    if (!m_controller.isStarted() || !message || !m_controller.mailboxManager().isMessageStillInOutBox(*message))
        return;
    auto sender = std::make_unique<QXMessageSender>(*this, m_controller, *m_bridge);
    sender->setMessage(message, partCount);
    addCommand(std::move(sender));
}

void QXMessageDeviceCommunicator::startDeletingMessages(const QList<QXMessagePtr>& messages)
{
    if (m_controller.isStarted() && !messages.isEmpty())
        addCommand(std::make_unique<QXMessageDeleter>(*this, m_controller, *m_bridge, messages));
}

bool QXMessageDeviceCommunicator::addCommand(std::unique_ptr<QXSMSAsyncCallbackProvider> action)
{
    DeviceActionMachine* machine = m_controller.actionMachine();
    // The machine gets a raw pointer while ownership stays here. If it refuses, the action is
    // destroyed on return. Should an accepted action end inside addAction, the queued cleanup
    // still finds it, since it runs after the action has been stored below.
    if (!machine || !machine->addAction(action.get())) {
        m_controller.setDeviceInteractionFeedback(SMSLocalizedString(QStringLiteral("kCouldNotScheduleCommand")));
        return false;
    }
    m_actions.push_back(std::move(action));
    return true;
}

// Leaves the shared bridge idle and without a receiver, so late results cannot reach an action
// that is about to be destroyed.
void QXMessageDeviceCommunicator::commandDidEnd(QXSMSAsyncCallbackProvider*)
{
    m_bridge->fullStop();
    m_bridge->setCallback(nullptr);
}

void QXMessageDeviceCommunicator::removeFromMachine(QXSMSAsyncCallbackProvider* action)
{
    if (DeviceActionMachine* machine = m_controller.actionMachine())
        machine->removeAction(action);
    // The action may still be on the stack: it is let go from the event loop.
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive] {
            // The call is bound to the application object, so destroying the communicator does not
            // cancel it. The weak pointer tells whether this is still there to be used.
            if (alive.lock())
                collectEnded();
        },
        Qt::QueuedConnection);
}

void QXMessageDeviceCommunicator::tryAgainAfter(int seconds, std::function<void()> retry)
{
    // Timers that have run out are discarded at the next request, which keeps the list from
    // growing with every retry.
    m_retries.erase(std::remove_if(m_retries.begin(), m_retries.end(),
                                   [](const std::unique_ptr<corvilo::Timer>& t) { return !t->isActive(); }),
                    m_retries.end());
    auto timer = m_clock.createTimer();
    timer->setCallback(std::move(retry));
    timer->start(std::chrono::seconds(seconds), false);
    m_retries.push_back(std::move(timer));
}

void QXMessageDeviceCommunicator::collectEnded()
{
    // Frees only ended actions, so queued or running ones that the machine still points to stay
    // alive.
    m_actions.erase(std::remove_if(m_actions.begin(), m_actions.end(),
                                   [](const std::unique_ptr<QXSMSAsyncCallbackProvider>& a) { return a->hasEnded(); }),
                    m_actions.end());
}
