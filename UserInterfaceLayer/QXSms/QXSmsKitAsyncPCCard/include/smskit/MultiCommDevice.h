// The port interface of the SMS command engine: what the request state machine asks of the port
// that carries its AT dialogue, and the callbacks the port gives back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace smskit {

// Receives the port's reports, on the main thread.
class MultiCommDeviceDelegate {
public:
    virtual ~MultiCommDeviceDelegate() = default;
    virtual void sxrGeneralCommDeviceOpenSuccessful() = 0;
    virtual void sxrGeneralCommDeviceOpenFailed() = 0;
    // `text` is what was read just now; the whole reply so far is the port's buffer().
    virtual void sxrGeneralCommDeviceBufferFilled(const QString& text) = 0;
    virtual void sxrGeneralCommDeviceCommandError() = 0;
    virtual void sxrGeneralCommDeviceConnectionError() = 0;
    virtual void sxrGeneralCommDeviceConnectionClosed() = 0;
    virtual void sxrGeneralCommDeviceTimeout() = 0;
    // A human-readable initialisation text; anything but a string is ignored.
    virtual void sxrGeneralCommDeviceInitStateString(const QVariant& text) = 0;
};

// Told just before a port closes, with its file descriptor.
class SmsKitWillCloseCallback {
public:
    virtual ~SmsKitWillCloseCallback() = default;
    virtual void smsKitWillCloseChannel(int fileDescriptor) = 0;
};

class MultiCommDevice {
public:
    virtual ~MultiCommDevice() = default;
    // Opens the port; the outcome arrives later as OpenSuccessful or OpenFailed.
    virtual void openConnection() = 0;
    virtual void clearBufferAndGoOnReading() = 0;
    virtual void goOnReading() = 0;
    virtual void close() = 0;
    // Empties the buffer and drops what is read until the next command.
    virtual bool reset() = 0;
    virtual void sendDataCommand(const QByteArray& data) = 0;
    virtual void sendCommand(const QString& text) = 0;
    // The family's initialisation command; none when the family sends nothing.
    virtual std::optional<QString> initString() const = 0;
    virtual QByteArray rawBuffer() const = 0;
    virtual void setBuffer(const QString& buffer) = 0;
    virtual QString buffer() const = 0;
    virtual void setDelegate(MultiCommDeviceDelegate* delegate) = 0;
    virtual void setFamily(const QString& family) = 0;
    virtual void setWillCloseCallback(SmsKitWillCloseCallback* callback) = 0;
};

}  // namespace smskit
