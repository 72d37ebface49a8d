/*
 * Reads a GPS serial port on its own thread and publishes the decoded values once a second. A
 * start notification leads through the gate to start(), which creates parser, timer and reader
 * thread; readLoop opens the port, feeds the parser and reopens the port after it disappears. The
 * timer copies the parser's values under m_parserLock and posts them. A stop only sets a flag and
 * wakes the reader, which then closes the port and hands the remaining cleanup to the gate.
 */
#include "qxgps/QXGPSDataProvider.h"

#include "qxgps/QXGpsNotifications.h"

#include <QDateTime>
#include <QDebug>
#include <QTimeZone>

#include <algorithm>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

QXGPSDataProvider* gpsDataProvider = nullptr;

namespace {

constexpr int kReadSize = 255;
constexpr int kWaitMs = 500;
constexpr int kPassSleepMs = 100;
constexpr corvilo::Millis kUpdateInterval{1000};

QString satelliteColumn(const CNMEAParser& p, int16_t CNPSatInfo::*member)
{
    // The number comes from the receiver and may be negative or larger than the table, so it is
    // limited before it is used as an index.
    const int count = std::clamp<int>(p.m_wGSVTotalNumSatsInView, 0, CNMEAParser::kMaxSatellites);
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::number(p.m_GSVSatInfo[i].*member) + u'\t';
    return text;
}

// The receiver's UTC date and time shown in the machine's time zone, as
// "2008-03-14 15:09:26 +0100"; empty when the fields make no valid date.
QString localDateText(const CNMEAParser& p)
{
    const QDate date(p.m_wRMCYear, p.m_btRMCMonth, p.m_btRMCDay);
    const QTime time(p.m_btRMCHour, p.m_btRMCMinute, p.m_btRMCSecond);
    if (!date.isValid() || !time.isValid())
        return {};
    const QDateTime local = QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is printed separately, so the split works on the absolute value: an offset of
    // -12600 seconds is 210 minutes and prints as "-0330".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
           + QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace

QXGPSDataProvider::QXGPSDataProvider(std::shared_ptr<const QXGpsPortSource> ports, corvilo::Clock& clock,
                                     QXNotificationCenter& center, QXMainThreadGate& gate)
    : m_ports(std::move(ports)), m_clock(clock), m_center(center), m_gate(gate)
{
    if (!m_ports)
        m_ports = std::make_shared<QXConfiguredGpsPorts>();
    // Signals the reader to wake early. If this fails, poll ignores the negative descriptor and
    // the pause in readLoop simply runs its full length.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_center.addObserver(this, QXGPSStop, nullptr, [this](const QXNotification& n) { stopGPSNotification(n); });
    m_center.addObserver(this, QXGPSStart, nullptr, [this](const QXNotification& n) { startGPSNotification(n); });
}

QXGPSDataProvider::~QXGPSDataProvider()
{
    // Shutdown of the gate comes before the join because the reader's last act is a call through
    // it. The parser and the descriptor are let go only after the join, since the reader uses
    // both.
    m_gate.beginShutdown();
    m_center.removeObserver(this);
    m_stopRequested = true;
    wakeReader();
    if (m_readerThread && m_readerThread->joinable())
        m_readerThread->join();
    m_readerThread.reset();
    joinFinishedReader();
    uninit();
    m_running = false;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

QString QXGPSDataProvider::getGPSPortname() const
{
    // The first port in the list whose device file is readable wins; an empty result means there
    // is none.
    for (const QString& name : m_ports->gpsPortNames()) {
        const QString path = gpsPortDevicePath(name);
        if (!path.isEmpty() && ::access(path.toLocal8Bit().constData(), R_OK) == 0)
            return name;
    }
    return {};
}

bool QXGPSDataProvider::hasGPS() const
{
    return !getGPSPortname().isEmpty();
}

void QXGPSDataProvider::startGPSNotification(const QXNotification&)
{
    m_gate.perform(this, [this] { start(); }, false);
}

void QXGPSDataProvider::stopGPSNotification(const QXNotification&)
{
    // The flag is set before the wake-up, or the reader could wake, find no request and go on
    // waiting.
    m_stopRequested = true;
    wakeReader();
}

void QXGPSDataProvider::start()
{
    if (m_running)
        return;
    joinFinishedReader();
    if (!m_NMEAParser) {
        // The parser must exist before the reader thread starts, because readLoop uses it without
        // a check.
        m_NMEAParser = std::make_unique<CNMEAParser>(&m_center);
        m_NMEAParser->setValuesLock(&m_parserLock);
    }
    if (!m_updateTimer) {
        m_updateTimer = m_clock.createTimer();
        m_updateTimer->setCallback([this] { onUpdateTimer(); });
        m_updateTimer->start(kUpdateInterval, true);
    }
    // m_running is set by the new thread itself, so a second start() may come before that; this
    // test keeps it from launching another reader.
    if (!m_readerThread) {
        m_stopRequested = false;
        // A wake-up left from an earlier stop would keep the descriptor readable and make the new
        // reader loop without pausing. The descriptor is non-blocking, so the read fails once it
        // is drained and ends the loop.
        uint64_t drained;
        while (m_wakeFd >= 0 && ::read(m_wakeFd, &drained, sizeof drained) > 0) {
        }
        // If the thread cannot be created, m_readerThread stays null and a later start() tries
        // again.
        try {
            m_readerThread = std::make_unique<std::thread>(startReaderThread, this);
            ++m_threadsStarted;
        } catch (const std::system_error& e) {
            qWarning("QXGPSDataProvider.start: no reader thread: %s", e.what());
        }
    }
}

void QXGPSDataProvider::onUpdateTimer()
{
    if (!m_NMEAParser)
        return;
    // The port lookup touches the file system and the post runs observers, so both stay outside
    // the lock that the reader needs for every sentence.
    const QString port = getGPSPortname();
    QVariantMap values;
    {
        std::lock_guard lock(m_parserLock);
        values = updateDictionary(*m_NMEAParser, port);
    }
    m_center.post(QXGPSData, this, values);
}

// The caller must hold m_parserLock while the reader is running, since the reader changes the
// values of p.
QVariantMap QXGPSDataProvider::updateDictionary(const CNMEAParser& p, const QString& port)
{
    QVariantMap d;
    d.insert(QStringLiteral("Port"), port);
    d.insert(QStringLiteral("CommandCounnt"), p.m_dwCommandCount);
    d.insert(QStringLiteral("GGALatitude"), p.m_dGGALatitude);
    d.insert(QStringLiteral("GGALongitude"), p.m_dGGALongitude);
    d.insert(QStringLiteral("GGAAltitude"), p.m_dGGAAltitude);
    d.insert(QStringLiteral("GGAGPSQuality"), QString::number(p.m_btGGAGPSQuality));
    d.insert(QStringLiteral("GSA_MODE"), p.m_btGSAMode == 'A'   ? QStringLiteral("(Automatic)")
                                         : p.m_btGSAMode == 'M' ? QStringLiteral("(Manual)")
                                                                : QStringLiteral("(?)"));
    QString fix;
    switch (p.m_btGSAFixMode) {
    case 1: fix = QStringLiteral("Fix not available"); break;
    case 2: fix = QStringLiteral("2D Fix"); break;
    case 3: fix = QStringLiteral("3D Fix"); break;
    default: fix = QStringLiteral("Unknown"); break;
    }
    d.insert(QStringLiteral("GSA_FIX_MODE"), fix);
    d.insert(QStringLiteral("SAVDOP"), p.m_dGSAVDOP);
    d.insert(QStringLiteral("GSAHDOP"), p.m_dGSAHDOP);
    d.insert(QStringLiteral("GSAPDOP"), p.m_dGSAPDOP);
    QString used;
    // Unused slots print as "00", so the text has twelve groups at all times.
    for (int i = 0; i < 12; ++i)
        used += QString::asprintf("%02d ", p.m_wGSASatsInSolution[i]);
    d.insert(QStringLiteral("SATS_USED_IN_SOL"), used);
    d.insert(QStringLiteral("GSV_PRN"), satelliteColumn(p, &CNPSatInfo::m_wPRN));
    d.insert(QStringLiteral("GSV_SNR"), satelliteColumn(p, &CNPSatInfo::m_wSignalQuality));
    d.insert(QStringLiteral("GSV_AZ"), satelliteColumn(p, &CNPSatInfo::m_wAzimuth));
    d.insert(QStringLiteral("GSV_ELV"), satelliteColumn(p, &CNPSatInfo::m_wElevation));
    d.insert(QStringLiteral("RMCGroundSpeed"), p.m_dRMCGroundSpeed);
    d.insert(QStringLiteral("Status"), QString(QChar::fromLatin1(static_cast<char>(p.m_btRMCDataValid))));
    if (p.m_btRMCDataValid != 'V') {
        const QString when = localDateText(p);
        if (!when.isEmpty()) {
            d.insert(QStringLiteral("GPSDate"), when);
            d.insert(QStringLiteral("GPSTime"), when);
        }
    }
    return d;
}

std::unique_ptr<corvilo::serial::Port> QXGPSDataProvider::openPort(const QString& name,
                                                                   corvilo::serial::PortOwner& owner,
                                                                   corvilo::serial::PortClaim& claim,
                                                                   QString* refusal) const
{
    namespace serial = corvilo::serial;
    const QString path = gpsPortDevicePath(name);
    if (path.isEmpty())
        return nullptr;
    serial::Holder busy;
    // A claim still held from an earlier call is reused.
    if (!claim)
        claim = serial::PortLock::tryClaim(path, owner, &busy);
    std::unique_ptr<serial::Port> port;
    int error = 0;
    if (claim) {
        // Raw, CLOCAL, its speed kept; read only.
        serial::LineSettings settings;
        settings.readOnly = true;
        port = serial::Port::open(claim, settings, &error, &busy);
    }
    if (!port) {
        // Given back on failure, so that others can use the port between the attempts.
        claim.release();
        const QString why = busy.tty.isEmpty() ? QString() : busy.text();
        // The reader retries on each pass, so a reason is logged only when it differs from the
        // last one. The caller keeps that text in refusal, which must not be null.
        if (!why.isEmpty() && why != *refusal)
            qInfo("QXGPSDataProvider.openPort: %s", qPrintable(why));
        *refusal = why;
    }
    return port;
}

void QXGPSDataProvider::wakeReader()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void startReaderThread(QXGPSDataProvider* provider)
{
    provider->readLoop();
}

void QXGPSDataProvider::readLoop()
{
    namespace serial = corvilo::serial;
    m_running = true;
    serial::PortOwner owner(QStringLiteral("GPS reader"));
    serial::PortClaim claim;
    std::unique_ptr<serial::Port> port;
    QString refusal;
    while (!m_stopRequested) {
        if (!port) {
            const QString name = getGPSPortname();
            if (!name.isEmpty())
                port = openPort(name, owner, claim, &refusal);
        }
        if (port) {
            // Waits for data for up to half a second; the wake descriptor is passed along so that
            // a stop need not wait that long.
            if (port->waitReadable(std::chrono::milliseconds(kWaitMs), m_wakeFd) == serial::Wait::Readable) {
                QByteArray bytes;
                if (port->read(bytes) == serial::ReadResult::Data) {
                    // Passes the data on in slices: 600 bytes become 255, 255 and 90. m_parserLock
                    // must not be held here, because the parser takes it for each sentence.
                    for (qsizetype at = 0; at < bytes.size(); at += kReadSize)
                        m_NMEAParser->ParseBuffer(reinterpret_cast<const uint8_t*>(bytes.constData()) + at,
                                                  static_cast<size_t>(std::min<qsizetype>(kReadSize, bytes.size() - at)));
                }
            }
            if (port->isGone()) {
                // Unplugged: the next passes open it again once it is back.
                qInfo("QXGPSDataProvider.readLoop: the GPS port has gone");
                port.reset();
                claim.release();
            }
        }
        // The pause between passes; a stop request cuts it short.
        pollfd wake{m_wakeFd, POLLIN, 0};
        ::poll(&wake, 1, m_stopRequested ? 0 : kPassSleepMs);
    }
    port.reset();  // the settings found at open come back
    // Follows the closing of the port, so that the claim covers the whole time the device is open.
    claim.release();
    // Takes the same way through the gate as start(), as both change the timer, the parser and the
    // thread members.
    m_gate.perform(
        this,
        [this] {
            uninit();
            m_running = false;
            // Any earlier thread is joined first, since destroying a joinable std::thread ends the
            // program. The current reader may still be inside this perform call, so it is only set
            // aside and joined by the next start() or the destructor.
            joinFinishedReader();
            m_finishedReader = std::move(m_readerThread);
            qInfo("QXGPSDataProvider.readLoop: terminated");
            m_center.post(QXGPSStopped);
        },
        true);
}

// The timer goes before the parser that its callback reads. The reader must have left its loop by
// then.
void QXGPSDataProvider::uninit()
{
    if (m_updateTimer) {
        m_updateTimer->stop();
        m_updateTimer.reset();
    }
    m_NMEAParser.reset();
}

void QXGPSDataProvider::joinFinishedReader()
{
    if (m_finishedReader && m_finishedReader->joinable())
        m_finishedReader->join();
    m_finishedReader.reset();
}

int QXGPSDataProvider::processedSentences()
{
    std::lock_guard<std::mutex> lock(m_parserLock);
    // The count starts again at 0 with each session, as start() creates a new parser after
    // uninit() has dropped the old one.
    return m_NMEAParser ? m_NMEAParser->m_dwCommandCount : 0;
}
