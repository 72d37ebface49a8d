// The serial port object on a pseudo-terminal of the test's own, with a fake kit and a fake clock.
#include "enginefakes.h"

#include "smskit/Constants.h"
#include "smskit/SXRPCCardCommDevice.h"

#include "corvilo/serial/lock.h"
#include "testsupport/pump.h"

#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace smskit;
using namespace enginetest;
using namespace std::chrono_literals;
namespace PortLock = corvilo::serial::PortLock;

namespace {

// The fixture is itself the port's delegate and will-close callback, so all reports land in one
// list, events, in order of arrival. Tests wait on that list while the event loop runs, then
// compare it whole, which also catches surplus or misplaced reports.
class Port : public ::testing::Test, public MultiCommDeviceDelegate, public SmsKitWillCloseCallback {
protected:
    void SetUp() override
    {
        drainEvents();
        ASSERT_TRUE(root.isValid());  // for the lock files
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
        char name[256] = {};
        // The master end plays the modem and the slave's path is what the port opens. The test
        // keeps its own slave descriptor as well, so the terminal and its settings can still be
        // read after the port has closed.
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = QString::fromLocal8Bit(name);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        port = std::make_unique<SXRPCCardCommDevice>(path, kit, clock);
        port->setDelegate(this);
        port->setWillCloseCallback(this);
    }
    void TearDown() override
    {
        // The port goes first, while the terminal, the lock directory setting and the fixture it
        // reports to still exist.
        port.reset();
        if (master >= 0)
            ::close(master);
        ::close(slave);
        ::unsetenv("CORVILO_ROOT");
    }
    QString holder() const
    {
        // A free lock gives an empty string, so tests can compare with "" rather than handle an
        // absent holder.
        const auto h = PortLock::holder(path);
        return h ? h->text() : QString();
    }

    void sxrGeneralCommDeviceOpenSuccessful() override { events << "opened"; }
    void sxrGeneralCommDeviceOpenFailed() override { events << "open failed"; }
    void sxrGeneralCommDeviceBufferFilled(const QString& text) override { events << "read:" + text; }
    void sxrGeneralCommDeviceCommandError() override { events << "error"; }
    void sxrGeneralCommDeviceConnectionError() override { events << "connection error"; }
    void sxrGeneralCommDeviceConnectionClosed() override { events << "closed"; }
    void sxrGeneralCommDeviceTimeout() override { events << "timeout"; }
    void sxrGeneralCommDeviceInitStateString(const QVariant& text) override { events << "text:" + text.toString(); }
    // Descriptor numbers vary from run to run, so only their validity is logged: "will close 1"
    // stands for fd >= 0.
    void smsKitWillCloseChannel(int fd) override { events << QStringLiteral("will close %1").arg(fd >= 0); }

    void openPort()
    {
        port->openConnection();
        // A failed assertion here leaves only this helper, not the calling test. On success the
        // list is emptied, so each test starts counting after "opened".
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !events.isEmpty(); }, 5000));
        ASSERT_EQ(events, QStringList{"opened"});
        events.clear();
    }
    // What the port wrote, read at the modem's end.
    QByteArray written()
    {
        QByteArray all;
        char buf[512];
        ssize_t n;
        // SetUp made the master non-blocking, so read returns -1 once nothing is waiting and the
        // loop ends instead of hanging.
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            all.append(buf, n);
        return all;
    }
    QByteArray writtenWithin(int ms)
    {
        QByteArray all;
        // The condition stays false on purpose: the loop runs for the full time and collects
        // whatever the port writes meanwhile, so a size of 0 really means silence.
        testsupport::pumpUntil([&] {
            all += written();
            return false;
        }, ms);
        return all;
    }
    void modemSays(const char* text) { ASSERT_GT(::write(master, text, std::strlen(text)), 0); }

    QTemporaryDir root;
    FakeKit kit;
    // This time moves only through advance(), apart from the waiting time given to pumpUntil. A
    // test can therefore stop one millisecond before a limit and check that nothing has happened
    // yet.
    corvilo::FakeClock clock;
    // A value of -1 means there is no master to close; a test that closes it early must set this,
    // or TearDown would close the number a second time.
    int master = -1;
    int slave = -1;
    QString path;
    std::unique_ptr<SXRPCCardCommDevice> port;
    QStringList events;
};

}  // namespace

TEST_F(Port, OpensRawUnderTheLockAndTalks)
{
    // The lock is named after the last part of the path, so /dev/pts/7 gives "7".
    EXPECT_EQ(port->lockName(), path.section('/', -1));
    openPort();
    EXPECT_EQ(holder(), PortLock::ttyName(path) + " is in use by SMS engine");
    EXPECT_EQ(kit.mainWindowCalls, 1);
    EXPECT_TRUE(port->isOpen());

    termios t{};
    // Terminal settings belong to the terminal and not to one descriptor, so the test's slave end
    // shows what the port has set on its own.
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);

    port->sendCommand("AT+CIMI\r");
    EXPECT_EQ(writtenWithin(200), "AT+CIMI\r");
    modemSays("\r\n2620212345");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !events.isEmpty(); }, 5000));
    // The reply is cut in the middle of a number. After the first report the port is told to go
    // on, and buffer() must then hold both pieces joined: 2620212345 and 67890.
    port->goOnReading();
    modemSays("67890\r\n\r\nOK\r\n");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return events.size() == 2; }, 5000));
    EXPECT_EQ(port->buffer(), "\r\n262021234567890\r\n\r\nOK\r\n");

    // Opened once: a second open does nothing.
    events.clear();
    port->openConnection();
    testsupport::pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(events.isEmpty());

    port->close();
    // No event loop runs between close() and this check, so the callback has to come from within
    // close(). The delegate gets no "closed" for a close the caller asked for.
    EXPECT_EQ(events, QStringList{"will close 1"});
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(holder(), "");
    // The settings found at open are back.
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
}

TEST_F(Port, LongCommandsLeaveInPiecesWithOnePause)
{
    openPort();
    const QString text = QString(250, u'A');
    port->sendCommand(text);
    // Fake time stands still during these 300 ms, so only the first 100 of the 250 characters can
    // leave.
    EXPECT_EQ(writtenWithin(300).size(), 100);
    // The pause is exactly one second: nothing at 999 ms, and the remaining 150 characters at 1000
    // ms.
    clock.advance(999ms);
    EXPECT_EQ(writtenWithin(100).size(), 0);
    clock.advance(1ms);
    EXPECT_EQ(writtenWithin(300).size(), 150);  // 100 and 50, without a pause between them
}

TEST_F(Port, ALockHeldElsewhereFailsTheOpenAfterTwoSeconds)
{
    corvilo::serial::PortOwner other(QStringLiteral("device kit"));
    corvilo::serial::PortClaim held = PortLock::tryClaim(path, other);
    ASSERT_TRUE(held);
    port->openConnection();
    // The open keeps trying while another owner holds the lock: no report at 1999 ms, the failure
    // at 2000 ms.
    clock.advance(1999ms);
    testsupport::pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(events.isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !events.isEmpty(); }, 5000));
    EXPECT_EQ(events, QStringList{"open failed"});
    EXPECT_EQ(port->lastRefusal(), PortLock::ttyName(path) + " is in use by device kit");
    // The count stays 0 because the open never got past the lock; a successful open makes it 1.
    // The other owner's claim must also survive the failed attempt.
    EXPECT_EQ(kit.mainWindowCalls, 0);
    EXPECT_EQ(holder(), PortLock::ttyName(path) + " is in use by device kit");
}

TEST_F(Port, AMissingNodeIsTriedInFourPassesAndTheLockIsNotLeaked)
{
    // This replaces the port from SetUp, so the delegate has to be set again.
    port = std::make_unique<SXRPCCardCommDevice>(path + "-gone", kit, clock);
    port->setDelegate(this);
    port->openConnection();
    // Four passes of ten steps of 100 ms make four seconds of fake time, and the kit is asked once
    // per pass.
    clock.advance(10 * 100ms * 4);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !events.isEmpty(); }, 5000));
    EXPECT_EQ(events, QStringList{"open failed"});
    EXPECT_EQ(kit.mainWindowCalls, 4);
    EXPECT_EQ(PortLock::holder(path + "-gone")->owner, "SMS engine");  // the last pass's hold
    // A failed open leaves the lock held, so close() is needed even though the port never opened.
    port->close();
    EXPECT_FALSE(PortLock::holder(path + "-gone"));
}

TEST_F(Port, AReadAfterResetIsDroppedAndReadingStops)
{
    openPort();
    port->sendCommand("AT\r");
    written();
    port->reset();
    modemSays("\r\nOK\r\n");
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(port->buffer(), "");
    // A second, later line shows that reading has stopped altogether and that the port did not
    // merely drop one piece.
    modemSays("\r\n^RSSI:5\r\n");
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(events.isEmpty());
}

// A reply over the limit keeps its whole lines within it and, after them, the line that ends it;
// the next command starts afresh.
TEST_F(Port, AReplyOverTheLimitIsCutAtALineEndAndStillEnds)
{
    openPort();
    // The kept part takes 29 of the 40 characters. The next header would end at 42, so the limit
    // falls inside it and the cut goes back to the last complete line.
    port->setReplyLimit(40);
    const QString kept = "\r\n+CMGL: 1,1,,5\r\n0011223344\r\n";  // 29 characters
    struct Row {
        const char* end;
        const char* expected;
    };
    const Row rows[] = {
        {"\r\nOK\r\n", "\r\nOK\r\n"},
        {"\r\n+CMS ERROR: 321\r\n", "\r\n+CMS ERROR: 321\r\n"},
        {"\r\n^RSSI:5\r\n\r\nOK\r\n", "\r\nOK\r\n"},  // only the last line is passed on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.end);
        port->sendCommand("AT+CMGL=1\r");
        written();
        events.clear();
        modemSays(qPrintable(kept + "+CMGL: 2,1,,5\r\n5566"));  // the limit falls in this header
        modemSays("778899\r\n");
        // These 47 further records put more than a thousand characters between the limit and the
        // final line, so the end must be recognised long after text has stopped being stored.
        for (int i = 3; i < 50; ++i)
            modemSays(qPrintable(QStringLiteral("+CMGL: %1,1,,5\r\n0011223344\r\n").arg(i)));
        modemSays(row.end);
        // The condition also drives the reading: each report has to be answered with goOnReading()
        // before more arrives, and the test is done when the buffer ends with the expected last
        // line.
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            if (!events.isEmpty()) {
                events.clear();
                port->goOnReading();
            }
            return port->buffer().endsWith(QLatin1String(row.expected));
        }, 5000)) << qPrintable(port->buffer());
        EXPECT_EQ(port->buffer(), kept + row.expected);
    }
    port->sendCommand("AT\r");
    modemSays("\r\nOK\r\n");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !events.isEmpty(); }, 5000));
    EXPECT_EQ(port->buffer(), "\r\nOK\r\n");
}

TEST_F(Port, AVanishedModemIsAConnectionError)
{
    openPort();
    port->sendCommand("AT\r");
    written();
    ::close(master);
    master = -1;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !events.isEmpty(); }, 5000));
    // The extra wait would reveal a second report for the same hang-up.
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(events, QStringList{"connection error"});  // once
    // A command written to the gone port hears it too, once more for that command.
    events.clear();
    port->sendCommand("AT\r");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !events.isEmpty(); }, 5000));
    EXPECT_EQ(events, QStringList{"connection error"});
    EXPECT_FALSE(holder().isEmpty());  // the claim stays until the engine closes
    port->close();
    EXPECT_EQ(holder(), "");
}

TEST_F(Port, KitEventsBecomeTextsOnTheMainThread)
{
    // The port is passed as the listener's context and need not be open for this.
    gsmOperationListener(qxgsm::QXGsmEventInitializing, port.get(), {});
    gsmOperationListener(qxgsm::QXGsmEventAntennaOn, port.get(), {});
    gsmOperationListener(qxgsm::QXGsmEventSearching, port.get(), {});
    gsmOperationListener(qxgsm::QXGsmEventSearching, port.get(), {});
    gsmOperationListener(qxgsm::QXGsmEventSearching, port.get(), {});
    // The listener itself reports nothing; the texts reach the delegate only once drainEvents()
    // runs the queue. Three searching events in a row show one, one and then two dots.
    EXPECT_TRUE(events.isEmpty());
    drainEvents();
    const QString searching = "text:" + localizedText("kQXGsmEventSearchingNetwork");
    EXPECT_EQ(events, QStringList({"text:" + localizedText("kQXGsmEventInitializingDevice"), searching + ".",
                                   searching + ".", searching + ".."}));
}
