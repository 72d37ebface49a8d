// Listeners on a private D-Bus bus used as the system bus, and reachability with a stand-in
// resolver and route source.
#include "QXNetWorker/QXLoginSession.h"
#include "QXNetWorker/QXNetWorker.h"
#include "QXNetWorker/QXReachability.h"

#include "corvilo/paths.h"

#include <testsupport/private_bus.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qxnetworker;

namespace {

using testsupport::PrivateBus;

// What the callback last reported and how often it ran. The record's context points here, so this
// object has to outlive the listener.
struct Received {
    int calls = 0;
    int status = 0;
    int ppp = 0;
};

// The listener hands back the caller's own record with the new status already written into it, so
// the values are copied out here; context is the only way to reach the test's state from a plain
// function.
void recordCallback(QXNetBaseListener* record)
{
    auto* r = static_cast<Received*>(record->context);
    ++r->calls;
    r->status = record->status;
    r->ppp = record->pppStatus;
}

// The body is the service id, then status, then ppp, in that order; the listener picks its own
// signals out by the first argument.
QDBusMessage statusSignal(const QString& serviceId, int status, int ppp)
{
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/corvilo/NetworkConnection"),
                                                QStringLiteral("org.corvilo.NetworkConnection"),
                                                QStringLiteral("StatusChanged"));
    m << serviceId << status << ppp;
    return m;
}

// One bus and one application for the suite: Qt keeps its system-bus connection per process.
class Listeners : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the application, so that Qt sees the bus addresses.
        s_bus = new PrivateBus(PrivateBus::AsSystemBus | PrivateBus::AsSessionBus);
        // QCoreApplication keeps a reference to argc and the argv pointer, so these have to live
        // as long as the application and cannot be plain locals.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
    }
    // Reverse order of creation: the application goes while the bus is still there.
    static void TearDownTestSuite()
    {
        delete s_app;
        delete s_bus;
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can use the bus
        // without checking it again.
        ASSERT_FALSE(s_bus->address().isEmpty()) << "dbus-daemon could not be started";
    }
    static inline PrivateBus* s_bus = nullptr;
    static inline QCoreApplication* s_app = nullptr;
    // Google Test builds a fixture object for each test, after SetUpTestSuite, so the pointer is
    // already set when this reference is bound.
    PrivateBus& bus = *s_bus;
};

// A stand-in login manager answering GetSession.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public Q_SLOTS:
    // D-Bus paths write a leading digit as an underscore and its hex code. For a one-digit id that
    // is "_3" plus the digit: session "3" becomes "_33", the path the activation test sends its
    // signals from.
    QDBusObjectPath GetSession(const QString& id)
    {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_3") + id);
    }
};

}  // namespace

TEST_F(Listeners, ConnectionStatusComesFromTheDaemonsSignalForItsServiceOnly)
{
    QDBusConnection daemon = bus.peer(QStringLiteral("daemon"));
    ASSERT_TRUE(daemon.registerService(QStringLiteral("org.corvilo.NetworkConnection")));
    // This peer is on the same bus but owns no well-known name, so only the sender tells its
    // signals from the daemon's.
    QDBusConnection stranger = bus.peer(QStringLiteral("stranger"));

    Received received;
    QXNetBaseListener record{0, 0, recordCallback, 0, &received};
    QXNetListenerRef handle = addConnectionStatusListener("service-1", &record);
    ASSERT_NE(handle, nullptr);

    stranger.send(statusSignal(QStringLiteral("service-1"), 0, 0));  // not the daemon: ignored
    daemon.send(statusSignal(QStringLiteral("service-2"), 0, 0));    // another connection: ignored
    daemon.send(statusSignal(QStringLiteral("service-1"), 2, 8));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.calls > 0; }, 5000));
    // Messages of one connection arrive in order, so the signal for service-2 was handled before
    // this one. A count of exactly 1 therefore shows that it was dropped and not merely late.
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.status, 2);
    EXPECT_EQ(received.ppp, 8);

    daemon.send(statusSignal(QStringLiteral("service-1"), 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.calls > 1; }, 5000));
    EXPECT_EQ(received.status, 0);

    removeConnectionStatusListener(handle);
    daemon.send(statusSignal(QStringLiteral("service-1"), 2, 8));
    // There is no event to wait for when nothing should happen, so a stray call is given 50 ms to
    // show up.
    QTest::qWait(50);
    EXPECT_EQ(received.calls, 2);
    removeConnectionStatusListener(nullptr);
}

namespace {

// The daemon's status object: the status of every service, as GetStatus answers it.
class FakeStatusObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.NetworkConnection")
public:
    int status = 0;
    int ppp = 0;
public Q_SLOTS:
    // Qt sends a non-const reference argument back as a further output after the return value, so
    // the reply holds status first and pppStatus second.
    int GetStatus(const QString&, int& pppStatus)
    {
        pppStatus = ppp;
        return status;
    }
};

}  // namespace

TEST_F(Listeners, ConnectionStatusFollowsTheDaemonAwayAndBack)
{
    // The daemon's socket, where the listener knocks while the daemon is away.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Set before daemonSocket() is asked and before the listener is added, so that both work with
    // the socket under the temporary directory.
    qputenv("CORVILO_ROOT", root.path().toUtf8());
    const QByteArray socketPath = QFile::encodeName(corvilo::paths::daemonSocket());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QFile::decodeName(socketPath)).path()));
    // Non-blocking, so that accept in knocked() returns at once when nobody is waiting, instead of
    // hanging the test.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    // Takes one waiting connection off the queue, so each true stands for one knock. The kernel
    // completes connections into the backlog by itself, so knocks made between two polls are not
    // lost.
    const auto knocked = [&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    };

    FakeStatusObject first;
    QDBusConnection daemon = bus.peer(QStringLiteral("first-daemon"));
    ASSERT_TRUE(daemon.registerObject(QStringLiteral("/org/corvilo/NetworkConnection"), &first, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(daemon.registerService(QStringLiteral("org.corvilo.NetworkConnection")));

    Received received;
    QXNetBaseListener record{0, 0, recordCallback, 0, &received};
    QXNetListenerRef handle = addConnectionStatusListener("service-1", &record);
    ASSERT_NE(handle, nullptr);
    // The first daemon's object answers 0 and 0, which is what the record starts with, so the one
    // call expected here is the signal's 2 and 8.
    daemon.send(statusSignal(QStringLiteral("service-1"), 2, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.calls == 1; }, 5000));
    EXPECT_FALSE(knocked());

    // The daemon goes, and its link with it: the end is told at once, then the socket is knocked on.
    ASSERT_TRUE(daemon.unregisterService(QStringLiteral("org.corvilo.NetworkConnection")));
    // Only the name is given up; the connection and its object stay. The listener has to notice
    // the lost name by itself, as no StatusChanged signal announces the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.calls == 2; }, 5000));
    EXPECT_EQ(received.status, 0);
    EXPECT_EQ(received.ppp, 0);
    EXPECT_TRUE(QTest::qWaitFor(knocked, 3000));
    EXPECT_TRUE(QTest::qWaitFor(knocked, 3000)) << "knocked once only";

    // A new daemon takes the name: the status is read from it, and knocking ends.
    FakeStatusObject second;
    // The status is filled in and the object exported before the name is taken, because the
    // listener may ask as soon as the name has an owner.
    second.status = 2;
    second.ppp = 8;
    QDBusConnection next = bus.peer(QStringLiteral("next-daemon"));
    ASSERT_TRUE(next.registerObject(QStringLiteral("/org/corvilo/NetworkConnection"), &second, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(next.registerService(QStringLiteral("org.corvilo.NetworkConnection")));
    // No signal has been sent by the new daemon yet, so this third call can only come from asking
    // GetStatus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.calls == 3; }, 5000));
    EXPECT_EQ(received.status, 2);
    EXPECT_EQ(received.ppp, 8);
    // Knocks queued before the new daemon appeared are drained first; otherwise the check after
    // the wait would count an old one as new.
    while (knocked()) {
    }
    QTest::qWait(600);
    EXPECT_FALSE(knocked());
    // Its signals reach the listener.
    next.send(statusSignal(QStringLiteral("service-1"), 0, 0));
    // The new daemon has another unique bus name than the first, so this call shows that the
    // listener follows the name to its new owner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.calls == 4; }, 5000));
    EXPECT_EQ(received.status, 0);

    // The listener goes before the name does; the other way round it would report one more end and
    // start knocking again.
    removeConnectionStatusListener(handle);
    next.unregisterService(QStringLiteral("org.corvilo.NetworkConnection"));
    next.unregisterObject(QStringLiteral("/org/corvilo/NetworkConnection"));
    daemon.unregisterObject(QStringLiteral("/org/corvilo/NetworkConnection"));
    ::close(listener);
    qunsetenv("CORVILO_ROOT");
}

TEST_F(Listeners, AListenerDroppedOnTheDaemonsEndIsGoneForGood)
{
    // The applications drop their listener when they hear that the link ended.
    QDBusConnection daemon = bus.peer(QStringLiteral("daemon-that-ends"));
    ASSERT_TRUE(daemon.registerService(QStringLiteral("org.corvilo.NetworkConnection")));
    // The callback needs the handle to drop its own listener, and a lambda that converts to a
    // function pointer cannot capture, so both fields travel through context.
    struct Owner {
        QXNetListenerRef handle = nullptr;
        int calls = 0;
    } owner;
    // The record starts at 2 and 8, a link that is up, so losing the daemon is a change to report
    // although no signal was ever sent.
    QXNetBaseListener record{2, 8, [](QXNetBaseListener* r) {
                                 auto* o = static_cast<Owner*>(r->context);
                                 ++o->calls;
                                 // The listener is removed from inside its own callback, so the
                                 // code that made the call must not touch it after the callback
                                 // returns.
                                 removeConnectionStatusListener(o->handle);
                                 o->handle = nullptr;
                             },
                             0, &owner};
    // The name is given up only after this assignment, so the callback finds a handle to remove.
    owner.handle = addConnectionStatusListener("service-1", &record);
    ASSERT_NE(owner.handle, nullptr);
    ASSERT_TRUE(daemon.unregisterService(QStringLiteral("org.corvilo.NetworkConnection")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.calls == 1; }, 5000));
    // The record is the caller's, so it can still be read after the listener is gone.
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(owner.handle, nullptr);
    QTest::qWait(600);  // no knock and no call of the dropped listener
    // A listener still registered would react to the returning name; the count staying at 1 shows
    // that nothing is left of it.
    ASSERT_TRUE(daemon.registerService(QStringLiteral("org.corvilo.NetworkConnection")));
    QTest::qWait(100);
    EXPECT_EQ(owner.calls, 1);
    daemon.unregisterService(QStringLiteral("org.corvilo.NetworkConnection"));
}

namespace {
// Logs activations as true and deactivations as false, in the order they come.
struct Activity : QXLoginSessionListener {
    QList<bool> events;
    void sessionActivated() override { events << true; }
    void sessionDeactivated() override { events << false; }
};
}  // namespace

TEST_F(Listeners, SessionActivationFollowsTheLoginManager)
{
    QDBusConnection logind = bus.peer(QStringLiteral("logind"));
    FakeLoginManager manager;
    ASSERT_TRUE(logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                      QDBusConnection::ExportAllSlots));
    // The object is exported before the name is taken, and both before the session is made, so
    // GetSession can be answered whenever it is asked.
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    QXLoginSessionInfo info;
    info.logindSession = QStringLiteral("3");
    QXLoginSession session(info);
    Activity activity, second;
    session.addSessionListener(&activity);
    session.addSessionListener(&second);  // only the first call counts

    const auto send = [&](bool active) {
        // The path must be the one GetSession returns for session "3". The body follows the
        // standard PropertiesChanged layout: interface name, changed values, then names of
        // invalidated properties, empty here.
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1/session/_33"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("PropertiesChanged"));
        m << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("Active"), active}}
          << QStringList();
        logind.send(m);
    };
    // The watcher subscribes once the manager has answered; keep announcing until it hears.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        send(false);
        // Runs the event loop inside the condition, so that the manager's answer and the signals
        // can be delivered between two sends.
        QTest::qWait(20);
        return !activity.events.isEmpty();
    }, 5000));
    // How many of the repeated announcements were heard depends on timing, so the test goes on
    // from the present count and not from a fixed number.
    const qsizetype before = activity.events.size();
    send(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity.events.size() > before; }, 5000));
    EXPECT_TRUE(activity.events.last());
    EXPECT_TRUE(second.events.isEmpty());
}

TEST(Reachability, TargetsForHostTexts)
{
    struct Case {
        const char* host;
        bool target;
        QXReachabilityTarget::Kind kind;
    };
    const Case cases[] = {
        {"10.0.0.1", true, QXReachabilityTarget::Kind::Address},
        {"::1", true, QXReachabilityTarget::Kind::Address},
        {"www.example.net", true, QXReachabilityTarget::Kind::Name},
        {"10-20-30-40.example.net", true, QXReachabilityTarget::Kind::Name},
        {"1.2.3.4.example.net", true, QXReachabilityTarget::Kind::Name},
        {"300.1.1.1", false, {}},
        {"999.999.999.999", false, {}},
    };
    for (const Case& c : cases) {
        const auto target = makeReachabilityTarget(QString::fromLatin1(c.host));
        EXPECT_EQ(target.has_value(), c.target) << c.host;
        // The kind is compared only where a target is both expected and present; the {} in the
        // other rows is a filler.
        if (target && c.target) {
            EXPECT_EQ(target->kind, c.kind) << c.host;
        }
    }
    ::setenv("CORVILO_REACHABILITY_HOST", "host.example.org", 1);
    // With no host given, the target takes its name from the environment variable set just above.
    EXPECT_EQ(makeReachabilityTarget(QString())->name, QStringLiteral("host.example.org"));
    ::unsetenv("CORVILO_REACHABILITY_HOST");
}

TEST(Reachability, FlagsFromResolverAndRoutesAndChangeNotices)
{
    bool routeUp = false;
    QXReachabilityBackend backend;
    backend.resolve = [](const QString& name) {
        if (name != QStringLiteral("up.example"))
            return QList<corvilo::IpAddress>{};
        return QList<corvilo::IpAddress>{*corvilo::IpAddress::fromText(QStringLiteral("192.0.2.7"))};
    };
    // The route decides the flags: none gives 0, {false, false} gives only Reachable, and {true,
    // true} adds IsLocalAddress and IsDirect.
    backend.route = [&routeUp](const corvilo::IpAddress& a) -> std::optional<QXRoute> {
        if (a == *corvilo::IpAddress::fromText(QStringLiteral("127.0.0.1")))
            return QXRoute{true, true};
        if (routeUp)
            return QXRoute{false, false};
        return std::nullopt;
    };
    // Without kernel notices the state is looked at again only when the test calls
    // recheckReachability, so the expected call counts are exact.
    backend.watchKernel = false;
    setReachabilityBackend(backend);

    EXPECT_EQ(getReachabilityState("127.0.0.1"),
              static_cast<uint32_t>(QXReachabilityReachable | QXReachabilityIsLocalAddress | QXReachabilityIsDirect));
    EXPECT_EQ(getReachabilityState("up.example"), 0u);
    EXPECT_EQ(getReachabilityState("unknown.example"), 0u);
    EXPECT_EQ(getReachabilityState("300.1.1.1"), 0u);

    Received received;
    QXNetBaseListener record{0, 0, recordCallback, 0, &received};
    QXNetListenerRef handle = addReachabilityListener(&record, "up.example");
    ASSERT_NE(handle, nullptr);
    recheckReachability(handle);
    EXPECT_EQ(received.calls, 0);  // nothing changed
    routeUp = true;
    recheckReachability(handle);
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.status, QXReachabilityReachable);
    removeReachabilityListener(handle);
    EXPECT_EQ(addReachabilityListener(&record, "300.1.1.1"), nullptr);
    // The route function refers to the local routeUp, so the backend has to be replaced before
    // this function returns.
    setReachabilityBackend({});
}

// A name server that does not answer holds up no listener: the name is looked up on another
// thread, notices that come meanwhile make one more lookup, and a listener removed while its
// lookup runs hears nothing.
TEST_F(Listeners, ReachabilityLooksUpNamesInTheBackground)
{
    // A gate that the test opens and shuts to hold lookups up. The mutex guards open; the two
    // atomics are used from both threads without it. It is shared, not a local, so that a lookup
    // thread still holding the backend's functions keeps it alive.
    struct Resolver {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> lookups{0};
        std::atomic<bool> routeUp{false};
    };
    auto resolver = std::make_shared<Resolver>();
    QXReachabilityBackend backend;
    backend.resolve = [resolver](const QString&) {
        // Counted before the wait, so the test can see that a lookup has started while it is still
        // held up.
        ++resolver->lookups;
        std::unique_lock lock(resolver->mutex);
        // The condition is tested before sleeping, so a lookup that starts with the gate already
        // open does not wait at all.
        resolver->cv.wait(lock, [&] { return resolver->open; });
        return QList<corvilo::IpAddress>{*corvilo::IpAddress::fromText(QStringLiteral("192.0.2.7"))};
    };
    backend.route = [resolver](const corvilo::IpAddress&) -> std::optional<QXRoute> {
        if (resolver->routeUp)
            return QXRoute{false, false};
        return std::nullopt;
    };
    backend.watchKernel = false;
    backend.resolveInBackground = true;
    setReachabilityBackend(backend);
    const auto openResolver = [&resolver] {
        std::lock_guard lock(resolver->mutex);
        resolver->open = true;
        resolver->cv.notify_all();
    };

    Received received;
    QXNetBaseListener record{0, 0, recordCallback, 0, &received};
    // The resolver is shut: adding the listener and asking again twice all return at once.
    QXNetListenerRef handle = addReachabilityListener(&record, "slow.example");
    ASSERT_NE(handle, nullptr);
    recheckReachability(handle);
    recheckReachability(handle);
    // The lookup from adding the listener is stuck at the gate, and the two rechecks must not
    // start lookups of their own beside it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolver->lookups == 1; }, 5000));
    openResolver();
    // The first answer is where changes count from; the two notices made one more lookup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolver->lookups == 2; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(resolver->lookups, 2);
    // The route is still down, so both answers come to flags 0: the first sets the starting state
    // and the second finds no change.
    EXPECT_EQ(received.calls, 0);
    resolver->routeUp = true;
    recheckReachability(handle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.calls == 1; }, 5000));
    EXPECT_EQ(received.status, QXReachabilityReachable);

    // Removed while its lookup runs: the answer goes nowhere.
    {
        std::lock_guard lock(resolver->mutex);
        // Shut again before the recheck, so that the next lookup is sure to be running when the
        // listener is removed.
        resolver->open = false;
    }
    // Taking the route down would be a change from Reachable to 0, so the silence afterwards is
    // due to the removal and not to an unchanged state.
    resolver->routeUp = false;
    recheckReachability(handle);
    // Two lookups came from the start, the third from the recheck that found the route up, and
    // this one is the fourth.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolver->lookups == 4; }, 5000));
    removeReachabilityListener(handle);
    // Opened again so that the waiting thread can finish; its answer then finds no listener.
    openResolver();
    QTest::qWait(50);
    EXPECT_EQ(received.calls, 1);
    setReachabilityBackend({});
}

TEST_F(Listeners, SystemReachabilityFindsTheLoopbackRouteAndWatchesTheKernel)
{
    setReachabilityBackend({});
    // Tested as a bit, since the system's route may set other flags beside it.
    EXPECT_TRUE(getReachabilityState("127.0.0.1") & QXReachabilityIsLocalAddress);
    Received received;
    QXNetBaseListener record{0, 0, recordCallback, 0, &received};
    QXNetListenerRef handle = addReachabilityListener(&record, "127.0.0.1");
    ASSERT_NE(handle, nullptr);
    // Runs the event loop for a moment, so that kernel notices already waiting would be handled
    // before the count is checked.
    QTest::qWait(10);
    EXPECT_EQ(received.calls, 0);  // no change, no call
    removeReachabilityListener(handle);
}

#include "listeners_test.moc"
