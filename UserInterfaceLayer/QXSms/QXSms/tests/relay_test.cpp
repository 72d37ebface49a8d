// The status notification relay between two bus connections (two processes' views of the bus).
#include "qxsms/QXStatusNotifyHandler.h"

#include "corvilo/QXDistributedNotificationCenter.h"
#include "testsupport/application.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Notices posted through the shared handler on one bus connection have to reach observers
// registered with a receiver on a second connection. Each Heard turns the calls it gets into lines
// of text, so order, number and arguments can be compared as strings. The bus and both centres are
// shared by the suite, while the receiver is new for each test. Delivery needs the event loop, so
// the tests post first, pump until enough lines have arrived and only then compare.
struct Heard : StatusMenuMsgProtocol, MessageBubbleProtocol, MessageSMSProtocol {
    void sendStatusMenuMsg(const QString& t) override { log << "menu " + t; }
    void sendTimedStatusMenuMsg(const QString& t, double s) override { log << QString("timed %1 %2").arg(t).arg(s); }
    void clearStatusMenuMsg() override { log << "menu clear"; }
    void sendMessageBubble(const QString& t, unsigned a) override { log << QString("bubble %1 %2").arg(t).arg(a); }
    void clearMessageBubble() override { log << "bubble clear"; }
    void sendMessageSMS(const QString& t, const QDateTime& d, const QString& n, unsigned a) override
    {
        log << QString("sms %1|%2|%3").arg(t, n).arg(a);
        dates << d;
    }
    void clearMessageSMS() override { log << "sms clear"; }
    QStringList log;
    QList<QDateTime> dates;
};

class Relay : public ::testing::Test {
protected:
    // The process-wide handler lives to the end, so the bus and its centres do too.
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication("qxsms_relay_tests");
        s_bus = new testsupport::PrivateBus;
        s_senderCenter = new QXDistributedNotificationCenter(s_bus->peer("sender"));
        s_receiverCenter = new QXDistributedNotificationCenter(s_bus->peer("receiver"));
    }
    void SetUp() override
    {
        // The tests register observers that live on their stack. A new receiver for each test
        // keeps none of those pointers from the test before.
        m_receiver = std::make_unique<QXStatusNotifyHandler>(QString(), s_receiverCenter);
        // Runs before each test although the handler is process-wide, so a repeated call has to
        // return true as well.
        ASSERT_TRUE(QXDefaultStatusNotifyHandler::createDefaultStatusNotifyHandler(QString(), s_senderCenter));
    }
    // Returns as soon as at least count lines are there, so callers still compare the exact size
    // or list to notice extra ones.
    bool waitFor(const Heard& h, int count) { return testsupport::pumpUntil([&] { return h.log.size() >= count; }); }

    static inline testsupport::PrivateBus* s_bus = nullptr;
    static inline QXDistributedNotificationCenter* s_senderCenter = nullptr;
    static inline QXDistributedNotificationCenter* s_receiverCenter = nullptr;
    std::unique_ptr<QXStatusNotifyHandler> m_receiver;
};

TEST_F(Relay, NewSMSNoticesAreShortenedAndHeardOnce)
{
    Heard heard;
    m_receiver->addMessageSMSObserver(&heard);
    // The second registration of the same observer must not double the notices: four lines are
    // expected below, not eight.
    m_receiver->addMessageSMSObserver(&heard);
    auto& entry = QXNotificationHandler::sharedQXNotificationHandler();
    const QDateTime sent(QDate(2026, 4, 1), QTime(8, 15, 30), Qt::UTC);
    entry.sendMessageSMS(QString(98, 'a'), sent, "+49170", 131);
    // 98 characters pass whole; from 99 on the text becomes its first 97 characters and three
    // dots, 100 in all.
    entry.sendMessageSMS(QString(99, 'b'), sent, "+49170", 131);
    // An invalid date is replaced by the current time on the way, which the last check allows a
    // minute for.
    entry.sendMessageSMS(QString(150, 'c'), QDateTime(), QString(), 131);
    entry.clearMessageSMS();
    ASSERT_TRUE(waitFor(heard, 4));
    // The condition is never true, so this pumps for the full 200 ms and lets a late duplicate
    // show up before the exact count.
    testsupport::pumpUntil([] { return false; }, 200);
    ASSERT_EQ(heard.log.size(), 4);
    EXPECT_EQ(heard.log[0], "sms " + QString(98, 'a') + "|+49170|131");
    EXPECT_EQ(heard.log[1], "sms " + QString(97, 'b') + "...|+49170|131");
    EXPECT_EQ(heard.log[2], "sms " + QString(97, 'c') + "...||131");
    EXPECT_EQ(heard.log[3], "sms clear");
    EXPECT_EQ(heard.dates[0], sent);
    EXPECT_LT(std::abs(heard.dates[2].secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(Relay, MenuAndBubbleChannels)
{
    Heard menu, bubble;
    m_receiver->addStatusMenueObserver(&menu);
    m_receiver->addMessageBubbleObserver(&bubble);
    auto& entry = QXNotificationHandler::sharedQXNotificationHandler();
    entry.sendStatusMenuMsg("connected");
    // A negative time arrives as 0.
    entry.sendTimedStatusMenuMsg("short", -5);
    // Menu texts are cut sooner than SMS texts: of 45 characters, 38 and the dots remain.
    entry.sendTimedStatusMenuMsg(QString(45, 'x'), 2.5);
    entry.clearStatusMenuMsg();
    entry.sendMessageBubble("hello", 0x41);
    entry.clearMessageBubble();
    ASSERT_TRUE(waitFor(menu, 4));
    ASSERT_TRUE(waitFor(bubble, 2));
    EXPECT_EQ(menu.log, (QStringList{"menu connected", "timed short 0", "timed " + QString(38, 'x') + "... 2.5",
                                     "menu clear"}));
    EXPECT_EQ(bubble.log, (QStringList{"bubble hello 65", "bubble clear"}));

    // A removed observer hears nothing more.
    m_receiver->removeMessageBubbleObserver(&bubble);
    entry.sendMessageBubble("again", 1);
    // The marker is posted after the bubble, so once it is heard the bubble would have been heard
    // too; this relies on notices arriving in the order sent.
    entry.sendStatusMenuMsg("marker");
    ASSERT_TRUE(waitFor(menu, 5));
    EXPECT_EQ(bubble.log.size(), 2);
}

TEST(RelayText, ShorteningKeepsSurrogatePairsWhole)
{
    EXPECT_EQ(QXNotificationHandler::recalcStringLen("abc", 40), "abc");
    // A text as long as the limit is already cut: 38 characters and three dots make 41, one more
    // than the limit.
    EXPECT_EQ(QXNotificationHandler::recalcStringLen(QString(40, 'x'), 40).size(), 41);
    // An emoji (two UTF-16 units) across the cut is left out whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString text = QString(96, 'a') + emoji + "tail";
    // The text has 96 + 2 + 4 = 102 units. Keeping 97 would end between the two halves of the
    // emoji, so the cut moves back to 96.
    const QString shortened = QXNotificationHandler::recalcStringLen(text, 99);
    EXPECT_EQ(shortened, QString(96, 'a') + "...");
    EXPECT_FALSE(shortened.toUtf8().contains("\xEF\xBF\xBD"));
}

}  // namespace
