// The machine's serial ports as the port check sees them: one descriptor per port with the name
// that the port naming tests. The ports come from device detection's registry, named through the
// shipped alias table, or, for tests, from the list in CVL_SERIAL_PORTS.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct QXSerialPortFacts;

namespace cvl {

// One system serial port.
struct SerialPortDescriptor {
    QString Name;              // "HUAWEIMobile-Modem", "Bluetooth-Modem", "usbmodem1", "ttyS0"
    QString InputDriverName;   // "/dev/<tty>"; "/dev/irda-ircomm<n>" for an infrared port
    QString OutputDriverName;  // as the input driver name
    int RatedSpeed = 0;
    int MaximumSpeed = 0;
    QString tty;               // the kernel name; the device node is paths::deviceNode(tty)
    bool operator==(const SerialPortDescriptor&) const = default;
};

// One row of the alias table: the name of a USB device's port by vendor, product and interface.
struct PortAlias {
    int vendorID = 0;
    int productID = 0;
    int interfaceNumber = 0;
    QString name;
    bool operator==(const PortAlias&) const = default;
};

// Reads the alias table: one row a line, "<vendor hex>:<product hex> <interface> <name>", the
// name running to the end of the line; "#" starts a comment line. A malformed line is left out
// and named in `errors`.
QList<PortAlias> parsePortAliases(const QByteArray& text, QStringList* errors = nullptr);
// The shipped table "port-aliases.txt" of the configurator's resources; empty when it cannot be
// read (every USB port then keeps its kernel name).
QList<PortAlias> shippedPortAliases();

// The descriptor of a registry port: a USB port of an alias row gets the row's name, a CDC ACM
// port without one "usbmodem<n>", an rfcomm port "Bluetooth-Modem", every other port its kernel
// name. The input driver name is "/dev/<tty>", for an ircomm port "/dev/irda-ircomm<n>".
SerialPortDescriptor describePort(const QXSerialPortFacts& facts, const QList<PortAlias>& aliases);

// The test list "<name>=<tty>[=<input driver name>],...": one descriptor an entry, in order; the
// input driver name defaults to "/dev/<tty>". Entries without a name or a tty are left out.
QList<SerialPortDescriptor> parseSerialPortList(const QString& list);

// The system's serial ports, read anew: CVL_SERIAL_PORTS when it is set (also when empty), else
// device detection's registry of this machine.
QList<SerialPortDescriptor> systemSerialPorts();

}  // namespace cvl
