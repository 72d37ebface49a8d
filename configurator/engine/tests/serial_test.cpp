// The termios port: buffer semantics, opening, and the line settings as the kernel holds them.
#include "engine_fixture.h"

#include "cvl/serialport.h"

#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace cvl::testing {
namespace {

// Counts the calls of DataAvailable, so a test can wait for an event and then check that no
// further one came.
class CountingPort : public SerialPort {
public:
    int events = 0;

protected:
    void DataAvailable() override { ++events; }
};

// A pseudo-terminal whose master end the test writes to.
struct Pty {
    // When openpty fails, path stays empty. A constructor cannot return an error, so a test has to
    // check path before it uses the pair.
    Pty()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    // A descriptor of -1 is skipped, so a test may close the master itself, set it to -1 and still
    // let the destructor run.
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    void send(const QByteArray& bytes) const { ASSERT_EQ(::write(master, bytes.constData(), bytes.size()), bytes.size()); }
    QByteArray drain() const
    {
        QByteArray out;
        char buf[256];
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // The master is non-blocking from here on, so read returns -1 once nothing is left and the
        // loop ends. In blocking mode that last read would wait for more output.
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            out.append(buf, n);
        return out;
    }
    int master = -1;
    // Kept open beside the descriptor of the port under test. On Linux a read from the master
    // fails once the last slave descriptor is closed, so this one lets drain work whatever the
    // port does.
    int slave = -1;
    QString path;
};

using SerialTest = EngineTest;

TEST_F(SerialTest, BytesStayBufferedAndTheEventFiresOnlyOnNewBytes)
{
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    CountingPort port;
    port.setDevicePath(pty.path);
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.Open()) << "a second open of an open port succeeds";

    pty.send("OK\r\n");
    ASSERT_TRUE(runUntil([&] { return port.events == 1; }));
    // Keeps the loop running with the four bytes of "OK\r\n" still unread. A port that reported
    // its buffer again and again would raise the count here.
    runFor(30);
    EXPECT_EQ(port.events, 1) << "buffered bytes raise no second event";
    EXPECT_EQ(port.BytesAvailable(), 4);

    // Bytes that arrive while nobody runs the event loop are seen by the next read.
    pty.send("+CSQ: 1");
    // msleep blocks the thread without running the loop, so no event can fetch these seven bytes.
    // ReadAll has to collect them from the device itself and append them to the four already
    // buffered.
    QThread::msleep(20);
    EXPECT_EQ(port.ReadAll(), QStringLiteral("OK\r\n+CSQ: 1"));
    EXPECT_EQ(port.BytesAvailable(), 0);
    runFor(30);
    EXPECT_EQ(port.events, 1) << "bytes already read raise no event";

    pty.send("5,99");
    ASSERT_TRUE(runUntil([&] { return port.events == 2; }));
    EXPECT_EQ(port.ReadAll(), QStringLiteral("5,99"));

    EXPECT_TRUE(port.Write(QStringLiteral("AT+CSQ\r")));
    // drain takes what is there and does not wait, so the output must have left the port first.
    port.XmitWait();
    EXPECT_EQ(pty.drain(), QByteArray("AT+CSQ\r"));
}

TEST_F(SerialTest, AMissingDeviceDoesNotOpenAndAClosedPortTakesNoWrite)
{
    SerialPort port;
    EXPECT_FALSE(port.Open()) << "no device set";
    port.setDevicePath(dir.path() + QStringLiteral("/ttyNONE"));
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastErrorCode(), ENOENT);
    EXPECT_FALSE(port.Write(QStringLiteral("AT\r")));
    EXPECT_EQ(port.ReadAll(), QString());
}

TEST_F(SerialTest, TheOtherEndGoingAwayStopsTheEventsWithoutSpinning)
{
    // Held by pointer because the test replaces the pseudo-terminal halfway through.
    auto pty = std::make_unique<Pty>();
    CountingPort port;
    port.setDevicePath(pty->path);
    ASSERT_TRUE(port.Open());
    pty->send("A");
    ASSERT_TRUE(runUntil([&] { return port.events == 1; }));
    ::close(pty->master);
    // Keeps the destructor from closing the same number again, which by then may belong to another
    // descriptor.
    pty->master = -1;
    // Gives the port time to notice the hang-up. The "A" that arrived before must survive it, and
    // the error code must be set.
    runFor(50);
    EXPECT_EQ(port.ReadAll(), QStringLiteral("A"));
    EXPECT_NE(port.LastErrorCode(), 0);
    // The device is back: the port opens again.
    pty = std::make_unique<Pty>();
    port.setDevicePath(pty->path);
    // Open is called without a Close before it: a port that has lost its device must accept a new
    // path and open again.
    ASSERT_TRUE(port.Open());
    pty->send("B");
    ASSERT_TRUE(runUntil([&] { return port.events == 2; }));
}

TEST_F(SerialTest, APortHeldByAnotherOwnerIsRefusedWithItsHolder)
{
    Pty pty;
    corvilo::serial::PortOwner sms(QStringLiteral("SMS engine"));
    // The claim is taken in the same process under another owner name, so the refusal below comes
    // from the lock and shows as EBUSY.
    corvilo::serial::PortClaim held = corvilo::serial::PortLock::tryClaim(pty.path, sms);
    ASSERT_TRUE(held);
    SerialPort port;
    port.setDevicePath(pty.path);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastErrorCode(), EBUSY);
    EXPECT_EQ(port.LastErrorText(), corvilo::serial::PortLock::ttyName(pty.path) + " is in use by SMS engine");
    held.release();
    // The same port object succeeds once the claim is released; the earlier refusal leaves nothing
    // behind that blocks it. From here until Close the holder is "configurator".
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(corvilo::serial::PortLock::holder(pty.path)->owner, "configurator");
    port.Close();
    EXPECT_FALSE(corvilo::serial::PortLock::holder(pty.path));
}

// What `stty -F` reports for the pseudo-terminal.
QString stty(const std::string& path)
{
    // Asks a separate program, so the settings come from the kernel and not from what the port
    // believes it has set.
    QProcess p;
    p.start(QStringLiteral("stty"), {QStringLiteral("-F"), QString::fromStdString(path), QStringLiteral("-a")});
    // Also false when stty cannot be started. The empty text then makes the checks of the callers
    // fail.
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

TEST_F(SerialTest, SttyShowsTheConfiguredLineSettings)
{
    startSim(scenarioJson({}));
    using namespace GlobalsAndUtils;
    Communication::F_Tries();  // element 2, 115200 baud, XON and CTS on, DTR off
    Communication::F_Config_SerialPort();
    ASSERT_TRUE(Communication::F_Port_On());
    ASSERT_TRUE(Port_Open);
    EXPECT_EQ(Speed, 14);

    QString settings = stty(sim.path("modem"));
    // Whole words are compared, because a plain text search for "ixon" would also succeed on
    // "-ixon".
    const QStringList words = settings.split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
    EXPECT_TRUE(settings.contains(QStringLiteral("speed 115200 baud"))) << settings.toStdString();
    // cs8, -parenb and -cstopb mean eight data bits, no parity and one stop bit. crtscts comes
    // from CTS, ixon and ixoff from XON. The last three switch off line editing, echo and output
    // processing, so that commands and replies pass unchanged.
    for (const char* word : {"cs8", "-parenb", "-cstopb", "clocal", "cread", "crtscts", "ixon", "ixoff", "-icanon", "-echo", "-opost"})
        EXPECT_TRUE(words.contains(QLatin1String(word))) << word << " in " << settings.toStdString();

    // Second try: CTS off, applied to the open port. A baud text outside the table keeps the code.
    Communication::F_Tries();
    Communication::F_Config_SerialPort(QStringLiteral("460800"));
    EXPECT_EQ(Speed, 14);
    Communication::F_Config_SerialPort(QStringLiteral("38400"));
    EXPECT_EQ(Speed, 12);
    // Read again, since the first text was taken before the change. With the same split as above,
    // "-crtscts" must now stand as a word of its own.
    settings = stty(sim.path("modem"));
    EXPECT_TRUE(settings.contains(QStringLiteral("speed 38400 baud"))) << settings.toStdString();
    EXPECT_TRUE(settings.split(QRegularExpression(QStringLiteral("[\\s;]+"))).contains(QStringLiteral("-crtscts")));
    EXPECT_EQ(CountTries, 2);

    // The port still works after stty came and went.
    port().write(QStringLiteral("AT\r"));
    ASSERT_TRUE(runUntil([&] { return received().contains(QStringLiteral("AT")); }));
}

TEST_F(SerialTest, TheHostElementsStartInSequencerModeWithTheirLayoutSettings)
{
    Fenster1Window& host = Fenster1();
    // baud is the speed code, not the rate: 12 is the code that the previous test gets for 38400.
    struct Row {
        int index, baud;
        bool xon, cts, dtr;
    } rows[] = {{1, 12, true, true, true}, {2, 13, true, false, true}};
    for (const Row& r : rows) {
        klStatedSerial* p = host.Serial1(r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Baud(), r.baud);
        EXPECT_EQ(p->XON(), r.xon);
        EXPECT_EQ(p->CTS(), r.cts);
        EXPECT_EQ(p->DTR(), r.dtr);
        EXPECT_EQ(p->Bits(), 8);
        EXPECT_EQ(p->Parity(), 0);
        EXPECT_EQ(p->Stop(), 1);
        EXPECT_FALSE(p->mControlerActive);
    }
    // The index starts at 1 and there are two ports, so 0 and 3 lie just outside on either side
    // and give null.
    EXPECT_EQ(host.Serial1(0), nullptr);
    EXPECT_EQ(host.Serial1(3), nullptr);
    EXPECT_EQ(host.Timer1.Mode(), 0);
    // The period is already set although the timer is stopped, as Mode 0 above shows for Timer1.
    EXPECT_EQ(host.TimerWrapMessageHandler.Period(), 50000);

    // The mode switch acts only while the main window is visible, and never switches back.
    host.Serial1(2)->initStatedSerial();
    // The window is still hidden, so the call must change nothing.
    EXPECT_FALSE(host.Serial1(2)->mControlerActive);
    MainWindow().setVisible(true);
    host.Serial1(2)->initStatedSerial();
    EXPECT_TRUE(host.Serial1(2)->mControlerActive);
    // The mode switch provides the stop timer, here with its period set but not yet running.
    ASSERT_TRUE(host.Serial1(2)->mStopTimer);
    EXPECT_EQ(host.Serial1(2)->mStopTimer->Period(), 1000);
    EXPECT_EQ(host.Serial1(2)->mStopTimer->Mode(), 0);
    MainWindow().setVisible(false);
    host.Serial1(2)->initStatedSerial();
    EXPECT_TRUE(host.Serial1(2)->mControlerActive);
    // Hiding the window and calling initStatedSerial again left the mode on; stopNow is what hands
    // the port back.
    host.Serial1(2)->stopNow();
    EXPECT_FALSE(host.Serial1(2)->mControlerActive);
}

}  // namespace
}  // namespace cvl::testing
