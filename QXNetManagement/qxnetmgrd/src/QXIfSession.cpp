/*
 * Measures the traffic of one service's network interface and turns it into rows for a user's
 * statistics store. A session samples the interface in update() and keeps two tallies: m_base for
 * the totals and limits, m_running for the traffic since the last row. store() turns the second
 * tally into a row and hands it down a chain of links, where the first link with a store writes it
 * and marks it as written for those behind. isValid() judges bytes and idle time by samples
 * already taken, so update() has to run first. The filters at the end choose among interfaces.
 */
#include "QXIfSession.h"

#include "QXIfSource.h"
#include "QXNetCommandsSrv.h"
#include "QXNetSessionMgrEnv.h"

#include "QXNetCore/QXIfNet.h"
#include "QXNetCore/QXPPPIfNet.h"
#include "corvilo/clock.h"
#include "corvilo/error.h"
#include "corvilo/sysconfig/interfaces.h"

#include <QUuid>

#include <algorithm>
#include <cstring>
#include <syslog.h>

namespace qxnetmgr {

namespace {

// The width must be at least 1. At most width - 1 bytes are copied into a field zeroed beforehand,
// so the text ends in a NUL and nothing of an earlier value stays behind it.
void copyField(char* field, size_t width, const QByteArray& text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.constData(), std::min<size_t>(static_cast<size_t>(text.size()), width - 1));
}

// UTF-8 text cut to fit a field with its NUL, never inside a character.
void copyUtf8Field(char* field, size_t width, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (static_cast<size_t>(bytes.size()) > width - 1) {
        // bytes[cut] is the first byte to be dropped; while it is a continuation byte (10xxxxxx),
        // the cut would split a character, so it moves back to that character's lead byte. With a
        // width of 8 and four two-byte characters, cut starts at 7, inside the fourth, and moves
        // to 6, which keeps three whole characters.
        qsizetype cut = static_cast<qsizetype>(width - 1);
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    copyField(field, width, bytes);
}

}  // namespace

// ---- store decorators ----

QXIfSessionDB::QXIfSessionDB(const std::string& path, std::unique_ptr<QXIfSessionAbstract> next, bool createTables)
    : QXIfSessionAbstract(std::move(next)), m_storage(QXNetStorageProvider::getDefaultStorage(path))
{
    // Without this step the tables are still created when needed, because store() calls
    // createStorage() before it inserts.
    if (!createTables)
        return;
    // A store that cannot be opened now is tried again with the next row: the session that
    // writes to it lives on (its limits still count).
    try {
        createStorage();
    } catch (const corvilo::QXException& e) {
        logEx(LOG_ERR, kLogError, "Statistics store %s not ready: %s", path.c_str(), e.text().c_str());
    } catch (const std::exception& e) {
        logEx(LOG_ERR, kLogError, "Statistics store %s not ready: %s", path.c_str(), e.what());
    }
}

// m_storage stays null here, which createStorage() and store() both test before they touch the
// store.
QXIfSessionDB::QXIfSessionDB(std::unique_ptr<QXIfSessionAbstract> next) : QXIfSessionAbstract(std::move(next)) {}

std::unique_ptr<QXIfSessionDB> QXIfSessionDB::forConsoleUser(const std::optional<corvilo::sysconfig::ConsoleUser>& user,
                                                             std::unique_ptr<QXIfSessionAbstract> next)
{
    if (user && !user->name.isEmpty())
        return std::make_unique<QXIfSessionDB>(QXNetStorageProvider::storagePath(user->name, user->uid), std::move(next));
    log(LOG_WARNING, kLogManager, "Warning!!! Current logged user name can not be detected");
    // The rows of a machine without a console user still have a place to go.
    return std::make_unique<QXIfSessionDB>(QXNetStorageProvider::storagePath(QStringLiteral("root"), 0), std::move(next));
}

std::unique_ptr<QXIfSessionDB> QXIfSessionDB::forUser(uid_t uid, std::unique_ptr<QXIfSessionAbstract> next)
{
    // An empty name stands for both root and an unknown account. The link made for it still joins
    // the chain, so a row goes on unwritten to the links behind it.
    const QString name = uid != 0 ? accountName(uid) : QString();
    if (name.isEmpty())
        return std::make_unique<QXIfSessionDB>(std::move(next));
    return std::make_unique<QXIfSessionDB>(QXNetStorageProvider::storagePath(name, uid), std::move(next));
}

std::unique_ptr<QXIfSessionDB> QXIfSessionDB::clone() const
{
    // The typed null pointer selects the constructor without a store, so the copy of a link that
    // writes nothing writes nothing either.
    if (!m_storage)
        return std::make_unique<QXIfSessionDB>(std::unique_ptr<QXIfSessionAbstract>());
    return std::make_unique<QXIfSessionDB>(m_storage->path());
}

void QXIfSessionDB::createStorage()
{
    // m_ready spares later rows the check of the tables until a failed insert clears it.
    if (!m_storage || m_ready)
        return;
    m_storage->begin();
    try {
        log(LOG_INFO, kLogDbAccess, "Check DB Net Storage...");
        if (!m_storage->isValid()) {
            log(LOG_INFO, kLogDbAccess, "DB Net Storage not valid. Create new storage");
            m_storage->createStorage();
        }
    } catch (...) {
        // finish() has to pair with begin() on the failing path too. m_ready is still false then,
        // so the next call checks the tables again.
        m_storage->finish();
        throw;
    }
    m_storage->finish();
    m_ready = true;
}

void QXIfSessionDB::store(const QXNetIfSessionData& row)
{
    // The bit was set or cleared by the link in front for this very row; a set bit keeps the row
    // from being written to a second store.
    bool stored = (m_conditions & kRowStored) != 0;
    if (!stored && m_storage) {
        // This comes before the begin() below because createStorage() brackets its work with its
        // own begin() and finish(). An exception here or from the insert leaves store() at once,
        // and the links behind do not get the row.
        createStorage();
        m_storage->begin();
        try {
            m_storage->insertSessionSnapshot(row);
        } catch (...) {
            m_storage->finish();
            m_ready = false;  // the file may have gone: look at its tables again next time
            throw;
        }
        m_storage->finish();
        stored = true;
    }
    if (m_next) {
        // Only a written row counts as stored: a decorator without a store leaves the row to
        // the next one.
        if (stored)
            m_next->addCondition(kRowStored);
        else
            m_next->removeCondition(kRowStored);
        m_next->store(row);
    }
}

// ---- session ----

QXIfSession::QXIfSession(QXIfSource& source, corvilo::Clock& clock, const QString& serviceId,
                         std::unique_ptr<QXIfSessionAbstract> chain)
    : QXIfSessionAbstract(std::move(chain)), m_source(source), m_clock(clock), m_serviceId(serviceId)
{
    init();
}

QXIfSession::QXIfSession(const QXIfSession& other)
    : QXIfSessionAbstract(nullptr), m_source(other.m_source), m_clock(other.m_clock)
{
    // The references above must be bound even though the body only throws. The chain has a single
    // owner, so it is not taken over from the other session.
    QX_THROW("Copy constructor not supported by QXIfSession class at this moment");
}

QXIfSession::~QXIfSession() = default;

double QXIfSession::now() const
{
    return m_clock.absoluteNow();
}

QXIfNet* QXIfSession::interface() const
{
    // Looked up afresh on each call and not kept in a member, because updateServices() of the
    // source makes earlier interface pointers invalid. The result may be null.
    return m_source.interfaceOf(m_serviceId);
}

void QXIfSession::init()
{
    m_current = qxnetmgr_command::emptySessionData();
    m_baseline = qxnetmgr_command::emptySessionData();
    QXIfNet* i = interface();
    // The time limit runs from the interface's own start, which can lie before the creation of
    // this session; without an interface it runs from now.
    const double start = i ? i->getStartupTime() : now();
    m_current.startTime = start;
    m_baseline.startTime = start;
    if (i) {
        copyField(m_current.interfaceName, sizeof m_current.interfaceName, QByteArray(i->getIfName()));
        const std::string address = i->getIfAddr();
        if (!address.empty())
            copyField(m_current.ipAddress, sizeof m_current.ipAddress, QByteArray::fromStdString(address));
        if (i->isPPPIf()) {
            m_current.connectionType = 1;
            if (auto* ppp = dynamic_cast<QXPPPIfNet*>(i)) {
                const QByteArray device(ppp->getPPPDeviceName());
                copyField(m_current.deviceName, sizeof m_current.deviceName, device);
                // The device name is only a first value: setConnection() replaces it when it is
                // given a text that is not empty.
                copyField(m_current.additionalInfo, sizeof m_current.additionalInfo, device);
            }
        } else {
            m_current.connectionType = 2;
        }
    } else {
        m_current.connectionType = 2;
    }
    m_guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    copyField(m_current.sessionId, sizeof m_current.sessionId, m_guid.toLatin1());
    // What the interface counted before the session began is not the session's: an interface
    // that lives on between links keeps its counters.
    if (i) {
        // Without a sample here m_carried stays empty, and update() then counts from its own first
        // sample, with totals beginning at 0.
        if (std::unique_ptr<QXIfStat> carried = i->updateStat())
            m_carried = std::make_pair(carried->lastCountIn, carried->lastCountOut);
    }
}

void QXIfSession::setConnection(uid_t userId, const QString& additionalInfo)
{
    // The new link goes in front and takes over the old chain, so the connection user's store gets
    // the row first and the earlier links see it as stored. For a user without a store the earlier
    // links still write it.
    m_next = QXIfSessionDB::forUser(userId, std::move(m_next));
    m_bound = true;
    if (!additionalInfo.isEmpty())
        copyUtf8Field(m_current.additionalInfo, sizeof m_current.additionalInfo, additionalInfo);
}

void QXIfSession::update()
{
    QXIfNet* i = interface();
    // Without an interface or a sample the figures in m_current stay as the last successful update
    // left them.
    if (!i)
        return;
    const QByteArray guid = m_guid.toLatin1();
    if (!m_base) {
        m_base = i->updateStat();
        if (!m_base)
            return;
        // The totals count from the counters at the session's start (32-bit counters may wrap).
        const auto [carriedIn, carriedOut] =
            m_carried.value_or(std::make_pair(m_base->lastCountIn, m_base->lastCountOut));
        // The subtraction is cut to 32 bits so that one wrap of the counter comes out right:
        // carried 4294967000 and now 704 gives 296 + 704 = 1000 bytes.
        m_base->totalIn = static_cast<uint32_t>(m_base->lastCountIn - carriedIn);
        m_base->totalOut = static_cast<uint32_t>(m_base->lastCountOut - carriedOut);
    } else {
        std::unique_ptr<QXIfStat> sample = i->updateStat();
        if (!sample)
            return;
        // Compared before the sample is added, while m_base still holds the previous counters.
        // Unchanged samples at 10, 40 and 70 seconds after one at 10 add 0, 30 and 30, an idle
        // time of 60; a change in either direction of traffic resets it to 0.
        if (sample->lastCountIn == m_base->lastCountIn && sample->lastCountOut == m_base->lastCountOut) {
            m_idle = true;
            // The lower bound of 0 keeps a clock that was set back from reducing the idle time.
            m_idleTime += std::max(0.0, sample->lastTime - m_base->lastTime);
        } else {
            m_idle = false;
            m_idleTime = 0;
        }
        *m_base += *sample;
    }
    m_current.totalBytesIn = m_base->totalIn;
    m_current.totalBytesOut = m_base->totalOut;
    m_current.speedIn = static_cast<float>(m_base->speedIn);
    m_current.speedOut = static_cast<float>(m_base->speedOut);
    m_current.peakIn = static_cast<float>(m_base->peakIn);
    m_current.peakOut = static_cast<float>(m_base->peakOut);
    m_current.averageSpeedIn = static_cast<float>(m_base->averageIn);
    m_current.averageSpeedOut = static_cast<float>(m_base->averageOut);
    // m_running is null before the first update and may be null again after store(); a fresh
    // sample then begins the tally of the next row.
    if (!m_running) {
        m_running = i->updateStat();
    } else if (auto sample = i->updateStat()) {
        *m_running += *sample;
    }

    logEx(LOG_INFO, kLogIfSession, "Session %s updated successfully.", guid.constData());
    if (logEnabled(kLogDebug)) {
        const QXIfStat& b = *m_base;
        logEx(LOG_INFO, kLogDebug, "[SESSION %s] TotalIn=%llu,  TotalOut=%llu", guid.constData(),
              static_cast<unsigned long long>(b.totalIn), static_cast<unsigned long long>(b.totalOut));
        logEx(LOG_INFO, kLogDebug, "[SESSION %s] In=%lu,  Out=%lu", guid.constData(),
              static_cast<unsigned long>(b.lastCountIn), static_cast<unsigned long>(b.lastCountOut));
        logEx(LOG_INFO, kLogDebug, "[SESSION %s] DeltaIn=%lu,  DeltaOut=%lu", guid.constData(),
              static_cast<unsigned long>(b.deltaIn), static_cast<unsigned long>(b.deltaOut));
        logEx(LOG_INFO, kLogDebug, "[SESSION %s] SpeedIn=%.0f,  SpeedOut=%.0f", guid.constData(), b.speedIn, b.speedOut);
        logEx(LOG_INFO, kLogDebug, "[SESSION %s] PeakIn=%.0f,  PeakOut=%.0f", guid.constData(), b.peakIn, b.peakOut);
        logEx(LOG_INFO, kLogDebug, "[SESSION %s] AverageSpeedIn=%.0f,  AverageSpeedOut=%.0f", guid.constData(),
              b.averageIn, b.averageOut);
    }
    logEx(LOG_INFO, kLogIfSession, "*Snapshot for Session %s updated successfully.", guid.constData());
}

// The checks do not stop at the first failure, so the log names each limit that was passed. Bytes
// and idle time fail on reaching their limit, time only beyond it.
bool QXIfSession::isValid(uint64_t bytesLimit, double timeLimit, double idleLimit)
{
    log(LOG_INFO, kLogIfSession, "If Session VALID???");
    bool valid = true;
    if (bytesLimit != 0) {
        const uint64_t total = m_base ? m_base->totalIn + m_base->totalOut : 0;
        const uint64_t base = m_baseline.totalBytesIn + m_baseline.totalBytesOut;
        // Guards the unsigned subtraction against wrapping below zero. With a baseline of 1000 and
        // a total of 3500, 2500 bytes are used: a limit of 2500 has run out, one of 2501 has not.
        const uint64_t used = total >= base ? total - base : 0;
        if (used >= bytesLimit) {
            log(LOG_INFO, kLogIfSession, "Session is not valid any more. The quantity of bytes is exceeded!!!");
            valid = false;
        }
    }
    if (timeLimit > 0 && now() - m_baseline.startTime > timeLimit) {
        log(LOG_INFO, kLogIfSession, "Session is not valid anymore. The limit on time is exceeded!!!");
        valid = false;
    }
    if (idleLimit > 0 && m_idle && m_idleTime >= idleLimit) {
        log(LOG_INFO, kLogIfSession, "Session is not valid anymore. The idle time is exceeded!!!");
        valid = false;
    }
    if (valid)
        log(LOG_INFO, kLogIfSession, "Session still valid");
    return valid;
}

void QXIfSession::takeSnapshot(unsigned parts)
{
    if (parts == 0)
        return;
    // Sampling first puts the traffic up to this moment into the baseline, so it no longer counts
    // against the bytes limit.
    update();
    if (parts & kSnapshotBytes) {
        // m_current carries the session's start time; copying it into the baseline would undo an
        // earlier restart of the time limit, so the baseline's own start is put back.
        const double start = m_baseline.startTime;
        m_baseline = m_current;
        m_baseline.startTime = start;
    }
    if (parts & kSnapshotTime)
        m_baseline.startTime = now();
}

QXNetIfSessionData QXIfSession::makeSnapshot(const QXNetIfSessionData& source, const QXIfStat& stat) const
{
    // Identity fields such as the session id and interface name come from the source; times, byte
    // counts and speeds are replaced by those of the tally.
    QXNetIfSessionData row = source;
    row.startTime = stat.startTime;
    row.stopTime = stat.lastTime;
    row.totalBytesIn = static_cast<uint64_t>(stat.sumIn);
    row.totalBytesOut = static_cast<uint64_t>(stat.sumOut);
    row.speedIn = static_cast<float>(stat.speedIn);
    row.speedOut = static_cast<float>(stat.speedOut);
    row.peakIn = static_cast<float>(stat.peakIn);
    row.peakOut = static_cast<float>(stat.peakOut);
    row.averageSpeedIn = static_cast<float>(stat.averageIn);
    row.averageSpeedOut = static_cast<float>(stat.averageOut);
    return row;
}

std::optional<QXNetIfSessionData> QXIfSession::getLastSessionData() const
{
    // Takes no sample and leaves m_running in place, so asking for the row does not change what
    // store() writes later.
    if (!m_running)
        return std::nullopt;
    QXNetIfSessionData row = makeSnapshot(m_current, *m_running);
    if (m_storeCount == 0)
        row.startTime = m_current.startTime;
    return row;
}

void QXIfSession::store()
{
    if (!m_running)
        return;
    std::unique_ptr<QXIfStat> sample;
    if (QXIfNet* i = interface()) {
        sample = i->updateStat();
        if (sample)
            *m_running += *sample;
    }
    QXNetIfSessionData row = makeSnapshot(m_current, *m_running);
    // The tally begins with the first sample, which may come after the session's start; the first
    // row is therefore dated back to that start.
    if (m_storeCount == 0)
        row.startTime = m_current.startTime;

    const QByteArray guid = m_guid.toLatin1();
    logEx(LOG_INFO, kLogIfSession, "Snapshot for Session %s updated successfully.", guid.constData());
    if (logEnabled(kLogDebug)) {
        const QXIfStat& r = *m_running;
        logEx(LOG_INFO, kLogDebug, "*[SNAPSHOT FOR SESSION %s] TotalIn=%llu,  TotalOut=%llu", guid.constData(),
              static_cast<unsigned long long>(r.sumIn), static_cast<unsigned long long>(r.sumOut));
        logEx(LOG_INFO, kLogDebug, "*[SNAPSHOT FOR SESSION %s] In=%lu,  Out=%lu", guid.constData(),
              static_cast<unsigned long>(r.lastCountIn), static_cast<unsigned long>(r.lastCountOut));
        logEx(LOG_INFO, kLogDebug, "*[SNAPSHOT FOR SESSION %s] DeltaIn=%lu,  DeltaOut=%lu", guid.constData(),
              static_cast<unsigned long>(r.deltaIn), static_cast<unsigned long>(r.deltaOut));
        logEx(LOG_INFO, kLogDebug, "*[SNAPSHOT FOR SESSION %s] SpeedIn=%.0f,  SpeedOut=%.0f", guid.constData(),
              r.speedIn, r.speedOut);
        logEx(LOG_INFO, kLogDebug, "*[SNAPSHOT FOR SESSION %s] PeakIn=%.0f,  PeakOut=%.0f", guid.constData(), r.peakIn,
              r.peakOut);
        logEx(LOG_INFO, kLogDebug, "*[SNAPSHOT FOR SESSION %s] AverageSpeedIn=%.0f,  AverageSpeedOut=%.0f",
              guid.constData(), r.averageIn, r.averageOut);
    }
    // The next row starts where this one ends.
    m_running = std::move(sample);
    if (!m_rowsEnabled)
        return;
    store(row);
    // Reached only when the chain did not throw, so after a failed first row the next one still
    // gets the session's start time.
    ++m_storeCount;
}

void QXIfSession::store(const QXNetIfSessionData& row)
{
    if (!m_next)
        return;
    // Conditions stay set on a link from row to row, so the first link must be told that this row
    // is not written yet.
    m_next->removeCondition(kRowStored);
    m_next->store(row);
}

void QXIfSession::close()
{
    // This time shows in getSessionData(); the row written below takes its stop time from the last
    // sample in m_running.
    m_current.stopTime = now();
    logEx(LOG_INFO, kLogDebug, "Session Start Time = %f; Session Stop Time = %f", m_current.startTime,
          m_current.stopTime);
    logEx(LOG_INFO, kLogIfSession, "Close the session: %s", m_guid.toLatin1().constData());
    store();
}

// ---- filters ----

bool QXIfActiveFilter::filter(QXIfNet* interface)
{
    return interface && interface->isActive() && passOn(interface);
}

bool QXIfEthernetFilter::filter(QXIfNet* interface)
{
    if (!interface)
        return false;
    const char* name = interface->getIfName();
    // An interface without a name is refused as well. Of the names below, enp3s0 already fails
    // here, while eth0 and wlan0 reach the link type test.
    if (!name || !*name || std::strncmp(name, "en", 2) == 0)
        return false;
    // Linux names Ethernet eth0, wlan0, enp3s0 ...: the link type tells.
    if (corvilo::sysconfig::isEthernetLike(interface->getLinkType()))
        return false;
    return passOn(interface);
}

QXIfFilterFactory::QXIfFilterFactory()
    : m_head(std::make_unique<QXIfActiveFilter>(
          std::make_unique<QXIfEthernetFilter>(std::make_unique<QXIfPreferencesFilter>())))
{
}

QXIfFilterFactory::QXIfFilterFactory(const QXIfFilterFactory&)
{
    QX_THROW("Copy constructor not supported by QXIfFilterFactory class");
}

QXIfFilterFactory& QXIfFilterFactory::operator=(const QXIfFilterFactory&)
{
    QX_THROW("Operator '=' not supported by QXIfFilterFactory class");
}

std::unique_ptr<QXIfFilterFactory> QXIfFilterFactory::getInstance()
{
    // Each call gives a separate chain owned by the caller. Plain new is used because make_unique
    // cannot reach the private constructor.
    return std::unique_ptr<QXIfFilterFactory>(new QXIfFilterFactory());
}

}  // namespace qxnetmgr
