// The message scripts of the command device: reading the three boxes, memory usage, sending and
// deleting.
#include "smskit/SXRCommDevice.h"

#include "smskit/multipart.h"
#include "smskit/smslog.h"
#include "smskit/smsreplies.h"
#include "smskit/userdefaults.h"

#include <QTimer>

#include <algorithm>

namespace smskit {

using namespace commkey;

namespace {

// Step names of the message scripts.
const QString kGetMemories = QStringLiteral("SXRCommDeviceGetMessagesGetMemories");
const QString kFreeMemory = QStringLiteral("SXRCommDeviceGetFreeMemory");
// The order matters: queueBoxSequence maps box 0, 2 and 3 to index 0, 1 and 2.
const QString kBoxNames[] = {QStringLiteral("Inbox"), QStringLiteral("Drafts"), QStringLiteral("Sent")};

// These names link a queued entry to its stage, so an entry whose name is not registered below
// would end unheard.
const QString kSendGetMemories = QStringLiteral("SXRCommDeviceCommandSendTextMessageGetMemories");
const QString kSendMemoriesSet = QStringLiteral("SXRCommDeviceCommandSendTextMessageMemoriesSet");
const QString kSendTimeoutIncreased = QStringLiteral("SXRCommDeviceCommandSendTextMessageTimeoutIncreased");
const QString kSendPduPre = QStringLiteral("SXRCommDeviceCommandSendTextMessagePduPre");
const QString kSendPduSent = QStringLiteral("SXRCommDeviceCommandSendTextMessagePduSent");
const QString kSendPduStored = QStringLiteral("SXRCommDeviceCommandSendTextMessagePduStored");
const QString kSendFromMemory = QStringLiteral("SXRCommDeviceCommandSendTextMessagePduSentFromMemory");
const QString kSendPduDeleted = QStringLiteral("SXRCommDeviceCommandSendTextMessagePduDeleted");
const QString kSendTimeoutDecreased = QStringLiteral("SXRCommDeviceCommandSendTextMessageTimeoutDecreased");
const QString kSendFinished = QStringLiteral("SXRCommDeviceCommandSendTextMessageFinished");

const QString kDeleteSms = QStringLiteral("SXRCommDeviceDeleteSms");
const QString kDeleteSmsFinished = QStringLiteral("SXRCommDeviceDeleteSmsSequenceFinished");
const QString kDeleteArray = QStringLiteral("SXRCommDeviceDeleteSmsArray");
const QString kDeleteArrayMessage = QStringLiteral("SXRCommDeviceDeleteSmsArrayMessageDeleted");
const QString kDeleteArrayFinished = QStringLiteral("SXRCommDeviceDeleteSmsArraySequenceFinished");
const QString kDeleteEndMarker = QStringLiteral("SXRCommDeviceCommandDeleteSMSSequenceFinished");

// For example, "Drafts" and "SetMemory" give SXRCommDeviceGetMessagesDraftsSetMemory.
QString stepOf(const QString& box, const char* rest)
{
    return QStringLiteral("SXRCommDeviceGetMessages") + box + QLatin1String(rest);
}

QString resultText(const QXNotification& n)
{
    return n.userInfo.value(QLatin1String(queuekey::CommandResult)).toString();
}

// Gives -1 when there is no number, the same default the queue uses for its comparison.
int callOf(const QXNotification& n)
{
    return n.userInfo.value(QLatin1String(queuekey::CallId), -1).toInt();
}

SmsInvocation invocationIn(const QXNotification& n)
{
    return n.userInfo.value(QLatin1String(CommandInfo)).value<SmsInvocation>();
}

}  // namespace

void SXRCommDevice::registerMessageStages()
{
    // The finished lists travel to the caller inside a QVariant, so their type is registered
    // first.
    qRegisterMetaType<PduListRef>();
    registerStage(kGetMemories, [this](const QXNotification& n) { getMessagesInboxStage2(n); });
    // The steps of the three boxes share two stages, which tell box and step apart by the name.
    // Each box gets all four listing names, though queueBoxSequence uses only those of its own
    // states.
    for (const QString& box : kBoxNames) {
        for (const char* rest : {"SetPduMode", "SetMemory", "GetMessagesState0", "GetMessagesState1",
                                 "GetMessagesState2", "GetMessagesState3"})
            registerStage(stepOf(box, rest), [this](const QXNotification& n) { getMessagesStage2(n); });
        registerStage(stepOf(box, "SequenceFinished"), [this](const QXNotification& n) { getMessagesStage3(n); });
    }
    registerStage(kFreeMemory, [this](const QXNotification& n) { getFreeMemoryStage2(n); });
    for (const QString& s : {kSendGetMemories, kSendMemoriesSet, kSendTimeoutIncreased, kSendPduPre, kSendPduSent,
                             kSendPduStored, kSendFromMemory, kSendPduDeleted, kSendTimeoutDecreased, kSendFinished})
        registerStage(s, [this](const QXNotification& n) { sendTextMessageStage2(n); });
    for (const QString& s : {kDeleteSms, kDeleteSmsFinished})
        registerStage(s, [this](const QXNotification& n) { deleteSmsStage2(n); });
    for (const QString& s : {kDeleteArray, kDeleteArrayMessage, kDeleteArrayFinished})
        registerStage(s, [this](const QXNotification& n) { deleteSmsArrayStage2(n); });
    registerStage(kDeleteEndMarker, [this](const QXNotification& n) { deleteSmsFinishedStage2(n); });
}

// Has no requested state, so the queue completes it without the machine. It marks where a request
// ends, both for reporting and for dropping the rest of a script.
QVariantMap SXRCommDevice::sequenceEnd(const QString& stepName, const SmsInvocation& invocation, int callId) const
{
    return QVariantMap{
        {QLatin1String(queuekey::SequenceFinished), QLatin1String(queuekey::SequenceFinished)},
        {QLatin1String(queuekey::CallbackSignal), stepName},
        {QLatin1String(CommandInfo), QVariant::fromValue(invocation)},
        {QLatin1String(queuekey::CallId), callId},
    };
}

// Needs no step name, because it is replaced or dropped before anything runs in its place.
QVariantMap SXRCommDevice::placeholder(const SmsInvocation& invocation, int callId) const
{
    return QVariantMap{
        {QLatin1String(queuekey::Placeholder), QLatin1String(queuekey::Placeholder)},
        {QLatin1String(CommandInfo), QVariant::fromValue(invocation)},
        {QLatin1String(queuekey::CallId), callId},
    };
}

// For messages to the caller under a name of their own; returnResult would use the step's name and
// choose the content from the queue's keys.
void SXRCommDevice::report(const QString& name, const QVariantMap& info, const QXNotification& n)
{
    SmsInvocation storage;
    if (const SmsInvocation* invocation = invocationOf(n.userInfo, &storage))
        invocation->callback(QXNotification{name, this, info});
}

// Puts the follow-up command of step n into the waiting placeholder. Invocation and call number
// are taken over from n, so the new step still belongs to the same request. An empty command or an
// invalid payload is left out of the entry.
void SXRCommDevice::fillPlaceholder(const QXNotification& n, int requestedState, const QString& stepName,
                                    const QString& command, const QVariant& payload)
{
    QVariantMap next = entry(requestedState, stepName, SmsInvocation{}, callOf(n));
    next.insert(QLatin1String(CommandInfo), n.userInfo.value(QLatin1String(CommandInfo)));
    if (!command.isEmpty())
        next.insert(QLatin1String(queuekey::CommandCustom), command);
    if (payload.isValid())
        next.insert(QLatin1String(CommandPayload), payload);
    m_commandQueue->insertCommand(next);
}

// ---- reading ----

void SXRCommDevice::getMessagesInbox(const SmsInvocation& invocation)
{
    // A call during a running read is ignored, and its callback is not called.
    if (m_getMessagesInProgress)
        return;
    m_getMessagesInProgress = true;
    // Dropping the old list makes the read start empty; a caller still holding the shared list
    // keeps it.
    m_pduListe0.reset();
    m_commandQueue->addCommand(entry(14, kGetMemories, invocation, nextCallId()));
}

void SXRCommDevice::getMessagesInboxStage2(const QXNotification& n)
{
    if (stepSucceeded(n)) {
        const QStringList memories = parseReadingPduMemories(resultText(n));
        if (!memories.isEmpty()) {
            // Remembered beyond this read, because reading drafts and sent messages uses the same
            // memories without asking the device again.
            m_memories = memories;
            queueBoxSequence(0, invocationIn(n));
            return;
        }
    }
    // The stop also clears the in-progress flag, and it comes before the callback so that the
    // caller may start a new read from there. A reply that was received but names no memories ends
    // here too and is reported as a command error.
    fullStop();
    returnResult(QVariant(), n);
}

// Depends on an earlier inbox read having filled m_memories. Without it the callback runs at once,
// before this method returns, with an empty map and nothing queued.
void SXRCommDevice::getMessagesDrafts(const SmsInvocation& invocation)
{
    if (m_memories.isEmpty()) {
        if (invocation.callback)
            invocation.callback(QXNotification{QLatin1String(queuekey::CommandResult), this, {}});
        return;
    }
    m_pduListe2.reset();
    queueBoxSequence(2, invocation);
}

void SXRCommDevice::getMessagesSent(const SmsInvocation& invocation)
{
    if (m_memories.isEmpty()) {
        if (invocation.callback)
            invocation.callback(QXNotification{QLatin1String(queuekey::CommandResult), this, {}});
        return;
    }
    m_pduListe3.reset();
    queueBoxSequence(3, invocation);
}

// Queues a whole box in one go: PDU mode, then for each memory its selection and listings, then
// the end marker. Two memories give 1 + 2 * (1 + 2) + 1 = 8 entries for the inbox, which is listed
// in two states, and 1 + 2 * 2 + 1 = 6 for the other boxes.
void SXRCommDevice::queueBoxSequence(int box, const SmsInvocation& invocation)
{
    const QString& name = kBoxNames[box == 0 ? 0 : box == 2 ? 1 : 2];
    const int call = nextCallId();
    QList<QVariantMap> entries{entry(22, stepOf(name, "SetPduMode"), invocation, call)};
    for (const QString& memory : std::as_const(m_memories)) {
        // The selection has to precede the listings, since a listing reads from the memory
        // selected last.
        QVariantMap select = entry(38, stepOf(name, "SetMemory"), invocation, call);
        // One model keeps reading, writing and receiving on the SIM.
        const QString command = box == 0 && memory == QLatin1String("SM") && m_tessaroID == 5147
            ? QStringLiteral("AT+CPMS=\"SM\",\"SM\",\"SM\"\r")
            : QStringLiteral("AT+CPMS=\"%1\"\r").arg(memory);
        select.insert(QLatin1String(queuekey::CommandCustom), command);
        // The listing reply is parsed for a given memory, so its name rides along as payload here
        // and on each listing.
        select.insert(QLatin1String(CommandPayload), memory);
        entries << select;
        const QList<int> states = box == 0 ? QList<int>{0, 1} : QList<int>{box};
        for (int s : states) {
            // States 0 to 3 become requests 15 to 18. The digit at the end of the name is read
            // back by getMessagesStage2.
            QVariantMap list = entry(15 + s, stepOf(name, "GetMessagesState") + QString::number(s), invocation, call);
            list.insert(QLatin1String(CommandPayload), memory);
            entries << list;
        }
    }
    entries << sequenceEnd(stepOf(name, "SequenceFinished"), invocation, call);
    m_commandQueue->addCommands(entries);
}

// Handles every step of a box except its end. The status comes from the name: one ending in
// GetMessagesState2 gives 2, while the mode and memory steps give -1.
void SXRCommDevice::getMessagesStage2(const QXNotification& n)
{
    const QString prefix = QStringLiteral("GetMessagesState");
    const qsizetype at = n.name.indexOf(prefix);
    const int status = at < 0 ? -1 : n.name.mid(at + prefix.size()).toInt();
    const QString memory = n.userInfo.value(QLatin1String(CommandPayload)).toString();
    if (stepSucceeded(n)) {
        if (status >= 0) {
            // If the reply holds no size, an older one for this memory is erased, so that it
            // cannot limit the coming listings wrongly.
            getMessagesParseBuffer(resultText(n), status, memory);
        } else if (n.name.endsWith(QLatin1String("SetMemory")) && !memory.isEmpty()) {
            // The memory's size bounds its listings.
            if (const std::optional<int> size = parseSelectedMemorySize(resultText(n)))
                m_memorySizes[memory] = *size;
            else
                m_memorySizes.erase(memory);
        }
        // A successful step is not reported; the caller hears of the box when its end marker is
        // reached.
        return;
    }
    // Applies to drafts and sent messages only; a refused inbox listing ends the read. For the
    // family motorola the substitute reply makes sure a drafts list exists, so the box can end
    // with a list instead of an error.
    if (status >= 2 && n.userInfo.contains(QLatin1String(queuekey::CommandError))) {
        // The device refused the listing: the box goes on with its other memories.
        if (status == 2 && m_family == QLatin1String("motorola"))
            getMessagesParseBuffer(QStringLiteral("OK\r\n"), 2, QStringLiteral("MT"));
        return;
    }
    // Any other failure, and a lost port or a time-out (which drop the rest of the box), ends the read.
    fullStop();
    // The end marker went with the cleared queue, so this is the read's final answer.
    returnResult(QVariant(), n);
}

// Reached through the box's end marker, after its listings. A list that was never created, because
// no listing was parsed, becomes an invalid value, which returnResult reports as a command error.
void SXRCommDevice::getMessagesStage3(const QXNotification& n)
{
    m_getMessagesInProgress = false;
    PduListRef list = n.name.contains(QLatin1String("Inbox")) ? m_pduListe0
        : n.name.contains(QLatin1String("Drafts"))           ? m_pduListe2
                                                              : m_pduListe3;
    returnResult(list ? QVariant::fromValue(list) : QVariant(), n);
}

void SXRCommDevice::getMessagesParseBuffer(const QString& reply, int status, const QString& memory)
{
    if (memory.isEmpty())
        return;
    PduListRef* list = nullptr;
    int state = 0;
    // States 0 and 1 share one list, so the inbox comes back as a whole.
    if (status == 0 || status == 1) {
        list = &m_pduListe0;
    } else if (status == 2) {
        list = &m_pduListe2;
        state = 2;
    } else if (status == 3) {
        list = &m_pduListe3;
        state = 3;
    } else {
        return;
    }
    // The first listing of a box creates the list, and those for further states or memories use
    // the same one.
    if (!*list)
        *list = std::make_shared<SXRPduList>();
    (*list)->setState(state);
    const auto size = m_memorySizes.find(memory);
    // The size the memory reported bounds the listing, but not beyond kMaxListedMessages, which
    // also applies when no size is known.
    const int capacity = size == m_memorySizes.end() ? kMaxListedMessages : std::min(size->second, kMaxListedMessages);
    parseMessageList(reply, status, memory, (*list)->liste(), capacity);
}

// ---- memory usage ----

void SXRCommDevice::getFreeMemory(const SmsInvocation& invocation)
{
    m_commandQueue->addCommand(entry(23, kFreeMemory, invocation, nextCallId()));
}

void SXRCommDevice::getFreeMemoryStage2(const QXNotification& n)
{
    if (!stepSucceeded(n)) {
        returnResult(QVariant(), n);
        return;
    }
    // A reply that cannot be parsed is passed on as an invalid value and so reported as a command
    // error.
    const std::optional<QVariantList> usage = parseFreeMemory(resultText(n), m_family);
    returnResult(usage ? QVariant(*usage) : QVariant(), n);
}

// ---- sending ----

void SXRCommDevice::sendTextMessage(const QString& text, const QStringList& recipients, bool specialChars,
                                    const QString& smsc, const SmsInvocation& invocation)
{
    const QString referenceKey = QStringLiteral("lastMessageReference");
    int reference = UserDefaults::value(referenceKey).toInt();
    // Keeps the number within 0 to 254, which fits the uint8_t below. A stored 254 is used and 255
    // saved; the next message finds 255, uses 0 and saves 1.
    if (reference >= 255 || reference < 0)
        reference = 0;
    // Saved before anything is sent, so a message that fails still uses up its number. If saving
    // fails the message goes out all the same.
    if (!UserDefaults::setValue(referenceKey, reference + 1))
        smsLog(QStringLiteral("SXRCommDevice: the message reference could not be stored"));

    sms record;
    record.setMR(uint8_t(reference));
    record.setUtf8String(text.toStdString());
    if (specialChars) {
        // Data coding 8 stands for UCS2 in the GSM standard, so the text is also supplied as
        // UTF-16.
        record.setTP_DCS(8);
        record.setUcs2Text(text.toStdU16String());
    }
    auto* addresses = new addressList;
    for (const QString& r : recipients)
        addresses->appendItem(r.toStdString());
    record.setAddressList(addresses);
    const QString stored = UserDefaults::stringValue(QStringLiteral("smscAddress"));
    // The stored address wins over the argument, and "00" is used when both are empty.
    record.setSmsc((!stored.isEmpty() ? stored : !smsc.isEmpty() ? smsc : QStringLiteral("00")).toStdString());

    // The list is created with a raw pointer; the unique_ptr frees it on every way out, including
    // the early return below.
    std::unique_ptr<pduList> pdus(createPduListFromSms(record));
    const int call = nextCallId();
    if (pdus->length() == 0) {
        // Nothing can be sent: the caller hears it, or the request would never end.
        smsLog(QStringLiteral("SXRCommDevice: the message yields no PDU"));
        if (invocation.callback)
            invocation.callback(QXNotification{kSendGetMemories, this,
                                               {{QLatin1String(CommandReturnedError), QLatin1String(CommandReturnedError)},
                                                {QLatin1String(CommandStep), kSendGetMemories}}});
        return;
    }
    const bool motorola = m_family == QLatin1String("motorola");
    // The placeholder is filled by sendTextMessageStage2 once the reply to the first step tells
    // which memories to select.
    QList<QVariantMap> entries{entry(14, kSendGetMemories, invocation, call), placeholder(invocation, call),
                               entry(27, kSendTimeoutIncreased, invocation, call)};
    if (m_family == QLatin1String("samsung")) {
        // ATZ resets a modem's settings, so request 22, which the reading script uses as its PDU
        // mode step, follows it. Both share a step name whose success needs no action.
        QVariantMap reset = entry(42, kSendTimeoutIncreased, invocation, call);
        reset.insert(QLatin1String(queuekey::CommandCustom), QStringLiteral("atz\r"));
        entries << reset << entry(22, kSendTimeoutIncreased, invocation, call);
    }
    // nextItem walks the list from its current position and ends with null, so the position is
    // reset first.
    pdus->resetPos();
    while (pdu* p = pdus->nextItem()) {
        // Each PDU takes two commands: the first announces the length, the second delivers the
        // data, closed by 0x1A (Ctrl-Z), which ends the input. For motorola the message is stored
        // with CMGW rather than sent directly with CMGS.
        QVariantMap pre = entry(25, kSendPduPre, invocation, call);
        pre.insert(QLatin1String(queuekey::CommandCustom),
                   QString::fromLatin1(motorola ? "AT+CMGW=%1\r" : "AT+CMGS=%1\r").arg(int(p->length)));
        QVariantMap data = entry(26, motorola ? kSendPduStored : kSendPduSent, invocation, call);
        data.insert(QLatin1String(queuekey::CommandCustom), QString::fromStdString(p->data) + QChar(0x1A));
        entries << pre << data;
        // One placeholder is for sending the stored message, the other for deleting it; both need
        // the index from the store reply. Two PDUs thus make 3 + 2 * 4 + 2 = 13 entries here,
        // against 3 + 2 * 2 + 2 = 9 with direct sending.
        if (motorola)
            entries << placeholder(invocation, call) << placeholder(invocation, call);
    }
    entries << entry(28, kSendTimeoutDecreased, invocation, call) << sequenceEnd(kSendFinished, invocation, call);
    m_commandQueue->addCommands(entries);
}

// Serves all steps of a send and branches on the name. Steps without a branch, such as the changed
// time-outs or the deleted PDU, succeed without a word to the caller.
void SXRCommDevice::sendTextMessageStage2(const QXNotification& n)
{
    const QString& s = n.name;
    if (!stepSucceeded(n)) {
        // The remaining steps go, so no further PDU of a broken message is sent. This happens
        // before the callback, so entries the callback adds are not caught by it.
        m_commandQueue->removeRestOfCommandSequence();
        returnResult(QVariant(), n);
        smsLog(QStringLiteral("SXRCommDevice: sending - removing observers"));
        return;
    }
    if (s == kSendGetMemories) {
        const QString reply = resultText(n);
        std::optional<QString> command;
        // The device offers no memories to choose from, so a plain AT fills the placeholder and
        // the script goes on without a selection.
        if (reply.endsWith(QStringLiteral("+CPMS: (),(),()\r\n\r\nOK\r\n")))
            command = QStringLiteral("AT\r");
        else
            command = parsePduMemoriesFrom(reply);
        if (!command) {
            m_commandQueue->removeRestOfCommandSequence();
            returnResult(QVariant(), n);
            smsLog(QStringLiteral("SXRCommDevice: sending - removing observers"));
            return;
        }
        fillPlaceholder(n, 13, kSendMemoriesSet, *command);
    } else if (s == kSendPduPre) {
        report(QLatin1String(kSendingPdu), {{QLatin1String(ReturnValue), QLatin1String(kSendingPdu)}}, n);
    } else if (s == kSendPduSent) {
        // Reported for each PDU, so a message of two parts brings this twice before the final
        // success.
        report(QLatin1String(kPduSent), {{QLatin1String(ReturnValue), QLatin1String(kPduSent)}}, n);
    } else if (s == kSendPduStored) {
        // The device needs a moment before it sends from memory.
        QTimer::singleShot(1000, &m_context, [this, n] { sendFromMemory(n); });
    } else if (s == kSendFromMemory) {
        // Fills the second placeholder of the PDU. m_mr still holds this PDU's index, because the
        // queue cannot pass that placeholder to store the next one before it is filled.
        if (m_family == QLatin1String("motorola"))
            fillPlaceholder(n, 24, kSendPduDeleted, QStringLiteral("AT+CMGD=%1\r").arg(m_mr));
        report(QLatin1String(kPduSent), {{QLatin1String(ReturnValue), QLatin1String(kPduSent)}}, n);
    } else if (s == kSendFinished) {
        // The end marker is reached only if no step dropped the rest of the script, so this tells
        // the caller that the whole message went out.
        report(QLatin1String(kCommandSuccessful), {{QLatin1String(ReturnValue), QLatin1String(kCommandSuccessful)}}, n);
        smsLog(QStringLiteral("SXRCommDevice: sending - removing observers"));
    }
}

// Runs a second after the store step, with the queue held up by the PDU's first placeholder. An
// index of 12 leads to AT+CMSS=12 here and to AT+CMGD=12 after sending.
void SXRCommDevice::sendFromMemory(const QXNotification& n)
{
    m_mr = parseStorageIndex(resultText(n));
    if (m_mr.isEmpty()) {
        // Without an index there is nothing to send from memory: the message fails.
        m_commandQueue->dropPlaceholderOfCall(callOf(n));
        // The store step itself succeeded, so the copy is turned into a failed one before it is
        // reported. Dropping the placeholder has already taken the rest of this message, up to its
        // end marker, off the queue.
        QXNotification failed = n;
        failed.userInfo.remove(QLatin1String(queuekey::CommandResult));
        failed.userInfo.insert(QLatin1String(queuekey::CommandError), QLatin1String(queuekey::CommandError));
        returnResult(QVariant(), failed);
        smsLog(QStringLiteral("SXRCommDevice: sending - removing observers"));
        return;
    }
    fillPlaceholder(n, 26, kSendFromMemory, QStringLiteral("AT+CMSS=%1\r").arg(m_mr));
}

// ---- deleting ----

std::optional<QList<QVariantMap>> SXRCommDevice::deleteEntries(const QVariantMap& message, const QString& stepName,
                                                               const SmsInvocation& invocation, int callId) const
{
    // Builds the commands for one message, whose indexes are a comma-separated text. Memory "SM"
    // with "3,4" gives request 20 to select the memory, then AT+CMGD=3 and AT+CMGD=4. Without
    // indexes or with an unknown memory there is no list at all.
    const QVariant indexes = message.value(QStringLiteral("memIndexes"));
    const QString memory = message.value(QStringLiteral("memory")).toString();
    const int state = memory == QLatin1String("MT") ? 19 : memory == QLatin1String("SM") ? 20
        : memory == QLatin1String("ME")                                                   ? 21
                                                                                          : 0;
    if (!indexes.isValid() || state == 0)
        return std::nullopt;
    QList<QVariantMap> entries{entry(state, stepName, invocation, callId)};
    for (const QString& index : indexes.toString().split(u',')) {
        QVariantMap del = entry(24, stepName, invocation, callId);
        del.insert(QLatin1String(queuekey::CommandCustom), QStringLiteral("AT+CMGD=%1\r").arg(index));
        entries << del;
    }
    return entries;
}

void SXRCommDevice::deleteSms(const QVariantMap& message, const SmsInvocation& invocation)
{
    const int call = nextCallId();
    std::optional<QList<QVariantMap>> entries = deleteEntries(message, kDeleteSms, invocation, call);
    if (!entries) {
        // Nothing has been queued at this point; the callback runs at once with an empty map.
        if (invocation.callback)
            invocation.callback(QXNotification{QLatin1String(queuekey::CommandError), this, {}});
        return;
    }
    QVariantMap end = sequenceEnd(kDeleteSmsFinished, invocation, call);
    // The message rides on the end marker, so the caller gets back the very map it asked to
    // delete.
    end.insert(QLatin1String(CommandPayload), message);
    *entries << end;
    m_commandQueue->addCommands(*entries);
}

void SXRCommDevice::deleteSmsStage2(const QXNotification& n)
{
    // A refused step is reported but removes nothing, so the remaining indexes are still tried and
    // the end marker still answers.
    if (!stepSucceeded(n)) {
        returnResult(QVariant(), n);
        return;
    }
    if (n.name == kDeleteSmsFinished) {
        const QVariant payload = n.userInfo.value(QLatin1String(CommandPayload));
        returnResult(payload.isValid() ? payload : QVariant(QStringLiteral("ok")), n);
    }
}

void SXRCommDevice::deleteSmsArray(const QVariantList& messages, const std::optional<QVariantList>& current,
                                   const SmsInvocation& invocation)
{
    // All messages share one call number, and each gets an end marker of its own besides the final
    // one.
    const int call = nextCallId();
    QList<QVariantMap> all;
    for (const QVariant& m : messages) {
        const QVariantMap message = m.toMap();
        // A message that is no longer on the device is passed over.
        if (current && !current->isEmpty() && !current->contains(QVariant(message)))
            continue;
        // One message that cannot be translated rejects the whole request: entries are collected
        // first and queued only after the loop, so nothing is deleted in that case.
        std::optional<QList<QVariantMap>> entries = deleteEntries(message, kDeleteArray, invocation, call);
        if (!entries) {
            if (invocation.callback)
                invocation.callback(QXNotification{QLatin1String(queuekey::CommandError), this, {}});
            return;
        }
        QVariantMap end = sequenceEnd(kDeleteArrayMessage, invocation, call);
        end.insert(QLatin1String(CommandPayload), message);
        all << *entries << end;
    }
    // Queued even if every message was passed over, so the caller still gets its final "ok".
    all << sequenceEnd(kDeleteArrayFinished, invocation, call);
    m_commandQueue->addCommands(all);
}

// Two messages bring their two maps, one after the other, and then "ok" for the array. Successful
// single deletions in between are not reported.
void SXRCommDevice::deleteSmsArrayStage2(const QXNotification& n)
{
    if (!stepSucceeded(n)) {
        returnResult(QVariant(), n);
        return;
    }
    if (n.name == kDeleteArrayMessage)
        returnResult(n.userInfo.value(QLatin1String(CommandPayload)), n);
    else if (n.name == kDeleteArrayFinished)
        returnResult(QStringLiteral("ok"), n);
}

// Queues a lone marker that sends nothing to the device. Its callback comes when the entries
// queued before it are done, which lets the caller wait for earlier deletions.
void SXRCommDevice::deleteSmsFinished(const SmsInvocation& invocation)
{
    m_commandQueue->addCommand(sequenceEnd(kDeleteEndMarker, invocation, nextCallId()));
}

void SXRCommDevice::deleteSmsFinishedStage2(const QXNotification& n)
{
    // The fixed "ok" replaces the result text, which for a marker is whatever the machine's buffer
    // still held.
    returnResult(QStringLiteral("ok"), n);
}

}  // namespace smskit
