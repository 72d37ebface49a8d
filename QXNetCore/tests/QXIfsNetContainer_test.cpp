/*
 * Checks the interface container and the interface objects it creates, with a fixed interface
 * list, a fake PPP controller and a fake clock in place of the system. updateNetworkIfs() reads
 * the list, filters and sorts it, and builds an object per kept name. updateStat() on such an
 * object then reads the source again and returns a fresh sample, which the caller folds into an
 * earlier one. PPP interfaces take their state and byte counts from the controller, which is set
 * for the whole process, so each test installs and removes its own.
 */
#include "QXNetCore/QXIfsNetContainer.h"
#include "QXNetCore/QXPPPIfNet.h"

#include "corvilo/clock.h"
#include "corvilo/error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>

using corvilo::sysconfig::FakePppLinkSource;
using corvilo::sysconfig::FixedInterfaceSource;
using corvilo::sysconfig::InterfaceInfo;
using corvilo::sysconfig::PppLinkStatus;

namespace {

// The defaults describe an Ethernet interface that is up and has carrier, so a test passes flags
// or a link type only where it departs from that.
InterfaceInfo makeIf(const char* name, unsigned index, unsigned flags = IFF_UP | IFF_RUNNING, int linkType = ARPHRD_ETHER)
{
    InterfaceInfo i;
    i.name = name;
    i.index = index;
    i.flags = flags;
    i.linkType = linkType;
    i.hasCounters = true;
    return i;
}

in_addr addr(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = std::make_shared<FixedInterfaceSource>();
        ppp = std::make_shared<FakePppLinkSource>();
        corvilo::sysconfig::setPppLinkSource(ppp);
    }
    // A null source means that there is no controller. Resetting it here keeps one test's fake
    // links from answering requests in the next.
    void TearDown() override { corvilo::sysconfig::setPppLinkSource(nullptr); }

    std::shared_ptr<FixedInterfaceSource> source;
    std::shared_ptr<FakePppLinkSource> ppp;
    corvilo::FakeClock clock;
};

}  // namespace

TEST_F(ContainerTest, FilterKeepsRealInterfacesInNameOrder)
{
    source->interfaces = {makeIf("lo", 1, IFF_UP | IFF_LOOPBACK, ARPHRD_LOOPBACK), makeIf("gif0", 2), makeIf("stf0", 3),
                          makeIf("gif1", 4), makeIf("eth0", 5), makeIf("eth0", 6), makeIf("abc", 7)};
    QXIfsNetContainer c(source, &clock);
    // The return value counts the interfaces listed by the source, 7 here, while getIfCount()
    // counts those kept: lo, gif0, stf0 and the second eth0 drop out, which leaves 3.
    EXPECT_EQ(c.updateNetworkIfs(), 7);
    EXPECT_EQ(c.getIfCount(), 3);
    EXPECT_EQ(c["LOOPBACK"], nullptr);
    EXPECT_EQ(c["gif0"], nullptr);
    EXPECT_EQ(c["stf0"], nullptr);
    ASSERT_NE(c["gif1"], nullptr);
    ASSERT_NE(c["eth0"], nullptr);
    EXPECT_EQ(c["eth0"]->getIfIndex(), 5u);  // the first of a name stays
    // Positions follow the sorted names, not the order of the source: abc was listed last but
    // comes first. A position past the end gives null.
    EXPECT_STREQ(c[0]->getIfName(), "abc");
    EXPECT_STREQ(c[2]->getIfName(), "gif1");
    EXPECT_EQ(c[3], nullptr);
    std::vector<std::string> names;
    for (auto* it = c.iterator(); it->hasNext();)
        names.push_back(it->next()->getIfName());
    EXPECT_EQ(names, (std::vector<std::string>{"abc", "eth0", "gif1"}));
    // Unlike operator[], which returns null for a missing entry, getIfData() throws when its
    // argument is out of range.
    EXPECT_THROW(c.getIfData(7), corvilo::QXException);
}

TEST_F(ContainerTest, InterfaceStateAddressesAndSamples)
{
    InterfaceInfo eth = makeIf("eth0", 2);
    eth.address = addr("10.0.0.2");
    eth.netmask = addr("255.255.255.0");
    eth.peer = addr("10.0.0.255");
    eth.bytesIn = 1000;
    eth.bytesOut = 50;
    // IFF_RUNNING is left out: being up is not enough for isActive(), which also needs carrier.
    InterfaceInfo down = makeIf("eth1", 3, IFF_UP);
    down.address = addr("10.1.0.2");
    down.netmask = addr("255.255.0.0");
    source->interfaces = {eth, down};
    QXIfsNetContainer c(source, &clock);
    c.updateNetworkIfs();
    QXIfNet* e = c["eth0"];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getIfStatus(), 1);
    EXPECT_TRUE(e->isActive());
    EXPECT_FALSE(e->isPPPIf());
    EXPECT_EQ(e->getIfAddr(), "10.0.0.2");
    EXPECT_EQ(e->getIfNetmask(), "255.255.255.0");
    // The destination address is read from the peer field, which for this /24 Ethernet interface
    // holds the broadcast address.
    EXPECT_EQ(e->getIfDstAddr(), "10.0.0.255");
    EXPECT_EQ(e->getStartupTime(), clock.absoluteNow());
    EXPECT_FALSE(c["eth1"]->isActive());  // no carrier

    // updateStat() returns a separate sample and does not accumulate by itself. Folding the second
    // into the first gives 3000 - 1000 = 2000 bytes over 2 seconds, or 1000 per second.
    auto first = e->updateStat();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->totalIn, 1000u);
    clock.advance(std::chrono::seconds(2));
    source->interfaces[0].bytesIn = 3000;
    auto second = e->updateStat();
    *first += *second;
    EXPECT_EQ(first->deltaIn, 2000u);
    EXPECT_DOUBLE_EQ(first->speedIn, 1000.0);

    // Another interface appears before it: it is still found, by its index.
    source->interfaces.insert(source->interfaces.begin(), makeIf("aaa", 9));
    // After the insertion eth0 sits at position 1 of the source. A lookup by its old position
    // would read the counters of aaa.
    source->interfaces[1].bytesIn = 4000;
    auto third = e->updateStat();
    EXPECT_EQ(third->lastCountIn, 4000u);
    EXPECT_STREQ(e->getIfName(), "eth0");
    EXPECT_EQ(c["eth1"]->getIfIndex(), 3u);

    // It vanishes: it goes down instead of failing.
    source->interfaces = {makeIf("aaa", 9)};
    // A sample still comes back for the vanished interface, so callers have to ask isActive() or
    // isUp() to notice the loss.
    auto fourth = e->updateStat();
    ASSERT_TRUE(fourth);
    EXPECT_FALSE(e->isActive());
    EXPECT_FALSE(e->isUp());
}

TEST_F(ContainerTest, PppInterfaceAsksTheController)
{
    source->interfaces = {makeIf("ppp0", 4, IFF_UP | IFF_RUNNING | IFF_POINTOPOINT, ARPHRD_PPP)};
    QXIfsNetContainer c(source, &clock);
    c.updateNetworkIfs();
    // The container picks the class by link type, so an ARPHRD_PPP entry has to yield the PPP
    // subclass. The cast gives null if it does not.
    auto* p = dynamic_cast<QXPPPIfNet*>(c["ppp0"]);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isPPPIf());

    PppLinkStatus running;
    running.status = PppLinkStatus::kRunning;
    running.elapsed = 30;
    running.remaining = 600;
    running.bytesIn = 12345;
    running.bytesOut = 678;
    // Registers link 3 for service SVC on ppp0. The two lookups further down, by interface name
    // and by service id, both have to arrive at this number.
    ppp->setLink(3, {"SVC", "ppp0", running});

    // By interface name until a service id is known.
    auto s = p->updateStat();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->totalIn, 12345u);
    EXPECT_EQ(s->totalOut, 678u);
    EXPECT_EQ(p->getIfStatus(), 8);
    EXPECT_TRUE(p->isActive());
    // The start is worked out backwards from the controller's report: the link has been up for 30
    // seconds, so it began 30 seconds before now.
    EXPECT_DOUBLE_EQ(p->getStartupTime(), clock.absoluteNow() - 30);
    EXPECT_EQ(p->getRemainingTime(), 600u);
    EXPECT_EQ(p->getLinkID(QXPPPIfNet::kLinkByInterfaceName), 3);
    p->setServiceID("SVC");
    p->setPPPDeviceName("ttyUSB0");
    EXPECT_EQ(p->getLinkID(QXPPPIfNet::kLinkByServiceID), 3);
    EXPECT_EQ(p->copyPPPDeviceNameRef(), "ttyUSB0");

    // Idle: inactive, no sample.
    PppLinkStatus idle;
    ppp->setStatus(3, idle);
    EXPECT_FALSE(p->updateStat());
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(p->getIfStatus(), 0);

    testing::internal::CaptureStderr();
    // 12 is not one of the lookup kinds. The call reports that on stderr and returns -1 instead of
    // throwing.
    EXPECT_EQ(p->getLinkID(12), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Incorrect interface object"), std::string::npos);
    ppp->setRefusing(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(p->getLinkID(QXPPPIfNet::kLinkByServiceID), -1);
    // A controller that refuses gives an empty result and messages on stderr. Having no controller
    // at all is the harder failure and throws, as the end of this test shows.
    EXPECT_FALSE(p->updateStat());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid reply from PPP Server"), std::string::npos);
    EXPECT_NE(err.find("Invalid PPP link ID"), std::string::npos);

    // Without a controller every request throws.
    QXPPPIfNet lone(nullptr, "ttyUSB0");
    lone.setServiceID("SVC");
    corvilo::sysconfig::setPppLinkSource(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_THROW(lone.updateStat(), corvilo::QXException);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(lone.isActive());  // no name: not active, nothing asked
}
