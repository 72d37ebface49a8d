/*
 * Accepts local clients on a Unix stream socket, collects their requests and passes each to the
 * handler registered for its type, which answers with a status or data. A front thread accepts
 * clients and answers simple checks; the rest goes through m_handOvers to the event loop, which
 * owns m_clients and m_connections. The mutex m_shared guards that list and the counts of places
 * per user, which both threads change. A user's client takes a place before it is adopted and
 * gives it back when it is dropped. The front thread has to be joined before the listening socket
 * is closed.
 */
#include "QXCommandManager.h"

#include "QXNetCommandsSrv.h"
#include "QXNetSessionMgrEnv.h"

#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace qxnetmgr {

using corvilo::Millis;

namespace {

constexpr int kAcceptsPerWakeup = 64;    // then the held clients get their turn
constexpr int kMessagesPerWakeup = 16;   // requests read from one client per wake-up
constexpr Millis kAcceptRetry{200};      // pause after the descriptor table was full
// Largest piece processMsg() reads at a time; it is also the size of a buffer on the stack there.
constexpr size_t kReadChunk = 16384;
constexpr size_t kFrontMaxHeld = 256;    // clients the front thread watches at most
constexpr size_t kFrontBuffer = 4096;    // longer requests go to the event loop
// Ends the accepting thread's wait: it is unblocked only inside that wait.
constexpr int kFrontStopSignal = SIGURG;

// Does nothing but has to be installed: SIGURG is ignored by default, and an ignored signal would
// not end ppoll() with EINTR.
void onFrontStop(int) {}

// Data means at least one byte for a non-empty request, perhaps fewer than asked for. The other
// two mean that this read brought nothing to use.
enum class ReadResult { Data, WouldBlock, Closed };

// Reads up to length bytes without blocking.
ReadResult readSome(int fd, uint8_t* buffer, size_t length, size_t* got)
{
    *got = 0;
    // Goes on until the buffer is full or the socket is empty, so a result shorter than length
    // tells the caller that nothing more is there for now.
    while (*got < length) {
        const ssize_t n = ::read(fd, buffer + *got, length - *got);
        if (n > 0) {
            *got += static_cast<size_t>(n);
            continue;
        }
        // Bytes that came before the end of the stream are handed out first as Data; the next call
        // reads 0 again and then reports Closed.
        if (n == 0)
            return *got ? ReadResult::Data : ReadResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return *got ? ReadResult::Data : ReadResult::WouldBlock;
        // Any other error, such as a reset, counts as Closed even when this call has already read
        // some bytes.
        return ReadResult::Closed;
    }
    return ReadResult::Data;
}

const char* pppStatusText(int s)
{
    static const char* const texts[] = {
        "PPP is disconnected",
        "PPP is initializing",
        "PPP is connecting the lower connection layer (The modem is dialing out, ...)",
        "PPP is waiting for networking traffic to automatically establish the connection",
        "PPP lower layer is connected and PPP is negotiating the link layer (LCP protocol)",
        "PPP is authenticating to the server (PAP, CHAP, MS-CHAP or EAP protocols)",
        "PPP is waiting for server to call back",
        "PPP is now authenticated and negotiating the networking layer (IPCP or IPv6CP protocols)",
        "PPP is now fully connected for at least one of the networking layer.\t\t\t\t\t\t\t\t\tAdditional networking protocol might still be negotiating.",
        "PPP networking and link protocols are terminating",
        "PPP is disconnecting the lower level (The modem is hanging up, ...)",
        "PPP is disconnected and maintaining the link temporarily off",
        "PPP is suspended as a result of the suspend command (for example, when a V92 Modem is On Hold)",
        "PPP has found a busy server and is waiting for redial",
    };
    // 13 is the last index of the 14 texts, so status 8 gives the text on a fully connected PPP. A
    // text added to the table needs this bound raised, or its number still gives the unknown text.
    return (s >= 0 && s <= 13) ? texts[s] : "Unknown connection extended status";
}

// Reads errno, so the caller must not let another call change it after the failure. The message is
// built before close(), which may set errno itself. fd is closed here unless it is -1.
[[noreturn]] void throwListenError(const char* text, int fd)
{
    char message[200];
    std::snprintf(message, sizeof message, "%s: %s", text, strerror(errno));
    if (fd >= 0)
        ::close(fd);
    QX_THROW(message);
}

}  // namespace

QXCommandManager::QXCommandManager(corvilo::Clock& clock, QXSessionsQuery& sessions, QXNetCoreHooks& core,
                                   QXCrashReporterIf& crashReporter)
    : m_clock(clock), m_sessions(sessions), m_core(core), m_crashReporter(crashReporter)
{
    // Placeholder until setHandler() supplies the real one: the exception makes processRequest()
    // answer with a failed command, where a type without a handler would get no answer.
    const auto notAvailable = [](QXNetClient&) { QX_THROW("Command not available"); };
    m_handlers[QXNetMsgStartConnection] = notAvailable;
    m_handlers[QXNetMsgStopConnection] = notAvailable;
    m_handlers[QXNetMsgStatistics] = notAvailable;
    m_handlers[QXNetMsgCheckConnection] = [this](QXNetClient& c) { isConnected(c); };
    m_handlers[QXNetMsgSetProperties] = [this](QXNetClient& c) { setProperties(c); };
    m_handlers[QXNetMsgGetProperty] = [this](QXNetClient& c) { getProperty(c); };
    m_handlers[QXNetMsgRegisterClient] = [this](QXNetClient& c) { registerClient(c); };

    m_idleTimer = m_clock.createTimer();
    // The timer runs while there are clients: adoptClient() or start() starts it, and
    // disposeClient() stops it with the last one.
    m_idleTimer->setCallback([this] { sweepIdleClients(); });

    // Users other than root never take the daemon's last descriptors.
    rlimit files{};
    size_t limit = 1024;
    // When the limit cannot be read, 1024 stays in force; an unlimited table is counted as 1048576
    // descriptors.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0)
        limit = files.rlim_cur == RLIM_INFINITY ? size_t(1) << 20 : static_cast<size_t>(files.rlim_cur);
    // The half keeps small limits usable and the unsigned subtraction above zero. If the reserve
    // were 64, a limit of 1024 would leave the users 960 places, and a limit of 100 would leave
    // them 50 rather than 36.
    m_usersClientLimit = limit > 2 * kReservedDescriptors ? limit - kReservedDescriptors : limit / 2;
}

QXCommandManager::~QXCommandManager()
{
    // Joins the front thread and drops the clients first, as disposeClient() still walks
    // m_connections. The notifier goes before the pipe it watches is closed.
    stop();
    m_connections.clear();
    publishConnections();
    m_wakeNotifier.reset();
    for (int& fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// An empty handler removes the type, whose requests are then skipped without an answer. Touching
// the is-connected check turns the front thread's own answers off for good, as nothing here turns
// them on again.
void QXCommandManager::setHandler(uint16_t type, Handler handler)
{
    // Another is-connected check is answered on the event loop only.
    if (type == QXNetMsgCheckConnection)
        m_frontAnswers = false;
    if (handler)
        m_handlers[type] = std::move(handler);
    else
        m_handlers.erase(type);
}

namespace {

// The listening socket that systemd hands over (socket activation), or -1 when there is none.
int inheritedListenSocket()
{
    // The argument 1 removes systemd's variables from the environment, so child processes do not
    // take the descriptors for theirs. An error counts as no socket, and startListen() then makes
    // its own.
    const int count = sd_listen_fds(1);
    if (count <= 0)
        return -1;
    int found = -1;
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
        // The first listening Unix stream socket wins and the others are closed, even a second one
        // of the right kind. With a count of 2, descriptors 3 and 4 are looked at.
        if (found < 0 && sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0) {
            found = fd;
            continue;
        }
        logEx(LOG_ERR, kLogError, "Descriptor %d from systemd is not a listening local stream socket: closed", fd);
        ::close(fd);
    }
    if (found >= 0) {
        // The front thread accepts until EAGAIN, so on a blocking socket it would hang there once
        // the queue is empty.
        const int flags = ::fcntl(found, F_GETFL);
        ::fcntl(found, F_SETFL, flags | O_NONBLOCK);
        ::fcntl(found, F_SETFD, FD_CLOEXEC);
    }
    return found;
}

}  // namespace

// ---- listening and accepting ----

void QXCommandManager::startListen()
{
    log(LOG_INFO, kLogManager, "Start listen...");
    if (const int fd = inheritedListenSocket(); fd >= 0) {
        // systemd owns the socket and its file: they outlive this process.
        log(LOG_INFO, kLogManager, "Listening on the socket from systemd");
        // An empty path tells stopListen() to leave the socket file alone.
        m_socketPath.clear();
        m_listenFd = fd;
        startFrontLater();
        return;
    }
    const QString path = corvilo::paths::daemonSocket();
    corvilo::paths::makeDirectory(QFileInfo(path).path(), 0755);
    m_socketPath = QFile::encodeName(path);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its final zero, which the zeroed addr supplies: sun_path has 108
    // bytes on Linux, so 107 is the longest path. errno is set by hand because throwListenError()
    // reads it.
    if (static_cast<size_t>(m_socketPath.size()) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        throwListenError("Error assign a name to an unnamed socket", -1);
    }
    std::memcpy(addr.sun_path, m_socketPath.constData(), static_cast<size_t>(m_socketPath.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throwListenError("Error create socket for qxnetmgrd", -1);
    ::unlink(m_socketPath.constData());
    // The socket file is open to every local user.
    const mode_t old = ::umask(0);
    // The mode of the new file is cut by the umask, which is why it is 0 during this call. bind()
    // also fails on a name that exists, so a file left by an earlier run is unlinked above.
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept across the umask() call and put back for throwListenError().
    const int bindErrno = errno;
    ::umask(old);
    if (bound < 0) {
        errno = bindErrno;
        throwListenError("Error assign a name to an unnamed socket", fd);
    }
    if (::listen(fd, kBacklog) < 0)
        throwListenError("Error start listening socket", fd);

    m_listenFd = fd;
    startFrontLater();
}

void QXCommandManager::startFrontLater()
{
    // The handler is set once per process, and later calls reuse the result. It has to be in place
    // before the first stopFront() sends the signal.
    static const bool handled = [] {
        struct sigaction sa {};
        sa.sa_handler = onFrontStop;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(kFrontStopSignal, &sa, nullptr) == 0;
    }();
    if (!handled)
        throwListenError("Error set up the accepting thread", -1);
    // Clients are taken once the loop runs, after the rest of the start-up, as the loop itself
    // would take them: a crowd at the socket then cannot take the descriptors start-up needs.
    QMetaObject::invokeMethod(this, [this] {
        // stopListen() may have run between the posting of this call and its delivery; then there
        // is nothing to accept on.
        if (m_listenFd >= 0)
            startFront();
    }, Qt::QueuedConnection);
}

void QXCommandManager::stopListen()
{
    // A second call does nothing, so stop() may be repeated.
    if (m_listenFd < 0)
        return;
    log(LOG_INFO, kLogManager, "Stop listening. Close socket and unlink");
    // The thread is joined before the close: otherwise it could poll or accept on a descriptor
    // number that has been given to something else.
    stopFront();
    ::close(m_listenFd);
    m_listenFd = -1;
    if (!m_socketPath.isEmpty())
        ::unlink(m_socketPath.constData());
}

// ---- the front thread ----
//
// It blocks in ppoll() on the listening socket and on the clients it holds, as a blocking server
// would, and answers the is-connected check while no connection is started (the answer is then
// "no connection" whatever the request names). Any other request, a partial or long message, a
// client over its user's cap and a client silent for kFrontHold go to the event loop, with the
// bytes already read from them.

struct QXCommandManager::FrontClient {
    // The front thread owns the descriptor until it closes it or passes it to handOver(); after
    // that the event loop does.
    int fd;
    uid_t uid;
    pid_t pid;
    // True when the client holds a place in the per-user counts. It stays false for root and the
    // daemon's own user, and for a client over the cap, which admitUser() on the loop decides
    // about.
    bool counted;
    // Moved forward each time the client has sent requests that were all answered here.
    std::chrono::steady_clock::time_point handOverAt;
};

void QXCommandManager::startFront()
{
    // The thread already runs, so a second start changes nothing.
    if (m_front.joinable())
        return;
    // With the trace logs on, every request goes through the loop, which writes them.
    m_frontTraces = logEnabled(kLogManager) || logEnabled(kLogDebug);
    // Has to be reset before the thread starts, or after an earlier stopFront() the new loop would
    // end at once.
    m_frontStopping = false;
    // Signals stay with the loop's thread: the thread starts with all of them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    m_front = std::thread([this] { frontLoop(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void QXCommandManager::stopFront()
{
    if (!m_front.joinable())
        return;
    // Pending until the thread waits, if it is busy: then its wait ends at once.
    m_frontStopping = true;
    // The flag is set before the signal is sent, so when the signal ends the wait the thread finds
    // it at the top of its loop.
    pthread_kill(m_front.native_handle(), kFrontStopSignal);
    m_front.join();
    // Clients handed over but not yet taken are closed with the listening socket.
    std::vector<HandOver> left;
    {
        std::lock_guard lock(m_shared);
        // After the join nothing can be added any more, and a call to adoptHandedOver() still
        // queued finds an empty list.
        left.swap(m_handOvers);
    }
    for (const HandOver& h : left) {
        ::close(h.fd);
        if (h.counted)
            frontRelease(FrontClient{h.fd, h.uid, h.pid, true, {}});
    }
}

void QXCommandManager::frontLoop()
{
    using Steady = std::chrono::steady_clock;
    std::vector<FrontClient> held;
    std::vector<pollfd> fds;
    std::vector<uint8_t> buffer(kFrontBuffer);
    Steady::time_point pausedUntil{};
    sigset_t waitMask;
    pthread_sigmask(SIG_SETMASK, nullptr, &waitMask);
    // The thread runs with every signal blocked, and ppoll() opens this one for the length of the
    // wait alone. The switch is atomic, so a stop sent after the flag was tested still ends the
    // wait.
    sigdelset(&waitMask, kFrontStopSignal);
    while (!m_frontStopping.load()) {
        const Steady::time_point now = Steady::now();
        const bool accepting = now >= pausedUntil;
        // Becomes the earliest time at which something is due: the end of the accept pause or a
        // held client's hand-over. max() means that nothing is due, and ppoll() then waits without
        // a limit.
        Steady::time_point next = accepting ? Steady::time_point::max() : pausedUntil;
        fds.clear();
        // poll ignores a descriptor of -1. The entry stays during a pause so that held[i] is
        // always found at fds[i + 1].
        fds.push_back(pollfd{accepting ? m_listenFd : -1, POLLIN, 0});
        for (const FrontClient& c : held) {
            fds.push_back(pollfd{c.fd, POLLIN, 0});
            next = std::min(next, c.handOverAt);
        }
        timespec wait{};
        if (next != Steady::time_point::max()) {
            // A deadline already past gives 0, as a negative time would make ppoll() fail.
            // 2500000000 ns become 2 s and 500000000 ns.
            const int64_t ns = std::max<int64_t>(0, std::chrono::nanoseconds(next - now).count());
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        if (::ppoll(fds.data(), fds.size(), next == Steady::time_point::max() ? nullptr : &wait, &waitMask) < 0) {
            // Back to the loop condition, where a stop request is seen.
            if (errno == EINTR)
                continue;
            logEx(LOG_ERR, kLogError, "%s: %s", "Error wait for clients", strerror(errno));
            break;
        }
        // Held clients first: one that hung up gives its place back before new ones come in.
        const Steady::time_point later = Steady::now();
        // Surviving clients move to the front of the same vector. keep never exceeds i, so no
        // entry is overwritten before it is visited, and the size stays as it is until the end so
        // that the indexes still match fds.
        size_t keep = 0;
        for (size_t i = 0; i < held.size(); ++i) {
            FrontClient& c = held[i];
            bool alive = true;
            // Hang-ups and errors show up here as well as data; the read in frontServe() tells
            // them apart.
            if (fds[i + 1].revents) {
                alive = frontServe(c, buffer.data(), buffer.size());
            } else if (later >= c.handOverAt) {
                // Silent for too long: the loop takes the client over together with its place, if
                // it has one, and applies its own idle timeout.
                handOver(HandOver{c.fd, c.uid, c.pid, c.counted, {}});
                alive = false;
            }
            if (alive)
                held[keep++] = c;
        }
        held.resize(keep);
        if (!accepting || !(fds[0].revents & POLLIN))
            continue;
        // Connections left after 64 keep the socket readable, so the next ppoll() returns at once
        // and the held clients are served in between.
        for (int i = 0; i < kAcceptsPerWakeup; ++i) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                logEx(LOG_ERR, kLogError, "%s: %s", "Error accept connection", strerror(errno));
                // The listening socket stays readable while the table is full: wait a moment.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    pausedUntil = Steady::now() + kAcceptRetry;
                break;
            }
            frontAdmit(fd, held);
        }
    }
    // The loop has ended, so the clients still held are closed and their places returned.
    for (const FrontClient& c : held) {
        ::close(c.fd);
        frontRelease(c);
    }
}

// Takes charge of fd on every path: it is held, handed over or closed. True means that it was
// added to held, which may also have lost entries on the way.
bool QXCommandManager::frontAdmit(int fd, std::vector<FrontClient>& held)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) {
        logEx(LOG_ERR, kLogError, "%s: %s", "Error read peer credentials", strerror(errno));
        ::close(fd);
        return false;
    }
    FrontClient c{fd, cred.uid, cred.pid, false, std::chrono::steady_clock::now() + kFrontHold};
    if (!isPrivileged(cred.uid)) {
        // The second attempt follows a look for this user's peers that hung up. It is made even
        // when none is found, because the loop may have given a place back meanwhile.
        for (int attempt = 0; attempt < 2 && !c.counted; ++attempt) {
            {
                // The console user's share is the loop's to give: it knows who that is.
                std::lock_guard lock(m_shared);
                c.counted = takePlace(cred.uid, false);
            }
            if (c.counted || attempt > 0)
                break;
            // Held peers of this user that hung up give their places back now.
            std::vector<pollfd> mine;
            // One entry for each held client, so that both vectors share their indexes; clients of
            // other users get -1 and never report anything.
            for (const FrontClient& h : held)
                mine.push_back(pollfd{h.uid == cred.uid ? h.fd : -1, POLLIN | POLLRDHUP, 0});
            if (::poll(mine.data(), mine.size(), 0) <= 0)
                continue;
            size_t keep = 0;
            for (size_t i = 0; i < held.size(); ++i) {
                // A peer that sent data is served and may stay; one that hung up is closed and
                // gives its place back, or is handed over with what it sent.
                if (!mine[i].revents || frontServe(held[i], nullptr, 0))
                    held[keep++] = held[i];
            }
            held.resize(keep);
        }
        // Still full: the loop looks at its own clients of this user and closes this one if need be.
        if (!c.counted) {
            handOver(HandOver{fd, cred.uid, cred.pid, false, {}});
            return false;
        }
    }
    // The request is often there already. With nothing to read yet the call returns true, and the
    // client goes on to be held.
    if (!frontServe(c, nullptr, 0))
        return false;
    // The place goes along with the client, so the loop does not count it a second time.
    if (held.size() >= kFrontMaxHeld) {
        handOver(HandOver{c.fd, c.uid, c.pid, c.counted, {}});
        return false;
    }
    held.push_back(c);
    return true;
}

// True means that the front thread still owns the client. After false its descriptor has been
// closed or handed over, so the caller must drop its entry.
bool QXCommandManager::frontServe(FrontClient& c, uint8_t* buffer, size_t size)
{
    uint8_t small[kFrontBuffer];
    // Callers without a buffer of their own use one on the stack.
    if (!buffer) {
        buffer = small;
        size = sizeof small;
    }
    ssize_t n;
    do {
        n = ::read(c.fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (n <= 0) {
        ::close(c.fd);
        frontRelease(c);
        return false;
    }
    const size_t have = static_cast<size_t>(n);
    size_t done = 0;
    // Answers complete checks one after another and tests the conditions again for each, since the
    // loop may add a connection meanwhile. With 50 bytes read and messages of 20, done goes to 20
    // and 40, and the last 10 bytes go to the loop.
    while (have - done >= kQXNetMsgSize && m_frontAnswers.load() && !m_frontTraces && m_connectionCount.load() == 0) {
        const QXNetMsg h = QXNetMsg::decode(buffer + done);
        // The length is compared with what is left rather than added to done, so a huge announced
        // length cannot overflow. The loop condition guarantees that the header fits, which keeps
        // the subtraction above zero.
        if (h.type != QXNetMsgCheckConnection || h.payloadLength > have - done - kQXNetMsgSize)
            break;
        // Bit 0 of the properties asks for an answer; without it the message is just passed over.
        if (h.properties & 1)
            QXNetReturnStatusCommandSrv(c.fd, QXNetMsgReturnStatus, QXNetStatusNoConnection, 0).exec();
        done += kQXNetMsgSize + h.payloadLength;
    }
    if (done < have) {
        // The rest goes to the loop with the bytes already read, in order.
        handOver(HandOver{c.fd, c.uid, c.pid, c.counted, std::vector<uint8_t>(buffer + done, buffer + have)});
        return false;
    }
    c.handOverAt = std::chrono::steady_clock::now() + kFrontHold;
    return true;
}

void QXCommandManager::frontRelease(const FrontClient& c)
{
    if (!c.counted)
        return;
    std::lock_guard lock(m_shared);
    givePlace(c.uid);
}

// The caller holds m_shared. True means that one place was counted for uid, to be returned by one
// givePlace().
bool QXCommandManager::takePlace(uid_t uid, bool console)
{
    // Without console the share kept for the console user is taken off, but at most half of the
    // limit. If the share were 64, a limit of 960 would leave the others 896, and a limit of 50
    // would leave them 25.
    const size_t total = console ? m_usersClientLimit
                                 : m_usersClientLimit - std::min(m_usersClientLimit / 2, kConsoleClientsShare);
    auto open = m_clientsPerUser.find(uid);
    // find() is used so that a refusal leaves no entry with a zero count behind.
    if ((open != m_clientsPerUser.end() && open->second >= kMaxClientsPerUser) || m_usersClients >= total)
        return false;
    ++m_clientsPerUser[uid];
    ++m_usersClients;
    return true;
}

// The caller holds m_shared. A user without an entry changes nothing. Erasing the refusals makes
// the next one count as the first and so be logged again, and a count of zero removes the entry.
void QXCommandManager::givePlace(uid_t uid)
{
    if (auto open = m_clientsPerUser.find(uid); open != m_clientsPerUser.end()) {
        m_refusedPerUser.erase(uid);
        --m_usersClients;
        if (--open->second == 0)
            m_clientsPerUser.erase(open);
    }
}

void QXCommandManager::handOver(const HandOver& h)
{
    bool wake;
    {
        std::lock_guard lock(m_shared);
        // Just the first entry posts a call: adoptHandedOver() takes the whole list, so entries
        // added before it runs travel with it. Testing this under the lock ensures that no entry
        // is left without a call.
        wake = m_handOvers.empty();
        m_handOvers.push_back(h);
    }
    // Posted events are safe from any thread and wake the loop without a descriptor of their own.
    if (wake)
        QMetaObject::invokeMethod(this, [this] { adoptHandedOver(); }, Qt::QueuedConnection);
}

void QXCommandManager::adoptHandedOver()
{
    buryNotifiers();
    std::vector<HandOver> taken;
    {
        std::lock_guard lock(m_shared);
        // The swap keeps the lock short: requests are handled below without it, and
        // disposeClient() would have to lock it again.
        taken.swap(m_handOvers);
    }
    for (HandOver& h : taken) {
        // A counted client already holds its place, and admit() would take a second one.
        if (h.counted || isPrivileged(h.uid))
            adoptClient(h.fd, h.uid, h.pid, std::move(h.early));
        else
            admit(h.fd, h.uid, h.pid, std::move(h.early));
    }
}

// Takes over a descriptor that is already connected, and closes it when the client is refused. The
// user comes from the kernel's record of the peer, not from anything the client sends.
void QXCommandManager::newClient(int fd)
{
    log(LOG_INFO, kLogManager, "Accepted connection...");
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) {
        logEx(LOG_ERR, kLogError, "%s: %s", "Error read peer credentials", strerror(errno));
        ::close(fd);
        return;
    }
    admit(fd, cred.uid, cred.pid);
}

void QXCommandManager::admit(int fd, uid_t uid, pid_t pid, std::vector<uint8_t> early)
{
    ucred cred{};
    cred.uid = uid;
    cred.pid = pid;
    if (!isPrivileged(cred.uid) && !admitUser(cred.uid)) {
        ::close(fd);
        return;
    }
    adoptClient(fd, cred.uid, cred.pid, std::move(early));
}

// True when a place was taken for uid. The lock is let go between the steps, because
// releaseClosed() may drop clients and disposeClient() takes the same lock.
bool QXCommandManager::admitUser(uid_t uid)
{
    const auto tryTake = [&](bool console) {
        std::lock_guard lock(m_shared);
        return takePlace(uid, console);
    };
    if (tryTake(false))
        return true;
    // Peers that hung up give their places back first: the user's own, else everyone's.
    bool mineFull;
    {
        std::lock_guard lock(m_shared);
        auto open = m_clientsPerUser.find(uid);
        mineFull = open != m_clientsPerUser.end() && open->second >= kMaxClientsPerUser;
    }
    // At the user's own cap only that user's closed clients can make room. Otherwise the shared
    // total is full, and a closed client of any user helps.
    releaseClosed(mineFull ? std::optional<uid_t>(uid) : std::nullopt);
    // The share kept for the console is tried last, and it does not lift the cap on a single user.
    if (tryTake(false) || (!mineFull && isConsoleUser(uid) && tryTake(true)))
        return true;
    std::unique_lock lock(m_shared);
    auto open = m_clientsPerUser.find(uid);
    const size_t count = open == m_clientsPerUser.end() ? 0 : open->second;
    // Counted afresh, since the lock was released in between; the result decides which refusal is
    // logged.
    if (count >= kMaxClientsPerUser) {
        // Logged at the first refusal and every thousandth, not once per connection.
        const size_t refused = ++m_refusedPerUser[uid];
        lock.unlock();
        // Refusals 1, 1001, 2001 and so on are logged; the lock is released first so that logging
        // does not hold up the front thread.
        if (refused % 1000 == 1)
            logEx(LOG_ERR, kLogError, "User %u has %zu connections open: further ones are closed (%zu so far)",
                  static_cast<unsigned>(uid), count, refused);
        return false;
    }
    const size_t refused = ++m_refusedShared;
    const size_t all = m_usersClients;
    lock.unlock();
    if (refused % 1000 == 1)
        logEx(LOG_ERR, kLogError,
              "Users other than root have %zu connections open: further ones of user %u and others are closed (%zu so far)",
              all, static_cast<unsigned>(uid), refused);
    return false;
}

// The caller has already taken a place for a peer that needs one. From here the client owns fd,
// and disposeClient() closes it.
void QXCommandManager::adoptClient(int fd, uid_t uid, pid_t pid, std::vector<uint8_t> early)
{
    auto client = std::make_unique<QXNetClient>();
    client->early = std::move(early);
    client->descriptor = fd;
    client->serial = m_nextSerial++;
    client->peerUid = uid;
    client->peerPid = pid;
    client->lastProgress = m_clock.monotonic();
    logEx(LOG_INFO, kLogManager, "Client socket: %d", fd);
    const uint64_t serial = client->serial;
    m_clients.emplace(fd, std::move(client));
    // The request is often there already: read and answer it without another trip through the
    // loop, and watch the socket afterwards, when the client is still there.
    processMsg(fd);
    // processMsg() may have dropped the client, and its descriptor number may have been used
    // again. The serial number tells whether this is still the same client.
    auto it = m_clients.find(fd);
    if (it == m_clients.end() || it->second->serial != serial)
        return;
    // The sweep runs only while there are clients to sweep.
    if (m_running && !m_idleTimer->isActive())
        m_idleTimer->start(sweepInterval(), true);
    it->second->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // Captures the number instead of a pointer to the client; processMsg() looks it up anew and
    // copes with one that is gone.
    QObject::connect(it->second->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { processMsg(fd); });
}

void QXCommandManager::releaseClosed(std::optional<uid_t> uid)
{
    // Peers that hung up before the loop has seen it still hold their place: look at them now.
    std::vector<pollfd> mine;
    // The descriptors are collected first, since processMsg() may erase entries from m_clients.
    // Without a uid all clients but the privileged ones are looked at.
    for (const auto& [fd, client] : m_clients) {
        if (uid ? client->peerUid == *uid : !isPrivileged(client->peerUid))
            mine.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
    }
    if (::poll(mine.data(), mine.size(), 0) <= 0)
        return;
    for (const pollfd& p : mine) {
        // What a peer sent before it hung up is still answered; the end of its data drops it.
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            processMsg(p.fd);
    }
}

// ---- reading ----

void QXCommandManager::processMsg(int fd)
{
    // Notifiers put aside by earlier disposals are deleted now; the one that may be calling
    // belongs to a client still in the map and is not among them.
    buryNotifiers();
    log(LOG_INFO, kLogManager, "Retrieve message from the client...");
    auto it = m_clients.find(fd);
    if (it == m_clients.end()) {
        log(LOG_ERR, kLogError, "Fatal Error. QXNetMgr client not found");
        return;
    }
    // A request may arrive over many wake-ups, so its state stays in the client: received counts
    // its bytes so far, and total is set once the header is complete.
    QXNetClient& c = *it->second;
    // Bytes the accepting thread read before it handed the client over come first.
    const auto readIn = [&](uint8_t* buffer, size_t length, size_t* got) {
        size_t early = 0;
        if (!c.early.empty()) {
            // With 30 early bytes and a header of 20, the first call takes 20 without touching the
            // socket; a call for 50 more then takes the other 10 and asks the socket for 40.
            early = std::min(length, c.early.size());
            std::memcpy(buffer, c.early.data(), early);
            c.early.erase(c.early.begin(), c.early.begin() + static_cast<std::ptrdiff_t>(early));
            if (early == length) {
                *got = early;
                return ReadResult::Data;
            }
        }
        const ReadResult r = readSome(fd, buffer + early, length - early, got);
        *got += early;
        // An end of stream or an empty socket behind early bytes is not reported yet; the next
        // read finds it again.
        return early ? ReadResult::Data : r;
    };
    // Counts the bytes of one read; false when the caller stops (client gone or nothing more yet).
    const auto progressed = [&](ReadResult r, size_t got) {
        // disposeClient() destroys the client that c refers to, so every caller has to return at
        // once on false.
        if (r == ReadResult::Closed) {
            disposeClient(&c);
            return false;
        }
        if (r == ReadResult::WouldBlock)
            return false;
        // Set at the first byte of a message and not renewed, so that sending a byte now and then
        // does not extend its deadline.
        if (c.received == 0)
            c.messageStart = m_clock.monotonic();
        c.received += static_cast<uint32_t>(got);
        c.lastProgress = m_clock.monotonic();
        return true;
    };

    // Bytes already read are all handled: no wake-up would come for them.
    for (int handled = 0; handled < kMessagesPerWakeup || !c.early.empty(); ++handled) {
        size_t got = 0;
        // Skipped when the header came in at an earlier wake-up and the payload is still being
        // collected.
        if (c.received < kQXNetMsgSize) {
            const ReadResult r = readIn(c.header + c.received, kQXNetMsgSize - c.received, &got);
            if (!progressed(r, got))
                return;
            if (c.received < kQXNetMsgSize) {
                log(LOG_INFO, kLogManager, "Do nothing. Message not received.");
                return;
            }
            const QXNetMsg h = QXNetMsg::decode(c.header);
            // Tested before total is worked out and any of the payload is read. The client is
            // dropped, because the stream offers no way to find the next message.
            if (h.payloadLength > kMaxPayload) {
                logEx(LOG_ERR, kLogError, "Message of %u bytes from client %d is too long. Drop the client",
                      h.payloadLength, fd);
                disposeClient(&c);
                return;
            }
            c.total = kQXNetMsgSize + h.payloadLength;
            c.message.assign(c.header, c.header + kQXNetMsgSize);
        }
        // A message without payload has received equal to total and skips this loop.
        while (c.received < c.total) {
            // The buffer grows with the bytes that have arrived, and only they are counted: the
            // length the peer announces reserves nothing.
            uint8_t chunk[kReadChunk];
            const size_t want = std::min<size_t>(c.total - c.received, kReadChunk);
            const ReadResult r = readIn(chunk, want, &got);
            if (got > 0) {
                // The new amount is charged before the bytes are stored; received itself grows a
                // little later, in progressed().
                if (!account(c, c.received + got)) {
                    logEx(LOG_ERR, kLogError, "Half-received messages of user %u take too much memory. Drop client %d",
                          static_cast<unsigned>(c.peerUid), fd);
                    disposeClient(&c);
                    return;
                }
                c.message.insert(c.message.end(), chunk, chunk + got);
            }
            if (!progressed(r, got))
                return;
            // Less than asked for means that the socket is empty for now; the next wake-up goes on
            // from received.
            if (got < want) {
                log(LOG_INFO, kLogManager, "Do nothing. Message not received.");
                return;
            }
        }
        processRequest(c);
        // The memory is given back before the next message, so a client that merely stays
        // connected holds none. The zeros make the next round begin with a header.
        account(c, 0);
        c.message.clear();
        c.message.shrink_to_fit();
        c.received = 0;
        c.total = 0;
    }
}

void QXCommandManager::disposeClient(QXNetClient* client)
{
    log(LOG_INFO, kLogManager, "Connection closed...");
    logEx(LOG_INFO, kLogManager, "Invalidate and close client socket: %d", client->descriptor);
    // Connections keep plain pointers to waiting clients; they are removed first, so that
    // connectionChanged() does not write to a client that is gone.
    for (auto& [sid, connection] : m_connections) {
        if (connection->waitingClient == client)
            connection->waitingClient = nullptr;
        std::erase(connection->moreWaitingClients, client);
    }
    const int fd = client->descriptor;
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    account(*client, 0);
    if (!isPrivileged(client->peerUid)) {
        std::lock_guard lock(m_shared);
        givePlace(client->peerUid);
    }
    // Keeps the client alive after its entry is erased, as its notifier is still needed below.
    std::unique_ptr<QXNetClient> owned = std::move(it->second);
    m_clients.erase(it);
    // The notifier may be the one whose signal is running: delete it later.
    if (owned->notifier) {
        // Switched off before the descriptor is closed, so the loop does not watch a number that
        // may soon belong to another file.
        owned->notifier->setEnabled(false);
        m_deadNotifiers.push_back(std::move(owned->notifier));
    }
    ::close(fd);
    if (m_clients.empty())
        m_idleTimer->stop();
}

void QXCommandManager::buryNotifiers()
{
    m_deadNotifiers.clear();
}

bool QXCommandManager::isPrivileged(uid_t uid) const
{
    // The daemon's own user counts like root here: no places and no buffer limits apply to it.
    return uid == 0 || uid == m_euid;
}

bool QXCommandManager::isConsoleUser(uid_t uid) const
{
    uid_t console = 0;
    // An empty name means that nobody is at the console; without that test the initial 0 would
    // match root.
    return !QXSystemConfiguration::getInstance()->copyConsoleUsernameRefFromDynamicStore(&console, nullptr).isEmpty() &&
           console == uid;
}

// size is the client's new total, not the difference. On false the recorded amounts are unchanged;
// shrinking, as with 0 after a request, is never refused.
bool QXCommandManager::account(QXNetClient& client, size_t size)
{
    const bool grows = size > client.buffered;
    if (grows && !isPrivileged(client.peerUid)) {
        const size_t more = size - client.buffered;
        // The per-user limit holds for the console user too. Whether the user is at the console is
        // asked only when the part open to everyone is used up.
        if (m_bufferedPerUser[client.peerUid] + more > kMaxBufferedPerUser)
            return false;
        // The console user's share of the total is kept from the others.
        if (m_bufferedTotal + more > kMaxBufferedTotal - kConsoleBufferedShare &&
            (m_bufferedTotal + more > kMaxBufferedTotal || !isConsoleUser(client.peerUid)))
            return false;
    }
    if (!isPrivileged(client.peerUid)) {
        size_t& mine = m_bufferedPerUser[client.peerUid];
        // Adding before subtracting keeps the unsigned sum from passing through values below zero:
        // with 500 in use, 200 held by this client and a new size of 300, it becomes 600.
        mine = mine + size - client.buffered;
        if (mine == 0)
            m_bufferedPerUser.erase(client.peerUid);
        m_bufferedTotal = m_bufferedTotal + size - client.buffered;
    }
    client.buffered = size;
    return true;
}

void QXCommandManager::sweepIdleClients()
{
    const Millis now = m_clock.monotonic();
    // May contain null from connections that nobody waits for, which matches no client.
    std::set<const QXNetClient*> waiting;
    for (const auto& [sid, connection] : m_connections) {
        waiting.insert(connection->waitingClient);
        waiting.insert(connection->moreWaitingClients.begin(), connection->moreWaitingClients.end());
    }
    // Clients are gathered first and dropped afterwards, since disposeClient() erases from the map
    // walked here.
    std::vector<QXNetClient*> late, idle;
    for (auto& [fd, client] : m_clients) {
        // A message has one deadline from its first byte; a client that waits for a status
        // event may stay silent.
        if (client->received > 0 && now - client->messageStart >= m_idleTimeout)
            late.push_back(client.get());
        else if (client->received == 0 && !waiting.count(client.get()) && now - client->lastProgress >= m_idleTimeout)
            idle.push_back(client.get());
    }
    for (QXNetClient* c : late) {
        logEx(LOG_ERR, kLogError, "Message of client %d not completed in time. Drop the client", c->descriptor);
        disposeClient(c);
    }
    for (QXNetClient* c : idle) {
        logEx(LOG_INFO, kLogManager, "Client %d sent nothing in time. Drop the client", c->descriptor);
        disposeClient(c);
    }
}

// ---- dispatch ----

bool QXCommandManager::identityAllowed(const QXNetClient& client, uint16_t type, uint32_t extendedCode) const
{
    // Root may name any user; the daemon's own user is still checked below.
    if (client.peerUid == 0)
        return true;
    if (type == QXNetMsgStartConnection || type == QXNetMsgStatistics || type == QXNetMsgPppLog) {
        const auto params = QXNetParamMap::walk(client.message.data() + kQXNetMsgSize,
                                                client.total - kQXNetMsgSize);
        const auto uid = params.number(QXNetParamUserID);
        // A request that names no user passes. A named one is cut to 32 bits, the width of a uid,
        // and has to be one the peer may act for.
        return !uid || mayActFor(client.peerUid, static_cast<uid_t>(static_cast<uint32_t>(*uid)));
    }
    // A registered process is checked by the crash reporter, through its pidfd.
    (void)extendedCode;
    return true;
}

void QXCommandManager::processRequest(QXNetClient& client)
{
    const QXNetMsg h = QXNetMsg::decode(client.message.data());
    log(LOG_INFO, kLogManager, "Message received. Process client request...");
    client.reply.reset();

    auto handler = m_handlers.find(h.type);
    // A type without a handler gets no answer, even if the request asked for one.
    if (handler == m_handlers.end()) {
        log(LOG_INFO, kLogManager, "Wrong  command. Skip it");
        return;
    }
    static const char* const kTitles[] = {nullptr,
                                          "Execute request: start new connection",
                                          "Execute request: stop connection",
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          "Execute request: get statistics",
                                          "Execute request: is connected check",
                                          "Execute request: set property",
                                          "Execute request: get property",
                                          nullptr};
    // The message type is the index; a null title or a type beyond the table logs nothing.
    if (h.type < std::size(kTitles) && kTitles[h.type])
        log(LOG_INFO, kLogDebug, kTitles[h.type]);

    bool failed = false;
    if (!identityAllowed(client, h.type, h.extendedCode)) {
        logEx(LOG_ERR, kLogError, "Request of type %u names a user or process other than the peer (uid %u)",
              static_cast<unsigned>(h.type), static_cast<unsigned>(client.peerUid));
        failed = true;
    } else {
        // No exception leaves this function, so a failing request ends in an answer and not in the
        // end of the daemon.
        try {
            handler->second(client);
            // A handler may leave reply empty, for example when its answer comes later; then
            // nothing is sent here. Sending is inside the try block, so an exception from it
            // counts as a failure as well.
            if ((h.properties & 1) && client.reply)
                client.reply->exec();
        } catch (const corvilo::QXException& e) {
            logEx(LOG_ERR, kLogError, "Error perform client command. %s", e.text().c_str());
            failed = true;
        } catch (const std::exception& e) {
            logEx(LOG_ERR, kLogError, "Fatal QXNetMgr server error: %s", e.what());
            failed = true;
        } catch (...) {
            log(LOG_ERR, kLogError, "Fatal QXNetMgr server error");
            failed = true;
        }
    }
    client.reply.reset();
    // Sent whether or not the request asked for an answer.
    if (failed)
        QXNetReturnStatusCommandSrv(client.descriptor, QXNetMsgReturnStatus, QXNetStatusCommandFailed, 0).exec();
}

bool QXCommandManager::mayControl(const QXNetClient& client, const QXNetConnection* connection) const
{
    // A null connection is allowed: then just root, the daemon's own user and the console user
    // pass.
    if (client.peerUid == 0 || client.peerUid == m_euid)
        return true;
    if (connection && connection->ownerUid == client.peerUid)
        return true;
    if (isConsoleUser(client.peerUid))
        return true;
    logEx(LOG_ERR, kLogError, "User %u may not start, stop, change or query this connection",
          static_cast<unsigned>(client.peerUid));
    return false;
}

// ---- request handlers ----

void QXCommandManager::isConnected(QXNetClient& client)
{
    QXNetReadParamsCommandSrv params;
    params.addParam(client);
    params.exec();
    QXNetConnection* connection = nullptr;
    // A service id takes precedence: when it is given but unknown, the device name is not tried.
    if (params.getServiceId())
        connection = findConnectionByServiceId(*params.getServiceId());
    else if (params.getDeviceName())
        connection = findConnectionByDeviceName(*params.getDeviceName());
    if (!connection) {
        client.reply = std::make_unique<QXNetReturnStatusCommandSrv>(client.descriptor, QXNetMsgReturnStatus,
                                                                     QXNetStatusNoConnection, 0);
        return;
    }
    QXNetCheckConnectionCommandSrv check(m_sessions);
    check.addParam(connection->serviceId);
    int status = check.exec();
    // A status other than zero from the check goes to the client as it is; zero is refined by
    // whether a session exists.
    if (status == 0)
        status = check.hasSession() ? QXNetStatusSuccess : QXNetStatusNoInterfaceSession;
    auto reply = std::make_unique<QXNetReturnSIDCommandSrv>(client.descriptor, static_cast<uint32_t>(status));
    // The service id goes along, so a client that asked by device name learns it.
    reply->addParam(connection->serviceId.toUtf8());
    client.reply = std::move(reply);
}

void QXCommandManager::setProperties(QXNetClient& client)
{
    // An exception from here goes up to processRequest(), which answers with a failure;
    // getProperty() works the same way.
    QXNetSetPropertiesCommandSrv command(*this);
    command.addParam(client);
    command.exec();
}

void QXCommandManager::getProperty(QXNetClient& client)
{
    QXNetGetPropertyCommandSrv command(*this);
    command.addParam(client);
    command.exec();
}

void QXCommandManager::registerClient(QXNetClient& client)
{
    // The answer follows once the reporter has recorded the process, sent to the client if it is
    // still here and asked for one.
    const int fd = client.descriptor;
    // The answer may come after the client has left and its descriptor number was given to another
    // one, so the callback keeps number and serial rather than a pointer. QPointer covers the case
    // that the manager itself is gone.
    const uint64_t serial = client.serial;
    const bool wanted = client.message.size() >= kQXNetMsgSize && (QXNetMsg::decode(client.message.data()).properties & 1);
    QXNetRegisterClientCommandSrv command(m_crashReporter, [self = QPointer<QXCommandManager>(this), fd, serial, wanted](bool) {
        if (!self || !wanted)
            return;
        auto it = self->m_clients.find(fd);
        if (it != self->m_clients.end() && it->second->serial == serial)
            QXNetReturnStatusCommandSrv(fd, QXNetMsgReturnStatus, QXNetStatusSuccess, 0).exec();
    });
    command.addParam(client);
    const int status = command.exec();
    // An error is answered right away through client.reply; with zero the callback sends the
    // answer.
    if (status != 0)
        client.reply = std::make_unique<QXNetReturnStatusCommandSrv>(client.descriptor, QXNetMsgReturnStatus,
                                                                     static_cast<uint32_t>(status), 0);
}

// ---- connections ----

void QXCommandManager::addConnection(std::shared_ptr<QXNetConnection> connection)
{
    // Taken before the pointer is moved away. A connection with the same service id replaces the
    // earlier one.
    const QByteArray key = connection->serviceId.toUtf8();
    m_connections[key] = std::move(connection);
    publishConnections();
}

void QXCommandManager::publishConnections()
{
    // Before any answer that tells of the change is written.
    m_connectionCount.store(m_connections.size());
}

QXNetConnection* QXCommandManager::findConnectionByServiceId(const QString& serviceId) const
{
    auto it = m_connections.find(serviceId.toUtf8());
    return it == m_connections.end() ? nullptr : it->second.get();
}

QXNetConnection* QXCommandManager::findConnectionByDeviceName(const QString& deviceName) const
{
    // When several connections share a device name, the first in the map's order is found.
    for (const auto& [sid, connection] : m_connections) {
        if (connection->deviceName == deviceName)
            return connection.get();
    }
    return nullptr;
}

std::optional<QString> QXCommandManager::findServiceIdByDeviceName(const QString& deviceName) const
{
    if (QXNetConnection* c = findConnectionByDeviceName(deviceName))
        return c->serviceId;
    return std::nullopt;
}

void QXCommandManager::addWaitingClient(QXNetConnection& connection, QXNetClient* client)
{
    // A client is entered at most once per connection, so that it gets a single event. The first
    // one takes waitingClient and later ones go into the list.
    if (!client || connection.waitingClient == client)
        return;
    if (!connection.waitingClient)
        connection.waitingClient = client;
    else if (std::find(connection.moreWaitingClients.begin(), connection.moreWaitingClients.end(), client) ==
             connection.moreWaitingClients.end())
        connection.moreWaitingClients.push_back(client);
}

void QXCommandManager::connectionChanged(const QString& serviceId, int status, int pppStatus)
{
    log(LOG_INFO, kLogManager, "Connection status has changed...");
    auto it = m_connections.find(serviceId.toUtf8());
    if (it == m_connections.end()) {
        log(LOG_ERR, kLogError, "Fatal error!!! Network connection not found");
        return;
    }
    // A reference of its own keeps the connection alive through the calls below, even after its
    // entry is erased.
    std::shared_ptr<QXNetConnection> connection = it->second;

    enum class Class { None, Ended, Connected } cls = Class::None;
    switch (status) {
    case -1: log(LOG_INFO, kLogManager, "The network connection refers to an invalid service"); cls = Class::Ended; break;
    case 0: log(LOG_INFO, kLogManager, "The network connection is disconnected"); cls = Class::Ended; break;
    case 1: log(LOG_INFO, kLogManager, "The network connection is connecting"); break;
    case 2: log(LOG_INFO, kLogManager, "The network connection is connected"); cls = Class::Connected; break;
    case 3: log(LOG_INFO, kLogManager, "The network connection is disconnecting"); break;
    default: break;
    }
    log(LOG_INFO, kLogManager, pppStatusText(pppStatus));

    // Connecting, disconnecting and unknown states end here, and the waiting clients go on
    // waiting.
    if (cls == Class::None)
        return;
    std::vector<QXNetClient*> waiting;
    if (connection->waitingClient)
        waiting.push_back(connection->waitingClient);
    waiting.insert(waiting.end(), connection->moreWaitingClients.begin(), connection->moreWaitingClients.end());
    // Cleared before the events go out, so each waiting client is told once and later changes do
    // not reach it.
    connection->waitingClient = nullptr;
    connection->moreWaitingClients.clear();
    for (QXNetClient* w : waiting)
        QXNetReturnStatusCommandSrv(w->descriptor, QXNetMsgStatusEvent, static_cast<uint32_t>(status),
                                    static_cast<uint32_t>(pppStatus)).exec();
    if (cls == Class::Ended) {
        // The service is restored while the connection is still listed; the new count is published
        // once the entry is gone.
        m_core.restoreService(serviceId);
        m_connections.erase(serviceId.toUtf8());
        publishConnections();
    } else {
        m_core.connectionEstablished(*connection);
        log(LOG_INFO, kLogManager,
            "We have new connection established. Reinit core layer and inform Session Manager");
    }
}

// ---- life cycle ----

Millis QXCommandManager::sweepInterval() const
{
    // A timeout of 60 s gives a sweep every 15 s, so a silent client can outlast its time by up to
    // about a quarter. A timeout of 200 ms would give 50 ms, and the floor makes it 100.
    return std::max(Millis(100), m_idleTimeout / 4);
}

void QXCommandManager::start()
{
    startListen();
    // Signals wake the loop through a pipe: nothing polls for them while the daemon is idle.
    if (m_env) {
        // The pipe survives stop(), so a later start() uses the same one.
        if (m_wakePipe[0] < 0 && ::pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
            throwListenError("Error create the wake-up pipe", -1);
        if (!m_wakeNotifier) {
            m_wakeNotifier = std::make_unique<QSocketNotifier>(m_wakePipe[0], QSocketNotifier::Read);
            QObject::connect(m_wakeNotifier.get(), &QSocketNotifier::activated, this, [this] { wakeUp(); });
        }
        m_wakeNotifier->setEnabled(true);
        setSignalWakeFd(m_wakePipe[1]);
        // A signal that came before the pipe was there.
        if (m_env->signalFlags.load() != 0) {
            const char byte = 1;
            (void)!::write(m_wakePipe[1], &byte, 1);
        }
    }
    // Clients adopted before the start had no timer running for them, as adoptClient() leaves it
    // off until m_running is set.
    if (!m_clients.empty())
        m_idleTimer->start(sweepInterval(), true);
    m_running = true;
}

void QXCommandManager::wakeUp()
{
    char bytes[64];
    // The pipe does not block, so this ends once it is empty. It is emptied before the flags are
    // read: a signal that comes later leaves a new byte and causes another wake-up.
    while (::read(m_wakePipe[0], bytes, sizeof bytes) > 0) {
    }
    // m_loop is null unless run() is waiting.
    if (!checkStatus() && m_loop)
        m_loop->quit();
}

void QXCommandManager::run()
{
    // Without a start(), or after a stop(), there is nothing to wait for.
    if (!m_running)
        return;
    QEventLoop loop;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
}

bool QXCommandManager::checkStatus()
{
    if (!m_env)
        return true;
    const uint32_t flags = m_env->signalFlags.load();
    // Terminating goes first, and a reconfigure request that came with it is not carried out.
    if (flags & kSigTerminate) {
        stop();
        m_env->signalFlags.fetch_and(~static_cast<uint32_t>(kSigTerminate));
        return false;
    }
    if (flags & kSigReconfigure) {
        m_sessions.storeAllSessions();
        log(LOG_INFO, kLogManager, "Reconfigure session manager...");
        // Clears this bit alone, so a signal that set another one meanwhile is not lost.
        m_env->signalFlags.fetch_and(~static_cast<uint32_t>(kSigReconfigure));
    }
    return true;
}

void QXCommandManager::stop()
{
    if (m_running)
        log(LOG_INFO, kLogManager, "Remove and clear timers...");
    // Stopped, not destroyed: stop() may run inside the wake-up notifier's own signal.
    if (m_wakePipe[1] >= 0 && signalWakeFd() == m_wakePipe[1])
        setSignalWakeFd(-1);
    if (m_wakeNotifier)
        m_wakeNotifier->setEnabled(false);
    m_idleTimer->stop();
    // Comes before the clients are dropped, so the front thread can no longer hand over new ones.
    stopListen();
    // Collected first, because disposeClient() erases from m_clients.
    std::vector<QXNetClient*> all;
    for (auto& [fd, c] : m_clients)
        all.push_back(c.get());
    for (QXNetClient* c : all)
        disposeClient(c);
    m_running = false;
}

QXNetClient::QXNetClient() = default;
// The unique_ptr members are freed here, where the types they point to have to be complete.
QXNetClient::~QXNetClient() = default;

}  // namespace qxnetmgr
