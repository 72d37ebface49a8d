// Plugging simulated Halvik modems into a umockdev test bed: the controller's own device monitor
// over udev identifies them, the initialisation list runs on the simulator behind the detected
// message port, and the core hears of the device (runs under the umockdev preload).
#include "device_fixture.h"

#include "CVLDeviceActionMachine.h"
#include "QXCVLDeviceController.h"
#include "QXDeviceRegistry.h"

#include <QSet>

#include <umockdev.h>

namespace {

using corvilo::Millis;
using devtest::DeviceTest;
namespace key = cvl::devicekey;

class Testbed {
public:
    Testbed() : m_tb(umockdev_testbed_new()) {}
    ~Testbed() { g_object_unref(m_tb); }

    QString addUsb(const QString& location, const char* vid, const char* pid, const char* product)
    {
        return add("usb", location, {}, {"idVendor", vid, "idProduct", pid, "product", product, "manufacturer", "Halvik",
                                         "busnum", "1", "devnum", "4"},
                   {"DEVTYPE", "usb_device", "PRODUCT", "1/1/0"});
    }
    QString addTty(const QString& usb, int number, const QString& name)
    {
        const QString itfName = QStringLiteral("%1:1.%2").arg(usb.section('/', -1)).arg(number);
        const QByteArray hex = QByteArray::number(number, 16).rightJustified(2, '0');
        const QString itf = add("usb", itfName, usb, {"bInterfaceNumber", hex.constData()}, {"DEVTYPE", "usb_interface"});
        const QByteArray node = ("/dev/" + name).toUtf8();
        return add("tty", name, itf, {"dev", "188:0"}, {"DEVNAME", node.constData()});
    }
    // Removes the device and everything below it (so the names can come again).
    void unplug(const QString& syspath)
    {
        const QByteArray p = syspath.toUtf8();
        umockdev_testbed_uevent(m_tb, p.constData(), "remove");
        for (auto it = m_added.rbegin(); it != m_added.rend(); ++it) {
            if (it->startsWith(syspath + '/')) {
                const QByteArray child = it->toUtf8();
                umockdev_testbed_remove_device(m_tb, child.constData());
            }
        }
        umockdev_testbed_remove_device(m_tb, p.constData());
    }

private:
    QString add(const char* subsystem, const QString& name, const QString& parent, std::vector<const char*> attrs,
                std::vector<const char*> props)
    {
        attrs.push_back(nullptr);
        props.push_back(nullptr);
        const QByteArray n = name.toUtf8(), par = parent.toUtf8();
        gchar* path = umockdev_testbed_add_devicev(m_tb, subsystem, n.constData(), parent.isEmpty() ? nullptr : par.constData(),
                                                   const_cast<gchar**>(attrs.data()), const_cast<gchar**>(props.data()));
        const QString out = QString::fromUtf8(path);
        g_free(path);
        m_added << out;
        return out;
    }
    UMockdevTestbed* m_tb;
    QStringList m_added;
};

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
        const QString usb = bed->addUsb(location, "0fce", pid, product);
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
    devtest::CapturedLog log;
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
