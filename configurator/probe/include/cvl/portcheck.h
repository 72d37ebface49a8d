// The port check and the port binding: every serial port gets a record and a short name that
// ranks it, the best port is chosen, and the serial link is bound to it with the interface type,
// flow control and speed its record implies.
#pragma once

#include "cvl/serialports.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace cvl {

class klPhone;

// The record of one system serial port.
class QXSerialPortInfo {
public:
    QString name;
    QString inputDriverName;
    QString outputDrivername;
    std::int32_t ratedSpeed = 0;
    std::int32_t maximumSpeed = 0;
    QString portShort;
    std::int32_t sysPortnumber = 0;
    QStringList ignoredPortNames;
    std::int32_t portType = 0;
    std::int32_t iHuaweiStuff = 1;
    // The kernel name of the port (the device node is paths::deviceNode(tty)).
    QString tty;
    // The device class the port's name implies (rows 3, 5, 6 and 31), or none. It becomes the
    // current device object only when this port is chosen.
    std::shared_ptr<klPhone> prePhone;

    // True when the port is usable and named; false for a missing descriptor, an ignored port or
    // one the naming leaves unnamed.
    bool init(const SerialPortDescriptor* descriptor, std::int32_t index);
    // Sets portShort from the name and the input driver name; false for "zz-SER" and "zz-zUNKN".
    bool setQXPortShortNameAndSetPrePhoneClass();
    // short name ";" input driver name ";" name ";" system index.
    QString serializeBaseValues() const;
    bool isAIgnoredPort() const;
    void buildPortType();
};

// The ignore list, in order.
const QStringList& ignoredPortNameList();

// Holds the last record of each port type and chooses among them.
class QXSerialPortManager {
public:
    QXSerialPortManager();
    void appendSerialInfo(std::shared_ptr<QXSerialPortInfo> info);
    void sortByPriority() {}
    // Type 1, then 5, then 2, 3, 4; the control port (5) only without a type-1 port. None when
    // empty or only type-0 records.
    std::shared_ptr<QXSerialPortInfo> getPortWithHighestPriority() const;

    std::map<std::int32_t, std::shared_ptr<QXSerialPortInfo>> serialportInfos;
};

// One row of the binding table.
struct PortBinding {
    int row = 0;                  // 1 to 18
    int position = 0;             // where the row's text starts in the record, from 1; 0 for none
    int interfaceType = 0;        // SchnittstellenGeraet
    bool cts = false;
    std::optional<QString> baud;  // Modem_Baud
    std::optional<bool> dtr, xon, irda;
};

// The first row of the binding table whose text the record holds (ignoring case), or none.
std::optional<PortBinding> bindingFor(const QString& record);

namespace ProbeModem {

// Classifies the system's serial ports, keeps their records in GlobalsAndUtils::Port and chooses
// one: element 0 becomes its record and Port_activated its tty name. Without any port: the
// system message, exit status -100 and the orderly end. Without a choice: text 12, exit status
// -100, false.
bool Check_Ports();
// The system index of the chosen port, read from element 0 of GlobalsAndUtils::Port.
int getPortAbs(const QString& unused = {});
// Runs the port check, binds the serial link to the chosen port, opens it and, with automatic
// initialisation, starts the identification. False (the configurator ends) when no port can be
// chosen, bound or opened.
bool Check_ModemPorts();

// The ports the last port check read, by system index.
const QList<SerialPortDescriptor>& checkedSerialPorts();

}  // namespace ProbeModem
}  // namespace cvl
