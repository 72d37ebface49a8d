/*
 * Checks the device model without hardware: how a device takes its ports from an I/O snapshot,
 * answers questions about them, compares itself with others and survives storage. The fixture
 * turns scripted facts into a snapshot and builds database entries on demand. A device must be
 * given its entry before couldClassifyPortsFromIODevice(), which matches the entry's patterns
 * against the snapshot and fills the interface list that the later queries read.
 */
#include "QXDevice.h"
#include "ScriptedRegistry.h"

#include <corvilo/error.h>
#include <corvilo/plist.h>

#include <gtest/gtest.h>

namespace {

struct DeviceFixture : ::testing::Test {
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    corvilo::FakeClock clock;

    QXIODevicePtr snapshot(const QXDeviceFacts& f) { return QXIODevice::deviceWithFacts(registry, clock, f); }

    // Pattern i and capability string i belong together and share the suffix Port-i, so {"0", "2"}
    // with {"A", "B"} gives 0 with A under Port-0 and 2 with B under Port-1. If caps is shorter,
    // value(i) yields an empty string instead of reading past the end.
    static QXDeviceDatabaseEntryPtr entry(const QString& strategy, const QStringList& patterns,
                                          const QStringList& caps)
    {
        auto db = QXDeviceDatabase::create();
        auto e = QXDeviceDatabaseEntry::entryWithTessaroID(1);
        if (!strategy.isEmpty())
            e->setObject(strategy, qxdb::PortIdentificationStrategy);
        for (int i = 0; i < patterns.size(); ++i) {
            e->setObject(patterns[i], QStringLiteral("DeviceDatabase.Pattern.Port-%1").arg(i));
            e->setObject(caps.value(i), QStringLiteral("DeviceDatabase.Capabilities.Port-%1").arg(i));
        }
        db->addEntry(e);
        // The caller receives only the entry; this extra owner keeps the database alive after the
        // local pointer is gone, up to the end of the process.
        keep.push_back(db);
        return e;
    }
    static inline std::vector<std::shared_ptr<QXDeviceDatabase>> keep;
};

// The cast is unchecked and relies on serialPorts() holding nothing but QXSerialInterface objects.
QStringList paths(const QXDevice& d)
{
    QStringList out;
    for (const auto& p : d.serialPorts())
        out.append(static_cast<const QXSerialInterface&>(*p).path());
    return out;
}

}  // namespace

TEST(DeviceInterfaces, SerialPathsAndNames)
{
    // A path needs the /dev/ prefix and a name after it: the first one fails on the prefix, the
    // second has the prefix but nothing left for name().
    EXPECT_THROW(QXSerialInterface({}, "/tmp/ttyUSB0"), corvilo::QXException);
    EXPECT_THROW(QXSerialInterface({}, "/dev/"), corvilo::QXException);
    QXSerialInterface port({"SMS"}, "/dev/ttyUSB2");
    EXPECT_EQ(port.name(), "ttyUSB2");
    EXPECT_TRUE(port.hasCapability("SMS"));
    EXPECT_TRUE(port.hasCapability(qxif::IsSerial));
    EXPECT_TRUE(port.isEqual(QXSerialInterface({"SMS"}, "/dev/ttyUSB2")));
    EXPECT_FALSE(port.isEqual(QXSerialInterface({"SMS"}, "/dev/ttyUSB1")));
    QXEthernetInterface net({"DataTransport"}, "wwan0");
    EXPECT_FALSE(port.isEqual(net));
    EXPECT_EQ(net.name(), "wwan0");
    EXPECT_TRUE(net.hasCapability(qxif::IsEthernet));
    // A plain interface has no path to take a name from, so it uses its capabilities, sorted to
    // make the result independent of set order.
    EXPECT_EQ(QXInterface({"b", "a"}).name(), "a, b");
}

TEST_F(DeviceFixture, ClassificationStrategies)
{
    QXDeviceFacts f = ScriptedRegistry::usb("1-1", 0x0AF0, 0x6600);
    ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}, {"ttyHSModem1", 1}, {"ttyUSB2", 3}});
    const auto io = snapshot(f);
    struct Case {
        const char* strategy;
        QStringList patterns;
        bool ok;
        QStringList paths;
    };
    // Interface numbers 0, 1 and 3 sit at positions 0, 1 and 2, so the two number strategies can't
    // pass for each other: "2" finds ttyUSB2 by position and nothing by interface. One pattern
    // without a port, or one that isn't a number, fails the attempt. Resulting paths follow
    // pattern order, not port order.
    const Case cases[] = {
        // Contained anywhere, first in port order wins; several patterns may pick one path.
        {"ByFileEnding", {"Modem", "USB"}, true, {"/dev/ttyHSModem1", "/dev/ttyUSB0"}},
        {"ByFileEnding", {"USB", "USB"}, true, {"/dev/ttyUSB0", "/dev/ttyUSB0"}},
        {"ByFileEnding", {"ACM"}, false, {}},
        {"ByPortNumber", {"2", "0"}, true, {"/dev/ttyUSB2", "/dev/ttyUSB0"}},
        {"ByPortNumber", {"3"}, false, {}},
        {"ByPortNumber", {"x"}, false, {}},
        {"ByInterfaceNumber", {"3", "0"}, true, {"/dev/ttyUSB2", "/dev/ttyUSB0"}},
        {"ByInterfaceNumber", {"2"}, false, {}},
        {"", {"0"}, true, {}},   // no strategy: nothing to classify
    };
    for (const Case& c : cases) {
        QXUSBDevice d;
        d.setDatabaseEntry(entry(c.strategy, c.patterns, QStringList(c.patterns.size(), "SMS, NetworkQuery")));
        EXPECT_EQ(d.couldClassifyPortsFromIODevice(*io), c.ok) << c.strategy << c.patterns.join(",").toStdString();
        if (c.ok) {
            EXPECT_EQ(paths(d), c.paths) << c.strategy;
        }
    }
    // An unknown strategy is an error in the database and throws, whereas false means that the
    // ports at hand don't fit the patterns.
    QXUSBDevice bad;
    bad.setDatabaseEntry(entry("ByMagic", {"0"}, {"SMS"}));
    EXPECT_THROW(bad.couldClassifyPortsFromIODevice(*io), corvilo::QXException);
}

TEST_F(DeviceFixture, ClassifiedPortsCapabilitiesAndEthernet)
{
    QXDeviceFacts f = ScriptedRegistry::usb("1-1", 0x0AF0, 0x6600);
    ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}, {"ttyUSB1", 2}});
    f.ethernetInterfaceName = "wwan0";
    const auto io = snapshot(f);
    QXUSBDevice d;
    // Each capability string is a comma-separated list. The ALL_CORE_PROCEDURE_CAPABILITIES token
    // stands for a whole set, which is why NetworkQuery is found on ttyUSB1 below without being
    // written here.
    d.setDatabaseEntry(entry("ByInterfaceNumber", {"0", "2"}, {"DataTransport, ConnectInit", "ALL_CORE_PROCEDURE_CAPABILITIES, SMS"}));
    ASSERT_TRUE(d.couldClassifyPortsFromIODevice(*io));
    ASSERT_EQ(d.interfaces().size(), 3);
    EXPECT_EQ(d.deviceName(), "ttyUSB0");
    EXPECT_EQ(d.getDevicePath(), "/dev/ttyUSB0");
    EXPECT_EQ(d.getMessageDevicePath(), "/dev/ttyUSB1");
    EXPECT_EQ(d.portWithCapability("NetworkQuery")->name(), "ttyUSB1");
    EXPECT_EQ(d.portWithCapability("NoSuchCapability"), nullptr);
    EXPECT_EQ(d.ethernetInterfaceName(), "wwan0");
    EXPECT_TRUE(d.ethernetInterfaces().first()->hasCapability("DataTransport"));
    // A match needs every listed capability: ttyUSB0 has both, wwan0 only DataTransport. Matching
    // on either would give at least 2. An empty list demands nothing and keeps all three.
    EXPECT_EQ(QXDevice::filterInterfaces(d.interfaces(), QStringList{"DataTransport", "ConnectInit"}).size(), 1);
    EXPECT_EQ(QXDevice::filterInterfaces(d.interfaces(), QStringList{}).size(), 3);
    EXPECT_EQ(d.getMessageDeviceFamily(), "ardeno");
    EXPECT_EQ(d.getMessageDeviceType(), 2);

    // Each attempt starts from an empty list: a failed one leaves nothing for the next.
    QXDeviceFacts fewer = f;
    // The three lists run in parallel, entry i describing one port, so they are shortened
    // together. Without interface 2 the second pattern finds no port.
    fewer.ports = {"ttyUSB0"};
    fewer.portPaths = {"/dev/ttyUSB0"};
    fewer.portInterfaces = {0};
    EXPECT_FALSE(d.couldClassifyPortsFromIODevice(*snapshot(fewer)));
    ASSERT_TRUE(d.couldClassifyPortsFromIODevice(*io));
    EXPECT_EQ(d.interfaces().size(), 3);
}

TEST_F(DeviceFixture, NoSmsPortMeansNoMessagePath)
{
    QXUSBDevice d;
    d.addInterface(QXSerialInterface::portWithCapabilities({"DataTransport"}, "/dev/ttyACM0"));
    // There is no fallback to another port: a caller must be ready for an empty path even if the
    // device has a serial port and a name.
    EXPECT_TRUE(d.getMessageDevicePath().isEmpty());
    EXPECT_EQ(d.deviceName(), "ttyACM0");
}

TEST_F(DeviceFixture, EqualityIsTheUuidObject)
{
    QXDeviceFacts f = ScriptedRegistry::usb("2-1.4", 0x0FCE, 0xD0B2);
    ScriptedRegistry::addPorts(f, {{"ttyACM0", 1}});
    QXUSBDevice a, b;
    EXPECT_TRUE(a.couldInitializeFromIODevice(*snapshot(f)));
    b.couldInitializeFromIODevice(*snapshot(f));
    a.setTessaroID(5106);
    b.setTessaroID(5106);
    // The strings match, yet isEqual() is false below, because it compares the UUID object itself
    // and b made its own from the same facts.
    EXPECT_EQ(*a.getUUID(), *b.getUUID());
    EXPECT_FALSE(a.isEqual(b));   // two snapshots of one port
    const auto copy = std::static_pointer_cast<QXUSBDevice>(a.copy());
    EXPECT_TRUE(a.isEqual(*copy));
    EXPECT_TRUE(copy->isEqual(a));
    EXPECT_EQ(a.hash(), copy->hash());
    EXPECT_EQ(copy->vendorID(), 0x0FCE);
    // A plain device is not of the USB class.
    QXDevice plain;
    plain.setTessaroID(5106);
    plain.setUUID(a.getUUID());
    // Equality isn't symmetric across classes: a plain device accepts a USB one but not the
    // reverse, so it matters which side makes the call.
    EXPECT_TRUE(plain.isEqual(a));
    EXPECT_FALSE(a.isEqual(plain));
    // Model numbers 0 and -1 are both missing; such devices equal nothing.
    for (int missing : {0, -1}) {
        QXUSBDevice m;
        m.setTessaroID(missing);
        m.setUUID(a.getUUID());
        EXPECT_TRUE(m.isMissingTessaroID());
        EXPECT_FALSE(m.isEqual(m));
    }
    // No port path: initialisation says not yet.
    QXUSBDevice empty;
    EXPECT_FALSE(empty.couldInitializeFromIODevice(*snapshot(ScriptedRegistry::usb("2-2", 1, 2))));
    EXPECT_TRUE(empty.isAvailable());
}

TEST_F(DeviceFixture, ArchiveKeepsValuesNotIdentity)
{
    QXDeviceFacts f = ScriptedRegistry::usb("3-1", 0x12D1, 0x1426, "E220");
    ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}, {"ttyUSB1", 1}});
    f.ethernetInterfaceName = "wwan1";
    QXUSBDevice d;
    d.couldInitializeFromIODevice(*snapshot(f));
    d.setTessaroID(15362);
    d.setDatabaseEntry(entry("ByInterfaceNumber", {"0", "1"}, {"DataTransport", "SMS, NetworkQuery"}));
    ASSERT_TRUE(d.couldClassifyPortsFromIODevice(*snapshot(f)));

    // Through the property-list form, as it is stored.
    const auto parsed = corvilo::plist::parse(corvilo::plist::toXml(d.archive()));
    ASSERT_TRUE(parsed);
    const auto back = std::dynamic_pointer_cast<QXUSBDevice>(QXDevice::unarchive(parsed->toMap()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tessaroID(), 15362);
    EXPECT_EQ(back->productName(), "E220");
    EXPECT_EQ(back->vendorName(), "Maker");
    EXPECT_EQ(back->vendorID(), 0x12D1);
    EXPECT_EQ(back->productID(), 0x1426);
    EXPECT_TRUE(back->isAvailable());
    EXPECT_EQ(*back->getUUID(), "3-1");
    ASSERT_EQ(back->interfaces().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(back->interfaces()[i]->isEqual(*d.interfaces()[i])) << i;
    // The entry isn't part of the archive, so code that needs it must set it again. The UUID text
    // does return, but as a new object, hence the inequality below.
    EXPECT_EQ(back->databaseEntry(), nullptr);
    EXPECT_FALSE(back->isEqual(d));

    // Malformed archives give nothing.
    QVariantMap broken = d.archive();
    // A serial interface refuses a path outside /dev/ by throwing; unarchive() must turn that into
    // a null result instead of letting the exception out.
    broken.insert("_interfaces", QVariantList{QVariantMap{{"$class", "QXSerialInterface"}, {"_capabilities", QVariantList{}}, {"_path", "/tmp/x"}}});
    EXPECT_EQ(QXDevice::unarchive(broken), nullptr);
    broken = d.archive();
    broken.remove("$version");
    EXPECT_EQ(QXDevice::unarchive(broken), nullptr);
    EXPECT_EQ(QXDevice::unarchive({}), nullptr);
}
