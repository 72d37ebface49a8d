// The SMS window over a small store: mailbox selection, search, drops, feedback line.
#include "qxsms/QXSMSController.h"
#include "qxsms/QXSMSWindow.h"
#include "qxsms/QXSelectToolViewList.h"
#include "qxsms/QXNewSMSController.h"
#include "qxsms/QXStatusNotifyHandler.h"

#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/QXNotificationCenter.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"

#include "QXControls/QXToolbarButton.h"

#include "smskit/SXRMessageInputView.h"
#include "smskit/SXRMessageView.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QAccessible>
#include <QLabel>
#include <QAbstractItemModelTester>
#include <QTest>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QLineEdit>
#include <QTableView>
#include <QTextEdit>
#include <QTextDocument>
#include <QSplitter>
#include <QScrollBar>
#include <QScrollArea>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives the SMS window and its controller over a store in a temporary directory, then checks
// mailboxes, messages and widgets. Each test starts with three Inbox messages, two of them unread,
// and with the Inbox selected. The tests address mailboxes by position: 0 Inbox, 1 Outbox, 3
// drafts, 4 Trash, 5 "Family" and 6 "Work". Feedback and read-marking delays run on a fake clock
// that tests advance by hand, while widget and bus events need the real event loop. Device actions
// are only counted, so no test needs a device.
class CountingMachine : public DeviceActionMachine {
public:
    // Reports success without keeping or running the action, so the count is the only trace of it.
    bool addAction(DeviceActionProtocol*) override { ++queued; return true; }
    bool removeAction(DeviceActionProtocol*) override { return true; }
    std::shared_ptr<QXDevice> device() const override { return nullptr; }
    int queued = 0;
};

class SmsWindow : public ::testing::Test {
protected:
    // The process-wide notice relay posts on a bus of the tests' own, which lives to the end.
    static void SetUpTestSuite()
    {
        // GoogleTest runs the suite set-up again when tests are repeated in one process; the bus
        // and the default handler must then stay the ones already in use.
        if (s_bus)
            return;
        s_bus = new testsupport::PrivateBus;
        s_listener = new QXDistributedNotificationCenter(s_bus->peer("listener"));
        QXDefaultStatusNotifyHandler::createDefaultStatusNotifyHandler(
            QString(), new QXDistributedNotificationCenter(s_bus->peer("poster")));
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // Has to come before the store is loaded, so that the test reads and writes below its own
        // empty directory and not in the user's data.
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        controller = std::make_unique<QXSMSController>(clock);
        controller->setActionMachine(&machine);
        QXMailboxManager& m = controller->mailboxManager();
        m.loadSMSFromApplicationSupportFolder();
        const QDateTime t(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        m.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(
            {{"date", t}, {"number", "+491701111111"}, {"message", "Treffen \"um 8\" im Café?"}, {"memory", "SM"}}));
        m.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(
            {{"date", t.addSecs(60)}, {"number", "+4930222"}, {"message", "Ruf mich an (bitte) *"}, {"memory", "SM"}}));
        // The one message marked read: it counts in the list but not in the badge.
        auto read = QXMessage::smsFromDeviceDict({{"date", t.addSecs(120)}, {"number", "+4989555"}, {"message", "ok"}});
        read->didRead();
        m.mailboxAtIndex(0)->addMessage(read);
        // User mailboxes are appended after the five special ones, so "Family" gets index 5 and
        // "Work" index 6.
        m.addMailbox(QXMailbox::mailboxWithName("Family", nullptr));
        m.addMailbox(QXMailbox::mailboxWithName("Work", nullptr));
        window = std::make_unique<QXSMSWindow>(*controller);
        window->show();
        window->selectMailbox(0);
    }

    // Members are destroyed in reverse order: the window goes before the controller it was built
    // on, and the controller before the machine and the clock it was given. Keep this order when
    // adding members.
    QTemporaryDir m_home;
    corvilo::FakeClock clock;
    CountingMachine machine;
    std::unique_ptr<QXSMSController> controller;
    std::unique_ptr<QXSMSWindow> window;
    static inline testsupport::PrivateBus* s_bus = nullptr;
    static inline QXDistributedNotificationCenter* s_listener = nullptr;
};

TEST_F(SmsWindow, ShowsTheInboxAndSearchesLiterally)
{
    EXPECT_EQ(window->visibleMessageCount(), 3);
    EXPECT_EQ(controller->badgeText(0), "2");
    // Quotes, brackets, plus and star are plain characters here: "*" finds only the text that
    // contains a star, and "um*8" finds nothing although "um 8" is there. "cafe" finds "Café", so
    // case and accents are ignored. "+4930" matches the number rather than the text, and an empty
    // search shows all three.
    const std::pair<const char*, int> cases[] = {
        {"\"um 8\"", 1}, {"cafe", 1}, {"(bitte) *", 1}, {"*", 1}, {"+4930", 1}, {"um*8", 0}, {"", 3},
    };
    for (const auto& [text, count] : cases) {
        window->updateSearch(QString::fromUtf8(text));
        EXPECT_EQ(window->visibleMessageCount(), count) << text;
    }
    window->updateSearch({});
    // Saving a picture does not create its directory, so this comes first.
    QDir().mkpath(QStringLiteral(CORVILO_TEST_ARTIFACTS));
    window->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/sms-window.png"));
}

TEST_F(SmsWindow, AHostileMessageShowsItsTagsAsTextAndAKnownSenderKeepsHisNumber)
{
    const QString sender = QStringLiteral("<b>Bank</b><img src=\"/usr/share/pixmaps/debian-logo.png\">");
    controller->mailboxManager().mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(
        {{"date", QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)}, {"number", sender},
         {"message", "<a href=\"http://example.org\">Pay now</a>"}, {"memory", "SM"}}));
    // The message went straight into the mailbox, so the window is asked to show the new state
    // before the search.
    controller->refreshGUI();
    auto* view = window->findChild<smskit::SXRMessageView*>(QStringLiteral("smsView"));
    ASSERT_NE(view, nullptr);
    // The address line as a user meets it (its accessible name): markup would be laid out.
    const auto addressShown = [&] {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view->addressView());
        return a ? a->text(QAccessible::Name) : QString();
    };
    // Each search leaves exactly one row, so row 0 is the message meant. The second case has angle
    // brackets of its own around the number, which must also survive as text beside the name.
    const std::pair<const char*, QString> cases[] = {
        {"Pay now", sender},
        {"um 8", QStringLiteral("Anna Berg <+49 170 1111111>")},
    };
    for (const auto& [search, address] : cases) {
        window->updateSearch(QString::fromUtf8(search));
        ASSERT_EQ(window->visibleMessageCount(), 1) << search;
        window->smsTable()->selectRow(0);
        EXPECT_EQ(addressShown().toStdString(), address.toStdString()) << search;
    }
    // Goes back to the message with the tags, since the loop ended on the other one and the
    // picture should show this one.
    window->updateSearch(QStringLiteral("Pay now"));
    window->smsTable()->selectRow(0);
    QDir().mkpath(QStringLiteral(CORVILO_TEST_ARTIFACTS));
    window->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/sms-window-hostile.png"));
}

TEST_F(SmsWindow, DropsOnMailboxes)
{
    // The Outbox takes no dropped messages, and a drop on the mailbox the messages come from is
    // refused too. Neither may lose a message, so the Inbox still holds three.
    EXPECT_FALSE(window->dropMessages({0}, 1));
    EXPECT_FALSE(window->dropMessages({0}, 0));
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(0)->messages().size(), 3);
    ASSERT_TRUE(window->dropMessages({0}, 4));
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(4)->messages().size(), 1);
    EXPECT_EQ(machine.queued, 0);  // not started: no device work

    EXPECT_FALSE(window->canDragMailboxes({0}));
    // Dropped on row 0, "Work" cannot go above the special mailboxes. It lands on the first place
    // after them, index 5, and pushes "Family" to 6.
    ASSERT_TRUE(window->dropMailboxes({6}, 0));
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(5)->unlocalizedName(), "Work");
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(6)->unlocalizedName(), "Family");
}

TEST_F(SmsWindow, ADropOfMessagesTellsTheHostThatTheUnreadStateMayHaveChanged)
{
    int checks = 0;
    // Only the address matters: it identifies the observer when it is added and removed.
    int token = 0;
    QXNotificationCenter::defaultCenter().addObserver(&token, "CheckMemoryUsage", controller.get(),
                                                      [&](const QXNotification&) { ++checks; });
    ASSERT_EQ(controller->unreadMessagesInInbox(), 2);
    // Three messages move in one drop and the host is told once, not once for each message. Both
    // unread ones leave the Inbox, so its count falls from 2 to 0.
    ASSERT_TRUE(window->dropMessages({0, 1, 2}, 5));  // the whole Inbox to "Family"
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(controller->unreadMessagesInInbox(), 0);
    EXPECT_FALSE(window->dropMessages({0}, 1));  // refused: nothing to tell
    EXPECT_EQ(checks, 1);
    // The callback holds references to locals of this test, while the default centre lives on, so
    // it must be removed before they go.
    QXNotificationCenter::defaultCenter().removeObserver(&token);
}

TEST_F(SmsWindow, ClosingTheWindowSavesTheOpenComposeWindowsAsDraftsAndStoresThem)
{
    // A guarded pointer, because closing the main window may also delete the compose window; the
    // end of the test closes it only if it still exists.
    QPointer<QXNewSMSController> compose = QXNewSMSController::newSMSWithController(*controller);
    compose->messageInput()->setMessageText(QStringLiteral("Bis später"));
    const QXMailboxPtr drafts = controller->mailboxManager().mailboxAtIndex(3);
    ASSERT_TRUE(drafts->messages().isEmpty());
    window->close();
    ASSERT_EQ(drafts->messages().size(), 1);
    EXPECT_EQ(drafts->messageAtIndex(0)->message(), QStringLiteral("Bis später"));
    // The store on disk holds the draft too.
    QXSMSController reread(clock);
    reread.mailboxManager().loadSMSFromApplicationSupportFolder();
    ASSERT_EQ(reread.mailboxManager().mailboxAtIndex(3)->messages().size(), 1);
    EXPECT_EQ(reread.mailboxManager().mailboxAtIndex(3)->messageAtIndex(0)->message(), QStringLiteral("Bis später"));
    if (compose)
        compose->close();
}

TEST_F(SmsWindow, ALongMessageScrollsInAReadingPaneOfSeveralLines)
{
    window->resize(760, 520);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Line %1 of a long message that wraps in the reading pane. ").arg(i);
    controller->mailboxManager().mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(
        {{"date", QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)}, {"number", "+4930999"}, {"message", text}}));
    window->refreshGUI();
    window->updateSearch(QStringLiteral("Line 39"));
    ASSERT_EQ(window->visibleMessageCount(), 1);
    window->smsTable()->selectRow(0);
    // The layout settles in the event loop; sizes read before this could be the old ones.
    QCoreApplication::processEvents();
    QScrollArea* area = window->messageScrollArea();
    ASSERT_TRUE(area);
    const int line = window->fontMetrics().lineSpacing();
    EXPECT_GE(area->viewport()->height(), 5 * line) << "the pane shows several lines";
    // The bound is at least a third of the splitter's height, which leaves room for differences in
    // style and font.
    EXPECT_GE(area->height() * 3, window->findChild<QSplitter*>("messageSplit")->height()) << "about half the height";
    // The whole text is there to scroll to.
    auto* view = window->findChild<smskit::SXRMessageView*>("smsView");
    ASSERT_TRUE(view);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // The text widget must reach down to the end of its document, otherwise the last lines would
    // be clipped where the outer scroll bar cannot reach them.
    EXPECT_GE(view->messageView()->geometry().bottom(), int(view->messageView()->document()->size().height()));
    // As wide as the viewport, so the text wraps there and needs no sideways scrolling.
    EXPECT_EQ(view->width(), area->viewport()->width());
    const QDir artifacts(QStringLiteral(CORVILO_TEST_ARTIFACTS));
    QDir().mkpath(artifacts.path());
    window->grab().save(artifacts.filePath("sms-window-long-message.png"));
}

TEST_F(SmsWindow, TheMessageMenuDeletesWithTheMouse)
{
    // The caller owns the menu. Its actions are enabled by the selection at the time it is built,
    // so a new one is made after the rows are selected.
    std::unique_ptr<QMenu> none(window->messageMenu());
    const auto named = [](QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        // The cast gives both returns the type QAction*; a bare nullptr would have another type
        // and the lambda would not compile.
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_TRUE(named(none.get(), "Delete"));
    EXPECT_FALSE(named(none.get(), "Delete")->isEnabled());
    window->smsTable()->selectRow(0);
    // Select without Clear adds row 1 and keeps row 0 selected.
    window->smsTable()->selectionModel()->select(window->smsTable()->model()->index(1, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::unique_ptr<QMenu> two(window->messageMenu());
    EXPECT_TRUE(named(two.get(), "Delete")->isEnabled());
    EXPECT_FALSE(named(two.get(), "Reply")->isEnabled()) << "reply and forward take one message in menus";
    EXPECT_FALSE(named(two.get(), "Forward")->isEnabled());
    // Delete moves the two selected messages to the Trash: one of three stays in the Inbox.
    named(two.get(), "Delete")->trigger();
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(0)->messages().size(), 1);
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(4)->messages().size(), 2);
}

TEST_F(SmsWindow, TheWindowTellsOnceHowManyOldMessagesTheStoreLeftOut)
{
    const QString store = controller->mailboxManager().loadedPath();
    {
        // The count of left-out messages lies in a file beside the store. The inner block closes
        // the file, so the number is on disk before the next controller reads it.
        QFile count(store + ".left-out");
        ASSERT_TRUE(count.open(QIODevice::WriteOnly));
        count.write("17\n");
    }
    // A new controller is needed because the count is picked up when the store is loaded, and the
    // fixture's controller has already loaded.
    QXSMSController later(clock);
    later.mailboxManager().loadSMSFromApplicationSupportFolder();
    ASSERT_EQ(later.mailboxManager().leftOutNotice(), 17);
    later.showSMSWindow();
    QMessageBox* notice = later.window()->findChild<QMessageBox*>("smsLeftOutNotice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->text().contains("17 oldest messages were left out")) << notice->text().toStdString();
    // The box exists at once but becomes visible only when events have run.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return notice->isVisible(); }));
    const QDir artifacts(QStringLiteral(CORVILO_TEST_ARTIFACTS));
    QDir().mkpath(artifacts.path());
    notice->grab().save(artifacts.filePath("sms-left-out-notice.png"));
    notice->accept();
    // Accepting the notice removes the file, so a later start has nothing left to tell.
    EXPECT_FALSE(QFile::exists(store + ".left-out"));
    QCoreApplication::processEvents();
    later.showSMSWindow();
    // The box may still exist as a hidden child of the window, so the check asks for visibility
    // and not for existence.
    for (QMessageBox* box : later.window()->findChildren<QMessageBox*>("smsLeftOutNotice"))
        EXPECT_FALSE(box->isVisible()) << "told once";
}

TEST_F(SmsWindow, TheFeedbackLineGivesItsWidthBack)
{
    // The width with no text, to which the line must return after each round. Three rounds show
    // that it does not shrink a little each time.
    const int width = window->statusUpdateArea()->width();
    for (int i = 0; i < 3; ++i) {
        controller->setDeviceInteractionFeedback("reading");
        EXPECT_LT(window->statusUpdateArea()->width(), width);
        clock.advance(2s);
        // The new text starts the three seconds afresh. At 4 s in all it is only 2 s old and still
        // shows; one second later it is gone. Had the first text's time run on, the line would
        // have been empty at 3 s.
        controller->setDeviceInteractionFeedback("still reading");
        clock.advance(2s);
        EXPECT_EQ(window->statusUpdateArea()->text(), "still reading");
        clock.advance(1s);
        EXPECT_EQ(window->statusUpdateArea()->text(), "");
        EXPECT_EQ(window->statusUpdateArea()->width(), width);
    }
}

TEST_F(SmsWindow, AFailureIsShownWholeAndTheUnsentMessageIsMarked)
{
    // The longest failure lines fit beside the Stop button and show from their start.
    for (const char* line : {"Reading messages failed - the device could not be reached",
                             "Sending failed - the device went away", "Deleting failed - the device refused a command"}) {
        controller->setDeviceInteractionFeedback(QString::fromLatin1(line));
        QLineEdit* area = window->statusUpdateArea();
        // A line edit scrolls to keep its cursor in view. With the cursor at 0 the start of the
        // text shows, not the end.
        EXPECT_EQ(area->cursorPosition(), 0) << line;
        // The text has to fit with 8 pixels to spare for the frame and margins.
        EXPECT_LE(area->fontMetrics().horizontalAdvance(QString::fromLatin1(line)), area->width() - 8) << line;
    }
    auto message = QXMessage::smsWithMessage("hi", {"+491701"}, false, clock.now());
    message->setSendError("Sending failed - the device refused a command");
    controller->mailboxManager().mailboxAtIndex(1)->addMessage(message);
    window->selectMailbox(1);
    QAbstractItemModel* model = window->findChild<QTableView*>("smsTable")->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, QXMessageListModel::Date).data().toString(), "Not sent");
    // The column has room only for the short mark, so the reason is given in the tooltip.
    EXPECT_EQ(model->index(0, QXMessageListModel::Date).data(Qt::ToolTipRole).toString(),
              "Sending failed - the device refused a command");
    window->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/sms-window-failed-send.png"));
    // Sending clears the error. No refresh comes in between, so the model has to read the state
    // from the message itself.
    message->wasSent(clock.now());
    EXPECT_NE(model->index(0, QXMessageListModel::Date).data().toString(), "Not sent");
}

TEST_F(SmsWindow, SelectingAnUnreadMessageMarksItRead)
{
    window->smsTable()->selectRow(0);
    const QXMessagePtr first = controller->mailboxManager().mailboxAtIndex(0)->messageAtIndex(0);
    // Selecting alone does not mark the message; it becomes read when the clock has moved on by
    // 500 ms, and the badge falls from 2 to 1.
    EXPECT_TRUE(first->isUnread());
    clock.advance(500ms);
    EXPECT_FALSE(first->isUnread());
    EXPECT_EQ(controller->badgeText(0), "1");
}

}  // namespace

namespace {

TEST_F(SmsWindow, TheWindowFileGivesTheOutlets)
{
    // Widgets are looked up by object name here and in other tests, so a renamed object fails even
    // if the window looks the same.
    for (const char* name : {"mailboxTable", "smsTable", "smsView", "statusUpdateArea", "deviceCommunicationProgress",
                             "stopDeviceCommunication", "SMSWindow-Toolbar", "SMS_Toolbar_SearchField"})
        EXPECT_NE(window->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(window->objectName(), "smsWindow");
    // No device work is running, so there is nothing to stop and the button stays hidden.
    EXPECT_FALSE(window->findChild<QWidget*>("stopDeviceCommunication")->isVisible());

    // The toolbar items are 32-point toolbar buttons; Reply waits for a selected message.
    QXToolbarButton* reply = nullptr;
    QXToolbarButton* create = nullptr;
    for (QXToolbarButton* b : window->findChildren<QXToolbarButton*>()) {
        EXPECT_EQ(b->size(), QSize(32, 32)) << b->objectName().toStdString();
        if (b->objectName() == "SMS_Toolbar_ReplyTo")
            reply = b;
        if (b->objectName() == "SMS_Toolbar_New")
            create = b;
    }
    ASSERT_TRUE(reply && create);
    EXPECT_FALSE(reply->isEnabled());
    window->smsTable()->selectRow(0);
    EXPECT_TRUE(reply->isEnabled());
    // The middle of a 32-point button.
    QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(16, 16));
    // The click goes out once the button's pressed look has ended.
    EXPECT_TRUE(QTest::qWaitFor([this] { return controller->openNewSMSControllers() == 1; }, 5000));
}

TEST_F(SmsWindow, MessageListKeysSelectTheNextAndDelete)
{
    QXMailboxManager& m = controller->mailboxManager();
    window->smsTable()->selectRow(0);
    const auto key = [this](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        // Sent straight to the table, so the test does not depend on which widget has the keyboard
        // focus.
        QCoreApplication::sendEvent(window->smsTable(), &press);
    };
    // Space moves the selection down one row, here from 0 to 1.
    key(Qt::Key_Space);
    ASSERT_EQ(window->selectedMessages().size(), 1);
    EXPECT_EQ(window->selectedMessages().first(), m.mailboxAtIndex(0)->messageAtIndex(1));
    key(Qt::Key_Space);
    key(Qt::Key_Space);  // the last stays selected
    EXPECT_EQ(window->selectedMessages().first(), m.mailboxAtIndex(0)->messageAtIndex(2));

    // Held before the delete, so that the message found in the Trash can be compared with it as
    // the same object.
    const QXMessagePtr last = m.mailboxAtIndex(0)->messageAtIndex(2);
    key(Qt::Key_Delete);
    EXPECT_EQ(m.mailboxAtIndex(0)->messages().size(), 2);
    ASSERT_EQ(m.mailboxAtIndex(4)->messages().size(), 1);
    EXPECT_EQ(m.mailboxAtIndex(4)->messageAtIndex(0), last);
    // In the Trash, delete removes for good.
    window->selectMailbox(4);
    window->smsTable()->selectRow(0);
    // Backspace deletes as the Delete key does.
    key(Qt::Key_Backspace);
    EXPECT_TRUE(m.mailboxAtIndex(4)->messages().isEmpty());
}

TEST_F(SmsWindow, MailboxesAreAddedRenamedAndRemoved)
{
    QXMailboxManager& m = controller->mailboxManager();
    QAbstractItemModel* rows = window->mailboxTable()->model();
    // The testers watch both models through all the changes below and abort the test at the first
    // inconsistent row signal or index, so they must be attached before the first change.
    QAbstractItemModelTester mailboxRows(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester messageRows(window->smsTable()->model(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Special mailboxes can be neither renamed nor dragged; a user mailbox can.
    EXPECT_FALSE(rows->flags(rows->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(rows->mimeData({rows->index(0, 0)}), nullptr);
    // The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> drag(rows->mimeData({rows->index(6, 0)}));
    ASSERT_TRUE(drag);
    EXPECT_EQ(QXSelectToolViewList::decodeRows(drag->data("MovedMailboxes")), QList<int>{6});

    window->addMailbox();
    // Five special mailboxes, two from the set-up and the new one make 8; the new one is last, at
    // index 7, and is selected at once.
    ASSERT_EQ(m.mailboxes().size(), 8);
    EXPECT_EQ(window->selectedMailboxIndex(), 7);
    EXPECT_TRUE(m.mailboxAtIndex(7)->unlocalizedName().startsWith("New Folder "));
    ASSERT_TRUE(rows->setData(rows->index(7, 0), "Reisen", Qt::EditRole));
    EXPECT_EQ(m.mailboxAtIndex(7)->unlocalizedName(), "Reisen");
    EXPECT_EQ(m.mailboxAtIndex(7)->manager(), &m);
    // The refusal must also leave the stored name alone, which for special mailboxes is a key and
    // not the text shown.
    EXPECT_FALSE(rows->setData(rows->index(1, 0), "Ausgang", Qt::EditRole));
    EXPECT_EQ(m.mailboxAtIndex(1)->unlocalizedName(), "SMS_Outbox");

    // The store on disk has the new name.
    QXSMSController reloaded(clock);
    reloaded.mailboxManager().loadSMSFromApplicationSupportFolder();
    ASSERT_EQ(reloaded.mailboxManager().mailboxes().size(), 8);
    EXPECT_EQ(reloaded.mailboxManager().mailboxAtIndex(7)->unlocalizedName(), "Reisen");

    // A removed mailbox's messages go to the Trash.
    window->selectMailbox(0);
    const QXMessagePtr kept = m.mailboxAtIndex(0)->messageAtIndex(0);
    // Gives "Family" a message, so that its removal has something to move to the Trash.
    ASSERT_TRUE(window->dropMessages({0}, 5));
    ASSERT_EQ(m.mailboxAtIndex(5)->messages().size(), 1);
    window->selectMailbox(5);
    window->removeSelectedMailboxes();
    EXPECT_EQ(m.mailboxes().size(), 7);
    // "Work" moves up from 6 to 5 once "Family" is gone, so index 5 means another mailbox from
    // here on.
    EXPECT_EQ(m.mailboxAtIndex(5)->unlocalizedName(), "Work");
    ASSERT_EQ(m.mailboxAtIndex(4)->messages().size(), 1);
    EXPECT_EQ(m.mailboxAtIndex(4)->messageAtIndex(0), kept);
    // The Inbox is never removed.
    window->selectMailbox(0);
    window->removeSelectedMailboxes();
    EXPECT_EQ(m.mailboxes().size(), 7);

    // The context menu: special mailboxes are neither renamed nor removed; the full Trash empties.
    std::unique_ptr<QMenu> inboxMenu(window->mailboxMenu(0));
    EXPECT_FALSE(inboxMenu->findChild<QAction*>("renameMailbox")->isEnabled());
    EXPECT_FALSE(inboxMenu->findChild<QAction*>("removeMailbox")->isEnabled());
    // The Inbox menu leaves this entry out altogether, while its rename and remove entries are
    // there but disabled.
    EXPECT_EQ(inboxMenu->findChild<QAction*>("emptyTrash"), nullptr);
    std::unique_ptr<QMenu> workMenu(window->mailboxMenu(5));
    EXPECT_TRUE(workMenu->findChild<QAction*>("removeMailbox")->isEnabled());
    std::unique_ptr<QMenu> trashMenu(window->mailboxMenu(4));
    QAction* empty = trashMenu->findChild<QAction*>("emptyTrash");
    // Enabled because the message of the removed mailbox still lies in the Trash.
    ASSERT_TRUE(empty && empty->isEnabled());
    empty->trigger();
    EXPECT_TRUE(m.mailboxAtIndex(4)->messages().isEmpty());
}

}  // namespace

TEST_F(SmsWindow, OpensWholeOnTheScreenOfTheActiveWindow)
{
    QWidget* shown = controller->showSMSWindow();
    ASSERT_TRUE(shown);
    QCoreApplication::processEvents();
    const QRect area = shown->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(shown->frameGeometry())) << shown->frameGeometry().y() << "+" << shown->frameGeometry().height();
    EXPECT_LE(shown->minimumSizeHint().height(), 768 - 60);
    // Moved partly off the screen and shown again, it comes back whole.
    shown->move(area.right() - 100, area.bottom() - 100);
    controller->showSMSWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(area.contains(shown->frameGeometry()));
}

TEST_F(SmsWindow, TheListShowsNumbersWholeAndGivesTheMessageTheWidth)
{
    QXMailboxManager& m = controller->mailboxManager();
    m.mailboxAtIndex(0)->addMessage(QXMessage::smsFromDeviceDict(
        {{"date", QDateTime(QDate(2026, 12, 28), QTime(23, 59), Qt::UTC)}, {"number", "+4917612345678"},
         {"message", "Bin gleich da, der Zug hat zwanzig Minuten Verspätung, wartet bitte am Eingang"}}));
    // Going to another mailbox and back fills the list again, now with the fourth message.
    window->selectMailbox(1);
    window->selectMailbox(0);
    QTableView* list = window->smsTable();
    ASSERT_EQ(list->model()->rowCount(), 4);
    // Two widths show that the columns are shared out anew on a resize and do not just happen to
    // fit one size.
    for (const int width : {800, 1200}) {
        window->resize(width, 500);
        QCoreApplication::processEvents();
        const QFontMetrics metrics(list->font());
        const int address = list->columnWidth(QXMessageListModel::Address);
        const int text = list->columnWidth(QXMessageListModel::Text);
        const int date = list->columnWidth(QXMessageListModel::Date);
        EXPECT_GE(address, metrics.horizontalAdvance(QStringLiteral("+4917612345678"))) << width;
        EXPECT_GT(text, date) << width;
        EXPECT_GT(text, address) << width;
        // The date is whole and the columns fill the list without a scroll bar.
        for (int row = 0; row < 4; ++row) {
            const QString shownDate = list->model()->index(row, QXMessageListModel::Date).data().toString();
            EXPECT_GE(date, metrics.horizontalAdvance(shownDate)) << width;
        }
        // One pixel is allowed for rounding when the width is divided among the columns.
        EXPECT_LE(list->horizontalHeader()->length(), list->viewport()->width() + 1) << width;
    }
    window->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/sms-window-columns.png"));
}

TEST_F(SmsWindow, OpeningTheMessagesOrAComposeWindowClosesTheNewSMSNotice)
{
    int clears = 0;
    // The listener sits on its own bus connection, so it hears what was really posted and not a
    // call within the controller. The test object serves as the observer's identity.
    s_listener->addObserver(this, "MessageSMS_Notification", QString(),
                            [&](const QString&, const QString&, const QVariantMap& info) {
                                // A clear is a notice with an empty text and a zero "StatusTimed";
                                // anything else on this channel is not counted.
                                if (info.value("StatusTimed").toUInt() == 0 && info.value("StatusMsg").toString().isEmpty())
                                    ++clears;
                            });
    controller->showSMSWindow();
    // Waits for exactly one clear before the compose window opens, so the second can be put down
    // to that window alone.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return clears == 1; }));
    QXNewSMSController* compose = QXNewSMSController::newSMSWithController(*controller);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return clears == 2; }));
    compose->close();
    // The shared listener outlives the test, and the callback refers to a local counter.
    s_listener->removeObserver(this);
}
