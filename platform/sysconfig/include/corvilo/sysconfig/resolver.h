// Makes the DNS servers of a network service effective for the system.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QDBusArgument;

namespace corvilo::sysconfig {

class ResolverBackend {
public:
    virtual ~ResolverBackend() = default;
    // Installs the servers of a service reached through an interface. False when the servers
    // or the interface name are not valid, or the system refused them.
    virtual bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) = 0;
    // Withdraws what setServers installed for the service.
    virtual bool clearServers(const QString& serviceId, const QString& interfaceName) = 0;
    // At start-up: undoes what an earlier process of this backend left installed when it ended
    // without withdrawing it. `undone` tells whether there was anything. False when undoing failed.
    virtual bool recover(bool* undone = nullptr)
    {
        if (undone)
            *undone = false;
        return true;
    }
    virtual QString errorString() const { return m_error; }

    // CORVILO_RESOLVER=recorded gives a RecordedResolver over its default file; anything else
    // the system's resolver.
    static std::shared_ptr<ResolverBackend> fromEnvironment();

    // Every server is an IPv4 or IPv6 address.
    static bool validServers(const QStringList& servers);
    // The canonical text of each server; nothing (and the reason, naming the entry with its
    // control characters escaped) when one is not an IPv4 or IPv6 address alone.
    static std::optional<QStringList> canonicalServers(const QStringList& servers, QString* error = nullptr);

protected:
    QString m_error;
};

// The records of systemd-resolved's link calls: an address (family AF_INET or AF_INET6 and its
// bytes, "(iay)") and a domain ("(sb)": the name and whether it only routes lookups).
struct ResolvedAddress {
    int family = 0;
    QByteArray address;
};
struct ResolvedDomain {
    QString name;
    bool routingOnly = false;
};
QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedAddress& a);
const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedAddress& a);
QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedDomain& d);
const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedDomain& d);
// Registers both records (and their lists) with QtDBus; safe to call more than once.
void registerResolvedTypes();

// systemd-resolved through its D-Bus API (org.freedesktop.resolve1): the servers become the
// link's own (SetLinkDNS), and the link takes part in every lookup (SetLinkDomains "~.");
// withdrawing reverts the link (RevertLink). Links are named by their interface index.
class ResolvedResolver : public ResolverBackend {
public:
    explicit ResolvedResolver(QDBusConnection bus);
    // Whether systemd-resolved holds its name on the bus.
    static bool runsOn(const QDBusConnection& bus);

    bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) override;
    bool clearServers(const QString& serviceId, const QString& interfaceName) override;

private:
    bool call(const QString& method, const QVariantList& args);
    QDBusConnection m_bus;
    QMap<QString, unsigned> m_links;  // service id -> interface index it was installed on
};

// resolvconf: the servers as the record "<interface>.corvilo" (-a, nameserver lines on its
// input), withdrawn with -d. The program runs directly (no shell) with validated arguments; its
// exit status tells whether it took the record. The records installed are listed in a state file
// under root's run folder (where resolvconf keeps them too), so that a later process can withdraw
// them after a crash (recover).
class ResolvconfResolver : public ResolverBackend {
public:
    explicit ResolvconfResolver(QString program, QString stateFile = defaultStateFile());
    static QString defaultStateFile();  // <root>/run/corvilo/resolvconf.state

    bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) override;
    bool clearServers(const QString& serviceId, const QString& interfaceName) override;
    bool recover(bool* undone = nullptr) override;

private:
    bool run(const QStringList& args, const QByteArray& input);
    QStringList records() const;
    bool saveRecords(const QStringList& records);
    QString m_program;
    QString m_stateFile;
};

// The resolver file itself (<root>/etc/resolv.conf), where no resolver program manages it: the
// servers of every service that has some, in the order they came, followed by the previous
// file's search, domain and options lines; the file that was there before returns when the last
// one is withdrawn. The previous file and what was written are kept in a state file under root's
// state folder, so that a later process can put the previous file back after a crash (recover),
// and the boot step after a reboot (recoverAfterBoot). A file that is a link belongs to a
// resolver and is never written. The file is replaced atomically where its folder can be written, else rewritten in
// place (a sandbox that opens only the file itself).
class ResolvConfFile : public ResolverBackend {
public:
    explicit ResolvConfFile(QString file = defaultFile(), QString stateFile = defaultStateFile());
    static QString defaultFile();       // <root>/etc/resolv.conf
    static QString defaultStateFile();  // <daemon data dir>/resolv.conf.state
    // Where older versions kept the state: <root>/run/corvilo/resolv.conf.state. recover() with
    // the default state file also puts back what a state there names.
    static QString olderStateFile();
    // The file naming the current boot (/proc/sys/kernel/random/boot_id); each state records it.
    void setBootIdFile(const QString& path) { m_bootIdFile = path; }

    bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) override;
    bool clearServers(const QString& serviceId, const QString& interfaceName) override;
    bool recover(bool* undone = nullptr) override;
    // At boot: as recover(), but only for a state that an earlier boot left; the state of a
    // daemon running in this boot stays.
    bool recoverAfterBoot(bool* undone = nullptr);

    // The file's text for these servers, with the search, domain and options lines of the
    // previous file.
    static QByteArray render(const QStringList& servers, const QByteArray& previous = {});

private:
    struct State;
    bool recoverFrom(const QString& stateFile, bool anyBoot, bool* undone);
    QByteArray bootId() const;
    std::optional<State> loadState();
    bool saveState(const State& state);
    bool removeState();
    bool writeResolver(const QByteArray& text);
    bool restore(const State& state);
    bool install(State& state);
    int lock();
    QString m_file;
    QString m_stateFile;
    QString m_bootIdFile = QStringLiteral("/proc/sys/kernel/random/boot_id");
};

// The system's resolver, chosen at each installation by what the system has: systemd-resolved
// while it holds its name on the system bus, else resolvconf where it is installed, else the
// resolver file. A service is withdrawn from the backend that installed it.
class SystemResolver : public ResolverBackend {
public:
    struct Options {
        // The bus where systemd-resolved is looked for; none: the system bus.
        std::optional<QDBusConnection> bus;
        // Where resolvconf is looked for; none: <root>/usr/sbin/resolvconf, <root>/sbin/resolvconf.
        std::optional<QStringList> resolvconf;
        // The resolver file and its state file; empty: ResolvConfFile's defaults.
        QString file;
        QString stateFile;
    };
    SystemResolver();
    explicit SystemResolver(Options options);

    bool setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers) override;
    bool clearServers(const QString& serviceId, const QString& interfaceName) override;
    // Puts back a resolver file that an earlier daemon left and withdraws the resolvconf records
    // it left (systemd-resolved's link settings end with their link).
    bool recover(bool* undone = nullptr) override;
    // The backend the next installation would take: "systemd-resolved", "resolvconf" or the
    // resolver file's path.
    QString choice();

private:
    std::shared_ptr<ResolverBackend> choose(QString* name);
    QString resolvconfProgram() const;
    Options m_options;
    std::shared_ptr<ResolvedResolver> m_resolved;
    std::shared_ptr<ResolvconfResolver> m_resolvconf;
    QString m_resolvconfProgram;
    std::shared_ptr<ResolvConfFile> m_file;
    QMap<QString, std::shared_ptr<ResolverBackend>> m_used;  // service id -> its backend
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

Q_DECLARE_METATYPE(corvilo::sysconfig::ResolvedAddress)
Q_DECLARE_METATYPE(corvilo::sysconfig::ResolvedDomain)
