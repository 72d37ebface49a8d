/*
 * Sits between the SMS windows, the mailboxes and the device communicator. Messages to be sent go
 * into the outbox and then to the communicator, and deleted ones go to the trash while the
 * communicator is asked to delete them too. User actions that change mailboxes end by storing them
 * and refreshing the windows. Timers drive the polling, the first pass after startup, the fading
 * of status text and the delayed marking as read. Open compose windows are held in a list with a
 * callback each, so that their contents can be saved as drafts before closing or shutdown.
 */
#include "qxsms/QXSMSController.h"

#include "qxsms/QXNewSMSController.h"
#include "qxsms/QXSMSWindow.h"
#include "qxsms/QXStatusNotifyHandler.h"
#include "qxsms/SMSLocalizedString.h"

#include "QXControls/QXWindowPlacement.h"
#include "corvilo/QXNotificationCenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

using namespace std::chrono_literals;

// Only wires things up: no timer runs until startUp, a status text or a selection starts it.
QXSMSController::QXSMSController(corvilo::Clock& clock, QObject* parent)
    : QObject(parent),
      m_clock(clock),
      m_mailboxManager(this),
      m_communicator(std::make_unique<QXMessageDeviceCommunicator>(*this, clock)),
      m_pollTimer(clock.createTimer()),
      m_startTimer(clock.createTimer()),
      m_removeFeedbackTimer(clock.createTimer()),
      m_didReadSMSTimer(clock.createTimer())
{
    m_pollTimer->setCallback([this] { m_communicator->startReceiving(); });
    m_removeFeedbackTimer->setCallback([this] { hideFeedback(); });
    m_didReadSMSTimer->setCallback([this] {
        // The pending message is taken out before use, so one selection marks it at most once.
        const QXMessagePtr message = std::exchange(m_pendingRead, nullptr);
        if (!message)
            return;
        message->didRead();
        refreshGUI();
        postCheckMemoryUsage();
        Q_EMIT messageMarkedRead();
    });
}

QXSMSController::~QXSMSController()
{
    // Compose windows and the SMS window refer to this controller: they go first.
    const auto open = m_draftSavers;
    // The loop runs over a copy because each compose window's destructor removes its entry from
    // m_draftSavers.
    for (const auto& entry : open)
        delete entry.first;
    delete m_window.data();
    // The communicator refers to this controller, so it is destroyed here, while the other members
    // still exist.
    m_communicator.reset();
}

// Makes the window on first use and afterwards brings the same one forward. It is centred only
// when made, so a place chosen by the user is kept as long as it is on screen.
QWidget* QXSMSController::showSMSWindow()
{
    if (!m_window) {
        auto* window = new QXSMSWindow(*this);
        window->selectMailbox(QXMailboxManager::kInboxIndex);
        m_window = window;
        // Opens in the middle of the screen the user works on.
        if (const QScreen* screen = QXWindowPlacement::screenFor(window, QApplication::activeWindow())) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    QXWindowPlacement::keepOnScreen(m_window, QApplication::activeWindow());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The new-SMS notice has done its work once the messages are on screen.
    QXNotificationHandler::sharedQXNotificationHandler().clearMessageSMS();
    // Has to follow the creation of the window, which the notice needs as its parent.
    tellLeftOutMessages();
    getSMS();
    return m_window;
}

// Tells the user how many messages were left out. Without a window it returns before
// acknowledging, so the count remains for the next time the window is shown.
void QXSMSController::tellLeftOutMessages()
{
    const qsizetype leftOut = m_mailboxManager.leftOutNotice();
    if (leftOut <= 0 || !m_window)
        return;
    auto* box = new QMessageBox(QMessageBox::Information, SMSLocalizedString(QStringLiteral("SMS")),
                                SMSLocalizedString(QStringLiteral("kMessagesLeftOut")).arg(leftOut),
                                QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("smsLeftOutNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the count is acknowledged when the box appears and not when the
    // user dismisses it. The box deletes itself on closing.
    box->open();
    m_mailboxManager.acknowledgeLeftOut();
}

// An icon loader, if set, decides alone. Otherwise the table names a built-in picture, and an
// identifier not in it, such as SMS_Toolbar_Send, gives a null image.
QImage QXSMSController::imageForIdentifer(const QString& identifier) const
{
    if (m_iconLoader)
        return m_iconLoader->imageForIdentifer(identifier, QStringLiteral("SMS"));
    static const QHash<QString, QString> own = {
        {QStringLiteral("SMS_Toolbar_Get"), QStringLiteral("Edit_Message_32x32")},
        {QStringLiteral("SMS_Toolbar_New"), QStringLiteral("New_Message_32x32")},
        {QStringLiteral("SMS_Toolbar_ReplyTo"), QStringLiteral("Reply_with_text_32x32")},
        {QStringLiteral("SMS_Toolbar_Forward"), QStringLiteral("Forward_with_text_32x32")},
        {QStringLiteral("SMS_Toolbar_Adressbook"), QStringLiteral("Contacts_32x32")},
    };
    const QString name = own.value(identifier);
    return name.isEmpty() ? QImage() : QImage(QStringLiteral(":/qxsms/%1.png").arg(name));
}

QWidget* QXSMSController::newSMS()
{
    return QXNewSMSController::newSMSWithController(*this);
}

// Does nothing when already started; shutDown clears the flag so that it can run again.
void QXSMSController::startUp()
{
    if (m_started)
        return;
    m_started = true;
    // In background mode messages are only received: the mailboxes are not loaded here, and
    // neither the outbox nor the trash is worked through.
    if (m_backgroundMode) {
        m_startTimer->setCallback([this] { m_communicator->startReceiving(); });
        m_startTimer->start(corvilo::Millis(kBackgroundReadDelayMs), false);
    } else {
        // Loading comes before the timer is started, since the start pass reads the outbox and the
        // trash.
        if (!m_mailboxManager.isLoaded())
            m_mailboxManager.loadSMSFromApplicationSupportFolder();
        m_startTimer->setCallback([this] {
            m_communicator->startReceiving();
            startSendingLeftoverMessages();
            if (const auto trash = m_mailboxManager.mailboxAtIndex(QXMailboxManager::kTrashIndex))
                m_communicator->startDeletingMessages(trash->messages());
        });
        m_startTimer->start(corvilo::Millis(kStartPassDelayMs), false);
    }
    m_pollTimer->start(corvilo::Millis(kPollIntervalMs), true);
}

// Open compose windows are saved first, so that their drafts are part of what saveAll stores.
// Background mode skips both, as startUp loaded no mailboxes there.
void QXSMSController::shutDown()
{
    if (m_started && !m_backgroundMode) {
        saveAllOpenSMSWindowsAsDraft();
        saveAll();
        refreshGUI();
    }
    m_pollTimer->stop();
    m_startTimer->stop();
    m_started = false;
}

// Takes up messages still in the outbox from an earlier run. The local list keeps the loop and the
// messages steady if sending changes the outbox.
void QXSMSController::startSendingLeftoverMessages()
{
    const auto outbox = m_mailboxManager.mailboxAtIndex(QXMailboxManager::kOutboxIndex);
    if (!outbox)
        return;
    const QList<QXMessagePtr> messages = outbox->messages();
    for (const auto& m : messages)
        m_communicator->startSendingMessage(m, unsigned(m->partCount()));
}

// A mailbox that does not exist counts as having no unread messages.
int QXSMSController::unreadMessagesInMailbox(int index) const
{
    const auto box = m_mailboxManager.mailboxAtIndex(index);
    return box ? box->unreadCount() : 0;
}

void QXSMSController::saveAll()
{
    m_mailboxManager.storeSMSToApplicationSupportFolder();
}

// Shows a status text and starts the timer that takes it away, so a later text replaces an earlier
// one.
void QXSMSController::setDeviceInteractionFeedback(const QString& text)
{
    m_statusGUIIsShown = true;
    m_feedbackText = text;
    m_removeFeedbackTimer->start(corvilo::Millis(kFeedbackMs), false);
    Q_EMIT feedbackChanged(true, text);
}

void QXSMSController::hideFeedback()
{
    m_statusGUIIsShown = false;
    m_feedbackText.clear();
    Q_EMIT feedbackChanged(false, QString());
}

void QXSMSController::postCheckMemoryUsage()
{
    QXNotificationCenter::defaultCenter().post(QStringLiteral("CheckMemoryUsage"), this);
}

// moveMessages does not store anything itself, so a drop must save afterwards.
void QXSMSController::acceptMessageDrop(const QList<QXMessagePtr>& messages, const QXMailboxPtr& target)
{
    moveMessages(messages, target);
    saveAll();
    postCheckMemoryUsage();
}

// The compose windows stay open and registered; their contents are merely secured as drafts.
void QXSMSController::windowWillClose()
{
    saveAllOpenSMSWindowsAsDraft();
    saveAll();
}

// Without a target nothing happens. A move into the trash also asks the communicator to delete the
// messages, just as deleteMessages does.
void QXSMSController::moveMessages(const QList<QXMessagePtr>& messages, const QXMailboxPtr& target)
{
    if (!target)
        return;
    m_mailboxManager.moveMessages(messages, target);
    if (target->isTrash())
        m_communicator->startDeletingMessages(messages);
    refreshGUI();
}

// Deleting from the trash is final; from any other mailbox the messages move to the trash. The
// shared pointers in the list keep a message alive between its removal from one mailbox and its
// arrival in the other.
void QXSMSController::deleteMessages(const QList<QXMessagePtr>& messages, const QXMailboxPtr& shown)
{
    if (shown && shown->isTrash()) {
        for (const auto& m : messages)
            shown->removeMessage(m.get());
    } else {
        for (const auto& m : messages)
            if (shown)
                shown->removeMessage(m.get());
        const auto trash = m_mailboxManager.mailboxAtIndex(QXMailboxManager::kTrashIndex);
        if (trash) {
            for (const auto& m : messages)
                trash->addMessage(m);
            m_communicator->startDeletingMessages(messages);
        }
    }
    saveAll();
    refreshGUI();
}

void QXSMSController::emptyTrash()
{
    m_mailboxManager.emptyTrash();
    saveAll();
    refreshGUI();
}

namespace {

// Keeps the first of equal numbers and their order: 1, 2, 1 becomes 1, 2.
QStringList withoutDuplicates(const QStringList& numbers)
{
    QStringList out;
    for (const QString& n : numbers)
        if (!out.contains(n))
            out.append(n);
    return out;
}

}  // namespace

// Builds the message, files it in the outbox, starts sending and returns it.
QXMessagePtr QXSMSController::sendSMS(const QString& text, const QStringList& receivers, bool specialChars,
                                      unsigned partCount, const QXMessagePtr& reference)
{
    auto message = QXMessage::smsWithMessage(text, withoutDuplicates(receivers), specialChars, m_clock.now());
    // The user's own message must not add to the unread count.
    message->didRead();
    // While it lies in the outbox, startSendingLeftoverMessages will pick it up on a later start,
    // provided it has been stored.
    if (const auto outbox = m_mailboxManager.mailboxAtIndex(QXMailboxManager::kOutboxIndex))
        outbox->addMessage(message);
    m_communicator->startSendingMessage(message, partCount);
    // The reference goes only if it is a draft, now replaced by the sent message. A received
    // message that served as the starting point stays in its mailbox.
    if (reference && m_mailboxManager.isDraft(*reference)) {
        const auto drafts = m_mailboxManager.mailboxAtIndex(QXMailboxManager::kDraftsIndex);
        drafts->removeMessage(reference.get());
    }
    saveAll();
    refreshGUI();
    return message;
}

// With no message given, a new draft is made and filed; otherwise the given one is changed in
// place and not filed again. The caller should keep the returned pointer and pass it next time, or
// every save adds another draft.
QXMessagePtr QXSMSController::saveSMSAsDraft(const QString& text, const QStringList& receivers, bool specialChars,
                                             const QXMessagePtr& message)
{
    QXMessagePtr draft = message;
    if (!draft) {
        draft = QXMessage::smsWithMessage(text, withoutDuplicates(receivers), specialChars, m_clock.now());
        draft->didRead();
        if (const auto drafts = m_mailboxManager.mailboxAtIndex(QXMailboxManager::kDraftsIndex))
            drafts->addMessage(draft);
    } else {
        draft->updateText(text, specialChars, withoutDuplicates(receivers), m_clock.now());
    }
    setDeviceInteractionFeedback(SMSLocalizedString(QStringLiteral("kDidSaveSMSAsDraft")));
    saveAll();
    refreshGUI();
    return draft;
}

// Only the last selected message counts, and only if unread. It is marked read after a delay;
// selecting another unread one in the meantime replaces it.
void QXSMSController::selectionChanged(const QList<QXMessagePtr>& selected)
{
    const QXMessagePtr last = selected.isEmpty() ? nullptr : selected.last();
    if (!last || !last->isUnread())
        return;
    m_pendingRead = last;
    m_didReadSMSTimer->start(corvilo::Millis(kReadMarkMs), false);
}

// Makes text comparable regardless of accents and case. Decomposition splits a letter such as É
// into E and a combining accent, the loop drops the accent, and case folding gives e.
// Compatibility forms are unified as well, so the ligature ﬁ becomes f and i.
QString QXSMSController::foldForSearch(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing &&
            c.category() != QChar::Mark_SpacingCombining)
            out.append(c);
    return out.toCaseFolded();
}

// Both sides are folded the same way, so "cafe" finds "Café". An empty search matches every
// message, which shows the whole mailbox.
bool QXSMSController::matchesSearch(const QXMessage& message, const QString& search)
{
    if (search.isEmpty())
        return true;
    const QString wanted = foldForSearch(search);
    return foldForSearch(message.message()).contains(wanted) || foldForSearch(message.number()).contains(wanted);
}

// Entries are appended, so the list is in order of opening and its last one is the newest window
// still registered.
void QXSMSController::addNewSMSController(QWidget* window, std::function<void()> saveAsDraft)
{
    m_draftSavers.emplace_back(window, std::move(saveAsDraft));
}

// Removing a window that is not in the list does no harm.
void QXSMSController::removeNewSMSController(QWidget* window)
{
    std::erase_if(m_draftSavers, [window](const auto& entry) { return entry.first == window; });
}

QWidget* QXSMSController::lastNewSMSWindowController() const
{
    return m_draftSavers.empty() ? nullptr : m_draftSavers.back().first;
}

void QXSMSController::saveAllOpenSMSWindowsAsDraft()
{
    // Works on a copy, so the loop stays valid even if a callback leads to a window being added or
    // removed.
    const auto savers = m_draftSavers;
    for (const auto& entry : savers)
        entry.second();
}

// Zero gives an empty string, which drawSlave takes as the sign to draw no badge.
QString QXSMSController::badgeText(int mailboxIndex) const
{
    const int n = unreadMessagesInMailbox(mailboxIndex);
    return n == 0 ? QString() : QString::number(n);
}

// Places the text 10 pixels from the right edge, centred in height, then widens it by 7 on both
// sides and by 2 at the top. A frame of 200 by 20 at the origin with text of 12 by 14 puts the
// text at x 178, y 3, and the bubble at x 171, y 1, sized 26 by 16.
QRectF QXSMSController::badgeBubble(const QRect& frame, const QSizeF& textSize)
{
    const QRectF text(frame.x() + frame.width() - 10 - textSize.width(),
                      frame.y() + frame.height() / 2.0 - textSize.height() / 2.0, textSize.width(), textSize.height());
    return text.adjusted(-7, -1 - 1, 7, 1 - 1);
}

// The context carries the mailbox index whose unread count is shown.
void QXSMSController::drawSlave(QPainter& painter, const QRect& frame, QWidget*, const QVariant& context)
{
    const QString text = badgeText(context.toInt());
    if (text.isEmpty())
        return;
    QFont font = painter.font();
    font.setPointSizeF(10);
    // Measured with the same font that is set on the painter below, or the bubble would not fit
    // the text.
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    const QRectF bubble = badgeBubble(frame, size);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A radius of half the height turns the short sides into half circles.
    path.addRoundedRect(bubble, bubble.height() / 2, bubble.height() / 2);
    painter.fillPath(path, QColor(155, 169, 197));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Taking off 7 at the sides and 1 at top and bottom leaves just the measured text size; in the
    // example above that is 12 by 14.
    painter.drawText(bubble.adjusted(7, 1, -7, -1), Qt::AlignCenter, text);
}
