/*
 * Follows the arrival and loss of modems and runs AT command lists on them. An arriving device
 * gets a CVLDeviceInfo and its Init list; when that list has run, profileDataFinished reports the
 * device to m_core. Later requests look up a list in the command table, queue it as a
 * DeviceCommand on m_actionMachine, and come back through a notification to a finished method.
 * Meanwhile a timer checks the ports of the devices in m_devices and m_portsLost, and treats lost
 * ports like a removal and returning ones like a new arrival. Without an action machine, requests
 * are dropped.
 */
#include "QXCVLDeviceController.h"

#include "CVLDeviceActionMachine.h"
#include "StateEngine.h"

#include "QXDeviceNotificationCenter.h"
#include "QXDeviceRegistry.h"
#include "QXGsmKit/QXGsmKit.h"
#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>

#include <exception>

namespace cvl {
namespace {

QVariantMap protocol(const char* sequence, const char* name, int tag)
{
    return {{QStringLiteral("Sequence"), QString::fromLatin1(sequence)},
            {QStringLiteral("Name"), QString::fromLatin1(name)},
            {QStringLiteral("Tag"), tag}};
}

QVariantMap buildCommandTable()
{
    // Keys are put together from a prefix and a technology, which is why SetNetAuto with Auto
    // gives SetNetAutoAuto. Those lists select the operator automatically, switch the radio off
    // with cfun=4, and switch it on again in the mode of the last command.
    const QVariantMap atCommands{
        {QStringLiteral("Init"), QStringList{"at&f", "ATV1E1", "at+cgsn", "at+cgmr"}},
        {QStringLiteral("SearchNet"), QStringList{"at+cops=?"}},
        {QStringLiteral("SetNet"), QStringList{"at+cops=1,2,'%@'"}},
        {QStringLiteral("SetNetAutoAuto"), QStringList{"at+cops=0,2", "at+cfun=4", "at+cfun=1"}},
        {QStringLiteral("SetNetAuto2G"), QStringList{"at+cops=0,2", "at+cfun=4", "at+cfun=5"}},
        {QStringLiteral("SetNetAuto3G"), QStringList{"at+cops=0,2", "at+cfun=4", "at+cfun=6"}},
        {QStringLiteral("ResetAuto"), QStringList{"AT&F", "ATV1E1+cfun=1"}},
        {QStringLiteral("Reset2G"), QStringList{"AT&F", "ATV1E1+cfun=5"}},
        {QStringLiteral("Reset3G"), QStringList{"AT&F", "ATV1E1+cfun=6"}},
        {QStringLiteral("MemoryUsage"), QStringList{"at+cpms?"}},
        {QStringLiteral("SetGPS"), QStringList{"at*e2gpsctl='%@',1,0"}},
    };
    const QVariantMap tr620{
        {QStringLiteral("Name"), QStringLiteral("Halvik TR620")},
        {QStringLiteral("Protocols"),
         QVariantMap{{QStringLiteral("3G"), protocol("AT&F\013[CVL]ATV1E1+cfun=6\013", "HSPA/UMTS", 0)},
                     {QStringLiteral("Auto"), protocol("AT&F\013[CVL]ATV1E1+cfun=1\013", "HSPA/UMTS/EDGE/GPRS", 1)},
                     {QStringLiteral("2G"), protocol("AT&F\013[CVL]ATV1E1+cfun=5\013", "EDGE/GPRS", 2)}}},
        {QStringLiteral("ATCommands"), atCommands},
        {QStringLiteral("PortEnding"), QVariantMap{{QStringLiteral("0"), 2}, {QStringLiteral("1"), 4}}},
    };
    // These models share the TR620 entries through link strings, which get() resolves. Code that
    // takes an entry straight from commandTable() sees the link text and not the map.
    const auto linked = [](const char* name) {
        return QVariantMap{{QStringLiteral("Name"), QString::fromLatin1(name)},
                           {QStringLiteral("Protocols"), QStringLiteral("__link__ = 15330/Protocols")},
                           {QStringLiteral("ATCommands"), QStringLiteral("__link__ = 15330/ATCommands")},
                           {QStringLiteral("PortEnding"), QStringLiteral("__link__ = 15330/PortEnding")}};
    };
    return {{QStringLiteral("15330"), tr620},
            {QStringLiteral("15329"), linked("Halvik TR620g")},
            {QStringLiteral("5110"), linked("Halvik TR620g")}};
}

QMutex g_tableLock;

}  // namespace

bool isHalvikDevice(unsigned modelNumber)
{
    // This list is wider than the command table: 5106, 5113 and 5119 are recognised here but have
    // no table entry, so noteDeviceBecameAvailable turns them down as unknown.
    switch (modelNumber) {
    case 5106:    // TR310
    case 5110:    // TR615
    case 5113:    // TR640
    case 5119:    // TR640g
    case 15329:   // TR620g
    case 15330:   // TR620
        return true;
    default:
        return false;
    }
}

QXCVLDeviceController::QXCVLDeviceController() : QXCVLDeviceController(QXCVLDeviceControllerEnvironment{}) {}

// m_kit and m_clock are picked from m_env, so m_env has to be declared before them in the class.
// The step engines and the port timer go on using both objects.
QXCVLDeviceController::QXCVLDeviceController(QXCVLDeviceControllerEnvironment environment)
    : m_env(std::move(environment)),
      m_kit(m_env.kit ? m_env.kit : &qxgsm::QXGsmKit::instance()),
      m_clock(m_env.clock ? m_env.clock : &corvilo::Clock::system())
{
    initDictionaries();
}

QXCVLDeviceController::~QXCVLDeviceController()
{
    // Monitoring stops first, so no new device can queue a command. The remaining observers
    // capture this and must go before the object does.
    stop();
    QXNotificationCenter& center = QXNotificationCenter::defaultCenter();
    for (const void* key : std::as_const(m_callbackKeys))
        center.removeObserver(key);
}

void QXCVLDeviceController::start()
{
    if (m_started)
        return;
    if (!m_deviceManager) {
        // If the monitor cannot be created, m_started stays false and the next start() tries
        // again.
        try {
            auto registry = m_env.registry ? m_env.registry : QXDeviceRegistry::udev();
            m_center = std::make_unique<QXDeviceNotificationCenter>(registry, *m_clock);
            m_deviceManager = std::make_unique<QXDeviceMonitor>(*m_center, m_kit, m_env.monitorOptions);
        } catch (const std::exception& e) {
            qWarning().noquote() << "QXCVLDeviceController: no device monitor:" << e.what();
            return;
        }
        m_deviceManager->setDelegate(this);
        m_deviceManager->setNameMappingTable(nameMappingTable());
    }
    m_deviceManager->start();
    m_started = true;
}

void QXCVLDeviceController::stop()
{
    if (m_deviceManager) {
        m_deviceManager->teardown();
        m_deviceManager->setDelegate(nullptr);
    }
    m_started = false;
}

void QXCVLDeviceController::initDictionaries()
{
    commandTable();
    DeviceCommand::parserFor(QString());
}

const QVariantMap& QXCVLDeviceController::commandTable()
{
    // Built on the first call and then shared; the references handed out stay valid until the
    // program ends.
    static const QVariantMap table = buildCommandTable();
    return table;
}

QVariantMap QXCVLDeviceController::nameMappingTable()
{
    return {{QStringLiteral("15330"), QStringLiteral("Halvik TR620")},
            {QStringLiteral("15329"), QStringLiteral("Halvik TR620g")}};
}

QVariant QXCVLDeviceController::get(const QString& keyPath)
{
    return get(commandTable(), keyPath, commandTable());
}

// Walks the path one component at a time. For 5110/ATCommands/Init, the first step finds the map
// of 5110, the next finds the text "__link__ = 15330/ATCommands", and the part after the equals
// sign is looked up from root. Init is then taken from the map found there, which gives the four
// start-up commands. An invalid value means that the path leads nowhere.
QVariant QXCVLDeviceController::get(const QVariantMap& dictionary, const QString& keyPath, const QVariantMap& root)
{
    // Links may point at each other; a path that keeps linking is given up.
    static thread_local int depth = 0;
    // The depth counts path components as well as links, so a path nested very deeply is given up
    // too.
    if (keyPath.isEmpty() || depth > 16)
        return {};
    const QStringList components = keyPath.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return {};
    QVariant value = dictionary.value(components.first());
    if (value.typeId() == QMetaType::QString && value.toString().contains(QLatin1String("__link__"))) {
        const QStringList parts = value.toString().split(u'=');
        if (parts.size() >= 2) {
            ++depth;
            value = get(root, parts.at(1).trimmed(), root);
            --depth;
        }
    }
    if (components.size() == 1)
        return value;
    // More components follow, but there is no map to look them up in.
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    ++depth;
    const QVariant result = get(value.toMap(), components.mid(1).join(u'/'), root);
    --depth;
    return result;
}

void QXCVLDeviceController::addAction(const std::shared_ptr<DeviceCommand>& command, Callback callback)
{
    if (!command || !m_actionMachine)
        return;
    // A command without a notification name gets no observer, because nothing would ever call it
    // or remove it.
    if (callback && !command->notificationName().isEmpty()) {
        const void* key = command->callbackKey();
        // Both are weak, so that a registration waiting for its notification does not keep the
        // command or the device's dictionary alive.
        std::weak_ptr<CVLDeviceInfo> device = command->device();
        std::weak_ptr<DeviceCommand> own = command;
        m_callbackKeys.insert(key);
        QXNotificationCenter::defaultCenter().addObserver(
            key, command->notificationName(), command->device().get(), [this, key, device, own, callback](const QXNotification&) {
                // Two SetNet commands queued for one device observe the same name and sender, so
                // the first post reaches both observers. isPosting() lets just the posting
                // command's callback through.
                const auto poster = own.lock();
                if (!poster || !poster->isPosting())
                    return;   // another command of the device
                // Only this command's registration goes; the others' results still arrive.
                QXNotificationCenter::defaultCenter().removeObserver(key);
                m_callbackKeys.remove(key);
                if (const auto info = device.lock())
                    (this->*callback)(info);
            });
    }
    // The command is given its machine before it is queued, so it is complete when the machine
    // takes it.
    command->setMachine(m_actionMachine);
    m_actionMachine->addAction(command);
}

void QXCVLDeviceController::queueList(const CVLDeviceInfoPtr& device, const QString& keyPath, const char* notification,
                                      Callback callback)
{
    if (!device)
        return;
    // A path that is not in the table gives an invalid value, for which withDevice returns
    // nullptr; addAction then queues nothing. No callback follows in that case.
    addAction(DeviceCommand::withDevice(device, get(keyPath), notification ? QLatin1String(notification) : QString()),
              callback);
}

void QXCVLDeviceController::searchNetworks(const CVLDeviceInfoPtr& device)
{
    if (!device)
        return;
    // parseNetworks adds to the stored map, so networks of an earlier search would otherwise show
    // up in the new result.
    device->remove(devicekey::AvailableNetworks);
    queueList(device, device->value(devicekey::DeviceQXID).toString() + QStringLiteral("/ATCommands/SearchNet"),
              kAvailableNetworksNotification, &QXCVLDeviceController::finishedSearchNetworks);
}

void QXCVLDeviceController::setNetwork(const QString& operatorCode, const CVLDeviceInfoPtr& device)
{
    if (!device)
        return;
    const QString model = device->value(devicekey::DeviceQXID).toString();
    const QVariant list = get(model + QStringLiteral("/ATCommands/SetNet"));
    if (list.typeId() != QMetaType::QStringList && list.typeId() != QMetaType::QVariantList) {
        qWarning().noquote() << QStringLiteral("QXCVLDeviceController.setNetwork: %1/ATCommands/SetNet is not an NSArray").arg(model);
        return;
    }
    QStringList commands = list.toStringList();
    for (QString& command : commands) {
        if (command.contains(QLatin1String("%@"))) {
            // The quotes are changed before the code goes in, so the replacement touches the
            // template alone. With 00101 the command becomes at+cops=1,2,"00101".
            command.replace(u'\'', u'"');
            command.replace(QLatin1String("%@"), operatorCode);
        }
        // Parsers are found by the exact command text, and a text with the operator code filled in
        // has no entry of its own until now.
        DeviceCommand::addNopParser(command);
    }
    addAction(DeviceCommand::withDevice(device, commands, QLatin1String(kSetNetworkNotification)),
              &QXCVLDeviceController::finishedSetNetwork);
}

void QXCVLDeviceController::setAutomaticNetwork(const CVLDeviceInfoPtr& device, const QString& technology)
{
    if (!device)
        return;
    // With 2G the path ends in SetNetAuto2G. The table knows Auto, 2G and 3G; another technology
    // queues nothing, and finishedSetNetwork is not called.
    queueList(device, QStringLiteral("%1/ATCommands/SetNetAuto%2").arg(device->value(devicekey::DeviceQXID).toString(), technology),
              kSetNetworkNotification, &QXCVLDeviceController::finishedSetNetwork);
}

void QXCVLDeviceController::resetDevice(const CVLDeviceInfoPtr& device, const QString& technology, bool wait)
{
    if (!device)
        return;
    queueList(device, QStringLiteral("%1/ATCommands/Reset%2").arg(device->value(devicekey::DeviceQXID).toString(), technology),
              wait ? kDeviceResetNotification : nullptr, &QXCVLDeviceController::finishedResetDevice);
}

void QXCVLDeviceController::memoryUsageForDevice(const CVLDeviceInfoPtr& device)
{
    if (!device)
        return;
    // parseMemoryUsage writes nothing when the third memory is not ME, and the old figures would
    // then pass for new ones.
    device->remove(devicekey::MemoryUsage);
    queueList(device, device->value(devicekey::DeviceQXID).toString() + QStringLiteral("/ATCommands/MemoryUsage"),
              kMemoryUsageNotification, &QXCVLDeviceController::finishedMemoryUsageForDevice);
}

void QXCVLDeviceController::command(const QString& atCommand, const CVLDeviceInfoPtr& device)
{
    // No notification and no callback: the reply goes to the parser of this exact text, if there
    // is one, and the end of the command is not reported.
    addAction(DeviceCommand::withDevice(device, QStringList{atCommand}, QString()), nullptr);
}

void QXCVLDeviceController::abort(const CVLDeviceInfoPtr& device, const QString& message)
{
    QXNotificationCenter& center = QXNotificationCenter::defaultCenter();
    // The pending callbacks of every device go, not just those of the one given. They go before
    // the engine is aborted, so that the aborted list is not reported to the core as finished.
    for (const void* key : std::as_const(m_callbackKeys))
        center.removeObserver(key);
    m_callbackKeys.clear();
    if (device && device->stateEngine)
        device->stateEngine->abort(message);
}

QString QXCVLDeviceController::getRevisionForCurrentDevice() const
{
    // The revision read by the Init list that was last accepted in profileDataFinished.
    return m_revision;
}

// Finds the device that has ttyName among its serial ports and returns the names of its data and
// message ports. For a device with ttyACM0, ttyACM1 and ttyACM2, asking for ttyACM2 gives ttyACM0
// and ttyACM1. Devices whose ports are lost are not searched.
QStringList QXCVLDeviceController::portNamesOwning(const QString& ttyName) const
{
    if (ttyName.isEmpty())
        return {};
    for (const CVLDeviceInfoPtr& info : m_devices) {
        if (!info || !info->device)
            continue;
        bool owns = false;
        for (const QXInterfacePtr& port : info->device->serialPorts()) {
            const auto serial = std::dynamic_pointer_cast<const QXSerialInterface>(port);
            if (serial && QFileInfo(serial->path()).fileName() == ttyName)
                owns = true;
        }
        if (owns)
            return {QFileInfo(info->value(devicekey::DevicePath).toString()).fileName(),
                    QFileInfo(info->value(devicekey::DeviceMsgPath).toString()).fileName()};
    }
    return {};
}

bool QXCVLDeviceController::portsPresent(const CVLDeviceInfoPtr& device) const
{
    if (!device)
        return false;
    for (const char* key : {devicekey::DevicePath, devicekey::DeviceMsgPath}) {
        const QString path = device->value(key).toString();
        // One missing port is enough to count the device as lost, because both are needed.
        if (path.isEmpty() || !m_kit->isDeviceReady(path))
            return false;
    }
    return true;
}

bool QXCVLDeviceController::portsLost(const QXUSBDevicePtr& device) const
{
    return device && m_portsLost.contains(device.get());
}

void QXCVLDeviceController::watchPorts()
{
    // Stopped, never destroyed here: this may run inside the timer's own callback.
    if (m_devices.isEmpty() && m_portsLost.isEmpty()) {
        if (m_portWatch)
            m_portWatch->stop();
        return;
    }
    if (!m_portWatch) {
        m_portWatch = m_clock->createTimer();
        m_portWatch->setCallback([this] { checkPorts(); });
    }
    // A running timer is left alone; starting it again with every device change would keep pushing
    // the next check back.
    if (!m_portWatch->isActive())
        m_portWatch->start(corvilo::Millis(kPortWatchMs), true);
}

void QXCVLDeviceController::checkPorts()
{
    // Both lists are collected before anything changes, since the loops below alter the two maps
    // and call the core. A device found lost now can be found back at the next check at the
    // earliest.
    QList<CVLDeviceInfoPtr> gone, back;
    for (const CVLDeviceInfoPtr& info : std::as_const(m_devices)) {
        if (!portsPresent(info))
            gone << info;
    }
    for (const CVLDeviceInfoPtr& info : std::as_const(m_portsLost)) {
        if (portsPresent(info))
            back << info;
    }
    for (const CVLDeviceInfoPtr& info : std::as_const(gone)) {
        const QXUSBDevicePtr device = info->device;
        qWarning().noquote() << QStringLiteral("Ports of %1 gone: %2, %3")
                                    .arg(info->value(devicekey::DeviceName).toString(),
                                         info->value(devicekey::DevicePath).toString(),
                                         info->value(devicekey::DeviceMsgPath).toString());
        m_devices.remove(device.get());
        m_portsLost.insert(device.get(), info);
        // A command still running on the lost port ends by itself (its port reports it gone).
        if (m_reported.remove(device.get()) && m_core)
            m_core->noteDeviceBecameMissing2(device);
    }
    for (const CVLDeviceInfoPtr& info : std::as_const(back)) {
        const QXUSBDevicePtr device = info->device;
        if (!m_portsLost.remove(device.get()))
            continue;   // unplugged meanwhile
        qInfo().noquote() << QStringLiteral("Ports of %1 back").arg(info->value(devicekey::DeviceName).toString());
        // The device starts afresh with a new dictionary, a new step engine and another Init list,
        // and the core is told once that list has run.
        noteDeviceBecameAvailable(device);
    }
    watchPorts();
}

void QXCVLDeviceController::noteDeviceBecameAvailable(const QXUSBDevicePtr& device)
{
    if (!device)
        return;
    initDictionaries();
    const QString model = QString::number(device->tessaroID());
    const QVariant entry = commandTable().value(model);
    // A model without commands is not entered in m_devices, so neither the port check nor
    // profileDataFinished will deal with it.
    if (!entry.isValid()) {
        qWarning().noquote() << QStringLiteral(" unknown device: %1").arg(device->getDisplayName(*m_kit));
        return;
    }
    QList<QString> ports;
    for (const QXInterfacePtr& port : device->serialPorts()) {
        // Interfaces that are not of the serial type have no path to offer and are passed over.
        if (const auto serial = std::dynamic_pointer_cast<const QXSerialInterface>(port))
            ports << serial->path();
    }
    if (ports.isEmpty()) {
        qWarning().noquote() << QStringLiteral(" device without ports: %1").arg(device->getDisplayName(*m_kit));
        return;
    }
    auto info = std::make_shared<CVLDeviceInfo>();
    info->setValue(devicekey::Properties, entry);
    info->device = device;
    info->setValue(devicekey::DeviceName, device->getDisplayName(*m_kit));
    // The data and message ports are the database's first two ports of the device, as named.
    info->setValue(devicekey::DevicePath, ports.first());
    // A device with a single port uses it for both data and messages.
    info->setValue(devicekey::DeviceMsgPath, ports.size() > 1 ? ports.at(1) : ports.first());
    info->setValue(devicekey::DeviceQXID, model);
    info->stateEngine = std::make_shared<StateEngine>(*m_kit, *m_clock);
    info->controller = this;
    // Entered before the Init list is queued, because profileDataFinished accepts just the
    // dictionary found here.
    m_devices.insert(device.get(), info);
    watchPorts();
    queueList(info, model + QStringLiteral("/ATCommands/Init"), kProfileDataNotification,
              &QXCVLDeviceController::profileDataFinished);
}

void QXCVLDeviceController::noteDeviceBecameMissing(const QXUSBDevicePtr& device)
{
    if (!device)
        return;
    // The device may be in use, have lost its ports or still be initialising, so it is taken out
    // of all three collections. The core is told in each case, also about a device it was never
    // given or whose port loss it has already heard of.
    m_devices.remove(device.get());
    m_portsLost.remove(device.get());
    m_reported.remove(device.get());
    watchPorts();
    if (m_core)
        m_core->noteDeviceBecameMissing2(device);
}

void QXCVLDeviceController::profileDataFinished(const CVLDeviceInfoPtr& device)
{
    // A list that ran on ports which went meanwhile, or of a device unplugged meanwhile, brings nothing.
    if (!device->device || m_devices.value(device->device.get()) != device)
        return;
    m_revision = device->value(devicekey::DeviceRevision).toString();
    // Remembered so that checkPorts later tells the core about a loss of the ports.
    m_reported.insert(device->device.get());
    if (m_core)
        m_core->noteDeviceBecameAvailable2(device);
}

void QXCVLDeviceController::finishedSearchNetworks(const CVLDeviceInfoPtr& device)
{
    // The networks travel in the dictionary, where the parsers have put them during the search;
    // with no core set they simply stay there.
    if (m_core)
        m_core->setNetworks(device);
}

void QXCVLDeviceController::finishedSetNetwork(const CVLDeviceInfoPtr& device)
{
    if (m_core)
        m_core->setNetworkFinished(device);
}

void QXCVLDeviceController::finishedMemoryUsageForDevice(const CVLDeviceInfoPtr& device)
{
    if (m_core)
        m_core->memoryUsageForDevice(device);
}

// The core is not told about a finished reset; the notification itself is the signal for whoever
// observes it.
void QXCVLDeviceController::finishedResetDevice(const CVLDeviceInfoPtr&) {}

}  // namespace cvl
