/*
 * Runs PPP links through exchangeable backends and publishes their state. A PppConnection is a
 * handle that passes start and stop to the controller, which keeps one Link per service in
 * m_links. The backend answers through reportPhase(), reportUp() and reportDown(); these update
 * the Link and, for up and down, the LiveStore, then announce() queues the news for observers and
 * handles. A finished backend moves to m_dead and is destroyed later from the event loop, because
 * it may be the one calling. Nothing is locked, so all calls belong on one thread.
 */
#include "corvilo/sysconfig/pppcontroller.h"

#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/resolver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace corvilo::sysconfig {

std::unique_ptr<PppBackendFactory> makePppdFactory();
std::unique_ptr<PppBackendFactory> makeSimFactory();

namespace {

QString k(const char* s)
{
    return QString::fromLatin1(s);
}

QString stateKey(const QString& serviceId, const char* entity)
{
    return k(keys::StateServicePrefix) + serviceId + u'/' + k(entity);
}

qint64 monotonicMs()
{
    // A monotonic clock, so setting the system time does not disturb the elapsed time in
    // linkStatus().
    return QDeadlineTimer::current().deadline();
}

}  // namespace

// ---- handles ----

PppConnection::PppConnection(PppController& controller, QString serviceId, Callback callback)
    : m_controller(controller), m_serviceId(std::move(serviceId)), m_callback(std::move(callback))
{
    m_controller.attach(this);
}

PppConnection::~PppConnection()
{
    m_controller.detach(this);
}

bool PppConnection::start(const QVariantMap& options, const QByteArray& connectScript, const QString& logFile)
{
    m_error.clear();
    return m_controller.startLink({m_serviceId, options, connectScript, logFile}, &m_error);
}

bool PppConnection::stop(bool forced)
{
    return m_controller.stopLink(m_serviceId, forced);
}

int PppConnection::status() const
{
    return m_controller.linkState(m_serviceId).status;
}

int PppConnection::phase() const
{
    return m_controller.linkState(m_serviceId).phase;
}

PppLinkState PppConnection::state() const
{
    return m_controller.linkState(m_serviceId);
}

// ---- controller ----

PppController::PppController(std::unique_ptr<PppBackendFactory> factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
}

PppController::~PppController()
{
    // The backends may report while they stop: the map is out of their reach by then.
    std::map<QString, Link> links;
    links.swap(m_links);
    for (auto& [sid, link] : links) {
        if (link.backend)
            link.backend->stop(true);
        // The system's resolver forgets the servers of the link that ends with the controller.
        withdraw(sid);
    }
    // Backends go while the controller is still whole, since a report from their destructors would
    // come back to it.
    links.clear();
    m_dead.clear();
}

std::unique_ptr<PppBackendFactory> PppController::factoryFromEnvironment()
{
    // Any other value, or none, selects pppd.
    if (qEnvironmentVariable("CORVILO_PPP_BACKEND") == QLatin1String("sim"))
        return makeSimFactory();
    return makePppdFactory();
}

QString PppController::backendName() const
{
    return m_factory ? m_factory->name() : QString();
}

// The id becomes one part of a store key, so a slash has to stay out: "home_1" passes, "a/b" does
// not.
bool PppController::isValidServiceId(const QString& serviceId)
{
    if (serviceId.isEmpty() || serviceId.size() > 64)
        return false;
    for (const QChar c : serviceId) {
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'_')))
            return false;
    }
    return true;
}

std::unique_ptr<PppConnection> PppController::createConnection(const QString& serviceId,
                                                               PppConnection::Callback callback)
{
    if (!isValidServiceId(serviceId) || !m_factory)
        return nullptr;
    return std::unique_ptr<PppConnection>(new PppConnection(*this, serviceId, std::move(callback)));
}

void PppController::attach(PppConnection* c)
{
    m_handles.push_back(c);
}

void PppController::detach(PppConnection* c)
{
    m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), c), m_handles.end());
}

bool PppController::startLink(const PppStartRequest& request, QString* error)
{
    auto it = m_links.find(request.serviceId);
    if (it != m_links.end()) {
        if (error)
            *error = QStringLiteral("the link of the service is running already");
        return false;
    }
    Link& link = m_links[request.serviceId];
    // Each start gets a new id, so linkStatus() finds nothing under the id of an earlier run of
    // the same service.
    link.id = m_nextId++;
    link.state.status = kPppConnecting;
    link.state.phase = kPhaseInitialize;
    link.backend = m_factory->create(*this, request.serviceId);
    // The entry exists and this is queued before the backend starts, so reports from inside
    // start() find their link and are delivered after this one.
    announce(request.serviceId, kPppConnecting, kPhaseInitialize);
    QString why;
    // The backend may report phases from inside start(); they are delivered later.
    if (!link.backend || !link.backend->start(request, &why)) {
        // A backend that called reportDown() from start() has erased the entry, and link would
        // then dangle, hence the new lookup.
        auto again = m_links.find(request.serviceId);
        if (again != m_links.end()) {
            if (again->second.backend)
                m_dead.push_back(std::move(again->second.backend));
            m_links.erase(again);
        }
        QMetaObject::invokeMethod(this, [this] { reap(); }, Qt::QueuedConnection);
        announce(request.serviceId, kPppDisconnected, kPhaseIdle);
        if (error)
            *error = why.isEmpty() ? QStringLiteral("the link could not be started") : why;
        return false;
    }
    return true;
}

// Only asks the backend to stop; the link stays in m_links, and a new start is refused, until
// reportDown() arrives. Stopping a service that has no link counts as success.
bool PppController::stopLink(const QString& serviceId, bool forced)
{
    auto it = m_links.find(serviceId);
    if (it == m_links.end() || !it->second.backend)
        return true;
    // Reported first because stop() may lead to reportDown() at once, and disconnecting has to be
    // announced before disconnected.
    if (it->second.state.status != kPppDisconnected)
        reportPhase(serviceId, kPppDisconnecting, kPhaseDisconnectingLink);
    it->second.backend->stop(forced);
    return true;
}

PppLinkState PppController::linkState(const QString& serviceId) const
{
    auto it = m_links.find(serviceId);
    return it == m_links.end() ? PppLinkState{} : it->second.state;
}

QStringList PppController::activeServices() const
{
    QStringList out;
    for (const auto& [sid, link] : m_links)
        out.append(sid);
    return out;
}

void PppController::reportPhase(const QString& serviceId, int status, int phase)
{
    // Late reports for a link that is gone are ignored, and repeats are not announced again.
    auto it = m_links.find(serviceId);
    if (it == m_links.end())
        return;
    if (it->second.state.status == status && it->second.state.phase == phase)
        return;
    it->second.state.status = status;
    it->second.state.phase = phase;
    announce(serviceId, status, phase);
}

void PppController::reportUp(const QString& serviceId, const QString& interfaceName, const QString& local,
                             const QString& remote, const QStringList& peerDns)
{
    auto it = m_links.find(serviceId);
    if (it == m_links.end())
        return;
    PppLinkState& s = it->second.state;
    s.interfaceName = interfaceName;
    s.localAddress = local;
    s.remoteAddress = remote;
    s.peerDns = peerDns;
    // Set before the status turns to connected, since linkStatus() subtracts it from then on.
    s.connectedAtMs = monotonicMs();
    // The store is filled before the phase is announced, so an observer told of the connection
    // finds the addresses there.
    publishUp(serviceId, s);
    reportPhase(serviceId, kPppConnected, kPhaseRunning);
}

void PppController::reportDown(const QString& serviceId, PppCause cause)
{
    auto it = m_links.find(serviceId);
    if (it == m_links.end())
        return;
    withdraw(serviceId);
    // The backend may be the caller of this method, so it is only parked in m_dead; destroying it
    // here would pull the object from under its own code.
    if (it->second.backend)
        m_dead.push_back(std::move(it->second.backend));
    m_links.erase(it);
    Q_UNUSED(cause);
    announce(serviceId, kPppDisconnected, kPhaseIdle);
    QMetaObject::invokeMethod(this, [this] { reap(); }, Qt::QueuedConnection);
}

void PppController::reap()
{
    m_dead.clear();
}

void PppController::announce(const QString& serviceId, int status, int phase)
{
    // Queued, so callbacks run from the event loop and not inside startLink() or a backend's
    // report. They get the status as of the announcement; state() on the handle may be further
    // along by then.
    QPointer<PppController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, serviceId, status, phase] {
            if (!self)
                return;
            for (const Observer& o : self->m_observers)
                o(serviceId, status, phase);
            // A callback may drop handles (its own too): walk a copy and skip the departed.
            const std::vector<PppConnection*> handles = self->m_handles;
            for (PppConnection* c : handles) {
                // An earlier callback may have deleted the controller itself.
                if (!self)
                    return;
                const auto& now = self->m_handles;
                if (std::find(now.begin(), now.end(), c) == now.end())
                    continue;
                if (c->m_serviceId == serviceId && c->m_callback) {
                    // The callback may delete its own handle.
                    const PppConnection::Callback callback = c->m_callback;
                    callback(serviceId, status, phase);
                }
            }
        },
        Qt::QueuedConnection);
}

void PppController::publishUp(const QString& serviceId, const PppLinkState& s)
{
    LiveStore& store = LiveStore::instance();
    QVariantMap set;
    set.insert(stateKey(serviceId, keys::PPP),
               QVariantMap{{k(keys::InterfaceName), s.interfaceName}, {QStringLiteral("Status"), kPhaseRunning}});
    QVariantMap ipv4{{k(keys::InterfaceName), s.interfaceName}};
    if (!s.localAddress.isEmpty())
        ipv4.insert(k(keys::Addresses), QVariantList{s.localAddress});
    if (!s.remoteAddress.isEmpty()) {
        ipv4.insert(k(keys::DestAddresses), QVariantList{s.remoteAddress});
        ipv4.insert(k(keys::Router), s.remoteAddress);
    }
    set.insert(stateKey(serviceId, keys::IPv4), ipv4);
    // The PPP key must be stored before the DNS key, as runDnsHook() reads the interface name from
    // it.
    store.update(set, {});
    // The peer's servers go through the resolver like any other service DNS.
    if (!s.peerDns.isEmpty()
        && !store.setValue(stateKey(serviceId, keys::DNS), QVariantMap{{k(keys::ServerAddresses), QVariant(s.peerDns).toList()}})) {
        // The link stays up without its name servers; the failure is only logged.
        const auto resolver = store.resolver();
        qWarning("Can not install the name servers of the link %s: %s", qUtf8Printable(s.interfaceName),
                 resolver ? qUtf8Printable(resolver->errorString()) : "no resolver");
    }
}

void PppController::withdraw(const QString& serviceId)
{
    LiveStore& store = LiveStore::instance();
    const QString dns = stateKey(serviceId, keys::DNS);
    // DNS goes first, while the PPP key still names the interface for the resolver. If the
    // resolver refuses, update() drops the key without asking it, so no stale entry stays in the
    // store.
    if (store.value(dns).isValid() && !store.removeValue(dns))
        store.update({}, {dns});
    store.update({}, {stateKey(serviceId, keys::PPP), stateKey(serviceId, keys::IPv4)});
}

// ---- link source ----

std::optional<uint32_t> PppController::linkForService(const QString& serviceId)
{
    auto it = m_links.find(serviceId);
    if (it == m_links.end())
        return std::nullopt;
    return it->second.id;
}

std::optional<uint32_t> PppController::linkForInterface(const QString& interfaceName)
{
    // A link that is not up yet has an empty interface name and would match.
    if (interfaceName.isEmpty())
        return std::nullopt;
    for (const auto& [sid, link] : m_links) {
        if (link.state.interfaceName == interfaceName)
            return link.id;
    }
    return std::nullopt;
}

std::optional<PppLinkStatus> PppController::linkStatus(uint32_t id)
{
    for (const auto& [sid, link] : m_links) {
        if (link.id != id)
            continue;
        PppLinkStatus st;
        // The field named status carries the phase, not the connection status.
        st.status = static_cast<uint32_t>(link.state.phase);
        if (link.state.status == kPppConnected) {
            // Whole seconds: 12900 ms give 12.
            st.elapsed = static_cast<uint32_t>((monotonicMs() - link.state.connectedAtMs) / 1000);
            try {
                // Counters come fresh from the kernel with each call.
                for (const InterfaceInfo& i : KernelInterfaceSource().read()) {
                    if (i.name == link.state.interfaceName.toUtf8() && i.hasCounters) {
                        st.bytesIn = i.bytesIn;
                        st.bytesOut = i.bytesOut;
                    }
                }
            } catch (...) {
                // No counters: the sample stays at zero.
            }
        }
        return st;
    }
    return std::nullopt;
}

}  // namespace corvilo::sysconfig
