/*
 * Drives the service registry against temporary preferences, a live store and a fixed interface
 * list. updateServices() rebuilds the registry's map from the service order and binds services to
 * network interfaces. The calls that add a service for a device look for an existing one first,
 * then activate, replace or create it, commit the result and return its id. The tests therefore
 * compare three places that have to agree: the committed preferences, the live store and the
 * objects in the registry. They also check that the preferences lock is free again after success
 * and after failure.
 */
#include "fixture.h"

#include "QXNetCore/QXPPPIfNet.h"
#include "QXNetCore/QXPrefsSession.h"

#include "corvilo/error.h"

#include <net/if.h>
#include <net/if_arp.h>

using corvilo::sysconfig::FixedInterfaceSource;
using corvilo::sysconfig::InterfaceInfo;

namespace {

// Addresses and counters keep their defaults, since these tests look at names, link types and
// bindings rather than traffic.
InterfaceInfo makeIf(const char* name, unsigned index, int linkType, unsigned flags = IFF_UP | IFF_RUNNING)
{
    InterfaceInfo i;
    i.name = name;
    i.index = index;
    i.linkType = linkType;
    i.flags = flags;
    return i;
}

}  // namespace

// The registry comes from getInstance(), so the fixture swaps the interface source inside the
// registry's own container. Tests fill the list afterwards, and it takes effect at the next
// updateServices() or updateNetworkIfs().
class QXNetPrefsTest : public NetCoreTest {
protected:
    void SetUp() override
    {
        NetCoreTest::SetUp();
        reg = QXNetPrefs::getInstance();
        interfaces = std::make_shared<FixedInterfaceSource>();
        reg->getIfsContainer()->setInterfaceSource(interfaces);
    }
    QXNetPrefs* reg = nullptr;
    std::shared_ptr<FixedInterfaceSource> interfaces;
};

TEST_F(QXNetPrefsTest, NewDeviceGetsAServiceFirstInTheOrderAndLinkedIntoTheSet)
{
    // The device has to exist, because its kind decides which template the new service gets.
    // Without it the call would return a null id.
    makeSerialDevice("ttyModem");
    // OLD belongs to another device, so it cannot be reused. It is there to show that the new
    // service goes in front of an existing one.
    writeServices({{"OLD", modemService("ttyOther")}});
    ASSERT_TRUE(reg->updateServices());

    const QString id = reg->addActiveServiceForDevice("ttyModem", "Operator Internet");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(committedOrder(), (QStringList{id, "OLD"}));
    const QVariantMap stored = storedService(id);
    EXPECT_EQ(stored.value("Interface").toMap().value("DeviceName"), "ttyModem");
    EXPECT_EQ(stored.value("Interface").toMap().value("Type"), "PPP");
    EXPECT_EQ(stored.value("UserDefinedName"), "Operator Internet");
    // The set holds only a link to the service's path, while the service itself is stored once
    // under NetworkServices.
    EXPECT_EQ(committed().value("Sets").toMap().value("0").toMap().value("Network").toMap().value("Service").toMap()
                  .value(id).toMap().value("__LINK__"),
              "/NetworkServices/" + id);
    // Applied: the live store's setup has it first, and the registry owns it as published.
    EXPECT_EQ(sc->copyServicesOrderFromDynamicStore(), (QStringList{id, "OLD"}));
    ASSERT_NE((*reg)[id], nullptr);
    EXPECT_EQ((*reg)[id]->getFlags(), QXNetService::kPublished);
    // Depth 0 means that each open of the preferences session was matched by a close. A leftover
    // level would keep the lock held.
    EXPECT_EQ(sc->getOpenDepth(), 0);
    EXPECT_TRUE(lockIsFree());

    // Asked again, the same service is found and nothing changes.
    const QVariantMap before = committed();
    EXPECT_EQ(reg->addActiveServiceForDevice("ttyModem", "Other name"), id);
    EXPECT_EQ(committed(), before);
    EXPECT_EQ(reg->findServiceByDeviceName("ttyModem"), (*reg)[id]);
    // operator() searches by device name and operator[] by service id, so both have to reach the
    // same object.
    EXPECT_EQ((*reg)("ttyModem"), (*reg)[id]);
}

TEST_F(QXNetPrefsTest, InactiveServiceIsActivatedCommittedAndRestored)
{
    makeSerialDevice("ttyModem");
    // The second argument stores the service with the __INACTIVE__ mark. The service already
    // exists, so the call only removes the mark, and the name passed in is not used.
    writeServices({{"SVC", modemService("ttyModem", true)}});
    ASSERT_TRUE(reg->updateServices());
    EXPECT_EQ(reg->addActiveServiceForDevice("ttyModem", "ignored"), "SVC");
    EXPECT_FALSE(storedService("SVC").contains("__INACTIVE__"));
    QXNetService* s = (*reg)["SVC"];
    ASSERT_NE(s, nullptr);
    // kActivated records that this process switched on a service it did not create. restore()
    // relies on it to put the mark back, and then clears the flag.
    EXPECT_EQ(s->getFlags(), QXNetService::kActivated);
    EXPECT_EQ(storedService("SVC").value("UserDefinedName"), "Stored modem");
    EXPECT_TRUE(s->restore());
    EXPECT_TRUE(storedService("SVC").contains("__INACTIVE__"));
    EXPECT_EQ(s->getFlags(), 0);
}

TEST_F(QXNetPrefsTest, UnknownOrBadDeviceGivesNoneAndFreesTheLock)
{
    ASSERT_TRUE(reg->updateServices());
    // Besides an absent device, the names cover path separators, an empty string, 200 characters
    // and an embedded NUL. The explicit length 8 keeps the part after the NUL, which would
    // otherwise be cut off to "tty".
    for (const QString& device : {QString("ttyNothere"), QString("../../dev/null"), QString("a/b"), QString(""),
                                  QString(200, u'x'), QString::fromUtf8("tty\0USB0", 8)}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The add call reports failure on stdout and returns a null id. createServiceForDevice(),
        // called directly at the end of the test, lets the exception through instead.
        EXPECT_TRUE(reg->addActiveServiceForDevice(device, "x").isNull());
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("Fatal error: Configure service error: Error create new service. Unsupported interface type"),
                  std::string::npos)
            << out;
        EXPECT_EQ(sc->getOpenDepth(), 0);
        // Checked for each name in turn, so a lock left behind by one failure is caught before the
        // next attempt.
        EXPECT_TRUE(lockIsFree());
    }
    EXPECT_TRUE(committedOrder().isEmpty());
    EXPECT_THROW(reg->createServiceForDevice("ttyNothere"), corvilo::QXException);
}

TEST_F(QXNetPrefsTest, RebuildKeepsObjectsAndFlagsAndBindsInterfaces)
{
    QVariantMap eth{{"UserDefinedName", "Wired"},
                    {"Interface", QVariantMap{{"DeviceName", "eth1"}, {"Type", "Ethernet"}}},
                    {"IPv4", QVariantMap{{"ConfigMethod", "DHCP"}}}};
    writeServices({{"E", eth}, {"P", modemService("ttyModem")}, {"GONE", modemService("ttyX")}});
    InterfaceInfo ppp = makeIf("ppp0", 7, ARPHRD_PPP, IFF_UP | IFF_RUNNING | IFF_POINTOPOINT);
    interfaces->interfaces = {makeIf("lo", 1, ARPHRD_LOOPBACK, IFF_UP | IFF_LOOPBACK), makeIf("eth1", 2, ARPHRD_ETHER), ppp};
    // The modem service is configured for ttyModem, which is not a network interface name. This
    // live entry is what ties service P to ppp0, whereas the wired service is matched by its
    // device name eth1.
    sc->liveStore().setValue("State:/Network/Service/P/PPP", QVariantMap{{"InterfaceName", "ppp0"}});

    QXIterator<QXNetPrefs::ServiceMap>* none = reg->iterator();
    EXPECT_FALSE(none->hasNext());  // never rebuilt
    EXPECT_EQ((*reg)[QString()], nullptr);

    ASSERT_TRUE(reg->updateServices());
    EXPECT_EQ(reg->getServiceCount(), 3);
    QXNetService* e = (*reg)["E"];
    QXNetService* p = (*reg)["P"];
    ASSERT_TRUE(e && p);
    ASSERT_NE(e->getNetInterface(), nullptr);
    EXPECT_STREQ(e->getNetInterface()->getIfName(), "eth1");
    ASSERT_NE(p->getNetInterface(), nullptr);
    auto* pif = dynamic_cast<QXPPPIfNet*>(p->getNetInterface());
    ASSERT_NE(pif, nullptr);
    EXPECT_STREQ(pif->getPPPDeviceName(), "ttyModem");
    // Binding also hands the service's device name and id to the PPP interface object, which can
    // then ask the controller by service id.
    EXPECT_EQ(pif->getServiceID(), "P");
    EXPECT_EQ((*reg)["GONE"]->getNetInterface(), nullptr);

    {
        QXPrefsSession session(sc);
        // P was stored as active already, yet activate() still sets kActivated. The flag lives in
        // the object and not in the preferences, so a rebuild that made new objects would lose it.
        ASSERT_TRUE(p->activate());  // sets a flag that must survive
    }
    ASSERT_TRUE(reg->updateServices());
    // A rebuild reuses the object of an id that stays in the order, so pointers to it remain
    // valid. The pointer to a service that has left the order must not be used again.
    EXPECT_EQ((*reg)["E"], e);
    EXPECT_EQ((*reg)["P"], p);
    EXPECT_EQ(p->getFlags(), QXNetService::kActivated);
    ASSERT_NE(e->getNetInterface(), nullptr);

    // A service that leaves the order leaves the registry.
    writeServices({{"E", eth}, {"P", modemService("ttyModem")}});
    ASSERT_TRUE(reg->updateServices());
    EXPECT_EQ((*reg)["GONE"], nullptr);
    QStringList walked;
    for (auto* it = reg->iterator(); it->hasNext();)
        walked.append(it->next()->getUUID());
    EXPECT_EQ(walked, (QStringList{"E", "P"}));

    // A failed rebuild keeps the old map.
    sc->liveStore().removeValue("Setup:/Network/Global/IPv4");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reg->updateServices());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fatal error: Build services map error"), std::string::npos);
    EXPECT_EQ((*reg)["E"], e);
    EXPECT_EQ((*reg)["P"], p);
    // The services survive a failed rebuild but lose their bindings, so callers have to check
    // getNetInterface() for null even on a service that was bound before.
    EXPECT_EQ(e->getNetInterface(), nullptr);  // the old interfaces are gone
}

TEST_F(QXNetPrefsTest, DeviceTypesByCharacterDeviceAndInterfaceType)
{
    makeSerialDevice("ttyModem");
    // ttyModem is absent from this list, so its type 3 can come only from the character device.
    // enx0 has link type -1 and still counts as Ethernet.
    interfaces->interfaces = {makeIf("eth1", 2, ARPHRD_ETHER), makeIf("wlp2s0", 3, ARPHRD_ETHER), makeIf("enx0", 4, -1),
                              makeIf("fw0", 5, ARPHRD_IEEE1394), makeIf("tun0", 6, ARPHRD_NONE)};
    reg->getIfsContainer()->updateNetworkIfs();
    struct Row {
        const char* device;
        int type;
    } rows[] = {{"ttyModem", 3}, {"eth1", 1}, {"wlp2s0", 1}, {"enx0", 1}, {"fw0", 2}, {"tun0", 0}, {"nothing", 0}};
    for (const Row& r : rows) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(reg->defineServiceInterfaceTypeForDevice(r.device), r.type) << r.device;
        const std::string err = testing::internal::GetCapturedStderr();
        // The warning is expected for tun0 alone, an interface that exists but has an unmapped
        // link type. A name that matches nothing also gives 0, but silently.
        EXPECT_EQ(err.find("Warning. Unknown unterface type") != std::string::npos, std::string(r.device) == "tun0") << err;
    }
    EXPECT_TRUE(QXNetPrefs::isSerialDeviceExists("ttyModem"));
    EXPECT_FALSE(QXNetPrefs::isSerialDeviceExists("eth1"));

    // An Ethernet-like interface gets the Ethernet template.
    auto svc = reg->createServiceForDevice("wlp2s0");
    EXPECT_EQ(svc->getInterfaceType(), QXNetServiceInterfaceEthernet);
    EXPECT_EQ(svc->getDeviceName(), "wlp2s0");
    EXPECT_EQ(svc->getInternalPresentation(), 1);
}

namespace {

class NamingProvider : public QXNetPrefs::QXSCServiceConfiguratorAbstract {
public:
    // The fields are set before the result is returned, so a provider that reports failure has
    // still changed the service.
    bool configure(QXNetService& service) override
    {
        service.setUserDefinedName("Provided");
        service.setDialNumber("*99#");
        return ok;
    }
    bool ok = true;
};

}  // namespace

TEST_F(QXNetPrefsTest, ProviderPathCreatesThenReplacesTheSignedService)
{
    makeSerialDevice("ttyModem");
    ASSERT_TRUE(reg->updateServices());
    NamingProvider provider;
    const QString id = reg->addActiveServiceForDeviceUsingConfProvider("ttyModem", &provider);
    ASSERT_FALSE(id.isEmpty());
    // The signature is kept in the UserDefinedName of the Interface section, apart from the
    // service's own name, which the provider sets to "Provided".
    EXPECT_EQ(storedService(id).value("Interface").toMap().value("UserDefinedName"), "Powered by corvilo");
    EXPECT_EQ(storedService(id).value("PPP").toMap().value("CommRemoteAddress"), "*99#");
    EXPECT_EQ(reg->findServiceBySignature(), (*reg)[id]);

    provider.ok = false;
    testing::internal::CaptureStderr();
    // The second call finds the service from the first and replaces its content under the same id,
    // so the order still has one entry. A failing provider causes only a warning, and the service
    // is published all the same.
    EXPECT_EQ(reg->addActiveServiceForDeviceUsingConfProvider("ttyModem", &provider), id);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning. Connfigure new service failed"), std::string::npos);
    EXPECT_EQ((*reg)[id]->getFlags(), QXNetService::kPublished);
    EXPECT_EQ(committedOrder(), QStringList{id});
    EXPECT_EQ(reg->findServiceByDeviceNameAndUsrDefName("ttyModem", "Provided"), (*reg)[id]);
    // Both the device name and the user-defined name have to match; the right device with another
    // name finds nothing.
    EXPECT_EQ(reg->findServiceByDeviceNameAndUsrDefName("ttyModem", "Other"), nullptr);
}
