// The device-info dictionary of an identified device, and the device command: a device action
// that runs a list of AT commands on the device's step engine and records what the reply parsers
// find in the dictionary.
#pragma once

#include "CVLDeviceActionMachine.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

struct QXNotification;

namespace cvl {

class QXCVLDeviceController;
class StateEngine;

// Keys of the device-info dictionary.
namespace devicekey {
inline constexpr char Properties[] = "Properties";
inline constexpr char DeviceObject[] = "profileDataDeviceObject";
inline constexpr char DeviceName[] = "profileDataDeviceName";
inline constexpr char DevicePath[] = "profileDataDevicePath";
inline constexpr char DeviceMsgPath[] = "profileDataDeviceMsgPath";
inline constexpr char DeviceQXID[] = "profileDataDeviceQXID";
inline constexpr char DeviceStateEngine[] = "profileDataDeviceStateEngine";
inline constexpr char DeviceController[] = "deviceControllerKey";
inline constexpr char ImeiNumber[] = "profileDataImeiNumber";
inline constexpr char DeviceRevision[] = "profileDataDeviceRevision";
inline constexpr char SimNumber[] = "profileDataSimNumber";
inline constexpr char HomeOperatorId[] = "profileDataHomeOperatorId";
inline constexpr char HomeOperatorName[] = "profileDataHomeOperatorName";
inline constexpr char OperatorId[] = "profileDataOperatorId";
inline constexpr char OperatorName[] = "profileDataOperatorName";
inline constexpr char AvailableNetworks[] = "profileDataAvailableNetworks";
inline constexpr char OperatorNames[] = "profileDataOperatorNames";
inline constexpr char MemoryUsage[] = "profileDataMemoryUsage";
}  // namespace devicekey

// The dictionary of one device arrival. Plain values live in `values`; the device, its step engine
// and the controller (the dictionary's object entries) are typed members. Main thread only.
struct CVLDeviceInfo {
    QVariantMap values;
    QXUSBDevicePtr device;
    std::shared_ptr<StateEngine> stateEngine;
    QXCVLDeviceController* controller = nullptr;

    QVariant value(const char* key) const { return values.value(QLatin1String(key)); }
    void setValue(const char* key, const QVariant& value) { values.insert(QLatin1String(key), value); }
    void remove(const char* key) { values.remove(QLatin1String(key)); }
};
using CVLDeviceInfoPtr = std::shared_ptr<CVLDeviceInfo>;

// Notification names; the sender is the CVLDeviceInfo, the user info its values.
inline constexpr char kDeviceErrorNotification[] = "deviceErrorNotification";

class DeviceCommand : public CVLDeviceAction {
public:
    // A command over the list (a list of strings, else nullptr) for the device (nullptr when there
    // is none); notificationName is posted with the device when the list has run.
    static std::shared_ptr<DeviceCommand> withDevice(const CVLDeviceInfoPtr& device, const QVariant& states,
                                                     const QString& notificationName);
    ~DeviceCommand() override;

    const QString& notificationName() const { return m_notificationName; }
    const QStringList& states() const { return m_states; }
    const CVLDeviceInfoPtr& device() const { return m_device; }
    // The key under which the controller registers this command's callback.
    const void* callbackKey() const { return &m_callbackKey; }
    // True while this command posts its notification (other commands of the device post the
    // same name).
    bool isPosting() const { return m_posting; }

    // Starts the device's step engine with the list; 0.
    int startAction() override;
    void engineFinished(const QXNotification& notification);
    QString className() const override { return QStringLiteral("DeviceCommand"); }

    // [command, line]: the line goes to the parser of the command, when it has one.
    void parser(const QStringList& commandAndLine);
    void nop(const QString& line);
    void parseSimNumber(const QString& line);
    void parseImeiNumber(const QString& line);
    void parseRevision(const QString& line);
    void parseMemoryUsage(const QString& line);
    void parseNetStatus(const QString& line);
    void parseNetworks(const QString& line);
    void parseOperatorNames(const QString& line);

    using ParserMethod = void (DeviceCommand::*)(const QString&);
    // The parser table: command text (exact) -> parser.
    static ParserMethod parserFor(const QString& command);
    // Enters the command with nop unless it has a parser already.
    static void addNopParser(const QString& command);

private:
    DeviceCommand(CVLDeviceInfoPtr device, QStringList states, QString notificationName);

    QStringList m_states;
    CVLDeviceInfoPtr m_device;
    QString m_notificationName;
    char m_callbackKey = 0;
    bool m_posting = false;
};

}  // namespace cvl
