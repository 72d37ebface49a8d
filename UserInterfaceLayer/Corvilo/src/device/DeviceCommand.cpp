/*
 * Runs a list of modem commands as one queued action and stores the replies in the device's
 * values. startAction hands the states to the device's engine, which passes each command and reply
 * line to parser; a table shared by all commands picks the method that reads the line. When the
 * engine reports the end, engineFinished posts the outcome and ends the action, which frees the
 * machine for the next one.
 */
#include "DeviceCommand.h"

#include "ConfigurationDataStore.h"
#include "DeviceReplyParsers.h"
#include "QXCVLDeviceController.h"
#include "StateEngine.h"
#include "core/QXCVLStrings.h"

#include "corvilo/QXNotificationCenter.h"

#include <QDebug>
#include <QHash>
#include <QMutex>

namespace cvl {
namespace {

// Guards the shared table, which addNopParser can change at run time. parsers() does not lock, so
// its callers must hold this mutex.
QMutex g_parsersLock;

QHash<QString, DeviceCommand::ParserMethod>& parsers()
{
    static QHash<QString, DeviceCommand::ParserMethod> table = [] {
        QHash<QString, DeviceCommand::ParserMethod> t;
        // The replies to these commands hold nothing to store. parser ignores a command without an
        // entry just the same, so only callers of parserFor see a difference.
        for (const char* c : {"at&f", "ATV1E1", "at+cfun=1", "at+cfun=4", "at+cfun=5", "at+cfun=6"})
            t.insert(QLatin1String(c), &DeviceCommand::nop);
        t.insert(QStringLiteral("at+copn"), &DeviceCommand::parseOperatorNames);
        t.insert(QStringLiteral("at+cimi"), &DeviceCommand::parseSimNumber);
        t.insert(QStringLiteral("at+cgsn"), &DeviceCommand::parseImeiNumber);
        t.insert(QStringLiteral("at+cgmr"), &DeviceCommand::parseRevision);
        t.insert(QStringLiteral("at+cops?"), &DeviceCommand::parseNetStatus);
        // The last key keeps its "%@" unfilled, so it matches only when the command arrives in
        // that form and not with an operator code put in.
        for (const char* c : {"at+cops=?", "at+cops=0,2", "at+cops=1,2,\"%@\""})
            t.insert(QLatin1String(c), &DeviceCommand::parseNetworks);
        t.insert(QStringLiteral("at+cpms?"), &DeviceCommand::parseMemoryUsage);
        return t;
    }();
    return table;
}

bool isErrorNotificationKept(const QString& name)
{
    // The core waits for these even when the list failed.
    return name == QLatin1String(kDeviceResetNotification) || name == QLatin1String(kSetNetworkNotification);
}

}  // namespace

std::shared_ptr<DeviceCommand> DeviceCommand::withDevice(const CVLDeviceInfoPtr& device, const QVariant& states,
                                                         const QString& notificationName)
{
    QXCVLDeviceController::initDictionaries();
    // The null result may go straight to addAction, which ignores a null action.
    if (!device) {
        qWarning().noquote() << "QXCVLDeviceController.init: device is not a NSMutableDictionary";
        return nullptr;
    }
    const int type = states.typeId();
    // Checked by type because a QVariant holding a single string would also convert to a list, of
    // one element, and pass unnoticed.
    if (type != QMetaType::QStringList && type != QMetaType::QVariantList) {
        qWarning().noquote() << "QXCVLDeviceController.init: states is not an NSArray";
        return nullptr;
    }
    return std::shared_ptr<DeviceCommand>(new DeviceCommand(device, states.toStringList(), notificationName));
}

DeviceCommand::DeviceCommand(CVLDeviceInfoPtr device, QStringList states, QString notificationName)
    : m_states(std::move(states)), m_device(std::move(device)), m_notificationName(std::move(notificationName))
{
}

DeviceCommand::~DeviceCommand()
{
    // The observer added in startAction captures this, so it must not outlive the object.
    QXNotificationCenter::defaultCenter().removeObserver(this);
    QXNotificationCenter::defaultCenter().removeObserver(callbackKey());
}

int DeviceCommand::startAction()
{
    StateEngine* engine = m_device->stateEngine.get();
    // This code makes the machine call endAction at once, so a device without an engine does not
    // block the queue.
    if (!engine)
        return kDeviceActionAborted;
    // Registered before the engine runs, so that an end reported during the call below is not
    // missed.
    QXNotificationCenter::defaultCenter().addObserver(
        this, QLatin1String(kStateEngineFinishedNotification), engine, [this](const QXNotification& n) {
            // Commands for one device use the same engine, so its notification carries the address
            // of the command it belongs to, and others are ignored.
            if (n.userInfo.value(QLatin1String(kTargetKey)).value<quintptr>() == quintptr(this))
                engineFinished(n);
        });
    engine->runWithStates(m_states, m_device->value(devicekey::DeviceMsgPath).toString(), this,
                          [this](const QStringList& commandAndLine) { parser(commandAndLine); });
    return 0;
}

void DeviceCommand::engineFinished(const QXNotification& notification)
{
    QXNotificationCenter& center = QXNotificationCenter::defaultCenter();
    // One report ends the command; a later one from the same engine must not end it twice.
    center.removeObserver(this);
    const QString message = notification.userInfo.value(QLatin1String(kMessageIdKey)).toString();
    // A message containing "error" in any case counts as a failure, so "+CME ERROR" does too.
    const bool failed = message.contains(QLatin1String("error"), Qt::CaseInsensitive);
    if (failed) {
        // On failure the observer under the callback key goes before the error is posted, except
        // for the two kept notifications, which are still to come.
        if (!isErrorNotificationKept(m_notificationName))
            center.removeObserver(callbackKey());
        center.post(QLatin1String(kDeviceErrorNotification), m_device.get(),
                    {{QLatin1String(kMessageKey), QStringLiteral("Failed !")}});
    }
    // Success posts the named notification alone, failure the error alone, and failure with a kept
    // name posts the error first and then the name. Without a name, success posts nothing.
    if (!m_notificationName.isEmpty() && (!failed || isErrorNotificationKept(m_notificationName))) {
        m_posting = true;
        center.post(m_notificationName, m_device.get(), m_device->values);
        m_posting = false;
    }
    // Comes last because removal drops the queue's reference, which may be the last one to this
    // object.
    endAction(0);
}

DeviceCommand::ParserMethod DeviceCommand::parserFor(const QString& command)
{
    QMutexLocker guard(&g_parsersLock);
    // Gives a null pointer for an unknown command. The lock covers the lookup only, so the parser
    // method runs without it.
    return parsers().value(command, nullptr);
}

void DeviceCommand::addNopParser(const QString& command)
{
    QMutexLocker guard(&g_parsersLock);
    // An existing entry stays, so a command with a real parser cannot lose it here.
    if (!parsers().contains(command))
        parsers().insert(command, &DeviceCommand::nop);
}

void DeviceCommand::parser(const QStringList& commandAndLine)
{
    if (commandAndLine.size() < 2)
        return;
    if (ParserMethod method = parserFor(commandAndLine.at(0)))
        (this->*method)(commandAndLine.at(1));
}

void DeviceCommand::nop(const QString&) {}

void DeviceCommand::parseImeiNumber(const QString& line)
{
    m_device->setValue(devicekey::ImeiNumber, line);
}

void DeviceCommand::parseRevision(const QString& line)
{
    m_device->setValue(devicekey::DeviceRevision, line);
}

void DeviceCommand::parseSimNumber(const QString& line)
{
    // Stored before the lookups, which throw when the database file is missing.
    m_device->setValue(devicekey::SimNumber, line);
    const int mncLength = ConfigurationDataStore::queryMncLength(line.left(3));
    // With an MNC length of 2, a number starting 26202 gives "26202". An unknown country has
    // length 0, which leaves just the "262".
    const QString home = line.left(3 + mncLength);
    m_device->setValue(devicekey::HomeOperatorId, home);
    const QString name = ConfigurationDataStore::queryNetworkName(home);
    m_device->setValue(devicekey::HomeOperatorName, name.isNull() ? L("Please choose manually !") : name);
}

void DeviceCommand::parseNetStatus(const QString& line)
{
    // The lookup is passed as a function, so the reply parser can turn an operator code into a
    // name without knowing the database.
    replies::parseNetStatus(m_device->values, line, &ConfigurationDataStore::queryNetworkName);
}

void DeviceCommand::parseNetworks(const QString& line)
{
    // Also receives the replies to the two selection commands, at+cops=0,2 and at+cops=1,2, as the
    // table maps them here.
    replies::parseNetworks(m_device->values, line);
}

void DeviceCommand::parseOperatorNames(const QString& line)
{
    replies::parseOperatorNames(m_device->values, line);
}

void DeviceCommand::parseMemoryUsage(const QString& line)
{
    // Writes straight into the map that engineFinished sends along with the named notification, so
    // its observers receive these values.
    replies::parseMemoryUsage(m_device->values, line);
}

}  // namespace cvl
