/*
 * Names and ranks the system's serial ports, then binds and opens the best one for the modem.
 * Check_ModemPorts drives the run: Check_Ports takes a snapshot of the ports, lets each
 * QXSerialPortInfo name and type itself, and asks QXSerialPortManager for the winner. The winner
 * goes as a text record into Port[0]; bindingFor turns that record into line settings, and
 * getPortAbs reads the snapshot index back out of it. Record and snapshot belong together, so the
 * index is only valid until the next Check_Ports run.
 */
#include "cvl/portcheck.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/devicefamilies.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/paths.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace cvl {
namespace {

using text::contains;

const QString kSeparator = QStringLiteral(";");

// Words are looked for as parts of the text, so a short word also hits inside a longer one. An
// empty word list matches nothing.
template <typename Words>
bool hasAny(const QString& s, const Words& words)
{
    for (const char* w : words)
        if (contains(s, QString::fromLatin1(w)))
            return true;
    return false;
}

// Keeps the list of the last check, because the index in a port record is a position in exactly
// this list. Asking the system again could give another order.
QList<SerialPortDescriptor>& checkedPorts()
{
    static QList<SerialPortDescriptor> ports;
    return ports;
}

// One row of the naming table.
struct NamingRow {
    std::function<bool(const QXSerialPortInfo&)> applies;
    const char* shortName;  // nullptr: the row computes it (row 2)
    // May be empty; the port then carries no phone object and Check_Ports leaves the current phone
    // in place.
    std::function<std::shared_ptr<klPhone>()> phone;
    bool debugText = false;
};

bool nameHas(const QXSerialPortInfo& p, std::initializer_list<const char*> words)
{
    return hasAny(p.name, words);
}

bool driverHas(const QXSerialPortInfo& p, const char* word)
{
    return contains(p.inputDriverName, QString::fromLatin1(word));
}

// Returns a factory rather than an object, so each matching port gets a phone of its own instead
// of sharing one held by the static table.
template <typename T>
std::function<std::shared_ptr<klPhone>()> make()
{
    return [] { return std::make_shared<T>(); };
}

// The first matching row decides, so order and exclusions belong together. TR123-PCCARD-MODEM
// contains PCCARD-MODEM, is turned away by the first row and reaches the later one for 01-PCS0. A
// name such as KV HSDPA MODEM Control stops at the 01-Ctrl row, which stands before the plain KV
// HSDPA MODEM row.
const std::vector<NamingRow>& namingTable()
{
    using P = const QXSerialPortInfo&;
    static const std::vector<NamingRow> rows = {
        {[](P p) { return nameHas(p, {"PCCARD-MODEM"}) && !nameHas(p, {"TR123"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"HUAWEIMobile"}) && !nameHas(p, {"Pcui", "Diag"}); }, nullptr, {}},
        {[](P p) { return nameHas(p, {"Bandluxe-Modem"}); }, "01-BandLuxe", make<PhoneBandLuxe>()},
        {[](P p) { return nameHas(p, {"KVM353W Modem"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"SierraDataModem", "Aircard"}); }, "01-KORV", make<PhoneSierraWireless>()},
        {[](P p) { return nameHas(p, {"ZTEDataModemModem"}); }, "01-KORV", make<PhoneZTE>()},
        {[](P p) { return nameHas(p, {"wan001"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"merlinHSDPA", "wwan"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"ARDENO-3G-PCCard", "BMCC-3G"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"VELT MODEM", "KV 3G Modem"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KV 3G QUAD MODEM"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KV HS", "KVM HS"}) && nameHas(p, {"Control"}); }, "01-Ctrl", {}},
        {[](P p) { return nameHas(p, {"KV HSDPA MODEM"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KVM HSDPA MODEM", "KVM HSUPA MODEM"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KVM HSDPA 7.2 Modem", "KV 7.2 Modem", "PZ63x Modem"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KV HSUPA MODEM"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KV EDGE MODEM"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KV EDGE APP"}); }, "01-MUXA", {}, true},
        {[](P p) { return nameHas(p, {"KV 3G+ MODEM"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"KV 3G+ APP"}); }, "01-MUXA", {}, true},
        {[](P p) { return nameHas(p, {"KV LUMENO MODEM"}); }, "01-KORV", {}},
        {[](P p) { return nameHas(p, {"QX-USB-MODEM"}); }, "01-USB01", {}},
        {[](P p) { return nameHas(p, {"PCCARD-SERIAL0", "TR123-PCCARD-MODEM"}); }, "01-PCS0", {}},
        {[](P p) { return nameHas(p, {"PCI-MODEM"}); }, "01-PCS0", {}},
        {[](P p) { return driverHas(p, "usa"); }, "02-USB01", {}},
        {[](P p) { return nameHas(p, {"usbmodem"}) && !text::same(p.name, QStringLiteral("usbmodem")); }, "02-USB02", {}},
        {[](P p) { return driverHas(p, "KEYSERIAL1"); }, "01-USB01", {}},
        {[](P p) { return driverHas(p, "softgsm ng usb cable"); }, "02-USB03", {}},
        {[](P p) { return nameHas(p, {"usbserial0"}); }, "02-USB04", {}},
        {[](P p) { return driverHas(p, "format usb"); }, "02-USB10", {}},
        {[](P p) { return nameHas(p, {"OT-S920-SerialPort"}); }, "01-USB01", make<PhoneAlcatelOTS920>()},
        {[](P p) { return nameHas(p, {"BLUETOOTH"}) && nameHas(p, {"MODEM"}); }, "04-BTP1", {}},
        {[](P p) { return nameHas(p, {"QX_"}) && nameHas(p, {"_DIALUP"}); }, "04-BTP1", {}},
        {[](P p) { return driverHas(p, "irda-ircomm"); }, "03-IRPT", {}},
    };
    return rows;
}

}  // namespace

// Tested before the naming table, so an entry here beats a naming row. Without its entry,
// wwanstatus would match the broad word wwan and be named 01-KORV.
const QStringList& ignoredPortNameList()
{
    static const QStringList list = {
        QStringLiteral("Bluetooth-PDA-Sync"), QStringLiteral("NokiaPCSuite"), QStringLiteral("Dial-upnetw"),
        QStringLiteral("KV 3G+ Application"), QStringLiteral("KV 3G+ Diagnostic"), QStringLiteral("KV 3G+ Smart Card"),
        QStringLiteral("KV Lumeno App"), QStringLiteral("KV Lumeno Diag"), QStringLiteral("KV Lumeno PCSC"),
        QStringLiteral("KV 3G App"), QStringLiteral("KV 3G Diag"), QStringLiteral("KV 3G PCSC"),
        QStringLiteral("KVM HSDPA 7.2 App"), QStringLiteral("KVM HSDPA 7.2 Diag"), QStringLiteral("KVM HSUPA 7.2 App"),
        QStringLiteral("KVM HSUPA 7.2 Diag"), QStringLiteral("KVM HSUPA App"), QStringLiteral("KVM HSDPA Diag"),
        QStringLiteral("KV 7.2 App"), QStringLiteral("KV 7.2 Diag"), QStringLiteral("KV 7.2 PCSC"),
        QStringLiteral("KV 3G Quad App"), QStringLiteral("KV 3G Quad Diag"), QStringLiteral("KV EDGE AT"),
        QStringLiteral("KV EDGE Logging"), QStringLiteral("PZ63x App"), QStringLiteral("PZ63x Diag"),
        QStringLiteral("Bandluxe-Diag"), QStringLiteral("usbmodem1B13A"), QStringLiteral("usbmodem1914"),
        QStringLiteral("dmmcontrol"), QStringLiteral("Nokia6233Tavo-Dial-upne"), QStringLiteral("wwancntl"),
        QStringLiteral("wwanstatus"), QStringLiteral("HUAWEIMobile-Diag"), QStringLiteral("HUAWEIMobile-Pcui"),
    };
    return list;
}

// Returns true only for a port that a naming row recognised, and Check_Ports keeps just those. The
// descriptor pointer is not stored. With a null descriptor only the ignored names and the index
// are set.
bool QXSerialPortInfo::init(const SerialPortDescriptor* descriptor, std::int32_t index)
{
    ignoredPortNames = ignoredPortNameList();
    sysPortnumber = index;
    if (!descriptor)
        return false;
    name = descriptor->Name;
    inputDriverName = descriptor->InputDriverName;
    outputDrivername = descriptor->OutputDriverName;
    tty = descriptor->tty;
    // Needs name and driver, so it follows their assignment. An ignored port leaves here without
    // speeds, type or phone object being assigned.
    if (isAIgnoredPort()) {
        portShort = QStringLiteral("zz-zUNKN");
        return false;
    }
    ratedSpeed = descriptor->RatedSpeed;
    maximumSpeed = descriptor->MaximumSpeed;
    const bool named = setQXPortShortNameAndSetPrePhoneClass();
    // Derives the type from the short name, so the naming has to come first.
    buildPortType();
    return named;
}

// Names from the table go with true; the two fallback names starting with zz go with false, which
// keeps such ports out of the selection.
bool QXSerialPortInfo::setQXPortShortNameAndSetPrePhoneClass()
{
    for (const NamingRow& row : namingTable()) {
        if (!row.applies(*this))
            continue;
        if (row.debugText)
            ModulUtils::debugmsg(QStringLiteral("we want to ignore the prot an should not come here."));
        if (row.shortName) {
            portShort = QString::fromLatin1(row.shortName);
        } else {
            // The counter supplies a two-digit prefix while it has one digit itself: 3 gives
            // 03-KORV. Above 9 portShort is left as it is.
            if (iHuaweiStuff <= 9)
                portShort = QStringLiteral("0") + QString::number(iHuaweiStuff) + QStringLiteral("-KORV");
            ++iHuaweiStuff;
        }
        if (row.phone)
            prePhone = row.phone();
        return true;
    }
    if (driverHas(*this, ".modem")) {
        portShort = QStringLiteral("zz-SER");
        return false;
    }
    portShort = QStringLiteral("zz-zUNKN");
    return false;
}

// Yields four fields, for example 01-KORV;drv;KV EDGE MODEM;3, and Check_Ports adds the highest
// index, as in 3/5. bindingFor searches this text, while Check_ModemPorts and getPortAbs pick
// fields by number, so the order and the separator cannot be changed here alone.
QString QXSerialPortInfo::serializeBaseValues() const
{
    return portShort + kSeparator + inputDriverName + kSeparator + name + kSeparator + QString::number(sysPortnumber);
}

// An entry matches as part of the name, not as a whole: usbmodem1914 also drops a port called
// usbmodem19141.
bool QXSerialPortInfo::isAIgnoredPort() const
{
    for (const QString& entry : ignoredPortNames) {
        if (contains(name, entry))
            return true;
        if (contains(inputDriverName, QStringLiteral("cu.modem")))
            return true;
    }
    return false;
}

// Sets the class by which the manager ranks. A short name outside these lists, 02-USB04 for
// instance, leaves portType at the value it had before.
void QXSerialPortInfo::buildPortType()
{
    const auto is = [this](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (text::same(portShort, QString::fromLatin1(n)))
                return true;
        return false;
    };
    if (is({"01-Ctrl"}))
        portType = 5;
    else if (is({"01-KORV", "01-MuxA", "01-PCS0", "01-USB01", "02-USB03", "02-USB10", "01-BandLuxe"}))
        portType = 1;
    else if (is({"02-USB02"}))
        portType = 2;
    else if (is({"04-BTP1"}))
        portType = 3;
    else if (is({"03-IRPT"}))
        portType = 4;
}

QXSerialPortManager::QXSerialPortManager() = default;

// Keeps one port for each type, and a later one replaces an earlier: if ports 0 and 2 are both of
// type 1, port 2 remains. Null is ignored.
void QXSerialPortManager::appendSerialInfo(std::shared_ptr<QXSerialPortInfo> info)
{
    if (info)
        serialportInfos[info->portType] = std::move(info);
}

// Types 1 to 4 are tried in ascending order. Type 5 counts only when there is no type 1, but then
// goes ahead of the others: types 2 and 5 give 5, types 1 and 5 give 1. An empty manager gives
// null.
std::shared_ptr<QXSerialPortInfo> QXSerialPortManager::getPortWithHighestPriority() const
{
    if (serialportInfos.empty())
        return nullptr;
    if (serialportInfos.count(5) && !serialportInfos.count(1))
        return serialportInfos.at(5);
    for (std::int32_t type : {1, 2, 3, 4})
        if (auto it = serialportInfos.find(type); it != serialportInfos.end())
            return it->second;
    // Reached when the manager holds nothing but types outside 1 to 5.
    ModulUtils::debugmsg(QStringLiteral("ups unexpected error in the serialportmanager"));
    return nullptr;
}

// Searches the whole record, driver and port name included, and takes the first row with a hit. So
// 01-PCS0;drv;PCCARD-SERIAL0;0/1 stops at PCS0 and does not get as far as SER, and CP20 in a
// driver name outranks the short name. For 01-KORV;drv;KV EDGE MODEM;0/2 the result is interface
// type 6, cts true and 115200 baud.
std::optional<PortBinding> bindingFor(const QString& record)
{
    struct Row {
        std::vector<const char*> texts;
        int interfaceType;
        bool cts;
        const char* baud;
        // Like a null baud, an unset value here leaves the matching global alone. cts has no unset
        // state and is written for each bound port.
        std::optional<bool> dtr, xon, irda;
    };
    static const std::vector<Row> rows = {
        {{"CP20"}, 1, true, nullptr, {}, {}, {}},
        {{"KORV", "BandLuxe"}, 6, true, "115200", {}, {}, {}},
        {{"01-Ctrl"}, 6, true, "115200", {}, {}, {}},
        {{"MUXA"}, 6, true, "115200", {}, {}, {}},
        {{"PCS0"}, 11, false, nullptr, true, {}, {}},
        {{"USB01"}, 2, false, nullptr, {}, {}, {}},
        {{"USB02"}, 2, true, nullptr, {}, {}, {}},
        {{"USB03"}, 7, true, nullptr, {}, {}, {}},
        {{"USB04"}, 4, true, nullptr, {}, {}, {}},
        {{"USB05"}, 5, true, nullptr, {}, {}, {}},
        {{"USB06"}, 3, true, nullptr, {}, {}, {}},
        {{"USB07"}, 7, false, nullptr, {}, true, {}},
        {{"USB08"}, 7, true, nullptr, false, true, {}},
        {{"USB09"}, 2, true, nullptr, {}, {}, {}},
        {{"USB10"}, 2, false, nullptr, true, true, {}},
        {{"IRPT"}, 8, false, nullptr, {}, true, true},
        {{"SER"}, 9, false, nullptr, {}, true, true},
        {{"BTP1"}, 9, true, nullptr, {}, false, false},
    };
    int number = 0;
    for (const Row& row : rows) {
        ++number;
        if (!hasAny(record, row.texts))
            continue;
        PortBinding b;
        b.row = number;
        // Row 2 measures from "KORV" only; a record with "BandLuxe" alone gives 0.
        b.position = text::inStr(record, QString::fromLatin1(row.texts.front()));
        b.interfaceType = row.interfaceType;
        b.cts = row.cts;
        if (row.baud)
            b.baud = QString::fromLatin1(row.baud);
        b.dtr = row.dtr;
        b.xon = row.xon;
        b.irda = row.irda;
        return b;
    }
    // Check_ModemPorts then leaves Modem_found at 0 and goes by Port_Open alone.
    return std::nullopt;
}

namespace ProbeModem {

const QList<SerialPortDescriptor>& checkedSerialPorts()
{
    return checkedPorts();
}

// On true, Port[0] and Port_activated describe the chosen port, and the phone object may have been
// replaced. The globals are reset before the search, so a failed run does not keep an earlier Port
// list or Port_Name.
bool Check_Ports()
{
    using namespace GlobalsAndUtils;
    QXSerialPortManager manager;
    Port.clear();
    checkedPorts() = systemSerialPorts();
    const QList<SerialPortDescriptor>& ports = checkedPorts();
    // The highest index, not the count: three ports give 2, none gives -1.
    Port_max = int(ports.size()) - 1;
    const QString maxText = QString::number(Port_max);
    Port_Name.clear();
    IrDA = false;

    if (Port_max == -1) {
        // No serial port at all: no modem is plugged in (the system is the expected one).
        MacOSversion_expected = QStringLiteral("Linux");
        App().hooks().showMessage(texte(12));
        // The orderly end does not come back: quit without saving is decided before it.
        App().quit_immediately = -100;
        App().runFailed = true;
        engineHooks().F_Quit();
    } else {
        for (int i = 0; i <= Port_max; ++i) {
            auto info = std::make_shared<QXSerialPortInfo>();
            // Ignored and unnamed ports enter neither Port nor the manager. Positions in Port can
            // therefore differ from the system's, and the index inside the record is the one to
            // use.
            if (info->init(&ports[i], i)) {
                Port.append(info->serializeBaseValues() + u'/' + maxText);
                manager.appendSerialInfo(info);
            }
        }
    }

    const std::shared_ptr<QXSerialPortInfo> chosen = manager.getPortWithHighestPriority();
    if (chosen) {
        // A chosen port means at least one record was appended, so element 0 exists. It is
        // overwritten, not inserted: if the second record wins, it then stands in both places and
        // the first is gone.
        Port[0] = chosen->serializeBaseValues() + u'/' + maxText;
        // The profile's device name is the port's kernel name; the table name stays in Port_Name.
        Port_activated = chosen->tty;
        if (chosen->prePhone)
            Devices().mPhone = chosen->prePhone;
        return true;
    }
    // Ports exist, but none was selected. Unlike the case without ports, this one does not call
    // F_Quit and reports the failure to the caller.
    App().hooks().showMessage(texte(12));
    App().quit_immediately = -100;
    return false;
}

// The argument is not used. From 01-KORV;drv;KV EDGE MODEM;3/5 the fourth field is 3/5, and the
// part before the slash gives 3.
int getPortAbs(const QString&)
{
    const QString field = text::nthField(GlobalsAndUtils::Port.value(0), kSeparator, 4);
    return text::val(text::nthField(field, QStringLiteral("/"), 1));
}

// Modem_found and Status rise together: 0 after the search, 1 once a port is bound, 2 once it is
// open. If opening fails, the result is false and both stay at 1.
bool Check_ModemPorts()
{
    using namespace GlobalsAndUtils;
    try {
        Communication::F_Tries();
        SchnittstellenGeraet = 0;
        if (!Check_Ports())
            return false;
        Modem_found = 0;
        Status = 0;

        const QString record = Port.value(0);
        if (const std::optional<PortBinding> b = bindingFor(record)) {
            // If the word was found in the short name, the cut shortens only the first field, and
            // field 3 is still the port name: KORV;drv;KV EDGE MODEM;0/2 gives KV EDGE MODEM.
            // Position 0 means the record is used whole.
            const QString from = b->position > 0 ? text::mid(record, b->position) : record;
            Port_Name = text::nthField(from, kSeparator, 3);
            const int index = getPortAbs();
            const QList<SerialPortDescriptor>& ports = checkedPorts();
            // Index, device node and serial object are checked before the binding is written, so
            // on a failure the catch below returns false with Modem_found still 0. Port_Name has
            // already changed by then.
            if (index < 0 || index >= ports.size())
                throw OutOfBoundsException("no system serial port " + std::to_string(index));
            const QString node = corvilo::paths::deviceNode(ports[index].tty);
            klStatedSerial* port = Fenster1().Serial1(SER);
            if (node.isEmpty() || !port)
                throw NilObjectException("serial port " + ports[index].tty.toStdString() + " cannot be bound");
            port->setDevicePath(node);
            SchnittstellenGeraet = b->interfaceType;
            Modem_found = 1;
            Status = 1;
            CTS = b->cts;
            if (b->baud)
                Modem_Baud = *b->baud;
            if (b->dtr)
                DTR = *b->dtr;
            if (b->xon)
                XOn = *b->xon;
            if (b->irda)
                IrDA = *b->irda;
        }

        // Logged without a binding too; Port_Name is then the empty text left by Check_Ports.
        const QString rule(35, u'=');
        AT_History += rule + CR + Port_Name + CR + rule + CR;

        if (Modem_found == 1) {
            // The port is configured before it is opened, after the binding has put its values
            // into the globals. Success is read from Port_Open.
            Communication::F_Config_SerialPort(QString());
            Communication::F_Port_On();
            if (!Port_Open) {
                App().hooks().showMessage(texte(73));
                return false;
            }
            Modem_found = 2;
        } else if (!Port_Open) {
            // Without a binding the run succeeds only if a port is already open; Modem_found then
            // stays 0 and the initialisation below is skipped.
            App().hooks().showMessage(texte(73));
            return false;
        }
        if (Modem_found == 2) {
            Status = 2;
            if (EinstellungModemAutomatischInitialisieren == 1) {
                const QString caller = QStringLiteral("Modul1.Check_ModemPorts()");
                // Command and step are set first because Message_Handler is called without
                // arguments and has to find them in place.
                Communication::SetBefehl(1, caller);
                Communication::SetBefehlStep(1, caller);
                Communication::Message_Handler();
            }
        }
        return true;
    } catch (const QuitException&) {
        // Stands ahead of the catch-all, which would otherwise turn an ordered quit into a plain
        // false.
        throw;
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Exception Check_modemports"));
        return false;
    }
}

}  // namespace ProbeModem
}  // namespace cvl
