/*
 * Exercises LiveStore as a key-value store with change notices. A watcher names exact keys and
 * patterns; changes to them gather as pending and reach the callback as one list, either through
 * deliverPending() or from the event loop. The last test follows service DNS values, which must be
 * accepted by the resolver before the store keeps them. A RecordedResolver stands in there and
 * logs the calls it gets.
 */
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/resolver.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace corvilo::sysconfig;

TEST(LiveStore, PatternsMatchOneComponentPerStar)
{
    // A star stands for exactly one path component, so eth0 matches but a/b does not. The dot in
    // x.y is an ordinary character, and a key shorter than the pattern fails.
    struct Row {
        const char* key;
        const char* pattern;
        bool match;
    } rows[] = {
        {"State:/Network/Interface/eth0/Link", "State:/Network/Interface/*/Link", true},
        {"State:/Network/Interface/a/b/Link", "State:/Network/Interface/*/Link", false},
        {"State:/Network/Interface/eth0/IPv4", "State:/Network/Interface/*/Link", false},
        {"State:/Network/Service/S1/PPP/Status", "State:/Network/Service/*/PPP/Status", true},
        {"State:/Network/Service/x.y/IPv4", "State:/Network/Service/*/IPv4", true},
        {"State:/Network/Interface", "State:/Network/Interface/*/Link", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(LiveStore::matchesPattern(r.key, r.pattern), r.match);
    }
}

TEST(LiveStore, WatchersHearChangedKeysTheyAskedForOncePerDelivery)
{
    LiveStore store;
    std::vector<QStringList> calls;
    LiveStoreWatcher w(store, [&](const QStringList& k) { calls.push_back(k); });
    w.setNotificationKeys({"State:/Network/Global/IPv4"}, {"State:/Network/Interface/*/Link"});

    EXPECT_TRUE(store.setValue("State:/Network/Global/IPv4", QVariantMap{{"Router", "10.0.0.1"}}));
    store.setValue("State:/Network/Interface/eth0/Link", QVariantMap{{"Active", true}});
    store.setValue("State:/Network/Interface/eth0/Link", QVariantMap{{"Active", false}});  // collected once
    store.setValue("State:/Other", 1);                                                      // not asked for
    // No QCoreApplication exists in this test, so the changes stay pending until deliverPending()
    // is called by hand.
    ASSERT_TRUE(w.hasPending());
    w.deliverPending();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (QStringList{"State:/Network/Global/IPv4", "State:/Network/Interface/eth0/Link"}));

    // An unchanged value is not announced; a removal and an explicit notice are.
    store.setValue("State:/Network/Global/IPv4", QVariantMap{{"Router", "10.0.0.1"}});
    EXPECT_FALSE(w.hasPending());
    EXPECT_TRUE(store.removeValue("State:/Network/Interface/eth0/Link"));
    // The first removal took the key away, so the second has nothing to remove and reports false.
    EXPECT_FALSE(store.removeValue("State:/Network/Interface/eth0/Link"));
    store.notifyValue("State:/Network/Global/IPv4");
    w.deliverPending();
    ASSERT_EQ(calls.size(), 2u);
    // Keys come in the order they changed, not sorted: the Link removal came before the notice for
    // Global.
    EXPECT_EQ(calls[1], (QStringList{"State:/Network/Interface/eth0/Link", "State:/Network/Global/IPv4"}));
    EXPECT_EQ(store.keys("State:/Network/*/IPv4"), QStringList{"State:/Network/Global/IPv4"});
}

TEST(LiveStore, DeliveryRunsOnTheWatchersEventLoop)
{
    // QCoreApplication keeps references to argc and argv, so both are declared first and outlive
    // it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LiveStore store;
    int calls = 0;
    LiveStoreWatcher w(store, [&](const QStringList&) { ++calls; });
    w.setNotificationKeys({"k"}, {});
    store.setValue("k", 1);
    store.setValue("k", 2);
    // Setting a value only schedules the callback; it does not run inside setValue(). The two
    // changes to k then end in a single call.
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(w.hasPending());
}

TEST(LiveStore, ServiceDnsGoesThroughTheResolver)
{
    LiveStore store;
    auto rec = std::make_shared<RecordedResolver>();
    store.setResolver(rec);
    // Gives service S1 its device. The DNS value carries only addresses, so the interface passed
    // to the resolver, eth1, is looked up from this key.
    store.setValue("Setup:/Network/Service/S1/Interface", QVariantMap{{"DeviceName", "eth1"}});
    const QString key = "State:/Network/Service/S1/DNS";
    ASSERT_TRUE(store.setValue(key, QVariantMap{{"ServerAddresses", QVariantList{"10.1.1.1", "10.1.1.2"}}}));
    ASSERT_EQ(rec->calls().size(), 1u);
    EXPECT_EQ(rec->calls()[0].interfaceName, "eth1");
    EXPECT_EQ(rec->current().value("S1"), (QStringList{"10.1.1.1", "10.1.1.2"}));

    // The running PPP link is preferred over the device.
    store.setValue("State:/Network/Service/S1/PPP", QVariantMap{{"InterfaceName", "ppp0"}});
    ASSERT_TRUE(store.setValue(key, QVariantMap{{"ServerAddresses", QVariantList{"10.1.1.3"}}}));
    EXPECT_EQ(rec->calls().back().interfaceName, "ppp0");

    // A refusal stores nothing; bad addresses are refused.
    rec->setFailing(true);
    // The resolver is asked before the value is stored, so after its refusal the store still holds
    // 10.1.1.3.
    EXPECT_FALSE(store.setValue(key, QVariantMap{{"ServerAddresses", QVariantList{"10.9.9.9"}}}));
    EXPECT_EQ(store.value(key).toMap().value("ServerAddresses").toList(), QVariantList{"10.1.1.3"});
    rec->setFailing(false);
    // The resolver would accept again here, so this refusal comes from the check that each entry
    // is an IP address.
    EXPECT_FALSE(store.setValue(key, QVariantMap{{"ServerAddresses", QVariantList{"1.2.3.4; rm -rf /"}}}));
    EXPECT_TRUE(store.removeValue(key));
    // Removing the DNS value also goes to the resolver, as a call with set false that clears the
    // servers of S1.
    EXPECT_FALSE(rec->calls().back().set);
    EXPECT_FALSE(rec->current().contains("S1"));
}
