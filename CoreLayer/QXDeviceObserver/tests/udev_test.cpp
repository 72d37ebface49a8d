// The detection pipeline over udev, with fake modems in a umockdev test bed (the test runs under
// the umockdev preload; each case is its own process with its own test bed).
#include "FakeGsmKit.h"
#include "QXDeviceMonitor.h"
#include "QXDeviceObserver.h"
#include "QXZTESerialPortsEnabler.h"
#include "Recorder.h"
#include "RecordingRunner.h"
#include "SimKit.h"

#include <modemsim/fixture.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <testsupport/testbed.h>

using corvilo::Millis;

namespace {

using testsupport::Testbed;

struct UdevTest : ::testing::Test {
    // QCoreApplication keeps references to argc and argv, so they are members declared ahead of
    // app and live longer than it does.
    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app{argc, argv};
    // Members are destroyed from the last to the first: the monitor goes before the delegate,
    // runner, kit and center it was given, and the center before its registry, clock and test bed.
    std::unique_ptr<Testbed> bed;
    corvilo::FakeClock clock;
    std::shared_ptr<QXDeviceRegistry> registry;
    std::unique_ptr<QXDeviceNotificationCenter> center;
    FakeGsmKit kit;
    RecordingRunner runner;
    Recorder rec;
    std::unique_ptr<QXDeviceMonitor> monitor;

    void SetUp() override
    {
        // Without the preload the registry would read the machine's real devices. GTEST_FAIL
        // leaves SetUp, and the test body is then skipped, so the pointers that stay empty are not
        // used there.
        if (!qgetenv("LD_PRELOAD").contains("libumockdev-preload"))
            GTEST_FAIL() << "needs the umockdev preload: run it through ctest";
        bed = std::make_unique<Testbed>();
        // The registry comes after the test bed, so that it finds the fake device tree and not the
        // real one.
        registry = QXDeviceRegistry::udev();
        center = std::make_unique<QXDeviceNotificationCenter>(registry, clock);
    }
    void TearDown() override { kit.joinAll(); }
    void makeMonitor()
    {
        // Leaves the monitor unstarted, so a test can still plug sticks or set rules before it
        // calls start.
        QXDeviceMonitor::Options options;
        options.runner = &runner;
        monitor = std::make_unique<QXDeviceMonitor>(*center, &kit, std::move(options));
        monitor->setDelegate(&rec);
    }
    // Lets udev events arrive until the condition holds.
    bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        // Two kinds of time are at work: udev events come in real time and are pumped here, while
        // the monitor's timing runs on the fake clock, which stands still meanwhile. A test
        // therefore first waits for a stick to be pending and then advances the clock to have it
        // identified.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return done();
    }
    // An Ardeno white-box stick (model 5083): modem on interface 0, application port on 2.
    QString plugArdeno(const QString& location, int firstTty = 0)
    {
        // Interface i gets the name ttyUSB(firstTty + i): with firstTty 3 the modem is ttyUSB3 and
        // the application port ttyUSB5. A second stick needs another start so that the names don't
        // clash.
        const QString usb = bed->addUsb(location, "0af0", "6600", "Ardeno Stick");
        for (int i = 0; i < 3; ++i)
            bed->addTty(usb, i, QStringLiteral("ttyUSB%1").arg(firstTty + i));
        return usb;
    }
};

}  // namespace

TEST_F(UdevTest, SnapshotOrdersPortsByInterfaceNumber)
{
    const QString usb = bed->addUsb("2-1.3", "12d1", "1003", "HUAWEI Mobile");
    bed->addTty(usb, 2, "ttyUSB0");   // kernel names in another order than the interfaces
    bed->addTty(usb, 0, "ttyUSB2");
    bed->addTty(usb, 1, "ttyUSB1");
    bed->addNet(usb, 4, "wwan0");
    bed->addCdrom(usb, 5, "sr0");
    const QXDeviceFacts f = registry->readFacts(usb);
    ASSERT_TRUE(f.present);
    EXPECT_EQ(f.subsystem, "usb");
    EXPECT_EQ(f.vendorID, 0x12D1);
    EXPECT_EQ(f.productID, 0x1003);
    EXPECT_EQ(f.name, "HUAWEI Mobile");
    EXPECT_EQ(f.vendor, "Maker");
    EXPECT_EQ(f.location, "2-1.3");
    // Sorted by interface, 0, 1, 2, which gives ttyUSB2, ttyUSB1, ttyUSB0; sorting by name would
    // turn this round. Names, paths and interface numbers are parallel lists: one index stands for
    // one port in all three.
    EXPECT_EQ(f.ports, (QStringList{"ttyUSB2", "ttyUSB1", "ttyUSB0"}));
    EXPECT_EQ(f.portPaths, (QStringList{"/dev/ttyUSB2", "/dev/ttyUSB1", "/dev/ttyUSB0"}));
    EXPECT_EQ(f.portInterfaces, (QList<int>{0, 1, 2}));
    EXPECT_EQ(f.ethernetInterfaceName, "wwan0");
    EXPECT_EQ(f.driverDiskName, "sr0");
    EXPECT_TRUE(registry->presentDevices().contains(usb));
    const QXDeviceFacts idsOnly = registry->readFacts(usb, false);   // what matching needs
    EXPECT_EQ(idsOnly.productID, 0x1003);
    EXPECT_TRUE(idsOnly.ports.isEmpty());
    // An unknown path gives facts with present false, not an error.
    EXPECT_FALSE(registry->readFacts(usb + "/nothing").present);
    EXPECT_FALSE(registry->dump(usb).isEmpty());
}

TEST_F(UdevTest, PciCardsAreMatchedByTheirClass)
{
    const QString card = bed->add("pci", "0000:02:00.0", {}, {"vendor", "0x14e4", "device", "0x4344"}, {"PCI_ID", "14E4:4344"});
    bed->add("tty", "ttyS4", card, {"dev", "4:68"}, {"DEVNAME", "/dev/ttyS4"});
    QStringList log;
    // Returns a handler for one observer. tag is captured by value because the parameter is gone
    // when the handler runs; log is a local of the test and may be held by reference.
    const auto record = [&](const QString& tag) {
        return [&log, tag](const QXIODeviceList& list) {
            for (const auto& d : list)
                log << tag + " " + d->ports().join(',');
        };
    };
    // Both rules carry the same two ids and differ in the device class alone, so the card may
    // match just the second. It is already there, and addObserver reports it without an event loop
    // having run.
    center->addObserver(record("usb"), "DeviceAdded", QXDeviceNotificationReceiver::ioRegistryMatchingDictForVendorID(0x14E4, 0x4344));
    center->addObserver(record("pci"), "DeviceAdded",
                        QXDeviceNotificationReceiver::ioRegistryMatchingDictForVendorID(0x14E4, 0x4344, "IOPCIDevice"));
    EXPECT_EQ(log, QStringList{"pci ttyS4"});
}

TEST_F(UdevTest, PluggedSticksAreIdentifiedAndUnpluggedOnesReported)
{
    plugArdeno("1-1");   // already there: found by the first enumeration
    makeMonitor();
    monitor->start();
    // start finds the stick but merely lists it as pending; identifying it is left to the clock
    // step a second later.
    EXPECT_EQ(monitor->pendingDevices().size(), 1);
    clock.advance(Millis(1000));
    ASSERT_EQ(rec.available.size(), 1);
    EXPECT_EQ(*rec.available.first()->getUUID(), "1-1");

    const QString second = plugArdeno("1-2", 3);   // arrives through the udev monitor
    ASSERT_TRUE(waitFor([&] { return monitor->pendingDevices().size() == 1; }));
    clock.advance(Millis(1000));
    ASSERT_EQ(rec.available.size(), 2);
    const auto& d = *rec.available.last();
    EXPECT_EQ(d.tessaroID(), 5083);
    // The second stick's names start at 3: data goes over interface 0, ttyUSB3, while queries and
    // SMS go over interface 2, ttyUSB5.
    EXPECT_EQ(d.portWithCapability("DataTransport")->path(), "/dev/ttyUSB3");
    EXPECT_EQ(d.portWithCapability("NetworkQuery")->path(), "/dev/ttyUSB5");
    EXPECT_EQ(d.portWithCapability("SMS")->name(), "ttyUSB5");

    bed->unplug(second);
    ASSERT_TRUE(waitFor([&] { return rec.missing.size() == 1; }));
    // The object reported missing is the very one reported available, so a listener can compare
    // pointers.
    EXPECT_EQ(rec.missing.first(), rec.available.last());
    EXPECT_FALSE(rec.missing.first()->isAvailable());
    EXPECT_EQ(monitor->identifiedDevices().size(), 1);
}

TEST_F(UdevTest, ModelZeroIsIdentifiedOnItsSecondPort)
{
    modemsim::Sim sim;
    ASSERT_TRUE(sim.startJson(kSecondPortAnswersScenario)) << sim.error();
    // The two detected names lead to different simulator ports, and it is the modem behind ttyUSB1
    // that answers. The calls checked below show ttyUSB0 being asked first.
    kit.mapPort("ttyUSB0", QString::fromStdString(sim.path("diag")));
    kit.mapPort("ttyUSB1", QString::fromStdString(sim.path("modem")));
    kit.addModel("E220", 5084);
    makeMonitor();
    monitor->start();
    const QString usb = bed->addUsb("3-1", "12d1", "1003", "HUAWEI Mobile");
    bed->addTty(usb, 0, "ttyUSB0");
    bed->addTty(usb, 1, "ttyUSB1");
    ASSERT_TRUE(waitFor([&] { return !monitor->pendingDevices().isEmpty(); }));
    clock.advance(Millis(1000));
    EXPECT_EQ(kit.calls(), (QStringList{"identify ttyUSB0", "identify ttyUSB1"}));
    ASSERT_EQ(rec.available.size(), 1);
    EXPECT_EQ(rec.available.first()->tessaroID(), 5084);
    // The answer on the second port settles the model; the data connection still belongs to the
    // first.
    EXPECT_EQ(portSummary(*rec.available.first()).first(), "ttyUSB0: ConnectInit DataTransport");
}

TEST_F(UdevTest, PortsFiveSecondsLateAreWaitedForAndPendingUnplugIsSilent)
{
    makeMonitor();
    monitor->start();
    const QString usb = bed->addUsb("1-4", "0af0", "6600", "Ardeno Stick");
    ASSERT_TRUE(waitFor([&] { return monitor->pendingDevices().size() == 1; }));
    // Without ports the stick stays pending through these five seconds, and the delegate hears of
    // nothing but the start.
    clock.advance(Millis(5000));
    EXPECT_EQ(rec.events, QStringList{"started"});
    // Interfaces 0 and 2 are enough for this model; number 1 is not waited for.
    bed->addTty(usb, 0, "ttyUSB0");
    bed->addTty(usb, 2, "ttyUSB1");
    clock.advance(Millis(1000));
    EXPECT_EQ(rec.events, (QStringList{"started", "identifying Ardeno Stick", "available 5083"}));

    const QString pending = bed->addUsb("1-5", "0af0", "6600", "Second");
    ASSERT_TRUE(waitFor([&] { return monitor->pendingDevices().size() == 1; }));
    bed->unplug(pending);
    ASSERT_TRUE(waitFor([&] { return monitor->pendingDevices().isEmpty(); }));
    // The stick was never reported available, so its going is not reported either; the long step
    // would bring out an entry left behind.
    clock.advance(Millis(40000));
    EXPECT_TRUE(rec.missing.isEmpty());
    EXPECT_TRUE(rec.refused.isEmpty());
}

TEST_F(UdevTest, AllowedDeviceRulesRefuseOthers)
{
    makeMonitor();
    // 2800 is 0x0AF0, the Ardeno vendor, so the Halvik stick falls outside the rule.
    monitor->setAllowedDevicesRules({QVariantMap{{"VendorID", 2800}}});
    monitor->start();
    const QString halvik = bed->addUsb("1-6", "0fce", "d0b2", "Halvik");   // model 5106
    bed->addTty(halvik, 1, "ttyACM0");
    bed->addTty(halvik, 3, "ttyACM1");
    plugArdeno("1-7");
    ASSERT_TRUE(waitFor([&] { return monitor->pendingDevices().size() == 2; }));
    clock.advance(Millis(2000));
    ASSERT_EQ(rec.available.size(), 1);
    EXPECT_EQ(rec.available.first()->vendorID(), 0x0AF0);
    // The refused stick is handed to the delegate with its model number, not silently dropped.
    ASSERT_EQ(rec.refused.size(), 1);
    EXPECT_EQ(rec.refused.first()->tessaroID(), 5106);
}

TEST_F(UdevTest, StorageModeStickGetsItsEjectCommand)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The devices come from the test bed, but the mount table and the tools are looked up under
    // this root, so it is set before the enabler works.
    qputenv("CORVILO_ROOT", root.path().toUtf8());
    QDir().mkpath(root.path() + "/proc/self");
    QFile mounts(root.path() + "/proc/self/mountinfo");
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.write("61 25 11:0 / /media/u/ZTEMODEM ro - iso9660 /dev/sr0 ro\n");
    // Closing writes out what QFile still holds in its buffer; before that the enabler could read
    // an empty table.
    mounts.close();

    QXZTESerialPortsEnabler enabler(*center, runner);
    enabler.startEnableSerialPortsForZTEDevices();
    const QString zte = bed->addUsb("1-8", "19d2", "2000", "ZTE CD");
    bed->addCdrom(zte, 0, "sr0");
    // With nothing waiting the enabler counts as done, so a false here tells that the stick has
    // arrived.
    ASSERT_TRUE(waitFor([&] { return !enabler.hasHandledAllDevices(); }));
    clock.advance(Millis(1000));
    EXPECT_EQ(runner.runs, (QStringList{root.path() + "/usr/bin/umount --force -- /media/u/ZTEMODEM",
                                        root.path() + "/usr/bin/eject -- /dev/sr0"}));
    // The stick comes back at the same port as a modem with another product id: an ordinary
    // arrival for the monitor.
    makeMonitor();
    monitor->start();
    bed->unplug(zte);
    ASSERT_TRUE(waitFor([&] { return enabler.hasHandledAllDevices(); }));
    const QString modem = bed->addUsb("1-8", "19d2", "0055", "ZTE Modem");   // model 5143
    bed->addTty(modem, 2, "ttyUSB2");
    bed->addTty(modem, 4, "ttyUSB4");
    ASSERT_TRUE(waitFor([&] { return monitor->pendingDevices().size() == 1; }));
    clock.advance(Millis(1000));
    ASSERT_EQ(rec.available.size(), 1);
    EXPECT_EQ(rec.available.first()->tessaroID(), 5143);
    EXPECT_EQ(rec.available.first()->portWithCapability("DataTransport")->name(), "ttyUSB2");
    EXPECT_EQ(runner.runs.size(), 2);   // the modem itself has no disk to eject
    qunsetenv("CORVILO_ROOT");
}

TEST_F(UdevTest, FacadeRunsTheKitOnTheDetectedPort)
{
    // The real kit; the stick's application port (interface 2, ttyUSB2) is the simulator's modem.
    SimKit real;
    ASSERT_TRUE(real.start("hsdpa-stick.json", "ttyUSB2")) << real.sim.error();
    // The queue and the monitor share the fixture's clock, so one advance moves both.
    QXPrioQueue queue(clock);
    // These are plain pointers: center, kit, queue and clock stay owned by the test and have to
    // outlive the facade, hence its declaration after them.
    QXDeviceObserver::Dependencies deps;
    deps.center = center.get();
    deps.kit = real.kit.get();
    deps.queue = &queue;
    deps.clock = &clock;
    QXDeviceObserver facade(std::move(deps));
    // Each callback leaves one text in a single list, so comparing that list checks order, repeats
    // and errors together.
    struct Delegate : QXDeviceObserverEventCallbacks {
        void noteDeviceBecameAvailable(const QXUSBDevicePtr& d) override { events << "available " + d->productName(); }
        void noteDeviceBecameMissing(const QXUSBDevicePtr& d) override { events << "missing " + d->productName(); }
        void noteDeviceDidRecognize(const QXUSBDevicePtr&) override { events << "recognized"; }
        void noteDeviceRecognitionError(int e) override { events << QStringLiteral("error %1").arg(e); }
        void noteNetworkInfoDidUpdate(const QVariantMap& info, const QXUSBDevicePtr&) override
        {
            events << "netinfo " + info.value("OperatorID").toString();
        }
        QStringList events;
    } delegate;
    facade.setDelegate(&delegate);
    facade.start();
    const QString usb = plugArdeno("1-1");
    ASSERT_TRUE(waitFor([&] { return facade.deviceMonitor().pendingDevices().size() == 1; }));
    clock.advance(Millis(1000));
    ASSERT_EQ(facade.deviceCount(), 1);
    EXPECT_EQ(facade.device(0)->portWithCapability("NetworkQuery")->name(), "ttyUSB2");
    facade.setDefaultDevice(0);
    facade.devicesChanged();
    // The kit talks to the simulator in real time, so the limit is raised to 30 seconds and the
    // fake clock is not moved.
    ASSERT_TRUE(waitFor([&] { return delegate.events.contains("netinfo 26202"); }, 30000))
        << delegate.events.join(", ").toStdString();
    EXPECT_EQ(delegate.events, (QStringList{"available Ardeno Stick", "recognized", "netinfo 26202"}));
    // A full ground init reached the modem behind the detected port.
    for (const char* command : {"ATE1;V1", "AT&F", "AT+CMEE=1", "AT+CPIN?", "AT+CFUN=1", "AT+CREG?", "AT+COPS?"})
        EXPECT_GE(real.received(command), 1) << command;
    // The stick being unplugged is also the default device, and the facade must still drop it from
    // its list.
    bed->unplug(usb);
    ASSERT_TRUE(waitFor([&] { return delegate.events.contains("missing Ardeno Stick"); }));
    EXPECT_EQ(facade.deviceCount(), 0);
}
