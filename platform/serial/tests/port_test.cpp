/*
 * Drives a serial port against a pseudo-terminal: the test plays the device on the master while
 * the port opens the slave through a claim on its name. The fixture links and claims ttyUSB0
 * before each test and lets the claim go afterwards. Bytes sent through the port are collected on
 * the master, or the other way round, and closing the master stands for the device leaving. The
 * claim outlives the port, so a test can open a port from it again.
 */
#include "serial_fixture.h"

#include "corvilo/serial/port.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <poll.h>
#include <sys/eventfd.h>
#include <thread>

using namespace corvilo::serial;
using namespace std::chrono_literals;
using serialtest::SerialRoot;

namespace {

class Ports : public SerialRoot {
protected:
    void SetUp() override
    {
        SerialRoot::SetUp();
        master = pty("ttyUSB0");
        ASSERT_GE(master, 0);
        claim = PortLock::tryClaim(QStringLiteral("ttyUSB0"), owner);
        ASSERT_TRUE(claim);
    }
    void TearDown() override
    {
        // Let go while the temporary root and CORVILO_ROOT still stand, because the lock file lies
        // below them.
        claim.release();
        SerialRoot::TearDown();
    }
    QByteArray fromMaster()
    {
        QByteArray got;
        char buf[256];
        // Collects until the line stays quiet for 20 ms, so an answer split over several reads
        // comes back whole; 100 rounds bound the loop, and silence gives an empty array.
        for (int i = 0; i < 100; ++i) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                break;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }
    void toMaster(const QByteArray& bytes) { ASSERT_EQ(::write(master, bytes.constData(), size_t(bytes.size())), bytes.size()); }
    termios slaveSettings()
    {
        termios t{};
        // The settings belong to the terminal and last while the master is open, so a second
        // descriptor sees what a closed port left. O_NOCTTY keeps the test from gaining a
        // controlling terminal.
        const int fd = ::open(QFile::encodeName(ptsPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::tcgetattr(fd, &t);
        ::close(fd);
        return t;
    }

    PortOwner owner{QStringLiteral("device kit")};
    PortClaim claim;
    int master = -1;
};

}  // namespace

TEST_F(Ports, RawExchangeAndTheSettingsFoundAtOpenComeBack)
{
    termios before = slaveSettings();
    // A new pseudo-terminal is line-buffered; without that start the raw mode checked below would
    // prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    int error = -1;
    auto port = Port::open(claim, LineSettings{115200}, &error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(error, 0);
    termios now{};
    ASSERT_EQ(::tcgetattr(port->descriptor(), &now), 0);
    EXPECT_FALSE(now.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(now.c_cflag & CLOCAL);
    EXPECT_EQ(now.c_cc[VMIN], 1);
    EXPECT_EQ(::cfgetospeed(&now), speed_t(B115200));

    EXPECT_EQ(port->write("AT+CGMI\r"), WriteResult::Written);
    EXPECT_EQ(fromMaster(), "AT+CGMI\r");

    QByteArray in;
    EXPECT_EQ(port->read(in), ReadResult::Nothing);
    EXPECT_EQ(port->waitReadable(20ms), Wait::TimedOut);
    // Starting at 1, the eventfd is readable already, so it ends the wait at once, long before the
    // 5 s.
    const int wake = ::eventfd(1, EFD_CLOEXEC);
    EXPECT_EQ(port->waitReadable(5s, wake), Wait::Woken);
    ::close(wake);
    toMaster("Halvik\r\nOK\r\n");
    EXPECT_EQ(port->waitReadable(5s), Wait::Readable);
    EXPECT_EQ(port->read(in), ReadResult::Data);
    EXPECT_EQ(in, "Halvik\r\nOK\r\n");
    toMaster("stale");
    // Waits for the bytes to reach the slave, else the discard could run before them and the read
    // find them.
    port->waitReadable(1s);
    port->discardInput();
    EXPECT_EQ(port->read(in), ReadResult::Nothing);

    EXPECT_FALSE(port->apply(LineSettings{12345}));  // no such speed
    port.reset();
    termios after = slaveSettings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

TEST_F(Ports, ASecondNameForTheDeviceIsRefusedByFlock)
{
    ASSERT_TRUE(QFile::link(ptsPath, root.path() + "/dev/ttyModem"));
    PortOwner other(QStringLiteral("SMS engine"));
    PortClaim second = PortLock::tryClaim(QStringLiteral("ttyModem"), other);
    ASSERT_TRUE(second);  // another name: the lock files cannot tell
    int error = 0;
    auto port = Port::open(claim, {}, &error);
    ASSERT_TRUE(port);
    Holder busy;
    EXPECT_FALSE(Port::open(second, {}, &error, &busy));
    EXPECT_EQ(error, EBUSY);
    // flock tells that the device is held but not by whom, so the text names no owner.
    EXPECT_EQ(busy.text(), "ttyModem is in use by another program");
    port.reset();
    EXPECT_TRUE(Port::open(second, {}, &error));

    PortClaim none;
    EXPECT_FALSE(Port::open(none, {}, &error));
}

// Our own hang-up: the speed drops to 0 (DTR off) on the line; closing brings the speed found at
// open back, and a gone port refuses.
TEST_F(Ports, HangingUpDropsTheSpeedUntilClose)
{
    termios before{};
    // Read through the master, which on Linux reports the slave's settings, so the port can stay
    // open meanwhile.
    ASSERT_EQ(::tcgetattr(master, &before), 0);
    int error = 0;
    LineSettings settings;
    settings.bitsPerSecond = 115200;
    auto port = Port::open(claim, settings, &error);
    ASSERT_TRUE(port) << error;
    termios t{};
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
    EXPECT_TRUE(port->hangUp());
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B0));
    port.reset();
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), ::cfgetospeed(&before));

    port = Port::open(claim, {}, &error);
    ASSERT_TRUE(port);
    closeMaster(master);
    QByteArray in;
    EXPECT_EQ(port->read(in), ReadResult::Gone);
    EXPECT_FALSE(port->hangUp());
    master = pty("ttyUSB0");
}

TEST_F(Ports, HangUpIsReportedOnceAndTheClaimStays)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    int error = 0;
    auto port = Port::open(claim, {}, &error);
    ASSERT_TRUE(port);
    // Kept aside because descriptor() turns to -1 once the port is gone.
    const int fd = port->descriptor();
    PortReader reader(*port);
    QByteArray in;
    QObject::connect(&reader, &PortReader::readable, [&] { port->read(in); });
    QSignalSpy gone(&reader, &PortReader::gone);

    toMaster("OK\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return in == "OK\r\n"; }, 5000));
    closeMaster(master);  // the device leaves
    ASSERT_TRUE(gone.wait(5000));
    // Lets a second gone signal still queued arrive before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(gone.count(), 1);
    EXPECT_TRUE(port->isGone());
    EXPECT_EQ(port->descriptor(), -1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed at once: no TIOCEXCL, no flock left
    EXPECT_EQ(port->read(in), ReadResult::Gone);
    EXPECT_EQ(port->waitReadable(1s), Wait::Gone);
    EXPECT_EQ(port->write("AT\r"), WriteResult::Gone);

    // The claim and its file stay with the owner until it lets go; the port opens again.
    EXPECT_TRUE(QFile::exists(lockFile("ttyUSB0")));
    port.reset();
    master = pty("ttyUSB0");
    // The port returned here is destroyed at the end of the statement, so the claim is released
    // with no port open.
    EXPECT_TRUE(Port::open(claim, {}, &error));
    claim.release();
    EXPECT_FALSE(QFile::exists(lockFile("ttyUSB0")));
}

TEST_F(Ports, HangUpWhileWaiting)
{
    int error = 0;
    auto port = Port::open(claim, {}, &error);
    ASSERT_TRUE(port);
    std::thread leaver([&] {
        std::this_thread::sleep_for(50ms);
        closeMaster(master);
    });
    EXPECT_EQ(port->waitReadable(10s), Wait::Gone);
    // Joined before TearDown, which walks the list of masters that closeMaster changes on the
    // other thread.
    leaver.join();
    EXPECT_EQ(port->descriptor(), -1);
}
