// The PPP controller: dial-up links of stored network services. A link is started with the
// service's settings dictionary (Interface, Modem, PPP, IPv4, DNS sections) and the modem
// dialogue, reports its status (-1 invalid, 0 disconnected, 1 connecting, 2 connected,
// 3 disconnecting) with the PPP phase (0..13) on the event loop, and publishes the running link
// in the live store ("State:/Network/Service/<id>/PPP", ".../IPv4", ".../DNS" from the peer).
//
// Backends:
//   pppd  runs /usr/sbin/pppd on the modem's tty; the connect step is our dialer program, the
//         status comes from pppd's exit and its ip-up/ip-down notifications.
//   sim   runs the same dialogue on the tty itself (tests, the demo, the modem simulator) and
//         keeps the line in data mode until stopped.
// CORVILO_PPP_BACKEND=sim selects the simulated backend; anything else pppd.
#pragma once

#include "corvilo/serial/lock.h"
#include "corvilo/serial/port.h"

#include "corvilo/sysconfig/ppplink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvilo::sysconfig {

enum PppConnectionStatus : int {
    kPppInvalid = -1,
    kPppDisconnected = 0,
    kPppConnecting = 1,
    kPppConnected = 2,
    kPppDisconnecting = 3,
};

// PPP phases.
enum PppPhase : int {
    kPhaseIdle = 0,
    kPhaseInitialize = 1,
    kPhaseConnectingLink = 2,
    kPhaseWaitingForCall = 3,
    kPhaseNegotiatingLink = 4,
    kPhaseAuthenticating = 5,
    kPhaseWaitingForCallBack = 6,
    kPhaseNegotiatingNetwork = 7,
    kPhaseRunning = 8,
    kPhaseTerminating = 9,
    kPhaseDisconnectingLink = 10,
    kPhaseHoldingLinkOff = 11,
    kPhaseSuspend = 12,
    kPhaseWaitingForRedial = 13,
};

// Why a link ended.
enum class PppCause { None, Stopped, ModemError, NoCarrier, Timeout, LineLost, PeerFailed, StartFailed };
const char* pppCauseText(PppCause cause);

// What a link is started with.
struct PppStartRequest {
    QString serviceId;
    QVariantMap options;       // the service's settings dictionary
    QByteArray connectScript;  // the modem dialogue (see ppp_script.h); empty: the default dialogue
    QString logFile = {};      // where pppd writes its log as well (root's folder); empty: none
};

// The state of one link as the controller reports it.
struct PppLinkState {
    int status = kPppDisconnected;
    int phase = kPhaseIdle;
    PppCause cause = PppCause::None;
    QString interfaceName;
    QString localAddress;
    QString remoteAddress;
    QStringList peerDns;
    qint64 connectedAtMs = 0;  // monotonic, while connected
};

class PppController;

// One backend's running link.
class PppLinkBackend {
public:
    virtual ~PppLinkBackend() = default;
    // Begins to bring the link up; false (with error) when it cannot even begin.
    virtual bool start(const PppStartRequest& request, QString* error) = 0;
    // Takes the link down; the final status arrives through the controller.
    virtual void stop(bool forced) = 0;
};

class PppBackendFactory {
public:
    virtual ~PppBackendFactory() = default;
    virtual std::unique_ptr<PppLinkBackend> create(PppController& controller, const QString& serviceId) = 0;
    virtual QString name() const = 0;
};

// A handle on the link of one service. Status changes reach the callback on the event loop
// (never inside start() or stop()); several handles of one service share its link.
class PppConnection : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString& serviceId, int status, int phase)>;
    ~PppConnection() override;

    QString serviceId() const { return m_serviceId; }
    // Starts the service's link; false (errorString) when it is running already or cannot start.
    bool start(const QVariantMap& options, const QByteArray& connectScript = {}, const QString& logFile = {});
    // Stops the link; true when there is nothing running.
    bool stop(bool forced = true);
    int status() const;
    int phase() const;
    PppLinkState state() const;
    QString errorString() const { return m_error; }

private:
    friend class PppController;
    PppConnection(PppController& controller, QString serviceId, Callback callback);
    PppController& m_controller;
    QString m_serviceId;
    Callback m_callback;
    QString m_error;
};

class PppController : public QObject, public PppLinkSource {
    Q_OBJECT
public:
    explicit PppController(std::unique_ptr<PppBackendFactory> factory, QObject* parent = nullptr);
    ~PppController() override;

    // The backend named by CORVILO_PPP_BACKEND ("sim"; else pppd).
    static std::unique_ptr<PppBackendFactory> factoryFromEnvironment();
    QString backendName() const;

    // A new handle for a service id; none for an empty or malformed id.
    std::unique_ptr<PppConnection> createConnection(const QString& serviceId, PppConnection::Callback callback);

    bool startLink(const PppStartRequest& request, QString* error);
    bool stopLink(const QString& serviceId, bool forced);
    PppLinkState linkState(const QString& serviceId) const;
    QStringList activeServices() const;

    // Every status change of every link (the bus publication listens here).
    using Observer = std::function<void(const QString& serviceId, int status, int phase)>;
    void addObserver(Observer observer) { m_observers.push_back(std::move(observer)); }

    // Called by the backends.
    void reportPhase(const QString& serviceId, int status, int phase);
    void reportUp(const QString& serviceId, const QString& interfaceName, const QString& local,
                  const QString& remote, const QStringList& peerDns);
    void reportDown(const QString& serviceId, PppCause cause);

    // PppLinkSource: link ids are 1-based positions that stay with a service while it runs.
    std::optional<uint32_t> linkForService(const QString& serviceId) override;
    std::optional<uint32_t> linkForInterface(const QString& interfaceName) override;
    std::optional<PppLinkStatus> linkStatus(uint32_t link) override;

    static bool isValidServiceId(const QString& serviceId);

private:
    friend class PppConnection;
    struct Link {
        uint32_t id = 0;
        PppLinkState state;
        std::unique_ptr<PppLinkBackend> backend;
    };
    void attach(PppConnection* c);
    void detach(PppConnection* c);
    void announce(const QString& serviceId, int status, int phase);
    void publishUp(const QString& serviceId, const PppLinkState& s);
    void withdraw(const QString& serviceId);
    void reap();

    std::unique_ptr<PppBackendFactory> m_factory;
    std::map<QString, Link> m_links;
    std::vector<std::unique_ptr<PppLinkBackend>> m_dead;  // deleted on a later turn of the loop
    std::vector<PppConnection*> m_handles;
    std::vector<Observer> m_observers;
    uint32_t m_nextId = 1;
};

}  // namespace corvilo::sysconfig

namespace corvilo::sysconfig {

// What the simulated backend reports for a link that came up. Defaults: CORVILO_PPP_SIM_INTERFACE
// (else "ppp0"), CORVILO_PPP_SIM_PEER_DNS (comma-separated; unset or empty: the peer gives none),
// CORVILO_PPP_SIM_TRAFFIC ("<in>,<out>" bytes a second; "0,0" for none).
// When the interface is a tun interface of the process's network namespace, the link carries a
// steady flow both ways over it while it is up: packets from the peer written into the interface,
// and packets to the peer sent out of it, so that its kernel counters move as a real link's do.
// Without such an interface (or the rights to use it) the link carries nothing.
struct SimPppSettings {
    QString interfaceName;
    QStringList peerDns;
    QString localAddress = QStringLiteral("10.64.64.64");
    QString remoteAddress = QStringLiteral("10.64.64.1");
    int stopTimeoutMs = 3000;  // wait for NO CARRIER after dropping the line
    qint64 bytesInPerSecond = 64 * 1024;
    qint64 bytesOutPerSecond = 16 * 1024;
};
SimPppSettings simPppSettings();
void setSimPppSettings(const SimPppSettings& settings);

// The tty of a service's settings dictionary (Interface DeviceName), claimed for `owner` (the
// claim in *claim, kept while the port is open) and opened through the serial-port core at
// 115200 bit/s: raw, CLOCAL, non-blocking. nullptr (errno set) when the name is not valid, another
// holds the port (EBUSY, the holder named in *error) or the open fails.
std::unique_ptr<corvilo::serial::Port> openModemPort(const QVariantMap& options, QString* error, corvilo::serial::PortOwner& owner,
                  corvilo::serial::PortClaim* claim);
// The dial number of a settings dictionary (PPP CommRemoteAddress), "*99#" when there is none;
// nullopt when it is not a valid dial number.
std::optional<QString> dialNumberOf(const QVariantMap& options);

}  // namespace corvilo::sysconfig
