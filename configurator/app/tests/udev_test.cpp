// The port check over this machine's device tree, made by umockdev (the test runs under the
// umockdev preload; each test case is its own process with its own test bed).
#include "app_fixture.h"

#include "cvl/portcheck.h"
#include "cvl/resourcemanager.h"
#include "cvl/serialports.h"

#include <umockdev.h>

#include <vector>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// USB devices with interfaces and ttys, and ttys without a USB device.
class Testbed {
public:
    Testbed() : m_tb(umockdev_testbed_new()) {}
    ~Testbed() { g_object_unref(m_tb); }
    // The destructor gives back the one reference that umockdev_testbed_new() returned. A copy
    // would give it back a second time, so copying is ruled out.
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Returns the device path that umockdev assigned. addUsbTty() needs it as the parent, and its
    // last component must be the location, for instance "1-1".
    QString addUsb(const QString& location, const char* vid, const char* pid)
    {
        return add("usb", location, {}, {"idVendor", vid, "idProduct", pid, "busnum", "1", "devnum", "4"},
                   {"DEVTYPE", "usb_device"});
    }
    // A tty on the USB interface `itf` of `usb` (the interface is made on first use).
    void addUsbTty(const QString& usb, int itf, const QString& name)
    {
        // The interface directory is named after the last component of the device path: for a path
        // ending in "/1-1" and interface 0 the name is "1-1:1.0".
        const QString itfName = QStringLiteral("%1:1.%2").arg(usb.section(u'/', -1)).arg(itf);
        const QString itfPath = usb + u'/' + itfName;
        // Two ttys may share one interface. It is added only for the first of them, and the second
        // is hung below the same path.
        if (!m_made.contains(itfPath)) {
            // The attribute is two hexadecimal digits, so interface 9 becomes "09" and 10 would
            // become "0a", while the directory name above keeps the decimal number.
            const QByteArray hex = QByteArray::number(itf, 16).rightJustified(2, '0');
            add("usb", itfName, usb, {"bInterfaceNumber", hex.constData()}, {"DEVTYPE", "usb_interface"});
            m_made.append(itfPath);
        }
        addTty(name, itfPath);
    }
    // With the default empty parent the tty has no USB device above it, which is how the tests
    // make built-in, Bluetooth and console ports.
    void addTty(const QString& name, const QString& parent = {})
    {
        const QByteArray node = (QStringLiteral("/dev/") + name).toUtf8();
        add("tty", name, parent, {"dev", "188:0"}, {"DEVNAME", node.constData()});
    }

private:
    // Both vectors are flat lists of name, value, name, value. They are taken by value because the
    // terminator is appended here.
    QString add(const char* subsystem, const QString& name, const QString& parent, std::vector<const char*> attrs,
                std::vector<const char*> props)
    {
        // umockdev reads each array up to a null pointer, so without these two entries it would
        // run past the end.
        attrs.push_back(nullptr);
        props.push_back(nullptr);
        // These arrays own the bytes passed as pointers below and must outlive the call.
        const QByteArray n = name.toUtf8(), p = parent.toUtf8();
        gchar* path = umockdev_testbed_add_devicev(m_tb, subsystem, n.constData(), parent.isEmpty() ? nullptr : p.constData(),
                                                   const_cast<gchar**>(attrs.data()), const_cast<gchar**>(props.data()));
        const QString out = QString::fromUtf8(path);
        // The path was allocated by GLib for the caller, so it is freed here once QString has
        // copied it.
        g_free(path);
        return out;
    }

    UMockdevTestbed* m_tb;
    // Paths of the interfaces already added, over all USB devices of this test bed.
    QStringList m_made;
};

class PortsOfThisMachine : public AppTest {
protected:
    void SetUp() override
    {
        // Without the preload the check would see the real devices of the machine. A fatal failure
        // here also keeps the test body from running, where bed would still be null.
        ASSERT_TRUE(qgetenv("LD_PRELOAD").contains("libumockdev-preload")) << "runs under the umockdev preload (ctest)";
        AppTest::SetUp();
        // Comes after the base class's SetUp so that a value set there does not survive either.
        qunsetenv("CVL_SERIAL_PORTS");  // the registry's ports
        bed = std::make_unique<Testbed>();
    }
    std::unique_ptr<Testbed> bed;
};

TEST_F(PortsOfThisMachine, AStickACdcPhoneAndABluetoothPortGiveTheirRecordsAndTheStickIsChosen)
{
    const QString stick = bed->addUsb(QStringLiteral("1-1"), "0af0", "6600");
    bed->addUsbTty(stick, 0, QStringLiteral("ttyUSB0"));
    bed->addUsbTty(stick, 1, QStringLiteral("ttyUSB1"));
    bed->addUsbTty(stick, 2, QStringLiteral("ttyUSB2"));
    const QString phone = bed->addUsb(QStringLiteral("1-2"), "0421", "043a");
    bed->addUsbTty(phone, 1, QStringLiteral("ttyACM0"));
    bed->addTty(QStringLiteral("rfcomm0"));
    bed->addTty(QStringLiteral("ttyS0"));
    bed->addTty(QStringLiteral("tty1"));  // a console: no serial port

    QStringList names;
    for (const SerialPortDescriptor& d : systemSerialPorts())
        names.append(d.Name + u'|' + d.InputDriverName);
    // The system list still holds the stick's App port and ttyS0; the port check below leaves both
    // out.
    EXPECT_EQ(names, QStringList({"KV HSDPA Modem|/dev/ttyUSB0", "KV HSDPA Control|/dev/ttyUSB1", "KV HSDPA App|/dev/ttyUSB2",
                                  "usbmodem0|/dev/ttyACM0", "Bluetooth-Modem|/dev/rfcomm0", "ttyS0|/dev/ttyS0"}));

    ASSERT_TRUE(ProbeModem::Check_Ports());
    // The last field is the position in the system list and that list's last index. Six ports give
    // 0 to 5, and the missing 2/5 and 5/5 are the App port and ttyS0.
    const QString chosen = QStringLiteral("01-KORV;/dev/ttyUSB0;KV HSDPA Modem;0/5");
    EXPECT_EQ(Port, QStringList({chosen, QStringLiteral("01-Ctrl;/dev/ttyUSB1;KV HSDPA Control;1/5"),
                                 QStringLiteral("02-USB02;/dev/ttyACM0;usbmodem0;3/5"),
                                 QStringLiteral("04-BTP1;/dev/rfcomm0;Bluetooth-Modem;4/5")}));
    EXPECT_EQ(Port_activated, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(messages(), QString());
}

TEST_F(PortsOfThisMachine, WithoutTheModemPortTheControlPortIsChosenBeforeThePhone)
{
    // The stick has only its interface 1 here, the one that was named Control in the test before.
    const QString stick = bed->addUsb(QStringLiteral("2-1"), "0af0", "6600");
    bed->addUsbTty(stick, 1, QStringLiteral("ttyUSB4"));
    const QString phone = bed->addUsb(QStringLiteral("1-2"), "0421", "043a");
    bed->addUsbTty(phone, 1, QStringLiteral("ttyACM3"));
    ASSERT_TRUE(ProbeModem::Check_Ports());
    // "1/1" says that the stick's port was the second of two in the system list, so it stands
    // first by preference and not by its place.
    EXPECT_EQ(Port.value(0), QStringLiteral("01-Ctrl;/dev/ttyUSB4;KV HSDPA Control;1/1"));
    EXPECT_EQ(Port_activated, QStringLiteral("ttyUSB4"));
}

TEST_F(PortsOfThisMachine, AHalvikModemIsFoundOnItsDataPort)
{
    // A TR620g in its CDC configuration: data, message, GPS control and GPS ports.
    const QString modem = bed->addUsb(QStringLiteral("1-3"), "0fce", "d103");
    bed->addUsbTty(modem, 1, QStringLiteral("ttyACM0"));
    bed->addUsbTty(modem, 3, QStringLiteral("ttyACM1"));
    bed->addUsbTty(modem, 5, QStringLiteral("ttyACM2"));
    bed->addUsbTty(modem, 9, QStringLiteral("ttyACM3"));
    ASSERT_TRUE(ProbeModem::Check_Ports());
    // All four ports are counted, hence "0/3", but only the one on interface 1 becomes an entry.
    EXPECT_EQ(Port, QStringList{QStringLiteral("01-USB01;/dev/ttyACM0;QX-USB-MODEM;0/3")});
    EXPECT_EQ(Port_activated, QStringLiteral("ttyACM0"));
    EXPECT_EQ(messages(), QString());
}

TEST_F(PortsOfThisMachine, BuiltInPortsAloneAreRefusedWithText12)
{
    bed->addTty(QStringLiteral("ttyS0"));
    bed->addTty(QStringLiteral("ttyS1"));
    EXPECT_THROW(ConfiguratorApp::Event_Open(), QuitException);
    EXPECT_EQ(App().quit_immediately, -100);
    // The text separates lines with CR, the recorded messages with LF, and each recorded box ends
    // with an empty line. Comparing the whole string also rules out a second box.
    EXPECT_EQ(messages().toStdString(), (GlobalsAndUtils::texte(12).replace(u'\r', u'\n') + QStringLiteral("\n\n")).toStdString());
}

TEST_F(PortsOfThisMachine, NoPortAtAllShowsTheMessageEndsWithZeroAndSavesNothing)
{
    // Left by an earlier run (LF line ends: a rewrite would make them CR).
    const QString settings = copy() + QStringLiteral("/Specific/Talvera.ini");
    const QByteArray earlier = "EnableTerminalLog=false\nManualRoaming=true\n";
    writeFile(settings, earlier);
    // Stays -1 if nothing is thrown, so a missing exception cannot pass for the expected code 0.
    int code = -1;
    try {
        ConfiguratorApp::Event_Open();
    } catch (const QuitException& quit) {
        code = quit.code;
    }
    // The close handler runs after the refusal as well, so the comparison of the settings file at
    // the end covers both.
    ConfiguratorApp::Event_Close();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(App().quit_immediately, -100);
    EXPECT_EQ(messages().toStdString(), (GlobalsAndUtils::texte(12).replace(u'\r', u'\n') + QStringLiteral("\n\n")).toStdString())
        << "one box";
    EXPECT_EQ(readFile(settings), earlier);
}

}  // namespace
}  // namespace cvl::testing
