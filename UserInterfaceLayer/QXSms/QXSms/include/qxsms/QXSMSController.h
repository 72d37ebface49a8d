// SMS for the main application: the mailboxes and the device work behind the SMS window. It
// starts the periodic device reads, sends and saves what compose windows hand it, marks messages
// read and shows short device feedback.
#pragma once

#include "qxsms/QXMailbox.h"
#include "qxsms/QXMessageDeviceCommunicator.h"
#include "qxsms/QXSelectToolViewList.h"

#include "corvilo/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QXSMSController : public QObject, public QXSMSActionHost, public QXMailboxManagerOwner, public SlaveDrawInfo {
    Q_OBJECT
public:
    static constexpr int kBackgroundReadDelayMs = 1000;
    static constexpr int kStartPassDelayMs = 15000;
    static constexpr int kPollIntervalMs = 60000;
    static constexpr int kFeedbackMs = 3000;
    static constexpr int kReadMarkMs = 500;

    explicit QXSMSController(corvilo::Clock& clock = corvilo::Clock::system(), QObject* parent = nullptr);
    ~QXSMSController() override;

    void setActionMachine(DeviceActionMachine* machine) { m_actionMachine = machine; }
    DeviceActionMachine* actionMachine() const override { return m_actionMachine; }
    void setIconLoader(IconLoaderProtocol* loader) { m_iconLoader = loader; }
    IconLoaderProtocol* iconLoader() const override { return m_iconLoader; }
    // A toolbar image: the host's for the identifier, else this library's own (none for the
    // search field).
    QImage imageForIdentifer(const QString& identifier) const;
    void setBackgroundMode(bool background) { m_backgroundMode = background; }
    bool isBackgroundMode() const { return m_backgroundMode; }
    void setDeviceFamily(const QString& family) { m_communicator->setDeviceFamily(family); }
    void enableNotifications(bool enable) { m_notificationsEnabled = enable; }
    bool notificationsEnabled() const override { return m_notificationsEnabled; }

    void startUp();
    void shutDown();
    // Makes the SMS window on first use, brings it to the front and asks for a device read.
    QWidget* showSMSWindow();
    QWidget* window() const { return m_window; }
    // Opens a compose window.
    QWidget* newSMS();
    bool isStarted() const override { return m_started; }
    int unreadMessagesInInbox() const { return unreadMessagesInMailbox(QXMailboxManager::kInboxIndex); }
    int unreadMessagesInMailbox(int index) const;

    QXMailboxManager& mailboxManager() override { return m_mailboxManager; }
    QXMessageDeviceCommunicator& deviceCommunicator() { return *m_communicator; }
    void saveAll() override;
    void refreshGUI() override { Q_EMIT guiNeedsRefresh(); }
    void setDeviceInteractionFeedback(const QString& text) override;
    bool isFeedbackShown() const { return m_statusGUIIsShown; }
    const QString& feedbackText() const { return m_feedbackText; }

    // Moves the messages; a move to the Trash deletes their device copies.
    void moveMessages(const QList<QXMessagePtr>& messages, const QXMailboxPtr& target);
    // Messages dropped on a mailbox: moved, stored, and the unread state may have changed.
    void acceptMessageDrop(const QList<QXMessagePtr>& messages, const QXMailboxPtr& target);
    // The SMS window closes: every open compose window is saved as a draft, the mailboxes stored.
    void windowWillClose();
    // Deletes for good in the Trash, else moves to the Trash.
    void deleteMessages(const QList<QXMessagePtr>& messages, const QXMailboxPtr& shown);
    void emptyTrash();
    void getSMS() { m_communicator->startReceiving(); }

    // A compose window's send: duplicates dropped, a read message in the Outbox, its draft removed.
    QXMessagePtr sendSMS(const QString& text, const QStringList& receivers, bool specialChars, unsigned partCount,
                         const QXMessagePtr& reference);
    // A compose window's draft: new in the Drafts or the given one changed.
    QXMessagePtr saveSMSAsDraft(const QString& text, const QStringList& receivers, bool specialChars,
                                const QXMessagePtr& message);

    // The message list's selection changed: an unread last selected message is marked read 0.5 s
    // later unless another unread one is selected first.
    void selectionChanged(const QList<QXMessagePtr>& selected);

    // The search of the message list: the literal text in the message or the number, case- and
    // accent-blind.
    static bool matchesSearch(const QXMessage& message, const QString& search);
    static QString foldForSearch(const QString& text);

    // The unread badge of the mailbox at the row given as context: nothing for no unread message.
    void drawSlave(QPainter& painter, const QRect& frame, QWidget* view, const QVariant& context) override;
    // The badge's text ("" for none) and its bubble in a row frame.
    QString badgeText(int mailboxIndex) const;
    static QRectF badgeBubble(const QRect& frame, const QSizeF& textSize);

    // Open compose windows, in opening order; each is saved as a draft on shut-down.
    void addNewSMSController(QWidget* window, std::function<void()> saveAsDraft);
    void removeNewSMSController(QWidget* window);
    QWidget* lastNewSMSWindowController() const;
    int openNewSMSControllers() const { return int(m_draftSavers.size()); }

Q_SIGNALS:
    void guiNeedsRefresh();
    void feedbackChanged(bool shown, const QString& text);
    void messageMarkedRead();

private:
    void hideFeedback();
    void postCheckMemoryUsage();
    // Once, on the window: how many old messages the store left out when it was last written.
    void tellLeftOutMessages();
    void startSendingLeftoverMessages();
    void saveAllOpenSMSWindowsAsDraft();

    corvilo::Clock& m_clock;
    QXMailboxManager m_mailboxManager;
    std::unique_ptr<QXMessageDeviceCommunicator> m_communicator;
    std::unique_ptr<corvilo::Timer> m_pollTimer;
    std::unique_ptr<corvilo::Timer> m_startTimer;
    std::unique_ptr<corvilo::Timer> m_removeFeedbackTimer;
    std::unique_ptr<corvilo::Timer> m_didReadSMSTimer;
    QXMessagePtr m_pendingRead;
    QPointer<QWidget> m_window;
    std::vector<std::pair<QWidget*, std::function<void()>>> m_draftSavers;
    DeviceActionMachine* m_actionMachine = nullptr;
    IconLoaderProtocol* m_iconLoader = nullptr;
    QString m_feedbackText;
    bool m_statusGUIIsShown = false;
    bool m_started = false;
    bool m_backgroundMode = true;
    bool m_notificationsEnabled = false;
};
