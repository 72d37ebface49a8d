// The phone-book scripts of the command device: parameters, reading, writing and deleting entries
// of the SIM phone book, with the terminal character set switched around reads and writes.
#include "smskit/SXRCommDevice.h"

#include "smskit/smsreplies.h"

namespace smskit {

using namespace commkey;

namespace {

QString pb(const char* rest)
{
    return QStringLiteral("SXRCommDevice") + QLatin1String(rest);
}

const QString kParamsSelect = pb("GetPhoneBookParametersSetSimPhonebook");
const QString kParams = pb("GetPhoneBookParametersCommand");

const QString kReadSelect = pb("GetPhoneBookEntriesSetSimPhonebook");
const QString kReadCurrent = pb("GetPhoneBookEntriesGetCurrentTerminalEncoding");
const QString kReadSets = pb("GetPhoneBookEntriesGetTerminalEncodings");
const QString kReadSet = pb("GetPhoneBookEntriesSetTerminalEncoding");
const QString kReadFromTo = pb("GetPhoneBookEntriesFromTo");
const QString kReadFinished = pb("GetPhoneBookEntriesFinished");

const QString kWriteSelect = pb("WritePhonebookSetSimPhonebook");
const QString kWriteCurrent = pb("WritePhonebookGetCurrentTerminalEncoding");
const QString kWriteToGsm = pb("WritePhonebookSetTerminalEncodingToGSM");
const QString kWriteDelete = pb("WritePhonebookDeletePhonebookEntry");
const QString kWriteSets = pb("WritePhonebookGetTerminalEncodings");
const QString kWriteSet = pb("WritePhonebookSetTerminalEncoding");
const QString kWriteEntry = pb("WritePhonebookWriteEntry");
const QString kWriteReset = pb("WritePhonebookResetTerminalEncoding");

const QString kNewSelect = pb("WriteNewPhoneBookEntriesSetSimPhonebook");
const QString kNewCurrent = pb("WriteNewPhoneBookEntriesGetCurrentTerminalEncoding");
const QString kNewSets = pb("WriteNewPhoneBookEntriesGetTerminalEncodings");
const QString kNewSet = pb("WriteNewPhoneBookEntriesSetTerminalEncoding");
const QString kNewDummy = pb("WriteNewPhoneBookEntriesDummyCommand");
const QString kNewWritten = pb("WriteNewPhoneBookEntriesEntryWritten");
const QString kNewFinished = pb("WriteNewPhoneBookEntriesFinished");
const QString kNewReset = pb("WriteNewPhoneBookEntriesResetTerminalEncoding");

const QString kDelSelect = pb("DeletePhoneBookEntriesSetSimPhonebook");
const QString kDelDeleted = pb("DeletePhoneBookEntriesDeleted");
const QString kDelFinished = pb("DeletePhoneBookEntriesFinished");

QString resultText(const QXNotification& n)
{
    return n.userInfo.value(QLatin1String(queuekey::CommandResult)).toString();
}

bool hasError(const QXNotification& n)
{
    return n.userInfo.contains(QLatin1String(queuekey::ConnectionError))
        || n.userInfo.contains(QLatin1String(queuekey::CommandError));
}

QVariant payloadOf(const QXNotification& n)
{
    return n.userInfo.value(QLatin1String(CommandPayload));
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

}  // namespace

void SXRCommDevice::registerPhoneBookStages()
{
    for (const QString& s : {kParamsSelect, kParams})
        registerStage(s, [this](const QXNotification& n) { getPhoneBookParametersStage2(n); });
    for (const QString& s : {kReadSelect, kReadCurrent, kReadSets, kReadSet, kReadFromTo, kReadFinished})
        registerStage(s, [this](const QXNotification& n) { getPhoneBookEntriesFromStage2(n); });
    for (const QString& s : {kWriteSelect, kWriteCurrent, kWriteToGsm, kWriteDelete, kWriteSets, kWriteSet, kWriteEntry,
                             kWriteReset})
        registerStage(s, [this](const QXNotification& n) { writePhoneBookEntryStage2(n); });
    for (const QString& s : {kNewSelect, kNewCurrent, kNewSets, kNewSet, kNewDummy, kNewWritten, kNewFinished, kNewReset})
        registerStage(s, [this](const QXNotification& n) { writeNewPhoneBookEntriesStage2(n); });
    for (const QString& s : {kDelSelect, kDelDeleted, kDelFinished})
        registerStage(s, [this](const QXNotification& n) { deletePhoneBookEntriesStage2(n); });
}

namespace {
// A failed step whose placeholder waits at the head: an entry without a request takes its place,
// which the queue passes over, so that the placeholder does not hold up every later command.
void skipPlaceholder(SXRCommDeviceCommandQueue& queue, const QXNotification& n)
{
    const int call = n.userInfo.value(QLatin1String(queuekey::CallId), -1).toInt();
    const auto& entries = queue.entries();
    if (entries.isEmpty() || entries.first().value(QLatin1String(queuekey::CallId), -2).toInt() != call)
        return;
    queue.insertCommand(QVariantMap{{QLatin1String(queuekey::CallId), call}});
}
}  // namespace

// ---- parameters ----

void SXRCommDevice::getPhoneBookParameters(const SmsInvocation& invocation)
{
    const int call = nextCallId();
    m_commandQueue->addCommands({entry(29, kParamsSelect, invocation, call), entry(30, kParams, invocation, call)});
}

void SXRCommDevice::getPhoneBookParametersStage2(const QXNotification& n)
{
    if (!stepSucceeded(n)) {
        if (hasError(n))
            returnResult(QVariant(), n);
        return;
    }
    if (n.name == kParams) {
        const std::optional<QVariantMap> parameters = parsePhoneBookParameters(resultText(n));
        returnResult(parameters ? QVariant(*parameters) : QVariant(), n);
    }
}

// ---- reading ----

void SXRCommDevice::getPhoneBookEntriesFrom(int first, int last, const SmsInvocation& invocation)
{
    const int call = nextCallId();
    QVariantMap read = entry(32, kReadFromTo, invocation, call);
    read.insert(QLatin1String(queuekey::CommandCustom), QStringLiteral("AT+CPBR=%1,%2\r").arg(first).arg(last));
    m_commandQueue->addCommands({entry(29, kReadSelect, invocation, call), entry(31, kReadCurrent, invocation, call),
                                 entry(34, kReadSets, invocation, call), placeholder(invocation, call), read,
                                 placeholder(invocation, call), sequenceEnd(kReadFinished, invocation, call)});
}

void SXRCommDevice::getPhoneBookEntriesFromStage2(const QXNotification& n)
{
    const QString& s = n.name;
    if (!stepSucceeded(n)) {
        // The set in force goes back also when the read failed.
        if (s == kReadFromTo)
            fillPlaceholder(n, 33, kReadSet, characterSetCommand(m_currentEncoding, m_origEncoding, m_family));
        else
            skipPlaceholder(*m_commandQueue, n);
        if (hasError(n))
            returnResult(QVariant(), n);
        return;
    }
    if (s == kReadCurrent) {
        const std::optional<QString> set = parseCharacterSetInForce(resultText(n));
        if (!set) {
            returnResult(QVariant(), n);
            return;
        }
        m_origEncoding = *set;
    } else if (s == kReadSets) {
        m_currentEncoding = parseCurrentTerminalEncoding(resultText(n));
        fillPlaceholder(n, 33, kReadSet, characterSetCommand(m_origEncoding, m_currentEncoding, m_family));
    } else if (s == kReadFromTo) {
        fillPlaceholder(n, 33, kReadSet, characterSetCommand(m_currentEncoding, m_origEncoding, m_family));
        returnResult(parsePhoneBookEntries(resultText(n), m_currentEncoding, m_family), n);
    }
}

// ---- writing one entry ----

void SXRCommDevice::writePhoneBookEntry(const QVariantMap& phoneBookEntry, const SmsInvocation& invocation)
{
    const int call = nextCallId();
    QVariantMap del = entry(35, kWriteDelete, invocation, call);
    del.insert(QLatin1String(queuekey::CommandCustom),
               phoneBookDeleteCommand(phoneBookEntry.value(QStringLiteral("simPlace")).toInt(), m_family));
    QVariantMap sets = entry(34, kWriteSets, invocation, call);
    sets.insert(QLatin1String(CommandPayload), phoneBookEntry);
    m_commandQueue->addCommands({entry(29, kWriteSelect, invocation, call), entry(31, kWriteCurrent, invocation, call),
                                 placeholder(invocation, call), del, sets, placeholder(invocation, call),
                                 placeholder(invocation, call), placeholder(invocation, call)});
}

void SXRCommDevice::writePhoneBookEntryStage2(const QXNotification& n)
{
    const QString& s = n.name;
    if (!stepSucceeded(n)) {
        // The old place may be empty already.
        if (s == kWriteDelete && n.userInfo.contains(QLatin1String(queuekey::CommandError)))
            return;
        skipPlaceholder(*m_commandQueue, n);
        if (hasError(n))
            returnResult(QVariant(), n);
        return;
    }
    if (s == kWriteCurrent) {
        const std::optional<QString> set = parseCharacterSetInForce(resultText(n));
        if (!set) {
            skipPlaceholder(*m_commandQueue, n);
            returnResult(QVariant(), n);
            return;
        }
        m_origEncoding = *set;
        fillPlaceholder(n, 33, kWriteToGsm, characterSetCommand(m_origEncoding, QStringLiteral("GSM"), m_family));
    } else if (s == kWriteSets) {
        m_currentEncoding = parseCurrentTerminalEncoding(resultText(n));
        fillPlaceholder(n, 33, kWriteSet, characterSetCommand(m_origEncoding, m_currentEncoding, m_family), payloadOf(n));
    } else if (s == kWriteSet) {
        // The set command's result travels on and is reported at the end; without the caller's
        // invocation, so that a caller that keeps the report does not keep itself alive.
        QVariantMap result = n.userInfo;
        result.remove(QLatin1String(CommandInfo));
        fillPlaceholder(n, 36, kWriteEntry, phoneBookWriteCommand(payloadOf(n).toMap(), m_currentEncoding, m_family),
                        result);
    } else if (s == kWriteEntry) {
        fillPlaceholder(n, 33, kWriteReset, characterSetCommand(m_currentEncoding, m_origEncoding, m_family),
                        payloadOf(n));
    } else if (s == kWriteReset) {
        returnResult(payloadOf(n), n);
    }
}

// ---- writing new entries ----

void SXRCommDevice::writeNewPhoneBookEntries(const QVariantList& entries, const SmsInvocation& invocation)
{
    const int call = nextCallId();
    QList<QVariantMap> all{entry(29, kNewSelect, invocation, call), entry(31, kNewCurrent, invocation, call),
                           entry(34, kNewSets, invocation, call), placeholder(invocation, call)};
    for (const QVariant& e : entries) {
        QVariantMap dummy = entry(37, kNewDummy, invocation, call);
        dummy.insert(QLatin1String(CommandPayload), e);
        all << dummy << placeholder(invocation, call);
    }
    all << sequenceEnd(kNewFinished, invocation, call) << placeholder(invocation, call);
    m_commandQueue->addCommands(all);
}

void SXRCommDevice::writeNewPhoneBookEntriesStage2(const QXNotification& n)
{
    const QString& s = n.name;
    if (!stepSucceeded(n)) {
        skipPlaceholder(*m_commandQueue, n);
        returnResult(QVariant(), n);
        return;
    }
    if (s == kNewCurrent) {
        const std::optional<QString> set = parseCharacterSetInForce(resultText(n));
        if (!set) {
            returnResult(QVariant(), n);
            return;
        }
        m_origEncoding = *set;
    } else if (s == kNewSets) {
        m_currentEncoding = parseCurrentTerminalEncoding(resultText(n));
        fillPlaceholder(n, 33, kNewSet, characterSetCommand(m_origEncoding, m_currentEncoding, m_family));
    } else if (s == kNewDummy) {
        fillPlaceholder(n, 36, kNewWritten, phoneBookWriteCommand(payloadOf(n).toMap(), m_currentEncoding, m_family),
                        payloadOf(n));
    } else if (s == kNewWritten) {
        returnResult(payloadOf(n), n);
    } else if (s == kNewFinished) {
        fillPlaceholder(n, 33, kNewReset, characterSetCommand(m_currentEncoding, m_origEncoding, m_family));
    } else if (s == kNewReset) {
        returnResult(QLatin1String(kCommandSuccessful), n);
    }
}

// ---- deleting ----

void SXRCommDevice::deletePhoneBookEntries(const QVariantList& indexes, const SmsInvocation& invocation)
{
    const int call = nextCallId();
    QList<QVariantMap> all{entry(29, kDelSelect, invocation, call)};
    for (const QVariant& index : indexes) {
        if (!isNumber(index))
            continue;
        QVariantMap del = entry(35, kDelDeleted, invocation, call);
        del.insert(QLatin1String(queuekey::CommandCustom), phoneBookDeleteCommand(index.toInt(), m_family));
        del.insert(QLatin1String(CommandPayload), index.toInt());
        all << del;
    }
    all << sequenceEnd(kDelFinished, invocation, call);
    m_commandQueue->addCommands(all);
}

void SXRCommDevice::deletePhoneBookEntriesStage2(const QXNotification& n)
{
    if (!stepSucceeded(n)) {
        returnResult(QVariant(), n);
        return;
    }
    if (n.name == kDelDeleted)
        returnResult(QVariantMap{{QLatin1String(kDeletedNumber), payloadOf(n)}}, n);
    else if (n.name == kDelFinished)
        returnResult(QStringLiteral("ok"), n);
}

}  // namespace smskit
