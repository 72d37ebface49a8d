// The port names against the main application's device database: every USB modem the database
// knows has a name for each of its ports, the configurator takes its data port and none of its
// other ports, or it stands in the list of exceptions below with the reason.
#include "probe_fixture.h"

#include "cvl/portcheck.h"
#include "cvl/serialports.h"

#include "QXDeviceDatabase.h"
#include "QXDeviceRegistry.h"
#include "devicesInfo.h"

#include <QFile>

#include <map>
#include <set>

namespace cvl::testing {
namespace {

QByteArray readFile(const char* path)
{
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// vendor:product -> why the device needs no names of its own.
const std::map<QString, const char*> kExceptions = {
    {QStringLiteral("0421:043a"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:0494"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:007b"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:0099"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:0018"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:0508"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:00b0"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:002f"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:0045"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0421:04f0"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("12d1:100d"), "a phone: its CDC ACM port is named usbmodem<n>"},
    {QStringLiteral("0af0:0bb1"), "no public port data and no port names known for this early id"},
    {QStringLiteral("1199:6812"),
     "no public port data: the database's interfaces (3, 4) and the alias row (0) are both unverified"},
};

using PortTable = std::map<std::tuple<int, int, int>, QString>;

TEST_F(ProbeTest, EveryUsbModemOfTheDeviceDatabaseHasItsPortNames)
{
    const auto database = QXDeviceDatabase::databaseFromPropertyListString(readFile(CVL_DEVICE_DATABASE));
    QStringList errors;
    PortTable names;
    for (const PortAlias& a : parsePortAliases(readFile(CVL_PORT_ALIASES), &errors))
        names[{a.vendorID, a.productID, a.interfaceNumber}] = a.name;
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    std::set<QString> checked, excepted;
    for (const DevPropertyMatch& row : devicesInfoRows()) {
        if (QLatin1String(row.ioService) != QLatin1String("IOUSBDevice") || row.tessaroID <= 0 ||
            !database->hasEntryForTessaroID(row.tessaroID))
            continue;
        const QString ids = QStringLiteral("%1:%2").arg(row.vendorID, 4, 16, QLatin1Char('0')).arg(row.productID, 4, 16, QLatin1Char('0'));
        SCOPED_TRACE((ids + u' ' + QLatin1String(row.description)).toStdString());
        if (kExceptions.count(ids)) {
            excepted.insert(ids);
            continue;
        }
        const auto entry = database->entryForTessaroID(row.tessaroID);
        ASSERT_EQ(entry->portIdentificationStrategy(), QLatin1String(qxdb::ByInterfaceNumber));
        int dataPorts = 0;
        for (unsigned n = 0; entry->hasPortIdentificationPatternAndCapabilitiesAtIndex(n); ++n) {
            const int itf = entry->portIdentificationPatternAtIndex(n).toInt();
            const auto name = names.find({int(row.vendorID), int(row.productID), itf});
            ASSERT_NE(name, names.end()) << "no name for interface " << itf;
            // The configurator takes the data port and refuses the others.
            const QXSerialPortFacts facts{QXSerialPortFacts::Kind::Usb, QStringLiteral("ttyUSB%1").arg(itf), {},
                                          int(row.vendorID), int(row.productID), itf};
            const SerialPortDescriptor d = describePort(facts, QList<PortAlias>{{int(row.vendorID), int(row.productID), itf, name->second}});
            QXSerialPortInfo info;
            const bool taken = info.init(&d, 0) && info.portType == 1;
            const bool data = entry->portIdentificationCapabilitiesAtIndex(n).contains(QStringLiteral("DataTransport"));
            EXPECT_EQ(taken, data) << name->second.toStdString() << " on interface " << itf;
            dataPorts += data;
        }
        EXPECT_EQ(dataPorts, 1);
        checked.insert(ids);
    }
    EXPECT_TRUE(checked.count(QStringLiteral("0fce:d0e1")) && checked.count(QStringLiteral("0fce:d103")));
    // An exception that no longer applies goes.
    for (const auto& [ids, why] : kExceptions)
        EXPECT_TRUE(excepted.count(ids)) << ids.toStdString() << ": " << why;
}

}  // namespace
}  // namespace cvl::testing
