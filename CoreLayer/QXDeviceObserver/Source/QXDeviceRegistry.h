// What device detection reads of the system's device tree. The one module that turns udev data
// (sysfs attributes, tty children, USB interface numbers, network and CD-ROM children) into the
// facts and port names the rest of device detection uses.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// One device as the registry sees it now.
struct QXDeviceFacts {
    bool present = false;        // false: the device is gone (nothing else is valid)
    QString syspath;
    QString subsystem;           // "usb", "pci", "pcmcia"
    QString sysname;             // "1-1.2"
    QString name;                // product name
    QString vendor;              // vendor name
    int vendorID = 0;
    int productID = 0;
    QString location;            // the port path, stable for a physical port ("1-1.2")
    // Serial ports ordered by USB interface number: tty names, device paths, interface numbers
    // (-1 where there is none).
    QStringList ports;
    QStringList portPaths;
    QList<int> portInterfaces;
    QString ethernetInterfaceName;   // wwan*, usb*, eth* below the device, or empty
    QString driverDiskName;          // a CD-ROM block device below it ("sr0"), or empty
};

// One serial port (tty) of the machine that can carry a modem: a port of a USB device, a Bluetooth
// (rfcomm) or infrared (ircomm) port, or a built-in serial port (ttyS).
struct QXSerialPortFacts {
    enum class Kind { Usb, Rfcomm, Ircomm, BuiltIn };
    Kind kind = Kind::Usb;
    QString tty;               // kernel name, "ttyUSB0"
    QString devicePath;        // udev's device node, "/dev/ttyUSB0"
    int vendorID = 0;          // of the USB device (Usb only)
    int productID = 0;
    int interfaceNumber = -1;  // USB interface the port hangs below, -1 where there is none
};

// The IOKit class names of the id table and the subsystems they stand for.
QString qxSubsystemForIOService(const QString& ioService);

class QXDeviceRegistry {
public:
    virtual ~QXDeviceRegistry() = default;
    // Devices present now (USB devices, PCI and PC-card functions), by syspath.
    virtual QStringList presentDevices() = 0;
    // Those of one subsystem ("usb", "pci" or "pcmcia").
    virtual QStringList presentDevicesOf(const QString& subsystem)
    {
        QStringList out;
        for (const QString& syspath : presentDevices()) {
            if (readFacts(syspath, false).subsystem == subsystem)
                out.append(syspath);
        }
        return out;
    }
    // The subsystems whose devices are listed.
    static QStringList deviceSubsystems()
    {
        return {QStringLiteral("usb"), QStringLiteral("pci"), QStringLiteral("pcmcia")};
    }
    // The device's facts; its ports, network interface and driver disk only with children.
    virtual QXDeviceFacts readFacts(const QString& syspath, bool children = true) = 0;
    // Starts delivering "add" and "remove" of devices on the calling thread's event loop.
    virtual void watch(std::function<void(const QString& action, const QString& syspath)> callback) = 0;
    // Properties and attributes of the device and its children, nested, for a diagnostic dump.
    virtual QVariantMap dump(const QString& syspath) = 0;
    // The machine's serial ports: USB ports ordered by device and interface number, then rfcomm,
    // ircomm and built-in ports by number. A registry without serial ports lists none.
    virtual QList<QXSerialPortFacts> serialPorts() { return {}; }

    // The registry of this machine (libudev).
    static std::shared_ptr<QXDeviceRegistry> udev();
};
