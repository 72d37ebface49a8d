// The SMS kit facade: the one object through which the SMS user interface reads, sends and
// deletes messages on the modem and asks for the fill level of its message stores. Requests
// return at once; results arrive later, on the main thread, through the smsKitAsync interface.
#pragma once

#include "smskit/MultiCommDevice.h"
#include "smskit/SXRCommDevice.h"
#include "smskit/sms.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace smskit {

class QXSmsKitAsync;

// Result codes of the smsKitAsync calls.
enum SmsKitResult : int {
    kSmsKitOk = 0,
    kSmsKitScriptFailed = -1,
    kSmsKitConnectionFailed = -2,
    kSmsKitEmptyText = -4,
    kSmsKitBadNumber = -5,
};

// The client of the facade. It also hears smsKitWillCloseChannel just before the port closes.
class smsKitAsync : public SmsKitWillCloseCallback {
public:
    virtual void smsKitReadingProgress(QXSmsKitAsync* kit, float percent) = 0;
    // Once per mailbox ("inbox", "drafts", "sent") that holds at least one message.
    virtual void smsKitReadingBoxData(QXSmsKitAsync* kit, const QVariantList& list, const QString& box) = 0;
    virtual void smsKitReadingFinished(QXSmsKitAsync* kit, int errorCode) = 0;
    virtual void smsKitMessageDeleted(QXSmsKitAsync* kit, const QVariantMap& message) = 0;
    virtual void smsKitMessageDeletingFinished(QXSmsKitAsync* kit, int errorCode) = 0;
    virtual void smsKitMessagePartSent(QXSmsKitAsync* kit) = 0;
    virtual void smsKitSendTextMessageFinished(QXSmsKitAsync* kit, int errorCode) = 0;
    // The memory usage entries, or none when the request failed.
    virtual void smsKitMemoryUsage(QXSmsKitAsync* kit, const std::optional<QVariantList>& mems) = 0;
};

class QXSmsKitAsync : public smsKitAsync {
public:
    explicit QXSmsKitAsync(corvilo::Clock& clock = corvilo::Clock::system());
    ~QXSmsKitAsync() override;
    QXSmsKitAsync(const QXSmsKitAsync&) = delete;
    QXSmsKitAsync& operator=(const QXSmsKitAsync&) = delete;

    void enableLogging() { m_logging = true; }
    // Port kind 0 and the port's device path; setDeviceType must follow.
    void setFilename(const QString& path);
    void setDeviceType(int type) { m_device->setType(type); }
    void setAddressString(const QString& address);
    void setFamily(const QString& family);
    QString family() const { return m_family; }
    void setTessaroID(int id);
    // The client is not owned.
    void setCallback(smsKitAsync* callback);
    bool isConnected() const { return m_device->isConnected(); }

    bool startReading();
    // False (and nothing happens) for an empty array.
    bool removeMessages(const QVariantList& messages);
    void sendTextMessage(const QString& text, const QStringList& recipients, bool specialChars);
    void getMemoryUsage();
    void fullStop();
    void abortActionAsync();
    // Turns records into device message dictionaries and reports them under the mailbox name.
    void createListFrom(smsList& list, const QString& box);

    // The device message dictionary of one record.
    QVariantMap messageDictionary(const sms& record, bool withDate) const;
    const QVariantList& currentMessages() const { return m_currentMessageArray; }
    SXRCommDevice& commDevice() { return *m_device; }

    // smsKitAsync: the facade is its own client while a deletion re-reads the mailboxes.
    void smsKitReadingProgress(QXSmsKitAsync*, float) override {}
    void smsKitReadingBoxData(QXSmsKitAsync*, const QVariantList&, const QString&) override {}
    void smsKitReadingFinished(QXSmsKitAsync* kit, int errorCode) override;
    void smsKitMessageDeleted(QXSmsKitAsync*, const QVariantMap&) override {}
    void smsKitMessageDeletingFinished(QXSmsKitAsync*, int) override {}
    void smsKitMessagePartSent(QXSmsKitAsync*) override {}
    void smsKitSendTextMessageFinished(QXSmsKitAsync*, int) override {}
    void smsKitMemoryUsage(QXSmsKitAsync*, const std::optional<QVariantList>&) override {}
    void smsKitWillCloseChannel(int) override {}

private:
    using Handler = void (QXSmsKitAsync::*)(const QXNotification&);
    // An invocation of a facade method that is dropped once its request has ended.
    SmsInvocation invocation(Handler handler);
    void endRequest() { ++m_generation; }
    bool takesOwnPath() const;
    void log(const QString& line) const;
    static int failureCode(const QXNotification& n);

    void mailboxListArrived(const QXNotification& n);
    void readingEnded(int code);
    void sendReport(const QXNotification& n);
    void sendingEnded(int code);
    void deleteReport(const QXNotification& n);
    void deletingEnded(int code);
    void memoryReport(const QXNotification& n);

    std::unique_ptr<SXRCommDevice> m_device;
    smsKitAsync* m_callback = nullptr;
    smsKitAsync* m_callbackBackup = nullptr;
    QString m_family;
    int m_tessaroID = 0;
    QVariantList m_currentMessageArray;
    QVariantList m_deleteMessageData;
    QString m_smscAddress;
    bool m_deleting = false;
    bool m_logging = false;
    int m_generation = 0;
};

}  // namespace smskit
