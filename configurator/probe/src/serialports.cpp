#include "cvl/serialports.h"

#include "QXDeviceRegistry.h"

#include "corvilo/paths.h"

#include <QFile>

namespace cvl {
namespace {

constexpr int kRatedSpeed = 115200;
constexpr int kMaximumSpeed = 230400;

SerialPortDescriptor descriptor(const QString& name, const QString& tty, const QString& inputDriver)
{
    SerialPortDescriptor d;
    d.Name = name;
    d.tty = tty;
    d.InputDriverName = inputDriver.isEmpty() ? QStringLiteral("/dev/") + tty : inputDriver;
    d.OutputDriverName = d.InputDriverName;
    d.RatedSpeed = kRatedSpeed;
    d.MaximumSpeed = kMaximumSpeed;
    return d;
}

// The digits a tty name ends in ("ttyACM12" -> "12").
QString trailingDigits(const QString& tty)
{
    int at = int(tty.size());
    while (at > 0 && tty.at(at - 1).isDigit())
        --at;
    return tty.mid(at);
}

}  // namespace

QList<PortAlias> parsePortAliases(const QByteArray& text, QStringList* errors)
{
    QList<PortAlias> rows;
    int lineNumber = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString ids = line.section(u' ', 0, 0, QString::SectionSkipEmpty);
        const QString itf = line.section(u' ', 1, 1, QString::SectionSkipEmpty);
        const QString name = line.section(u' ', 2, -1, QString::SectionSkipEmpty).trimmed();
        bool okVendor = false, okProduct = false, okItf = false;
        PortAlias row;
        const int colon = ids.indexOf(u':');
        if (colon > 0) {
            row.vendorID = ids.left(colon).toInt(&okVendor, 16);
            row.productID = ids.mid(colon + 1).toInt(&okProduct, 16);
        }
        row.interfaceNumber = itf.toInt(&okItf, 10);
        row.name = name;
        const bool inRange = okVendor && okProduct && okItf && row.vendorID >= 0 && row.vendorID <= 0xFFFF &&
                             row.productID >= 0 && row.productID <= 0xFFFF && row.interfaceNumber >= 0 &&
                             row.interfaceNumber <= 255;
        if (!inRange || name.isEmpty()) {
            if (errors)
                errors->append(QStringLiteral("line %1: %2").arg(lineNumber).arg(line.left(80)));
            continue;
        }
        rows.append(row);
    }
    return rows;
}

QList<PortAlias> shippedPortAliases()
{
    QFile f(corvilo::paths::configuratorResourcesDir() + QStringLiteral("/port-aliases.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parsePortAliases(f.readAll());
}

SerialPortDescriptor describePort(const QXSerialPortFacts& facts, const QList<PortAlias>& aliases)
{
    switch (facts.kind) {
    case QXSerialPortFacts::Kind::Usb:
        for (const PortAlias& a : aliases)
            if (a.vendorID == facts.vendorID && a.productID == facts.productID && a.interfaceNumber == facts.interfaceNumber)
                return descriptor(a.name, facts.tty, {});
        if (facts.tty.startsWith(QLatin1String("ttyACM")))
            return descriptor(QStringLiteral("usbmodem") + trailingDigits(facts.tty), facts.tty, {});
        break;
    case QXSerialPortFacts::Kind::Rfcomm:
        return descriptor(QStringLiteral("Bluetooth-Modem"), facts.tty, {});
    case QXSerialPortFacts::Kind::Ircomm:
        return descriptor(facts.tty, facts.tty, QStringLiteral("/dev/irda-ircomm") + trailingDigits(facts.tty));
    case QXSerialPortFacts::Kind::BuiltIn:
        break;
    }
    return descriptor(facts.tty, facts.tty, {});
}

QList<SerialPortDescriptor> parseSerialPortList(const QString& list)
{
    QList<SerialPortDescriptor> ports;
    for (const QString& entry : list.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u'=');
        if (parts.size() < 2 || parts.size() > 3)
            continue;
        const QString name = parts[0].trimmed();
        const QString tty = parts[1].trimmed();
        if (name.isEmpty() || tty.isEmpty())
            continue;
        ports.append(descriptor(name, tty, parts.size() == 3 ? parts[2].trimmed() : QString()));
    }
    return ports;
}

QList<SerialPortDescriptor> systemSerialPorts()
{
    if (qEnvironmentVariableIsSet("CVL_SERIAL_PORTS"))
        return parseSerialPortList(qEnvironmentVariable("CVL_SERIAL_PORTS"));
    QList<SerialPortDescriptor> ports;
    const QList<PortAlias> aliases = shippedPortAliases();
    for (const QXSerialPortFacts& facts : QXDeviceRegistry::udev()->serialPorts())
        ports.append(describePort(facts, aliases));
    return ports;
}

}  // namespace cvl
