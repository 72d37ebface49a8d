#include "SerialIOEngine.h"

#include "QXGsmKit/QXGsmKit.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kReadBufferSize = 65536;
constexpr int kReadChunk = 32768;
constexpr int kWaitMs = 100;
constexpr char kSourceName[] = "SerialIOEngine.cpp";

// ---------------------------------------------------------------- logger

std::mutex g_logMutex;  // the engine logs from its reader thread as well
char g_app_name[256] = "unkown";
FILE* logfile = nullptr;
bool inited = false;
QString g_logPath;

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
    inited = true;
    const QString dir = corvilo::paths::userLogDir();
    if (!corvilo::paths::makeDirectory(dir, 0700))
        return;
    char path[1024];
    const int n = std::snprintf(path, sizeof(path), "%s/%s.log", QFile::encodeName(dir).constData(), g_app_name);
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
    initLog();
}

extern "C" void logoutput(const char* level, const char* file, int line, const char* format, ...)
{
    char message[4096];
    va_list args;
    va_start(args, format);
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

std::unique_ptr<SerialIOEngine> SerialIOEngine::engineForDeviceWithName(const QString& name)
{
    return std::unique_ptr<SerialIOEngine>(new SerialIOEngine(corvilo::paths::deviceNode(name)));
}

SerialIOEngine::SerialIOEngine(QString fileName)
    : d(std::make_unique<SerialIOEnginePrivateData>())
{
    d->m_fileName = std::move(fileName);
}

SerialIOEngine::~SerialIOEngine() { finit(); }

QString SerialIOEngine::fileName() const { return d->m_fileName; }

int SerialIOEngine::lastError() const { return d->m_lastError; }

bool SerialIOEngine::open(const QString& path)
{
    std::lock_guard<std::recursive_mutex> g(d->m_lock);
    const QByteArray p = QFile::encodeName(path);
    int fd = path.isEmpty() ? -1 : ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int err = path.isEmpty() ? ENOENT : errno;
    if (fd >= 0) {
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);  // the line speed stays as it is
            t.c_cflag |= CLOCAL | CREAD;
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
        }
        if (::tcgetattr(fd, &t) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0
            || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            err = errno;
            ::close(fd);
            fd = -1;
        } else {
            // A pseudo-terminal refuses modem control: not an error.
            int bits = TIOCM_DTR | TIOCM_RTS;
            (void)::ioctl(fd, TIOCMBIS, &bits);
        }
    }
    if (fd < 0) {
        d->m_lastError = err;
        logoutput("ERR", kSourceName, __LINE__, "failed to open %s, cause %s", p.constData(), std::strerror(err));
        return false;
    }
    if (d->m_fd >= 0)
        ::close(d->m_fd);
    d->m_fd = fd;
    d->m_lastError = 0;  // a port that opens is usable again
    return true;
}

bool SerialIOEngine::isOK()
{
    std::lock_guard<std::recursive_mutex> g(d->m_lock);
    if (d->m_fd == -1)
        open(d->m_fileName);
    return d->m_fd >= 0 && d->m_lastError == 0;
}

bool SerialIOEngine::attention(const QString& command)
{
    const QByteArray line = command.toLatin1() + '\r';
    {
        std::lock_guard<std::recursive_mutex> g(d->m_lock);
        if (d->m_fd == -1)
            open(d->m_fileName);  // a closed port opens first: a line never written is never "OK"
        try {
            const ssize_t n = d->m_fd >= 0 ? ::write(d->m_fd, line.constData(), size_t(line.size())) : -1;
            if (n < 0) {
                d->m_lastError = d->m_fd >= 0 ? errno : EBADF;
            } else if (n < line.size()) {
                d->m_lastError = errno ? errno : EIO;
            } else {
                (void)::fsync(d->m_fd);  // a terminal has nothing to sync: not an error
                qxgsm::QXGsmKit::instance().dump_at_cmd(">>>", QString::fromLatin1(line));
                d->m_lastError = 0;
            }
        } catch (const corvilo::QXException& e) {
            logoutput("ERR", kSourceName, __LINE__, "exception: %s", e.what());
        }
    }
    return isOK();
}

bool SerialIOEngine::start()
{
    if (d->m_workerThreadRunning || d->m_readerThread.joinable())
        return false;
    {
        std::lock_guard<std::recursive_mutex> g(d->m_lock);
        if (d->m_fd < 0)
            return false;
    }
    d->m_lastLinesHead.clear();
    d->m_terminateRequested = false;
    d->m_readerThread = std::thread([this] { workerLoop(); });
    while (!d->m_workerThreadRunning && !d->m_terminateRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

bool SerialIOEngine::stop()
{
    if (!d->m_readerThread.joinable())
        return false;
    d->m_terminateRequested = true;
    d->m_readerThread.join();
    std::lock_guard<std::recursive_mutex> g(d->m_lock);
    d->m_fd = -1;  // the reader has closed it
    return true;
}

bool SerialIOEngine::finished() const { return !d->m_workerThreadRunning; }

void SerialIOEngine::finit()
{
    stop();
    std::lock_guard<std::recursive_mutex> g(d->m_lock);
    if (d->m_fd >= 0)
        ::close(d->m_fd);
    d->m_fd = -1;
}

void SerialIOEngine::workerLoop()
{
    std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
    int fd;
    {
        std::lock_guard<std::recursive_mutex> g(d->m_lock);
        fd = d->m_fd;
    }
    auto wait = [fd]() {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, kWaitMs * 1000};
        return ::select(fd + 1, &set, nullptr, nullptr, &tv);
    };
    // What waited in the port before the start is not an answer to anything.
    while (wait() > 0 && ::read(fd, buffer.get(), kReadBufferSize) > 0) {
    }
    d->m_workerThreadRunning = true;
    while (!d->m_terminateRequested) {
        try {
            const int r = wait();
            if (r > 0) {
                std::unique_lock<std::recursive_mutex> g(d->m_lock);
                std::memset(buffer.get(), 0, kReadBufferSize);
                const ssize_t n = ::read(fd, buffer.get(), kReadChunk);
                if (n > 0) {
                    const QString text = QString::fromLatin1(buffer.get());  // up to the first NUL
                    qxgsm::QXGsmKit::instance().dump_at_cmd("<<<", text);
                    QMetaObject::invokeMethod(this, [this, text] { parseBuffer(text); }, Qt::QueuedConnection);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // The device went away: keep waiting until stop, without spinning.
                    g.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
                }
            } else if (r < 0 && errno == EAGAIN) {
                std::fputs(".", stderr);
            } else if (r < 0 && errno != EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
            }
        } catch (const corvilo::QXException& e) {
            logoutput("ERR", kSourceName, __LINE__, "excpetion: %s", e.what());
        }
    }
    {
        std::lock_guard<std::recursive_mutex> g(d->m_lock);
        if (d->m_fd >= 0)
            ::close(d->m_fd);
        d->m_fd = -1;
    }
    d->m_workerThreadRunning = false;
}

void SerialIOEngine::parseBuffer(const QString& chunk)
{
    if (chunk.isEmpty())
        return;
    QString text = d->m_lastLinesHead + chunk;
    d->m_lastLinesHead.clear();
    text.remove(u'\n');
    QStringList pieces = text.split(u'\r');
    if (!text.endsWith(u'\r'))
        d->m_lastLinesHead = pieces.takeLast();
    for (QString piece : pieces) {
        qsizetype skip = 0;
        while (piece.size() - skip > 1 && piece.at(skip).unicode() <= 32)
            ++skip;
        piece = piece.mid(skip);
        if (!piece.isEmpty())
            post(piece);
    }
}

void SerialIOEngine::post(const QString& line)
{
    const QString response = line == QLatin1String("OK") ? QStringLiteral("ok")
        : line == QLatin1String("ERROR")                 ? QStringLiteral("error")
                                                         : line;
    const QVariantMap info{{QString::fromLatin1(kSerialIOEngineResponseKey), response}};
    const QString name = QString::fromLatin1(kSerialIOEngineDataNotification);
    Q_EMIT notification(name, info);
    Q_EMIT SerialIOEngineNotificationCenter::defaultCenter().posted(name, this, info);
}
