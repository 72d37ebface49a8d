// The port records and their naming, the choice of the port, the port check over the test list of
// ports, and the binding table.
#include "probe_fixture.h"

#include "cvl/communication.h"
#include "cvl/devicefamilies.h"
#include "cvl/engineclock.h"
#include "cvl/hostwindow.h"
#include "cvl/portcheck.h"
#include "cvl/resourcemanager.h"
#include "cvl/serialports.h"

#include "QXDeviceRegistry.h"

#include <QFile>
#include <QTemporaryDir>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

SerialPortDescriptor port(const QString& name, const QString& inputDriver = {}, const QString& tty = QStringLiteral("ttyUSB0"))
{
    SerialPortDescriptor d;
    d.Name = name;
    d.tty = tty;
    d.InputDriverName = inputDriver.isEmpty() ? QStringLiteral("/dev/") + tty : inputDriver;
    d.OutputDriverName = d.InputDriverName;
    return d;
}

// What the core shows and whether it quit, with the exit status at the time of the quit.
class RecordingCore : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages.append(text); }
    void quit(int code) override { quits.append(code); }
    QStringList messages;
    QList<int> quits;
};

class RecordingQuit : public EngineHooks {
public:
    void F_Quit() override { exitStatusAtQuit.append(App().quit_immediately); }
    QList<int> exitStatusAtQuit;
};

class PortTest : public ProbeTest {
protected:
    void SetUp() override
    {
        ProbeTest::SetUp();
        auto core = std::make_unique<RecordingCore>();
        this->core = core.get();
        App().setHooks(std::move(core));
        GlobalsAndUtils::setFolders(QStringLiteral(CVL_RESOURCES_DIR));
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
        auto hooks = std::make_unique<RecordingQuit>();
        engine = hooks.get();
        Engine().hooks = std::move(hooks);
        qputenv("CVL_SERIAL_PORTS", "");
    }
    void TearDown() override
    {
        qunsetenv("CVL_SERIAL_PORTS");
        ProbeTest::TearDown();
    }
    RecordingCore* core = nullptr;
    RecordingQuit* engine = nullptr;
};

TEST_F(PortTest, NamingIgnoringAndTypes)
{
    struct Case {
        const char* name;
        const char* driver;  // "" for "/dev/ttyUSB0"
        bool usable;
        const char* shortName;
        int type;
    };
    const Case cases[] = {
        {"HUAWEIMobile-Modem", "", true, "01-KORV", 1},
        {"HUAWEIMobile-Pcui", "", false, "zz-zUNKN", 0},
        {"HUAWEIMobile-Diag", "", false, "zz-zUNKN", 0},
        {"my-wwancntl-port", "", false, "zz-zUNKN", 0},
        {"NokiaPCSuite2", "", false, "zz-zUNKN", 0},
        {"usbmodem1", "/dev/cu.modem7", false, "zz-zUNKN", 0},
        {"Dial-upNetworking", "", false, "zz-zUNKN", 0},
        {"KV 3G QUAD APP", "", false, "zz-zUNKN", 0},
        {"KV LUMENO APP", "", false, "zz-zUNKN", 0},
        {"KV 3G+ APP", "", true, "01-MUXA", 1},
        {"my bluetooth modem", "", true, "04-BTP1", 3},
        {"kv hsupa control", "", true, "01-Ctrl", 5},
        {"usbmodem", "", false, "zz-zUNKN", 0},
        {"USBMODEM", "/dev/usa19", true, "02-USB01", 0},
        {"usbmodem12", "/dev/ttyACM12", true, "02-USB02", 2},
        {"a usbserial0 port", "", true, "02-USB04", 0},
        {"modem", "/dev/tty.modemport", false, "zz-SER", 0},
        {"TR123-PCCARD-MODEM", "", true, "01-PCS0", 1},
        {"Bandluxe-Modem on wwan", "", true, "01-BandLuxe", 1},
        {"QX_Phone_DIALUP", "", true, "04-BTP1", 3},
        // The names this machine's ports get.
        {"ttyS0", "/dev/ttyS0", false, "zz-zUNKN", 0},
        {"ttyUSB3", "/dev/ttyUSB3", false, "zz-zUNKN", 0},
        {"Bluetooth-Modem", "/dev/rfcomm0", true, "04-BTP1", 3},
        {"ircomm0", "/dev/irda-ircomm0", true, "03-IRPT", 4},
        {"KV HSDPA Control", "", true, "01-Ctrl", 5},
        {"ZTEDataModemModem", "", true, "01-KORV", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXSerialPortInfo info;
        const SerialPortDescriptor d = port(QString::fromLatin1(c.name), QString::fromLatin1(c.driver));
        EXPECT_EQ(info.init(&d, 0), c.usable);
        EXPECT_EQ(info.portShort, QString::fromLatin1(c.shortName));
        EXPECT_EQ(info.portType, c.type);
    }
    EXPECT_EQ(debug.count(QStringLiteral("we want to ignore the prot an should not come here.")), 1);

    QXSerialPortInfo missing;
    EXPECT_FALSE(missing.init(nullptr, 2));
    EXPECT_EQ(missing.portShort, QString());
    EXPECT_EQ(missing.ignoredPortNames.size(), 36);

    QXSerialPortInfo third;
    const SerialPortDescriptor d = port(QStringLiteral("HUAWEIMobile-Modem"), {}, QStringLiteral("ttyUSB2"));
    ASSERT_TRUE(third.init(&d, 3));
    EXPECT_EQ(third.serializeBaseValues(), QStringLiteral("01-KORV;/dev/ttyUSB2;HUAWEIMobile-Modem;3"));
}

TEST_F(PortTest, TheDeviceClassOfANameStaysInItsRecord)
{
    const auto classOf = [](const char* name) {
        QXSerialPortInfo info;
        const SerialPortDescriptor d = port(QString::fromLatin1(name));
        info.init(&d, 0);
        return info.prePhone;
    };
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneBandLuxe>(classOf("Bandluxe-Modem")));
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneSierraWireless>(classOf("Aircard 875")));
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneZTE>(classOf("ZTEDataModemModem")));
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneAlcatelOTS920>(classOf("OT-S920-SerialPort")));
    EXPECT_FALSE(classOf("HUAWEIMobile-Modem"));
    const auto plain = Devices().mPhone;
    classOf("ZTEDataModemModem");
    EXPECT_EQ(Devices().mPhone, plain) << "naming alone never replaces the device object";
}

TEST_F(PortTest, TheManagerRanksTypeOneThenControlThenTheOthers)
{
    struct Case {
        std::vector<int> types;  // by system index
        int chosen;              // system index, -1 for none
    };
    const Case cases[] = {
        {{5, 1}, 1}, {{1, 5}, 0}, {{5, 2}, 0}, {{2, 5, 3}, 1}, {{1, 1}, 1}, {{4, 3, 2}, 2},
        {{4, 3}, 1}, {{4}, 0}, {{0, 0}, -1}, {{}, -1},
    };
    for (const Case& c : cases) {
        QXSerialPortManager manager;
        for (int i = 0; i < int(c.types.size()); ++i) {
            auto info = std::make_shared<QXSerialPortInfo>();
            info->portType = c.types[i];
            info->sysPortnumber = i;
            manager.appendSerialInfo(info);
        }
        const auto chosen = manager.getPortWithHighestPriority();
        EXPECT_EQ(chosen ? chosen->sysPortnumber : -1, c.chosen) << ::testing::PrintToString(c.types);
    }
    EXPECT_EQ(debug.count(QStringLiteral("ups unexpected error in the serialportmanager")), 1);
}

TEST_F(PortTest, TheCheckKeepsTheUsableRecordsAndPutsTheChosenFirst)
{
    qputenv("CVL_SERIAL_PORTS", "ttyS0=ttyS0,usbmodem1=ttyACM0,Bluetooth-Modem=rfcomm0,"
                                "HUAWEIMobile-Pcui=ttyUSB1,HUAWEIMobile-Modem=ttyUSB0");
    ASSERT_TRUE(ProbeModem::Check_Ports());
    const QString chosen = QStringLiteral("01-KORV;/dev/ttyUSB0;HUAWEIMobile-Modem;4/4");
    EXPECT_EQ(Port, QStringList({chosen, QStringLiteral("04-BTP1;/dev/rfcomm0;Bluetooth-Modem;2/4"), chosen}));
    EXPECT_EQ(Port_max, 4);
    EXPECT_EQ(Port_activated, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(ProbeModem::getPortAbs(), 4);
    EXPECT_EQ(App().quit_immediately, 0);
    EXPECT_TRUE(core->messages.isEmpty()) << core->messages.join(u'|').toStdString();

    // Thirteen ports: indices of two digits.
    QString list;
    for (int i = 0; i < 12; ++i)
        list += QStringLiteral("ttyS%1=ttyS%1,").arg(i);
    qputenv("CVL_SERIAL_PORTS", (list + QStringLiteral("KV EDGE APP=ttyUSB12")).toUtf8());
    ASSERT_TRUE(ProbeModem::Check_Ports());
    EXPECT_EQ(Port, QStringList({QStringLiteral("01-MUXA;/dev/ttyUSB12;KV EDGE APP;12/12")}));
    EXPECT_EQ(ProbeModem::getPortAbs(QStringLiteral("ignored")), 12);

    // A ";" in a name shifts the fields that are read back.
    qputenv("CVL_SERIAL_PORTS", "Bluetooth-Modem;7=rfcomm3");
    ASSERT_TRUE(ProbeModem::Check_Ports());
    EXPECT_EQ(ProbeModem::getPortAbs(), 7);
}

TEST_F(PortTest, OnlyTheChosenPortsDeviceClassBecomesTheDeviceObject)
{
    // The card classified first names a class; the stick chosen after it has none of its own.
    qputenv("CVL_SERIAL_PORTS", "SierraDataModem=ttyUSB0,HUAWEIMobile-Modem=ttyUSB3");
    const auto plain = Devices().mPhone;
    ASSERT_TRUE(ProbeModem::Check_Ports());
    EXPECT_EQ(Port_activated, QStringLiteral("ttyUSB3"));
    EXPECT_EQ(Devices().mPhone, plain);

    qputenv("CVL_SERIAL_PORTS", "HUAWEIMobile-Modem=ttyUSB3,SierraDataModem=ttyUSB0");
    ASSERT_TRUE(ProbeModem::Check_Ports());
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneSierraWireless>(Devices().mPhone));
}

TEST_F(PortTest, NoChoiceShowsText12AndEndsWithoutSaving)
{
    Port_activated = QStringLiteral("before");
    qputenv("CVL_SERIAL_PORTS", "a usbserial0=ttyUSB0,x=ttyUSB1=/dev/usa28,ttyS0=ttyS0");
    EXPECT_FALSE(ProbeModem::Check_Ports());
    EXPECT_EQ(core->messages, QStringList({texte(12)}));
    EXPECT_EQ(App().quit_immediately, -100);
    EXPECT_EQ(Port.size(), 2);
    EXPECT_TRUE(Port[0].startsWith(QStringLiteral("02-USB04;"))) << Port[0].toStdString();
    EXPECT_EQ(Port_activated, QStringLiteral("before"));
    EXPECT_TRUE(engine->exitStatusAtQuit.isEmpty());
}

TEST_F(PortTest, NoPortAtAllSaysNoModemWasFoundAndQuitsWithoutSaving)
{
    CR = QStringLiteral("\r");
    MacOSversion_long = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    EXPECT_FALSE(ProbeModem::Check_Ports());
    ASSERT_FALSE(core->messages.isEmpty());
    // No modem plugged in, not a system to reinstall for.
    EXPECT_EQ(core->messages[0], texte(12));
    EXPECT_FALSE(core->messages[0].contains(QStringLiteral("reinstall")));
    EXPECT_EQ(engine->exitStatusAtQuit, QList<int>({-100})) << "quit without saving is set before the quit";
    EXPECT_EQ(Port_max, -1);
}

TEST_F(PortTest, TheBindingTableReadsTheWholeRecord)
{
    struct Case {
        const char* record;
        int row;
        int type;
        bool cts;
        const char* portName;
    };
    const Case cases[] = {
        {"01-KORV;/dev/ttyUSB0;HUAWEIMobile-Modem;0/2", 2, 6, true, "HUAWEIMobile-Modem"},
        {"01-BandLuxe;/dev/ttyUSB0;Bandluxe-Modem;0/1", 2, 6, true, "Bandluxe-Modem"},
        {"01-Ctrl;/dev/ttyUSB1;KV HSDPA Control;1/2", 3, 6, true, "KV HSDPA Control"},
        {"01-MUXA;/dev/ttyUSB12;KV EDGE APP;12/12", 4, 6, true, "KV EDGE APP"},
        {"01-PCS0;/dev/ttyS4;PCI-MODEM;4/4", 5, 11, false, "PCI-MODEM"},
        {"01-USB01;/dev/ttyUSB0;QX-USB-MODEM;0/0", 6, 2, false, "QX-USB-MODEM"},
        {"02-USB02;/dev/ttyACM0;usbmodem0;0/0", 7, 2, true, "usbmodem0"},
        {"02-USB10;/dev/ttyUSB0;a;0/0", 15, 2, false, "a"},
        {"03-IRPT;/dev/irda-ircomm0;ircomm0;0/0", 16, 8, false, "ircomm0"},
        {"04-BTP1;/dev/rfcomm0;Bluetooth-Modem;0/0", 18, 9, true, "Bluetooth-Modem"},
        // Texts of earlier rows in a name or driver name win.
        {"04-BTP1;/dev/rfcomm0;My Serial Bluetooth Modem;0/0", 17, 9, false, ""},
        {"02-USB02;/dev/cp2012;usbmodem1;0/0", 1, 1, true, "0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const QString record = QString::fromLatin1(c.record);
        const auto b = bindingFor(record);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->row, c.row);
        EXPECT_EQ(b->interfaceType, c.type);
        EXPECT_EQ(b->cts, c.cts);
        const QString from = b->position > 0 ? record.mid(b->position - 1) : record;
        EXPECT_EQ(from.section(u';', 2, 2), QString::fromLatin1(c.portName));
    }
    const auto korv = bindingFor(QStringLiteral("01-KORV;/dev/ttyUSB0;x;0/0"));
    EXPECT_EQ(korv->baud, QStringLiteral("115200"));
    EXPECT_EQ(korv->position, 4);
    EXPECT_EQ(bindingFor(QStringLiteral("01-BandLuxe;/dev/ttyUSB0;Bandluxe-Modem;0/1"))->position, 0);
    const auto irda = bindingFor(QStringLiteral("03-IRPT;/dev/irda-ircomm0;ircomm0;0/0"));
    EXPECT_EQ(irda->irda, true);
    EXPECT_EQ(irda->xon, true);
    const auto pcs = bindingFor(QStringLiteral("01-PCS0;/dev/ttyS4;PCI-MODEM;4/4"));
    EXPECT_EQ(pcs->dtr, true);
    EXPECT_FALSE(bindingFor(QStringLiteral("02-USB04;/dev/ttyUSB0;usbserial0;0/0")) == std::nullopt);
    EXPECT_FALSE(bindingFor(QStringLiteral("zz-zUNKN;/dev/ttyACM0;x;0/0")));
}

// Every name this machine's ports can get (the alias rows, the Bluetooth, infrared and CDC ACM
// names) binds by the row of its own short name, whatever its kernel path and system index.
TEST_F(PortTest, EveryAliasAndKernelPathBindsByItsShortNameRow)
{
    QFile file(QStringLiteral(CVL_PORT_ALIASES));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList errors;
    const QList<PortAlias> aliases = parsePortAliases(file.readAll(), &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    ASSERT_GT(aliases.size(), 20);

    const std::map<QString, int> rowOf = {{QStringLiteral("01-KORV"), 2}, {QStringLiteral("01-BandLuxe"), 2},
                                          {QStringLiteral("01-Ctrl"), 3}, {QStringLiteral("01-MUXA"), 4},
                                          {QStringLiteral("01-USB01"), 6},
                                          {QStringLiteral("02-USB02"), 7}, {QStringLiteral("03-IRPT"), 16},
                                          {QStringLiteral("04-BTP1"), 18}};
    QList<QXSerialPortFacts> facts;
    for (int n : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 15, 20, 99}) {
        const QString num = QString::number(n);
        for (const PortAlias& a : aliases)
            facts.append({QXSerialPortFacts::Kind::Usb, QStringLiteral("ttyUSB") + num, {}, a.vendorID, a.productID, a.interfaceNumber});
        facts.append({QXSerialPortFacts::Kind::Usb, QStringLiteral("ttyACM") + num, {}, 0x0421, 0x043a, 1});
        facts.append({QXSerialPortFacts::Kind::Rfcomm, QStringLiteral("rfcomm") + num, {}, 0, 0, -1});
        facts.append({QXSerialPortFacts::Kind::Ircomm, QStringLiteral("ircomm") + num, {}, 0, 0, -1});
        facts.append({QXSerialPortFacts::Kind::BuiltIn, QStringLiteral("ttyS") + num, {}, 0, 0, -1});
        facts.append({QXSerialPortFacts::Kind::Usb, QStringLiteral("ttyUSB") + num, {}, 0x0403, 0x6001, 0});
    }
    int usable = 0;
    for (int index : {0, 3, 10, 12, 20}) {
        for (const QXSerialPortFacts& f : facts) {
            const SerialPortDescriptor d = describePort(f, aliases);
            QXSerialPortInfo info;
            const bool named = info.init(&d, index);
            SCOPED_TRACE((d.Name + u' ' + d.InputDriverName).toStdString());
            if (f.kind == QXSerialPortFacts::Kind::BuiltIn || f.vendorID == 0x0403) {
                EXPECT_FALSE(named) << "a port without a name of its family is refused";
                continue;
            }
            if (!named)
                continue;  // a diagnostic or application port of a card
            ++usable;
            ASSERT_TRUE(rowOf.count(info.portShort)) << info.portShort.toStdString();
            const auto b = bindingFor(info.serializeBaseValues() + QStringLiteral("/25"));
            ASSERT_TRUE(b);
            EXPECT_EQ(b->row, rowOf.at(info.portShort)) << info.serializeBaseValues().toStdString();
            EXPECT_NE(d.InputDriverName.indexOf(QStringLiteral("/dev/")), -1);
        }
    }
    EXPECT_GT(usable, 100);
}

TEST_F(PortTest, PortNamesOfTheRegistryAndOfTheTestList)
{
    const QList<PortAlias> aliases = {{0x12d1, 0x1003, 0, QStringLiteral("HUAWEIMobile-Modem")}};
    struct Case {
        QXSerialPortFacts facts;
        const char* name;
        const char* driver;
    };
    using K = QXSerialPortFacts::Kind;
    const Case cases[] = {
        {{K::Usb, QStringLiteral("ttyUSB4"), {}, 0x12d1, 0x1003, 0}, "HUAWEIMobile-Modem", "/dev/ttyUSB4"},
        {{K::Usb, QStringLiteral("ttyUSB5"), {}, 0x12d1, 0x1003, 1}, "ttyUSB5", "/dev/ttyUSB5"},
        {{K::Usb, QStringLiteral("ttyACM2"), {}, 0x0fce, 0xd0cf, 1}, "usbmodem2", "/dev/ttyACM2"},
        {{K::Rfcomm, QStringLiteral("rfcomm1"), {}, 0, 0, -1}, "Bluetooth-Modem", "/dev/rfcomm1"},
        {{K::Ircomm, QStringLiteral("ircomm3"), {}, 0, 0, -1}, "ircomm3", "/dev/irda-ircomm3"},
        {{K::BuiltIn, QStringLiteral("ttyS0"), {}, 0, 0, -1}, "ttyS0", "/dev/ttyS0"},
    };
    for (const Case& c : cases) {
        const SerialPortDescriptor d = describePort(c.facts, aliases);
        EXPECT_EQ(d.Name, QString::fromLatin1(c.name));
        EXPECT_EQ(d.InputDriverName, QString::fromLatin1(c.driver));
        EXPECT_EQ(d.tty, c.facts.tty);
    }

    const QList<SerialPortDescriptor> list =
        parseSerialPortList(QStringLiteral("KV HSDPA Control=ttyUSB1,ircomm0=ircomm0=/dev/irda-ircomm0,=ttyUSB2,x=,a=b=c=d"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Name, QStringLiteral("KV HSDPA Control"));
    EXPECT_EQ(list[0].InputDriverName, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(list[1].InputDriverName, QStringLiteral("/dev/irda-ircomm0"));
    EXPECT_EQ(list[1].tty, QStringLiteral("ircomm0"));

    QStringList errors;
    const auto rows = parsePortAliases("# c\n12d1:1003 0 HUAWEIMobile-Modem\n\n0af0:6600  1   KV HSDPA Control \nzz:1 0 x\n"
                                       "1:2 300 y\n1:2 0\n",
                                       &errors);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (PortAlias {0x0af0, 0x6600, 1, QStringLiteral("KV HSDPA Control")}));
    EXPECT_EQ(errors.size(), 3);
}

TEST_F(PortTest, ABoundPortThatDoesNotOpenShowsText73)
{
    QTemporaryDir root;
    qputenv("CORVILO_ROOT", root.path().toLocal8Bit());
    EngineClock::setTimeScale(0.01);
    qputenv("CVL_SERIAL_PORTS", "QX-USB-MODEM=ttyUSB0");
    EXPECT_FALSE(ProbeModem::Check_ModemPorts());
    EXPECT_EQ(core->messages, QStringList({texte(73)}));
    EXPECT_EQ(Modem_found, 1);
    EXPECT_EQ(SchnittstellenGeraet, 2);
    EXPECT_EQ(Port_Name, QStringLiteral("QX-USB-MODEM"));
    EXPECT_EQ(CountTries, 1);
    EXPECT_EQ(Fenster1().Serial1(2)->devicePath(), root.path() + QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(AT_History.endsWith(QString(35, u'=') + CR + QStringLiteral("QX-USB-MODEM") + CR + QString(35, u'=') + CR));
    EngineClock::setTimeScale(1.0);
    qunsetenv("CORVILO_ROOT");
}

}  // namespace
}  // namespace cvl::testing
