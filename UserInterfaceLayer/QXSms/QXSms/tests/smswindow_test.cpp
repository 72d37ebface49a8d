// The SMS window over a small store: mailbox selection, search, drops, feedback line.
#include "qxsms/QXSMSController.h"
#include "qxsms/QXSMSWindow.h"
#include "qxsms/QXSelectToolViewList.h"

#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class CountingMachine : public DeviceActionMachine {
public:
    bool addAction(DeviceActionProtocol*) override { ++queued; return true; }
    bool removeAction(DeviceActionProtocol*) override { return true; }
    std::shared_ptr<QXDevice> device() const override { return nullptr; }
    int queued = 0;
};

class SmsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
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
        auto read = QXMessage::smsFromDeviceDict({{"date", t.addSecs(120)}, {"number", "+4989555"}, {"message", "ok"}});
        read->didRead();
        m.mailboxAtIndex(0)->addMessage(read);
        m.addMailbox(QXMailbox::mailboxWithName("Family", nullptr));
        m.addMailbox(QXMailbox::mailboxWithName("Work", nullptr));
        window = std::make_unique<QXSMSWindow>(*controller);
        window->show();
        window->selectMailbox(0);
    }

    QTemporaryDir m_home;
    corvilo::FakeClock clock;
    CountingMachine machine;
    std::unique_ptr<QXSMSController> controller;
    std::unique_ptr<QXSMSWindow> window;
};

TEST_F(SmsWindow, ShowsTheInboxAndSearchesLiterally)
{
    EXPECT_EQ(window->visibleMessageCount(), 3);
    EXPECT_EQ(controller->badgeText(0), "2");
    const std::pair<const char*, int> cases[] = {
        {"\"um 8\"", 1}, {"cafe", 1}, {"(bitte) *", 1}, {"*", 1}, {"+4930", 1}, {"um*8", 0}, {"", 3},
    };
    for (const auto& [text, count] : cases) {
        window->updateSearch(QString::fromUtf8(text));
        EXPECT_EQ(window->visibleMessageCount(), count) << text;
    }
    window->updateSearch({});
    QDir().mkpath(QStringLiteral(CORVILO_TEST_ARTIFACTS));
    window->grab().save(QStringLiteral(CORVILO_TEST_ARTIFACTS "/sms-window.png"));
}

TEST_F(SmsWindow, DropsOnMailboxes)
{
    EXPECT_FALSE(window->dropMessages({0}, 1));
    EXPECT_FALSE(window->dropMessages({0}, 0));
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(0)->messages().size(), 3);
    ASSERT_TRUE(window->dropMessages({0}, 4));
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(4)->messages().size(), 1);
    EXPECT_EQ(machine.queued, 0);  // not started: no device work

    EXPECT_FALSE(window->canDragMailboxes({0}));
    ASSERT_TRUE(window->dropMailboxes({6}, 0));
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(5)->unlocalizedName(), "Work");
    EXPECT_EQ(controller->mailboxManager().mailboxAtIndex(6)->unlocalizedName(), "Family");
}

TEST_F(SmsWindow, TheFeedbackLineGivesItsWidthBack)
{
    const int width = window->statusUpdateArea()->width();
    for (int i = 0; i < 3; ++i) {
        controller->setDeviceInteractionFeedback("reading");
        EXPECT_LT(window->statusUpdateArea()->width(), width);
        clock.advance(2s);
        controller->setDeviceInteractionFeedback("still reading");
        clock.advance(2s);
        EXPECT_EQ(window->statusUpdateArea()->text(), "still reading");
        clock.advance(1s);
        EXPECT_EQ(window->statusUpdateArea()->text(), "");
        EXPECT_EQ(window->statusUpdateArea()->width(), width);
    }
}

TEST_F(SmsWindow, SelectingAnUnreadMessageMarksItRead)
{
    window->smsTable()->selectRow(0);
    const QXMessagePtr first = controller->mailboxManager().mailboxAtIndex(0)->messageAtIndex(0);
    EXPECT_TRUE(first->isUnread());
    clock.advance(500ms);
    EXPECT_FALSE(first->isUnread());
    EXPECT_EQ(controller->badgeText(0), "1");
}

}  // namespace
