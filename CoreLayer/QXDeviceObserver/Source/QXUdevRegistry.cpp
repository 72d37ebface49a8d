/*
 * Answers questions about the device tree through libudev and reports devices that come and go.
 * Lookups enumerate syspaths, open a device for each path and copy what is needed into plain Qt
 * values, so no udev handle leaves this code. Events take another path: watch() opens a monitor, a
 * socket notifier calls receive(), and that hands the action and syspath to the stored callback.
 * Lookups and monitor share one udev context; without it, lookups return empty results and watch()
 * does nothing. A device may vanish between enumeration and opening, so a failed open is treated
 * as absence.
 */
#include "QXDeviceRegistry.h"

#include "DeviceRecognitionLog.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <algorithm>

// Maps the IOKit class names to udev subsystems; an unknown name gives an empty text.
QString qxSubsystemForIOService(const QString& ioService)
{
    if (ioService == QLatin1String("IOUSBDevice"))
        return QStringLiteral("usb");
    if (ioService == QLatin1String("IOPCCard16Device"))
        return QStringLiteral("pcmcia");
    if (ioService == QLatin1String("IOPCIDevice"))
        return QStringLiteral("pci");
    return {};
}

namespace {

// One deleter for the four handle types, each of which is reference counted and released by its
// own unref function.
struct UdevDeleter {
    void operator()(struct udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// libudev returns null for a missing value; this turns it into an empty text, so callers can trim,
// compare or parse without a check.
QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

int hexAttr(udev_device* d, const char* name)
{
    bool ok = false;
    // Base 16 takes the digits with or without a "0x" prefix: "1a2b" and "0x1a2b" both give 6699.
    // A missing or unreadable attribute gives 0.
    const int v = text(udev_device_get_sysattr_value(d, name)).trimmed().toInt(&ok, 16);
    return ok ? v : 0;
}

bool isNetworkName(const QString& name)
{
    // Only the start of the name counts: "wwan0", "usb0" and "eth1" pass, "wlan0" does not.
    return name.startsWith(QLatin1String("wwan")) || name.startsWith(QLatin1String("usb"))
        || name.startsWith(QLatin1String("eth"));
}

// The USB interface number of the interface a child hangs below, or -1.
int interfaceNumber(udev_device* child)
{
    // The parent belongs to the child and is released with it, so it must not go into a UdevPtr.
    udev_device* itf = udev_device_get_parent_with_subsystem_devtype(child, "usb", "usb_interface");
    if (!itf)
        return -1;
    bool ok = false;
    // The attribute is hexadecimal: "0a" is interface 10.
    const int n = text(udev_device_get_sysattr_value(itf, "bInterfaceNumber")).trimmed().toInt(&ok, 16);
    return ok ? n : -1;
}

QVariantMap deviceDump(struct udev* u, udev_device* d)
{
    QVariantMap map;
    QVariantMap props;
    udev_list_entry* e = nullptr;
    udev_list_entry_foreach(e, udev_device_get_properties_list_entry(d))
        props.insert(text(udev_list_entry_get_name(e)), text(udev_list_entry_get_value(e)));
    map.insert(QStringLiteral("properties"), props);
    QVariantMap attrs;
    udev_list_entry_foreach(e, udev_device_get_sysattr_list_entry(d))
    {
        const char* name = udev_list_entry_get_name(e);
        // An attribute can be listed and still have no readable value; such entries are left out
        // of the dump.
        const char* value = udev_device_get_sysattr_value(d, name);
        if (value)
            attrs.insert(text(name), text(value).trimmed());
    }
    map.insert(QStringLiteral("attributes"), attrs);
    (void)u;
    return map;
}

class UdevRegistry final : public QXDeviceRegistry {
public:
    // udev_new() may fail and leave this null, which is why the methods that use the context test
    // it first.
    UdevRegistry() : m_udev(udev_new()) {}

    QStringList presentDevices() override
    {
        QStringList out;
        for (const QString& subsystem : deviceSubsystems())
            out.append(presentDevicesOf(subsystem));
        return out;
    }

    QStringList presentDevicesOf(const QString& subsystem) override
    {
        QStringList out;
        if (!m_udev)
            return out;
        const QByteArray name = subsystem.toUtf8();
        UdevPtr<udev_enumerate> en(udev_enumerate_new(m_udev.get()));
        udev_enumerate_add_match_subsystem(en.get(), name.constData());
        // The usb subsystem also lists the interfaces of each device; this keeps whole devices
        // only.
        if (subsystem == QLatin1String("usb"))
            udev_enumerate_add_match_property(en.get(), "DEVTYPE", "usb_device");
        udev_enumerate_scan_devices(en.get());
        udev_list_entry* e = nullptr;
        udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en.get()))
            out.append(text(udev_list_entry_get_name(e)));
        return out;
    }

    // Reads in two stages. The identity comes from the device itself, and with children set, its
    // descendants are searched for ports, a network interface and a driver disk. A device that
    // cannot be opened comes back with its syspath and without the present mark, which callers
    // must test before using the rest.
    QXDeviceFacts readFacts(const QString& syspath, bool children) override
    {
        QXDeviceFacts f;
        f.syspath = syspath;
        if (!m_udev)
            return f;
        UdevPtr<udev_device> dev(udev_device_new_from_syspath(m_udev.get(), syspath.toUtf8().constData()));
        if (!dev)
            return f;
        f.present = true;
        f.subsystem = text(udev_device_get_subsystem(dev.get()));
        f.sysname = text(udev_device_get_sysname(dev.get()));
        // For USB this is the bus and port chain, such as "1-4.2", so it stays the same when a
        // device comes back in the same socket. QXIODevice::isEqual() relies on it.
        f.location = f.sysname;
        if (f.subsystem == QLatin1String("usb")) {
            f.vendorID = hexAttr(dev.get(), "idVendor");
            f.productID = hexAttr(dev.get(), "idProduct");
            f.name = text(udev_device_get_sysattr_value(dev.get(), "product")).trimmed();
            f.vendor = text(udev_device_get_sysattr_value(dev.get(), "manufacturer")).trimmed();
        } else if (f.subsystem == QLatin1String("pci")) {
            f.vendorID = hexAttr(dev.get(), "vendor");
            f.productID = hexAttr(dev.get(), "device");
            // PCI devices carry numbers but no name texts of their own, so the names come from
            // udev's hardware database.
            f.name = text(udev_device_get_property_value(dev.get(), "ID_MODEL_FROM_DATABASE"));
            f.vendor = text(udev_device_get_property_value(dev.get(), "ID_VENDOR_FROM_DATABASE"));
        } else if (f.subsystem == QLatin1String("pcmcia")) {
            f.vendorID = hexAttr(dev.get(), "manf_id");
            f.productID = hexAttr(dev.get(), "card_id");
            f.vendor = text(udev_device_get_sysattr_value(dev.get(), "prod_id1")).trimmed();
            f.name = text(udev_device_get_sysattr_value(dev.get(), "prod_id2")).trimmed();
        }

        if (!children)
            return f;

        struct Port {
            int itf;
            QString name;
            QString path;
        };
        QList<Port> ports;
        UdevPtr<udev_enumerate> en(udev_enumerate_new(m_udev.get()));
        // The match covers the device itself and descendants at any depth, so ports below a USB
        // interface are found too.
        udev_enumerate_add_match_parent(en.get(), dev.get());
        udev_enumerate_scan_devices(en.get());
        udev_list_entry* e = nullptr;
        udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en.get()))
        {
            UdevPtr<udev_device> child(udev_device_new_from_syspath(m_udev.get(), udev_list_entry_get_name(e)));
            if (!child)
                continue;
            const QString subsystem = text(udev_device_get_subsystem(child.get()));
            const QString name = text(udev_device_get_sysname(child.get()));
            if (subsystem == QLatin1String("tty")) {
                QString node = text(udev_device_get_devnode(child.get()));
                if (node.isEmpty())
                    node = QStringLiteral("/dev/") + name;
                // The interface number is kept beside the names because the order of enumeration
                // does not tell which port is which.
                ports.append({interfaceNumber(child.get()), name, node});
            } else if (subsystem == QLatin1String("net") && isNetworkName(name)) {
                f.ethernetInterfaceName = name;
            } else if (subsystem == QLatin1String("block")
                       && text(udev_device_get_property_value(child.get(), "ID_CDROM")) == QLatin1String("1")) {
                // Only optical drives get here, so an ordinary storage volume is passed over. With
                // several, the last one enumerated wins, as with the network interface above.
                f.driverDiskName = name;
            }
        }
        // By interface number; ports without one after those with one; then by name.
        std::stable_sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
            // As unsigned, -1 becomes the largest value and sorts last: interfaces 2, -1, 0 come
            // out as 0, 2, -1. The stored number remains -1.
            const unsigned ia = static_cast<unsigned>(a.itf), ib = static_cast<unsigned>(b.itf);
            if (ia != ib)
                return ia < ib;
            return a.name < b.name;
        });
        // The three lists run in parallel: the same index means the same port in each, so they
        // must be filled together.
        for (const Port& p : ports) {
            f.ports.append(p.name);
            f.portPaths.append(p.path);
            f.portInterfaces.append(p.itf);
        }
        return f;
    }

    void watch(std::function<void(const QString&, const QString&)> callback) override
    {
        // A registry has one monitor. A second call while it runs returns here and leaves the
        // first callback in place.
        if (!m_udev || m_monitor)
            return;
        m_callback = std::move(callback);
        // The "udev" source delivers events after the udev rules have run, so properties and
        // device nodes are ready when the callback reads the device; the "kernel" source would be
        // too early.
        m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(), "udev"));
        if (!m_monitor) {
            qxRecognitionLog(QStringLiteral("ERROR: cannot open the udev monitor"));
            return;
        }
        // The filters have to be added before receiving is enabled, because that step installs
        // them on the socket.
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "usb", "usb_device");
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "pci", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "pcmcia", nullptr);
        if (udev_monitor_enable_receiving(m_monitor.get()) < 0) {
            qxRecognitionLog(QStringLiteral("ERROR: cannot receive udev events"));
            // Dropping the monitor lets a later watch() try again instead of stopping at the test
            // above.
            m_monitor.reset();
            return;
        }
        // The notifier fires from the event loop of the thread that calls watch(), so that thread
        // needs a running loop, and the callback runs there.
        m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor.get()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { receive(); });
    }

    QVariantMap dump(const QString& syspath) override
    {
        QVariantMap out;
        if (!m_udev)
            return out;
        UdevPtr<udev_device> dev(udev_device_new_from_syspath(m_udev.get(), syspath.toUtf8().constData()));
        if (!dev)
            return out;
        out = deviceDump(m_udev.get(), dev.get());
        UdevPtr<udev_enumerate> en(udev_enumerate_new(m_udev.get()));
        udev_enumerate_add_match_parent(en.get(), dev.get());
        udev_enumerate_scan_devices(en.get());
        udev_list_entry* e = nullptr;
        int index = 0;
        udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en.get()))
        {
            const QString path = text(udev_list_entry_get_name(e));
            // The enumeration includes the device itself, whose dump already forms the top level
            // of the map.
            if (path == syspath)
                continue;
            UdevPtr<udev_device> child(udev_device_new_from_syspath(m_udev.get(), path.toUtf8().constData()));
            if (!child)
                continue;
            // The running index keeps keys apart when children share a name; without it a later
            // child would replace an earlier one in the map.
            out.insert(QStringLiteral("%1@%2").arg(text(udev_device_get_sysname(child.get()))).arg(index++),
                       deviceDump(m_udev.get(), child.get()));
        }
        return out;
    }

    // Lists the ttys that may lead to a modem, in an order that does not depend on enumeration.
    // Each is classified first by a USB device above it, then by its name, and the rest are
    // dropped.
    QList<QXSerialPortFacts> serialPorts() override
    {
        struct Entry {
            QXSerialPortFacts facts;
            QString order;  // the USB device's syspath, "" for the others
            int number;     // the tty's trailing number
        };
        QList<Entry> entries;
        if (!m_udev)
            return {};
        UdevPtr<udev_enumerate> en(udev_enumerate_new(m_udev.get()));
        udev_enumerate_add_match_subsystem(en.get(), "tty");
        udev_enumerate_scan_devices(en.get());
        udev_list_entry* e = nullptr;
        udev_list_entry_foreach(e, udev_enumerate_get_list_entry(en.get()))
        {
            UdevPtr<udev_device> tty(udev_device_new_from_syspath(m_udev.get(), udev_list_entry_get_name(e)));
            if (!tty)
                continue;
            Entry entry;
            QXSerialPortFacts& f = entry.facts;
            f.tty = text(udev_device_get_sysname(tty.get()));
            f.devicePath = text(udev_device_get_devnode(tty.get()));
            if (f.devicePath.isEmpty())
                f.devicePath = QStringLiteral("/dev/") + f.tty;
            entry.number = trailingNumber(f.tty);
            if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device")) {
                f.kind = QXSerialPortFacts::Kind::Usb;
                f.vendorID = hexAttr(usb, "idVendor");
                f.productID = hexAttr(usb, "idProduct");
                f.interfaceNumber = interfaceNumber(tty.get());
                // The syspath of the USB device groups its ports, so two modems of the same model
                // do not get their ports mixed in the sort.
                entry.order = text(udev_device_get_syspath(usb));
            } else if (f.tty.startsWith(QLatin1String("rfcomm"))) {
                f.kind = QXSerialPortFacts::Kind::Rfcomm;
            } else if (f.tty.startsWith(QLatin1String("ircomm"))) {
                f.kind = QXSerialPortFacts::Kind::Ircomm;
            } else if (f.tty.startsWith(QLatin1String("ttyS")) && entry.number >= 0) {
                // The number is required, so a name that merely begins with "ttyS" and ends in no
                // digits is not taken for a built-in port.
                f.kind = QXSerialPortFacts::Kind::BuiltIn;
            } else {
                continue;  // consoles, pseudo-terminals and the like carry no modem
            }
            entries.append(entry);
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            // Kinds come in the order in which the enumeration declares them, so reordering its
            // values changes this list.
            if (a.facts.kind != b.facts.kind)
                return a.facts.kind < b.facts.kind;
            if (a.order != b.order)
                return a.order < b.order;
            // The same cast as in readFacts(): a port without an interface number goes after those
            // that have one.
            const unsigned ia = static_cast<unsigned>(a.facts.interfaceNumber), ib = static_cast<unsigned>(b.facts.interfaceNumber);
            if (ia != ib)
                return ia < ib;
            // Comparing numbers puts "ttyUSB2" before "ttyUSB10"; comparing the names as text
            // would reverse them.
            if (a.number != b.number)
                return a.number < b.number;
            return a.facts.tty < b.facts.tty;
        });
        QList<QXSerialPortFacts> out;
        for (const Entry& entry : entries)
            out.append(entry.facts);
        return out;
    }

private:
    // The number a tty name ends in ("ttyS12" -> 12), or -1.
    static int trailingNumber(const QString& name)
    {
        // For "ttyS12" the index goes back from 6 to 4 and the rest, "12", is parsed. Without
        // digits at the end the rest is empty, the parse fails and the result is -1, as it is for
        // a number too large for an int.
        int at = int(name.size());
        while (at > 0 && name.at(at - 1).isDigit())
            --at;
        bool ok = false;
        const int n = name.mid(at).toInt(&ok);
        return ok ? n : -1;
    }

    void receive()
    {
        // Drain everything that is queued; each event is handed on by itself.
        for (;;) {
            // The monitor's socket does not block, so null means that nothing is left to read, and
            // the loop ends there.
            UdevPtr<udev_device> d(udev_monitor_receive_device(m_monitor.get()));
            if (!d)
                return;
            const QString action = text(udev_device_get_action(d.get()));
            const QString syspath = text(udev_device_get_syspath(d.get()));
            // Other actions, such as "change" or "bind", are read from the queue and dropped.
            if (m_callback && (action == QLatin1String("add") || action == QLatin1String("remove")))
                m_callback(action, syspath);
        }
    }

    // Members are destroyed in reverse order, so the notifier goes before the monitor whose
    // descriptor it watches, and the monitor before the context. Keep this order of declaration.
    UdevPtr<struct udev> m_udev;
    UdevPtr<udev_monitor> m_monitor;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(const QString&, const QString&)> m_callback;
};

}  // namespace

std::shared_ptr<QXDeviceRegistry> QXDeviceRegistry::udev()
{
    // Each call makes a registry with its own context and monitor, so a watch set on one does not
    // reach another.
    return std::make_shared<UdevRegistry>();
}
