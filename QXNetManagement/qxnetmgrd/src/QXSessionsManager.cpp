/*
 * Keeps a map of open interface sessions in step with the services of the interface source.
 * start() fills the map, and each network event goes through rebuild(), which carries surviving
 * sessions into a new map and closes the rest. Two timers walk the map: one refreshes each session
 * and stops connections over their limits, the other writes rows. Both begin as one-shots and turn
 * themselves into repeating timers on their first tick. Connections come from the command manager,
 * so until attach() is called no session is tied to one and the built-in stopper answers false.
 */
#include "QXSessionsManager.h"

#include "QXCommandManager.h"
#include "QXIfSource.h"
#include "QXNetConnection.h"
#include "QXNetStatisticsCommandSrv.h"
#include "QXNetSessionMgrEnv.h"

#include "QXNetCore/QXIfNet.h"
#include "corvilo/error.h"
#include "qxnetmgr/QXNetAbstractCommand.h"
#include "qxnetmgr/QXNetMessages.h"

#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace qxnetmgr {

using corvilo::Millis;

namespace {

// Rounds to the nearest millisecond instead of cutting off: 0.0006 s gives 1 ms, 2.0 s gives 2000
// ms.
Millis toMillis(double seconds)
{
    return Millis(static_cast<int64_t>(std::llround(seconds * 1000.0)));
}

}  // namespace

// Only creates the timers; nothing ticks before armTimers(). The callbacks and the default stopper
// hold a bare `this`, so they must not outlive the object.
QXSessionsManager::QXSessionsManager(corvilo::Clock& clock, QXIfSource& source) : m_source(source), m_clock(clock)
{
    m_stopper = [this](const QString& serviceId) { return stopByRequest(serviceId); };
    m_checkTimer = m_clock.createTimer();
    m_checkTimer->setCallback([this] {
        // The one-shot that brought us here has done its work: from now on the timer repeats. The
        // interval is read once at this point, so a changed checkInterval counts only after the
        // timer has been stopped and armed again.
        if (!m_checkRepeating) {
            m_checkRepeating = true;
            m_checkTimer->start(toMillis(m_env ? m_env->checkInterval : 2.0), true);
        }
        log(LOG_INFO, kLogManager, "Update sessions data...");
        update();
    });
    m_storeTimer = m_clock.createTimer();
    m_storeTimer->setCallback([this] {
        // The one-shot ended on a multiple of the interval after midnight, so repeating with the
        // same interval from here keeps the later ticks on that grid.
        if (!m_storeRepeating) {
            m_storeRepeating = true;
            m_storeTimer->start(toMillis(m_env ? m_env->storeInterval : 10.0), true);
        }
        log(LOG_INFO, kLogManager, "Synchronize sessions data with DB...");
        store();
    });
}

void QXSessionsManager::attach(QXCommandManager& manager)
{
    m_manager = &manager;
    registerStatisticsHandler(manager, *this);
}

// Null before attach() as well as for an unknown service; callers treat both as a session without
// a connection.
QXNetConnection* QXSessionsManager::findConnection(const QString& serviceId) const
{
    return m_manager ? m_manager->findConnectionByServiceId(serviceId) : nullptr;
}

QXSessionsManager::~QXSessionsManager()
{
    // The callbacks use this object, so both timers stop before any member goes away.
    m_checkTimer->stop();
    m_storeTimer->stop();
    // Sessions that are still open are closed by stop(); here they only go away.
    m_sessions.clear();
    m_defaultStore.reset();
}

// Runs the work and turns whatever it throws into a log line, so that a loop can go on with its
// next item and no exception reaches the timer or network callbacks. Nothing is rolled back: what
// the work did before the throw stays done.
template <typename F> void QXSessionsManager::guarded(const char* what, F&& work)
{
    try {
        work();
    } catch (const corvilo::QXException& e) {
        logEx(LOG_ERR, kLogError, "%s failed, skipped: %s", what, e.text().c_str());
    } catch (const std::exception& e) {
        logEx(LOG_ERR, kLogError, "%s failed, skipped: %s", what, e.what());
    } catch (...) {
        logEx(LOG_ERR, kLogError, "%s failed, skipped", what);
    }
}

bool QXSessionsManager::rowsEnabled() const
{
    // The option is a negative one: without an environment, or with the bit clear, rows are
    // written.
    return !(m_env && (m_env->options & kOptNotStoreSessions));
}

// With an interval of 10 s at 00:00:25 local time, 25000 ms have passed: the division gives 20000,
// the loop raises it to 30000, and the delay is 5000 ms. Exactly on a multiple the delay is 0.
Millis QXSessionsManager::firstStoreDelay(const QDateTime& now, double intervalSeconds)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime midnight(local.date(), QTime(0, 0), QTimeZone::systemTimeZone());
    // At least 1 ms, since the interval is a divisor below and the step of the loop.
    const int64_t interval = std::max<int64_t>(1, toMillis(intervalSeconds).count());
    const int64_t sinceMidnight = midnight.msecsTo(local);
    int64_t first = (sinceMidnight / interval) * interval;
    while (first < sinceMidnight)
        first += interval;
    return Millis(first - sinceMidnight);
}

void QXSessionsManager::start()
{
    log(LOG_INFO, kLogManager, "Start QX Net Session Manager...");
    // Set before armTimers(), which does nothing while this is false.
    m_started = true;
    m_checkTimer->stop();
    m_storeTimer->stop();
    // A failed build is only logged; the timers are then armed for the sessions that were made
    // before the failure.
    guarded("Build sessions", [this] { startNetListen(); });
    armTimers();
}

// Brings the timers in line with the session map, and so must run after each change of it. A timer
// that is already active is left alone: a rebuild neither delays the next check nor moves the
// store grid.
void QXSessionsManager::armTimers()
{
    if (!m_started)
        return;
    // Without sessions both timers would find nothing to do: the daemon sleeps until the
    // network configuration changes.
    if (m_sessions.empty()) {
        m_checkTimer->stop();
        m_storeTimer->stop();
        return;
    }
    if (!m_checkTimer->isActive()) {
        m_checkRepeating = false;
        // No delay: new sessions get their first check on the next timer run, and the callback
        // then sets the regular interval.
        m_checkTimer->start(Millis(0), false);
    }
    if (!m_storeTimer->isActive()) {
        m_storeRepeating = false;
        const double interval = m_env ? m_env->storeInterval : 10.0;
        m_storeTimer->start(firstStoreDelay(m_clock.now(), interval), false);
    }
}

void QXSessionsManager::stop()
{
    if (m_started)
        log(LOG_INFO, kLogManager, "Remove and clear timers...");
    // Cleared first, so that a network event arriving later cannot arm the timers again.
    m_started = false;
    m_checkTimer->stop();
    m_storeTimer->stop();
    stopNetListen();
}

// ---- building the sessions ----

void QXSessionsManager::startNetListen()
{
    log(LOG_INFO, kLogDebug, "Create network configuration observer...");
    m_source.updateServices();
    log(LOG_INFO, kLogDebug, "Build map of the active network sessions...");
    // A failure here does not end the build: createNewSession() makes the default store itself
    // when there is none.
    guarded("Open the console user's store",
            [this] { m_defaultStore = QXIfSessionDB::forConsoleUser(m_source.consoleUser()); });
    auto factory = QXIfFilterFactory::getInstance();
    for (const QString& id : m_source.serviceIds()) {
        // Guarded service by service, so one bad interface costs only its own session.
        guarded("Check service", [&] {
            QXIfNet* i = m_source.interfaceOf(id);
            if (!i)
                return;
            const char* name = i->getIfName();
            if (!name || !*name) {
                logEx(LOG_ERR, kLogError, "qxnetmgr error: %s. In %s, line %d.\n",
                      "Corrupted network interface for service", __FILE__, __LINE__);
                std::fprintf(stderr, "%s\n", id.toUtf8().constData());
                return;
            }
            logEx(LOG_INFO, kLogDebug, "Filter interface: %s", name);
            logEx(LOG_INFO, kLogDebug, i->isActive() ? "Interface is active: %s" : "Interface NOT active: %s", name);
            if (factory->getFilter()->filter(i)) {
                logEx(LOG_INFO, kLogDebug, "Interface is valid: %s", name);
                createNewSession(m_sessions, id);
            } else {
                logEx(LOG_INFO, kLogDebug, "Interface is not valid: %s", name);
            }
        });
    }
}

// Opens a session for the service and puts it into the given map: m_sessions on the first build,
// the new map during a rebuild. May throw; the callers wrap it in guarded().
void QXSessionsManager::createNewSession(SessionMap& map, const QString& serviceId)
{
    QXIfNet* i = m_source.interfaceOf(serviceId);
    logEx(LOG_INFO, kLogManager, "Create new session for the interface: %s", i ? i->getIfName() : "");
    // The console user may have changed since the default store was made.
    auto console = QXIfSessionDB::forConsoleUser(m_source.consoleUser());
    // Compared by path, so the existing store is kept as long as the console user's store is the
    // same one.
    if (!m_defaultStore || m_defaultStore->path() != console->path())
        m_defaultStore = std::move(console);
    auto session = std::make_unique<QXIfSession>(m_source, m_clock, serviceId, m_defaultStore->clone());
    session->setRowsEnabled(rowsEnabled());
    if (!serviceId.isEmpty()) {
        logEx(LOG_INFO, kLogDebug, "Try to find qx connection obj for service id: %s", serviceId.toUtf8().constData());
        if (QXNetConnection* c = findConnection(serviceId)) {
            logEx(LOG_INFO, kLogDebug, "Setup dependency for session: %s", session->getGUID().toLatin1().constData());
            // The connection's user and extra data are handed over before open(). A service
            // without a connection still gets a session, just without them.
            session->setConnection(c->userId, c->additionalInfo);
        } else {
            logEx(LOG_INFO, kLogManager, "The session '%s' is zombi. Not depends on command manager",
                  session->getGUID().toLatin1().constData());
        }
    } else {
        log(LOG_INFO, kLogManager, "Warning!!! Invalid serviceID for connection session!!!!");
    }
    const QString guid = session->getGUID();
    // Opened before it enters the map: if open() throws, the map holds no half-opened session.
    session->open();
    map.emplace(guid, std::move(session));
    logEx(LOG_INFO, kLogManager, "New session added: GUID=%s", guid.toLatin1().constData());
}

void QXSessionsManager::closeSessions(SessionMap& map)
{
    log(LOG_INFO, kLogManager, "Close out of date sessions...");
    for (auto& entry : map) {
        QXIfSession* session = entry.second.get();
        // One failing store must not keep the others from their last row.
        guarded("Close session", [&] { session->close(); });
    }
    // Also drops the sessions whose close() failed; they are not tried again.
    map.clear();
}

// Sorts the sessions by moving them. With sessions for A and B and services B and C, B moves to
// the new map and is updated, C gets a new session, and A, left behind in the old map, is closed
// at the end.
void QXSessionsManager::updateSessions()
{
    // Before anything is moved: if this throws, m_sessions is still whole.
    m_source.updateServices();
    SessionMap fresh;
    auto factory = QXIfFilterFactory::getInstance();
    for (const QString& id : m_source.serviceIds()) {
        // One service that fails (an interface that cannot be asked, a store that cannot be
        // opened) costs its own session, not the others.
        guarded("Check service", [&] {
            QXIfNet* i = m_source.interfaceOf(id);
            if (!i) {
                log(LOG_INFO, kLogDebug, "Service without network interface");
                return;
            }
            if (!factory->getFilter()->filter(i)) {
                logEx(LOG_INFO, kLogDebug, "Interface is not valid: %s", i->getIfName());
                return;
            }
            auto found = m_sessions.end();
            // The map is keyed by session GUID, so a service can only be found by walking it.
            for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
                logEx(LOG_INFO, kLogDebug, "Check session: %s ...", it->first.toLatin1().constData());
                if (it->second->getServiceGUID() == id) {
                    found = it;
                    break;
                }
            }
            if (found != m_sessions.end()) {
                log(LOG_INFO, kLogDebug, "We already have session for this interface");
                // Moved before the update, so a session whose update() throws is kept. The old
                // entry now holds an empty pointer, and erasing it destroys no session.
                QXIfSession* s = fresh.emplace(found->first, std::move(found->second)).first->second.get();
                m_sessions.erase(found);
                s->update();
            } else {
                createNewSession(fresh, id);
            }
        });
    }
    factory.reset();
    // The new map is in place before the old sessions close, so lookups made meanwhile see only
    // current sessions.
    SessionMap old = std::move(m_sessions);
    m_sessions = std::move(fresh);
    closeSessions(old);
}

void QXSessionsManager::stopNetListen()
{
    closeSessions(m_sessions);
}

void QXSessionsManager::rebuild(const char* why)
{
    log(LOG_INFO, kLogManager, why);
    guarded("Rebuild sessions", [this] { updateSessions(); });
    // Runs after a failed rebuild too: it starts the timers with the first session and stops them
    // when none is left.
    armTimers();
}

void QXSessionsManager::fireConfigChanged()
{
    rebuild("Network configuration(location) changed...Check sessions...");
}

// The interface passed in is not looked at: the whole set of services is compared again.
void QXSessionsManager::fireIfChanged(QXIfNet**)
{
    rebuild("Interfaces configuration has changed...Check sessions...");
}

void QXSessionsManager::fireIfStatusChanged(QXIfNet**)
{
    rebuild("Interfaces data and/or status has changed...Check sessions...");
}

// ---- timer work ----

void QXSessionsManager::update()
{
    log(LOG_INFO, kLogManager, "Update sessions statistics...");
    // Holds service ids and not session pointers, because stopping one connection may destroy
    // sessions that are still to be handled.
    std::vector<QString> overLimit;
    for (auto& entry : m_sessions) {
        QXIfSession* session = entry.second.get();
        guarded("Update session", [&] {
            session->update();
            QXNetConnection* c = findConnection(session->getServiceGUID());
            if (!c)
                return;
            log(LOG_INFO, kLogDebug, "We found connection which depends on this session");
            // Needs the update() above, so that the limits are compared with fresh values.
            if (!session->isValid(c->bytesLimit, c->timeLimit, c->idleLimit))
                overLimit.push_back(session->getServiceGUID());
        });
    }
    // Stopping may rebuild the sessions: not while walking them.
    for (const QString& serviceId : overLimit) {
        logEx(LOG_INFO, kLogManager, "Close connection for the service: %s", serviceId.toUtf8().constData());
        bool stopped = false;
        // A missing stopper or an exception counts as not stopped. The session stays in the map,
        // and the next check tries again if it is still over a limit.
        guarded("Stop connection", [&] { stopped = m_stopper && m_stopper(serviceId); });
        log(LOG_INFO, kLogManager, stopped ? "Connection closed successfully" : "Error close connection");
    }
}

void QXSessionsManager::store()
{
    // Asked at every call, whereas a session is told only once, when it is created.
    if (!rowsEnabled()) {
        log(LOG_INFO, kLogManager, "Sessions serialization(store in DB) is DISABLED!!!");
        return;
    }
    log(LOG_INFO, kLogManager, "Store all sessions in DB...");
    for (auto& entry : m_sessions) {
        QXIfSession* session = entry.second.get();
        guarded("Store session", [&] { session->store(); });
    }
}

// Acts as a client of the command server: the request is written to one end of a socket pair, the
// other end is given to the server, and the reply is read back.
bool QXSessionsManager::stopByRequest(const QString& serviceId)
{
    if (!m_manager)
        return false;
    // The command server's own stop request, through a socket pair, with a reply.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0)
        return false;
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    qxnetmgr_command::QXNetParamPtr sid(qxnetmgr_command::QXNetAbstractCommand::string2Param(serviceId));
    qxnetmgr_command::setParamId(sid.get(), qxnetmgr_command::QXNetParamServiceID);
    const qxnetmgr_command::QXNetParam* records[] = {sid.get()};
    const QByteArray request = qxnetmgr_command::buildRequest(qxnetmgr_command::QXNetMsgStopConnection, 1, records);
    // Sent before the server gets its end, so the whole request is waiting when newClient() reads.
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    const ssize_t sent = ::send(pair[1], request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    bool ok = false;
    // After a short or failed send the server never sees the pair, so both ends are closed here.
    if (sent == request.size()) {
        m_manager->newClient(pair[0]);  // read and answered at once; the server owns pair[0] now
        uint8_t reply[qxnetmgr_command::kQXNetMsgSize];
        // Does not wait: a reply that is missing or short once newClient() has returned counts as
        // failure. Success is a zero in the little-endian word at offset 4.
        ok = ::recv(pair[1], reply, sizeof reply, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof reply) &&
             qxnetmgr_command::readLE32(reply + 4) == 0;
    } else {
        ::close(pair[0]);
    }
    ::close(pair[1]);  // the server drops its end when it sees ours closed
    return ok;
}

// ---- queries ----

bool QXSessionsManager::hasSessionForService(const QString& serviceId)
{
    return findSessionByServiceId(serviceId) != nullptr;
}

std::optional<QString> QXSessionsManager::sessionGUIDByService(const QString& serviceId)
{
    if (QXIfSession* s = findSessionByServiceId(serviceId))
        return s->getGUID();
    return std::nullopt;
}

void QXSessionsManager::takeSessionSnapshotByService(const QString& serviceId, unsigned parts)
{
    if (QXIfSession* s = findSessionByServiceId(serviceId))
        s->takeSnapshot(parts);
}

// The map keeps ownership: the pointer is good only until the next rebuild or stop().
QXIfSession* QXSessionsManager::findSessionByServiceId(const QString& serviceId) const
{
    for (const auto& [guid, session] : m_sessions) {
        if (session->getServiceGUID() == serviceId)
            return session.get();
    }
    return nullptr;
}

// Matches either of the session's two names and returns the first hit in GUID order; the pointer
// has the same short life as above.
QXIfSession* QXSessionsManager::findSessionByDeviceName(const QString& deviceName) const
{
    const QByteArray name = deviceName.toUtf8();
    for (const auto& [guid, session] : m_sessions) {
        const QXNetIfSessionData& d = session->getSessionData();
        // The names are fixed-size arrays that may be filled to the last byte, so the length is
        // bounded by the array and not by a terminator.
        if (name == QByteArray(d.interfaceName, static_cast<qsizetype>(strnlen(d.interfaceName, sizeof d.interfaceName))) ||
            name == QByteArray(d.deviceName, static_cast<qsizetype>(strnlen(d.deviceName, sizeof d.deviceName))))
            return session.get();
    }
    return nullptr;
}

// Hands out a copy, which stays usable after the session is gone; empty means there is no such
// session.
std::optional<QXNetIfSessionData> QXSessionsManager::getSessionDataByService(const QString& serviceId) const
{
    if (QXIfSession* s = findSessionByServiceId(serviceId))
        return s->getSessionData();
    return std::nullopt;
}

std::optional<QXNetIfSessionData> QXSessionsManager::getSessionDataByDevice(const QString& deviceName) const
{
    if (QXIfSession* s = findSessionByDeviceName(deviceName))
        return s->getSessionData();
    return std::nullopt;
}

std::optional<QXNetIfSessionData> QXSessionsManager::getLastSnapshotDataByService(const QString& serviceId) const
{
    if (QXIfSession* s = findSessionByServiceId(serviceId))
        return s->getLastSessionData();
    return std::nullopt;
}

std::optional<QXNetIfSessionData> QXSessionsManager::getLastSnapshotDataByDevice(const QString& deviceName) const
{
    if (QXIfSession* s = findSessionByDeviceName(deviceName))
        return s->getLastSessionData();
    return std::nullopt;
}

}  // namespace qxnetmgr
