// Plugging simulated Halvik modems into a umockdev test bed: the controller's own device monitor
// over udev identifies them, the initialisation list runs on the simulator behind the detected
// message port, and the core hears of the device (runs under the umockdev preload).
#include "device_fixture.h"

#include "device/CVLDeviceActionMachine.h"
#include "device/QXCVLDeviceController.h"
#include "QXDeviceRegistry.h"

#include <QSet>

#include <testsupport/testbed.h>

namespace {

using corvilo::Millis;
using devtest::DeviceTest;
namespace key = cvl::devicekey;

using testsupport::Testbed;

struct Core : cvl::QXCVLDeviceCore {
    void noteDeviceBecameAvailable2(const cvl::CVLDeviceInfoPtr& d) override { available << d; }
    void noteDeviceBecameMissing2(const QXUSBDevicePtr& d) override { missing << d; }
    QList<cvl::CVLDeviceInfoPtr> available;
    QList<QXUSBDevicePtr> missing;
};

struct DeviceUdevTest : DeviceTest {
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(qgetenv("LD_PRELOAD").contains("libumockdev-preload"));
        bed = std::make_unique<Testbed>();
        cvl::QXCVLDeviceControllerEnvironment env;
        env.kit = &kit;
        env.clock = &clock;
        env.registry = QXDeviceRegistry::udev();
        controller = std::make_unique<cvl::QXCVLDeviceController>(env);
        controller->setActionMachine(&machine);
        controller->setCore(&core);
        controller->start();
    }
    void TearDown() override
    {
        controller.reset();
        DeviceTest::TearDown();
    }
    // The modem's message and data ports at interfaces 3 and 1, in another order than their
    // interfaces; the TR620g also has its GPS control port at interface 5 and its NMEA port at 9.
    QString plug(const char* location, const char* pid, const char* product)
    {
        const QString usb = bed->addUsb(location, "0fce", pid, product, "Halvik");
        if (QByteArray(pid) == "d103") {
            bed->addTty(usb, 5, "ttyUSB0");
            bed->addTty(usb, 9, "ttyUSB4");
        }
        bed->addTty(usb, 3, "ttyUSB3");
        bed->addTty(usb, 1, "ttyUSB1");
        return usb;
    }

    std::unique_ptr<Testbed> bed;
    cvl::CVLDeviceActionMachine machine{&clock};
    Core core;
    std::unique_ptr<cvl::QXCVLDeviceController> controller;
};

TEST_F(DeviceUdevTest, PluggedHalvikModemsReachTheCoreAndUnpluggingIsReported)
{
    ASSERT_TRUE(startSim()) << sim.error();
    struct Case {
        const char* location;
        const char* pid;
        const char* product;
        const char* model;
    } cases[] = {{"1-2", "d0e1", "TR620", "15330"}, {"1-3", "d103", "TR620g", "15329"}, {"1-4", "d0cf", "TR615", "5110"}};
    for (const Case& c : cases) {
        core.available.clear();
        core.missing.clear();
        const QString usb = plug(c.location, c.pid, c.product);
        ASSERT_TRUE(settle([&] { return !core.available.isEmpty(); }, 20)) << c.model;
        const cvl::CVLDeviceInfoPtr info = core.available.first();
        EXPECT_EQ(info->value(key::DeviceQXID), c.model);
        EXPECT_EQ(info->value(key::DevicePath), "/dev/ttyUSB1");
        EXPECT_EQ(info->value(key::DeviceMsgPath), "/dev/ttyUSB3");
        EXPECT_EQ(info->value(key::ImeiNumber), "356789012345675");
        EXPECT_EQ(info->value(key::DeviceRevision), "R1A029");
        // A profile naming either port gets the modem's data and message ports.
        for (const char* tty : {"ttyUSB1", "ttyUSB3"})
            EXPECT_EQ(controller->portNamesOwning(QString::fromLatin1(tty)), (QStringList{"ttyUSB1", "ttyUSB3"})) << tty;
        EXPECT_TRUE(controller->portNamesOwning(QStringLiteral("ttyUSB7")).isEmpty());
        bed->unplug(usb);
        ASSERT_TRUE(settle([&] { return !core.missing.isEmpty(); }, 20)) << c.model;
        EXPECT_EQ(core.missing.first(), info->device);
        settle([&] { return machine.queueLength() == 0; });
    }
    EXPECT_EQ(received("msg").mid(0, 4), (QStringList{"at&f", "ATV1E1", "at+cgsn", "at+cgmr"}));
}

TEST_F(DeviceUdevTest, AHalvikWithoutATableEntryIsNeverReported)
{
    ASSERT_TRUE(startSim()) << sim.error();
    testsupport::CapturedLog log;
    plug("1-5", "d0b2", "TR310");   // model 5106
    settle([&] { return !controller->deviceManager()->identifiedDevices().isEmpty(); }, 20);
    ASSERT_EQ(controller->deviceManager()->identifiedDevices().size(), 1);
    EXPECT_EQ(controller->deviceManager()->identifiedDevices().first()->tessaroID(), 5106);
    clock.advance(Millis(2000));
    EXPECT_TRUE(core.available.isEmpty());
    EXPECT_EQ(machine.queueLength(), 0);
    EXPECT_TRUE(received("msg").isEmpty());
    EXPECT_EQ(log.lines.filter(" unknown device: ").size(), 1) << log.lines.join('\n').toStdString();
}

}  // namespace
