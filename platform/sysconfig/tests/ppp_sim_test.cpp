// The simulated PPP backend and the dialer program against the modem simulator, and the status
// publication on a private bus.
#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/pppbus.h"
#include "corvilo/sysconfig/pppcontroller.h"
#include "corvilo/sysconfig/resolver.h"

#include "testroot.h"

#include <modemsim/fixture.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <testsupport/application.h>
#include <testsupport/pump.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <functional>
#include <unistd.h>

using namespace corvilo::sysconfig;

namespace {

using testsupport::pumpUntil;

// Builds the factory for the simulated backend. The variable is set only around the call that
// reads it, so later calls to factoryFromEnvironment() get the default again, which the first test
// relies on when it expects "pppd".
std::unique_ptr<PppBackendFactory> simFactory()
{
    ::setenv("CORVILO_PPP_BACKEND", "sim", 1);
    auto f = PppController::factoryFromEnvironment();
    ::unsetenv("CORVILO_PPP_BACKEND");
    return f;
}

// A connect script of send and expect steps. \T is replaced by the number to dial, so with *99#
// the last send goes out as ATD*99#. The failure test replaces the text "timeout 5", so that line
// must keep its exact form.
const QByteArray kScript = "# brennvik.de\n"
                           "timeout 5\n"
                           "send ATZ\n"
                           "expect OK\n"
                           "send AT+CGDCONT=1,\"IP\",\"web.brennvik.de\"\n"
                           "expect OK\n"
                           "send ATD\\T\n"
                           "expect CONNECT\n";

// The HSDPA stick with its modem port only, plus faults.
std::string scenario(const QJsonArray& faults = {})
{
    return modemsim::stickOnTtyUSB0(faults);
}

// Records StatusChanged signals from the bus. The string-based D-Bus connect finds the slot
// through the meta-object, hence Q_OBJECT and the moc include at the end of the file. Both lists
// grow together, one entry per signal.
class StatusSpy : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void onStatus(const QString& sid, int s, int p)
    {
        services << sid;
        seen.emplace_back(s, p);
    }

public:
    QStringList services;
    std::vector<std::pair<int, int>> seen;
};

// Common ground for the PPP tests: a directory tree with the simulator's tty links, a recording
// resolver, a controller on the simulated backend and the list of status reports. The store, its
// resolver and the simulation settings are process-wide, so SetUp() puts them back to a known
// state before each test.
class PppSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication("corvilo_ppp_tests");
    }
    void SetUp() override
    {
        // The directory must exist before the simulator places its ttyUSB0 link in it.
        ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
        sim.setLinkDir((root.path() + "/dev").toStdString());
        LiveStore::instance().clear();
        LiveStore::instance().setResolver(resolver);
        // Starts from default settings, so traffic rates set by one test do not carry over to the
        // next.
        SimPppSettings s;
        s.interfaceName = "ppp7";
        setSimPppSettings(s);
    }
    // The store outlives the fixture, so it must let go of this test's resolver.
    void TearDown() override { LiveStore::instance().setResolver(nullptr); }

    // Reports the simulator's error and returns the result, because a fatal ASSERT cannot be used
    // in a function that returns a value. Callers wrap it in ASSERT_TRUE.
    bool startSim(const QJsonArray& faults = {})
    {
        const bool ok = sim.startJson(scenario(faults));
        EXPECT_TRUE(ok) << sim.error();
        return ok;
    }
    // The smallest set of options for a call: the port's device name and the number that replaces
    // \T in the script.
    static QVariantMap options()
    {
        return {{"Interface", QVariantMap{{"DeviceName", "ttyUSB0"}, {"Type", "PPP"}}},
                {"PPP", QVariantMap{{"CommRemoteAddress", "*99#"}}}};
    }
    // The callback captures the fixture and appends to seen, so the connection must not outlive
    // the test. Connections made here share that one list.
    std::unique_ptr<PppConnection> handle(const char* sid)
    {
        return controller.createConnection(sid, [this](const QString&, int s, int p) { seen.emplace_back(s, p); });
    }
    // Searches the whole history rather than the current status, so a state that has already
    // passed still counts. A test that makes several calls must clear seen between them, or an old
    // report satisfies the wait.
    bool reached(int status) const
    {
        for (const auto& [s, p] : seen) {
            if (s == status)
                return true;
        }
        return false;
    }

    TestRoot root;
    modemsim::Sim sim;
    std::shared_ptr<RecordedResolver> resolver = std::make_shared<RecordedResolver>();
    PppController controller{simFactory()};
    std::vector<std::pair<int, int>> seen;
};

}  // namespace

TEST_F(PppSimTest, DialsHoldsTheLineAndHangsUpOnStop)
{
    PppController simController(simFactory());
    ASSERT_EQ(simController.backendName(), "sim");
    EXPECT_EQ(PppController(PppController::factoryFromEnvironment()).backendName(), "pppd");
    ASSERT_TRUE(startSim());
    // Has to be there before the start so that the link can write ppp.log into it.
    ASSERT_TRUE(QDir().mkpath(root.path() + "/var/log"));
    auto c = simController.createConnection("SVC-1", [this](const QString&, int s, int p) { seen.emplace_back(s, p); });
    ASSERT_TRUE(c->start(options(), kScript)) << c->errorString().toStdString();
    EXPECT_FALSE(c->start(options(), kScript));  // running already
    // start() only begins the dialling; the connection comes up while pumpUntil runs the event
    // loop.
    ASSERT_TRUE(pumpUntil([&] { return c->status() == kPppConnected; })) << c->errorString().toStdString();
    EXPECT_EQ(c->state().interfaceName, "ppp7");
    // The line holds the port's lock as pppd would.
    const auto holder = corvilo::serial::PortLock::holder(QStringLiteral("ttyUSB0"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->owner, "dial-up link");
    EXPECT_TRUE(QFile::exists(root.path() + "/run/lock/LCK..ttyUSB0"));
    EXPECT_EQ(sim.control("state").find("call=1") != std::string::npos, true) << sim.control("state");
    const auto sent = sim.received("modem");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "AT+CGDCONT=1,\"IP\",\"web.brennvik.de\""), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "ATD*99#"), sent.end());
    // No peer DNS in this set-up: nothing reached the resolver.
    EXPECT_TRUE(resolver->calls().empty());
    EXPECT_EQ(LiveStore::instance().value("State:/Network/Service/SVC-1/PPP").toMap().value("InterfaceName"), "ppp7");

    ASSERT_TRUE(c->stop(true));
    ASSERT_TRUE(pumpUntil([&] { return reached(kPppDisconnected); }));
    EXPECT_NE(sim.control("state").find("call=0"), std::string::npos);
    // Pairs of status and phase. Status goes from 1 while dialling to 2 connected, 3 while ending
    // and 0 disconnected. The whole list is compared, so a missing, repeated or reordered report
    // fails the test.
    const std::vector<std::pair<int, int>> expected{{1, 1}, {1, 2}, {1, 4}, {2, 8}, {3, 10}, {0, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(LiveStore::instance().value("State:/Network/Service/SVC-1/PPP").isValid());
    EXPECT_FALSE(corvilo::serial::PortLock::holder(QStringLiteral("ttyUSB0")));
    EXPECT_FALSE(QFile::exists(root.path() + "/run/lock/LCK..ttyUSB0"));

    // The link's course in pppd's log file, one stamped line each.
    QFile log(root.path() + "/var/log/ppp.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QStringList texts;
    for (const QString& line : lines) {
        const QString stamp = line.section(' ', 0, 0);
        EXPECT_TRUE(QDateTime::fromString(stamp, Qt::ISODate).isValid()) << line.toStdString();
        EXPECT_TRUE(line.section(' ', 1, 1).startsWith("pppd[")) << line.toStdString();
        // Takes all text after the first ": ", so "STAMP pppd[12]: Connect: ppp7 <-->
        // /dev/ttyUSB0" gives "Connect: ppp7 <--> /dev/ttyUSB0". The colons inside the time stamp
        // have no space after them and do not split.
        texts << line.section(": ", 1);
    }
    const QStringList expectedLines{"pppd (simulated link) started on /dev/ttyUSB0", "Serial connection established.",
                                    "Using interface ppp7", "Connect: ppp7 <--> /dev/ttyUSB0", "local  IP address 10.64.64.64",
                                    "remote IP address 10.64.64.1", "Terminating on signal 15", "Connection terminated.",
                                    "Exit."};
    EXPECT_EQ(texts, expectedLines);
}

namespace {

// The received and sent bytes of an interface, as the kernel counts them.
std::pair<uint64_t, uint64_t> counters(const char* name)
{
    for (const InterfaceInfo& i : KernelInterfaceSource().read()) {
        if (i.name == name)
            return {i.bytesIn, i.bytesOut};
    }
    // An interface that is not listed reads the same as one without traffic.
    return {0, 0};
}

// A network namespace of the calling thread's own with a tun interface, left again at the end.
class PrivateNetwork {
public:
    explicit PrivateNetwork(const char* name)
    {
        // Opened before unshare(), since afterwards this path would name the new namespace. It is
        // thread-self because a network namespace belongs to a thread, not to the whole process.
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0)
            return;
        const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq req{};
        // Copies at most 15 characters into a zeroed field of 16, which keeps the terminating NUL.
        std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
        req.ifr_flags = IFF_TUN | IFF_NO_PI;
        // A tun interface normally vanishes when its descriptor is closed. TUNSETPERSIST keeps it,
        // so the simulated link can attach to it later by name.
        const bool made = tun >= 0 && ::ioctl(tun, TUNSETIFF, &req) == 0 && ::ioctl(tun, TUNSETPERSIST, 1) == 0;
        if (tun >= 0)
            ::close(tun);
        // Only a handle for the interface ioctls; no data passes through this socket.
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq flags{};
        std::strncpy(flags.ifr_name, name, IFNAMSIZ - 1);
        // Reads the flags first and adds IFF_UP to them, so the write does not clear the others.
        // The && chain stops at the first failure, and m_ok is true only if the interface was made
        // and brought up.
        m_ok = made && s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &flags) == 0 &&
               (flags.ifr_flags = short(flags.ifr_flags | IFF_UP), ::ioctl(s, SIOCSIFFLAGS, &flags) == 0);
        if (s >= 0)
            ::close(s);
    }
    ~PrivateNetwork()
    {
        // Moves the thread back to where it was. The descriptor is also open when unshare()
        // failed, and then this returns to the same namespace and just closes it.
        if (m_original >= 0) {
            ::setns(m_original, CLONE_NEWNET);
            ::close(m_original);
        }
    }
    bool ok() const { return m_ok; }

private:
    int m_original = -1;
    bool m_ok = false;
};

}  // namespace

// On a tun interface the link carries a steady flow both ways while it is up, and nothing after.
TEST_F(PppSimTest, TheLinkCarriesTrafficOnItsInterfaceWhileUp)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "a network namespace of its own needs root (the test command runs as root)";
    // Declared before the connection, so the connection is destroyed first, while the thread is
    // still in this namespace.
    PrivateNetwork net("ppp7");
    ASSERT_TRUE(net.ok()) << strerror(errno);
    SimPppSettings s;
    s.interfaceName = "ppp7";
    // A rate of four to one makes the two directions easy to tell apart in the checks below.
    s.bytesInPerSecond = 200000;
    s.bytesOutPerSecond = 50000;
    setSimPppSettings(s);
    ASSERT_TRUE(startSim());
    auto c = handle("SVC-T");
    ASSERT_TRUE(c->start(options(), kScript)) << c->errorString().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return c->status() == kPppConnected; })) << c->errorString().toStdString();
    // A second of traffic moves both counters by about the rates.
    const auto before = counters("ppp7");
    ASSERT_TRUE(pumpUntil([&] { return counters("ppp7").first >= before.first + 200000; }, 20000));
    const auto after = counters("ppp7");
    // While 200000 bytes come in, about 50000 go out; 40000 leaves room for timing.
    EXPECT_GE(after.second, before.second + 40000);
    // At the set rates outgoing bytes are about a quarter of incoming ones, so half is a generous
    // limit that swapped directions would still exceed.
    EXPECT_LE(after.second - before.second, (after.first - before.first) / 2);

    ASSERT_TRUE(c->stop(true));
    ASSERT_TRUE(pumpUntil([&] { return reached(kPppDisconnected); }));
    const auto down = counters("ppp7");
    // The condition is never true, so this just runs the event loop for 300 ms, giving leftover
    // traffic time to show up in the counters.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(counters("ppp7"), down);
}

TEST_F(PppSimTest, APortHeldByAnotherOwnerIsNotDialled)
{
    ASSERT_TRUE(startSim());
    corvilo::serial::PortOwner kit(QStringLiteral("device kit"));
    corvilo::serial::PortClaim lock = corvilo::serial::PortLock::tryClaim(QStringLiteral("ttyUSB0"), kit);
    ASSERT_TRUE(lock);
    auto h = handle("SVC-4");
    EXPECT_FALSE(h->start(options(), kScript));
    EXPECT_TRUE(h->errorString().contains("ttyUSB0 is in use by device kit")) << h->errorString().toStdString();
    // The claim is checked before the port is used: the modem must not have received a single
    // command.
    EXPECT_TRUE(sim.received("modem").empty());
    lock.release();
    // The same connection object can be started again after a refused start, once the port is
    // free.
    ASSERT_TRUE(h->start(options(), kScript)) << h->errorString().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return h->status() == kPppConnected; }));
    ASSERT_TRUE(h->stop(true));
    ASSERT_TRUE(pumpUntil([&] { return reached(kPppDisconnected); }));
}

TEST_F(PppSimTest, FailuresEndDisconnected)
{
    struct Case {
        const char* what;
        QJsonObject fault;
        const char* action;  // a control command once connected, or none
    };
    // The first three faults stop the script before CONNECT. The last one only delays the reply to
    // ATZ by 1 ms, so the call comes up and is then cut by its control command.
    const Case cases[] = {
        {"dial refused", QJsonObject{{"command", "D*99#"}, {"kind", "error"}}, nullptr},
        {"no carrier", QJsonObject{{"command", "D*99#"}, {"kind", "result"}, {"result", "NO CARRIER"}}, nullptr},
        {"silence", QJsonObject{{"match", "\\+CGDCONT=.*"}, {"kind", "silence"}}, nullptr},
        {"line lost", QJsonObject{{"command", "Z"}, {"kind", "delay"}, {"delayMs", 1}}, "drop modem"},
    };
    // With the silent modem the script ends only by its timeout. One second leaves ample room
    // within the 5000 ms wait below, where five would use it all up.
    const QByteArray quick = QByteArray(kScript).replace("timeout 5", "timeout 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise the closing {0, 0} of the previous case would end the wait at once.
        seen.clear();
        ASSERT_TRUE(startSim({c.fault}));
        auto h = handle("SVC-2");
        // The start succeeds even in the cases that fail: a modem fault shows up later, through
        // the status reports.
        ASSERT_TRUE(h->start(options(), quick));
        if (c.action) {
            ASSERT_TRUE(pumpUntil([&] { return h->status() == kPppConnected; }));
            // rfind with position 0 tests for a prefix: the control reply must begin with OK.
            EXPECT_EQ(sim.control(c.action).rfind("OK", 0), 0u);
        }
        ASSERT_TRUE(pumpUntil([&] { return reached(kPppDisconnected); }, 5000)) << sim.transcript() << seen.size();
        EXPECT_EQ(seen.back(), std::make_pair(0, 0));
        EXPECT_EQ(reached(kPppConnected), c.action != nullptr);
        EXPECT_EQ(h->status(), kPppDisconnected);
        sim.stop();
    }
}

TEST_F(PppSimTest, DeviceThatIsNotThereFailsTheStart)
{
    PppController simController(simFactory());
    auto h = simController.createConnection("SVC-3", {});
    // The simulator is not started here, so the dev directory has no ttyUSB0 and start() must
    // fail.
    EXPECT_FALSE(h->start(options()));
    QVariantMap bad = options();
    bad["Interface"] = QVariantMap{{"DeviceName", "../null"}};
    EXPECT_FALSE(h->start(bad));
    // An unusable service ID gives no connection at all, so callers have to check for null.
    EXPECT_EQ(simController.createConnection("bad id/..", {}), nullptr);
}

// The dialer program that pppd would run as its connect step, on the simulator's tty.
TEST_F(PppSimTest, DialerProgramDialsOnItsStandardStreams)
{
    ASSERT_TRUE(startSim());
    for (const bool good : {true, false}) {
        QProcess dialer;
        const QString tty = root.path() + "/dev/ttyUSB0";
        // Input and output both go to the modem's tty, as pppd arranges for its connect program.
        dialer.setStandardInputFile(tty);
        dialer.setStandardOutputFile(tty, QIODevice::Append);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The second script contains a step the dialer does not know, which must end it with exit
        // code 2.
        env.insert("CORVILO_CONNECT_SCRIPT", good ? QString::fromLatin1(kScript) : QStringLiteral("send AT\nexec x\n"));
        env.insert("CORVILO_DIAL_NUMBER", "*99#");
        dialer.setProcessEnvironment(env);
        dialer.start(CORVILO_DIALER_PATH, {});
        // This wait blocks without running the event loop, so the simulator has to answer the
        // dialer independently of this thread.
        ASSERT_TRUE(dialer.waitForFinished(10000));
        EXPECT_EQ(dialer.exitCode(), good ? 0 : 2);
    }
    // The call was up when the dialer ended (its last close of the tty hangs it up again).
    const auto sent = sim.received("modem");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "ATD*99#"), sent.end());
    EXPECT_NE(sim.transcript().find("CONNECT"), std::string::npos);
}

TEST_F(PppSimTest, StatusIsPublishedOnTheBus)
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is missing";
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--print-address"});
    // The daemon prints its address once it is ready, and the first line of output is what both
    // connections use.
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromLatin1(bus.readLine()).trimmed();
    {
        // Two named connections make server and client separate peers, so calls and signals really
        // pass through the daemon. The inner scope ends these objects and the publication before
        // the connections are closed by name and the daemon is killed.
        QDBusConnection server = QDBusConnection::connectToBus(address, "ppp-server");
        QDBusConnection client = QDBusConnection::connectToBus(address, "ppp-client");
        // Publishes the fixture's controller, so the connection has to come from handle() to be
        // visible on the bus.
        PppStatusBus publication(controller);
        ASSERT_TRUE(publication.publish(server)) << publication.errorString().toStdString();

        StatusSpy spy;
        // Subscribed before the dialling starts, so that the first report is not missed. The
        // service name serves as the interface name too.
        ASSERT_TRUE(client.connect(PppStatusBus::kService, PppStatusBus::kPath, PppStatusBus::kService, "StatusChanged",
                                   &spy, SLOT(onStatus(QString, int, int))));

        ASSERT_TRUE(startSim());
        auto h = handle("SVC-4");
        ASSERT_TRUE(h->start(options(), kScript));
        ASSERT_TRUE(pumpUntil([&] { return h->status() == kPppConnected; }));
        // The server answers on this thread's event loop: call without blocking it.
        const auto status = [&](const QString& sid) {
            QDBusMessage m = QDBusMessage::createMethodCall(PppStatusBus::kService, PppStatusBus::kPath,
                                                            PppStatusBus::kService, "GetStatus");
            m << sid;
            QDBusPendingCall call = client.asyncCall(m);
            // A blocking call would deadlock, because the reply is produced by the event loop of
            // this same thread.
            pumpUntil([&] { return call.isFinished(); });
            const QDBusMessage r = call.reply();
            EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
            return std::make_pair(r.arguments().value(0).toInt(), r.arguments().value(1).toInt());
        };
        EXPECT_EQ(status("SVC-4"), std::make_pair(2, 8));
        // An unknown but well-formed ID reads as disconnected, while a malformed one is answered
        // with status -1. Neither is a D-Bus error, as the lambda expects a normal reply.
        EXPECT_EQ(status("UNKNOWN"), std::make_pair(0, 0));
        EXPECT_EQ(status("bad/id"), std::make_pair(-1, 0));
        h->stop(true);
        ASSERT_TRUE(pumpUntil([&] { return reached(kPppDisconnected); }));
        // Every change went out as a signal, in order.
        ASSERT_TRUE(pumpUntil([&] { return spy.seen.size() >= seen.size(); }));
        // Signals arrive later than the direct callback, hence the wait for the count first. Then
        // both lists must agree pair by pair.
        EXPECT_EQ(spy.seen, seen);
        EXPECT_EQ(spy.services, QStringList(static_cast<qsizetype>(seen.size()), "SVC-4"));
    }
    QDBusConnection::disconnectFromBus("ppp-server");
    QDBusConnection::disconnectFromBus("ppp-client");
    bus.kill();
    bus.waitForFinished(3000);
}

#include "ppp_sim_test.moc"
