/*
 * Runs a simulated modem on pseudo-terminals, with one poll() loop serving the AT ports, NMEA log
 * replay and a line-based control socket. start() must succeed before run(): it loads the logs,
 * opens the ports and announces them on standard output. In each round, client bytes go into a
 * port's AtChannel, collect() gives the output it produces a due time, and flush() writes what is
 * due to the pty. The AT ports share one modem object, and a command line seen on one of them can
 * restart an NMEA log on another port. Times are milliseconds since construction, and -1 stands
 * for "not scheduled".
 */
#include "simulator.h"

#include "simulator_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace modemsim {

namespace {

constexpr size_t kMaxPending = 1 << 20;   // bytes held for a client that does not read
constexpr int kSpeedCheckMs = 100;        // fallback check for B0 during a call

// The monotonic clock does not jump when the system time is set, so due times and deadlines stay
// in order.
qint64 monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The read and accept loops run until the descriptor has nothing more to give, so a blocking
// descriptor would freeze the whole loop. Close-on-exec keeps it out of programs started later.
void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

// Makes any bytes printable on one line, so that a transcript record never spans two. The
// backslash is doubled to keep the result unambiguous: the bytes 41 0D 1A become A\r\x1a, and a
// single byte 07 becomes \x07.
QByteArray escape(const QByteArray& bytes)
{
    QByteArray out;
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (u < 0x20 || u >= 0x7F)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

Simulator::Simulator(Scenario scenario, Options options)
    : m_modem(std::move(scenario))
    , m_options(std::move(options))
{
    // Zero point for now(). Real times are therefore never negative, which leaves -1 free as a
    // marker.
    m_start = monotonicMs();
    // A byte written to m_wake[1] makes poll() in run() return. Both ends are non-blocking: stop()
    // cannot hang on a full pipe, and draining the pipe ends once it is empty.
    if (pipe(m_wake) == 0) {
        setNonBlocking(m_wake[0]);
        setNonBlocking(m_wake[1]);
    }
}

// The ports go first because closePort() still uses the inotify descriptor and removes the
// symlinks. The socket file is unlinked only if a listening socket was created.
Simulator::~Simulator()
{
    for (auto& p : m_ports)
        closePort(*p);
    for (Client& c : m_clients)
        ::close(c.fd);
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(QFile::encodeName(m_options.controlPath).constData());
    }
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_transcript >= 0)
        ::close(m_transcript);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

qint64 Simulator::now() const { return monotonicMs() - m_start; }

// Setting the flag is not enough, as poll() may be waiting without a timeout. The loop finishes
// its current round before it tests the flag again.
void Simulator::stop()
{
    m_quit = true;
    char c = 'q';
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
}

// Writes one record straight to the file, without buffering: time, port name, direction, escaped
// bytes. For example, a reply 1520 ms after the start on a port named at0 reads "1520 at0 >
// \r\nOK\r\n". Port "-" stands for the simulator as a whole. Does nothing without a transcript.
void Simulator::record(const QString& port, char dir, const QByteArray& bytes)
{
    if (m_transcript < 0)
        return;
    QByteArray line = QByteArray::number(now()) + ' ' + port.toLatin1() + ' ' + dir + ' ' + escape(bytes) + '\n';
    [[maybe_unused]] ssize_t n = ::write(m_transcript, line.constData(), size_t(line.size()));
}

// Called through the log callback set up in start(), for entries of direction 'R'. It only resets
// the replay position, so it can run while another port is still being read; the sentence itself
// goes out from nmeaTick().
void Simulator::commandReceived(const QByteArray& line)
{
    for (auto& p : m_ports) {
        const QRegularExpression& restart = p->portSpec.restartOn;
        if (p->portSpec.role != PortSpec::Role::Nmea || restart.pattern().isEmpty())
            continue;
        if (!restart.match(QString::fromLatin1(line)).hasMatch())
            continue;
        p->next = 0;
        // Unscheduled means due at once: the first sentence does not wait for the rest of the
        // previous interval.
        p->nextAt = -1;
        record(p->portSpec.name, 'E', "log restarted");
    }
}

// Returns false with *error set at the first problem that prevents a start. The transcript is
// opened first so that the later steps can already record into it.
bool Simulator::start(QString* error)
{
    if (!m_options.transcriptPath.isEmpty()) {
        m_transcript = ::open(QFile::encodeName(m_options.transcriptPath).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (m_transcript < 0) {
            *error = "cannot write the transcript " + m_options.transcriptPath + ": " + strerror(errno);
            return false;
        }
    }
    // Not fatal: without inotify, openPort() marks each port as permanently open and the simulator
    // runs on.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        record("-", 'E', QByteArray("cannot watch opens and closes: ") + strerror(errno));
    if (!m_options.linkDir.isEmpty() && !QDir().mkpath(m_options.linkDir)) {
        *error = "cannot make the link folder " + m_options.linkDir;
        return false;
    }
    const Scenario& s = m_modem.scenario();
    for (const PortSpec& portSpec : s.ports) {
        auto p = std::make_unique<Port>();
        p->portSpec = portSpec;
        if (portSpec.role == PortSpec::Role::Nmea) {
            QFile f(portSpec.nmeaFile);
            if (!f.open(QIODevice::ReadOnly)) {
                *error = "cannot read the NMEA log " + portSpec.nmeaFile + ": " + f.errorString();
                return false;
            }
            // NMEA 0183 ends sentences with CR LF; keepLineEnds replays a log's own bytes.
            const QByteArray all = f.readAll();
            int from = 0;
            while (from < all.size()) {
                int nl = all.indexOf('\n', from);
                // The last line may lack a line feed; it then ends at the end of the file.
                int end = nl < 0 ? int(all.size()) : nl + 1;
                QByteArray line = all.mid(from, end - from);
                // Sentences begin with '$' or '!'. Other lines, such as blanks or notes in the
                // log, are skipped and take up no sending time.
                if (!line.startsWith('$') && !line.startsWith('!')) {
                    from = end;
                    continue;
                }
                if (!portSpec.keepLineEnds) {
                    // Strips every trailing CR and LF before adding one pair, so logs with LF, CR
                    // LF or repeated CR all give the same ending.
                    while (line.endsWith('\n') || line.endsWith('\r'))
                        line.chop(1);
                    line += "\r\n";
                }
                p->sentences << line;
                from = end;
            }
            if (p->sentences.isEmpty()) {
                *error = "the NMEA log " + portSpec.nmeaFile + " holds no sentences";
                return false;
            }
        } else {
            p->at = std::make_unique<AtChannel>(m_modem, portSpec.name);
            // Copied into the callback, which lives on with the channel after this loop has moved
            // to the next port.
            const QString name = portSpec.name;
            p->at->log = [this, name](char dir, const QByteArray& bytes) {
                record(name, dir, bytes);
                if (dir == 'R')
                    commandReceived(bytes);
            };
        }
        // An absolute link is used as it stands; a relative one goes into the link folder, or into
        // the current folder if none is set.
        if (!portSpec.link.isEmpty())
            p->linkPath = QFileInfo(portSpec.link).isAbsolute()
                ? portSpec.link
                : QDir(m_options.linkDir.isEmpty() ? QDir::currentPath() : m_options.linkDir).filePath(portSpec.link);
        if (!openPort(*p, error))
            return false;
        m_ports.push_back(std::move(p));
    }
    if (!m_options.controlPath.isEmpty()) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_options.controlPath);
        // The test is >= because the path needs a byte for its terminating zero: with a 108-byte
        // sun_path, 107 characters are the most that fit.
        if (size_t(path.size()) >= sizeof(addr.sun_path)) {
            *error = "control socket path too long: " + m_options.controlPath;
            return false;
        }
        memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // bind() fails if the path exists, so a socket left by an earlier run is removed. Anything
        // that is not a socket is left in place, and bind() then reports the error.
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            ::unlink(path.constData());
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_listen, 8) != 0) {
            *error = "cannot listen on " + m_options.controlPath + ": " + strerror(errno);
            return false;
        }
        ::chmod(path.constData(), 0600);
    }
    // The ports, their links and the control socket exist by now, so a program that waits for the
    // "ready" line can open them at once. The flush matters when standard output is a pipe, where
    // lines would otherwise stay in the buffer.
    for (auto& p : m_ports)
        std::printf("port %s %s %s %s\n", qPrintable(p->portSpec.name), p->portSpec.role == PortSpec::Role::At ? "at" : "nmea",
                    qPrintable(p->path), p->linkPath.isEmpty() ? "-" : qPrintable(p->linkPath));
    std::printf("ready %s\n", m_options.controlPath.isEmpty() ? "-" : qPrintable(m_options.controlPath));
    std::fflush(stdout);
    record("-", 'E', "started scenario " + s.name.toUtf8());
    return true;
}

// Used at the start and again when a dropped port returns. The returning port gets a new pty,
// possibly with another name, so the link is made anew and the state of the earlier one is reset.
bool Simulator::openPort(Port& p, QString* error)
{
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    // EXTPROC makes the pty report termios changes (speed B0 means hang up) to packet mode.
    raw.c_lflag |= EXTPROC;
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    if (openpty(&p.master, &p.slave, name, &raw, nullptr) != 0) {
        *error = QString("cannot open a pseudo-terminal: ") + strerror(errno);
        return false;
    }
    setNonBlocking(p.master);
    // The simulator keeps its own slave end open. Without it, reads on the master would fail with
    // EIO whenever no client is connected, and checkSpeed() would have nothing to query.
    fcntl(p.slave, F_SETFD, FD_CLOEXEC);
    int one = 1;
    // In packet mode each read from the master starts with a status byte; portEvent() relies on
    // it.
    ioctl(p.master, TIOCPKT, &one);
    p.path = QString::fromLocal8Bit(name);
    p.speed = B115200;
    p.opens = 0;
    // The watch is added after openpty(), so the simulator's own open of the slave is not counted
    // as a client.
    p.watch = m_inotify >= 0 ? inotify_add_watch(m_inotify, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) : -1;
    if (p.watch < 0) {
        p.opens = -1;  // cannot tell: treat as always open
        if (m_inotify >= 0)
            record(p.portSpec.name, 'E', QByteArray("cannot watch opens and closes: ") + strerror(errno));
    }
    p.present = true;
    p.returnAt = -1;
    p.lastDue = 0;
    p.next = 0;
    p.nextAt = -1;
    if (!p.linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(p.linkPath);
        struct stat st;
        // lstat() looks at the link itself, so a dangling link from an earlier run is found and
        // replaced too. A real file or folder at that path is never deleted.
        if (::lstat(link.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                *error = p.linkPath + " exists and is not a symbolic link";
                return false;
            }
            ::unlink(link.constData());
        }
        if (::symlink(name, link.constData()) != 0) {
            *error = "cannot link " + p.linkPath + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

// Does nothing for a port that is already closed, so it can be called twice. Also used for a
// simulated drop, after which the Port object stays in the list for a later openPort().
void Simulator::closePort(Port& p)
{
    if (!p.present)
        return;
    // Removed before the slave is closed, so the simulator's own close does not count as one by a
    // client.
    if (p.watch >= 0)
        inotify_rm_watch(m_inotify, p.watch);
    p.watch = -1;
    ::close(p.master);
    ::close(p.slave);
    p.master = p.slave = -1;
    if (!p.linkPath.isEmpty())
        ::unlink(QFile::encodeName(p.linkPath).constData());
    p.present = false;
    // Output meant for the old connection must not appear on the port after it returns.
    p.queue.clear();
    p.writeBuf.clear();
    if (p.at)
        p.at->portLost();
}

// Finds a port by its name in the scenario, also while it is dropped; null if there is none.
Simulator::Port* Simulator::port(const QByteArray& name)
{
    for (auto& p : m_ports)
        if (p->portSpec.name.toLatin1() == name)
            return p.get();
    return nullptr;
}

// Keeps the count of clients holding each port open, by matching the watch descriptors of events
// to ports. Safe to call at any point, as it returns once no event is waiting.
void Simulator::readInotify()
{
    if (m_inotify < 0)
        return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(m_inotify, buf, sizeof(buf));
        if (n <= 0)
            return;
        for (char* ptr = buf; ptr < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(ptr);
            ptr += sizeof(inotify_event) + ev->len;
            for (auto& p : m_ports) {
                // A negative count means opens cannot be watched, and it must stay negative.
                if (!p->present || p->watch != ev->wd || p->opens < 0)
                    continue;
                if (ev->mask & IN_OPEN) {
                    ++p->opens;
                    record(p->portSpec.name, 'E', "opened");
                }
                if (ev->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                    // Held at zero, because a close without a counted open would otherwise give
                    // -1, which means "always open". Only the last of several clients to leave
                    // ends the session.
                    p->opens = std::max(0, p->opens - 1);
                    if (p->opens == 0) {
                        record(p->portSpec.name, 'E', "closed");
                        if (p->at)
                            p->at->clientGone();
                        // What the last client left unread is gone, as on a real port.
                        tcflush(p->slave, TCIFLUSH);
                        p->writeBuf.clear();
                    }
                }
            }
        }
    }
}

// Acts on the change to B0, not on the state: going from B115200 to B0 hangs up once, staying at
// B0 does nothing more, and setting another speed arms it again. Reached from packet-mode reports
// and, during a call, from the regular check in run().
void Simulator::checkSpeed(Port& p)
{
    termios t;
    if (!p.present || tcgetattr(p.slave, &t) != 0)
        return;
    speed_t sp = cfgetospeed(&t);
    if (sp == B0 && p.speed != B0) {
        record(p.portSpec.name, 'E', "speed B0");
        if (p.at)
            p.at->hangup("speed B0");
    }
    p.speed = sp;
}

void Simulator::portEvent(Port& p, qint64 t)
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(p.master, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // A status byte other than TIOCPKT_DATA reports an event and carries no client bytes. Only
        // the ioctl report, a termios change, matters here.
        if (buf[0] != TIOCPKT_DATA) {
            if (buf[0] & TIOCPKT_IOCTL)
                checkSpeed(p);
            continue;
        }
        // Just the status byte, with no data behind it.
        if (n == 1)
            continue;
        readInotify();  // the client's open came before its bytes: count it first
        if (p.at)
            p.at->feed(QByteArray(buf + 1, int(n - 1)), t);
        else
            record(p.portSpec.name, '<', QByteArray(buf + 1, int(n - 1)));
    }
}

// Each item falls due its own delay after the one before it, or after now if that is later, so a
// delayed reply holds back what follows. At t = 1000, delays of 0, 200 and 0 give 1000, 1200 and
// 1200.
void Simulator::collect(qint64 t)
{
    for (auto& p : m_ports) {
        if (!p->at)
            continue;
        // The output is taken even from an absent port and then thrown away, so it cannot pile up
        // and come out on return.
        for (Output& o : p->at->takeOutput()) {
            if (!p->present)
                continue;
            qint64 due = std::max(t, p->lastDue) + o.delayMs;
            p->lastDue = due;
            p->queue.append({due, std::move(o)});
        }
    }
}

// Writes as much as the pty accepts. The rest stays in writeBuf, for which run() then polls with
// POLLOUT and tries again.
void Simulator::flushWrites(Port& p)
{
    while (p.present && !p.writeBuf.isEmpty()) {
        ssize_t n = ::write(p.master, p.writeBuf.constData(), size_t(p.writeBuf.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p.writeBuf.remove(0, n);
    }
}

void Simulator::flush(qint64 t)
{
    for (auto& pp : m_ports) {
        Port& p = *pp;
        while (p.present && !p.queue.isEmpty() && p.queue.first().due <= t) {
            // Taken out of the queue before it is handled, since closePort() clears the queue.
            Port::Pending item = p.queue.takeFirst();
            if (item.out.kind == Output::Kind::Drop) {
                record(p.portSpec.name, 'E', "port dropped");
                closePort(p);
                // With a return time of 0, returnAt keeps its -1 and the port stays away.
                if (item.out.returnAfterMs > 0)
                    p.returnAt = t + item.out.returnAfterMs;
                break;
            }
            if (!p.clientOpen())
                continue;  // nobody listens: the bytes are lost, as on a closed port
            record(p.portSpec.name, '>', item.out.bytes);
            // The limit is tested before adding, so one item may overshoot it. Beyond it whole
            // items are dropped, although the transcript already shows them.
            if (size_t(p.writeBuf.size()) < kMaxPending)
                p.writeBuf += item.out.bytes;
        }
        flushWrites(p);
    }
}

// Sends the sentences that are due by t. run() calls it only while a client has the port open and
// otherwise unschedules the port, so the log pauses at its position and continues with the next
// client.
void Simulator::nmeaTick(Port& p, qint64 t)
{
    if (!p.present || p.sentences.isEmpty())
        return;
    const double interval = 1000.0 / p.portSpec.rate;
    if (p.nextAt < 0)
        p.nextAt = t;
    while (p.nextAt <= t) {
        if (p.next >= p.sentences.size()) {
            if (!p.portSpec.loop) {
                // The end of a log that does not loop: this time is never reached. Only a reset of
                // p.next, by a restart command or a reopened port, starts it again.
                p.nextAt = std::numeric_limits<qint64>::max();
                return;
            }
            p.next = 0;
        }
        const QByteArray& s = p.sentences[p.next++];
        if (p.clientOpen()) {
            // A receiver does not wait: what the client does not read in time is lost.
            [[maybe_unused]] ssize_t n = ::write(p.master, s.constData(), size_t(s.size()));
        }
        // The interval is cut to whole milliseconds and is at least 1, or the loop would not
        // advance: a rate of 10 gives 100 ms, a rate of 3 gives 333 ms.
        p.nextAt += std::max<qint64>(1, qint64(interval));
        // Shorter delays are caught up. At 10 per second and t = 5000, nextAt = 4500 sends six
        // sentences at once; nextAt = 3000 sends one, skips to 5000 and sends one more.
        if (t - p.nextAt > 1000)
            p.nextAt = t;  // after a stall, do not burst
    }
}

void Simulator::acceptClient()
{
    for (;;) {
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_clients.push_back({fd, {}, {}});
    }
}

// Returns false when the connection is finished and the caller should close it. Each complete line
// gets one answer from control(), in order; an incomplete one waits in c.in for more bytes.
bool Simulator::clientEvent(Client& c)
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(c.fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0)
            return false;
        c.in.append(buf, int(n));
    }
    int nl;
    while ((nl = c.in.indexOf('\n')) >= 0) {
        QByteArray line = c.in.left(nl).trimmed();
        c.in.remove(0, nl + 1);
        c.out += control(line) + '\n';
    }
    // Only an unfinished line is left here, so this bounds what a client can make the simulator
    // hold without ever sending a line feed.
    if (c.in.size() > 65536)
        return false;
    while (!c.out.isEmpty()) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the process. On EAGAIN the rest stays in c.out and run() waits for POLLOUT.
        ssize_t n = ::send(c.fd, c.out.constData(), size_t(c.out.size()), MSG_NOSIGNAL);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        c.out.remove(0, n);
    }
    return true;
}

// Returns 0 after stop() and 1 if poll() fails. Each round works out the nearest deadline, waits,
// reads input, runs the timers and sends output last, so that replies produced in a round can
// leave in the same round.
int Simulator::run()
{
    std::vector<pollfd> fds;
    std::vector<std::pair<int, int>> owners;  // (kind, index): 0 wake, 1 inotify, 2 listen, 3 client, 4 port
    while (!m_quit) {
        qint64 t = now();
        qint64 deadline = -1;
        auto consider = [&](qint64 d) {
            if (d >= 0 && (deadline < 0 || d < deadline))
                deadline = d;
        };
        consider(m_modem.nextDeadline());
        for (auto& p : m_ports) {
            if (!p->present) {
                consider(p->returnAt);
                continue;
            }
            if (!p->queue.isEmpty())
                consider(p->queue.first().due);
            if (p->at) {
                consider(p->at->nextDeadline());
                // A call adds a deadline 100 ms ahead, so the speed gets checked even when nothing
                // else happens.
                if (p->at->inCall())
                    consider(t + kSpeedCheckMs);
            } else if (p->clientOpen()) {
                consider(p->nextAt < 0 ? t : p->nextAt);
            }
        }
        fds.clear();
        owners.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        owners.push_back({0, 0});
        if (m_inotify >= 0) {
            fds.push_back({m_inotify, POLLIN, 0});
            owners.push_back({1, 0});
        }
        if (m_listen >= 0) {
            fds.push_back({m_listen, POLLIN, 0});
            owners.push_back({2, 0});
        }
        for (size_t i = 0; i < m_clients.size(); ++i) {
            fds.push_back({m_clients[i].fd, short(POLLIN | (m_clients[i].out.isEmpty() ? 0 : POLLOUT)), 0});
            owners.push_back({3, int(i)});
        }
        for (size_t i = 0; i < m_ports.size(); ++i) {
            Port& p = *m_ports[i];
            if (!p.present)
                continue;
            fds.push_back({p.master, short(POLLIN | (p.writeBuf.isEmpty() ? 0 : POLLOUT)), 0});
            owners.push_back({4, int(i)});
        }
        // No deadline waits without limit, and one already past gives 0. The cap of 60000 keeps
        // huge values, like that of a finished log, within an int; waking early only costs an
        // extra round.
        int timeout = deadline < 0 ? -1 : int(std::clamp<qint64>(deadline - t, 0, 60000));
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR)
            return 1;
        t = now();
        readInotify();  // first: an open comes before the bytes written after it
        std::vector<int> deadClients;
        // After a timeout or an interrupted poll() no descriptor is looked at, but the timers and
        // output below still run. Inotify entries need no branch, as readInotify() has already
        // handled them.
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            auto [kind, index] = owners[i];
            if (kind == 0) {
                char buf[64];
                while (::read(m_wake[0], buf, sizeof(buf)) > 0) {
                }
            } else if (kind == 2) {
                // New clients are added at the end of the list, so the indices in owners stay
                // valid for the rest of this pass.
                acceptClient();
            } else if (kind == 3) {
                if (!clientEvent(m_clients[size_t(index)]))
                    deadClients.push_back(index);
            } else if (kind == 4) {
                Port& p = *m_ports[size_t(index)];
                if (p.present)
                    portEvent(p, t);
            }
        }
        // Erased from the highest index down, as each removal shifts the clients behind it.
        for (auto it = deadClients.rbegin(); it != deadClients.rend(); ++it) {
            ::close(m_clients[size_t(*it)].fd);
            m_clients.erase(m_clients.begin() + *it);
        }
        m_modem.timer(t);
        for (auto& p : m_ports) {
            if (!p->present) {
                if (p->returnAt >= 0 && t >= p->returnAt) {
                    QString err;
                    if (openPort(*p, &err))
                        record(p->portSpec.name, 'E', "port returned as " + p->path.toLatin1());
                    else
                        record(p->portSpec.name, 'E', "cannot return: " + err.toLatin1());
                }
                continue;
            }
            if (p->at) {
                p->at->timer(t);
                if (p->at->inCall())
                    checkSpeed(*p);
            } else if (p->clientOpen()) {
                nmeaTick(*p, t);
            } else {
                // The next client to open the port gets its first sentence at once, with no
                // backlog from the time in between.
                p->nextAt = -1;
            }
        }
        // After all input and timers, and before flush(): output without a delay is due at t and
        // goes out now.
        collect(t);
        flush(t);
    }
    record("-", 'E', "stopped");
    return 0;
}

}  // namespace modemsim
