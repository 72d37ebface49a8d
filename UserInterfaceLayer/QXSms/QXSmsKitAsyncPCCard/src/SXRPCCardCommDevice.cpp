#include "smskit/SXRPCCardCommDevice.h"

#include "smskit/atreplies.h"
#include "smskit/smslog.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace smskit {

namespace {

constexpr corvilo::Millis kLockAskInterval{100};
constexpr int kLockAsks = 20;  // asks after the first one: 2.0 s in all
constexpr corvilo::Millis kOpenRetryPause{100};
constexpr int kOpenPauses = 10;
constexpr int kRepeatedPasses = 3;
constexpr int kPieceLength = 100;
constexpr corvilo::Millis kPiecePause{1000};

std::function<QWidget*()>& mainWindowProvider()
{
    static std::function<QWidget*()> provider;
    return provider;
}

}  // namespace

void setMainWindowProvider(std::function<QWidget*()> provider)
{
    mainWindowProvider() = std::move(provider);
}

QWidget* applicationMainWindow()
{
    if (mainWindowProvider())
        return mainWindowProvider()();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w))
            return w;
    }
    return nullptr;
}

SXRPCCardCommDevice::SXRPCCardCommDevice(const QString& fullPath, qxgsm::QXGsmKit& kit, corvilo::Clock& clock)
    : m_kit(kit),
      m_clock(clock),
      m_filename(lockNameForPath(fullPath)),
      m_fullPath(fullPath),
      m_openTimer(clock.createTimer()),
      m_pieceTimer(clock.createTimer())
{
    m_openTimer->setCallback([this] {
        if (m_lockHeld)
            tryOpen();
        else
            askLock();
    });
    m_pieceTimer->setCallback([this] { writeNextPiece(); });
}

SXRPCCardCommDevice::~SXRPCCardCommDevice()
{
    closeNode(false);
}

std::optional<QString> SXRPCCardCommDevice::initString() const
{
    const DeviceFamily* f = deviceFamily(m_family);
    if (f && f->initString)
        return QString::fromLatin1(f->initString);
    return std::nullopt;
}

// ---- opening ----

void SXRPCCardCommDevice::openConnection()
{
    if (m_initOk) {
        smsLog(QStringLiteral("TEMP TEST OHNE INIT _initOk Found !!!!!"));
        return;
    }
    if (m_opening)
        return;
    m_opening = true;
    m_retryOpenCom = 0;
    startPass();
}

void SXRPCCardCommDevice::startPass()
{
    m_retryOpenFile = 0;
    m_lockAsks = 0;
    askLock();
}

void SXRPCCardCommDevice::askLock()
{
    // The kit is asked without waiting, every 100 ms for 2.0 s: the main thread never blocks.
    if (m_kit.acquireExternalDeviceLockWithTimeout(m_filename, 0.0)) {
        m_lockHeld = true;
        smsLog(QStringLiteral("acquired ExternalDeviceLock for SMS Task"));
        tryOpen();
        return;
    }
    if (m_lockAsks++ < kLockAsks) {
        m_openTimer->start(kLockAskInterval, false);
        return;
    }
    smsLog(QStringLiteral("acquire ExternalDeviceLock failed for SMS Task"));
    reportOpen(false);
}

void SXRPCCardCommDevice::tryOpen()
{
    if (openNode()) {
        m_initOk = true;
        m_kit.setMainWindow(applicationMainWindow());
        reportOpen(true);
        return;
    }
    if (m_retryOpenFile < kOpenPauses) {
        ++m_retryOpenFile;
        m_openTimer->start(kOpenRetryPause, false);
        return;
    }
    m_kit.setMainWindow(applicationMainWindow());
    if (m_retryOpenCom >= kRepeatedPasses) {
        reportOpen(false);
        return;
    }
    smsLog(QStringLiteral("sxrGeneralCommDeviceOpenFailed silent!!!"));
    ++m_retryOpenCom;
    // The next pass asks for the lock again; give back this pass's hold so that one close
    // releases the lock for good.
    releaseLock();
    startPass();
}

bool SXRPCCardCommDevice::openNode()
{
    const QByteArray path = QFile::encodeName(m_fullPath);
    if (path.isEmpty())
        return false;
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(fd, &m_oldOptions) != 0) {
        ::close(fd);
        return false;
    }
    m_newOptions = m_oldOptions;
    ::cfmakeraw(&m_newOptions);
    m_newOptions.c_cflag |= CLOCAL | CREAD;
    m_newOptions.c_cc[VMIN] = 0;
    m_newOptions.c_cc[VTIME] = 0;
    ::cfsetispeed(&m_newOptions, B115200);
    ::cfsetospeed(&m_newOptions, B115200);
    if (::tcsetattr(fd, TCSANOW, &m_newOptions) != 0) {
        ::tcsetattr(fd, TCSANOW, &m_oldOptions);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { readAvailable(); });
    return true;
}

void SXRPCCardCommDevice::releaseLock()
{
    if (!m_lockHeld)
        return;
    m_lockHeld = false;
    if (m_kit.unlockExternalDeviceLock(m_filename))
        smsLog(QStringLiteral("Unlocked ExternalDeviceLock for SMS Task."));
}

void SXRPCCardCommDevice::reportOpen(bool ok)
{
    m_opening = false;
    QMetaObject::invokeMethod(
        &m_context,
        [this, ok] {
            if (!m_delegate)
                return;
            if (ok)
                m_delegate->sxrGeneralCommDeviceOpenSuccessful();
            else
                m_delegate->sxrGeneralCommDeviceOpenFailed();
        },
        Qt::QueuedConnection);
}

// ---- writing ----

void SXRPCCardCommDevice::sendCommand(const QString& text)
{
    smsLog(QStringLiteral("SXRPCCardCommDevice - sendString: %1").arg(text));
    m_discardAll = false;
    m_buffer.clear();
    m_pieceTimer->stop();
    if (m_fd < 0)
        return;
    m_pending = text;
    m_pendingPos = 0;
    writeNextPiece();
}

void SXRPCCardCommDevice::writeNextPiece()
{
    if (m_fd < 0)
        return;
    const QString piece = m_pending.mid(m_pendingPos, kPieceLength);
    m_pendingPos += piece.size();
    if (!writeAll(piece.toUtf8()))
        smsLog(QStringLiteral("exception: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const qsizetype remaining = m_pending.size() - m_pendingPos;
    if (remaining <= 0) {
        m_pending.clear();
        startRead();
        return;
    }
    if (remaining > kPieceLength) {
        // Lets the device's input buffer drain; the rest of the event loop runs meanwhile.
        smsLog(QStringLiteral("tick"));
        m_pieceTimer->start(kPiecePause, false);
        return;
    }
    writeNextPiece();
}

bool SXRPCCardCommDevice::writeAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The output queue is full (not with pieces of 100): a short wait for room.
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) > 0 && (p.revents & POLLOUT))
                continue;
        }
        return false;
    }
    return true;
}

void SXRPCCardCommDevice::sendDataCommand(const QByteArray&)
{
    // This port carries text only.
}

// ---- reading ----

void SXRPCCardCommDevice::startRead()
{
    if (m_notifier)
        m_notifier->setEnabled(true);
}

void SXRPCCardCommDevice::goOnReading()
{
    startRead();
}

void SXRPCCardCommDevice::clearBufferAndGoOnReading()
{
    m_buffer.clear();
    startRead();
}

void SXRPCCardCommDevice::readAvailable()
{
    if (!m_notifier)
        return;
    m_notifier->setEnabled(false);
    QByteArray data;
    bool failed = false;
    bool gone = false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            data.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        failed = true;
        // A hang-up: the device has left, and its node with it.
        gone = n == 0 || errno == EIO || errno == ENXIO || errno == ENODEV;
        break;
    }
    if (m_discardAll)
        return;
    if (data.isEmpty() && !failed) {
        startRead();  // woken without data
        return;
    }
    if (data.isEmpty()) {
        if (m_delegate && gone)
            m_delegate->sxrGeneralCommDeviceConnectionError();
        else if (m_delegate)
            m_delegate->sxrGeneralCommDeviceCommandError();
        return;
    }
    const QString text = QString::fromLatin1(data);
    smsLog(QStringLiteral("SXRPCCardCommDevice: Buffer filled with %1").arg(text));
    m_buffer += text;
    if (m_delegate)
        m_delegate->sxrGeneralCommDeviceBufferFilled(text);
}

bool SXRPCCardCommDevice::reset()
{
    m_buffer.clear();
    m_discardAll = true;
    return true;
}

// ---- closing ----

void SXRPCCardCommDevice::close()
{
    closeNode(true);
}

void SXRPCCardCommDevice::closeNode(bool tellWillClose)
{
    m_openTimer->stop();
    m_pieceTimer->stop();
    m_opening = false;
    m_pending.clear();
    if (m_fd >= 0) {
        m_notifier.reset();
        if (tellWillClose && m_willClose)
            m_willClose->smsKitWillCloseChannel(m_fd);
        ::tcsetattr(m_fd, TCSANOW, &m_oldOptions);
        ::close(m_fd);
        m_fd = -1;
    }
    releaseLock();
}

// ---- kit status texts ----

void SXRPCCardCommDevice::setGroundInitState(int event)
{
    m_previousGroundInitState = m_groundInitState;
    m_groundInitState = event;
    const std::optional<QString> text = initStateText(event, m_previousGroundInitState, &m_stateChangeCounter);
    if (!text)
        return;
    QMetaObject::invokeMethod(
        &m_context,
        [this, t = *text] {
            if (m_delegate)
                m_delegate->sxrGeneralCommDeviceInitStateString(t);
        },
        Qt::QueuedConnection);
}

void SXRPCCardCommDevice::setGroundInitStateMain(int event)
{
    QMetaObject::invokeMethod(&m_context, [this, event] { setGroundInitState(event); }, Qt::QueuedConnection);
}

void gsmOperationListener(qxgsm::QXGsmStatusEvents event, void* context, const QVariantList&)
{
    smsLog(QStringLiteral("SXRPCCardCommDevice: GroundStatus: %1").arg(int(event)));
    if (auto* port = static_cast<SXRPCCardCommDevice*>(context))
        port->setGroundInitStateMain(int(event));
}

}  // namespace smskit
