// The plain functions against the real daemon: the service build in the foreground in a
// temporary root, the simulated PPP backend dialling the modem simulator, and a private bus as
// the system bus for the connection status. As root the daemon runs in a network namespace of its
// own where the simulated link has a point-to-point interface, so that it gets an interface
// session. The client side uses nothing but the exported functions (and an application object
// for the event loop the listener runs on).
#include "QXNetWorker/QXNetStatistics.h"
#include "QXNetWorker/QXNetWorker.h"

#include <modemsim/fixture.h>

#include "privatenet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <testsupport/daemon_modem.h>
#include <testsupport/private_bus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Parameter ids of the requests.
constexpr uint32_t kProvider = 1, kDevice = 2, kAuthName = 3, kAuthPassword = 4, kDialNumber = 7, kServiceId = 11,
                   kConnectScript = 14;
// Property bits.
constexpr uint32_t kReplyWanted = 1, kWaitForEvent = 2;
// Statuses of the daemon and of the client library.
constexpr int kNoConnection = 11, kTransportFailed = 12, kNoInterfaceSession = 21;
// Connection statuses on the listener.
constexpr int kDisconnected = 0, kConnected = 2;

constexpr int kLongWaitMs = 60000;  // ASan under a full parallel run is slow; a pass is quick

const char kNoDaemonText[] = "Unable to establish socket for qxnetmgrd. Abort.";

using testsupport::PrivateBus;

struct Events {
    std::vector<int> statuses;
};

void recordStatus(QXNetBaseListener* record)
{
    static_cast<Events*>(record->context)->statuses.push_back(record->status);
}

// Removes a listener before its record goes, also when a check fails on the way.
struct ListenerGuard {
    QXNetListenerRef handle;
    ~ListenerGuard() { removeConnectionStatusListener(handle); }
};

// One plain-function request: its status, and the returned string when there is one.
struct Result {
    int status = -1;
    std::string text;
    std::string error;
};

Result run(QXNetCommandRef command, uint32_t bits = kReplyWanted)
{
    setProperty(command, bits, 1);
    Result r;
    r.status = execCommand(command);
    if (char* s = getReturnString(command)) {
        r.text = s;
        std::free(s);
    }
    if (const char* e = getLastError())
        r.error = e;
    releaseCommand(command);
    return r;
}

Result isConnected(uint32_t id, const std::string& value)
{
    QXNetCommandRef c = getIsConnectedCommand();
    addStringParam(c, id, value.c_str());
    return run(c);
}

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the application: Qt reads the bus address once.
        s_bus = new PrivateBus(PrivateBus::AsSystemBus);
        static int argc = 1;
        static char name[] = "qxnetworker_endtoend_tests";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        delete s_bus;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_bus->address().isEmpty()) << "dbus-daemon could not be started";
        ASSERT_TRUE(daemon.valid());
        qputenv("CORVILO_ROOT", QFile::encodeName(rootPath()));
    }

    void TearDown() override
    {
        stopDaemon();
        qunsetenv("CORVILO_ROOT");
    }

    // The shipped stick on ttyUSB0, with the given faults.
    bool startModem(const QJsonArray& faults = {})
    {
        return daemon.startModem(modemsim::stickOnTtyUSB0(faults));
    }

    // The daemon in the foreground; returns once it answers. `adjust` changes its environment.
    bool startDaemon(const std::function<void(testsupport::DaemonUnderTest::Options&)>& adjust = {})
    {
        testsupport::DaemonUnderTest::Options options{
            .env = {{"CORVILO_PPP_BACKEND", "sim"},
                    {"CORVILO_PPP_SIM_INTERFACE", "ppp0"},
                    {"CORVILO_RESOLVER", "recorded"},
                    {"CORVILO_CONSOLE_USER", ""},
                    {"DBUS_SYSTEM_BUS_ADDRESS", s_bus->address().toStdString()}}};
        if (::geteuid() == 0)
            options.inChild = [] { corvilo::demo::enterPrivateNetwork("ppp0"); };
        if (adjust)
            adjust(options);
        return daemon.start(options, std::chrono::milliseconds(kLongWaitMs));
    }

    // SIGTERM; the exit code, or -1 when it did not end normally.
    int stopDaemon() { return daemon.stop(SIGTERM, std::chrono::milliseconds(kLongWaitMs)); }

    std::string daemonOutput() const { return daemon.output(); }

    QString rootPath() const { return QString::fromStdString(daemon.root()); }

    // A connect script of the user, as the device kit writes it.
    QString writeScript(const QByteArray& text)
    {
        const QString path = rootPath() + "/ttyUSB0.chat";
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(text);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    QXNetCommandRef startCommand(const QString& script = {})
    {
        QXNetCommandRef c = getConnectCommand();
        addStringParam(c, kProvider, "Brennvik DE");
        addStringParam(c, kDevice, "ttyUSB0");
        addStringParam(c, kAuthName, "brennvik");
        addStringParam(c, kAuthPassword, "brennvik");
        addStringParam(c, kDialNumber, "*99#");
        if (!script.isEmpty())
            addStringParam(c, kConnectScript, QFile::encodeName(script).constData());
        return c;
    }

    static inline PrivateBus* s_bus = nullptr;
    static inline QCoreApplication* s_app = nullptr;
    testsupport::DaemonWithModem daemon;
    modemsim::Sim& sim = daemon.sim;
};

}  // namespace

TEST_F(EndToEnd, ConnectAndDisconnectWithStatusEventsThenNoDaemon)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "the link's interface needs a network namespace of its own, which needs root (the test command runs as root)";
    ASSERT_TRUE(startModem()) << sim.error();
    // The dial waits for a RING that the test sends: the connection is seen while its link is
    // still coming up, whatever the machine's load.
    const QString script = writeScript("timeout 90\nsend AT\nexpect OK\nexpect RING\nsend ATD\\T\nexpect CONNECT\n");
    ASSERT_FALSE(script.isEmpty());
    ASSERT_TRUE(startDaemon()) << daemonOutput();

    EXPECT_EQ(isConnected(kDevice, "ttyUSB0").status, kNoConnection);

    const Result started = run(startCommand(script));
    ASSERT_EQ(started.status, 0) << started.error << "\n" << daemonOutput();
    EXPECT_TRUE(started.error.empty());
    const std::string sid = started.text;
    ASSERT_FALSE(sid.empty());

    Events events;
    QXNetBaseListener record{0, 0, recordStatus, 0, &events};
    ListenerGuard listener{addConnectionStatusListener(sid.c_str(), &record)};
    ASSERT_NE(listener.handle, nullptr);

    // Started, but its link is not up: no interface session yet.
    const Result starting = isConnected(kServiceId, sid);
    EXPECT_EQ(starting.status, kNoInterfaceSession);
    EXPECT_EQ(starting.text, sid);
    EXPECT_EQ(isConnected(kDevice, "ttyUSB0").status, kNoInterfaceSession);

    EXPECT_EQ(sim.control("urc modem RING").rfind("OK", 0), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.statuses.empty() && events.statuses.back() == kConnected; },
                                kLongWaitMs))
        << daemonOutput();
    // The daemon's sessions follow the link on their next check.
    Result up;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (up = isConnected(kServiceId, sid)).status == 0; }, kLongWaitMs))
        << up.status << " " << up.error;
    EXPECT_EQ(up.text, sid);
    EXPECT_TRUE(up.error.empty());

    QXNetCommandRef stop = getDisconnectCommand();
    addStringParam(stop, kServiceId, sid.c_str());
    EXPECT_EQ(run(stop).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.statuses.back() == kDisconnected; }, kLongWaitMs)) << daemonOutput();
    const auto connected = std::find(events.statuses.begin(), events.statuses.end(), kConnected);
    EXPECT_NE(connected, events.statuses.end());
    EXPECT_NE(std::find(connected, events.statuses.end(), kDisconnected), events.statuses.end());
    EXPECT_EQ(isConnected(kServiceId, sid).status, kNoConnection);
    EXPECT_NE(sim.control("state").find("call=0"), std::string::npos);

    EXPECT_EQ(stopDaemon(), 0) << daemonOutput();
    const Result gone = isConnected(kDevice, "ttyUSB0");
    EXPECT_EQ(gone.status, kTransportFailed);
    EXPECT_EQ(gone.error, kNoDaemonText);
}

// With bit 2 the start blocks until the link's status event: 0 once it is up, 11 when the modem
// refuses the call; a waiting stop returns with the end of the link.
TEST_F(EndToEnd, WaitingForTheStatusEvent)
{
    struct Case {
        const char* name;
        QJsonArray faults;
        int startStatus;
    };
    const Case cases[] = {
        {"dial answered", {}, 0},
        {"dial refused", {QJsonObject{{"command", "D*99#"}, {"kind", "result"}, {"result", "NO CARRIER"}}}, kNoConnection},
    };
    bool daemonUp = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.stop();
        ASSERT_TRUE(startModem(c.faults)) << sim.error();
        if (!daemonUp) {
            ASSERT_TRUE(daemonUp = startDaemon()) << daemonOutput();
        }
        const Result started = run(startCommand(), kReplyWanted | kWaitForEvent);
        EXPECT_EQ(started.status, c.startStatus) << started.error << "\n" << daemonOutput();
        EXPECT_FALSE(started.text.empty());
        if (c.startStatus != 0) {
            EXPECT_FALSE(started.error.empty());
            EXPECT_EQ(isConnected(kDevice, "ttyUSB0").status, kNoConnection);
            continue;
        }
        QXNetCommandRef stop = getDisconnectCommand();
        addStringParam(stop, kDevice, "ttyUSB0");
        EXPECT_EQ(run(stop, kReplyWanted | kWaitForEvent).status, 0);
        EXPECT_EQ(isConnected(kDevice, "ttyUSB0").status, kNoConnection);
    }
}

// A stock desktop: no systemd-resolved on the system bus, no resolvconf, a plain resolver file.
// The peer's servers are the system's while the link is up, the desktop's again once it ends, and
// also once a daemon that died with the link up is started again.
TEST_F(EndToEnd, OnAStockDesktopTheResolverFileFollowsTheLink)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "the link's interface needs a network namespace of its own, which needs root (the test command runs as root)";
    const QString conf = rootPath() + "/etc/resolv.conf";
    const QByteArray desktop = "# Generated by the desktop's network manager\nsearch home.lan\nnameserver 192.168.1.1\n";
    ASSERT_TRUE(QDir().mkpath(rootPath() + "/etc"));
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(desktop) == desktop.size());
    }
    auto resolverFile = [&] {
        QFile f(conf);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    // The peer's servers, and the desktop's search list kept while the link is up.
    const QByteArray peers = "nameserver 10.11.12.13\nnameserver 10.11.12.14\nsearch home.lan\n";
    auto stockDesktop = [](testsupport::DaemonUnderTest::Options& options) {
        std::erase_if(options.env, [](const auto& e) { return e.first == "CORVILO_RESOLVER"; });
        options.unset.push_back("CORVILO_RESOLVER");
        options.env.emplace_back("CORVILO_PPP_SIM_PEER_DNS", "10.11.12.13,10.11.12.14");
    };
    ASSERT_TRUE(startModem()) << sim.error();
    ASSERT_TRUE(startDaemon(stockDesktop)) << daemonOutput();

    ASSERT_EQ(run(startCommand(), kReplyWanted | kWaitForEvent).status, 0) << daemonOutput();
    EXPECT_TRUE(resolverFile().endsWith(peers)) << resolverFile().toStdString();
    EXPECT_FALSE(resolverFile().contains("192.168.1.1"));
    QXNetCommandRef stop = getDisconnectCommand();
    addStringParam(stop, kDevice, "ttyUSB0");
    EXPECT_EQ(run(stop, kReplyWanted | kWaitForEvent).status, 0);
    EXPECT_EQ(resolverFile(), desktop);

    // Up again, and the daemon dies with it.
    ASSERT_EQ(run(startCommand(), kReplyWanted | kWaitForEvent).status, 0) << daemonOutput();
    EXPECT_TRUE(resolverFile().endsWith(peers)) << resolverFile().toStdString();
    ASSERT_TRUE(daemon.stopWithStatus(SIGKILL, std::chrono::milliseconds(kLongWaitMs)));
    EXPECT_TRUE(resolverFile().endsWith(peers));
    sim.stop();
    ASSERT_TRUE(startModem()) << sim.error();
    ASSERT_TRUE(startDaemon(stockDesktop)) << daemonOutput();
    EXPECT_EQ(resolverFile(), desktop);
    EXPECT_FALSE(QFile::exists(rootPath() + "/run/corvilo/resolv.conf.state"));
    EXPECT_FALSE(QFile::exists(rootPath() + "/var/lib/qxnetmgr/resolv.conf.state"));

    // A daemon told to end takes its link down and the servers with it.
    ASSERT_EQ(run(startCommand(), kReplyWanted | kWaitForEvent).status, 0) << daemonOutput();
    EXPECT_TRUE(resolverFile().endsWith(peers));
    EXPECT_EQ(stopDaemon(), 0) << daemonOutput();
    EXPECT_EQ(resolverFile(), desktop);
}
