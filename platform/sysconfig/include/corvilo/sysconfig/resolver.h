// Makes the DNS servers of a network service effective for the system.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace corvilo::sysconfig {

class ResolverBackend {
public:
    virtual ~ResolverBackend() = default;
    // Installs the servers of a service reached through an interface. False when the servers
    // or the interface name are not valid, or the system refused them.
    virtual bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) = 0;
    // Withdraws what setServers installed for the service.
    virtual bool clearServers(const QString& serviceId, const QString& interfaceName) = 0;
    virtual QString errorString() const { return m_error; }

    // CORVILO_RESOLVER=recorded gives a RecordedResolver over its default file; anything else
    // the system's resolver.
    static std::shared_ptr<ResolverBackend> fromEnvironment();

    // Every server is an IPv4 or IPv6 address.
    static bool validServers(const QStringList& servers);

protected:
    QString m_error;
};

// The system's resolver: systemd-resolved through resolvectl when it runs, else resolvconf.
// The programs are run directly (no shell) with validated arguments.
class SystemResolver : public ResolverBackend {
public:
    // Empty paths look the programs up; tests pass their own.
    explicit SystemResolver(QString resolvectl = {}, QString resolvconf = {});
    bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) override;
    bool clearServers(const QString& serviceId, const QString& interfaceName) override;

private:
    bool run(const QString& program, const QStringList& args, const QByteArray& input);
    QString m_resolvectl;
    QString m_resolvconf;
};

// Records what would be installed (tests, the demo). With a file, the current servers per
// service are also kept there as a property list so that other processes can read them.
class RecordedResolver : public ResolverBackend {
public:
    struct Call {
        bool set;
        QString serviceId;
        QString interfaceName;
        QStringList servers;
    };
    explicit RecordedResolver(QString file = {});
    static QString defaultFile();  // <sysconfig dir>/resolver-recorded.plist

    bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) override;
    bool clearServers(const QString& serviceId, const QString& interfaceName) override;

    const std::vector<Call>& calls() const { return m_calls; }
    QMap<QString, QStringList> current() const { return m_current; }
    // Makes the next calls fail, as a refusing system would.
    void setFailing(bool failing) { m_failing = failing; }

private:
    void save();
    QString m_file;
    bool m_failing = false;
    std::vector<Call> m_calls;
    QMap<QString, QStringList> m_current;
};

}  // namespace corvilo::sysconfig
