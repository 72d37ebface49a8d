// Publishes the PPP controller's link status on the system bus for client processes:
// name org.corvilo.NetworkConnection, path /org/corvilo/NetworkConnection, interface
// org.corvilo.NetworkConnection with the signal StatusChanged(s serviceId, i status,
// i pppStatus) and the method GetStatus(s serviceId) -> (i status, i pppStatus).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace corvilo::sysconfig {

class PppController;

class PppStatusBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.NetworkConnection")
public:
    static constexpr char kService[] = "org.corvilo.NetworkConnection";
    static constexpr char kPath[] = "/org/corvilo/NetworkConnection";

    explicit PppStatusBus(PppController& controller, QObject* parent = nullptr);
    ~PppStatusBus() override;

    // Registers the object and the name on a bus; false (errorString) when the bus refuses.
    bool publish(QDBusConnection bus);
    QString errorString() const { return m_error; }

public Q_SLOTS:
    // An unknown service is disconnected (0, 0); a malformed id is invalid (-1, 0).
    int GetStatus(const QString& serviceId, int& pppStatus);

Q_SIGNALS:
    void StatusChanged(const QString& serviceId, int status, int pppStatus);

private:
    PppController& m_controller;
    QString m_error;
    QString m_connectionName;
    bool m_published = false;
};

}  // namespace corvilo::sysconfig
