/*
 * Opens a modem's serial port under a lock, writes command text to it in pieces and collects the
 * reply for a delegate. Opening is driven by m_openTimer: claim the lock, open the node, retry,
 * then report the outcome through the event loop. Reading goes chunk by chunk: the reader is
 * switched on after the last piece is written, off when data arrives, and on again when the
 * delegate calls goOnReading. A reply longer than m_replyLimit is cut to whole lines plus its
 * closing result line.
 */
#include "smskit/SXRPCCardCommDevice.h"

#include "smskit/atreplies.h"
#include "smskit/smslog.h"

#include <QApplication>
#include <QMainWindow>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace smskit {

namespace serial = corvilo::serial;

namespace {

constexpr corvilo::Millis kLockAskInterval{100};
constexpr int kLockAsks = 20;  // asks after the first one: 2.0 s in all
constexpr corvilo::Millis kOpenRetryPause{100};
constexpr int kOpenPauses = 10;
// Repeats after the first pass, so four passes at most. A pass pauses up to 2.0 s for the lock and
// 1.0 s for the node, which bounds the pauses of one opening at 12 s.
constexpr int kRepeatedPasses = 3;
constexpr int kPieceLength = 100;
constexpr corvilo::Millis kPiecePause{1000};
constexpr qsizetype kDroppedKept = 256;  // enough for any result code line
const QString kCrLf = QStringLiteral("\r\n");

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
    // A provider that is set has the last word, even when it returns null; the search below is not
    // tried then.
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
    // One timer serves both waits of the opening; m_lockHeld tells which step is to be repeated.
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
    // The will-close callback is left out on destruction; close() is the way that calls it.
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
    // A second call during an opening would set the retry counters back under the running timer.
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
    // Asked without waiting, every 100 ms for 2.0 s: the main thread never blocks.
    serial::Holder busy;
    m_claim = serial::PortLock::tryClaim(m_fullPath, m_owner, &busy);
    if (m_claim) {
        m_lockHeld = true;
        m_refusal.clear();
        smsLog(QStringLiteral("acquired the port lock for SMS Task"));
        tryOpen();
        return;
    }
    m_refusal = busy.text();
    // Compared before it is raised, so the lock is asked for 21 times, at 0, 100, ... 2000 ms. A
    // lock that stays taken ends the whole opening, whatever passes are left.
    if (m_lockAsks++ < kLockAsks) {
        m_openTimer->start(kLockAskInterval, false);
        return;
    }
    smsLog(QStringLiteral("acquire the port lock failed for SMS Task: %1").arg(m_refusal));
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
    // Ten pauses make eleven tries in one pass, all under the same lock claim.
    if (m_retryOpenFile < kOpenPauses) {
        ++m_retryOpenFile;
        m_openTimer->start(kOpenRetryPause, false);
        return;
    }
    m_kit.setMainWindow(applicationMainWindow());
    // After the last pass the lock is still held; it is given back when the device is closed or
    // destroyed.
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
    serial::LineSettings settings;
    settings.bitsPerSecond = 115200;
    int error = 0;
    serial::Holder busy;
    m_port = serial::Port::open(m_claim, settings, &error, &busy);
    if (!m_port) {
        if (error == EBUSY)
            m_refusal = busy.text();
        return false;
    }
    m_goneReported = false;
    // The reader works on *m_port and must be destroyed before it. It starts switched off, so
    // nothing is read until a command has been written.
    m_reader = std::make_unique<serial::PortReader>(*m_port);
    m_reader->setEnabled(false);
    QObject::connect(m_reader.get(), &serial::PortReader::readable, &m_context, [this] { readAvailable(); });
    QObject::connect(m_reader.get(), &serial::PortReader::gone, &m_context, [this] { portGone(); });
    return true;
}

void SXRPCCardCommDevice::releaseLock()
{
    if (!m_lockHeld)
        return;
    m_lockHeld = false;
    m_claim.release();
    smsLog(QStringLiteral("Unlocked the port lock for SMS Task."));
}

void SXRPCCardCommDevice::reportOpen(bool ok)
{
    m_opening = false;
    // Queued, so the delegate is not called from inside openConnection, and m_delegate is looked
    // up on delivery. With m_context as receiver, Qt drops the call if the device is destroyed
    // first.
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
    m_goneReported = false;  // each command hears of a gone port once
    clearBuffer();
    // A pause left over from the former command would otherwise fire and send the next piece of
    // the new text too early.
    m_pieceTimer->stop();
    // Nothing is reported here; the caller's own time-out has to end the command.
    if (!m_port)
        return;
    m_pending = text;
    m_pendingPos = 0;
    writeNextPiece();
}

void SXRPCCardCommDevice::writeNextPiece()
{
    if (!m_port)
        return;
    // Example with 250 characters: 100 go out and 150 remain, so the timer pauses; the next 100
    // leave 50, which follow at once; then nothing remains and reading starts.
    const QString piece = m_pending.mid(m_pendingPos, kPieceLength);
    m_pendingPos += piece.size();
    if (!writeAll(piece.toUtf8())) {
        smsLog(QStringLiteral("exception: %1").arg(QString::fromLocal8Bit(std::strerror(m_port->lastError()))));
        if (m_port->isGone()) {
            m_pending.clear();
            // Reported from the event loop, not from inside the caller's send.
            QMetaObject::invokeMethod(&m_context, [this] { portGone(); }, Qt::QueuedConnection);
            return;
        }
    }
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
    // At most 100 characters are left here, so this call writes the last piece and does not nest
    // further.
    writeNextPiece();
}

bool SXRPCCardCommDevice::writeAll(const QByteArray& bytes)
{
    // The output queue is full only briefly with pieces of 100: a short wait for room.
    return m_port->write(bytes, std::chrono::milliseconds(200)) == serial::WriteResult::Written;
}

void SXRPCCardCommDevice::sendDataCommand(const QByteArray&)
{
    // This port carries text only.
}

// ---- reading ----

void SXRPCCardCommDevice::startRead()
{
    if (m_reader)
        m_reader->setEnabled(true);
}

void SXRPCCardCommDevice::goOnReading()
{
    startRead();
}

void SXRPCCardCommDevice::clearBufferAndGoOnReading()
{
    clearBuffer();
    startRead();
}

void SXRPCCardCommDevice::readAvailable()
{
    if (!m_reader)
        return;
    // Off until this chunk has been dealt with; the delegate decides through goOnReading whether
    // more is wanted.
    m_reader->setEnabled(false);
    QByteArray data;
    const serial::ReadResult r = m_port->read(data);
    if (m_discardAll || r == serial::ReadResult::Gone)
        return;  // a hang-up comes as portGone
    if (data.isEmpty()) {
        startRead();  // woken without data
        return;
    }
    const QString text = QString::fromLatin1(data);
    smsLog(QStringLiteral("SXRPCCardCommDevice: Buffer filled with %1").arg(text));
    // False means that the reply was cut and its end has not been seen yet: read on without waking
    // the delegate.
    if (!appendToBuffer(text)) {
        startRead();
        return;
    }
    if (m_delegate)
        m_delegate->sxrGeneralCommDeviceBufferFilled(text);
}

bool SXRPCCardCommDevice::appendToBuffer(const QString& text)
{
    // Returns true when the delegate should look at the buffer. Within the limit that is after
    // each chunk, afterwards when a line that can end the reply has come.
    if (!m_cut && m_buffer.size() + text.size() <= m_replyLimit) {
        m_buffer += text;
        return true;
    }
    if (!m_cut) {
        // Kept up to the last line end within the limit; a line cut in two would be misread.
        m_buffer += text;
        // The search starts at limit - 2 so that the line end itself still fits. With a limit of
        // 10 and three lines AB, CD, EFGH, the second line end is found at 6 and 8 characters are
        // kept.
        const qsizetype end = m_replyLimit >= 2 ? m_buffer.lastIndexOf(kCrLf, m_replyLimit - 2) : -1;
        m_keptLength = end < 0 ? 0 : end + 2;
        m_dropped = m_buffer.mid(m_keptLength).right(kDroppedKept);
        m_buffer.truncate(m_keptLength);
        m_cut = true;
        smsLog(QStringLiteral("SXRPCCardCommDevice: the reply is longer than %1 characters; it is cut at %2")
                   .arg(m_replyLimit)
                   .arg(m_keptLength));
    } else {
        m_dropped = (m_dropped + text).right(kDroppedKept);
    }
    // Only the line that ends the reply goes on, after the kept part.
    const qsizetype last = m_dropped.lastIndexOf(kCrLf, m_dropped.endsWith(kCrLf) ? m_dropped.size() - 3 : -1);
    QString tail = kCrLf + (last < 0 ? m_dropped : m_dropped.mid(last + 2));
    if (last < 0 && m_dropped.size() >= kDroppedKept)
        return false;  // the start of the line is gone: no result code
    // Checked on a copy, because validateReply takes its argument by reference and may change it.
    QString probe = tail;
    if (validateReply(probe) == ReplyCheck::Incomplete)
        return false;
    // Removes a tail added by an earlier chunk, so that the kept part is followed by one closing
    // line at most.
    m_buffer.truncate(m_keptLength);
    m_buffer += tail;
    return true;
}

void SXRPCCardCommDevice::clearBuffer()
{
    m_buffer.clear();
    m_cut = false;
    m_keptLength = 0;
    m_dropped.clear();
}

void SXRPCCardCommDevice::setBuffer(const QString& buffer)
{
    m_buffer = buffer;
    // The delegate may hand back a shorter text; the kept length must not point past its end.
    m_keptLength = std::min(m_keptLength, buffer.size());
}

bool SXRPCCardCommDevice::reset()
{
    clearBuffer();
    // Holds until the next sendCommand: data still arriving is thrown away, and a port that goes
    // is not reported.
    m_discardAll = true;
    return true;
}

// ---- closing ----

void SXRPCCardCommDevice::close()
{
    closeNode(true);
}

// The device has left: the port closed its descriptor; the delegate hears it once.
void SXRPCCardCommDevice::portGone()
{
    if (m_goneReported || !m_port || m_discardAll || !m_delegate)
        return;  // without a command under way, the next one hears it
    m_goneReported = true;
    smsLog(QStringLiteral("the port has gone"));
    m_delegate->sxrGeneralCommDeviceConnectionError();
}

void SXRPCCardCommDevice::closeNode(bool tellWillClose)
{
    m_openTimer->stop();
    m_pieceTimer->stop();
    m_opening = false;
    m_pending.clear();
    if (m_port) {
        // The order matters: the reader goes before the port it works on, the callback gets the
        // descriptor before the port is destroyed, and the lock is released last, when the node is
        // no longer in use here.
        m_reader.reset();
        if (tellWillClose && m_willClose)
            m_willClose->smsKitWillCloseChannel(m_port->descriptor());
        m_port.reset();
    }
    releaseLock();
}

// ---- kit status texts ----

void SXRPCCardCommDevice::setGroundInitState(int event)
{
    // The old value is saved first, because initStateText goes by the change from one state to the
    // other.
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
    // Moves the change into the event loop of m_context's thread, whichever thread the caller is
    // in.
    QMetaObject::invokeMethod(&m_context, [this, event] { setGroundInitState(event); }, Qt::QueuedConnection);
}

void gsmOperationListener(qxgsm::QXGsmStatusEvents event, void* context, const QVariantList&)
{
    smsLog(QStringLiteral("SXRPCCardCommDevice: GroundStatus: %1").arg(int(event)));
    // The context must be the SXRPCCardCommDevice itself or null; the cast cannot check it.
    if (auto* port = static_cast<SXRPCCardCommDevice*>(context))
        port->setGroundInitStateMain(int(event));
}

}  // namespace smskit
