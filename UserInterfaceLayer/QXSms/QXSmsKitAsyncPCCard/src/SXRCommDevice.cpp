/*
 * Turns each request to the device into map entries for a command queue and hands the outcome back
 * to the caller. An entry carries the state to request, the name of the step and the caller's
 * invocation, and the queue returns the same map with the outcome added. commandResult looks the
 * step name up among the registered stages, and the stage found there either queues a follow-up
 * command or ends the request through returnResult. Because everything a stage needs travels in
 * the entry, several requests can wait in the queue at once.
 */
#include "smskit/SXRCommDevice.h"

#include "smskit/atreplies.h"
#include "smskit/smslog.h"

namespace smskit {

using namespace commkey;

// Passing a null queue makes the device build its own on the given clock; either way the device
// owns it.
SXRCommDevice::SXRCommDevice(corvilo::Clock& clock, std::unique_ptr<SXRCommDeviceCommandQueue> queue)
    : m_commandQueue(queue ? std::move(queue) : std::make_unique<SXRCommDeviceCommandQueue>(clock))
{
    m_commandQueue->setDelegate(this);
    registerStage(QLatin1String(step::GetImsi), [this](const QXNotification& n) { getImsiStage2(n); });
    registerStage(QLatin1String(step::GetSmscAddress), [this](const QXNotification& n) { getSmscAddressStage2(n); });
    registerStage(QLatin1String(step::SetPreferredSmsMemory),
                  [this](const QXNotification& n) { setPreferredSmsMemoryStage2(n); });
    registerStage(QLatin1String(step::SetPreferredSmsMemory2),
                  [this](const QXNotification& n) { setPreferredSmsMemoryStage3(n); });
    registerMessageStages();
    registerPhoneBookStages();
}

SXRCommDevice::~SXRCommDevice()
{
    // The observer set in notFinishedYet captures this, so it has to go before the object does.
    // The queue checks its delegate on delivery, so clearing it stops results from reaching a
    // dying device.
    QXNotificationCenter::defaultCenter().removeObserver(this);
    m_commandQueue->setDelegate(nullptr);
}

void SXRCommDevice::setType(int type)
{
    // Kept here as well as in the queue because close() decides by it.
    m_type = type;
    m_commandQueue->setDeviceType(type);
}

void SXRCommDevice::setFamily(const QString& family)
{
    m_family = family;
    m_commandQueue->setFamily(family);
}

void SXRCommDevice::setTessaroID(int id)
{
    m_tessaroID = id;
    m_commandQueue->setTessaroID(id);
}

// Whatever is put into this map comes back unchanged in the userInfo of the step's notification.
// The call number ties the entries of one request together, so the queue can tell its placeholder
// from that of another request.
QVariantMap SXRCommDevice::entry(int requestedState, const QString& stepName, const SmsInvocation& invocation,
                                 int callId) const
{
    return QVariantMap{
        {QLatin1String(queuekey::RequestedState), requestedState},
        {QLatin1String(queuekey::CallbackSignal), stepName},
        {QLatin1String(CommandInfo), QVariant::fromValue(invocation)},
        {QLatin1String(queuekey::CallId), callId},
    };
}

// Tests for the key, not its value: the queue sets CommandResult on success only, and an empty
// reply arrives as "ok".
bool SXRCommDevice::stepSucceeded(const QXNotification& n)
{
    return n.userInfo.contains(QLatin1String(queuekey::CommandResult));
}

// ---- small scripts ----

void SXRCommDevice::getImsi(const SmsInvocation& invocation)
{
    m_commandQueue->addCommand(entry(11, QLatin1String(step::GetImsi), invocation, nextCallId()));
}

// On failure the invalid value is only a filler; returnResult picks the error from the keys in the
// notification.
void SXRCommDevice::getImsiStage2(const QXNotification& n)
{
    if (!stepSucceeded(n)) {
        returnResult(QVariant(), n);
        return;
    }
    returnResult(parseImsi(n.userInfo.value(QLatin1String(queuekey::CommandResult)).toString()), n);
}

void SXRCommDevice::getSmscAddress(const SmsInvocation& invocation)
{
    m_commandQueue->addCommand(entry(12, QLatin1String(step::GetSmscAddress), invocation, nextCallId()));
}

void SXRCommDevice::getSmscAddressStage2(const QXNotification& n)
{
    if (!stepSucceeded(n)) {
        returnResult(QVariant(), n);
        return;
    }
    const std::optional<QString> number =
        parseSmscAddress(n.userInfo.value(QLatin1String(queuekey::CommandResult)).toString());
    // A reply without a quoted number is a failed step.
    returnResult(number ? QVariant(*number) : QVariant(), n);
}

// Works in two steps, because the text of the second command depends on the reply to the first.
// The placeholder keeps the slot: the queue halts there until stage 2 fills or drops it.
void SXRCommDevice::setPreferredSmsMemory(const SmsInvocation& invocation)
{
    const int call = nextCallId();
    QVariantMap placeholder{
        {QLatin1String(queuekey::Placeholder), QLatin1String(queuekey::Placeholder)},
        {QLatin1String(CommandInfo), QVariant::fromValue(invocation)},
        {QLatin1String(queuekey::CallId), call},
    };
    // Both entries go in together, so no other request can slip in between the query and its
    // placeholder.
    m_commandQueue->addCommands({entry(14, QLatin1String(step::SetPreferredSmsMemory), invocation, call), placeholder});
}

void SXRCommDevice::setPreferredSmsMemoryStage2(const QXNotification& n)
{
    const int call = n.userInfo.value(QLatin1String(queuekey::CallId), -1).toInt();
    if (stepSucceeded(n)) {
        const std::optional<QString> command =
            parsePduMemoriesFrom(n.userInfo.value(QLatin1String(queuekey::CommandResult)).toString());
        if (command) {
            // The empty invocation is overwritten at once with the stored one from the finished
            // step, so the same caller is answered in the end.
            QVariantMap next = entry(13, QLatin1String(step::SetPreferredSmsMemory2), SmsInvocation{}, call);
            next.insert(QLatin1String(CommandInfo), n.userInfo.value(QLatin1String(CommandInfo)));
            next.insert(QLatin1String(queuekey::CommandCustom), *command);
            // Works whether or not the queue has reached the placeholder yet: if it already stands
            // there it is started again, otherwise the entry is just swapped.
            m_commandQueue->insertCommand(next);
            return;
        }
    }
    returnResult(QVariant(), n);
    // The memory command will not come: its placeholder must not hold up the queue.
    m_commandQueue->dropPlaceholderOfCall(call);
}

// Serves success and failure alike, since returnResult uses "ok" only if the notification holds a
// CommandResult.
void SXRCommDevice::setPreferredSmsMemoryStage3(const QXNotification& n)
{
    returnResult(QStringLiteral("ok"), n);
}

std::optional<QString> SXRCommDevice::parsePduMemoriesFrom(const QString& reply) const
{
    return parsePduMemories(reply, m_family);
}

// A device of type 1 that is to stay connected ignores the request. Otherwise the entry asks for
// state 0, which the queue delays while it is the last one and discards when other commands
// follow.
void SXRCommDevice::close(const QVariant& object)
{
    if (m_stayConnected && m_type == 1)
        return;
    m_commandQueue->addCommand(QVariantMap{
        {QLatin1String(queuekey::RequestedState), 0},
        {QLatin1String(RequestFinishedSignal), object},
    });
}

// The steps of a running read are thrown away with the queue, so the stage that normally clears
// the flag will not run. Without the reset here getMessagesInbox would refuse every later read.
void SXRCommDevice::fullStop()
{
    m_commandQueue->fullStop();
    m_getMessagesInProgress = false;
}

// Answers at once and, if work remains, also arms a one-time observer that posts
// kFinishedQueueNotification when the queue runs empty. The flag keeps repeated calls from adding
// further observers.
bool SXRCommDevice::notFinishedYet()
{
    if (m_commandQueue->isEmpty())
        return false;
    if (!m_observingQueue) {
        m_observingQueue = true;
        auto& centre = QXNotificationCenter::defaultCenter();
        centre.addObserver(this, QLatin1String(kQueueEmptyNotification), m_commandQueue.get(),
                           [this](const QXNotification&) {
                               // Flag and observer are cleared before the post, so a listener that
                               // calls notFinishedYet again can arm a new one.
                               m_observingQueue = false;
                               QXNotificationCenter::defaultCenter().removeObserver(
                                   this, QLatin1String(kQueueEmptyNotification));
                               QXNotificationCenter::defaultCenter().post(QLatin1String(kFinishedQueueNotification),
                                                                          this);
                           });
    }
    return true;
}

// ---- results ----

void SXRCommDevice::commandResult(const QXNotification& notification)
{
    // A name without a stage is passed over silently; a close entry, for one, has no step name.
    auto it = m_stages.find(notification.name);
    if (it != m_stages.end())
        it->second(notification);
}

void SXRCommDevice::performNamedMethod(const QString& method, const QVariantMap& result)
{
    auto it = m_methods.find(method);
    if (it == m_methods.end()) {
        smsLog(QStringLiteral("SXRCommDevice: no method %1").arg(method));
        return;
    }
    it->second(result);
}

// The result points into the caller's storage, so it is valid only as long as that is. Null means
// there is nobody to call back.
const SmsInvocation* SXRCommDevice::invocationOf(const QVariantMap& userInfo, SmsInvocation* storage) const
{
    const QVariant info = userInfo.value(QLatin1String(CommandInfo));
    if (info.typeId() == QMetaType::QString) {
        // A caller handed a text where its method belongs: a programming error of the caller.
        smsLog(QStringLiteral("never again"));
        Q_ASSERT_X(false, "SXRCommDevice", "never again");
        return nullptr;
    }
    // The type is tested first, then the value is copied into storage and its callback checked,
    // all in one condition. Storage may therefore have been written even when null is returned.
    if (info.metaType() != QMetaType::fromType<SmsInvocation>() || !(*storage = info.value<SmsInvocation>()).callback) {
        smsLog(QStringLiteral("SXRCommDevice returnResult: missing signalName or invocation"));
        return nullptr;
    }
    return storage;
}

// Translates the queue's keys into those the caller sees. A CommandResult with a valid value gives
// ReturnValue, and with an invalid one, such as a reply that could not be parsed, a command error.
// With none of the three keys the callback still runs, with an empty map.
void SXRCommDevice::returnResult(const QVariant& value, const QXNotification& n)
{
    SmsInvocation storage;
    const SmsInvocation* invocation = invocationOf(n.userInfo, &storage);
    if (!invocation)
        return;
    const auto has = [&n](const char* key) { return n.userInfo.contains(QLatin1String(key)); };
    QVariantMap info;
    const QVariantMap failed{{QLatin1String(CommandReturnedError), QLatin1String(CommandReturnedError)},
                             {QLatin1String(CommandStep), n.name}};
    if (has(queuekey::CommandResult))
        info = value.isValid() ? QVariantMap{{QLatin1String(ReturnValue), value}} : failed;
    else if (has(queuekey::ConnectionError))
        info = {{QLatin1String(ConnectionError), QLatin1String(ConnectionError)}, {QLatin1String(CommandStep), n.name}};
    else if (has(queuekey::CommandError))
        info = failed;
    invocation->callback(QXNotification{n.name, this, info});
}

void SXRCommDevice::returnResultforCommandRequest(const QVariantMap& request)
{
    SmsInvocation storage;
    const SmsInvocation* invocation = invocationOf(request, &storage);
    if (!invocation)
        return;
    // The caller gets the whole request map here, not a reduced one; the step name moves from
    // CallbackSignal to CommandStep and also names the notification.
    QVariantMap report = request;
    const QString stepName = report.take(QLatin1String(queuekey::CallbackSignal)).toString();
    report.insert(QLatin1String(CommandStep), stepName);
    invocation->callback(QXNotification{stepName, this, report});
}

void SXRCommDevice::returnOkResultforCommandRequest(const QVariantMap& request)
{
    QVariantMap report = request;
    if (report.contains(QLatin1String(queuekey::CommandResult)))
        report.insert(QLatin1String(ReturnValue), report.take(QLatin1String(queuekey::CommandResult)));
    returnResultforCommandRequest(report);
}

void SXRCommDevice::returnProgressforCommandRequest(const QVariantMap& request, int current, int maximum)
{
    QVariantMap report = request;
    // Whole percent; no division by a maximum of zero.
    const int percent = maximum > 0 ? current * 100 / maximum : 0;
    // With current 3 and maximum 8 the integer division gives 37, sent as 37.0. The next call
    // renames this key to ReturnValue, and "progress" ends up as the notification's name.
    report.insert(QLatin1String(queuekey::CommandResult), double(percent));
    report.insert(QLatin1String(queuekey::CallbackSignal), QStringLiteral("progress"));
    returnOkResultforCommandRequest(report);
}

}  // namespace smskit
