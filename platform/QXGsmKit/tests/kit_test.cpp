/*
 * Drives SerialGsmKit against a simulated modem and checks the events it reports, what the modem
 * received and what is left behind. The Kit fixture points CORVILO_ROOT at a temporary folder in
 * which the modem appears as ttyUSB0. A start call takes an Events listener, which the kit calls
 * from its own thread, while the test blocks in waitForEnds and then compares the whole event
 * sequence. The simulator's log, the port count and the lock show whether the port was used and
 * given back. Numbers in the expected lists are QXGsmStatusEvents values: 16 opens an operation, 7
 * is its normal end.
 */
#include "QXGsmKit/SerialGsmKit.h"

#include "corvilo/connectfolder.h"
#include "corvilo/paths.h"
#include "corvilo/serial/lock.h"
#include "corvilo/sysconfig/pppscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <modemsim/fixture.h>

#include <testsupport/other_user.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qxgsm;

namespace {

// GroundInitUnlocksThePinLockedSim looks for a received line that begins with AT&F, so the [CVL]
// marker must not reach the modem in front of the command.
const char kInit[] = "ATE1;V1\r\n[CVL]AT&F\r\n[CVL]AT+CMEE=1\r\n";

// Collects the events of one operation from the kit's thread.
class Events {
public:
    // The returned function keeps a pointer to this object, so the Events must still exist
    // whenever the kit reports something.
    QXGsmListener listener()
    {
        return [this](QXGsmStatusEvents e, void* ctx, const QVariantList& values) {
            std::lock_guard<std::mutex> g(m_mutex);
            // The four lists grow together under one lock, so the same index in each describes the
            // same event.
            m_events << int(e);
            m_values << values;
            m_contexts << ctx;
            m_threads.push_back(std::this_thread::get_id());
            m_cv.notify_all();
        };
    }
    // Waits until `ends` end events have arrived; the events so far.
    QList<int> waitForEnds(int ends = 1, int timeoutMs = 10000)
    {
        // A time-out is not reported separately: the events so far are returned, and the caller's
        // comparison fails showing how far the operation got. The count runs from the first event,
        // so after a continued operation the caller asks for 2 ends, not for 1 more.
        std::unique_lock<std::mutex> l(m_mutex);
        m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return countEnds() >= ends; });
        return m_events;
    }
    QList<int> events()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_events;
    }
    QVariant value(int event)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Finds the first event with this number and gives its first value. The result is an
        // invalid QVariant when the event has not come or carried no values.
        const int i = int(m_events.indexOf(event));
        return i < 0 ? QVariant() : m_values[i].value(0);
    }
    bool onOneOtherThread()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Must be called from the test's thread: an event delivered on the calling thread counts
        // as a failure, as does a change of thread between events. Without events the answer is
        // false, so an empty run cannot pass.
        for (auto id : m_threads)
            if (id != m_threads.front() || id == std::this_thread::get_id())
                return false;
        return !m_threads.empty();
    }
    QList<void*> contexts()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_contexts;
    }

private:
    // Takes no lock itself, because waitForEnds calls it from the wait predicate with m_mutex
    // already held; locking the non-recursive mutex again here would be an error.
    int countEnds() const
    {
        int n = 0;
        for (int e : m_events)
            n += isOperationEndEvent(e) ? 1 : 0;
        return n;
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    QList<int> m_events;
    QList<QVariantList> m_values;
    QList<void*> m_contexts;
    std::vector<std::thread::id> m_threads;
};

QJsonObject scenarioObject(const char* file)
{
    QFile f(QString::fromStdString(modemsim::scenario(file)));
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // If the file does not open, the test is marked failed and the object comes back empty.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

std::string toJson(const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); }

// The PIN-locked stick with its SIM in another state ("ready", "pin", "puk", "absent").
QJsonObject withSimState(const char* simState)
{
    QJsonObject s = scenarioObject("pin-locked-sim.json");
    // toObject() gives a copy, so the changed "sim" has to be stored back into the scenario;
    // without that the new state would be lost.
    QJsonObject sim = s["sim"].toObject();
    sim["state"] = simState;
    s["sim"] = sim;
    return s;
}

int countPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    // rfind with position 0 can match at the start of the line alone, which makes this a
    // starts-with test. A command found later in a line is not counted.
    for (const std::string& l : lines)
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Gives each test its own system root and simulated modem. Tests start the simulator themselves,
// because many change the scenario first.
class Kit : public modemsim::ModemSimTest {
protected:
    void SetUp() override
    {
        // The root has to be in the environment before a test creates its kit, and the dev folder
        // has to exist before the simulator is told to put its link there.
        ASSERT_TRUE(root.isValid());
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
        ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
        sim.setLinkDir((root.path() + "/dev").toStdString());
    }
    void TearDown() override
    {
        // Runs before the root member is destroyed, so the simulator is stopped while its link
        // folder still exists. Clearing the variable keeps later code in this process from using a
        // deleted folder.
        sim.stop();
        ::unsetenv("CORVILO_ROOT");
    }
    void start(const char* file) { ASSERT_TRUE(sim.start(modemsim::scenario(file))) << sim.error(); }
    void startJson(const QJsonObject& o) { ASSERT_TRUE(sim.startJson(toJson(o))) << sim.error(); }
    static bool portsReleased(SerialGsmKit& kit)
    {
        // Polls for up to 200 × 10 ms = 2 s and then reads the count once more, so a release
        // slightly behind the event or call that caused it still passes.
        for (int i = 0; i < 200 && kit.numberOfPorts() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return kit.numberOfPorts() == 0;
    }

    // Descriptors of this process (past stdin, stdout and stderr) open on a pseudo-terminal.
    static int openTerminals()
    {
        // Each entry of /proc/self/fd is a link named after a descriptor number, and its target
        // tells what is open. Numbers 0 to 2 are skipped because the test itself may run in a
        // terminal.
        int n = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            n += fd.fileName().toInt() > 2 && fd.symLinkTarget().startsWith(QLatin1String("/dev/pts/")) ? 1 : 0;
        return n;
    }

    QTemporaryDir root;
    // Tests that want a time-out shorten one of the first two values: the first for a modem that
    // does not answer, the second for a registration that does not come.
    SerialGsmKitOptions fast{2000, 2000, 50, 10};
};

}  // namespace

TEST_F(Kit, GroundInitUnlocksThePinLockedSim)
{
    start("pin-locked-sim.json");
    SerialGsmKit kit(fast);
    ASSERT_TRUE(kit.setPin(QStringLiteral("1234")));
    Events ev;
    int ctx = 0;
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, ev.listener(), &ctx));
    // Read with the event enumeration: started, initialising, accessing the SIM, antenna on,
    // searching, home network, finished. The SIM step comes before the radio steps, so a SIM
    // failure ends the list at 14 plus one end event.
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 1, 14, 2, 3, 5, 7}));
    EXPECT_GE(ev.value(16).value<QXGsmOperationId>(), 2u);  // never the callers' 0 or 1 placeholders
    EXPECT_TRUE(ev.onOneOtherThread());
    for (void* c : ev.contexts())
        EXPECT_EQ(c, &ctx);
    EXPECT_NE(sim.control("state").find("sim=0"), std::string::npos) << sim.control("state");
    const auto sent = sim.received("modem");
    EXPECT_EQ(countPrefix(sent, "AT+CPIN=\"1234\""), 1);
    EXPECT_EQ(countPrefix(sent, "AT&F"), 1);
    EXPECT_TRUE(portsReleased(kit));
    // Leaves time for a stray late event to arrive; checking the count at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ev.events().size(), 7);  // nothing after the end
}

// Failures end with exactly one end event, and never hang.
TEST_F(Kit, GroundInitFailuresEndWithOneEvent)
{
    // One row is one scenario: simState and stat change the simulated modem, pin is what the kit
    // is given (nullptr for none), and events is the complete expected sequence. stat uses the
    // +CREG values: 1 home, 3 denied, 5 roaming.
    struct Row {
        const char* what;
        const char* simState;
        const char* pin;
        int stat;
        QList<int> events;
    };
    // The SIM rows stop after 14 and do not reach antenna on (2). A denied registration gets as
    // far as searching and ends with 9. Roaming is no failure: it reports 4 where the home network
    // gives 5, and still ends with 7.
    const Row rows[] = {
        {"wrong PIN", "pin", "4321", 1, {16, 1, 14, 12}},
        {"no PIN given", "pin", nullptr, 1, {16, 1, 14, 12}},
        {"PUK asked", "puk", "1234", 1, {16, 1, 14, 12}},
        {"no SIM", "absent", "1234", 1, {16, 1, 14, 18}},
        {"registration denied", "ready", nullptr, 3, {16, 1, 14, 2, 3, 9}},
        {"roaming", "ready", nullptr, 5, {16, 1, 14, 2, 3, 4, 7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QJsonObject s = withSimState(r.simState);
        QJsonObject net = s["network"].toObject();
        net["stat"] = r.stat;
        s["network"] = net;
        startJson(s);
        // A new kit for each row, so neither the PIN nor an operation of the previous row carries
        // over.
        SerialGsmKit kit(fast);
        ASSERT_TRUE(kit.setPin(r.pin ? std::optional<QString>(QString::fromLatin1(r.pin)) : std::nullopt));
        Events ev;
        ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, ev.listener(), nullptr));
        EXPECT_EQ(ev.waitForEnds(), r.events);
        // A wrong PIN costs the SIM exactly one attempt.
        EXPECT_LE(countPrefix(sim.received("modem"), "AT+CPIN=\""), 1);
        // The port has to be free before the simulator goes away, as the next row starts a new one
        // under the same device name.
        EXPECT_TRUE(portsReleased(kit));
        sim.stop();
    }
}

TEST_F(Kit, WrongPinCountsOneAttempt)
{
    start("pin-locked-sim.json");
    SerialGsmKit kit(fast);
    ASSERT_TRUE(kit.setPin(QStringLiteral("9999")));
    Events ev;
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, ev.listener(), nullptr));
    EXPECT_EQ(ev.waitForEnds().last(), 12);
    // The next step opens the same terminal directly, so the kit must have let go of it first, or
    // both would read from it and the reply could be split between them.
    ASSERT_TRUE(portsReleased(kit));
    // Ask the SIM itself how many attempts are left.
    const int fd = ::open(sim.path("modem").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const char cmd[] = "AT+CPINR=\"SIM PIN\"\r";
    // sizeof counts the closing zero byte of the string literal, which must not go to the modem,
    // hence the minus 1.
    ASSERT_EQ(::write(fd, cmd, sizeof(cmd) - 1), ssize_t(sizeof(cmd) - 1));
    std::string reply;
    for (int i = 0; i < 100 && reply.find("OK") == std::string::npos; ++i) {
        // A reply can arrive in several pieces, so they are joined until the final OK has been
        // seen.
        char buf[256];
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0)
            reply.append(buf, size_t(n));
    }
    ::close(fd);
    // Two attempts left out of three: 3 − 1 = 2. A kit that retried the wrong PIN would leave 1
    // here.
    EXPECT_NE(reply.find("+CPINR: SIM PIN,2,3"), std::string::npos) << reply;
}

TEST_F(Kit, SilentModemTimesOutAndWaitsForContinueOrTerminate)
{
    QJsonObject s = scenarioObject("pin-locked-sim.json");
    // The pattern matches whatever command is sent, so the very first one already goes unanswered.
    s["faults"] = QJsonArray{QJsonObject{{"match", ".*"}, {"kind", "silence"}}};
    startJson(s);
    SerialGsmKit kit({300, 2000, 50, 10});
    Events ev;
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, ev.listener(), nullptr));
    // Event 11 counts as an end for waitForEnds, yet the operation still exists: it waits for
    // continueGroundInit or terminateOperation.
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 1, 11}));
    EXPECT_TRUE(portsReleased(kit));  // the waiting operation holds no port
    ASSERT_TRUE(kit.continueGroundInit("ttyUSB0"));
    EXPECT_EQ(ev.waitForEnds(2), (QList<int>{16, 1, 11, 11}));  // still silent: one more time-out
    // The id is carried by event 16, and the continued run keeps using it; the sequence above
    // holds no second 16.
    const QXGsmOperationId id = ev.value(16).value<QXGsmOperationId>();
    EXPECT_TRUE(kit.terminateOperation(id));
    EXPECT_TRUE(portsReleased(kit));
    // After the termination there is nothing left to continue. Terminating reports no event of its
    // own either, which is why the count below stays at 4.
    EXPECT_FALSE(kit.continueGroundInit("ttyUSB0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ev.events().size(), 4);
    EXPECT_FALSE(kit.terminateOperation(id));  // gone already
}

TEST_F(Kit, ContinueAfterRegistrationTimeOutFinishes)
{
    QJsonObject s = scenarioObject("pin-locked-sim.json");
    QJsonObject net = s["network"].toObject();
    net["stat"] = 2;  // searching until told otherwise
    s["network"] = net;
    startJson(s);
    // The second value, 300 ms, makes the wait for registration run out while the modem still
    // answers each command in time.
    SerialGsmKit kit({2000, 300, 50, 10});
    kit.setPin(QStringLiteral("1234"));
    Events ev;
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, ev.listener(), nullptr));
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 1, 14, 2, 3, 11}));
    // The network has to change before the operation goes on; otherwise it would keep searching
    // and time out again.
    ASSERT_TRUE(sim.setRegistration(1));
    ASSERT_TRUE(kit.continueGroundInit("ttyUSB0"));
    // Continuing adds 5 and 7 to the first six events. There is no second 16, 1, 14, 2 or 3, so
    // the operation goes on from the registration instead of starting over.
    EXPECT_EQ(ev.waitForEnds(2), (QList<int>{16, 1, 14, 2, 3, 11, 5, 7}));
}

TEST_F(Kit, VanishedPortEndsWithAnError)
{
    QJsonObject s = scenarioObject("pin-locked-sim.json");
    // The port disappears at the first registration query, in the middle of an operation that
    // holds it. That is why the expected list gets to 3 before it ends with 12.
    s["faults"] = QJsonArray{QJsonObject{{"command", "AT+CREG?"}, {"kind", "drop"}}};
    startJson(s);
    SerialGsmKit kit(fast);
    kit.setPin(QStringLiteral("1234"));
    Events ev;
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, ev.listener(), nullptr));
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 1, 14, 2, 3, 12}));
    EXPECT_TRUE(portsReleased(kit));
    EXPECT_FALSE(kit.isDeviceReady("ttyUSB0"));
    // Let go: no lock file, no descriptor of the port left.
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/run/lock/LCK..ttyUSB0"));
    // Looks at the process itself rather than at the kit's own count, so a descriptor the kit had
    // lost track of would show up too.
    EXPECT_EQ(openTerminals(), 0);

    // A port that is not there at all.
    Events none;
    // A missing port does not make the start call fail; the operation starts and reports the error
    // as an event. A name that is not a plain port name, as below, is refused by the call itself.
    ASSERT_TRUE(kit.startGetNetworkInfoEx(0, "ttyUSB0", none.listener(), nullptr));
    EXPECT_EQ(none.waitForEnds(), (QList<int>{16, 12}));
    EXPECT_FALSE(kit.startGetNetworkInfoEx(0, "../../etc/passwd", none.listener(), nullptr));
}

TEST_F(Kit, APortHeldElsewhereEndsTheOperationBusy)
{
    ASSERT_TRUE(sim.startJson(modemsim::stickOnTtyUSB0())) << sim.error();
    SerialGsmKit kit(fast);
    QProcess other;
    other.start(QStringLiteral(LOCK_HOLDER), {"external", "ttyUSB0", "5"});
    // The helper prints "held" once it has the lock. Waiting for that line rules out a race in
    // which the kit claims the port first.
    ASSERT_TRUE(other.waitForStarted() && other.waitForReadyRead(10000));
    ASSERT_EQ(other.readLine().trimmed(), "held");
    Events ev;
    ASSERT_TRUE(kit.startGetNetworkInfoEx(0, "ttyUSB0", ev.listener(), nullptr));
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 19}));
    // Being refused the port also means not writing to it: the modem must not have seen a single
    // command.
    EXPECT_TRUE(sim.received("modem").empty());
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));

    // While an operation has the port (searching for the network), another owner of this
    // process is refused, the kit named.
    ASSERT_TRUE(sim.setRegistration(2));
    Events init;
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, init.listener(), nullptr));
    // Waits up to 1000 × 5 ms = 5 s for the first registration query. Once it is in the log, the
    // operation is known to hold the port, so the claim below cannot win by being early.
    for (int i = 0; i < 1000 && countPrefix(sim.received("modem"), "AT+CREG?") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A second owner in the same process, to show that the claim is exclusive between owners and
    // not just between processes.
    corvilo::serial::PortOwner sms(QStringLiteral("SMS engine"));
    corvilo::serial::Holder busy;
    EXPECT_FALSE(corvilo::serial::PortLock::tryClaim(QStringLiteral("ttyUSB0"), sms, &busy));
    EXPECT_EQ(busy.text(), "ttyUSB0 is in use by device kit");
    // Lets the search succeed within the 2000 ms of the fast options, so the operation ends with 7
    // and not with a time-out.
    ASSERT_TRUE(sim.setRegistration(1));
    EXPECT_EQ(init.waitForEnds().last(), 7);
    EXPECT_TRUE(portsReleased(kit));
    // The same owner that was refused gets the port now; the claim is a temporary and is not kept
    // beyond this line.
    EXPECT_TRUE(corvilo::serial::PortLock::tryClaim(QStringLiteral("ttyUSB0"), sms));
}

TEST_F(Kit, ConnectInitWritesThePrivateScriptWithTheApn)
{
    start("pin-locked-sim.json");
    SerialGsmKit kit(fast);
    kit.setPin(QStringLiteral("1234"));
    const QString apnLine = QStringLiteral("AT+CGDCONT=1,\"IP\",\"internet.eplus.de\"");
    QString path;
    Events ev;
    // The middle line consists of the label alone and is replaced by apnLine. The result goes to
    // the modem now and is also written out as a dial script, whose path comes back through the
    // last argument.
    ASSERT_TRUE(kit.startConnectInitEx(0, "ttyUSB0", "ATZ\r\n[CVL][LABEL_APN_LINE]\r\n[CVL]AT+CGATT?",
                                       {{kApnLineLabel, apnLine}}, ev.listener(), nullptr, &path));
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 7}));
    // The folder is named after the numeric user id, so for user id 0 the path ends in
    // /0/ttyUSB0.chat.
    EXPECT_EQ(path, corvilo::paths::connectScriptDir() + "/" + QString::number(::getuid()) + "/ttyUSB0.chat");
    EXPECT_TRUE(path.startsWith(root.path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray script = f.readAll();
    // Each set-up command becomes a send line followed by an expect line, and the dial command
    // comes last, after the set-up is complete.
    EXPECT_TRUE(script.contains("send AT+CGDCONT=1,\"IP\",\"internet.eplus.de\"\nexpect OK\n")) << script.constData();
    EXPECT_FALSE(script.contains("[LABEL_APN_LINE]"));
    EXPECT_TRUE(script.endsWith("send ATD\\T\nexpect CONNECT\n")) << script.constData();
    // The daemon's dialer reads it as it is.
    QString error;
    const auto parsed = corvilo::sysconfig::ModemScript::parse(script, &error);
    ASSERT_TRUE(parsed.has_value()) << error.toStdString();
    EXPECT_EQ(parsed->steps().back().kind, corvilo::sysconfig::ModemScriptStep::Expect);
    struct stat st;
    // lstat does not follow links, so a symbolic link in the script's place would fail the
    // regular-file check instead of being judged by its target.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    // The folder is closed to other users as well; with a writable folder they could replace the
    // script in spite of its own 0600 mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(countPrefix(sim.received("modem"), "AT+CGDCONT=1,\"IP\",\"internet.eplus.de\""), 1);

    // Without a replacement the label line is dropped; a replacement of two lines is refused.
    Events again;
    ASSERT_TRUE(kit.startConnectInitEx(0, "ttyUSB0", "ATZ\r\n[CVL][LABEL_APN_LINE]\r\n", {}, again.listener(), nullptr,
                                       &path));
    EXPECT_EQ(again.waitForEnds(), (QList<int>{16, 7}));
    // Opened again by name, because the first handle has been read to its end and would still show
    // the old content if the script had been replaced by a new file.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("CGDCONT"));
    // The line break in the replacement would slip AT+CFUN=0 in as a command of its own. The call
    // returns false instead of starting an operation.
    EXPECT_FALSE(kit.startConnectInitEx(0, "ttyUSB0", "[LABEL_APN_LINE]",
                                        {{kApnLineLabel, apnLine + "\r\nAT+CFUN=0"}}, again.listener(), nullptr, &path));
}

// Whoever hears an operation's end may use the device at once: the port is given back first.
TEST_F(Kit, WhoHearsTheEndFindsTheDeviceFree)
{
    struct Row {
        const char* what;
        const char* simState;
        // Starts one kind of operation with the listener it is given, so the same wrapper can
        // watch each of them.
        std::function<bool(SerialGsmKit&, QXGsmListener)> start;
        int end;
    };
    const Row rows[] = {
        {"ground initialisation", "ready",
         [](SerialGsmKit& kit, QXGsmListener l) { return kit.startGroundInitEx(0, "ttyUSB0", kInit, l, nullptr); },
         QXGsmEventFinished},
        {"ground initialisation without a SIM", "absent",
         [](SerialGsmKit& kit, QXGsmListener l) { return kit.startGroundInitEx(0, "ttyUSB0", kInit, l, nullptr); },
         QXGsmEventSimNotFound},
        {"connect initialisation", "ready",
         [](SerialGsmKit& kit, QXGsmListener l) {
             return kit.startConnectInitEx(0, "ttyUSB0", "ATZ", {}, l, nullptr, nullptr);
         },
         QXGsmEventFinished},
        {"network information", "ready",
         [](SerialGsmKit& kit, QXGsmListener l) { return kit.startGetNetworkInfoEx(0, "ttyUSB0", l, nullptr); },
         QXGsmEventFinished},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        startJson(withSimState(r.simState));
        SerialGsmKit kit(fast);
        Events ev;
        std::atomic<int> end{0};
        // Both start with values that fail the checks below, so an end event that does not come
        // cannot pass as a free device.
        std::atomic<bool> lockedAtEnd{true};
        std::atomic<int> portsAtEnd{-1};
        const QXGsmListener inner = ev.listener();
        // Runs on the kit's thread, inside the report of the end. The state is read before the
        // event is passed on to inner, because inner wakes the test's thread; once waitForEnds
        // returns normally, the three atomics are set.
        ASSERT_TRUE(r.start(kit, [&](QXGsmStatusEvents e, void* ctx, const QVariantList& values) {
            if (isOperationEndEvent(e)) {
                lockedAtEnd = kit.isDeviceLocked("ttyUSB0");
                portsAtEnd = kit.numberOfPorts();
                end = e;
            }
            inner(e, ctx, values);
        }));
        ev.waitForEnds();
        EXPECT_EQ(end.load(), r.end);
        EXPECT_FALSE(lockedAtEnd.load());
        EXPECT_EQ(portsAtEnd.load(), 0);
        sim.stop();
    }
}

// Runs f in a forked process with that user's identity; f's result (-2 when it was not taken).
static int asUser(uid_t uid, const std::function<int()>& f)
{
    return testsupport::asUser(uid, uid, f);
}

TEST_F(Kit, AnotherUsersFolderInTheSharedConnectFolderBlocksNobody)
{
    // Acting as other users and giving a folder to one of them needs root.
    ASSERT_EQ(::geteuid(), 0u) << "the test acts as two users";
    constexpr uid_t kNobody = 65534, kUser = 64123;
    // The shared folder as an older installation left it, open to all: nobody makes the user's
    // folder in it first.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString shared = corvilo::paths::connectScriptDir();
    ASSERT_TRUE(QDir().mkpath(shared));
    // Writable for all with the sticky bit: anyone may create a folder here, but another user
    // cannot remove or rename it. The user therefore cannot simply clear the squatted folder away.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QByteArray squatted = QFile::encodeName(shared + "/" + QString::number(kUser));
    // The mode given to mkdir is reduced by the umask (0777 with umask 022 becomes 0755), so chmod
    // sets it again. With 0777 the user could write into the folder; a refusal must come from a
    // check, not from a lack of permission.
    ASSERT_EQ(asUser(kNobody, [&] { return ::mkdir(squatted.constData(), 0777) == 0 && ::chmod(squatted.constData(), 0777) == 0 ? 0 : 1; }), 0);
    // The user's runtime folder, as the login manager makes it.
    const QString runtime = QStringLiteral("/run/user/%1").arg(kUser);
    // The folder lies below the temporary root, while the variable later holds /run/user/64123
    // without it; the kit has to put the root in front.
    const QByteArray runtimeDir = QFile::encodeName(root.path() + runtime);
    ASSERT_TRUE(QDir().mkpath(root.path() + runtime));
    ASSERT_EQ(::chown(runtimeDir.constData(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(runtimeDir.constData(), 0700), 0);

    // The user's kit writes the script in the runtime folder; without one, the squatted folder is
    // refused, never written into.
    const auto connectInit = [](const char* runtimeVariable) {
        // The result tells the cases apart: 0 for a private script at the expected path, 1 when
        // the start is refused, 2 when the file or its path is wrong. The environment is changed
        // in the child process, so the test's own stays as it was.
        return [runtimeVariable] {
            if (runtimeVariable)
                ::setenv("XDG_RUNTIME_DIR", runtimeVariable, 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            SerialGsmKit kit(SerialGsmKitOptions{200, 200, 10, 10});
            QString path;
            // No ttyUSB9 exists, which does not matter here: the script is checked directly after
            // the call, so it must be written before the start returns, whatever the operation
            // reports later.
            if (!kit.startConnectInitEx(0, "ttyUSB9", "ATZ", {}, [](QXGsmStatusEvents, void*, const QVariantList&) {},
                                        nullptr, &path))
                return 1;
            struct stat st {};
            const bool mine = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                              st.st_uid == ::getuid() && (st.st_mode & 0777) == 0600;
            return mine && path == corvilo::paths::userConnectScriptDir() + "/ttyUSB9.chat" ? 0 : 2;
        };
    };
    const QByteArray runtimeVariable = runtime.toUtf8();
    EXPECT_EQ(asUser(kUser, connectInit(runtimeVariable.constData())), 0);
    EXPECT_TRUE(QFileInfo::exists(root.path() + runtime + "/corvilo/connect/ttyUSB9.chat"));
    // Without the runtime folder the shared one is the fallback, and there the user's folder
    // belongs to somebody else, so the expected result is 1. The folder must also still be empty
    // afterwards.
    EXPECT_EQ(asUser(kUser, connectInit(nullptr)), 1);
    EXPECT_TRUE(QDir(QFile::decodeName(squatted)).isEmpty());
}

TEST_F(Kit, NetworkInformationAtHome)
{
    start("hsdpa-stick.json");
    SerialGsmKit kit(fast);
    Events ev;
    ASSERT_TRUE(kit.startGetNetworkInfoEx(0, "ttyUSB0", ev.listener(), nullptr));
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 7}));
    const QVariantMap info = ev.value(7).toMap();
    EXPECT_EQ(info.value(netinfo::NetworkStatus).toInt(), 1);
    EXPECT_EQ(info.value(netinfo::OperatorID).toString(), "26202");
    EXPECT_EQ(info.value(netinfo::OperatorShortName).toString(), "Brennvik");
    EXPECT_EQ(info.value(netinfo::SimNumber).toString(), "262021234567890");
    // Agrees with the first five digits of the SIM number above: 26202 1234567890.
    EXPECT_EQ(info.value(netinfo::HomeOperatorID).toString(), "26202");
    EXPECT_EQ(info.value(netinfo::HomeOperatorShortName).toString(), "Brennvik");
    EXPECT_EQ(info.value(netinfo::BeareType).toInt(), 2);       // HSDPA is a 3G bearer
    EXPECT_EQ(info.value(netinfo::OptHSDPAProgr).toInt(), 1);
    EXPECT_EQ(info.value(netinfo::Opt2GCellType).toInt(), 0);
    // 18 × 100 / 31 is 58.06, reported as the whole number 58.
    EXPECT_EQ(info.value(netinfo::SignalStrength).toInt(), 58); // rssi 18 of 31
    EXPECT_EQ(info.value(netinfo::DeviceMode).toInt(), 0);
}

TEST_F(Kit, NetworkInformationRoaming)
{
    start("roaming-sim.json");
    SerialGsmKit kit(fast);
    Events ev;
    ASSERT_TRUE(kit.startGetNetworkInfoEx(0, "ttyUSB0", ev.listener(), nullptr));
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 7}));
    const QVariantMap info = ev.value(7).toMap();
    EXPECT_EQ(info.value(netinfo::NetworkStatus).toInt(), 5);
    // Abroad the two operator ids differ: this one is the visited network, while the home id below
    // still agrees with the start of the SIM number, 26202.
    EXPECT_EQ(info.value(netinfo::OperatorID).toString(), "20801");
    EXPECT_EQ(info.value(netinfo::OperatorShortName).toString(), "Orange");
    EXPECT_EQ(info.value(netinfo::SimNumber).toString(), "262025550001111");
    EXPECT_EQ(info.value(netinfo::HomeOperatorID).toString(), "26202");
    // A home name that is not known is left out of the map, not stored as an empty string, so
    // readers should test for the key.
    EXPECT_FALSE(info.contains(netinfo::HomeOperatorShortName));
    EXPECT_EQ(info.value(netinfo::BeareType).toInt(), 2);
}

TEST_F(Kit, DeviceInformationGroundInitSharingThePortAndIdentify)
{
    start("hsdpa-stick.json");
    SerialGsmKit kit(fast);
    // Started back to back on one port, as the device observer does.
    Events init, dev;
    ASSERT_TRUE(kit.startGroundInitEx(0, "ttyUSB0", kInit, init.listener(), nullptr));
    // The port is already in use by the first operation, yet this one must not end busy (19):
    // operations of one kit share the port, and each listener sees the events of its own
    // operation.
    ASSERT_TRUE(kit.getTheDeviceInfo(0, "ttyUSB0", dev.listener(), nullptr));
    EXPECT_EQ(init.waitForEnds(), (QList<int>{16, 1, 14, 2, 3, 5, 7}));
    EXPECT_EQ(dev.waitForEnds(), (QList<int>{16, 7}));
    const QVariantMap info = dev.value(7).toMap();
    EXPECT_EQ(info.value(devinfo::FirmwareVersion).toString(), "11.117.10.02.00");
    EXPECT_EQ(info.value(devinfo::SerialNumber).toString(), "353142034512346");
    EXPECT_EQ(info.value(devinfo::DeviceId).toInt(), 5084);
    EXPECT_TRUE(portsReleased(kit));

    auto cmd = kit.createCmd(QXGsmCommandIdentifyDevice);
    ASSERT_TRUE(cmd);
    // Unlike the start calls, this one works without a listener: error and device id are read as
    // soon as it returns.
    cmd->executeCommand("ttyUSB0", -1, {});
    EXPECT_EQ(cmd->error(), 0);
    EXPECT_EQ(cmd->getDeviceId(), 5084);
    EXPECT_EQ(kit.getDeviceName(5084), "Huawei E220");
    // The same command object is used again, and its error must now reflect the port that is not
    // there.
    cmd->executeCommand("ttyUSB9", -1, {});
    EXPECT_NE(cmd->error(), 0);
}

TEST_F(Kit, DevicesAndPowerOff)
{
    start("pin-locked-sim.json");
    SerialGsmKit kit(fast);
    QStringList names;
    // The callback runs before the call returns, so names is complete on the next line; the return
    // value is the number of devices.
    EXPECT_EQ(kit.devicesIteration([&](void*, const QVariantList& v) { names << v.value(0).toString(); }, nullptr), 1);
    EXPECT_EQ(names, QStringList{"ttyUSB0"});
    EXPECT_TRUE(kit.isDeviceReady("ttyUSB0"));
    EXPECT_FALSE(kit.isDeviceReady("ttyUSB7"));

    Events ev;
    ASSERT_TRUE(kit.startPowerOffDeviceEx(0, "ttyUSB0", ev.listener(), nullptr));
    EXPECT_EQ(ev.waitForEnds(), (QList<int>{16, 7}));
    EXPECT_EQ(countPrefix(sim.received("modem"), "AT+CFUN=0"), 1);
    // Without a listener it still runs.
    ASSERT_TRUE(kit.startPowerOffDeviceEx(0, "ttyUSB0", {}, nullptr));
    // With no listener there is no end event to wait for, so the modem's log is watched for up to
    // 2 s. The log still holds the first power-off, hence the count of 2.
    for (int i = 0; i < 200 && countPrefix(sim.received("modem"), "AT+CFUN=0") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(countPrefix(sim.received("modem"), "AT+CFUN=0"), 2);
}

TEST_F(Kit, ConcurrentReadsShareOnePort)
{
    start("roaming-sim.json");
    SerialGsmKit kit(fast);
    // One Events per operation, so that a result delivered to the wrong listener would show up as
    // a wrong sequence.
    Events ev[4];
    for (Events& e : ev)
        ASSERT_TRUE(kit.startGetNetworkInfoEx(0, "ttyUSB0", e.listener(), nullptr));
    for (Events& e : ev) {
        EXPECT_EQ(e.waitForEnds(), (QList<int>{16, 7}));
        EXPECT_EQ(e.value(7).toMap().value(netinfo::OperatorID).toString(), "20801");
    }
    EXPECT_TRUE(portsReleased(kit));
    // Every operation had its own id.
    QSet<QXGsmOperationId> ids;
    // A set drops duplicates, so four entries from four operations mean that no id was given out
    // twice.
    for (Events& e : ev)
        ids << e.value(16).value<QXGsmOperationId>();
    EXPECT_EQ(ids.size(), 4);
}
