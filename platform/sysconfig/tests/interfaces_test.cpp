/*
 * Checks name rules, the kernel's interface list, MTU access and the publishing of interface data
 * into a LiveStore. Two tests read the running kernel, so they find the loopback by its flag and
 * take its index from the system. The feed test swaps the kernel for a FixedInterfaceSource and
 * edits its list between two sync() calls, which shows both publication and removal. Device
 * lookups go to the dev directory under a TestRoot.
 */
#include "corvilo/sysconfig/devices.h"
#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/netlinkfeed.h"

#include "testroot.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>

using namespace corvilo::sysconfig;

TEST(Interfaces, NameValidation)
{
    // The last name has 15 characters, the longest that fits IFNAMSIZ (16) with its terminating
    // NUL; the 16-letter one in the next list is one too long.
    for (const char* good : {"eth0", "ppp10", "veth-a", "enp0s31f6", "wlan0", "abcdefghijklmno"})
        EXPECT_TRUE(isValidInterfaceName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "abcdefghijklmnop", "a b", "a:1", "tab\t"})
        EXPECT_FALSE(isValidInterfaceName(bad)) << bad;
    // The explicit length keeps the embedded NUL. A check that stopped at the NUL would see only
    // "ab" and accept it.
    EXPECT_FALSE(isValidInterfaceName(QByteArray("ab\0c", 4)));
}

TEST(Interfaces, KernelListHasLoopbackWithItsAddressAndMtu)
{
    KernelInterfaceSource src;
    const auto list = src.read();
    auto lo = std::find_if(list.begin(), list.end(), [](const InterfaceInfo& i) { return i.flags & IFF_LOOPBACK; });
    ASSERT_NE(lo, list.end());
    EXPECT_EQ(lo->linkType, ARPHRD_LOOPBACK);
    EXPECT_EQ(lo->index, ::if_nametoindex(lo->name.constData()));
    EXPECT_TRUE(lo->hasCounters);
    // The address is optional: a loopback that has not been configured, as in a fresh network
    // namespace, has none.
    if (lo->address) {
        EXPECT_EQ(lo->address->s_addr, htonl(INADDR_LOOPBACK));
    }
    auto mtu = interfaceMtu(lo->name);
    ASSERT_TRUE(mtu);
    EXPECT_GT(*mtu, 0);
    EXPECT_FALSE(interfaceMtu("nosuchif0"));
    EXPECT_FALSE(interfaceMtu("../x"));
    // The name belongs to no interface, so the call fails and the machine's settings stay as they
    // were.
    EXPECT_FALSE(setInterfaceMtu("nosuchif0", 1400));
}

TEST(Interfaces, LinkTypes)
{
    EXPECT_TRUE(isEthernetLike(ARPHRD_ETHER));
    EXPECT_FALSE(isEthernetLike(ARPHRD_PPP));
    EXPECT_FALSE(isEthernetLike(ARPHRD_LOOPBACK));
    EXPECT_TRUE(isFireWire(ARPHRD_IEEE1394));
}

TEST(Devices, NamesAreCheckedBeforeAnyPathIsMade)
{
    TestRoot root;
    ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
    // The check has to follow the link to its target; the link itself is not a character device.
    ASSERT_TRUE(QFile::link("/dev/null", root.path() + "/dev/ttyModem"));  // a link to a character device
    QFile plain(root.path() + "/dev/notadevice");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    EXPECT_TRUE(isCharacterDevice("ttyModem"));
    EXPECT_FALSE(isCharacterDevice("notadevice"));
    EXPECT_FALSE(isCharacterDevice("missing"));
    // Covers separators, dot names, excess length (70 characters), an embedded NUL kept by the
    // explicit length 5, and a trailing newline, which a regular expression ending in $ can let
    // through.
    for (const QString& bad : {QString(""), QString("../dev/null"), QString("a/b"), QString(".."), QString(70, u'x'),
                               QString::fromUtf8("tty\0x", 5), QString("tty\n")}) {
        EXPECT_FALSE(isValidDeviceName(bad)) << bad.toStdString();
        EXPECT_FALSE(isCharacterDevice(bad));
    }
    EXPECT_TRUE(isValidDeviceName("ttyUSB0"));
    EXPECT_TRUE(isValidDeviceName("cu.modem-1"));
}

TEST(NetlinkFeed, SyncPublishesLinksAndAddressesAndDropsVanishedOnes)
{
    LiveStore store;
    auto src = std::make_shared<FixedInterfaceSource>();
    InterfaceInfo eth;
    eth.name = "eth0";
    eth.index = 2;
    // Active needs more than IFF_UP: eth0 is up and running and counts as active, while wlan0
    // below is only up and does not.
    eth.flags = IFF_UP | IFF_RUNNING;
    in_addr a{}, m{}, p{};
    inet_pton(AF_INET, "10.0.0.2", &a);
    inet_pton(AF_INET, "255.255.255.0", &m);
    inet_pton(AF_INET, "10.0.0.255", &p);
    eth.address = a;
    eth.netmask = m;
    eth.peer = p;
    InterfaceInfo wlan;
    wlan.name = "wlan0";
    wlan.flags = IFF_UP;
    src->interfaces = {eth, wlan};

    NetlinkFeed feed(store, src);
    feed.sync();
    EXPECT_EQ(store.value("State:/Network/Interface").toMap().value("Interfaces").toList(), (QVariantList{"eth0", "wlan0"}));
    EXPECT_EQ(store.value("State:/Network/Interface/eth0/Link").toMap().value("Active"), true);
    EXPECT_EQ(store.value("State:/Network/Interface/wlan0/Link").toMap().value("Active"), false);
    const QVariantMap v4 = store.value("State:/Network/Interface/eth0/IPv4").toMap();
    EXPECT_EQ(v4.value("Addresses").toList(), QVariantList{"10.0.0.2"});
    EXPECT_EQ(v4.value("SubnetMasks").toList(), QVariantList{"255.255.255.0"});
    EXPECT_EQ(v4.value("DestAddresses").toList(), QVariantList{"10.0.0.255"});

    // eth0 is gone from the source now, so the next sync() must remove its Link and IPv4 keys as
    // well as shorten the interface list.
    src->interfaces = {wlan};
    feed.sync();
    EXPECT_FALSE(store.value("State:/Network/Interface/eth0/Link").isValid());
    EXPECT_FALSE(store.value("State:/Network/Interface/eth0/IPv4").isValid());
    EXPECT_EQ(store.value("State:/Network/Interface").toMap().value("Interfaces").toList(), QVariantList{"wlan0"});
}

TEST(NetlinkFeed, StartsOnTheKernel)
{
    LiveStore store;
    NetlinkFeed feed(store);
    ASSERT_TRUE(feed.start()) << feed.errorString().toStdString();
    // No event loop runs between start() and this read, so start() itself must have published the
    // first list.
    EXPECT_FALSE(store.value("State:/Network/Interface").toMap().value("Interfaces").toList().isEmpty());
}
