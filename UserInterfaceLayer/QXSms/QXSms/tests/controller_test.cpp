// The SMS controller's timing, sending and drafts on a fake clock, with a machine that records
// the actions queued on it.
#include "qxsms/QXSMSController.h"

#include "corvilo/QXNotificationCenter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class RecordingMachine : public DeviceActionMachine {
public:
    bool addAction(DeviceActionProtocol* action) override
    {
        if (dynamic_cast<QXMessageReader*>(action))
            kinds << "read";
        else if (dynamic_cast<QXMessageSender*>(action))
            kinds << "send";
        else if (dynamic_cast<QXMessageDeleter*>(action))
            kinds << "delete";
        return true;
    }
    bool removeAction(DeviceActionProtocol*) override { return true; }
    std::shared_ptr<QXDevice> device() const override { return nullptr; }
    QStringList kinds;
};

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        controller = std::make_unique<QXSMSController>(clock);
        controller->setActionMachine(&machine);
    }
    QXMailboxPtr box(int i) { return controller->mailboxManager().mailboxAtIndex(i); }

    QTemporaryDir m_home;
    corvilo::FakeClock clock;
    RecordingMachine machine;
    std::unique_ptr<QXSMSController> controller;
};

TEST_F(Controller, BackgroundStartReadsAfterASecondAndLoadsNothing)
{
    controller->startUp();
    controller->startUp();
    clock.advance(999ms);
    EXPECT_TRUE(machine.kinds.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(machine.kinds, QStringList{"read"});
    EXPECT_FALSE(controller->mailboxManager().isLoaded());
    clock.advance(59s);
    EXPECT_EQ(machine.kinds, (QStringList{"read", "read"}));
    controller->shutDown();
    EXPECT_FALSE(QFile::exists(QXMailboxManager::storeDirectory() + "/sms-store.keyedArchive"));
    clock.advance(120s);
    EXPECT_EQ(machine.kinds.size(), 2);

    // Started again, the poll runs once per minute.
    controller->startUp();
    clock.advance(1s);
    clock.advance(120s);
    EXPECT_EQ(machine.kinds.size(), 5);
}

TEST_F(Controller, FullStartReadsSendsAndDeletesAfterFifteenSeconds)
{
    controller->setBackgroundMode(false);
    controller->mailboxManager().loadSMSFromApplicationSupportFolder();
    box(1)->addMessage(QXMessage::smsWithMessage("left", {"1"}, false, clock.now()));
    box(4)->addMessage(QXMessage::smsFromDeviceDict({{"number", "1"}, {"message", "old"}, {"memory", "SM"}}));
    controller->startUp();
    clock.advance(14999ms);
    EXPECT_TRUE(machine.kinds.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(machine.kinds, (QStringList{"read", "send", "delete"}));
    clock.advance(44s);
    EXPECT_EQ(machine.kinds.size(), 3);
    clock.advance(1s);  // the poll, a minute after start-up
    EXPECT_EQ(machine.kinds.size(), 4);
    EXPECT_EQ(machine.kinds.last(), "read");
    controller->shutDown();
    EXPECT_TRUE(QFile::exists(QXMailboxManager::storeDirectory() + "/sms-store.keyedArchive"));
}

TEST_F(Controller, FeedbackStaysThreeSecondsAfterTheLastText)
{
    QList<bool> shown;
    QObject::connect(controller.get(), &QXSMSController::feedbackChanged,
                     [&](bool s, const QString&) { shown << s; });
    controller->setDeviceInteractionFeedback("one");
    clock.advance(2s);
    controller->setDeviceInteractionFeedback("two");
    clock.advance(2s);
    EXPECT_TRUE(controller->isFeedbackShown());
    EXPECT_EQ(controller->feedbackText(), "two");
    clock.advance(1s);
    EXPECT_FALSE(controller->isFeedbackShown());
    EXPECT_EQ(controller->feedbackText(), "");
    EXPECT_EQ(shown, (QList<bool>{true, true, false}));
}

TEST_F(Controller, AnUnreadSelectionIsMarkedReadAfterHalfASecond)
{
    int checks = 0;
    int token = 0;
    QXNotificationCenter::defaultCenter().addObserver(&token, "CheckMemoryUsage", controller.get(),
                                                      [&](const QXNotification&) { ++checks; });
    auto a = QXMessage::smsFromDeviceDict({{"number", "1"}, {"message", "a"}});
    auto b = QXMessage::smsFromDeviceDict({{"number", "2"}, {"message", "b"}});
    auto read = QXMessage::smsFromDeviceDict({{"number", "3"}, {"message", "c"}});
    read->didRead();
    controller->selectionChanged({a});
    clock.advance(400ms);
    controller->selectionChanged({b});  // another unread one: a stays unread
    clock.advance(400ms);
    controller->selectionChanged({read});  // a read one or none: the pending mark stays
    controller->selectionChanged({});
    clock.advance(100ms);
    EXPECT_TRUE(a->isUnread());
    EXPECT_FALSE(b->isUnread());
    EXPECT_EQ(checks, 1);
    QXNotificationCenter::defaultCenter().removeObserver(&token);
}

TEST_F(Controller, SendingAndDrafts)
{
    controller->setBackgroundMode(false);
    controller->startUp();
    auto draft = controller->saveSMSAsDraft("first", {"1", "2", "1"}, false, nullptr);
    ASSERT_EQ(box(3)->messages().size(), 1);
    EXPECT_EQ(draft->phoneNumbers(), (QStringList{"1", "2"}));
    EXPECT_TRUE(draft->isRead());
    EXPECT_EQ(controller->feedbackText(), "Saved as draft");

    // Editing the draft changes it in place.
    controller->saveSMSAsDraft("second", {"3"}, true, draft);
    ASSERT_EQ(box(3)->messages().size(), 1);
    EXPECT_EQ(box(3)->messageAtIndex(0)->message(), "second");
    EXPECT_EQ(draft->numbersLeft(), QStringList{"3"});

    // Sending from it: the draft goes, the Outbox gains a message sent to each number once.
    auto sent = controller->sendSMS("second", {"3", "4", "3"}, true, 2, draft);
    EXPECT_TRUE(box(3)->messages().isEmpty());
    ASSERT_EQ(box(1)->messages().size(), 1);
    EXPECT_EQ(box(1)->messageAtIndex(0), sent);
    EXPECT_EQ(sent->phoneNumbers().size(), 2);
    EXPECT_EQ(machine.kinds, QStringList{"send"});

    // What is stored reads back.
    QXMailboxManager stored(nullptr);
    stored.loadSMSFromApplicationSupportFolder();
    EXPECT_EQ(stored.mailboxAtIndex(1)->messages().size(), 1);
    EXPECT_TRUE(stored.mailboxAtIndex(3)->messages().isEmpty());

    // Delete moves to the Trash and deletes device copies; in the Trash it is for good.
    controller->deleteMessages({sent}, box(1));
    EXPECT_EQ(box(4)->messages().size(), 1);
    EXPECT_EQ(machine.kinds.last(), "delete");
    controller->deleteMessages({sent}, box(4));
    EXPECT_TRUE(box(4)->messages().isEmpty());
}

TEST(ControllerSearch, LiteralCaseAndAccentBlind)
{
    auto m = QXMessage::smsFromDeviceDict(
        {{"number", "+49 170 1234"}, {"message", QString::fromUtf8("Café \"um 8\" (heute) * 50% [ok]")}});
    const std::pair<const char*, bool> cases[] = {
        {"cafe", true},      {"CAFÉ", true},  {"\"um 8\"", true}, {"(heute) *", true},
        {"50%", true},       {"[ok]", true},  {"170 12", true},   {"um*8", false},
        {".*", false},       {"tea", false},  {"", true},
    };
    for (const auto& [search, match] : cases)
        EXPECT_EQ(QXSMSController::matchesSearch(*m, QString::fromUtf8(search)), match) << search;
}

}  // namespace
