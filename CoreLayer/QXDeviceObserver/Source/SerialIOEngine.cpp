/*
 * Runs a line-based AT exchange over one claimed serial port, and holds the logger that reports
 * its errors. Commands go out through attention(), which opens a closed port by itself. Answers
 * flow only after start(): the reader signals, readAvailable() fetches the bytes, parseBuffer()
 * cuts them into lines through the framer, and post() emits each line on the engine and on the
 * shared centre. start() does not open the port, so open(), isOK() or attention() has to come
 * before it. The logger's globals are guarded by g_logMutex.
 */
#include "SerialIOEngine.h"

#include "QXGsmKit/QXGsmKit.h"
#include "corvilo/at/replies.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {

constexpr char kSourceName[] = "SerialIOEngine.cpp";

// ---------------------------------------------------------------- logger

std::mutex g_logMutex;  // the engine logs from its reader thread as well
char g_app_name[256] = "unkown";
FILE* logfile = nullptr;
bool inited = false;
QString g_logPath;

// Returns a static buffer that the next call overwrites, so the caller must hold g_logMutex until
// the text is used. Microseconds are cut to milliseconds: 42999 prints as 042.
const char* time_str()
{
    static char buf[64];
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm local{};
    ::localtime_r(&tv.tv_sec, &local);
    std::snprintf(buf, sizeof(buf), "%02d-%02d-%04d %02d:%02d:%02d:%03d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, int(tv.tv_usec / 1000));
    return buf;
}

// Once per process: <user log folder>/<program>.log, emptied.
void initLog()
{
    if (inited)
        return;
    // Set before the attempts below, so a failure is final: later messages go to standard error
    // only, with no retry for each one.
    inited = true;
    const QString dir = corvilo::paths::userLogDir();
    if (!corvilo::paths::makeDirectory(dir, 0700))
        return;
    char path[1024];
    const int n = std::snprintf(path, sizeof(path), "%s/%s.log", QFile::encodeName(dir).constData(), g_app_name);
    // snprintf returns the length it needed, so 1024 or more means the path was cut and must not
    // be opened.
    if (n <= 0 || size_t(n) >= sizeof(path))
        return;
    logfile = std::fopen(path, "we");
    if (logfile)
        g_logPath = QFile::decodeName(path);
}

}  // namespace

extern "C" void LogInit(int argc, char** argv)
{
    std::lock_guard<std::mutex> g(g_logMutex);
    if (argc > 0 && argv && argv[0]) {
        const QByteArray name = QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit();
        if (!name.isEmpty())
            std::snprintf(g_app_name, sizeof(g_app_name), "%s", name.constData());
    }
    // The file name is fixed by the first initLog(). A logoutput() call made before this one has
    // already opened the log under the default name, and the name set here then has no effect on
    // it.
    initLog();
}

extern "C" void logoutput(const char* level, const char* file, int line, const char* format, ...)
{
    char message[4096];
    va_list args;
    va_start(args, format);
    // Formatted on the stack before the lock is taken; text beyond 4095 bytes is cut.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::lock_guard<std::mutex> g(g_logMutex);
    std::fprintf(stderr, "%s:%s:%s.%d: %s\n", time_str(), level, file, line, message);
    std::fflush(stderr);
    initLog();
    if (logfile) {
        std::fprintf(logfile, "%s:%s:%s.%d: %s\n", time_str(), level, file, line, message);
        std::fflush(logfile);
    }
}

QString serialLogFileName()
{
    std::lock_guard<std::mutex> g(g_logMutex);
    return g_logPath;
}

// ---------------------------------------------------------------- engine

SerialIOEngineNotificationCenter& SerialIOEngineNotificationCenter::defaultCenter()
{
    static SerialIOEngineNotificationCenter center;
    return center;
}

std::unique_ptr<SerialIOEngine> SerialIOEngine::engineForDeviceWithName(const QString& name,
                                                                       corvilo::serial::PortOwner& owner)
{
    return std::unique_ptr<SerialIOEngine>(new SerialIOEngine(corvilo::paths::deviceNode(name), owner));
}

SerialIOEngine::SerialIOEngine(QString fileName, corvilo::serial::PortOwner& owner)
    : d(std::make_unique<SerialIOEnginePrivateData>())
{
    d->m_fileName = std::move(fileName);
    // Only the address is kept, so the owner must outlive the engine.
    d->m_owner = &owner;
}

SerialIOEngine::~SerialIOEngine() { finit(); }

QString SerialIOEngine::fileName() const { return d->m_fileName; }

int SerialIOEngine::lastError() const { return d->m_lastError; }

bool SerialIOEngine::open(const QString& path)
{
    namespace serial = corvilo::serial;
    const QByteArray p = QFile::encodeName(path);
    closePort();
    serial::Holder busy;
    // An empty path skips the claim and fails with this value. Otherwise the claim, and then the
    // port itself, replace it with their own result.
    int err = ENOENT;
    if (!path.isEmpty()) {
        d->m_claim = serial::PortLock::tryClaim(path, *d->m_owner, &busy);
        err = d->m_claim ? 0 : EBUSY;
    }
    if (d->m_claim)
        d->m_port = serial::Port::open(d->m_claim, serial::LineSettings{}, &err, &busy);
    if (!d->m_port) {
        // A claim without an open port would keep other holders out, so it is given up at once.
        d->m_claim.release();
        d->m_lastError = err;
        const QByteArray cause = err == EBUSY && !busy.tty.isEmpty() ? busy.text().toLocal8Bit() : QByteArray(std::strerror(err));
        logoutput("ERR", kSourceName, __LINE__, "failed to open %s, cause %s", p.constData(), cause.constData());
        return false;
    }
    d->m_lastError = 0;  // a port that opens is usable again
    d->m_goneTold = false;
    return true;
}

void SerialIOEngine::closePort()
{
    // The reader was built on a reference to the port, so it goes first; the claim goes last, so
    // that nobody else gets the port while it is still open here.
    d->m_reader.reset();
    d->m_port.reset();  // the settings found at open come back
    d->m_claim.release();
}

bool SerialIOEngine::isOK()
{
    if (!d->m_port || d->m_port->isGone())
        open(d->m_fileName);
    // A timed-out or failed write leaves the port open but keeps its error, so the answer stays
    // false until a later write succeeds or open() runs again.
    return d->m_port && d->m_lastError == 0;
}

bool SerialIOEngine::attention(const QString& command)
{
    namespace serial = corvilo::serial;
    const QByteArray line = command.toLatin1() + '\r';
    if (!d->m_port)
        open(d->m_fileName);  // a closed port opens first: a line never written is never "OK"
    if (!d->m_port)
        return false;
    // The whole line, waiting for room in the output queue when it is full.
    switch (d->m_port->write(line)) {
    case serial::WriteResult::Written:
        qxgsm::QXGsmKit::instance().dump_at_cmd(">>>", QString::fromLatin1(line));
        d->m_lastError = 0;
        break;
    case serial::WriteResult::TimedOut: d->m_lastError = EAGAIN; break;
    case serial::WriteResult::Gone:
        portGone(d->m_port->lastError());
        return false;
    case serial::WriteResult::Failed: d->m_lastError = d->m_port->lastError() ? d->m_port->lastError() : EIO; break;
    }
    return d->m_port && !d->m_port->isGone() && d->m_lastError == 0;
}

bool SerialIOEngine::start()
{
    if (d->m_reader || !d->m_port || d->m_port->isGone())
        return false;
    // What waited in the port before the start is not an answer to anything.
    QByteArray dropped;
    d->m_port->read(dropped);
    d->m_port->discardInput();
    // Half a line left from an earlier run would otherwise be joined to the first new answer.
    d->m_framer.clear();
    d->m_reader = std::make_unique<corvilo::serial::PortReader>(*d->m_port);
    connect(d->m_reader.get(), &corvilo::serial::PortReader::readable, this, [this] { readAvailable(); });
    connect(d->m_reader.get(), &corvilo::serial::PortReader::gone, this, [this](int error) { portGone(error); });
    return true;
}

bool SerialIOEngine::stop()
{
    if (!d->m_reader)
        return false;
    closePort();
    return true;
}

bool SerialIOEngine::finished() const { return !d->m_reader; }

void SerialIOEngine::finit()
{
    stop();
    // stop() closes nothing when no reader runs, so a port that was opened but never started is
    // closed here.
    closePort();
}

void SerialIOEngine::readAvailable()
{
    QByteArray bytes;
    if (!d->m_port || d->m_port->read(bytes) != corvilo::serial::ReadResult::Data)
        return;  // a hang-up comes as gone
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);  // text up to the first NUL, as the reader always took it
    const QString text = QString::fromLatin1(bytes);
    qxgsm::QXGsmKit::instance().dump_at_cmd("<<<", text);
    parseBuffer(text);
}

// A failed write and the reader can both report the same loss. The error is recorded each time,
// but the log line and the signal come once, until a successful open() clears m_goneTold.
void SerialIOEngine::portGone(int error)
{
    d->m_lastError = error ? error : EIO;
    if (d->m_goneTold)
        return;
    d->m_goneTold = true;
    logoutput("ERR", kSourceName, __LINE__, "the port %s has gone", QFile::encodeName(d->m_fileName).constData());
    Q_EMIT gone();
}

void SerialIOEngine::parseBuffer(const QString& chunk)
{
    if (chunk.isEmpty())
        return;
    for (const QByteArray& bytes : d->m_framer.feed(chunk.toLatin1())) {
        QString piece = QString::fromLatin1(bytes);
        qsizetype skip = 0;
        // Drops leading blanks and control characters but always leaves one character: "\r\n+CSQ:
        // 15" becomes "+CSQ: 15", while a piece that is a single space is still posted.
        while (piece.size() - skip > 1 && piece.at(skip).unicode() <= 32)
            ++skip;
        piece = piece.mid(skip);
        if (!piece.isEmpty())
            post(piece);
    }
}

void SerialIOEngine::post(const QString& line)
{
    // Only a whole-line match is rewritten, so listeners compare with "ok" or "error"; any other
    // line, such as "+CSQ: 15", passes unchanged.
    const corvilo::at::Final final = corvilo::at::finalResult(line, corvilo::at::FinalScan::ExactLine);
    const QString response = final == corvilo::at::Final::Ok ? QStringLiteral("ok")
        : final == corvilo::at::Final::Error                 ? QStringLiteral("error")
                                                             : line;
    const QVariantMap info{{QString::fromLatin1(kSerialIOEngineResponseKey), response}};
    const QString name = QString::fromLatin1(kSerialIOEngineDataNotification);
    Q_EMIT notification(name, info);
    Q_EMIT SerialIOEngineNotificationCenter::defaultCenter().posted(name, this, info);
}
