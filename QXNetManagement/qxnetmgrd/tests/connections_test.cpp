// Start and stop requests end to end: the command server in this process with the real network
// core in a temporary root, the simulated PPP backend dialling the modem simulator, the recorded
// resolver, and (as root) a veth in a network namespace of the test's own for the MTU.
#include "QXCommandManager.h"
#include "QXConnectScript.h"
#include "QXConnections.h"
#include "QXDaemonMain.h"
#include "QXNetClient.h"
#include "QXNetConnectCommandSrv.h"
#include "QXNetSessionMgrEnv.h"
#include <testsupport/daemon_client.h>

#include "QXNetCore/QXNetPrefs.h"
#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/paths.h"
#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/pppcontroller.h"
#include "corvilo/sysconfig/preferences.h"
#include "corvilo/sysconfig/resolver.h"

#include <modemsim/fixture.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <testsupport/application.h>
#include <testsupport/pump.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace qxnetmgr;
using namespace testsupport::client;
using namespace corvilo::sysconfig;
using namespace qxnetmgr_command;

namespace {

// Sessions until the sessions manager is wired in: a service has a session once its link runs.
class StubSessions final : public QXSessionsQuery, public QXNetCfgHandler {
public:
    // Takes a reference to the pointer, not its value: the fixture creates this object while the
    // controller is still null and fills the pointer in during SetUp.
    explicit StubSessions(PppController*& controller) : m_controller(controller) {}
    bool hasSessionForService(const QString& sid) override { return withSession.count(sid) > 0; }
    std::optional<QString> sessionGUIDByService(const QString& sid) override
    {
        return withSession.count(sid) ? std::optional<QString>("GUID-" + sid) : std::nullopt;
    }
    void takeSessionSnapshotByService(const QString& sid, unsigned flags) override { snapshots.emplace_back(sid, flags); }
    void storeAllSessions() override {}
    void fireConfigChanged() override {}
    void fireIfChanged(QXIfNet**) override {}
    // Builds the set anew from the links that are connected at this moment, so a service loses its
    // session as soon as an event finds its link down. The tests also use the counter to wait
    // until a change of a link has been passed on.
    void fireIfStatusChanged(QXIfNet**) override
    {
        ++statusEvents;
        withSession.clear();
        for (const QString& sid : m_controller->activeServices()) {
            if (m_controller->linkState(sid).status == kPppConnected)
                withSession.insert(sid);
        }
    }
    std::set<QString> withSession;
    std::vector<std::pair<QString, unsigned>> snapshots;
    int statusEvents = 0;

private:
    PppController*& m_controller;
};

// Answers registrations at once through the callback, so that no real process has to be watched.
class FakeReporter final : public QXCrashReporterIf {
public:
    void start() override {}
    void stop() override {}
    // Refuses pid 1 to everyone but root, as the real reporter refuses another user's process.
    bool registerClient(pid_t pid, uid_t requester, std::function<void(bool)> done) override
    {
        // Noted before the refusal, so the list also counts the requests that were turned down.
        pids.push_back(pid);
        if (requester != 0 && pid == 1)
            return false;
        done(true);
        return true;
    }
    std::vector<pid_t> pids;
};

// Records what the resolver is asked, and runs a check at each installation.
class HookedResolver final : public RecordedResolver {
public:
    // The hook runs before the servers are recorded, which lets a test see what had already
    // happened at the moment of installation.
    bool setServers(const QString& sid, const QString& ifName, const QStringList& servers) override
    {
        if (onSet)
            onSet();
        return RecordedResolver::setServers(sid, ifName, servers);
    }
    std::function<void()> onSet;
};

// The simulated backend, remembering every start request.
class RecordingFactory final : public PppBackendFactory {
public:
    // The variable is set only around the making of the factory, so the choice of the simulated
    // backend does not stay in the environment for later code or child processes.
    RecordingFactory()
    {
        ::setenv("CORVILO_PPP_BACKEND", "sim", 1);
        m_sim = PppController::factoryFromEnvironment();
        ::unsetenv("CORVILO_PPP_BACKEND");
    }
    std::unique_ptr<PppLinkBackend> create(PppController& controller, const QString& sid) override
    {
        // Wraps the real simulated link: start and stop are passed on unchanged, and a copy of the
        // request is kept. The copy is taken before the inner start, so a start that fails is
        // recorded too.
        struct Recorder final : PppLinkBackend {
            std::unique_ptr<PppLinkBackend> inner;
            std::vector<PppStartRequest>* out = nullptr;
            bool start(const PppStartRequest& r, QString* e) override
            {
                out->push_back(r);
                return inner->start(r, e);
            }
            void stop(bool forced) override { inner->stop(forced); }
        };
        auto r = std::make_unique<Recorder>();
        r->inner = m_sim->create(controller, sid);
        // The pointer is copied here, so `requests` must be set before the first link is created,
        // and the vector must outlive the links.
        r->out = requests;
        return r;
    }
    QString name() const override { return "sim"; }
    std::vector<PppStartRequest>* requests = nullptr;

private:
    std::unique_ptr<PppBackendFactory> m_sim;
};

using testsupport::pumpUntil;

// Without faults the modem answers normally; each test adds the delay or the result that it needs
// for the dial command.
std::string modemScenario(const QJsonArray& faults = {})
{
    return modemsim::stickOnTtyUSB0(faults);
}

// The file holds ATD\T with a single backslash; \T stands for the dial number, so with *99# the
// modem sees D*99#, the command the faults below are tied to.
const QByteArray kScript = "timeout 5\nsend ATZ\nexpect OK\nsend AT+CGDCONT=1,\"IP\",\"web.brennvik.de\"\nexpect OK\n"
                           "send ATD\\T\nexpect CONNECT\n";

// Runs the ip tool and waits up to 10 seconds. True only for a normal exit with code 0; `out` gets
// the error text as well, because both channels are merged.
bool ip(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ip", args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return ok;
}

class Connections : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication("qxnetmgrd_connection_tests");
    }

    // Builds the daemon's parts for each test. The root is set first, because the paths used
    // afterwards lie below it, and the system configuration is one shared instance, so its live
    // store is emptied and its setup read again before anything uses it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("CORVILO_ROOT", dir.path().toUtf8());
        sc = QXSystemConfiguration::getInstance();
        sc->liveStore().clear();
        sc->liveStore().setResolver(resolver);
        ASSERT_TRUE(sc->reloadSetup());
        SimPppSettings s;
        s.interfaceName = "ppp0";
        setSimPppSettings(s);

        // The simulator puts its device link below the temporary root, where the tests' device
        // name ttyUSB0 is to be found.
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/dev"));
        sim.setLinkDir((dir.path() + "/dev").toStdString());

        auto factory = std::make_unique<RecordingFactory>();
        // Set before the factory is moved into the connections, after which the test has no access
        // to it.
        factory->requests = &requests;
        connections = std::make_unique<QXConnections>(std::move(factory));
        // From here on `sessions` can reach the controller; it must be filled before an event
        // makes the stub read it.
        controller = &connections->controller();
        sc->setNetEventsHandler(&sessions);
        e = createEnv("qxnetmgrd_connection_tests");
        manager = std::make_unique<QXCommandManager>(clock, sessions, connections->hooks(), reporter);
        manager->setEnv(e);
        // Attached before the manager starts, so that no request can arrive while the two are
        // still unconnected.
        connections->attach(*manager);
        manager->start();
        path = corvilo::paths::daemonSocket().toStdString();
        scriptPath = dir.path() + "/brennvik.chat";
        writeFile(scriptPath, kScript, 0644);
    }

    // The manager goes first, since it was built with the hooks of the connections. The
    // configuration outlives the fixture, so the handler, which points to a member of the fixture,
    // and the resolver are taken out of it before the next test.
    void TearDown() override
    {
        manager.reset();
        connections.reset();
        sc->setNetEventsHandler(nullptr);
        QXNetPrefs::releaseInstance();
        sc->liveStore().setResolver(nullptr);
        sc->liveStore().clear();
        clearAll(0);
        qunsetenv("CORVILO_ROOT");
    }

    // Sets the mode with chmod because the umask would take bits such as those of 0666 away from a
    // newly created file. A failed assertion here ends only this helper, not the test that called
    // it.
    static void writeFile(const QString& name, const QByteArray& text, mode_t mode)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), mode), 0);
    }

    // Looks without waiting. A closed peer also counts as readable, so a check that expects false
    // shows both that nothing was sent and that the connection is still open.
    static bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // Sends a request on a new connection; the reply is read by next().
    int send(const Bytes& req)
    {
        const int fd = connectTo(path);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(sendAll(fd, req));
        // Stays open until the fixture is destroyed, because a request with flag 2 gets its event
        // later on the same connection.
        openFds.push_back(fd);
        return fd;
    }
    // The server runs in this thread, so the event loop has to turn until an answer is there; a
    // plain blocking read would wait for a server that never gets its turn. Gives nothing when the
    // time runs out, and takes one message per call, so a reply and a following event need two
    // calls.
    std::optional<Reply> next(int fd, int ms = 10000)
    {
        if (!pumpUntil([&] { return readable(fd); }, ms))
            return std::nullopt;
        return readReply(fd, 2000);
    }
    std::optional<Reply> ask(const Bytes& req) { return next(send(req)); }

    // Properties 1 asks for the reply only; 3 adds flag 2, with which the client also gets a
    // status event. The extra records come after the usual three, and lookups take the first
    // record of an id, so an extra one cannot replace the device, number or script.
    Bytes startRequest(uint16_t properties, std::vector<Bytes> extra = {})
    {
        std::vector<Bytes> p{strParam(QXNetParamDeviceName, "ttyUSB0"), strParam(QXNetParamDialNumber, "*99#"),
                             strParam(QXNetParamConnectScript, scriptPath.toStdString())};
        p.insert(p.end(), extra.begin(), extra.end());
        return request(properties, QXNetMsgStartConnection, 0, p);
    }

    // Reads the committed preferences anew at each call, so it shows what was really stored. An
    // unreadable file and an unknown service both give an empty map.
    QVariantMap storedService(const QString& sid)
    {
        auto c = Preferences::readCommitted();
        return c ? c->value("NetworkServices").toMap().value(sid).toMap() : QVariantMap();
    }

    QTemporaryDir dir;
    corvilo::FakeClock clock;
    // Declared before `sessions`, which keeps a reference to it.
    PppController* controller = nullptr;
    StubSessions sessions{controller};
    FakeReporter reporter;
    std::shared_ptr<HookedResolver> resolver = std::make_shared<HookedResolver>();
    // Declared before `connections`, so that it is destroyed after the links that write into it.
    std::vector<PppStartRequest> requests;
    QXSystemConfiguration* sc = nullptr;
    std::unique_ptr<QXConnections> connections;
    QXNetSessionMgrEnv* e = nullptr;
    std::unique_ptr<QXCommandManager> manager;
    modemsim::Sim sim;
    std::string path;
    QString scriptPath;
    std::vector<int> openFds;

public:
    // The clients' sockets are closed only after TearDown has ended the server, also when a test
    // stopped at a failed assertion.
    ~Connections() override
    {
        for (int fd : openFds)
            ::close(fd);
    }
};

}  // namespace

// Follows one connection through its whole life: start, checks while dialling, link up,
// properties, stop. The order matters, because the same question gets another answer in each
// phase: the connection check gives 21 while dialling and 0 once the link has a session.
TEST_F(Connections, StartFillsTheServiceAndTheConnectionAndStopEndsIt)
{
    // The modem takes a moment to answer the dial: the checks below run before the link is up.
    ASSERT_TRUE(sim.startJson(modemScenario({QJsonObject{{"command", "D*99#"}, {"kind", "delay"}, {"delayMs", 400}}})))
        << sim.error();
    // Switched on before the start, so that the log holds the line with the limits that is looked
    // for below.
    e->options |= kOptManagerLog;
    e->applyLogSwitches();
    // One event with status 2, already sent when the request's DNS servers are installed.
    int fd = -1;
    bool eventFirst = false;
    // Captures `fd` by reference. It is assigned before the server handles the request, since
    // sending does not turn the event loop. The start's reply has been read by the time the
    // servers are installed, so what is readable then is the event.
    resolver->onSet = [&] { eventFirst = readable(fd); };
    fd = send(startRequest(3, {strParam(QXNetParamProviderName, "Brennvik DE"),
                                         strParam(QXNetParamAuthName, "brennvik"), strParam(QXNetParamAuthPassword, "s3cret"),
                                         [] {
                                             Bytes b = strParam(QXNetParamDNSAddresses, "10.0.0.1,10.0.0.2");
                                             // The low byte of the record's count field, which
                                             // makes this a list of two addresses.
                                             b[8] = 2;  // item count
                                             return b;
                                         }(),
                                         numParam(QXNetParamTimeLimit, 3600), numParam(QXNetParamBytesLimit, 5000000),
                                         numParam(QXNetParamIdleTime, 600), numParam(QXNetParamLoginSessionID, 7),
                                         strParam(QXNetParamUserName, "whoever"), numParam(QXNetParamUserID, 0),
                                         strParam(QXNetParamAdditionalInfo, "tag1"), numParam(QXNetParamIdleReminder, 900),
                                         strParam(QXNetParamDeviceDescription, "E220 Modem")}));
    auto reply = next(fd);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 0u);
    ASSERT_EQ(reply->paramId, QXNetParamServiceID);
    const QString sid = QString::fromStdString(reply->paramData);

    // The unsaved service that the link starts with.
    ASSERT_EQ(requests.size(), 1u);
    const QVariantMap o = requests[0].options;
    const QVariantMap ppp = o.value("PPP").toMap();
    EXPECT_EQ(ppp.value("UserDefinedName"), "Brennvik DE");
    EXPECT_EQ(ppp.value("AuthName"), "brennvik");
    EXPECT_EQ(ppp.value("AuthPassword").toByteArray(), "s3cret");
    EXPECT_EQ(ppp.value("CommRemoteAddress"), "*99#");
    // The single number 900 of the request becomes two options, the switch and the time.
    EXPECT_EQ(ppp.value("IdleReminder").toInt(), 1);
    EXPECT_EQ(ppp.value("IdleReminderTimer").toInt(), 900);
    EXPECT_EQ(o.value("DNS").toMap().value("ServerAddresses").toStringList(), QStringList({"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(o.value("Modem").toMap().value("ConnectionScript"), scriptPath);
    EXPECT_EQ(o.value("UserDefinedName"), "E220 Modem");
    EXPECT_EQ(requests[0].connectScript, kScript);
    // The service is found in the committed preferences as well, with the device it was started
    // for.
    EXPECT_EQ(storedService(sid).value("Interface").toMap().value("DeviceName"), "ttyUSB0");

    // The object belongs to the manager and is gone once the connection has ended, so `c` is used
    // only before the stop below.
    QXNetConnection* c = manager->findConnectionByServiceId(sid);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->timeLimit, 3600.0);
    EXPECT_EQ(c->bytesLimit, 5000000u);
    EXPECT_EQ(c->idleLimit, 600.0);
    EXPECT_EQ(c->loginSessionId, 7u);
    EXPECT_EQ(c->userId, 0u);
    // The name belongs to user id 0; the "whoever" of the request is not taken over.
    EXPECT_EQ(c->userName, "root");
    EXPECT_EQ(c->additionalInfo, "tag1");
    EXPECT_EQ(c->properties(), 3);
    // The limits the link is held to, in the log that goes into support reports.
    QFile log(corvilo::paths::daemonLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        QStringLiteral("Limits of the connection for the service %1: time 3600 s, bytes 5000000, idle time 600 s")
            .arg(sid)
            .toUtf8()));

    // Right after the start there is no session yet.
    auto check = ask(request(1, QXNetMsgCheckConnection, 0, {strParam(QXNetParamDeviceName, "ttyUSB0")}));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 21u);
    EXPECT_EQ(check->paramData, sid.toStdString());
    // A second start on the same device.
    EXPECT_EQ(ask(startRequest(1))->status, 7u);

    // The answers in between went to connections of their own, so the next message on this one is
    // the event of the link.
    auto event = next(fd);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, QXNetMsgStatusEvent);
    EXPECT_EQ(event->status, 2u);
    EXPECT_EQ(event->extended, 8u);
    // The servers are installed after the event was sent, so their arrival has to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return resolver->current().contains(sid); }));
    EXPECT_TRUE(eventFirst);
    EXPECT_EQ(resolver->current().value(sid), QStringList({"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(ask(request(1, QXNetMsgCheckConnection, 0, {strParam(QXNetParamServiceID, sid.toStdString())}))->status, 0u);

    // Properties.
    const Bytes sidParam = strParam(QXNetParamServiceID, sid.toStdString());
    // The value of the property comes back in the extended field, not in the status: 3, as the
    // start request gave it.
    EXPECT_EQ(ask(request(0, QXNetMsgGetProperty, 24, {sidParam}))->extended, 3u);
    EXPECT_EQ(ask(request(1, QXNetMsgSetProperties, 0, {sidParam, numParam(QXNetParamTimeLimit, 1800)}))->status, 0u);
    // Changes the connection that is already running, and a snapshot of its session is taken with
    // flag 2.
    EXPECT_EQ(c->timeLimit, 1800.0);
    ASSERT_FALSE(sessions.snapshots.empty());
    EXPECT_EQ(sessions.snapshots.back(), std::make_pair(sid, 2u));
    // The change request itself was sent with properties 1, and these replace the 3 of the start.
    EXPECT_EQ(ask(request(0, QXNetMsgGetProperty, 24, {sidParam}))->extended, 1u);
    // An unknown property and a missing service are told apart by their status, 18 and 19.
    EXPECT_EQ(ask(request(0, QXNetMsgGetProperty, 77, {sidParam}))->status, 18u);
    EXPECT_EQ(ask(request(0, QXNetMsgGetProperty, 24))->status, 19u);

    // Nothing more reaches the waiting socket.
    EXPECT_FALSE(readable(fd));

    // Stop by device name; with flag 2 the client waits for the end.
    const int stopFd = send(request(3, QXNetMsgStopConnection, 0, {strParam(QXNetParamDeviceName, "ttyUSB0")}));
    // The first message only says that the stop was accepted; the second comes when the link is
    // down.
    EXPECT_EQ(next(stopFd)->status, 0u);
    auto end = next(stopFd);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->type, QXNetMsgStatusEvent);
    EXPECT_EQ(end->status, 0u);
    // When the end is reported, the clean-up is complete: no connection is left, the modem has
    // hung up, the service is inactive again and its servers are removed.
    EXPECT_EQ(manager->connectionCount(), 0u);
    EXPECT_NE(sim.control("state").find("call=0"), std::string::npos);
    EXPECT_TRUE(storedService(sid).contains("__INACTIVE__"));  // restored
    EXPECT_FALSE(resolver->current().contains(sid));
    // The client of the start has had its one event and hears nothing of the end.
    EXPECT_FALSE(readable(fd));
    // A stop that names nothing and a stop for an unknown device give the same status.
    EXPECT_EQ(ask(request(1, QXNetMsgStopConnection))->status, 10u);
    EXPECT_EQ(ask(request(1, QXNetMsgStopConnection, 0, {strParam(QXNetParamDeviceName, "ttyACM9")}))->status, 10u);
}

// Servers announced by the other side of the link win over those of the request.
TEST_F(Connections, PeerDnsLeavesTheRequestsServersOut)
{
    SimPppSettings s = simPppSettings();
    s.peerDns = {"193.189.244.225", "193.189.244.206"};
    setSimPppSettings(s);
    ASSERT_TRUE(sim.startJson(modemScenario())) << sim.error();
    const int fd = send(startRequest(3, {strParam(QXNetParamDNSAddresses, "10.0.0.1")}));
    const QString sid = QString::fromStdString(next(fd)->paramData);
    EXPECT_EQ(next(fd)->status, 2u);
    ASSERT_TRUE(pumpUntil([&] { return sessions.statusEvents > 0; }));
    ASSERT_EQ(resolver->calls().size(), 1u);
    EXPECT_EQ(resolver->current().value(sid), s.peerDns);
}

// The reply to the start is 0 although the dial fails, because dialling goes on after the reply;
// the failure is told only by the event.
TEST_F(Connections, LinkFailureSendsOneEventAndRestoresTheService)
{
    ASSERT_TRUE(sim.startJson(modemScenario({QJsonObject{{"command", "D*99#"}, {"kind", "result"}, {"result", "NO CARRIER"}}})))
        << sim.error();
    const int fd = send(startRequest(3));
    auto reply = next(fd);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 0u);
    const QString sid = QString::fromStdString(reply->paramData);
    auto event = next(fd);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, QXNetMsgStatusEvent);
    // Either plain disconnected or -1, which arrives as 4294967295 in the unsigned field.
    EXPECT_TRUE(event->status == 0u || event->status == static_cast<uint32_t>(-1));
    EXPECT_EQ(manager->connectionCount(), 0u);
    EXPECT_TRUE(storedService(sid).contains("__INACTIVE__"));
    EXPECT_FALSE(pumpUntil([&] { return readable(fd); }, 300));
}

// The delay of 300 ms keeps the modem dialling when the stop arrives. Both clients wait for the
// same link, and each must be told once that it ended; the start never sees a 2.
TEST_F(Connections, AStopThatWaitsBesideAWaitingStartGivesEachOneEvent)
{
    ASSERT_TRUE(sim.startJson(modemScenario({QJsonObject{{"command", "D*99#"}, {"kind", "delay"}, {"delayMs", 300}}})))
        << sim.error();
    const int startFd = send(startRequest(3));
    const QString sid = QString::fromStdString(next(startFd)->paramData);
    const int stopFd = send(request(3, QXNetMsgStopConnection, 0, {strParam(QXNetParamServiceID, sid.toStdString())}));
    EXPECT_EQ(next(stopFd)->status, 0u);
    auto a = next(startFd);
    auto b = next(stopFd);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->type, QXNetMsgStatusEvent);
    EXPECT_EQ(b->type, QXNetMsgStatusEvent);
    EXPECT_EQ(a->status, 0u);
    EXPECT_EQ(b->status, 0u);
    // Waits longer than the delay of the dial, so that a late answer of the modem would show up as
    // an extra event.
    EXPECT_FALSE(pumpUntil([&] { return readable(startFd) || readable(stopFd); }, 700));
}

// Calls the check directly for each kind of file first, then through a request to see the status a
// client gets.
TEST_F(Connections, ConnectScriptMustBeASafeFileOfTheRequester)
{
    const QString dirPath = dir.path();
    writeFile(dirPath + "/open.chat", kScript, 0666);
    writeFile(dirPath + "/program.chat", "#!/bin/sh\nrm -rf /\n", 0644);
    ASSERT_TRUE(QFile::link(scriptPath, dirPath + "/link.chat"));
    // Opening a pipe for reading normally blocks until somebody writes, so the check must turn it
    // down without hanging.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dirPath + "/fifo.chat").constData(), 0644), 0);
    struct Case {
        QString path;
        bool ok;
    };
    // Only the plain file given by its full path passes. Refused are a relative path, a file
    // others may write, a link, a folder, a pipe, a file that begins with #! and a missing one.
    const Case cases[] = {{scriptPath, true},          {"brennvik.chat", false},        {dirPath + "/open.chat", false},
                          {dirPath + "/link.chat", false}, {dirPath, false},           {dirPath + "/fifo.chat", false},
                          {dirPath + "/program.chat", false}, {dirPath + "/missing", false}};
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(readConnectScript(c.path, ::geteuid(), &why).has_value(), c.ok) << c.path.toStdString() << ": "
                                                                                  << why.toStdString();
    }
    if (::geteuid() == 0) {
        // Owned by another user: refused for root's request, taken for that user's own (who
        // must reach it: the check opens it as the requester).
        ASSERT_EQ(::chmod(QFile::encodeName(dirPath).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(scriptPath).constData(), 65534, 65534), 0);
        // The file must belong to the requester: 1000 is refused for a file of 65534, and so is
        // root, whose rights to read everything do not help here.
        EXPECT_FALSE(readConnectScript(scriptPath, 1000, nullptr));
        EXPECT_TRUE(readConnectScript(scriptPath, 65534, nullptr));
        EXPECT_FALSE(readConnectScript(scriptPath, 0, nullptr));
        ASSERT_EQ(::chown(QFile::encodeName(scriptPath).constData(), 0, 0), 0);
    }
    // Through the request: status 6, and nothing started.
    ASSERT_TRUE(QFile::link("/dev/null", dirPath + "/dev/ttyUSB0"));
    // Requests built from now on name the file that others may write; the device exists, so the 6
    // comes from the script.
    scriptPath = dirPath + "/open.chat";
    EXPECT_EQ(ask(startRequest(1))->status, 6u);
    // Without a device name the status is 2; a name that leads out of the device folder gives 3.
    EXPECT_EQ(ask(request(1, QXNetMsgStartConnection, 0, {strParam(QXNetParamDialNumber, "*99#")}))->status, 2u);
    EXPECT_EQ(ask(request(1, QXNetMsgStartConnection, 0, {strParam(QXNetParamDeviceName, "../../dev/null")}))->status, 3u);
    EXPECT_EQ(manager->connectionCount(), 0u);
    EXPECT_TRUE(requests.empty());
}

// The process to register travels in the extended field, and the server compares it with the user
// at the other end of the socket, not with anything the request says about the user.
TEST_F(Connections, RegisterClientChecksThePeer)
{
    // Root may register any process.
    EXPECT_EQ(ask(request(1, QXNetMsgRegisterClient, 1))->status, 0u);
    if (::geteuid() != 0)
        GTEST_FAIL() << "dropping privileges needs root (the test command runs as root)";
    // The unprivileged client must reach the socket in the temporary root.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string sock = path;
    // The client needs a process of its own, both to give up root for good and because it blocks
    // for its answers while this process turns the server's event loop.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // 99 remains when no answer came or the privileges could not be dropped, so it cannot be
        // mistaken for a status expected below.
        uint32_t results[2] = {99, 99};
        // Groups first and the user last: after setuid the process may no longer change its
        // groups.
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            if (auto r = roundTrip(sock, request(1, QXNetMsgRegisterClient, 1)))
                results[0] = r->status;
            if (auto r = roundTrip(sock, request(1, QXNetMsgRegisterClient, static_cast<uint32_t>(::getpid()))))
                results[1] = r->status;
        }
        (void)!::write(fds[1], results, sizeof results);
        ::_exit(0);
    }
    ::close(fds[1]);
    uint32_t results[2] = {0, 0};
    ASSERT_TRUE(pumpUntil([&] { return readable(fds[0]); }));
    ASSERT_EQ(::read(fds[0], results, sizeof results), static_cast<ssize_t>(sizeof results));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(results[0], 12u);  // another user's process
    EXPECT_EQ(results[1], 0u);   // its own
    // Root's request, the refused one and the child's own all reached the reporter.
    EXPECT_EQ(reporter.pids.size(), 3u);
}

// The MTU of parameter 25 on a veth in a network namespace of this test's own.
TEST_F(Connections, MtuIsSetOnTheLinksInterfaceOnlyWhenAsked)
{
    if (::geteuid() != 0)
        GTEST_FAIL() << "network namespaces need root (the test command runs as root)";
    ASSERT_FALSE(QStandardPaths::findExecutable("ip").isEmpty()) << "the ip tool (iproute2) is missing";
    // Process id and random number keep the names apart from those of other runs, as namespaces
    // and interfaces are visible to the whole machine.
    const QString tag = QStringLiteral("cvlppp-%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate() % 100000);
    const QString nsA = tag + "-a", nsB = tag + "-b";
    // At most 9 characters, below the 15 that Linux allows for an interface name.
    const QString ifA = QStringLiteral("vp%1a").arg(QRandomGenerator::global()->generate() % 1000000);
    const QString ifB = ifA.chopped(1) + "b";
    // Runs at every way out, including a failed assertion. The thread goes back to its first
    // namespace before the test's namespaces are deleted; only those actually created are in the
    // list.
    struct Cleanup {
        QStringList names;
        int home = -1;
        ~Cleanup()
        {
            if (home >= 0) {
                ::setns(home, CLONE_NEWNET);
                ::close(home);
            }
            for (const QString& n : names)
                ip({"netns", "del", n});
        }
    } cleanup;
    QString out;
    if (!ip({"netns", "add", nsA}, &out))
        GTEST_FAIL() << "cannot create a network namespace: " << out.toStdString();
    cleanup.names << nsA;
    ASSERT_TRUE(ip({"netns", "add", nsB}, &out)) << out.toStdString();
    cleanup.names << nsB;
    ASSERT_TRUE(ip({"-n", nsA, "link", "add", ifA, "type", "veth", "peer", "name", ifB, "netns", nsB}, &out))
        << out.toStdString();
    ASSERT_TRUE(ip({"-n", nsA, "link", "set", ifA, "up"}, &out)) << out.toStdString();
    // A namespace belongs to a thread, so the one to return to is taken from thread-self.
    cleanup.home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(cleanup.home, 0);
    const int target = ::open(QFile::encodeName("/run/netns/" + nsA).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(target, 0);
    // From here the server, which runs in this thread, sees the interfaces of the new namespace.
    // Its socket is a file and can still be reached.
    ASSERT_EQ(::setns(target, CLONE_NEWNET), 0);
    ::close(target);

    SimPppSettings s = simPppSettings();
    // The simulated link claims the veth as its interface, so a change of the MTU can be read from
    // a real device.
    s.interfaceName = ifA;
    setSimPppSettings(s);
    ASSERT_TRUE(sim.startJson(modemScenario())) << sim.error();
    const QByteArray name = ifA.toUtf8();
    // The run without an MTU comes first, while the interface still has its default of 1500.
    for (const bool withMtu : {false, true}) {
        SCOPED_TRACE(withMtu ? "MTU 1400" : "no MTU");
        const int fd = send(withMtu ? startRequest(3, {numParam(QXNetParamMTU, 1400)}) : startRequest(3));
        ASSERT_EQ(next(fd)->status, 0u);
        ASSERT_EQ(next(fd)->status, 2u);
        ASSERT_TRUE(pumpUntil([&] { return sessions.statusEvents > 0; }));
        EXPECT_EQ(interfaceMtu(name), withMtu ? 1400 : 1500);
        const int stopFd = send(request(3, QXNetMsgStopConnection, 0, {strParam(QXNetParamDeviceName, "ttyUSB0")}));
        ASSERT_EQ(next(stopFd)->status, 0u);
        // Waits for the end of the link, since a start on a device still in use would be refused.
        ASSERT_EQ(next(stopFd)->status, 0u);
        // Reset after the end has been reported, so that the next round waits for the event of its
        // own link.
        sessions.statusEvents = 0;
    }
}

// Builds the command directly, without the server, whose own refusal would keep the third case
// from getting here. Since exec is not called, no link starts; addParam alone creates the
// connection, and its user is the peer in all three cases.
TEST_F(Connections, ANonRootPeersSessionsGoToItsOwnStore)
{
    struct Case {
        uid_t peer;
        std::vector<Bytes> extra;
        uid_t expected;
    };
    // Without record 18, with its own uid, and naming root (which the server refuses before).
    const Case cases[] = {{65534, {}, 65534}, {65534, {numParam(QXNetParamUserID, 65534)}, 65534},
                          {65534, {numParam(QXNetParamUserID, 0)}, 65534}};
    for (const Case& c : cases) {
        QXNetClient client;
        client.peerUid = c.peer;
        client.message = startRequest(1, c.extra);
        QXNetConnectCommandSrv command(*manager, *controller, {});
        command.addParam(client);
        ASSERT_TRUE(command.connection());
        EXPECT_EQ(command.connection()->userId, c.expected) << c.peer;
    }
}

// Goes through the three states in turn: not replaced, replaced while a link runs, and replaced
// with no link left. Only the last may call the function given to leaveWhenReplaced.
TEST_F(Connections, AReplacedProgramLeavesOnlyOnceNoLinkRuns)
{
    // A program of our own whose file is replaced as a package upgrade does: a new file renamed
    // over it, while it runs.
    const QString program = dir.path() + "/program";
    // The copy keeps the permissions of the original and so can be run.
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    QProcess running;
    running.start(program, {"60"});
    ASSERT_TRUE(running.waitForStarted());
    // Points at the child instead of the test program, whose own file cannot be replaced here.
    const QString exeLink = QStringLiteral("/proc/%1/exe").arg(running.processId());
    int left = 0;
    connections->leaveWhenReplaced([&] { ++left; }, 50, exeLink);

    // Not replaced: it stays.
    EXPECT_FALSE(QXConnections::programReplaced(exeLink));
    EXPECT_FALSE(pumpUntil([&] { return left > 0; }, 300));

    // Replaced while a link runs: it stays until the link has ended, then leaves once.
    ASSERT_TRUE(sim.startJson(modemScenario())) << sim.error();
    const int fd = send(startRequest(3));
    ASSERT_EQ(next(fd)->status, 0u);
    ASSERT_EQ(next(fd)->status, 2u);
    ASSERT_TRUE(QFile::copy("/bin/sleep", program + ".new"));
    // A rename gives the path a new file while the running process keeps the old one; writing into
    // the file of a running program would fail instead.
    ASSERT_EQ(::rename(QFile::encodeName(program + ".new").constData(), QFile::encodeName(program).constData()), 0);
    EXPECT_TRUE(QXConnections::programReplaced(exeLink));
    EXPECT_FALSE(pumpUntil([&] { return left > 0; }, 400));
    EXPECT_EQ(controller->activeServices().size(), 1);

    EXPECT_EQ(ask(request(1, QXNetMsgStopConnection, 0, {strParam(QXNetParamDeviceName, "ttyUSB0")}))->status, 0u);
    // The stop was sent without flag 2, so its reply does not mean that the link is down; the
    // leaving may take a while longer.
    EXPECT_TRUE(pumpUntil([&] { return left > 0; }, 5000));
    EXPECT_TRUE(controller->activeServices().isEmpty());
    // A counter instead of a flag, so that a second call would be noticed.
    EXPECT_FALSE(pumpUntil([&] { return left > 1; }, 200));
    running.kill();
    running.waitForFinished();
}
