// The scripted AT side of the SMS engine: each public operation ("script") queues a sequence of
// command entries, reacts to the replies step by step and reports values or failures to the
// caller's callback, on the main thread.
//
// A report is one notification: name = the step name, sender = the command device, user info =
// {"SXRCommDeviceReturnValue": value}, the failed-command form {"SXRCommDeviceCommandReturnedError",
// "SXRCommDeviceCommandStep"}, the connection-error form {"SXRCommDeviceConnectionError",
// "SXRCommDeviceCommandStep"}, or nothing (a time-out).
#pragma once

#include "smskit/SXRCommDeviceCommandQueue.h"
#include "smskit/pdu.h"

#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace smskit {

// The caller's method a script reports to: it takes the report notification.
struct SmsInvocation {
    std::function<void(const QXNotification&)> callback;
};

namespace commkey {
inline constexpr char CommandInfo[] = "SXRCommDeviceCommandInfo";
inline constexpr char CommandPayload[] = "SXRCommDeviceCommandQueueCommandPayload";
inline constexpr char RequestFinishedSignal[] = "SXRCommDeviceRequestFinishedSignal";
inline constexpr char ReturnValue[] = "SXRCommDeviceReturnValue";
inline constexpr char CommandReturnedError[] = "SXRCommDeviceCommandReturnedError";
inline constexpr char ConnectionError[] = "SXRCommDeviceConnectionError";
inline constexpr char CommandStep[] = "SXRCommDeviceCommandStep";
}  // namespace commkey

// A box list as the read scripts report it; the command device keeps its own reference.
using PduListRef = std::shared_ptr<SXRPduList>;

// Step names of the small scripts.
namespace step {
inline constexpr char GetImsi[] = "SXRCommDeviceGetImsi";
inline constexpr char GetSmscAddress[] = "SXRCommDeviceGetSmscAddress";
inline constexpr char SetPreferredSmsMemory[] = "SXRCommDeviceSetPreferredSmsMemory";
inline constexpr char SetPreferredSmsMemory2[] = "SXRCommDeviceSetPreferredSmsMemory2";
}  // namespace step

inline constexpr char kFinishedQueueNotification[] = "SXRCommDeviceFinishedQueue";
// Report names and values of the message scripts.
inline constexpr char kSendingPdu[] = "SXRCommDeviceSendingPdu";
inline constexpr char kPduSent[] = "SXRCommDevicePduSent";
inline constexpr char kCommandSuccessful[] = "SXRCommDeviceCommandSuccessful";
inline constexpr char kDeletedNumber[] = "SXRCommDeviceDeletedNumber";

class SXRCommDevice : private CommandQueueDelegate {
public:
    // Without a queue, the device makes one on the clock.
    explicit SXRCommDevice(corvilo::Clock& clock = corvilo::Clock::system(),
                           std::unique_ptr<SXRCommDeviceCommandQueue> queue = nullptr);
    ~SXRCommDevice() override;
    SXRCommDevice(const SXRCommDevice&) = delete;
    SXRCommDevice& operator=(const SXRCommDevice&) = delete;

    // ---- set-up ----
    void setFilename(const QString& path) { m_commandQueue->setFilename(path); }
    void setType(int type);
    int type() const { return m_type; }
    void setDeviceAddress(const QString& address) { m_commandQueue->setDeviceAddress(address); }
    void setFamily(const QString& family);
    QString family() const { return m_family; }
    void setTessaroID(int id);
    void setWillCloseCallback(SmsKitWillCloseCallback* callback) { m_commandQueue->setWillCloseCallback(callback); }
    void setStayConnected(bool stay) { m_stayConnected = stay; }
    void setDeviceName(const QString& name) { m_deviceName = name; }
    QString deviceName() const { return m_deviceName; }
    void setMemories(const QStringList& memories) { m_memories = memories; }
    QStringList memories() const { return m_memories; }
    void setCurrentEncoding(const QString& encoding) { m_currentEncoding = encoding; }
    void setOrigEncoding(const QString& encoding) { m_origEncoding = encoding; }
    bool isConnected() const { return m_commandQueue->isConnected(); }

    // ---- calling convention ----
    static SmsInvocation getInvocation(std::function<void(const QXNotification&)> callback)
    {
        return SmsInvocation{std::move(callback)};
    }

    // ---- small scripts ----
    void getImsi(const SmsInvocation& invocation);
    void getSmscAddress(const SmsInvocation& invocation);
    void setPreferredSmsMemory(const SmsInvocation& invocation);
    // Queues a close request, unless stay-connected is set on a port of kind 1.
    void close(const QVariant& object);
    // Closes the port at once and drops every entry, without reports.
    void fullStop();
    // NO when the queue is empty; otherwise posts "SXRCommDeviceFinishedQueue" once it empties.
    bool notFinishedYet();

    // ---- reporting ----
    void returnResult(const QVariant& value, const QXNotification& n);
    void returnResultforCommandRequest(const QVariantMap& request);
    void returnOkResultforCommandRequest(const QVariantMap& request);
    void returnProgressforCommandRequest(const QVariantMap& request, int current, int maximum);
    std::optional<QString> parsePduMemoriesFrom(const QString& reply) const;

    // ---- message boxes and memory usage ----
    void getMessagesInbox(const SmsInvocation& invocation);
    void getMessagesDrafts(const SmsInvocation& invocation);
    void getMessagesSent(const SmsInvocation& invocation);
    void getFreeMemory(const SmsInvocation& invocation);

    // ---- sending ----
    // Reports "SXRCommDeviceSendingPdu" and "SXRCommDevicePduSent" per PDU, then
    // "SXRCommDeviceCommandSuccessful"; a failed step ends the message with one failure report.
    void sendTextMessage(const QString& text, const QStringList& recipients, bool specialChars, const QString& smsc,
                         const SmsInvocation& invocation);
    void sendTextMessage(const QString& text, const QStringList& recipients, bool specialChars,
                         const SmsInvocation& invocation)
    {
        sendTextMessage(text, recipients, specialChars, QString(), invocation);
    }

    // ---- deleting ----
    void deleteSms(const QVariantMap& message, const SmsInvocation& invocation);
    // `current`: the messages just read; messages not among them are passed over (none: all count).
    void deleteSmsArray(const QVariantList& messages, const std::optional<QVariantList>& current,
                        const SmsInvocation& invocation);
    void deleteSmsFinished(const SmsInvocation& invocation);

    // ---- phone book ----
    void getPhoneBookParameters(const SmsInvocation& invocation);
    void getPhoneBookEntriesFrom(int first, int last, const SmsInvocation& invocation);
    void writePhoneBookEntry(const QVariantMap& entry, const SmsInvocation& invocation);
    void writeNewPhoneBookEntries(const QVariantList& entries, const SmsInvocation& invocation);
    void deletePhoneBookEntries(const QVariantList& indexes, const SmsInvocation& invocation);
    QString origEncoding() const { return m_origEncoding; }
    QString currentEncoding() const { return m_currentEncoding; }

    SXRCommDeviceCommandQueue& commandQueue() { return *m_commandQueue; }
    bool getMessagesInProgress() const { return m_getMessagesInProgress; }

protected:
    using Stage = std::function<void(const QXNotification&)>;
    // The stage method of a step name; later scripts add theirs.
    void registerStage(const QString& stepName, Stage stage) { m_stages[stepName] = std::move(stage); }
    // A method that an entry names under "SXRCommandQueueCommDeviceCallbackSelString".
    using Method = std::function<void(const QVariantMap&)>;
    void registerMethod(const QString& name, Method method) { m_methods[name] = std::move(method); }
    // A new entry of a script call: requested state, step name and the caller's invocation.
    QVariantMap entry(int requestedState, const QString& stepName, const SmsInvocation& invocation, int callId) const;
    int nextCallId() { return ++m_lastCallId; }
    static bool stepSucceeded(const QXNotification& n);

private:
    void commandResult(const QXNotification& notification) override;
    void performNamedMethod(const QString& method, const QVariantMap& result) override;
    // The caller's invocation of a report; none (logged) when it is missing or of the wrong kind.
    const SmsInvocation* invocationOf(const QVariantMap& userInfo, SmsInvocation* storage) const;

    void getImsiStage2(const QXNotification& n);
    void getSmscAddressStage2(const QXNotification& n);
    void setPreferredSmsMemoryStage2(const QXNotification& n);
    void setPreferredSmsMemoryStage3(const QXNotification& n);

    void registerMessageStages();
    void registerPhoneBookStages();
    QVariantMap sequenceEnd(const QString& stepName, const SmsInvocation& invocation, int callId) const;
    QVariantMap placeholder(const SmsInvocation& invocation, int callId) const;
    // One report, with the invocation the notification carries.
    void report(const QString& name, const QVariantMap& info, const QXNotification& n);
    void getMessagesInboxStage2(const QXNotification& n);
    void getMessagesStage2(const QXNotification& n);
    void getMessagesStage3(const QXNotification& n);
    void getMessagesParseBuffer(const QString& reply, int status, const QString& memory);
    void queueBoxSequence(int box, const SmsInvocation& invocation);
    void getFreeMemoryStage2(const QXNotification& n);
    void sendTextMessageStage2(const QXNotification& n);
    void sendFromMemory(const QXNotification& n);
    void deleteSmsStage2(const QXNotification& n);
    void deleteSmsArrayStage2(const QXNotification& n);
    void deleteSmsFinishedStage2(const QXNotification& n);
    // The entries that delete one message; none when it has no index or another memory.
    std::optional<QList<QVariantMap>> deleteEntries(const QVariantMap& message, const QString& stepName,
                                                    const SmsInvocation& invocation, int callId) const;
    void getPhoneBookParametersStage2(const QXNotification& n);
    void getPhoneBookEntriesFromStage2(const QXNotification& n);
    void writePhoneBookEntryStage2(const QXNotification& n);
    void writeNewPhoneBookEntriesStage2(const QXNotification& n);
    void deletePhoneBookEntriesStage2(const QXNotification& n);
    // The next entry of a call, filled in where its placeholder waits.
    void fillPlaceholder(const QXNotification& n, int requestedState, const QString& stepName, const QString& command,
                         const QVariant& payload = QVariant());

    QString m_deviceName;
    QString m_family;
    int m_tessaroID = 0;
    int m_type = 0;
    std::unique_ptr<SXRCommDeviceCommandQueue> m_commandQueue;
    bool m_stayConnected = false;
    bool m_getMessagesInProgress = false;
    bool m_observingQueue = false;
    QStringList m_memories;
    std::map<QString, int> m_memorySizes;  // as the memory step of the running read announced them
    QString m_currentEncoding;
    QString m_origEncoding;
    PduListRef m_pduListe0;
    PduListRef m_pduListe2;
    PduListRef m_pduListe3;
    QString m_mr;
    QObject m_context;  // delayed steps; they die with the device
    int m_lastCallId = 0;
    std::map<QString, Stage> m_stages;
    std::map<QString, Method> m_methods;
};

}  // namespace smskit

Q_DECLARE_METATYPE(smskit::SmsInvocation)
Q_DECLARE_METATYPE(smskit::PduListRef)
