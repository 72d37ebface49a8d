// Short notices for the user between the system's programs: status-menu lines, message bubbles
// and new-SMS notices, posted as distributed notifications and handed to registered observers.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <vector>

class QXDistributedNotificationCenter;

class StatusMenuMsgProtocol {
public:
    virtual ~StatusMenuMsgProtocol() = default;
    virtual void sendStatusMenuMsg(const QString& text) = 0;
    virtual void sendTimedStatusMenuMsg(const QString& text, double staySeconds) = 0;
    virtual void clearStatusMenuMsg() = 0;
};

class MessageBubbleProtocol {
public:
    virtual ~MessageBubbleProtocol() = default;
    virtual void sendMessageBubble(const QString& text, unsigned attributes) = 0;
    virtual void clearMessageBubble() = 0;
};

class MessageSMSProtocol {
public:
    virtual ~MessageSMSProtocol() = default;
    // A null date means "now".
    virtual void sendMessageSMS(const QString& text, const QDateTime& date, const QString& number,
                                unsigned attributes) = 0;
    virtual void clearMessageSMS() = 0;
};

class QXStatusNotifyHandler : public StatusMenuMsgProtocol, public MessageBubbleProtocol, public MessageSMSProtocol {
public:
    static constexpr const char* kStatusMenuNotification = "ShowMenueInfo_Notification";
    static constexpr const char* kBubbleNotification = "MessageBubble_Notification";
    static constexpr const char* kSMSNotification = "MessageSMS_Notification";

    // Posts with `reference` as object and hears only that sender (any sender when empty),
    // through `center` (the session bus's when none).
    explicit QXStatusNotifyHandler(const QString& reference = QString(),
                                   QXDistributedNotificationCenter* center = nullptr);
    ~QXStatusNotifyHandler() override;
    QXStatusNotifyHandler(const QXStatusNotifyHandler&) = delete;
    QXStatusNotifyHandler& operator=(const QXStatusNotifyHandler&) = delete;

    // Observers are not owned; each is held once.
    void addStatusMenueObserver(StatusMenuMsgProtocol* observer);
    void removeStatusMenueObserver(StatusMenuMsgProtocol* observer);
    void addMessageBubbleObserver(MessageBubbleProtocol* observer);
    void removeMessageBubbleObserver(MessageBubbleProtocol* observer);
    void addMessageSMSObserver(MessageSMSProtocol* observer);
    void removeMessageSMSObserver(MessageSMSProtocol* observer);

    void sendStatusMenuMsg(const QString& text) override;
    void sendTimedStatusMenuMsg(const QString& text, double staySeconds) override;
    void clearStatusMenuMsg() override;
    void sendMessageBubble(const QString& text, unsigned attributes) override;
    void clearMessageBubble() override;
    void sendMessageSMS(const QString& text, const QDateTime& date, const QString& number,
                        unsigned attributes) override;
    void clearMessageSMS() override;

    // Delivery of a received notice to this handler's observers.
    void showMenueInfoNotification(const QVariantMap& userInfo);
    void messageBubbleNotification(const QVariantMap& userInfo);
    void messageSMSNotification(const QVariantMap& userInfo);

private:
    void post(const char* name, const QVariantMap& userInfo);

    QString m_reference;
    QXDistributedNotificationCenter* m_center;
    std::vector<StatusMenuMsgProtocol*> m_statusMenuObservers;
    std::vector<MessageBubbleProtocol*> m_messageBubbleObservers;
    std::vector<MessageSMSProtocol*> m_messageSMSObservers;
};

// The process-wide handler.
class QXDefaultStatusNotifyHandler {
public:
    // Made on first use, with no reference (posts and hears with any sender).
    static QXStatusNotifyHandler& defaultStatusNotifyHandler();
    // Makes the process-wide handler with that reference and centre unless there is one; true
    // when there is one now.
    static bool createDefaultStatusNotifyHandler(const QString& reference,
                                                 QXDistributedNotificationCenter* center = nullptr);
};

// The entry for senders: shortens the text for its channel and hands it to the process-wide
// handler.
class QXNotificationHandler : public StatusMenuMsgProtocol, public MessageBubbleProtocol, public MessageSMSProtocol {
public:
    static constexpr int kStatusMenuLimit = 40;
    static constexpr int kBubbleLimit = 64;
    static constexpr int kSMSLimit = 99;

    static QXNotificationHandler& sharedQXNotificationHandler();
    // The text when shorter than the limit, else its first limit - 2 characters and "..."
    // (one less when the cut would split a surrogate pair).
    static QString recalcStringLen(const QString& text, int maxLen);

    void sendStatusMenuMsg(const QString& text) override;
    void sendTimedStatusMenuMsg(const QString& text, double staySeconds) override;
    void clearStatusMenuMsg() override;
    void sendMessageBubble(const QString& text, unsigned attributes) override;
    void clearMessageBubble() override;
    void sendMessageSMS(const QString& text, const QDateTime& date, const QString& number,
                        unsigned attributes) override;
    void clearMessageSMS() override;
};
