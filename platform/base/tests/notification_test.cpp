/*
 * Exercises two notification centers: one that calls observers within the process, and one that
 * carries notifications between D-Bus connections. Both register callbacks under an observer
 * pointer with optional name and sender or object filters, and drop them by that pointer. The
 * distributed tests run on a private bus and have to pump the event loop before a delivery can be
 * seen.
 */
#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/QXNotificationCenter.h"

#include "testsupport/application.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QThread>

#include <vector>

TEST(NotificationCenter, DeliversByNameAndSenderUntilRemoved)
{
    QXNotificationCenter center;
    int a = 0, b = 0;
    std::vector<QString> seen;
    // A null sender matches any sender, just as the empty name in the second registration matches
    // any name.
    center.addObserver(&a, QStringLiteral("N1"), nullptr, [&](const QXNotification& n) {
        seen.push_back(n.name + ":" + n.userInfo.value("k").toString());
    });
    center.addObserver(&b, QString(), &a, [&](const QXNotification& n) { seen.push_back("any:" + n.name); });

    // Sent by &b, so the second registration, which wants &a, stays silent.
    center.post(QStringLiteral("N1"), &b, {{"k", "v1"}});
    center.post(QStringLiteral("N2"), &a);
    center.removeObserver(&a);
    // &a is no longer an observer but still serves as a sender, so only the second registration
    // hears this.
    center.post(QStringLiteral("N1"), &a, {{"k", "v2"}});
    EXPECT_EQ(seen, (std::vector<QString>{"N1:v1", "any:N2", "any:N1"}));
}

TEST(DistributedNotificationCenter, ReachesOtherConnectionsFilteredByNameAndObject)
{
    testsupport::ensureCoreApplication("notification_test");
    testsupport::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());

    QXDistributedNotificationCenter sender(bus.peer(QStringLiteral("sender")));
    QXDistributedNotificationCenter receiver(bus.peer(QStringLiteral("receiver")));
    std::vector<QString> got;
    int observer = 0;
    receiver.addObserver(&observer, QStringLiteral("QXCVLConnectionStartedNotification"),
                         QStringLiteral("corvilo_app"),
                         [&](const QString& name, const QString& object, const QVariantMap& info) {
                             // The callback must run on the receiver's own thread, since got is
                             // written without a lock.
                             EXPECT_EQ(QThread::currentThread(), receiver.thread());
                             got.push_back(name + "/" + object + "/" + info.value("n").toString());
                         });
    receiver.addObserver(&observer, QString(), QString(),
                         [&](const QString& name, const QString&, const QVariantMap&) { got.push_back("all:" + name); });

    // The object is not the one asked for, so only the unfiltered registration reports this post.
    ASSERT_TRUE(sender.post(QStringLiteral("QXCVLConnectionStartedNotification"), QStringLiteral("other"), {}));
    ASSERT_TRUE(sender.post(QStringLiteral("QXCVLConnectionStartedNotification"), QStringLiteral("corvilo_app"),
                            {{"n", 7}}));
    // Three deliveries are due: one for the first post and two for the second, in order of
    // registration.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return got.size() >= 3; }));
    EXPECT_EQ(got, (std::vector<QString>{"all:QXCVLConnectionStartedNotification",
                                         "QXCVLConnectionStartedNotification/corvilo_app/7",
                                         "all:QXCVLConnectionStartedNotification"}));

    receiver.removeObserver(&observer);
    got.clear();
    ASSERT_TRUE(sender.post(QStringLiteral("X"), QString(), {}));
    // The condition is never true, so this pumps for the whole 200 ms to give a stray delivery
    // time to arrive.
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(got.empty());
}

TEST(DistributedNotificationCenter, PostWithoutABusFails)
{
    testsupport::ensureCoreApplication("notification_test");
    // Nothing listens at this address, so post() has to report failure through its return value.
    QXDistributedNotificationCenter center(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                                         QStringLiteral("none")));
    EXPECT_FALSE(center.post(QStringLiteral("N")));
}
