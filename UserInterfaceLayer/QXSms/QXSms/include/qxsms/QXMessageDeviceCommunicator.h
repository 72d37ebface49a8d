// The SMS window's device work: each request (read everything, send one message, delete device
// copies) becomes a device action on the application's action machine, which binds the SMS kit
// to the current device, runs one kit operation and updates the mailboxes from its callbacks.
#pragma once

#include "qxsms/DeviceActionProtocol.h"
#include "qxsms/QXMailbox.h"

#include "corvilo/clock.h"
#include "smskit/QXSmsKitAsync.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

// What the device actions need of the SMS window controller.
class QXSMSActionHost {
public:
    virtual ~QXSMSActionHost() = default;
    virtual bool isStarted() const = 0;
    virtual DeviceActionMachine* actionMachine() const = 0;
    virtual QXMailboxManager& mailboxManager() = 0;
    virtual void setDeviceInteractionFeedback(const QString& text) = 0;
    virtual void saveAll() = 0;
    virtual void refreshGUI() = 0;
    virtual bool notificationsEnabled() const = 0;
};

class QXMessageDeviceCommunicator;

class QXSMSAsyncCallbackProvider : public smskit::smsKitAsync, public DeviceActionProtocol {
public:
    QXSMSAsyncCallbackProvider(QXMessageDeviceCommunicator& queue, QXSMSActionHost& controller,
                               smskit::QXSmsKitAsync& bridge);

    int startAction() override;
    void endAction(int code) override;
    void stopCommand() override;
    bool hasEnded() const { return m_ended; }

    static QString messageForError(int code);

    // smsKitAsync: nothing by default.
    void smsKitReadingProgress(smskit::QXSmsKitAsync*, float) override {}
    void smsKitReadingBoxData(smskit::QXSmsKitAsync*, const QVariantList&, const QString&) override {}
    void smsKitReadingFinished(smskit::QXSmsKitAsync*, int) override {}
    void smsKitMessageDeleted(smskit::QXSmsKitAsync*, const QVariantMap&) override {}
    void smsKitMessageDeletingFinished(smskit::QXSmsKitAsync*, int) override {}
    void smsKitMessagePartSent(smskit::QXSmsKitAsync*) override {}
    void smsKitSendTextMessageFinished(smskit::QXSmsKitAsync*, int) override {}
    void smsKitMemoryUsage(smskit::QXSmsKitAsync*, const std::optional<QVariantList>&) override {}
    void smsKitWillCloseChannel(int) override {}

protected:
    virtual int startCommand() { return qxsms::kActionStarted; }
    // The code an action ends with when there is no device to bind to.
    virtual int noDeviceCode() const { return qxsms::kActionNothingToDo; }
    bool initializeBridge();
    void showFeedback(const QString& text);
    void showEndCommandFeedback(int error, const char* successKey, const char* failureKey);
    void postCheckMemoryUsage();

    QXMessageDeviceCommunicator& m_queue;
    QXSMSActionHost& m_controller;
    smskit::QXSmsKitAsync& m_bridge;
    bool m_ended = false;
};

class QXMessageReader : public QXSMSAsyncCallbackProvider {
public:
    using QXSMSAsyncCallbackProvider::QXSMSAsyncCallbackProvider;
    void smsKitReadingBoxData(smskit::QXSmsKitAsync*, const QVariantList& list, const QString& box) override;
    void smsKitReadingFinished(smskit::QXSmsKitAsync*, int errorCode) override;
    void smsKitMemoryUsage(smskit::QXSmsKitAsync*, const std::optional<QVariantList>& mems) override;

protected:
    int startCommand() override;
    int noDeviceCode() const override { return qxsms::kActionReadCannotStart; }

private:
    // Mailbox name -> device message dictionaries of this read, in mailbox order of arrival.
    QStringList m_order;
    QHash<QString, QVariantList> m_mailboxes;
    // What each mailbox's list holds, as bytes, so a message read twice is kept once at any length.
    QHash<QString, QSet<QByteArray>> m_seen;
};

class QXMessageSender : public QXSMSAsyncCallbackProvider {
public:
    using QXSMSAsyncCallbackProvider::QXSMSAsyncCallbackProvider;
    void setMessage(const QXMessagePtr& message, unsigned partCount);
    void smsKitMessagePartSent(smskit::QXSmsKitAsync*) override;
    void smsKitSendTextMessageFinished(smskit::QXSmsKitAsync*, int errorCode) override;

protected:
    int startCommand() override;

private:
    void finish(bool hadError);

    QXMessagePtr m_message;
    unsigned m_partCount = 0;
    unsigned m_alreadySentParts = 0;
    unsigned m_numbersDone = 0;
    bool m_inStart = false;
};

class QXMessageDeleter : public QXSMSAsyncCallbackProvider {
public:
    QXMessageDeleter(QXMessageDeviceCommunicator& queue, QXSMSActionHost& controller, smskit::QXSmsKitAsync& bridge,
                     const QList<QXMessagePtr>& messages)
        : QXSMSAsyncCallbackProvider(queue, controller, bridge), m_messages(messages)
    {
    }
    void smsKitMessageDeleted(smskit::QXSmsKitAsync*, const QVariantMap& message) override;
    void smsKitMessageDeletingFinished(smskit::QXSmsKitAsync*, int errorCode) override;

protected:
    int startCommand() override;

private:
    QList<QXMessagePtr> m_messages;
    unsigned m_sentMessagesCount = 0;
};

class QXMessageDeviceCommunicator {
public:
    static constexpr int kSendRetrySeconds = 30;
    static constexpr int kDeleteRetrySeconds = 300;
    static constexpr unsigned kNewSMSAttributes = 131;

    // `clock` runs the retry timers.
    explicit QXMessageDeviceCommunicator(QXSMSActionHost& controller, corvilo::Clock& clock = corvilo::Clock::system());
    ~QXMessageDeviceCommunicator();

    void setDeviceFamily(const QString& family) { m_bridge->setFamily(family); }
    void startReceiving();
    void startSendingMessage(const QXMessagePtr& message, unsigned partCount);
    void startDeletingMessages(const QList<QXMessagePtr>& messages);
    // Stops the running kit operation; the action machine's abort ends the action.
    void stopCommunication() {}

    // Used by the actions.
    bool addCommand(std::unique_ptr<QXSMSAsyncCallbackProvider> action);
    void commandDidEnd(QXSMSAsyncCallbackProvider* action);
    void removeFromMachine(QXSMSAsyncCallbackProvider* action);
    void tryAgainAfter(int seconds, std::function<void()> retry);
    smskit::QXSmsKitAsync& bridge() { return *m_bridge; }

private:
    void collectEnded();

    QXSMSActionHost& m_controller;
    corvilo::Clock& m_clock;
    std::unique_ptr<smskit::QXSmsKitAsync> m_bridge;
    std::vector<std::unique_ptr<QXSMSAsyncCallbackProvider>> m_actions;
    std::vector<std::unique_ptr<corvilo::Timer>> m_retries;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
