// The daemon's interface source: the network core's registry of services and the system
// configuration's console user, on preferences and interfaces given by the test.
#include "QXIfSource.h"
#include "QXSessionsManager.h"

#include "fixture.h"  // the network core's test root

#include "QXNetCore/QXNetPrefs.h"
#include "corvilo/paths.h"
#include "corvilo/sysconfig/consoleuser.h"
#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/ppplink.h"

#include <net/if.h>
#include <net/if_arp.h>

using namespace qxnetmgr;
using corvilo::sysconfig::InterfaceInfo;

namespace {

InterfaceInfo makeIf(const char* name, unsigned index, int linkType, unsigned flags)
{
    InterfaceInfo i;
    i.name = name;
    i.index = index;
    i.linkType = linkType;
    i.flags = flags;
    // The value is in network byte order as a little-endian host stores it: the bytes 0a 40 01 02
    // read 10.64.1.2.
    i.address = in_addr{0x0201400a};
    i.netmask = in_addr{0xffffffff};
    i.hasCounters = true;
    return i;
}

}  // namespace

class SessionsRegistryTest : public NetCoreTest {};

// Two services are configured, one Ethernet and one PPP, and only the PPP one may get a session.
// The test changes the live store and the fake sources together, then calls
// dispatchPendingChanges() to have the changes delivered.
TEST_F(SessionsRegistryTest, SessionsFollowTheRegistrysPppServices)
{
    corvilo::paths::makeDirectory(corvilo::paths::daemonDataDir());
    auto interfaces = std::make_shared<corvilo::sysconfig::FixedInterfaceSource>();
    // The shared list stays in the test's hands, so later edits to it are what the registry's
    // container reads.
    QXNetPrefs::getInstance()->getIfsContainer()->setInterfaceSource(interfaces);
    auto ppp = std::make_shared<corvilo::sysconfig::FakePppLinkSource>();
    corvilo::sysconfig::setPppLinkSource(ppp);
    corvilo::sysconfig::PppLinkStatus running;
    running.status = corvilo::sysconfig::PppLinkStatus::kRunning;
    // The link names service P and ppp0, the same pair as in the preferences and the live store
    // below; its key, 1, is used again to remove it.
    ppp->setLink(1, {"P", "ppp0", running});
    sc->setConsoleUserSource(std::make_unique<corvilo::sysconfig::FixedConsoleUser>(
        corvilo::sysconfig::ConsoleUser{"alice", 1000, 1000}));

    QVariantMap eth{{"UserDefinedName", "Wired"},
                    {"Interface", QVariantMap{{"DeviceName", "eth1"}, {"Type", "Ethernet"}}},
                    {"IPv4", QVariantMap{{"ConfigMethod", "DHCP"}}}};
    writeServices({{"E", eth}, {"P", modemService("ttyModem")}});
    interfaces->interfaces = {makeIf("eth1", 2, ARPHRD_ETHER, IFF_UP | IFF_RUNNING),
                              makeIf("ppp0", 7, ARPHRD_PPP, IFF_UP | IFF_RUNNING | IFF_POINTOPOINT)};
    // Ties the service to its interface: the preferences know P only by its modem, and the name
    // ppp0 comes from this state.
    sc->liveStore().setValue("State:/Network/Service/P/PPP", QVariantMap{{"InterfaceName", "ppp0"}});
    // Delivered before the sessions manager becomes the handler, so start() has to find the
    // running link by itself and not through an event.
    sc->dispatchPendingChanges();

    QXNetPrefsIfSource source;
    EXPECT_EQ(source.consoleUser()->name, "alice");
    QXSessionsManager sessions(corvilo::Clock::system(), source);
    sc->setNetEventsHandler(&sessions);
    sessions.start();
    // Wired is up and running too, so a count of one shows that Ethernet was passed over.
    ASSERT_EQ(sessions.sessions().size(), 1u);
    ASSERT_TRUE(sessions.hasSessionForService("P"));
    EXPECT_STREQ(sessions.findSessionByServiceId("P")->getSessionData().deviceName, "ttyModem");
    // The session's data carries the modem's name, ttyModem, yet the session is also found under
    // the interface name ppp0.
    EXPECT_EQ(sessions.findSessionByDeviceName("ppp0"), sessions.findSessionByServiceId("P"));

    // The link goes down: the change reaches the manager, which closes the session.
    interfaces->interfaces.pop_back();
    ppp->removeLink(1);
    sc->liveStore().removeValue("State:/Network/Service/P/PPP");
    // As the kernel's feed tells of the link.
    sc->liveStore().setValue("State:/Network/Interface/ppp0/Link", QVariantMap{{"Active", false}});
    sc->dispatchPendingChanges();
    EXPECT_FALSE(sessions.hasSessionForService("P"));
    sessions.stop();
    // The handler is a plain pointer to the local sessions object and must be cleared before that
    // object goes out of scope.
    sc->setNetEventsHandler(nullptr);
    corvilo::sysconfig::setPppLinkSource(nullptr);
}
