// The data provider against a pseudo-terminal fed with a real receiver log, and against the
// modem simulator's NMEA port.
#include "qxgps/QXGPSDataProvider.h"
#include "qxgps/QXGpsNotifications.h"
#include "testsupport/testdata.h"

#include "corvilo/clock.h"

#include <modemsim/fixture.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Polls the condition while serving the main thread's event queue, so calls that a reader thread
// has queued there can run. The limit is real time, independent of the fake clock. A condition
// that already holds returns true at once, without processing any events.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Compares with the thread the application object lives in, so a QCoreApplication must exist.
bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A pseudo-terminal standing in for the GPS port: the test writes the receiver's bytes to the
// master side at a given rate; the provider reads the slave side.
class Pty {
public:
    // If a step fails, m_slave stays -1 and ok() returns false, so tests check ok() before they
    // use the object. The master is non-blocking, which keeps the feeder from hanging in write
    // when nobody reads; it can then still notice m_stop.
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Held open so that the line stays up while the provider opens and closes it.
        m_slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty()
    {
        // The feeder writes to m_master, so it has to be joined before the descriptors are closed.
        // Closing the master is what hangs up the line for a reader on the slave side.
        stopFeeding();
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return m_slave >= 0; }
    // Gives the terminal a fixed port name under the test's /dev. symlink fails if the path
    // already exists, so an old link has to be removed first.
    bool linkAs(const QString& path) const
    {
        return ::symlink(m_slavePath.toLocal8Bit().constData(), path.toLocal8Bit().constData()) == 0;
    }
    // True once someone has put the line into raw mode with CLOCAL.
    bool isRaw() const
    {
        // Terminal settings belong to the line and not to a descriptor, so the test's own slave
        // descriptor shows what the provider has set.
        termios t{};
        return ::tcgetattr(m_slave, &t) == 0 && !(t.c_lflag & (ICANON | ECHO)) && (t.c_cflag & CLOCAL);
    }
    // Returns at once and writes from a thread that owns its copy of the bytes. A feed still
    // running is stopped first, and whatever it had not yet written is dropped.
    void feed(QByteArray bytes, int bytesPerSecond)
    {
        stopFeeding();
        m_stop = false;
        m_feeder = std::thread([this, bytes = std::move(bytes), bytesPerSecond] {
            // At 4800 bytes per second this is 48 bytes per round, so a 67-byte sentence arrives
            // in two pieces, 48 and 19. Rates below 100 are raised to one byte per round.
            const qsizetype step = std::max(1, bytesPerSecond / 100);  // every 10 ms
            for (qsizetype at = 0; at < bytes.size() && !m_stop;) {
                const ssize_t n = ::write(m_master, bytes.constData() + at,
                                          static_cast<size_t>(std::min(step, bytes.size() - at)));
                // A full terminal buffer makes write fail; the position then stays put and the
                // same bytes are tried again after the pause. A short write advances by what was
                // taken.
                if (n > 0)
                    at += n;
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    // Can be called with no feeder running, as feed and the destructor do. The flag is set before
    // the join, so the thread leaves its loop after the current round.
    void stopFeeding()
    {
        m_stop = true;
        if (m_feeder.joinable())
            m_feeder.join();
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::thread m_feeder;
    std::atomic<bool> m_stop{false};
};

// Plays the GPS window's part: appends each raw line on the main thread while the reader waits,
// and keeps the update dictionaries.
class WindowStandIn : public QObject {
public:
    // The observers capture this, and the first one also keeps a reference to the gate. The tests
    // create the window before the provider, so the provider is destroyed first and cannot post to
    // a window that is gone.
    WindowStandIn(QXNotificationCenter& center, QXMainThreadGate& gate) : m_center(center)
    {
        center.addObserver(this, QXGPSRawData, nullptr, [this, &gate](const QXNotification& n) {
            const QString line = n.userInfo.value(QXGPSRawData).toString();
            // Counted before the hand-over and again after it, so a difference between the two
            // counters shows a line that is still waiting or was not delivered. Both are atomic
            // because this observer runs on the reader's thread.
            ++rawEntered;
            const bool ran = gate.perform(
                this,
                [this, line] {
                    // Runs on the main thread through the gate, which is why lines needs no lock
                    // although the reader thread announces the data.
                    lines.append(line);
                    if (onLine)
                        onLine(line);
                },
                true);
            if (ran)
                ++rawDelivered;
        });
        center.addObserver(this, QXGPSData, nullptr, [this](const QXNotification& n) {
            // Checked at each call and kept in one flag, so a single notification from the wrong
            // thread fails the final check of a test.
            allOnMainThread = allOnMainThread && onMainThread();
            snapshots.push_back(n.userInfo);
        });
        center.addObserver(this, QXGPSStopped, nullptr, [this](const QXNotification&) {
            allOnMainThread = allOnMainThread && onMainThread();
            ++stopped;
        });
    }
    ~WindowStandIn() override { m_center.removeObserver(this); }

    QStringList lines;
    std::vector<QVariantMap> snapshots;
    int stopped = 0;
    bool allOnMainThread = true;
    std::atomic<int> rawEntered{0};
    std::atomic<int> rawDelivered{0};
    std::function<void(const QString&)> onLine;

private:
    QXNotificationCenter& m_center;
};

// Gives each test its own root directory, clock, notification centre and gate. The provider looks
// for ports below CORVILO_ROOT, so a file or link in the temporary dev directory stands for a
// device.
class GpsProvider : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        qputenv("CORVILO_ROOT", m_root.path().toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/dev")));
    }
    // Unset so that later tests in the process do not inherit a root directory that has been
    // deleted.
    void TearDown() override { qunsetenv("CORVILO_ROOT"); }

    QString devPath(const QString& name) const { return m_root.path() + QStringLiteral("/dev/") + name; }
    void touch(const QString& name) const
    {
        QFile f(devPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The provider shares the fixture's clock, centre and gate, so a test can drive its timer by
    // advancing m_clock and reach it by posting to m_center.
    std::unique_ptr<QXGPSDataProvider> makeProvider(const QStringList& ports)
    {
        return std::make_unique<QXGPSDataProvider>(std::make_shared<QXConfiguredGpsPorts>(ports), m_clock, m_center,
                                                   m_gate);
    }
    void stopAndWait(QXGPSDataProvider& provider, WindowStandIn& window)
    {
        // Compares with the earlier count because a test may stop the provider more than once. The
        // wait has to serve events, since the stop completes through the main thread. A failed
        // assertion here leaves this helper, not the calling test.
        const int before = window.stopped;
        m_center.post(QXGPSStop, &window);
        ASSERT_TRUE(waitUntil([&] { return window.stopped > before; }));
        EXPECT_FALSE(provider.isRunning());
    }

    QTemporaryDir m_root;
    corvilo::FakeClock m_clock;
    QXNotificationCenter m_center;
    QXMainThreadGate m_gate;
};

TEST_F(GpsProvider, ChoosesTheFirstReadablePort)
{
    struct Row {
        QStringList present;
        QString expected;
    };
    // The first name ends in a space, which must reach the file system unchanged.
    const QStringList configured = {QStringLiteral("TR640G GPS "), QStringLiteral("Halvik-GPS")};
    const std::vector<Row> rows = {
        {{}, QString()},
        {{QStringLiteral("Halvik-GPS")}, QStringLiteral("Halvik-GPS")},
        {{QStringLiteral("Halvik-GPS"), QStringLiteral("TR640G GPS ")}, QStringLiteral("TR640G GPS ")},
    };
    for (const Row& row : rows) {
        // Clears what the previous row created, so each row starts with neither port present.
        for (const QString& name : configured)
            QFile::remove(devPath(name));
        for (const QString& name : row.present)
            touch(name);
        auto provider = makeProvider(configured);
        EXPECT_EQ(provider->getGPSPortname(), row.expected) << row.present.join(u'|').toStdString();
        EXPECT_EQ(provider->hasGPS(), !row.expected.isEmpty());
    }
    // Names that would leave /dev are never tried.
    touch(QStringLiteral("x"));
    // The file x exists and this path would lead to it, so the empty result comes from the form of
    // the name and not from a missing file.
    EXPECT_TRUE(gpsPortDevicePath(QStringLiteral("../dev/x")).isEmpty());
    EXPECT_TRUE(gpsPortDevicePath(QStringLiteral("/dev/x")).isEmpty());
    // A subdirectory is allowed, and the path is returned although no such file exists here: the
    // function builds the path without looking for the port.
    EXPECT_EQ(gpsPortDevicePath(QStringLiteral("pts/3")), devPath(QStringLiteral("pts/3")));
}

TEST_F(GpsProvider, UpdateDictionaryFromDecodedValues)
{
    CNMEAParser parser;
    auto feed = [&](const char* text) {
        parser.ParseBuffer(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    };
    // A parser that has been fed nothing supplies the initial values. The date and time keys are
    // left out entirely rather than set to an empty text.
    QVariantMap d = QXGPSDataProvider::updateDictionary(parser, QString());
    EXPECT_EQ(d.value("Port").toString(), QString());
    EXPECT_EQ(d.value("GGAGPSQuality").toString(), QStringLiteral("0"));
    EXPECT_EQ(d.value("Status").toString(), QStringLiteral("V"));
    EXPECT_EQ(d.value("GSA_MODE").toString(), QStringLiteral("(Manual)"));
    EXPECT_EQ(d.value("GSA_FIX_MODE").toString(), QStringLiteral("Fix not available"));
    EXPECT_EQ(d.value("SATS_USED_IN_SOL").toString(), QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00 "));
    EXPECT_EQ(d.value("GSV_PRN").toString(), QString());
    EXPECT_FALSE(d.contains("GPSDate"));
    EXPECT_FALSE(d.contains("GPSTime"));

    // Status V marks the fix as not valid, so the date in this sentence must not be published. It
    // has no checksum and still counts as a command below.
    feed("$GPRMC,140926,V,4807.038,N,01131.000,E,022.4,084.4,140308,003.1,W\r\n");
    EXPECT_FALSE(QXGPSDataProvider::updateDictionary(parser, QString()).contains("GPSDate"));

    feed("$GPRMC,140926,A,4807.038,N,01131.000,E,022.4,084.4,140308,003.1,W*6E\r\n");
    feed("$GPGSA,A,2,04,05,,09,12,,,24,,,,,2.5,1.3,2.1\r\n");
    feed("$GPGSV,1,1,40,07,10,100,30,08,20,200,40\r\n");
    d = QXGPSDataProvider::updateDictionary(parser, QStringLiteral("ttyUSB2"));
    EXPECT_EQ(d.value("Port").toString(), QStringLiteral("ttyUSB2"));
    // Two RMC, one GSA and one GSV make 4. The key is spelled this way in the dictionary, so a
    // reader has to use the same spelling.
    EXPECT_EQ(d.value("CommandCounnt").toInt(), 4);
    // TZ is CET-1 for these tests: the receiver's UTC shown as local time.
    EXPECT_EQ(d.value("GPSDate").toString(), QStringLiteral("2008-03-14 15:09:26 +0100"));
    EXPECT_EQ(d.value("GPSTime").toString(), d.value("GPSDate").toString());
    EXPECT_EQ(d.value("Status").toString(), QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(d.value("RMCGroundSpeed").toDouble(), 22.4);
    EXPECT_EQ(d.value("GSA_MODE").toString(), QStringLiteral("(Automatic)"));
    EXPECT_EQ(d.value("GSA_FIX_MODE").toString(), QStringLiteral("2D Fix"));
    EXPECT_DOUBLE_EQ(d.value("SAVDOP").toDouble(), 2.1);
    EXPECT_DOUBLE_EQ(d.value("GSAHDOP").toDouble(), 1.3);
    EXPECT_DOUBLE_EQ(d.value("GSAPDOP").toDouble(), 2.5);
    // Empty fields in the GSA sentence keep their place as 00, so the text has twelve entries: 04,
    // 05, an empty slot, 09, 12, two empty, 24 and four empty.
    EXPECT_EQ(d.value("SATS_USED_IN_SOL").toString(), QStringLiteral("04 05 00 09 12 00 00 24 00 00 00 00 "));
    // 40 satellites announced: every column stops at the table's 36 slots.
    for (const char* key : {"GSV_PRN", "GSV_SNR", "GSV_AZ", "GSV_ELV"})
        EXPECT_EQ(d.value(key).toString().count(u'\t'), 36) << key;
    // The sentence describes satellites 7 and 8, with signal values 30 and 40; the third slot was
    // not filled and shows 0.
    EXPECT_TRUE(d.value("GSV_PRN").toString().startsWith(QStringLiteral("7\t8\t0\t")));
    EXPECT_TRUE(d.value("GSV_SNR").toString().startsWith(QStringLiteral("30\t40\t0\t")));

    // Sets the decoded fields directly to reach the fallback texts for values outside the known
    // ones.
    parser.m_btGSAMode = 'X';
    parser.m_btGSAFixMode = 7;
    d = QXGPSDataProvider::updateDictionary(parser, QString());
    EXPECT_EQ(d.value("GSA_MODE").toString(), QStringLiteral("(?)"));
    EXPECT_EQ(d.value("GSA_FIX_MODE").toString(), QStringLiteral("Unknown"));
}

// Epochs of a real receiver: the lines up to and including each RMC.
QList<QByteArray> epochs(const QByteArray& log, int count)
{
    // Lines that do not begin with $ are dropped, and so are sentences after the last RMC. A log
    // with too few RMC lines gives a shorter list, so callers check its size.
    QList<QByteArray> out;
    QByteArray current;
    for (const QByteArray& line : log.split('\n')) {
        if (!line.startsWith('$'))
            continue;
        current += line + '\n';
        if (line.startsWith("$GPRMC")) {
            out.append(current);
            current.clear();
            if (out.size() == count)
                break;
        }
    }
    return out;
}

TEST_F(GpsProvider, PublishesSnapshotsOnceASecondFromAFedPort)
{
    const QByteArray log = testsupport::readTestdata(QStringLiteral("nmea/bu353s4.log"));
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.linkAs(devPath(QStringLiteral("gps0"))));

    WindowStandIn window(m_center, m_gate);
    // The first name has no file in the test's /dev, so the provider has to pass over it and take
    // gps0.
    auto provider = makeProvider({QStringLiteral("ttyUSB7"), QStringLiteral("gps0")});
    m_center.post(QXGPSStart, &window);
    ASSERT_TRUE(waitUntil([&] { return pty.isRaw(); })) << "the provider opens the port raw, with CLOCAL";

    // Sentence counts are running totals: the epochs bring 3, 3 and 6, hence 3, 6 and 12. South is
    // negative, so 3747.0873,S becomes -(37 + 47.0873 / 60), about -37.78479. The satellite list
    // stays empty until the third epoch.
    struct Expected {
        double lat, lon, alt;
        const char* time;
        int sentences;
        const char* prns;
    };
    // bu353s4.log, Hamilton NZ, 2014-12-31 (UTC), shown in CET.
    const Expected expected[] = {
        {-(37 + 47.0873 / 60), 175 + 18.8938 / 60, 59.9, "2014-12-31 04:07:19 +0100", 3, ""},
        {-(37 + 47.0875 / 60), 175 + 18.8938 / 60, 59.8, "2014-12-31 04:07:20 +0100", 6, ""},
        {-(37 + 47.0876 / 60), 175 + 18.8934 / 60, 60.1, "2014-12-31 04:07:21 +0100", 12,
         "17\t28\t6\t1\t30\t20\t26\t13\t11\t8\t2\t3\t"},
    };
    const QList<QByteArray> parts = epochs(log, 3);
    ASSERT_EQ(parts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        pty.feed(parts[i], 4800);
        // The epoch ends in a line feed, so split leaves an empty last part. With 3 sentences
        // there are 3 line feeds and 4 parts, and index 2 is the RMC.
        const QString rmc = QString::fromLatin1(parts[i].split('\n').at(parts[i].count('\n') - 1));
        // Raw lines are announced without the checksum and with a single line feed, so the
        // expected text is cut at the asterisk.
        const QString rmcLine = rmc.left(rmc.indexOf(u'*')) + u'\n';
        ASSERT_TRUE(waitUntil([&] { return window.lines.contains(rmcLine); }));
        // The raw line is announced before the parser applies it.
        ASSERT_TRUE(waitUntil([&] { return provider->processedSentences() == expected[i].sentences; }));
        EXPECT_EQ(window.snapshots.size(), static_cast<size_t>(i)) << "no snapshot before the second is up";
        // The update timer runs on the fake clock, so the snapshot is there as soon as advance
        // returns and no waiting is needed.
        m_clock.advance(1000ms);
        ASSERT_EQ(window.snapshots.size(), static_cast<size_t>(i + 1));
        const QVariantMap& d = window.snapshots.back();
        EXPECT_EQ(d.value("Port").toString(), QStringLiteral("gps0"));
        EXPECT_NEAR(d.value("GGALatitude").toDouble(), expected[i].lat, 1e-9);
        EXPECT_NEAR(d.value("GGALongitude").toDouble(), expected[i].lon, 1e-9);
        EXPECT_DOUBLE_EQ(d.value("GGAAltitude").toDouble(), expected[i].alt);
        EXPECT_EQ(d.value("GGAGPSQuality").toString(), QStringLiteral("1"));
        EXPECT_EQ(d.value("GSA_FIX_MODE").toString(), QStringLiteral("3D Fix"));
        EXPECT_EQ(d.value("SATS_USED_IN_SOL").toString(), QStringLiteral("17 28 06 01 30 20 26 13 00 00 00 00 "));
        EXPECT_EQ(d.value("Status").toString(), QStringLiteral("A"));
        EXPECT_EQ(d.value("GPSTime").toString(), QString::fromLatin1(expected[i].time));
        EXPECT_EQ(d.value("CommandCounnt").toInt(), expected[i].sentences);
        EXPECT_EQ(d.value("GSV_PRN").toString(), QString::fromLatin1(expected[i].prns));
    }
    // Three epochs of 3, 3 and 6 sentences: every sentence the parser counted was also shown as a
    // raw line.
    EXPECT_EQ(window.lines.size(), 12);
    EXPECT_EQ(window.lines.first(),
              QStringLiteral("$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000\n"));

    stopAndWait(*provider, window);
    // A completed stop leaves neither thread, timer nor parser behind, and the equal counters show
    // that no raw line was lost on the way to the window.
    EXPECT_FALSE(provider->hasReaderThread());
    EXPECT_FALSE(provider->hasUpdateTimer());
    EXPECT_FALSE(provider->hasParser());
    EXPECT_EQ(m_clock.activeTimers(), 0);
    EXPECT_EQ(window.stopped, 1);
    EXPECT_TRUE(window.allOnMainThread);
    EXPECT_EQ(window.rawDelivered.load(), window.rawEntered.load());
}

// The real peer: the simulator streams a receiver log on its NMEA port, in a loop, and links the
// port under the test's /dev. Which sentences arrive by a given moment depends on scheduling, so
// the snapshots are checked for values the log holds, not for exact ones.
TEST_F(GpsProvider, PublishesSnapshotsFromTheSimulatorsNmeaPort)
{
    const QString logPath = testsupport::testdataDir() + QStringLiteral("/nmea/bu353s4.log");
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << "test data missing: " << logPath.toStdString();
    // The log's sentences as the raw-data announcement shows them: without the checksum, LF-ended.
    QSet<QString> logSentences;
    for (QByteArray line : logFile.readAll().split('\n')) {
        if (line.startsWith('$'))
            logSentences.insert(QString::fromLatin1(line.left(line.indexOf('*'))) + u'\n');
    }

    // The link name matches the second configured port, and looping keeps data coming however long
    // the test takes.
    const QJsonObject port{{"name", "gps"}, {"role", "nmea"}, {"link", "gps0"},
                           {"file", logPath}, {"rate", 20},    {"loop", true}};
    const QJsonObject scenario{{"name", "GPS receiver"}, {"ports", QJsonArray{port}}};
    modemsim::Sim sim;
    // Set before the start so that the port's link is created inside the test's /dev.
    sim.setLinkDir(devPath(QString()).toStdString());
    ASSERT_TRUE(sim.startJson(QJsonDocument(scenario).toJson().toStdString(), 30000)) << sim.error();
    // The port's link sits under the test's /dev, where the configured name finds it.
    ASSERT_EQ(QFileInfo(devPath(QStringLiteral("gps0"))).canonicalFilePath().toStdString(), sim.path("gps"));

    WindowStandIn window(m_center, m_gate);
    auto provider = makeProvider({QStringLiteral("ttyUSB7"), QStringLiteral("gps0")});
    m_center.post(QXGPSStart, &window);
    // Start is posted twice in a row and once more when the provider is running; the single reader
    // thread checked at the end shows that the extra posts had no effect.
    m_center.post(QXGPSStart, &window);
    ASSERT_TRUE(waitUntil([&] { return provider->isRunning(); }, 30s));
    m_center.post(QXGPSStart, &window);

    // Accepts the seconds 10 to 49 of that minute, since the looping log can be anywhere when a
    // snapshot is taken.
    const QRegularExpression localTime(QStringLiteral("^2014-12-31 04:07:[1-4][0-9] \\+0100$"));
    int previousCount = 0;
    for (int second = 1; second <= 3; ++second) {
        SCOPED_TRACE(second);
        // The log's epochs are at most 6 sentences, each with one GGA, GSA and RMC: any 6 in a row
        // hold all three.
        ASSERT_TRUE(waitUntil([&] { return provider->processedSentences() >= previousCount + 6; }, 30s));
        const size_t before = window.snapshots.size();
        // Splitting the second into 999 ms and 1 ms shows that the timer fires at the full second
        // and not before.
        m_clock.advance(999ms);
        EXPECT_EQ(window.snapshots.size(), before) << "no snapshot before the second is up";
        m_clock.advance(1ms);
        ASSERT_EQ(window.snapshots.size(), before + 1);
        const QVariantMap& d = window.snapshots.back();
        EXPECT_EQ(d.value("Port").toString(), QStringLiteral("gps0"));
        const int count = d.value("CommandCounnt").toInt();
        // At least, not exactly, six more: the reader may finish another sentence between the wait
        // and the snapshot.
        EXPECT_GE(count, previousCount + 6);
        previousCount = count;
        // bu353s4.log: Hamilton NZ, 37 47.0873..47.0879 S, 175 18.8933..18.8942 E, 59.8..60.8 m.
        EXPECT_NEAR(d.value("GGALatitude").toDouble(), -(37 + 47.0876 / 60), 0.0004 / 60);
        EXPECT_NEAR(d.value("GGALongitude").toDouble(), 175 + 18.89375 / 60, 0.0005 / 60);
        EXPECT_GE(d.value("GGAAltitude").toDouble(), 59.8);
        EXPECT_LE(d.value("GGAAltitude").toDouble(), 60.8);
        EXPECT_EQ(d.value("GGAGPSQuality").toString(), QStringLiteral("1"));
        EXPECT_EQ(d.value("GSA_MODE").toString(), QStringLiteral("(Automatic)"));
        EXPECT_EQ(d.value("GSA_FIX_MODE").toString(), QStringLiteral("3D Fix"));
        // Compares just the first seven satellites, leaving the rest of the list open.
        EXPECT_TRUE(d.value("SATS_USED_IN_SOL").toString().startsWith(QStringLiteral("17 28 06 01 30 20 26 ")))
            << d.value("SATS_USED_IN_SOL").toString().toStdString();
        EXPECT_DOUBLE_EQ(d.value("GSAHDOP").toDouble(), 1.1);
        EXPECT_EQ(d.value("Status").toString(), QStringLiteral("A"));
        const QString when = d.value("GPSDate").toString();
        EXPECT_TRUE(localTime.match(when).hasMatch()) << when.toStdString();
        EXPECT_EQ(d.value("GPSTime").toString(), when);
    }
    // Every line shown came from the log, byte for byte.
    ASSERT_FALSE(window.lines.isEmpty());
    for (const QString& line : std::as_const(window.lines))
        EXPECT_TRUE(logSentences.contains(line)) << line.toStdString();

    stopAndWait(*provider, window);
    EXPECT_EQ(provider->readerThreadsStarted(), 1);
    EXPECT_EQ(m_clock.activeTimers(), 0);
    EXPECT_TRUE(window.allOnMainThread);
    // The simulator saw one client: the port opened once, and closed by the stop.
    const auto events = [&](const char* what) {
        // The multiline option lets the pattern match whole lines of the transcript, so count
        // gives the number of such events.
        const QRegularExpression event(QStringLiteral("^\\d+ gps E ") + QLatin1String(what) + u'$',
                                       QRegularExpression::MultilineOption);
        return QString::fromStdString(sim.transcript()).count(event);
    };
    // The simulator may notice the close after the provider has reported its stop, so this waits.
    // Once the close is recorded, the number of opens can be checked directly.
    ASSERT_TRUE(waitUntil([&] { return events("closed") == 1; }, 30s)) << sim.transcript();
    EXPECT_EQ(events("opened"), 1) << sim.transcript();
}

TEST_F(GpsProvider, WithoutAPortTheSnapshotsCarryInitialValuesUntilItAppears)
{
    WindowStandIn window(m_center, m_gate);
    auto provider = makeProvider({QStringLiteral("gps0")});
    EXPECT_FALSE(provider->hasGPS());
    // Calls start directly instead of posting the notification. The timer runs even though no port
    // was found, so a snapshot still comes after one second.
    provider->start();
    m_clock.advance(1000ms);
    ASSERT_EQ(window.snapshots.size(), 1u);
    EXPECT_EQ(window.snapshots[0].value("Port").toString(), QString());
    EXPECT_EQ(window.snapshots[0].value("GGAGPSQuality").toString(), QStringLiteral("0"));
    EXPECT_FALSE(window.snapshots[0].contains("GPSDate"));

    // The reader keeps looking and takes the port once it is there.
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.linkAs(devPath(QStringLiteral("gps0"))));
    pty.feed("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", 4800);
    ASSERT_TRUE(waitUntil([&] { return provider->processedSentences() == 1; }));
    m_clock.advance(1000ms);
    EXPECT_EQ(window.snapshots.back().value("Port").toString(), QStringLiteral("gps0"));
    // 4807.038 means 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173.
    EXPECT_NEAR(window.snapshots.back().value("GGALatitude").toDouble(), 48.1173, 1e-9);
    stopAndWait(*provider, window);
}

TEST_F(GpsProvider, AnUnpluggedPortIsOpenedAgainWhenItIsBack)
{
    const QByteArray gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    // The lock file is named after the port's link and lies below the test's root, so its presence
    // shows whether the provider holds the port.
    const QString lockFile = m_root.path() + QStringLiteral("/run/lock/LCK..gps0");
    WindowStandIn window(m_center, m_gate);
    auto provider = makeProvider({QStringLiteral("gps0")});
    {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.linkAs(devPath(QStringLiteral("gps0"))));
        provider->start();
        pty.feed(gga, 4800);
        ASSERT_TRUE(waitUntil([&] { return provider->processedSentences() == 1; }));
        EXPECT_TRUE(QFile::exists(lockFile));  // claimed while open
        // The link goes before the terminal closes, so the reader cannot find the old port again
        // when it looks for one.
        QFile::remove(devPath(QStringLiteral("gps0")));
    }  // unplugged: the line hangs up
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(lockFile); }));  // let go at once

    Pty back;
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(back.linkAs(devPath(QStringLiteral("gps0"))));
    back.feed(gga, 4800);
    // The count goes on from 1 to 2, so the parser and its totals survive the loss of the port.
    ASSERT_TRUE(waitUntil([&] { return provider->processedSentences() == 2; }));
    stopAndWait(*provider, window);
    EXPECT_FALSE(QFile::exists(lockFile));
}

TEST_F(GpsProvider, StartTwiceRunsOneReaderAndOneTimer)
{
    WindowStandIn window(m_center, m_gate);
    // Without any configured port the reader still runs and keeps looking, which is enough to
    // count threads and timers.
    auto provider = makeProvider({});
    m_center.post(QXGPSStart, &window);
    m_center.post(QXGPSStart, &window);
    ASSERT_TRUE(waitUntil([&] { return provider->isRunning(); }));
    m_center.post(QXGPSStart, &window);
    EXPECT_EQ(provider->readerThreadsStarted(), 1);
    EXPECT_EQ(m_clock.activeTimers(), 1);
    m_clock.advance(1000ms);
    // A second timer would have produced a second snapshot for the same second.
    EXPECT_EQ(window.snapshots.size(), 1u);

    stopAndWait(*provider, window);
    // Started again after it has stopped.
    m_center.post(QXGPSStart, &window);
    // Checked without waiting, since the thread is counted before the post returns. The total now
    // includes the reader of the first run.
    EXPECT_EQ(provider->readerThreadsStarted(), 2);
    EXPECT_EQ(m_clock.activeTimers(), 1);
    stopAndWait(*provider, window);
}

TEST_F(GpsProvider, StopThenStartBeforeStoppedStaysStopped)
{
    WindowStandIn window(m_center, m_gate);
    auto provider = makeProvider({});
    m_center.post(QXGPSStart, &window);
    ASSERT_TRUE(waitUntil([&] { return provider->isRunning(); }));
    m_center.post(QXGPSStop, &window);
    // This start arrives while the stop is still under way and must be ignored rather than
    // remembered for later.
    m_center.post(QXGPSStart, &window);
    ASSERT_TRUE(waitUntil([&] { return window.stopped == 1; }));
    // Serves the events still queued, so that a delayed start would show up in the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(provider->isRunning());
    EXPECT_FALSE(provider->hasReaderThread());
    EXPECT_EQ(provider->readerThreadsStarted(), 1);
    EXPECT_EQ(m_clock.activeTimers(), 0);
}

TEST_F(GpsProvider, RawDataIsDeliveredWithoutTheParserLock)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.linkAs(devPath(QStringLiteral("gps0"))));
    WindowStandIn window(m_center, m_gate);
    auto provider = makeProvider({QStringLiteral("gps0")});
    // While the reader waits for this line to be shown, the main thread's update reads the parser.
    window.onLine = [&](const QString&) { provider->onUpdateTimer(); };
    provider->start();
    pty.feed("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
             "$GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4D\r\n",
             4800);
    ASSERT_TRUE(waitUntil([&] { return window.snapshots.size() == 2; }));
    // The first line is shown before it is parsed, so its snapshot counts 0. By the time the
    // second line is shown the first has been parsed, which gives 1.
    EXPECT_EQ(window.snapshots[1].value("CommandCounnt").toInt(), 1);
    stopAndWait(*provider, window);
}

TEST_F(GpsProvider, ShutdownReleasesAReaderWaitingForTheMainThread)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.linkAs(devPath(QStringLiteral("gps0"))));
    WindowStandIn window(m_center, m_gate);
    auto provider = makeProvider({QStringLiteral("gps0")});
    provider->start();
    pty.feed("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", 4800);
    // The main thread serves no events: the reader stays inside the raw-data delivery.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Sleeps instead of calling waitUntil, because waitUntil would serve events and let the
    // waiting reader finish.
    while (window.rawEntered == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(window.rawEntered.load(), 1);
    // The reader has announced the line but the main thread has not taken it, which is the state
    // the shutdown has to resolve.
    EXPECT_EQ(window.rawDelivered.load(), 0);
    provider.reset();  // must not deadlock
    EXPECT_TRUE(m_gate.isShuttingDown());
    // Runs whatever is still queued for the main thread while the window exists.
    QCoreApplication::processEvents();
}

}  // namespace
