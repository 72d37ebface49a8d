/*
 * Gathers the text of each support log by trying sources in turn until one yields something. For
 * the journal, a log method fills a Query, passes it to the shared source's read() and formats the
 * entries with linesOf() or syslogLinesOf(); an empty string is the signal to go on to the next
 * source. Files pass through getLog() and getTailForFile(), which read just the end of a large
 * file. Journal entries arrive newest first so that reading can stop early, and are reversed
 * before they are handed on. The journal source is shared state behind a mutex and is created on
 * first use.
 */
#include "QXLogsFactory.h"

#include "qxnetmgr/QXNetMessages.h"

#include "corvilo/filelog.h"
#include "corvilo/paths.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Guards the pointer only: a source's read() runs after the lock is released, so a slow read does
// not hold up setJournal(), and two threads may use one source at once.
std::mutex journalMutex;
// Null until journal() is first called; setting it back to null makes the next call build the
// default source.
std::shared_ptr<QXJournalSource> currentJournal;

QString decode(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

constexpr char kDaemonUnit[] = "qxnetmgrd.service";
// How long one journal read may take.
constexpr int kJournalTimeoutMs = 30000;

// A field of journalctl's JSON form: a string, bytes as an array of numbers, or (a field given
// more than once) an array of such values, of which the first is taken.
QString jsonFieldText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    // A null or any other JSON type counts as an empty field, not as an error; of the fields read
    // below, only an empty timestamp costs the whole entry.
    if (!v.isArray())
        return QString();
    const QJsonArray a = v.toArray();
    if (a.isEmpty())
        return QString();
    // The first element decides the form: [104, 105] is decoded below as the bytes of "hi", while
    // ["a", "b"] is a repeated field and yields "a".
    if (!a.first().isDouble())
        return jsonFieldText(a.first());
    QByteArray bytes;
    bytes.reserve(a.size());
    for (const QJsonValue& b : a) {
        // The default of -1 sends elements that are no whole number into the range check, so one
        // bad element empties the whole field.
        const int n = b.toInt(-1);
        if (n < 0 || n > 255)
            return QString();
        bytes.append(char(n));
    }
    return decode(bytes);
}

// One line of journalctl's JSON output; false when it is no entry.
bool parseJournalLine(const QByteArray& line, const QXJournalSource::Query& query, QXJournalEntry* out)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    bool ok = false;
    // The timestamp is a decimal string of microseconds. When the field is missing the text is
    // empty, ok stays false and the line is dropped.
    const qint64 usec = jsonFieldText(o.value(QLatin1String("__REALTIME_TIMESTAMP"))).toLongLong(&ok);
    if (!ok || usec < 0)
        return false;
    // Filled aside and moved to *out only at the end, so a false return leaves the caller's entry
    // as it was.
    QXJournalEntry e;
    // 1700000000123456 microseconds become 1700000000123 milliseconds. The result is in local
    // time, and so are the stamps later formatted from it.
    e.time = QDateTime::fromMSecsSinceEpoch(usec / 1000);
    e.identifier = jsonFieldText(o.value(QLatin1String("SYSLOG_IDENTIFIER")));
    if (e.identifier.isEmpty())
        e.identifier = jsonFieldText(o.value(QLatin1String("_COMM")));
    e.pid = jsonFieldText(o.value(QLatin1String("SYSLOG_PID")));
    if (e.pid.isEmpty())
        e.pid = jsonFieldText(o.value(QLatin1String("_PID")));
    e.message = jsonFieldText(o.value(QLatin1String("MESSAGE")));
    // Only fields the entry has are inserted, so a caller can tell a missing field from an empty
    // one.
    for (const QString& name : query.fields) {
        if (o.contains(name))
            e.fields.insert(name, jsonFieldText(o.value(name)));
    }
    *out = std::move(e);
    return true;
}

// An entry's share of maxChars: a 100-character message from a 4-character identifier counts 136.
// The flat 32 makes empty messages count too, so a long run of them still reaches the limit.
std::size_t weightOf(const QXJournalEntry& e) { return std::size_t(e.message.size() + e.identifier.size()) + 32; }

// Runs journalctl anew for each read() and parses its output as it arrives, so a long journal need
// not be read to its end.
class Journalctl : public QXJournalSource {
public:
    // A program that is not found or does not start gives an empty list, just like a journal
    // without matching entries; the log methods go on to their next source in both cases.
    std::vector<QXJournalEntry> read(const Query& query) override
    {
        std::vector<QXJournalEntry> out;
        QString program = qEnvironmentVariable("CORVILO_JOURNALCTL");
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(QStringLiteral("journalctl"));
        if (program.isEmpty())
            return out;
        QProcess p;
        // Merged channels would put error text between the JSON lines.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, journalctlArguments(query), QIODevice::ReadOnly);
        if (!p.waitForStarted(5000))
            return out;
        // Counted from here, so the wait of up to 5 seconds for the start comes on top.
        const QDeadlineTimer deadline(kJournalTimeoutMs);
        QByteArray pending;
        std::size_t chars = 0;
        bool enough = false;
        while (!enough) {
            // Each wait gets what is left of the deadline: 18000 ms once 12000 have passed, and
            // never less than 1.
            const bool more = p.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            // Read even after a failed wait, because a program that has just ended may have left
            // its last output in the buffer.
            pending += p.readAllStandardOutput();
            qsizetype at;
            // Only whole lines are parsed. A partial line stays in pending until its rest arrives,
            // and text after the last line end is dropped when the loop ends.
            while (!enough && (at = pending.indexOf('\n')) >= 0) {
                QXJournalEntry e;
                if (parseJournalLine(pending.left(at), query, &e)) {
                    chars += weightOf(e);
                    out.push_back(std::move(e));
                    // Tested after the entry is stored, so the one that crosses the limit is kept
                    // and a single message longer than maxChars still comes back.
                    enough = chars > query.maxChars;
                }
                pending.remove(0, at + 1);
            }
            // A failed wait alone is no reason to stop; the process must have ended or the time
            // run out. Entries parsed by then are still returned.
            if (!more && (p.state() == QProcess::NotRunning || deadline.hasExpired()))
                break;
        }
        // The child is still running when enough entries were read or the deadline passed. Waiting
        // after the kill lets it be reaped before the QProcess is destroyed.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(2000);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }
};

}  // namespace

bool QXJournalSource::matches(const Query& query, const QMap<QString, QString>& fields)
{
    // A field must be present as well as equal, so a wanted empty value does not match a missing
    // field.
    auto all = [&fields](const QMap<QString, QString>& wanted) {
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            if (!fields.contains(it.key()) || fields.value(it.key()) != it.value())
                return false;
        }
        return true;
    };
    if (!all(query.matches))
        return false;
    // With matches {A=1} and anyOf {B=2}, {C=3}, an entry with A=1 and C=3 passes and one with A=1
    // alone does not.
    return query.anyOf.isEmpty() || std::any_of(query.anyOf.begin(), query.anyOf.end(), all);
}

QStringList QXJournalSource::journalctlArguments(const Query& query)
{
    // Newest first is what lets a reader stop at maxChars and still hold the latest entries; in
    // the usual order it would keep the oldest.
    QStringList args{QStringLiteral("--no-pager"), QStringLiteral("--quiet"), QStringLiteral("--output=json"),
                     QStringLiteral("--reverse")};
    // Under a root the directory takes the place of the scope, so the running system's journal
    // stays out of the result. Scope::All adds no argument.
    if (!corvilo::paths::root().isEmpty()) {
        args << QStringLiteral("--directory=") + corvilo::paths::system(QStringLiteral("/var/log/journal"));
    } else if (query.scope == Scope::System) {
        args << QStringLiteral("--system");
    } else if (query.scope == Scope::CurrentUser) {
        args << QStringLiteral("--user");
    }
    if (query.thisBootOnly)
        args << QStringLiteral("--boot");
    // Terms joined by "+" are alternatives; the fields of one term must all hold.
    const QList<QMap<QString, QString>> groups =
        query.anyOf.isEmpty() ? QList<QMap<QString, QString>>{QMap<QString, QString>()} : query.anyOf;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // The common fields are repeated in each term because "+" separates whole terms: A=1 with
        // the alternatives B=2 and C=3 becomes "A=1 B=2 + A=1 C=3".
        QMap<QString, QString> term = query.matches;
        for (auto it = groups[g].begin(); it != groups[g].end(); ++it)
            term.insert(it.key(), it.value());
        // A query without any field adds no match argument, which selects every entry in the
        // scope.
        if (term.isEmpty())
            continue;
        if (g > 0)
            args << QStringLiteral("+");
        for (auto it = term.begin(); it != term.end(); ++it)
            args << it.key() + u'=' + it.value();
    }
    return args;
}

// Applies the parsing, weighing and reversal of Journalctl::read() to output that is already
// complete. Here a last line without a line end is parsed too.
std::vector<QXJournalEntry> QXJournalSource::parseJournalJson(const QByteArray& output, const Query& query)
{
    std::vector<QXJournalEntry> out;
    std::size_t chars = 0;
    for (const QByteArray& line : output.split('\n')) {
        // Checked before the next line is parsed, so the entry that crossed the limit is already
        // kept.
        if (chars > query.maxChars)
            break;
        QXJournalEntry e;
        if (parseJournalLine(line, query, &e)) {
            chars += weightOf(e);
            out.push_back(std::move(e));
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::shared_ptr<QXJournalSource> QXJournalSource::systemJournal() { return std::make_shared<Journalctl>(); }

// The C locale keeps digits and layout the same whatever the user's locale is.
QXConsoleLogMessage::QXConsoleLogMessage(const QXJournalEntry& entry)
    : m_msgDateTime(QLocale::c().toString(entry.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
      m_msgSender(entry.identifier),
      m_message(entry.message)
{
}

QString QXConsoleLogMessage::description() const
{
    // One arg() call with all three texts fills the places in a single pass, so a "%1" inside a
    // message is not replaced.
    return QStringLiteral("%1  %2  %3").arg(m_msgDateTime, m_msgSender, m_message);
}

QString QXLogsFactory::getTailForFile(const QString& path, std::size_t tailSize)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qWarning().noquote() << QStringLiteral("Error open log file '%1' for read").arg(path);
        return QString();
    }
    QString result;
    struct stat st{};
    const bool statted = ::fstat(fd, &st) == 0;
    // One byte more where there is one: it tells whether the tail starts a line.
    const bool before = statted && st.st_size > off_t(tailSize);
    // For a 300000-byte file and a tail of 262144, want is 262145 and reading starts at offset
    // 37855, one byte before the tail.
    const std::size_t want = tailSize + (before ? 1 : 0);
    if (!statted) {
        qWarning().noquote() << QStringLiteral("Error get statistics for log file '%1'. ERRNO=%2").arg(path).arg(errno);
    } else if (st.st_size < off_t(tailSize) || ::lseek(fd, st.st_size - off_t(want), SEEK_SET) < 0) {
        qWarning().noquote() << QStringLiteral("Error seek in log file '%1'. ERRNO=%2").arg(path).arg(errno);
    } else {
        QByteArray buffer(qsizetype(want), Qt::Uninitialized);
        std::size_t got = 0;
        // read() may return fewer bytes than asked for, so it is repeated until the tail is
        // complete, the file ends or an error occurs.
        while (got < want) {
            const ssize_t n = ::read(fd, buffer.data() + got, want - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        if (got < want) {
            qWarning().noquote() << QStringLiteral("Error read fragment from the log file '%1'").arg(path);
        } else if (before && buffer.front() != '\n') {
            // The cut fell inside a line: that line's rest is left out.
            const qsizetype end = buffer.indexOf('\n');
            result = decode(end < 0 ? QByteArray() : buffer.mid(end + 1));
        } else {
            // Here the tail starts a line: either the extra byte is a line end, which is dropped,
            // or the tail is the whole file.
            result = decode(before ? buffer.mid(1) : buffer);
        }
    }
    ::close(fd);
    return result;
}

// "ab\ncdef" cut to 4 gives "cdef", as a line end stands just before the cut. Cut to 3 it gives
// nothing, because the cut falls inside the last line and no later line exists.
QString QXLogsFactory::tailLines(const QString& text, std::size_t cap)
{
    if (std::size_t(text.size()) <= cap)
        return text;
    const qsizetype from = text.size() - qsizetype(cap);
    if (text.at(from - 1) == u'\n')
        return text.mid(from);
    const qsizetype end = text.indexOf(u'\n', from);
    return end < 0 ? QString() : text.mid(end + 1);
}

QString QXLogsFactory::mergeByTime(const QStringList& logs)
{
    // Each record is a stamped line with the unstamped lines after it.
    struct Record {
        QDateTime time;
        QString text;
    };
    std::vector<Record> records;
    for (const QString& log : logs) {
        for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts)) {
            // The stamp is the text before the first space, so it must be a single word such as
            // "2024-05-01T10:00:00", the form syslogLinesOf() writes.
            const QDateTime t = QDateTime::fromString(line.section(u' ', 0, 0), Qt::ISODate);
            // Only the very first record can lack a valid time, when the text begins with an
            // unstamped line; later unstamped lines join the record before them.
            if (t.isValid() || records.empty())
                records.push_back({t, line + u'\n'});
            else
                records.back().text += line + u'\n';
        }
    }
    // The record without a time goes first, since invalid times have no useful order among valid
    // ones. Records of equal time keep the order in which the logs were given.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        if (!a.time.isValid() || !b.time.isValid())
            return !a.time.isValid() && b.time.isValid();
        return a.time < b.time;
    });
    QString text;
    for (const Record& r : records)
        text += r.text;
    return text;
}

QString QXLogsFactory::getLog(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning().noquote() << QStringLiteral("Support Info Agent Warning: Log file does not exists: %1").arg(path);
        return QString();
    }
    if (!info.isFile()) {
        qWarning().noquote() << QStringLiteral("Support Info Agent Error: Error get size of log file: %1").arg(path);
        return QString();
    }
    // Up to the cap the whole file is asked for. If it grows before it is opened, getTailForFile()
    // returns its newest part from a line start.
    const auto size = std::size_t(info.size());
    if (size > kSILogSizeCap)
        return getTailForFile(path, kSILogSizeCap);
    return getTailForFile(path, size);
}

void QXLogsFactory::setJournal(std::shared_ptr<QXJournalSource> journal)
{
    std::lock_guard lock(journalMutex);
    currentJournal = std::move(journal);
}

std::shared_ptr<QXJournalSource> QXLogsFactory::journal()
{
    std::lock_guard lock(journalMutex);
    if (!currentJournal)
        currentJournal = QXJournalSource::systemJournal();
    // The caller gets its own shared_ptr, so a source in use outlives its replacement by
    // setJournal().
    return currentJournal;
}

QString QXLogsFactory::linesOf(const std::vector<QXJournalEntry>& entries)
{
    if (entries.empty())
        return QString();
    QString text;
    for (const auto& e : entries)
        text += QXConsoleLogMessage(e).description() + '\n';
    // Entries are oldest first, so the cut removes the oldest lines.
    return tailLines(text);
}

QString QXLogsFactory::syslogLinesOf(const std::vector<QXJournalEntry>& entries)
{
    if (entries.empty())
        return QString();
    QString text;
    for (const auto& e : entries) {
        // A program that names itself by its path shows its name, as syslog files do.
        const QString name = e.identifier.mid(e.identifier.lastIndexOf(u'/') + 1);
        // "/usr/sbin/pppd" shows as "pppd". An identifier that ends in a slash would leave an
        // empty name, so it is shown whole.
        text += e.time.toString(Qt::ISODate) + u' ' + (name.isEmpty() ? e.identifier : name);
        if (!e.pid.isEmpty())
            text += u'[' + e.pid + u']';
        text += QStringLiteral(": ") + e.message + u'\n';
    }
    return tailLines(text);
}

QString QXLogsFactory::corviloLogFile() { return corvilo::applicationLogFile(); }

QString QXLogsFactory::pppLogFile() { return corvilo::paths::system(QStringLiteral("/var/log/ppp.log")); }

// Not limited to this boot, unlike the other journal queries here, so lines from before a restart
// are included.
QString QXLogsFactory::qxnetmgrLog()
{
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::System;
    // The service's unit, else the daemon's process by its name (the kernel keeps 15
    // characters of it): the daemon names itself in the log by the path it was started as.
    q.anyOf = {{{QStringLiteral("_SYSTEMD_UNIT"), QString::fromLatin1(kDaemonUnit)}},
               {{QStringLiteral("_COMM"), QStringLiteral("qxnetmgrd")}},
               {{QStringLiteral("_COMM"), QStringLiteral("qxnetmgrd_launc")}},
               {{QStringLiteral("SYSLOG_IDENTIFIER"), QStringLiteral("qxnetmgrd")}}};
    const QString lines = syslogLinesOf(journal()->read(q));
    return lines.isEmpty() ? getLog(corvilo::paths::daemonLogFile()) : lines;
}

QString QXLogsFactory::systemLog()
{
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::System;
    q.thisBootOnly = true;
    const QString lines = syslogLinesOf(journal()->read(q));
    if (!lines.isEmpty())
        return lines;
    // Without a journal: the syslog daemon's file, else the lines the product's own programs
    // wrote to the system log, in time order.
    for (const char* file : {"/var/log/syslog", "/var/log/messages"}) {
        const QString path = corvilo::paths::system(QString::fromLatin1(file));
        // The first of the two files that exists decides, even if its text turns out empty.
        if (QFileInfo(path).isFile())
            return getLog(path);
    }
    QStringList own;
    for (const QString& path : {corvilo::paths::daemonLogFile(), pppLogFile()}) {
        // Checked first so that an absent file is passed over without the warning getLog() would
        // write.
        if (QFileInfo(path).isFile())
            own << getLog(path);
    }
    // Each log may hold up to the cap on its own, so the merged text can reach twice that and is
    // cut once more.
    const QString merged = tailLines(mergeByTime(own));
    return merged.isEmpty() ? QString() : merged;
}

QString QXLogsFactory::pppLog()
{
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::System;
    q.thisBootOnly = true;
    q.matches.insert(QStringLiteral("SYSLOG_IDENTIFIER"), QStringLiteral("pppd"));
    const QString lines = syslogLinesOf(journal()->read(q));
    if (!lines.isEmpty())
        return lines;
    // A user who may not read the system's logs gets pppd's log of his last connection from the
    // daemon.
    if (QFileInfo(pppLogFile()).isFile()) {
        const QString file = getLog(pppLogFile());
        // An empty or unreadable file does not end the search here; the daemon is asked next.
        if (!file.isEmpty())
            return file;
    }
    return daemonPppLog();
}

QString QXLogsFactory::daemonPppLog()
{
    // A daemon older than the request never answers it: the wait is bounded.
    constexpr int kWaitMs = 5000;
    using namespace qxnetmgr_command;
    const QByteArray path = QFile::encodeName(corvilo::paths::daemonSocket());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed addr supplies after the
    // copy. A longer path gives no log.
    if (path.size() >= qsizetype(sizeof addr.sun_path))
        return QString();
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString();
    const QByteArray request = buildRequest(QXNetMsgPppLog, QXNetPropReplyWanted, {});
    QXNetMessageReader reader;
    // A short send counts as a failure, since the daemon would wait for the rest of the request.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    QDeadlineTimer deadline(kWaitMs);
    while (sent && reader.state() != QXNetMessageReader::State::Complete &&
           reader.state() != QXNetMessageReader::State::Refused) {
        pollfd p{fd, POLLIN, 0};
        // Uses the time left, so replies in many small pieces share one limit: after 1200 ms the
        // next wait is at most 3800.
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[4096];
        const ssize_t n = ready > 0 ? ::read(fd, buffer, sizeof buffer) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        // Ends the wait on timeout, on error and when the daemon closes the connection; the
        // reader's state below tells whether the reply was complete.
        if (n <= 0)
            break;
        reader.feed(reinterpret_cast<const std::uint8_t*>(buffer), size_t(n));
    }
    ::close(fd);
    // Only an incomplete or refused reply is logged; a complete one with another status simply
    // means no text.
    if (reader.state() != QXNetMessageReader::State::Complete || reader.header().status != QXNetStatusSuccess) {
        if (reader.state() != QXNetMessageReader::State::Complete)
            qWarning().noquote() << "Support Info Agent Warning: pppd's log not read from the daemon";
        return QString();
    }
    const auto lines = readReplyParam(reader.payload());
    if (!lines || lines->id != QXNetParamPppLog || lines->data.isEmpty())
        return QString();
    return tailLines(decode(lines->data));
}

// A missing file has size 0, so it leads to the journal without a warning from getLog().
QString QXLogsFactory::consoleLog()
{
    // Corvilo's own log, else what the user's programs wrote to the user's journal.
    if (QFileInfo(corviloLogFile()).size() > 0) {
        const QString own = getLog(corviloLogFile());
        if (!own.isEmpty())
            return own;
    }
    QXJournalSource::Query q;
    q.scope = QXJournalSource::Scope::CurrentUser;
    q.thisBootOnly = true;
    return linesOf(journal()->read(q));
}
