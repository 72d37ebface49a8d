#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace testsupport {

// A dbus-daemon of the test's own, ended with the object. Its address is empty when it could not
// be started.
class PrivateBus {
public:
    enum Export { None = 0, AsSystemBus = 1, AsSessionBus = 2 };

    // `exports`: which of DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS name this bus.
    explicit PrivateBus(int exports = None, int startMs = 10000);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; }
    // A further connection, standing for another process on the bus.
    QDBusConnection peer(const QString& name) const { return QDBusConnection::connectToBus(m_address, name); }

private:
    QProcess m_daemon;
    QString m_address;
};

}  // namespace testsupport
