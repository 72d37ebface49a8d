/*
 * Drives the device monitor from plug to report on a fake clock. The scripted registry supplies
 * arrivals, updates and removals, each second of the clock lets the monitor examine what is
 * pending, and the recorder notes the callbacks whose order the tests compare. A pending device
 * ends up reported as available, refused, or dropped because it was unplugged. The tests cover
 * what decides between these: device table, AT identification through the fake kit, database,
 * rules and time-out. make() must run before the monitor is used, because options are taken at
 * construction.
 */
#include "FakeGsmKit.h"
#include "QXDeviceMonitor.h"
#include "Recorder.h"
#include "RecordingRunner.h"
#include "ScriptedRegistry.h"

#include <modemsim/fixture.h>

#include <corvilo/error.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using corvilo::Millis;

namespace {

struct MonitorTest : ::testing::Test {
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    corvilo::FakeClock clock;
    QXDeviceNotificationCenter center{registry, clock};
    FakeGsmKit kit;
    RecordingRunner runner;
    Recorder rec;
    std::unique_ptr<QXDeviceMonitor> monitor;

    // Options vary per test, but the runner is always the recording one, so that commands are
    // noted and not carried out. A second call in one test builds the new monitor before the old
    // one is destroyed.
    void make(QXDeviceMonitor::Options options = {})
    {
        options.runner = &runner;
        monitor = std::make_unique<QXDeviceMonitor>(center, &kit, std::move(options));
        monitor->setDelegate(&rec);
    }
    void seconds(int n) { clock.advance(Millis(1000 * n)); }

    // A white-box Ardeno stick (table model 5083): modem on interface 0, application port on 2.
    static QXDeviceFacts ardeno(const QString& location = "1-1")
    {
        QXDeviceFacts f = ScriptedRegistry::usb(location, 0x0AF0, 0x6600, "Ardeno Stick");
        ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}, {"ttyUSB1", 1}, {"ttyUSB2", 2}});
        return f;
    }
};

}  // namespace

TEST_F(MonitorTest, KnownModelIsClassifiedAndReported)
{
    make();
    registry->plug(ardeno("1-9"));   // present before the start: arrives with the registration
    monitor->start();
    EXPECT_EQ(rec.events, QStringList{"started"});
    seconds(1);
    EXPECT_EQ(rec.events, (QStringList{"started", "identifying Ardeno Stick", "available 5083"}));
    ASSERT_EQ(rec.available.size(), 1);
    const auto& d = *rec.available.first();
    // Sorted because the summary is compared as text. ttyUSB1 is missing from the expected ports
    // because no pattern of model 5083 claims its interface.
    QStringList appCaps = qxdb::allCoreProcedureCapabilities() + QStringList{"SMS"};
    appCaps.sort();
    EXPECT_EQ(portSummary(d), (QStringList{"ttyUSB0: ConnectInit DataTransport", "ttyUSB2: " + appCaps.join(' ')}));
    EXPECT_TRUE(d.isAvailable());
    EXPECT_EQ(*d.getUUID(), "1-9");
    EXPECT_EQ(d.databaseEntry()->tessaroID(), 5083);
    EXPECT_TRUE(monitor->hasIdentifiedAllDevices());
    // With nothing pending, the next pass ends the examination.
    seconds(1);
    EXPECT_EQ(rec.events.last(), "stopped");
    EXPECT_FALSE(monitor->isExamining());
    EXPECT_TRUE(kit.calls().isEmpty());   // the table decided; no AT identification
}

TEST_F(MonitorTest, ModelZeroIsIdentifiedByAtOnTheSecondPort)
{
    modemsim::Sim sim;
    ASSERT_TRUE(sim.startJson(kSecondPortAnswersScenario)) << sim.error();
    kit.mapPort("ttyUSB0", QString::fromStdString(sim.path("diag")));
    kit.mapPort("ttyUSB1", QString::fromStdString(sim.path("modem")));
    kit.addModel("E220", 5084);
    make();
    monitor->start();
    QXDeviceFacts f = ScriptedRegistry::usb("2-1", 0x12D1, 0x1003, "HUAWEI Mobile");   // table model 0
    ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}, {"ttyUSB1", 1}});
    registry->plug(f);
    seconds(1);
    // The kit is asked port by port, in order, and the monitor goes on when the first gives no
    // model. The second port's reply maps to 5084, and that model's database entry then decides
    // which port gets SMS.
    EXPECT_EQ(kit.calls(), (QStringList{"identify ttyUSB0", "identify ttyUSB1"}));
    ASSERT_EQ(rec.available.size(), 1);
    EXPECT_EQ(rec.available.first()->tessaroID(), 5084);
    EXPECT_EQ(rec.available.first()->portWithCapability("SMS")->name(), "ttyUSB1");
}

TEST_F(MonitorTest, UnansweredIdentificationRetriesUntilTheTimeout)
{
    make();
    monitor->start();
    QXDeviceFacts f = ScriptedRegistry::usb("2-1", 0x12D1, 0x1003, "HUAWEI Mobile");
    ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}});   // unmapped: the kit gets no answer
    registry->plug(f);
    // One attempt per second: 30 after 30 seconds and still no refusal, which comes with the next
    // second.
    seconds(30);
    EXPECT_EQ(rec.events.count("identifying HUAWEI Mobile"), 30);
    EXPECT_TRUE(rec.refused.isEmpty());
    seconds(1);
    // The provisional device: every port, no capabilities.
    ASSERT_EQ(rec.refused.size(), 1);
    EXPECT_EQ(rec.refused.first()->serialPorts().size(), 1);
    EXPECT_EQ(rec.refused.first()->serialPorts().first()->capabilities(), QSet<QString>{qxif::IsSerial});
    EXPECT_TRUE(monitor->hasIdentifiedAllDevices());
}

TEST_F(MonitorTest, PortsThatAppearLateAreWaitedFor)
{
    make();
    monitor->start();
    QXDeviceFacts bare = ScriptedRegistry::usb("1-3", 0x0AF0, 0x6600, "Ardeno Stick");
    registry->plug(bare);
    seconds(5);
    // Without ports there isn't even an attempt, so no identifying event appears in five seconds.
    EXPECT_EQ(rec.events, QStringList{"started"});
    registry->update(ardeno("1-3"));
    seconds(1);
    EXPECT_EQ(rec.events, (QStringList{"started", "identifying Ardeno Stick", "available 5083"}));
}

TEST_F(MonitorTest, PortsMissingForTheDatabasePatternAreRetried)
{
    make();
    monitor->start();
    QXDeviceFacts partial = ScriptedRegistry::usb("1-3", 0x0AF0, 0x6600, "Ardeno Stick");
    ScriptedRegistry::addPorts(partial, {{"ttyUSB0", 0}});   // interface 2 not there yet
    registry->plug(partial);
    seconds(2);
    // With a port there is an attempt each second, but the pattern for interface 2 finds none.
    // That counts as not yet rather than as a refusal.
    EXPECT_EQ(rec.events.count("identifying Ardeno Stick"), 2);
    EXPECT_TRUE(rec.available.isEmpty());
    registry->update(ardeno("1-3"));
    seconds(1);
    EXPECT_EQ(rec.available.size(), 1);
}

TEST_F(MonitorTest, UnplugPendingIsSilentUnplugIdentifiedIsReported)
{
    make();
    monitor->start();
    QXDeviceFacts pending = ScriptedRegistry::usb("1-4", 0x0AF0, 0x6600, "Pending");
    registry->plug(pending);
    registry->plug(ardeno("1-5"));
    seconds(1);
    ASSERT_EQ(rec.available.size(), 1);
    registry->unplug(pending.syspath);
    EXPECT_TRUE(monitor->hasIdentifiedAllDevices());
    EXPECT_TRUE(rec.missing.isEmpty());
    const auto before = monitor->identifiedDevices();
    registry->unplug(ardeno("1-5").syspath);
    ASSERT_EQ(rec.missing.size(), 1);
    EXPECT_EQ(rec.missing.first(), rec.available.first());
    EXPECT_EQ(rec.events.last(), "missing 5083 down");
    EXPECT_TRUE(monitor->identifiedDevices().isEmpty());
    EXPECT_EQ(before.size(), 1);   // a copy
    // With the second above this makes 31 seconds since plugging, the point at which an unanswered
    // device is refused in the retry test.
    seconds(30);
    EXPECT_TRUE(rec.refused.isEmpty());   // no time-out for the unplugged pending device
}

TEST_F(MonitorTest, AllowedDeviceRules)
{
    QXDeviceFacts halvik = ScriptedRegistry::usb("1-6", 0x0FCE, 0xD0B2, "Halvik");   // model 5106
    ScriptedRegistry::addPorts(halvik, {{"ttyACM0", 1}, {"ttyACM1", 3}});
    struct Case {
        const char* what;
        QVariantList rules;
        bool ardeno, halvik;
    };
    // The list holds alternatives; within one rule all keys given must match. 2800 is 0x0AF0 and
    // the text "53426" equals 0xD0B2, so a number may come as a string. In the wrong-product row
    // 5106 matches but product 1 doesn't, hence neither device passes. No rules, or a rule without
    // keys, let both through.
    const Case cases[] = {
        {"none", {}, true, true},
        {"vendor 2800", {QVariantMap{{"VendorID", 2800}}}, true, false},
        {"no keys", {QVariantMap{}}, true, true},
        {"model and product", {QVariantMap{{"TessaroID", 5106}, {"ProductID", "53426"}}}, false, true},
        {"model, wrong product", {QVariantMap{{"TessaroID", 5106}, {"ProductID", 1}}}, false, false},
        {"alternatives", {QVariantMap{{"TessaroID", 5083}}, QVariantMap{{"VendorID", 0x0FCE}}}, true, true},
    };
    for (const Case& c : cases) {
        make();
        rec = Recorder();
        monitor->setAllowedDevicesRules(c.rules);
        QXUSBDevice a, h;
        a.setTessaroID(5083);
        a.setVendorID(0x0AF0);
        a.setProductID(0x6600);
        h.setTessaroID(5106);
        h.setVendorID(0x0FCE);
        h.setProductID(0xD0B2);
        EXPECT_EQ(monitor->isAllowedDevice(a), c.ardeno) << c.what;
        EXPECT_EQ(monitor->isAllowedDevice(h), c.halvik) << c.what;
    }
    // Through the pipeline: refused once, with the log, not retried.
    make();
    monitor->setAllowedDevicesRules({QVariantMap{{"VendorID", 2800}}});
    monitor->start();
    // Vendor 0x0FCE is 4046, not 2800. A refusal by rule is final: three passes, one attempt.
    registry->plug(halvik);
    seconds(3);
    EXPECT_EQ(rec.refused.size(), 1);
    EXPECT_TRUE(rec.available.isEmpty());
    EXPECT_EQ(rec.events.count("identifying Halvik"), 1);
}

TEST_F(MonitorTest, NameMappingRenamesOnlyThatModel)
{
    make();
    // Keyed by the model number as text, so a rename can only apply once the model is decided.
    monitor->setNameMappingTable({{"5106", "Halvik Modem"}});
    monitor->start();
    QXDeviceFacts halvik = ScriptedRegistry::usb("1-6", 0x0FCE, 0xD0B2, "Halvik");
    ScriptedRegistry::addPorts(halvik, {{"ttyACM0", 1}, {"ttyACM1", 3}});
    registry->plug(halvik);
    registry->plug(ardeno("1-7"));
    seconds(1);
    ASSERT_EQ(rec.available.size(), 2);
    EXPECT_EQ(rec.available[0]->productName(), "Halvik Modem");
    EXPECT_EQ(rec.available[1]->productName(), "Ardeno Stick");
}

TEST_F(MonitorTest, WithoutADatabaseEveryModelIsRefused)
{
    make({.databaseText = QByteArray()});
    monitor->start();
    registry->plug(ardeno());
    // Three passes but one attempt: unlike a missing port, a missing database entry isn't waited
    // for.
    seconds(3);
    EXPECT_EQ(rec.refused.size(), 1);
    EXPECT_EQ(rec.events.count("identifying Ardeno Stick"), 1);
    // A broken file is logged and acts the same.
    make({.databaseText = QByteArray("<plist><array><dict>")});
    EXPECT_TRUE(monitor->deviceDatabase().entries().empty());
}

TEST_F(MonitorTest, EntryWithoutPortMappingsIsRefused)
{
    // Differs from the missing-port case: the entry exists but has no patterns at all, so waiting
    // for ports couldn't help and the device is refused.
    make({.databaseText = QByteArray("<plist version=\"1.0\"><array><dict><key>DeviceDatabase.TessaroID</key>"
                                     "<integer>5083</integer></dict></array></plist>")});
    monitor->start();
    registry->plug(ardeno());
    seconds(2);
    EXPECT_EQ(rec.refused.size(), 1);
    EXPECT_TRUE(monitor->hasIdentifiedAllDevices());
}

TEST_F(MonitorTest, UnsupportedRowIsRefusedOnce)
{
    // Static because the span only refers to the rows, and the monitor, a fixture member, outlives
    // this function.
    static const DevPropertyMatch table[] = {
        {-1, 0x1234, 0x0001, 0, "known, not supported", "IOUSBDevice"},
        {5083, 0x0AF0, 0x6600, 0, "stick", "IOUSBDevice"},
    };
    make({.table = std::span<const DevPropertyMatch>(table)});
    monitor->start();
    QXDeviceFacts f = ScriptedRegistry::usb("1-8", 0x1234, 0x0001, "Odd");
    ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}});
    registry->plug(f);
    // Model 0 leaves the question open for AT identification, while -1 rules the device out, and
    // asking for its model throws.
    EXPECT_THROW(monitor->canDecideTessaroIDFromIODevice(*QXIODevice::deviceWithFacts(registry, clock, f)),
                 corvilo::QXException);
    // Runs past the 30-second retry window, so a second refusal or a late attempt would have
    // shown.
    seconds(40);
    EXPECT_EQ(rec.refused.size(), 1);
    EXPECT_EQ(rec.events.filter("identifying").size(), 0);
    EXPECT_FALSE(monitor->isExamining());
}

TEST_F(MonitorTest, PairsInSeveralRowsArriveOncePerRow)
{
    make();
    monitor->start();
    QXDeviceFacts nokia = ScriptedRegistry::usb("1-2", 0x0421, 0x00AB, "Nokia");   // rows 65 and 70
    registry->plug(nokia);
    // One pending device per matching row, so two rows give two. A single unplug must clear both.
    EXPECT_EQ(monitor->pendingDevices().size(), 2);
    registry->unplug(nokia.syspath);
    EXPECT_TRUE(monitor->pendingDevices().isEmpty());
    // Devices outside the table are not watched.
    registry->plug(ScriptedRegistry::usb("1-3", 0x046D, 0xC52B, "Mouse"));
    EXPECT_TRUE(monitor->pendingDevices().isEmpty());
}

TEST_F(MonitorTest, DriverDiskIsUnmountedASecondAfterIdentification)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Redirects the /proc and umount paths into the temporary directory, and is set before make()
    // so that it holds from the monitor's construction on. It is unset at the end because the
    // environment outlives the test.
    qputenv("CORVILO_ROOT", root.path().toUtf8());
    make();
    monitor->start();
    QXDeviceFacts f = ardeno();
    f.driverDiskName = "sr1";
    registry->plug(f);
    QDir().mkpath(root.path() + "/proc/self");
    QFile mounts(root.path() + "/proc/self/mountinfo");
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    // The source /dev/sr1 ties the mount to the disk name sr1 above. Mountinfo writes a space as
    // an octal 040 escape, which must be decoded before the path is used: the command below has
    // the plain space.
    mounts.write("36 25 11:1 / /media/u/Ardeno\\040Driver rw,nosuid - iso9660 /dev/sr1 ro\n");
    mounts.close();
    seconds(1);
    ASSERT_EQ(rec.available.size(), 1);
    EXPECT_TRUE(runner.runs.isEmpty());
    seconds(1);   // the ejector's pass takes the device
    seconds(1);   // and unmounts one second later
    // The double dash ends umount's options, so a mount point beginning with a dash isn't read as
    // one.
    EXPECT_EQ(runner.runs, QStringList{root.path() + "/usr/bin/umount -- /media/u/Ardeno Driver"});
    qunsetenv("CORVILO_ROOT");
}
