/*
 * Carries out reading, sending, deleting and memory queries as chains of asynchronous device
 * commands. Each answer comes back as a notification to a handler, which reports to the client's
 * callback and, where needed, asks for the next step. Handlers are bound to the value m_generation
 * had when they were created, so answers to a superseded request are dropped. Deleting first reads
 * all mailboxes again with the kit as its own callback, then passes the wanted messages and the
 * fresh list to the device. The client's callback is parked in m_callbackBackup during that read.
 */
#include "smskit/QXSmsKitAsync.h"

#include "smskit/Constants.h"
#include "smskit/multipart.h"
#include "smskit/smslog.h"

#include <QDateTime>
#include <QTimeZone>

namespace smskit {

using namespace commkey;

QXSmsKitAsync::QXSmsKitAsync(corvilo::Clock& clock) : m_device(std::make_unique<SXRCommDevice>(clock))
{
    m_device->setStayConnected(false);
}

QXSmsKitAsync::~QXSmsKitAsync()
{
    m_device->fullStop();
    QXNotificationCenter::defaultCenter().removeObserver(this);
}

// The path goes with device type 0, the address of setAddressString with type 1; whichever of the
// two is called last decides the type.
void QXSmsKitAsync::setFilename(const QString& path)
{
    m_device->setType(0);
    m_device->setFilename(path);
}

void QXSmsKitAsync::setAddressString(const QString& address)
{
    m_device->setType(1);
    m_device->setDeviceAddress(address);
}

void QXSmsKitAsync::setFamily(const QString& family)
{
    m_family = family;
    m_device->setFamily(family);
}

void QXSmsKitAsync::setTessaroID(int id)
{
    m_tessaroID = id;
    m_device->setTessaroID(id);
}

// The device receives the client's callback here only. The swap during a deletion changes
// m_callback alone, so the device's closing callback stays with the client.
void QXSmsKitAsync::setCallback(smsKitAsync* callback)
{
    m_callback = callback;
    m_device->setWillCloseCallback(callback);
}

void QXSmsKitAsync::log(const QString& line) const
{
    if (m_logging)
        smsLog(line);
}

// Captures the current generation by value and calls the handler only while m_generation still
// equals it. Create the invocation after endRequest of the new request, as the callers here do.
SmsInvocation QXSmsKitAsync::invocation(Handler handler)
{
    const int generation = m_generation;
    return SXRCommDevice::getInvocation([this, generation, handler](const QXNotification& n) {
        if (generation == m_generation)
            (this->*handler)(n);
    });
}

bool QXSmsKitAsync::takesOwnPath() const
{
    // These families read and delete by procedures of their own, which this kit does not have.
    return m_family.startsWith(QLatin1String("lg")) || m_family == QLatin1String("samsung");
}

// Tells a lost or refused connection from a failed script by the presence of either connection
// error key; the values under the keys are not looked at.
int QXSmsKitAsync::failureCode(const QXNotification& n)
{
    return n.userInfo.contains(QLatin1String(ConnectionError))
            || n.userInfo.contains(QLatin1String(queuekey::ConnectionError))
        ? kSmsKitConnectionFailed
        : kSmsKitScriptFailed;
}

void QXSmsKitAsync::fullStop()
{
    log(QStringLiteral("fullstop requested !!!!111111einself"));
    endRequest();
    if (m_deleting) {
        // Stopped while a deletion re-read the mailboxes: the client is the client again.
        m_deleting = false;
        m_callback = m_callbackBackup;
        m_callbackBackup = nullptr;
    }
    m_device->fullStop();
}

// Takes effect only while the device is not connected; on an open connection the call changes
// nothing and the commands go on.
void QXSmsKitAsync::abortActionAsync()
{
    if (!m_device->isConnected())
        fullStop();
}

// ---- reading ----

bool QXSmsKitAsync::startReading()
{
    endRequest();
    // createListFrom appends box after box, so the array must start empty; a deletion compares its
    // messages with exactly this read.
    m_currentMessageArray.clear();
    if (takesOwnPath()) {
        // The refusal reaches the callback before startReading returns, so a client must be ready
        // for smsKitReadingFinished during its own call.
        readingEnded(kSmsKitScriptFailed);
        return true;
    }
    if (m_callback)
        m_callback->smsKitReadingProgress(this, 5);
    m_device->getMessagesInbox(invocation(&QXSmsKitAsync::mailboxListArrived));
    return true;
}

// Serves all three mailboxes. The state of the arriving list tells which one it is and what
// follows: 0 (inbox) asks for the drafts, 2 (drafts) asks for the sent messages, and 3 (sent) ends
// the read.
void QXSmsKitAsync::mailboxListArrived(const QXNotification& n)
{
    const QVariant value = n.userInfo.value(QLatin1String(ReturnValue));
    // The type is compared exactly, so a missing value or one of another type leaves a null
    // reference and is handled as a failure below.
    const PduListRef list =
        value.metaType() == QMetaType::fromType<PduListRef>() ? value.value<PduListRef>() : PduListRef();
    if (!list) {
        m_device->close(QVariant());
        readingEnded(failureCode(n));
        return;
    }
    static const struct {
        int state;
        float progress;
        const char* box;
    } boxes[] = {{0, 30, "inbox"}, {2, 60, "drafts"}, {3, 90, "sent"}};
    for (const auto& b : boxes) {
        if (list->state() != b.state)
            continue;
        if (m_callback)
            m_callback->smsKitReadingProgress(this, b.progress);
        // The list owns the decoded records and frees them when this pass ends, so createListFrom
        // has to copy out whatever is kept.
        smsList records;
        createSmsListFromPduList(records, list->liste());
        createListFrom(records, QLatin1String(b.box));
        if (b.state == 0)
            m_device->getMessagesDrafts(invocation(&QXSmsKitAsync::mailboxListArrived));
        else if (b.state == 2)
            m_device->getMessagesSent(invocation(&QXSmsKitAsync::mailboxListArrived));
        else
            readingEnded(kSmsKitOk);
        return;
    }
    // A list of no known mailbox: the read ends rather than waiting for ever.
    m_device->close(QVariant());
    readingEnded(kSmsKitScriptFailed);
}

// Ends the request before calling back, so that a new request started inside the callback is not
// ended by this one. During a deletion the callback is the kit itself, and smsKitReadingFinished
// carries on from here.
void QXSmsKitAsync::readingEnded(int code)
{
    endRequest();
    if (m_callback)
        m_callback->smsKitReadingFinished(this, code);
}

QVariantMap QXSmsKitAsync::messageDictionary(const sms& record, bool withDate) const
{
    QVariantMap d;
    if (withDate) {
        const auto& t = record.timestamp;
        // The stamp counts years from 2000, so 24 means 2024.
        const QDate date(2000 + t[0], t[1], t[2]);
        const QTime time(t[3], t[4], t[5]);
        // The zone is in quarter hours, and 900 turns it into seconds: 4 gives 3600, one hour east
        // of UTC. For "motorola" the zone is ignored and the time is taken as local time of the
        // computer.
        d.insert(QStringLiteral("date"), m_family == QLatin1String("motorola")
                                             ? QDateTime(date, time)
                                             : QDateTime(date, time, QTimeZone(t[6] * 900)));
    }
    std::string address;
    // An address of ten zeros is treated like an empty one: the entry gets the localized draft
    // name and an empty number.
    const bool noAddress = record.address.empty() || record.address == "0000000000";
    if (!noAddress)
        record.getAddress(address);
    d.insert(QStringLiteral("name"), noAddress ? localizedText("draftString") : QStringLiteral("noch kein Name"));
    d.insert(QStringLiteral("number"), QString::fromStdString(address));
    d.insert(QStringLiteral("message"), QString::fromStdString(record.getUtf8Bytes()));
    d.insert(QStringLiteral("memory"), QString::fromStdString(record.getSmsMemory()));
    d.insert(QStringLiteral("memIndexes"), QString::fromStdString(record.getSmsMemIndex()));
    // A single message gives an empty text rather than "0", because 0 is also a possible reference
    // of a multipart message.
    d.insert(QStringLiteral("multiPartMessageRef"),
             record.isMultiPart() ? QString::number(record.getMultiPartMR()) : QString(QLatin1String("")));
    d.insert(QStringLiteral("specialChars"), record.getTP_DCS() == 8);
    return d;
}

void QXSmsKitAsync::createListFrom(smsList& list, const QString& box)
{
    QVariantList dictionaries;
    list.resetPos();
    while (sms* record = list.nextItem()) {
        dictionaries << messageDictionary(*record, box == QLatin1String("inbox"));
        // The dictionary has its own copies by now, so the record's text buffers can be freed
        // early; nothing may read the text from the record after this.
        record->init(false);
    }
    // An empty mailbox is not announced, so a client learns of it only by the absence of
    // smsKitReadingBoxData for that box.
    if (dictionaries.isEmpty())
        return;
    m_currentMessageArray += dictionaries;
    if (m_callback) {
        log(QStringLiteral("%1 Nachrichten fuer %2").arg(dictionaries.size()).arg(box));
        m_callback->smsKitReadingBoxData(this, dictionaries, box);
    } else {
        log(QStringLiteral("%1 messages").arg(dictionaries.size()));
    }
}

// ---- sending ----

void QXSmsKitAsync::sendTextMessage(const QString& text, const QStringList& recipients, bool specialChars)
{
    endRequest();
    for (const QString& number : recipients) {
        // A number passes only if stripNumber leaves it unchanged: "+49 30" does, while "12a" is
        // cut to "12" and refused. One bad recipient refuses the whole message before the device
        // is asked to send anything.
        if (number.isEmpty() || Constants::stripNumber(number) != number) {
            sendingEnded(kSmsKitBadNumber);
            return;
        }
    }
    if (text.isEmpty()) {
        sendingEnded(kSmsKitEmptyText);
        return;
    }
    m_device->sendTextMessage(text, recipients, specialChars, m_smscAddress, invocation(&QXSmsKitAsync::sendReport));
}

// Is called several times for one message: once for each PDU reported sent, then for the final
// success, which closes the connection. Any other notification counts as a failure unless it
// carries a return value, in which case it is an intermediate result and is passed over.
void QXSmsKitAsync::sendReport(const QXNotification& n)
{
    if (n.name == QLatin1String(kPduSent)) {
        if (m_callback)
            m_callback->smsKitMessagePartSent(this);
    } else if (n.name == QLatin1String(kCommandSuccessful)) {
        m_device->close(QVariant());
        sendingEnded(kSmsKitOk);
    } else if (!n.userInfo.contains(QLatin1String(ReturnValue))) {
        const int code = failureCode(n);
        fullStop();
        sendingEnded(code);
    }
}

void QXSmsKitAsync::sendingEnded(int code)
{
    endRequest();
    if (m_callback)
        m_callback->smsKitSendTextMessageFinished(this, code);
}

// ---- deleting ----

bool QXSmsKitAsync::removeMessages(const QVariantList& messages)
{
    // This is the only case that returns false, and no callback follows. Every other outcome, a
    // refusal included, is reported through smsKitMessageDeletingFinished.
    if (messages.isEmpty())
        return false;
    // Checked before the callbacks are swapped, so the refusal reaches the client as the end of a
    // deletion and not of a read.
    if (takesOwnPath()) {
        endRequest();
        deletingEnded(kSmsKitScriptFailed);
        return true;
    }
    // All four members must be set before startReading: the read reports to m_callback, and
    // smsKitReadingFinished returns at once unless m_deleting is set.
    m_callbackBackup = m_callback;
    m_callback = this;
    m_deleteMessageData = messages;
    m_deleting = true;
    startReading();
    return true;
}

void QXSmsKitAsync::smsKitReadingFinished(QXSmsKitAsync*, int)
{
    if (!m_deleting)
        return;
    // The client's callback is put back before anything is reported, since deletingEnded and
    // deleteReport both speak to m_callback.
    m_deleting = false;
    m_callback = m_callbackBackup;
    m_callbackBackup = nullptr;
    if (m_deleteMessageData.isEmpty() || m_currentMessageArray.isEmpty()) {
        deletingEnded(kSmsKitScriptFailed);
        return;
    }
    // The device may call deleteReport while deleteSmsArray is still running. If that ended the
    // request, the generation has changed, and the two commands below must not be queued for it.
    const int generation = m_generation;
    m_device->deleteSmsArray(m_deleteMessageData, m_currentMessageArray, invocation(&QXSmsKitAsync::deleteReport));
    if (generation != m_generation)
        return;  // refused at once
    m_device->setPreferredSmsMemory(invocation(&QXSmsKitAsync::deleteReport));
    m_device->deleteSmsFinished(invocation(&QXSmsKitAsync::deleteReport));
}

// Shared by the three commands of a deletion. No return value means failure and stops everything;
// a map describes one deleted message; the notification that the sequence is finished closes the
// connection and ends the request. Other values are intermediate results and need no action.
void QXSmsKitAsync::deleteReport(const QXNotification& n)
{
    const QVariant value = n.userInfo.value(QLatin1String(ReturnValue));
    if (!value.isValid()) {
        const int code = failureCode(n);
        fullStop();
        deletingEnded(code);
        return;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        if (m_callback)
            m_callback->smsKitMessageDeleted(this, value.toMap());
    } else if (n.name == QLatin1String("SXRCommDeviceCommandDeleteSMSSequenceFinished")) {
        m_device->close(QVariant());
        deletingEnded(kSmsKitOk);
    }
}

void QXSmsKitAsync::deletingEnded(int code)
{
    endRequest();
    if (m_callback)
        m_callback->smsKitMessageDeletingFinished(this, code);
}

// ---- memory usage ----

void QXSmsKitAsync::getMemoryUsage()
{
    endRequest();
    m_device->getFreeMemory(invocation(&QXSmsKitAsync::memoryReport));
}

void QXSmsKitAsync::memoryReport(const QXNotification& n)
{
    // One notification settles the query, so the request ends before the result is looked at.
    endRequest();
    const QVariant value = n.userInfo.value(QLatin1String(ReturnValue));
    if (!m_callback)
        return;
    // Only a list counts as a result; an error or a value of another type reaches the client as an
    // empty optional.
    if (value.typeId() == QMetaType::QVariantList)
        m_callback->smsKitMemoryUsage(this, value.toList());
    else
        m_callback->smsKitMemoryUsage(this, std::nullopt);
}

}  // namespace smskit
