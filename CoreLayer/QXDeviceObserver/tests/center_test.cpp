/*
 * Checks how device registrations are matched, delivered and stored, and how snapshots age and
 * refresh, against a hand-written device tree and a clock the test moves. Registering an observer
 * delivers the devices already present at once; plugging and unplugging then reach it
 * synchronously, so a test can compare the log of tagged device names right after the step. The
 * last two tests take a snapshot and a receiver through time by advancing the clock.
 */
#include "QXDeviceNotificationReceiver.h"
#include "ScriptedRegistry.h"

#include <corvilo/error.h>

#include <gtest/gtest.h>

using corvilo::Millis;

namespace {

struct CenterTest : ::testing::Test {
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    corvilo::FakeClock clock;
    QXDeviceNotificationCenter center{registry, clock};
    QStringList log;

    // Writes one log line per delivery, not per device: two devices in one list give "tag: A,B",
    // and an empty list gives "tag: ", which shows that the observer was called with nothing.
    QXDeviceNotificationCenter::Observer observer(const QString& tag)
    {
        return [this, tag](const QXIODeviceList& list) {
            QStringList names;
            for (const auto& d : list)
                names << d->name();
            log << tag + ": " + names.join(',');
        };
    }
    static QVariantMap match(int vendor, int product, const char* cls = "IOUSBDevice")
    {
        return QXDeviceNotificationReceiver::ioRegistryMatchingDictForVendorID(vendor, product, cls);
    }
};

}  // namespace

TEST_F(CenterTest, RegistrationDeliversWhatIsThereAndArmsForLater)
{
    registry->plug(ScriptedRegistry::usb("1-1", 2800, 26369, "Stick"));
    center.addObserver(observer("added"), "DeviceAdded", match(2800, 26369));
    center.addObserver(observer("removed"), "DeviceRemoved", match(2800, 26369));
    // Each registration calls back once even with nothing to report: no device has been removed
    // yet, so the second delivery is an empty list.
    EXPECT_EQ(log, (QStringList{"added: Stick", "removed: "}));
    registry->plug(ScriptedRegistry::usb("1-2", 2800, 26369, "Other"));
    registry->plug(ScriptedRegistry::usb("1-3", 1, 2, "Unwatched"));
    // Only the syspath is used, and it comes from the location alone, so the zero ids do not
    // matter.
    registry->unplug(ScriptedRegistry::usb("1-1", 0, 0).syspath);
    EXPECT_EQ(log, (QStringList{"added: Stick", "removed: ", "added: Other", "removed: Stick"}));
    EXPECT_EQ(QXDeviceNotificationCenter::registrationKey("DeviceAdded", match(2800, 26369)), "DeviceAdded_2800_26369");
    EXPECT_EQ(QXDeviceNotificationCenter::registrationKey("DeviceAdded", QVariantMap{{"idVendor", 5}}),
              "DeviceAdded_5_(null)");
    EXPECT_EQ(QXDeviceNotificationCenter::registrationKey("DeviceRemoved", QString("Stick")), "DeviceRemoved_Stick");
}

TEST_F(CenterTest, SameKeyTwiceDeliversTwiceToTheLaterObserver)
{
    center.addObserver(observer("first"), "DeviceAdded", match(1, 2));
    center.addObserver(observer("second"), "DeviceAdded", match(1, 2));
    log.clear();
    registry->plug(ScriptedRegistry::usb("1-1", 1, 2, "X"));
    // Both registrations have the same key, so the later observer has taken the first one's place,
    // yet both still fire: one plug gives two deliveries.
    EXPECT_EQ(log, (QStringList{"second: X", "second: X"}));
}

TEST_F(CenterTest, NameMatchAndClasses)
{
    QXDeviceFacts pci = ScriptedRegistry::usb("0000:02:00.0", 0x14E4, 0x4344, "Card");
    pci.subsystem = "pci";
    registry->plug(pci);
    // The ids are the card's, but the USB class does not match a device of the pci subsystem.
    center.addObserver(observer("usb"), "DeviceAdded", match(0x14E4, 0x4344));
    center.addObserver(observer("pci"), "DeviceAdded", match(0x14E4, 0x4344, "IOPCIDevice"));
    center.addObserver(observer("name"), "DeviceAdded", QString("Card"));
    EXPECT_EQ(log, (QStringList{"usb: ", "pci: Card", "name: Card"}));
}

// Each bus is walked once, when the first registration that can match on it comes.
TEST_F(CenterTest, BusesAreListedWhenARegistrationNeedsThem)
{
    QXDeviceFacts pci = ScriptedRegistry::usb("0000:02:00.0", 0x14E4, 0x4344, "Card");
    pci.subsystem = "pci";
    registry->plug(pci);
    registry->plug(ScriptedRegistry::usb("1-1", 2800, 26369, "Stick"));
    center.addObserver(observer("usb"), "DeviceAdded", match(2800, 26369));
    center.addObserver(observer("usb2"), "DeviceAdded", match(2800, 1));
    EXPECT_EQ(registry->listed, QStringList{"usb"});
    // Plugged in while only USB was listed: known from its event.
    QXDeviceFacts later = pci;
    later.syspath = "/sys/devices/pci0000:00/0000:03:00.0";
    later.name = "Later";
    registry->plug(later);
    center.addObserver(observer("pci"), "DeviceAdded", match(0x14E4, 0x4344, "IOPCIDevice"));
    EXPECT_EQ(registry->listed, (QStringList{"usb", "pci"}));
    // A name match is not tied to a bus, so the bus not walked yet is listed now; usb and pci are
    // not listed again.
    center.addObserver(observer("name"), "DeviceAdded", QString("Stick"));
    EXPECT_EQ(registry->listed, (QStringList{"usb", "pci", "pcmcia"}));
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0], "usb: Stick");
    EXPECT_EQ(log[1], "usb2: ");
    // Both orders pass because the scripted tree keeps its devices in a QHash, which has no fixed
    // order. Later appears once although both its event and the walk of the bus report it.
    EXPECT_TRUE(log[2] == "pci: Card,Later" || log[2] == "pci: Later,Card") << log[2].toStdString();
    EXPECT_EQ(log[3], "name: Stick");
}

TEST_F(CenterTest, NameMatchOfOlderBuses)
{
    QXDeviceFacts pci = ScriptedRegistry::usb("0000:03:00.0", 0x1931, 0x000C, "Korvane");
    pci.subsystem = "pci";
    registry->plug(pci);
    auto byName = [](const char* name) {
        return QVariantMap{{"IOProviderClass", "IOPCIDevice"}, {"IONameMatch", name}};
    };
    // The name holds the ids in hex without leading zeros: pci1931,c is vendor 0x1931, product
    // 0x000C. A different product, another bus prefix or a missing product part matches nothing,
    // and none of them throws.
    center.addObserver(observer("hit"), "DeviceAdded", byName("pci1931,c"));
    center.addObserver(observer("otherProduct"), "DeviceAdded", byName("pci1931,d"));
    center.addObserver(observer("otherBus"), "DeviceAdded", byName("pccard1931,c"));
    center.addObserver(observer("garbage"), "DeviceAdded", byName("pci1931"));
    EXPECT_EQ(log, (QStringList{"hit: Korvane", "otherProduct: ", "otherBus: ", "garbage: "}));
}

TEST_F(CenterTest, BadRegistrationsThrowAndStoreNothing)
{
    EXPECT_THROW(center.addObserver(observer("x"), "DeviceAdded", QVariant()), corvilo::QXException);
    EXPECT_THROW(center.addObserver(observer("x"), "DeviceAdded", QVariant(42)), corvilo::QXException);
    EXPECT_THROW(center.addObserver(observer("x"), "DeviceChanged", match(1, 2)), corvilo::QXException);
    // These are the ids of the last refused registration, so one that was stored before its throw
    // would log here.
    registry->plug(ScriptedRegistry::usb("1-1", 1, 2, "X"));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(CenterTest, SnapshotsFillPortsLaterAndAgeForward)
{
    QXDeviceFacts f = ScriptedRegistry::usb("1-1", 1, 2, "X");
    registry->plug(f);
    const auto io = QXIODevice::deviceWithServiceEntry(registry, clock, f.syspath);
    EXPECT_TRUE(io->isMissingSerialAndEthernetInterfaces());
    ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}});
    f.driverDiskName = "sr0";
    // This sends no event, so the snapshot learns of the port and the disk only at its next
    // updateFromIORegistry.
    registry->update(f);
    clock.advance(Millis(2500));
    io->updateFromIORegistry();
    EXPECT_EQ(io->portPaths(), QStringList{"/dev/ttyUSB0"});
    EXPECT_TRUE(io->hasDriverVolume());
    EXPECT_DOUBLE_EQ(io->timeIntervalSinceItWasAdded(), 2.5);
    // Gone from the tree: the ports stay, the driver disk goes.
    registry->unplug(f.syspath);
    io->updateFromIORegistry();
    EXPECT_EQ(io->portPaths(), QStringList{"/dev/ttyUSB0"});
    EXPECT_FALSE(io->hasDriverVolume());
    // The facts in f still name the disk sr0 while io no longer has one, yet the two compare
    // equal.
    EXPECT_TRUE(io->isEqual(*QXIODevice::deviceWithFacts(registry, clock, f)));
}

TEST_F(CenterTest, AReceiverWithoutHandlingLogsAndGoesOn)
{
    QXDeviceNotificationReceiver receiver(center);
    receiver.setDeviceHandlingTimeout(3.0);
    receiver.listenForNotificationsForVendorID(1, 2);
    registry->plug(ScriptedRegistry::usb("1-1", 1, 2, "X"));
    EXPECT_TRUE(receiver.isExamining());
    clock.advance(Millis(3000));   // every pass: the base refuses to handle, logged
    // At exactly 3.0 s the device still counts as unhandled; at 4.0 s, past the timeout, the
    // receiver stops waiting for it and reports all devices as handled.
    EXPECT_FALSE(receiver.hasHandledAllDevices());
    clock.advance(Millis(1000));   // timed out
    EXPECT_TRUE(receiver.hasHandledAllDevices());
}
