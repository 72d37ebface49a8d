// Whole sessions over real pseudo-terminals. The client side is plain POSIX: open, termios,
// read, write, poll; only starting the simulator goes through the fixture.
#include "modemsim/fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using modemsim::Sim;
using testing::Contains;
using testing::HasSubstr;

namespace {

// Runs the simulator and talks to it over pseudo-terminals as a terminal program would. Sim starts
// a scenario, names its ports and steers it through control commands; Port opens such a device,
// writes command lines and collects the reply until a predicate holds or time runs out. Many
// checks compare replies byte for byte, so a step must read all it causes, or the rest turns up in
// the next reply. Time comes from the steady clock, so setting the system time cannot stretch or
// cut a wait.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A terminal program's view of the modem port.
class Port {
public:
    explicit Port(const std::string& path)
    {
        // O_NOCTTY keeps the port from becoming the test's controlling terminal. O_CLOEXEC keeps
        // the descriptor out of programs started later, where a copy would hold the port open
        // after this client has closed it.
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        termios t;
        tcgetattr(m_fd, &t);
        // Raw mode switches off the terminal's own echo, line buffering and translation of CR and
        // LF, any of which would spoil the byte comparisons. CLOCAL ignores the modem control
        // lines and CREAD enables receiving.
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetspeed(&t, B115200);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    ~Port()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close()
    {
        ::close(m_fd);
        // Tells the destructor that nothing is left to close; the old number may by then belong to
        // another file.
        m_fd = -1;
    }

    // A short write counts as a failure and is not continued. The ASSERT leaves only this
    // function, so the calling test goes on.
    void write(const std::string& bytes) { ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until `done` holds for what arrived, or the time is up; returns what arrived.
    template <typename Pred>
    std::string readUntil(Pred done, int timeoutMs = 3000)
    {
        std::string got;
        // The limit covers the whole wait, not each read: poll gets only the time still left.
        const long long until = nowMs() + timeoutMs;
        // The predicate is asked before the first read, so it must cope with an empty string.
        while (!done(got)) {
            long long left = until - nowMs();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            char buf[4096];
            ssize_t n = ::read(m_fd, buf, sizeof(buf));
            if (n <= 0) {
                // Set when the read finds the other side gone; running out of time leaves it
                // false. Tests use this to tell a vanished port from a silent one.
                m_eof = true;
                break;
            }
            // One read may bring more than the predicate asked for. The surplus is returned with
            // the rest and not kept for the next call.
            got.append(buf, size_t(n));
        }
        return got;
    }
    bool eof() const { return m_eof; }

    static bool final(const std::string& s)
    {
        // The code has to stand at the very end of what arrived. The SMS prompt counts as well, so
        // at() returns when the modem waits for a message text.
        for (const char* code : {"\r\nOK\r\n", "\r\nERROR\r\n", "\r\nNO CARRIER\r\n", "\r\nBUSY\r\n", "\r\nNO DIALTONE\r\n", "\r\n> "})
            if (s.size() >= strlen(code) && s.compare(s.size() - strlen(code), strlen(code), code) == 0)
                return true;
        // Finds the line break that opens the last line, starting before the one that closes it.
        // With fewer than three bytes the subtraction wraps to a huge position, which rfind takes
        // as the end, and the size check below then answers false.
        size_t last = s.rfind("\r\n", s.size() - 3);
        if (s.size() < 4 || s.compare(s.size() - 2, 2, "\r\n") != 0 || last == std::string::npos)
            return false;
        // For CONNECT 3600000 between two line breaks, 19 bytes in all, last is 0 and the line is
        // the 15 bytes from position 2. Only its beginning is compared, because a number may
        // follow.
        const std::string line = s.substr(last + 2, s.size() - last - 4);
        return line.rfind("+CME ERROR:", 0) == 0 || line.rfind("+CMS ERROR:", 0) == 0 || line.rfind("CONNECT", 0) == 0;
    }
    // Sends a command line and returns the reply up to its final result code.
    std::string at(const std::string& line, int timeoutMs = 3000)
    {
        write(line + "\r");
        return readUntil(final, timeoutMs);
    }
    std::string lines(size_t count, int timeoutMs = 3000)
    {
        // Counts line breaks, not lines of text. A report such as +CREG: 5 has one before and one
        // after it, so it needs a count of 2.
        return readUntil([&](const std::string& s) {
            size_t n = 0;
            for (size_t i = 0; (i = s.find("\r\n", i)) != std::string::npos; i += 2)
                ++n;
            return n >= count;
        }, timeoutMs);
    }

private:
    int m_fd = -1;
    bool m_eof = false;
};

void setSpeed(int fd, speed_t speed)
{
    // The current settings are read first, so that only the speed changes and raw mode stays.
    termios t;
    tcgetattr(fd, &t);
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
}

// Asks p about every 5 ms, and at least once. The time is checked only between calls, so a slow p
// can overrun the limit.
template <typename Pred>
bool eventually(Pred p, int timeoutMs = 3000)
{
    const long long until = nowMs() + timeoutMs;
    while (!p()) {
        if (nowMs() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// One client stays on one port throughout, and each step leaves state for the next: echo off,
// numeric errors, the unlocked SIM, the report modes and S12. Moving a step changes the replies
// after it.
TEST(Session, UnlockRegisterDialAndSms)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("pin-locked-sim.json"))) << sim.error();
    ASSERT_FALSE(sim.link("modem").empty());
    Port m(sim.link("modem"));
    ASSERT_TRUE(m.ok());

    // Identify, with echo on, then off.
    EXPECT_EQ(m.at("ATZ"), "ATZ\r\r\nOK\r\n");
    // This line is still echoed, because echo is on while it arrives; the replies after it come
    // without the command.
    EXPECT_EQ(m.at("ATE0+CMEE=1"), "ATE0+CMEE=1\r\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CGMI;+CGMM;+CGMR;+CGSN"),
              "\r\nhuawei\r\n\r\nE220\r\n\r\n11.117.10.02.00\r\n\r\n352099001765433\r\n\r\nOK\r\n");

    // PIN unlock; registration follows and is reported.
    EXPECT_EQ(m.at("AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CIMI"), "\r\n+CME ERROR: 11\r\n");
    EXPECT_EQ(m.at("AT+CREG=2;+CGREG=1;+CREG?"), "\r\n+CREG: 2,0\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CPIN=\"4321\""), "\r\n+CME ERROR: 16\r\n");
    // The wrong PIN above used up one of three attempts, which leaves 2.
    EXPECT_EQ(m.at("AT+CPINR=\"SIM PIN\""), "\r\n+CPINR: SIM PIN,2,3\r\n\r\nOK\r\n");
    m.write("AT+CPIN=\"1234\"\r");
    // at() would return at the OK and leave the two reports for the next reply. OK, +CREG and
    // +CGREG have two line breaks each, hence 6.
    EXPECT_EQ(m.lines(6), "\r\nOK\r\n\r\n+CREG: 1,\"0502\",\"0404736D\",2\r\n\r\n+CGREG: 1\r\n");
    EXPECT_EQ(m.at("AT+CPIN?;+CIMI;+CSQ"), "\r\n+CPIN: READY\r\n\r\n262031122334455\r\n\r\n+CSQ: 14,99\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CREG?;+CGREG?"), "\r\n+CREG: 2,1,\"0502\",\"0404736D\",2\r\n\r\n+CGREG: 1,1\r\n\r\nOK\r\n");

    // Operators.
    EXPECT_EQ(m.at("AT+COPS=3,0;+COPS?"), "\r\n+COPS: 0,0,\"E-Plus\",2\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+COPS=?"),
              "\r\n+COPS: (2,\"E-Plus\",\"E-Plus\",\"26203\",2),(1,\"Telekom.de\",\"TDG\",\"26201\",2),"
              "(1,\"brennvik.de\",\"Brennvik\",\"26202\",0),,(0,1,2,3,4),(0,1,2)\r\n\r\nOK\r\n");

    // Context, dial, escape with a short guard time (S12 in fiftieths), hang up.
    EXPECT_EQ(m.at("AT+CGDCONT=1,\"IP\",\"internet.eplus.de\""), "\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CGDCONT?"), "\r\n+CGDCONT: 1,\"IP\",\"internet.eplus.de\",\"\",0,0\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CGQREQ=1,0,0,0,0,0;+CGQMIN=1,0,0,0,0,0"), "\r\nOK\r\n");
    // Five fiftieths of a second are 100 ms.
    EXPECT_EQ(m.at("ATS12=5"), "\r\nOK\r\n");
    EXPECT_EQ(m.at("ATD*99***1#"), "\r\nCONNECT 3600000\r\n");
    m.write("\x7e\xff\x7d\x23\xc0\x21\x7e");   // bytes of a PPP frame: recorded, not answered
    // The escape needs silence before it; 150 ms is longer than the 100 ms guard time set above.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Sent without a carriage return, and nothing may follow it within the guard time either. The
    // OK therefore comes late, and readUntil waits for it.
    m.write("+++");
    EXPECT_EQ(m.readUntil(Port::final), "\r\nOK\r\n");
    EXPECT_EQ(m.at("ATH"), "\r\nOK\r\n");
    EXPECT_THAT(sim.control("state"), HasSubstr("call=0"));
    // Printable bytes stand as themselves and others as hex: 7e is ~, 7d is }, while ff becomes
    // \xff.
    EXPECT_THAT(sim.transcript(), HasSubstr("modem D ~\\xff}#\\xc0!~"));

    // Dial again; the client drops the line by setting the speed to B0.
    EXPECT_EQ(m.at("ATD*99#"), "\r\nCONNECT 3600000\r\n");
    // On a terminal, B0 means hang up. The descriptor stays open, so NO CARRIER can still be read,
    // and the speed is then set back for the steps below.
    setSpeed(m.fd(), B0);
    EXPECT_EQ(m.readUntil(Port::final), "\r\nNO CARRIER\r\n");
    setSpeed(m.fd(), B115200);

    // SMS in PDU mode: list, send, delete; a delivered message is announced.
    EXPECT_EQ(m.at("AT+CMGF=0;+CPMS=\"SM\",\"SM\",\"SM\""), "\r\n+CPMS: 1,20,1,20,1,20\r\n\r\nOK\r\n");
    // The first octet, 07, announces seven octets of service centre address. These eight are left
    // out of the length in the replies: 36 octets in all give 28.
    const std::string stored = "07912143658709F1040B918100551512F20000111010214365000AE8329BFD4697D9EC37";
    EXPECT_EQ(m.at("AT+CMGL=4"), "\r\n+CMGL: 1,0,,28\r\n" + stored + "\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CMGR=1"), "\r\n+CMGR: 1,,28\r\n" + stored + "\r\n\r\nOK\r\n");
    // The leading 00 means no service centre address. It is not counted, so these 25 octets are
    // announced as 24.
    const std::string submit = "0001000B917228001011F100000CC8329BFD065DDF72363904";
    EXPECT_EQ(m.at("AT+CMGS=24"), "\r\n> ");
    // Ctrl-Z, not a carriage return, ends the message text.
    m.write(submit + "\x1a");
    EXPECT_EQ(m.readUntil(Port::final), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(sim.control("sent"), "OK " + submit);
    EXPECT_EQ(m.at("AT+CMGD=1;+CMGL=4"), "\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CNMI=2,1,0,0,0"), "\r\nOK\r\n");
    EXPECT_TRUE(sim.deliverSms(stored));
    // The message stored at first was deleted above, so the new one gets index 1 again.
    EXPECT_EQ(m.lines(2), "\r\n+CMTI: \"SM\",1\r\n");

    EXPECT_THAT(sim.received("modem"), Contains("AT+CPIN=\"1234\""));
}

TEST(Session, ControlChannelDrivesRegistrationAndSignal)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("hsdpa-stick.json"))) << sim.error();
    Port m(sim.path("modem"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.at("ATE0;+CREG=1"), "ATE0;+CREG=1\r\r\nOK\r\n");
    // With +CREG=1 the report carries only the status; area and cell are set but not shown. It
    // comes unasked and must be read before the next command.
    EXPECT_TRUE(sim.setRegistration(5, "1F00", "0079D903", 2));
    EXPECT_EQ(m.lines(2), "\r\n+CREG: 5\r\n");
    EXPECT_TRUE(sim.setSignal(7));
    EXPECT_EQ(m.lines(2), "\r\n^RSSI:7\r\n");   // the stick's own signal report
    EXPECT_EQ(m.at("AT+CSQ;^SYSINFO"), "\r\n+CSQ: 7,99\r\n\r\n^SYSINFO:2,3,0,5,1\r\n\r\nOK\r\n");
    EXPECT_EQ(sim.control("operator 26201"), "OK");   // still roaming: nothing new for +CREG=1
    EXPECT_EQ(m.at("AT+COPS?"), "\r\n+COPS: 0,0,\"Telekom.de\",2\r\n\r\nOK\r\n");
    EXPECT_THAT(sim.control("explode"), HasSubstr("ERROR"));
    EXPECT_THAT(sim.control("registration x"), HasSubstr("ERROR usage"));
}

TEST(Session, NmeaPortStreamsChecksummedSentences)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("hsdpa-stick.json"))) << sim.error();
    Port gps(sim.link("gps"));
    ASSERT_TRUE(gps.ok());
    // A sentence has a line break only at its end, so ten breaks mean ten sentences.
    const std::string got = gps.lines(10);
    size_t start = 0, count = 0;
    // Walks over complete sentences; a piece after the last line break is left unchecked.
    for (size_t end; (end = got.find("\r\n", start)) != std::string::npos; start = end + 2, ++count) {
        const std::string s = got.substr(start, end - start);
        ASSERT_EQ(s[0], '$') << s;
        size_t star = s.find('*');
        ASSERT_NE(star, std::string::npos) << s;
        // The NMEA checksum is the XOR of the characters between $ and *, written as two hex
        // digits after the star. The loop therefore starts at 1 and stops before star.
        unsigned sum = 0;
        for (size_t i = 1; i < star; ++i)
            sum ^= static_cast<unsigned char>(s[i]);
        EXPECT_EQ(std::stoul(s.substr(star + 1, 2), nullptr, 16), sum) << s;
    }
    EXPECT_GE(count, 10u);
}

// The TR620g whose receiver starts cold: switched on, it sends sentences without a fix first, then
// its position in the south-western quarter of the globe.
TEST(Session, ReceiverSwitchedOnStartsWithoutAFix)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("halvik-tr620g-cold-gps.json"))) << sim.error();
    Port gps(sim.link("gps"));
    ASSERT_TRUE(gps.ok());
    Port data(sim.link("data"));
    ASSERT_TRUE(data.ok());
    // Long enough for the log to pass its fix-less start by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The predicate never holds, so this drains the port for 200 ms. Older sentences would
    // otherwise stand at the start of what is read after the switch-on.
    gps.readUntil([](const std::string&) { return false; }, 200);
    EXPECT_NE(data.at("AT*E2GPSCTL=1,1,0").find("OK"), std::string::npos);
    const std::string first = gps.lines(8);
    EXPECT_NE(first.find("$GPGGA,140000.00,,,,,0,"), std::string::npos) << first;
    EXPECT_EQ(first.find(",A,3326.9000,S,"), std::string::npos) << first;
    EXPECT_NE(sim.transcript().find("gps E log restarted"), std::string::npos);
    // Twelve seconds later the receiver has its fix.
    const std::string later = gps.readUntil(
        [](const std::string& got) { return got.find("$GPRMC,140012.00,A,3326.9000,S,07039.6000,W") != std::string::npos; },
        20000);
    // The read ends once the RMC sentence is in, so the GGA sentence of the same second has to
    // come before it or in the same read.
    EXPECT_NE(later.find("GPGGA,140012.00,3326.9000,S,07039.6000,W,1,"), std::string::npos);
}

TEST(Session, PortVanishesAndReturns)
{
    Sim sim;
    ASSERT_TRUE(sim.startJson(R"({"ports": [{"name": "modem", "link": "ttyUSB0"}],
        "faults": [{"command": "+CFUN=1,1", "kind": "drop", "delayMs": 100}]})")) << sim.error();
    // Kept from before the drop, because the client comes back by the same name.
    const std::string link = sim.link("modem");
    {
        Port m(link);
        EXPECT_EQ(m.at("ATE0"), "ATE0\r\r\nOK\r\n");
        ASSERT_TRUE(sim.dropPort("modem"));
        // Reads until the port hangs up or two seconds pass; eof() then tells which it was.
        m.readUntil([](const std::string&) { return false; }, 2000);
        EXPECT_TRUE(m.eof());   // the client sees the device go away
        struct stat st;
        // lstat looks at the link itself, so a link that still exists but leads nowhere would fail
        // this check.
        EXPECT_NE(lstat(link.c_str(), &st), 0);
    }
    ASSERT_TRUE(sim.returnPort("modem"));
    EXPECT_FALSE(sim.path("modem").empty());
    {
        Port m(link);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(m.at("AT+CGMI"), "\r\nCorvilo Test\r\n\r\nOK\r\n");   // settings kept, echo off
        // A restart command that takes the port away for a moment.
        m.write("AT+CFUN=1,1\r");
        m.readUntil([](const std::string&) { return false; }, 2000);
        EXPECT_TRUE(m.eof());
    }
    // The port comes back. Until the simulator has removed the old link, it may still lead to the
    // closed port, which no longer opens: a client tries again.
    std::string answer;
    // Each try opens the port anew, as a descriptor to the closed one would stay dead. Only the
    // opening is tried again: the first port that opens supplies the answer compared below.
    ASSERT_TRUE(eventually([&] {
        Port again(link);
        if (!again.ok())
            return false;
        answer = again.at("AT");
        return true;
    }));
    EXPECT_EQ(answer, "\r\nOK\r\n");
}

TEST(Session, LastCloseEndsTheCall)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("roaming-sim.json"))) << sim.error();
    {
        // The Port lives only in this block; its destructor closes the one client and so ends the
        // call.
        Port m(sim.path("modem"));
        EXPECT_EQ(m.at("AT+CREG?;+COPS?"), "AT+CREG?;+COPS?\r\r\n+CREG: 0,5\r\n\r\n+COPS: 0,0,\"Orange F\",2\r\n\r\nOK\r\n");
        EXPECT_EQ(m.at("ATD*99#"), "ATD*99#\r\r\nCONNECT 3600000\r\n");
        EXPECT_THAT(sim.control("state"), HasSubstr("call=1"));
    }
    // The simulator notices the close in its own time, so the state is asked for repeatedly.
    EXPECT_TRUE(eventually([&] { return sim.control("state").find("call=0") != std::string::npos; }));
    {
        Port m(sim.path("modem"));
        EXPECT_EQ(m.at("AT"), "AT\r\r\nOK\r\n") << sim.transcript();   // nothing stale from the call
        EXPECT_EQ(m.at("AT+CMGS=24"), "AT+CMGS=24\r\r\n> ");
        m.write("0001");
        // Its echo is read before the close: once the port is closed, it would wait for the next opener.
        EXPECT_EQ(m.readUntil([](const std::string& got) { return got.size() >= 4; }), "0001");
    }
    Port m(sim.path("modem"));
    // Were the prompt still open, this AT would be taken as message text and get no OK.
    EXPECT_EQ(m.at("AT"), "AT\r\r\nOK\r\n") << sim.transcript();   // the prompt went with its client
}

TEST(Session, BadInputIsDiscardedOrRefused)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("phone-serial.json"))) << sim.error();
    Port m(sim.path("modem"));
    // The length is given because the string starts with a zero byte, which would otherwise end
    // it: 3 control bytes, 7 letters and 2 line feeds make 12. No carriage return is among them,
    // so no command line is completed.
    m.write(std::string("\x00\xff\x13garbage\n\n", 12));
    EXPECT_EQ(m.at("AT" + std::string(2000, 'X')), "AT" + std::string(2000, 'X') + "\r\r\nERROR\r\n");
    EXPECT_EQ(m.at("AT+CPIN=\"1"), "AT+CPIN=\"1\r\r\nERROR\r\n");
    EXPECT_EQ(m.at("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CGMR"), "\r\nV ICPR72_08w44.1\r\n24-11-08\r\nRM-348\r\n(c) Nokia\r\n11.049\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+CPMS?"), "\r\n+CPMS: ,,,,,,,,\r\n\r\nOK\r\n");
}

TEST(Session, SplitReplyArrivesInPieces)
{
    Sim sim;
    ASSERT_TRUE(sim.startJson(R"({"defaults": {"echo": false},
        "faults": [{"command": "+CSQ", "kind": "split", "pieces": 3, "delayMs": 100}]})")) << sim.error();
    Port m(sim.path("modem"));
    m.write("AT+CSQ\r");
    // Returns with the first bytes to arrive. The 100 ms between pieces keep the rest out of this
    // read, and the two parts must join to the full reply.
    const std::string first = m.readUntil([](const std::string& s) { return !s.empty(); });
    EXPECT_LT(first.size(), std::string("\r\n+CSQ: 20,99\r\n\r\nOK\r\n").size());
    EXPECT_EQ(first + m.readUntil(Port::final), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
}

TEST(Session, ThousandCommandsRunClean)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("hsdpa-stick.json"))) << sim.error();
    Port m(sim.path("modem"));
    EXPECT_EQ(m.at("ATE0"), "ATE0\r\r\nOK\r\n");
    const char* cmds[] = {"AT+CSQ", "AT+CREG?", "AT+COPS?", "AT+CPIN?", "AT+CGMI", "AT+CMGL=4", "AT^SYSINFO", "AT+CIND?"};
    int ok = 0;
    for (int i = 0; i < 1000; ++i)
        ok += m.at(cmds[i % 8]).size() >= 6;
    EXPECT_EQ(ok, 1000);
    // The thousand commands and the ATE0 before them.
    EXPECT_EQ(sim.received("modem").size(), 1001u);
}

TEST(Fixture, ReportsABadScenario)
{
    Sim sim;
    EXPECT_FALSE(sim.startJson(R"({"sim": {"state": "maybe"}})"));
    EXPECT_THAT(sim.error(), HasSubstr("sim.state"));
    EXPECT_FALSE(sim.running());
}

TEST(Fixture, LinksInAChosenFolderGoAwayOnStop)
{
    Sim sim;
    const std::string dev = sim.dir() + "/root/dev";
    // Set before the start, since the links are made when the simulator comes up.
    sim.setLinkDir(dev);
    ASSERT_TRUE(sim.start(modemsim::scenario("hsdpa-stick.json"))) << sim.error();
    EXPECT_EQ(sim.link("modem"), dev + "/ttyUSB0");
    EXPECT_EQ(sim.link("gps"), dev + "/ttyUSB1");
    char target[256] = {};
    // readlink writes no terminating zero; the cleared buffer and the byte held back supply it.
    ASSERT_GT(readlink(sim.link("modem").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(sim.path("modem"), target);
    sim.stop();
    EXPECT_FALSE(sim.running());
    struct stat st;
    EXPECT_NE(lstat((dev + "/ttyUSB0").c_str(), &st), 0);
    EXPECT_NE(lstat((sim.dir() + "/control").c_str(), &st), 0);
}

TEST(Session, QuirkyRepliesAsRealDevicesSendThem)
{
    Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("quirky-replies.json"))) << sim.error();
    Port m(sim.path("modem"));
    EXPECT_EQ(m.at("ATE0"), "ATE0\r\r\nOK\r\n");
    m.write("AT+CPIN?\r");
    // at() would wait out its time limit here, so the two line breaks are counted instead.
    EXPECT_EQ(m.lines(2), "\r\n+CPIN: READY\r\n");   // and no final result code
    EXPECT_EQ(m.at("AT+CLAC"), "\r\nQ\r\r\nQWERTY\r\r\n^DTMF\r\r\n\r\nOK\r\n");
    m.write("AT+WIND?\r");
    EXPECT_EQ(m.lines(2), "\r\nCOMMAND NOT SUPPORT\r\n");
    // The +CREG line inside the reply does not end it; Port::final goes on to the OK.
    EXPECT_EQ(m.at("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\n+CREG: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(m.at("AT+COPS=?"), "\r\n+COPS: (2,\"T - Mobile\",\"T - Mobile\",\"310260\"),2),(1,\"AT&T\",\"AT&T\",\"310410\"),0)\r\n\r\nOK\r\n");
}
