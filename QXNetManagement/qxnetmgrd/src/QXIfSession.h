// Interface sessions: the traffic of one network interface of one service from the moment the
// daemon first sees it up until it goes away, with its limits, idle time and the rows it
// writes to a user's statistics store; the store decorators; the interface filters.
#pragma once

#include "QXNetStorage.h"

#include "QXNetCore/QXIfStat.h"
#include "corvilo/sysconfig/consoleuser.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <sys/types.h>

class QXIfNet;

namespace corvilo {
class Clock;
}

namespace qxnetmgr {

class QXIfSource;

// Which limit counts takeSnapshot restarts.
enum QXSessionSnapshotParts : unsigned {
    kSnapshotBytes = 1,  // the bytes limit counts from the current totals
    kSnapshotTime = 2,   // the time limit counts from now
};

// A link of the chain that a session hands its rows to.
class QXIfSessionAbstract {
public:
    static constexpr unsigned kRowStored = 1;  // the row passed along has been written already

    explicit QXIfSessionAbstract(std::unique_ptr<QXIfSessionAbstract> next = nullptr) : m_next(std::move(next)) {}
    virtual ~QXIfSessionAbstract() = default;
    QXIfSessionAbstract(const QXIfSessionAbstract&) = delete;
    QXIfSessionAbstract& operator=(const QXIfSessionAbstract&) = delete;

    virtual void store(const QXNetIfSessionData& row) = 0;
    virtual void addCondition(unsigned bits) { m_conditions |= bits; }
    virtual void removeCondition(unsigned bits) { m_conditions &= ~bits; }

    unsigned conditions() const { return m_conditions; }
    QXIfSessionAbstract* next() const { return m_next.get(); }

protected:
    std::unique_ptr<QXIfSessionAbstract> m_next;
    unsigned m_conditions = 0;
};

// Writes the rows to one user's store. The first decorator of a chain that has a store writes;
// the ones after it see the row marked as stored.
class QXIfSessionDB final : public QXIfSessionAbstract {
public:
    // The store at a path, its tables created when needed (now, or with the first row when the
    // file cannot be opened yet).
    QXIfSessionDB(const std::string& path, std::unique_ptr<QXIfSessionAbstract> next = nullptr,
                  bool createTables = true);
    // A decorator without a store: it writes nothing and passes rows on.
    explicit QXIfSessionDB(std::unique_ptr<QXIfSessionAbstract> next);

    // The console user's store; without a console user (logged as a warning) the store of
    // "root" with user id 0.
    static std::unique_ptr<QXIfSessionDB> forConsoleUser(const std::optional<corvilo::sysconfig::ConsoleUser>& user,
                                                         std::unique_ptr<QXIfSessionAbstract> next = nullptr);
    // The store of a connection's user: the account of the uid. Root and a uid without an
    // account give no store.
    static std::unique_ptr<QXIfSessionDB> forUser(uid_t uid, std::unique_ptr<QXIfSessionAbstract> next = nullptr);

    // A new decorator on the same file (tables created when needed), without a chain.
    std::unique_ptr<QXIfSessionDB> clone() const;

    void store(const QXNetIfSessionData& row) override;
    void createStorage();
    bool hasStore() const { return m_storage != nullptr; }
    std::string path() const { return m_storage ? m_storage->path() : std::string(); }

private:
    std::unique_ptr<QXNetAbstractStorageFactory> m_storage;
    bool m_ready = false;  // tables checked
};

class QXIfSession final : public QXIfSessionAbstract {
public:
    // Starts a session for the service's interface.
    QXIfSession(QXIfSource& source, corvilo::Clock& clock, const QString& serviceId,
                std::unique_ptr<QXIfSessionAbstract> chain);
    ~QXIfSession() override;
    QXIfSession(const QXIfSession&);  // throws

    QString getGUID() const { return m_guid; }
    QString getServiceGUID() const { return m_serviceId; }
    void open() {}

    // Takes a sample: totals, speeds, idle time.
    void update();
    // False once a limit is run over (0 means no limit).
    bool isValid(uint64_t bytesLimit, double timeLimit, double idleLimit);
    // Restarts the counts of the limits (QXSessionSnapshotParts).
    void takeSnapshot(unsigned parts);
    // The session's identity and its totals since it began.
    const QXNetIfSessionData& getSessionData() const { return m_current; }
    // The row of the traffic since the last store, or none before the first sample.
    std::optional<QXNetIfSessionData> getLastSessionData() const;
    // Binds the session to the connection of its service: the rows go to the store of the
    // connection's user from then on.
    void setConnection(uid_t userId, const QString& additionalInfo);
    bool isBound() const { return m_bound; }

    // Writes the traffic since the last store as one row.
    void store();
    // Sets the stop time and writes the last row.
    void close();
    void store(const QXNetIfSessionData& row) override;

    // With rows disabled (option -n) the session still counts but writes nothing.
    void setRowsEnabled(bool enabled) { m_rowsEnabled = enabled; }

    double idleTime() const { return m_idleTime; }
    bool isIdle() const { return m_idle; }
    int storeCount() const { return m_storeCount; }
    const QXNetIfSessionData& limitBaseline() const { return m_baseline; }

private:
    void init();
    QXNetIfSessionData makeSnapshot(const QXNetIfSessionData& source, const QXIfStat& stat) const;
    QXIfNet* interface() const;
    double now() const;

    QXIfSource& m_source;
    corvilo::Clock& m_clock;
    QString m_serviceId;
    QString m_guid;
    QXNetIfSessionData m_current;
    QXNetIfSessionData m_baseline;
    std::unique_ptr<QXIfStat> m_base;
    std::unique_ptr<QXIfStat> m_running;
    // The interface's raw counters in and out when the session began.
    std::optional<std::pair<uint32_t, uint32_t>> m_carried;
    double m_idleTime = 0;
    bool m_idle = false;
    bool m_bound = false;
    bool m_rowsEnabled = true;
    int m_storeCount = 0;
};

// Interface filters: a chain that accepts the interfaces that get sessions.
class QXIfFilter {
public:
    explicit QXIfFilter(std::unique_ptr<QXIfFilter> next = nullptr) : m_next(std::move(next)) {}
    virtual ~QXIfFilter() = default;
    virtual bool filter(QXIfNet* interface) = 0;

protected:
    bool passOn(QXIfNet* interface) { return !m_next || m_next->filter(interface); }
    std::unique_ptr<QXIfFilter> m_next;
};

// Active interfaces only.
class QXIfActiveFilter final : public QXIfFilter {
public:
    using QXIfFilter::QXIfFilter;
    bool filter(QXIfNet* interface) override;
};

// No Ethernet: neither names beginning with "en" nor Ethernet-like link types.
class QXIfEthernetFilter final : public QXIfFilter {
public:
    using QXIfFilter::QXIfFilter;
    bool filter(QXIfNet* interface) override;
};

// A place for the user's choice of interfaces; accepts everything the rest accepts.
class QXIfPreferencesFilter final : public QXIfFilter {
public:
    using QXIfFilter::QXIfFilter;
    bool filter(QXIfNet* interface) override { return passOn(interface); }
};

class QXIfFilterFactory {
public:
    // A new factory with the chain active -> Ethernet -> preferences.
    static std::unique_ptr<QXIfFilterFactory> getInstance();
    QXIfFilterFactory(const QXIfFilterFactory&);             // throws
    QXIfFilterFactory& operator=(const QXIfFilterFactory&);  // throws
    ~QXIfFilterFactory() = default;

    QXIfFilter* getFilter() const { return m_head.get(); }

private:
    QXIfFilterFactory();
    std::unique_ptr<QXIfFilter> m_head;
};

}  // namespace qxnetmgr
