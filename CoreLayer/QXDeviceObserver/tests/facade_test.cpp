#include "FakeGsmKit.h"
#include "QXDeviceObserver.h"
#include "Recorder.h"
#include "ScriptedRegistry.h"

#include <modemsim/fixture.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using corvilo::Millis;

namespace {

struct Delegate : QXDeviceObserverEventCallbacks {
    void noteDeviceBecameAvailable(const QXUSBDevicePtr& d) override { log("available", d); }
    void noteDeviceBecameMissing(const QXUSBDevicePtr& d) override { log("missing", d); }
    void noteDeviceDidRecognize(const QXUSBDevicePtr& d) override { log("recognized", d); }
    void noteDeviceRecognitionError(int e) override { log(QStringLiteral("error %1").arg(e), nullptr); }
    void noteNetworkInfoDidUpdate(const QVariantMap& info, const QXUSBDevicePtr& d) override
    {
        log("netinfo " + info.value("OperatorID").toString(), d);
    }
    void log(const QString& what, const QXUSBDevicePtr& d)
    {
        events << (d ? what + " " + d->productName() : what);
        offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    }
    QStringList events;
    bool offMainThread = false;
};

// Only arrivals.
struct ArrivalsOnly : QXDeviceObserverEventCallbacks {
    void noteDeviceBecameAvailable(const QXUSBDevicePtr&) override { ++arrivals; }
    int arrivals = 0;
};

struct FacadeTest : ::testing::Test {
    int argc = 1;
    char arg0[8] = "test";
    char* argv[1] = {arg0};
    QCoreApplication app{argc, argv};
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    corvilo::FakeClock clock;
    QXDeviceNotificationCenter center{registry, clock};
    FakeGsmKit kit;
    QXPrioQueue queue{clock};
    Delegate delegate;
    std::unique_ptr<QXDeviceObserver> facade;

    void SetUp() override
    {
        QXDeviceObserver::Dependencies deps;
        deps.center = &center;
        deps.kit = &kit;
        deps.queue = &queue;
        deps.clock = &clock;
        facade = std::make_unique<QXDeviceObserver>(std::move(deps));
        facade->setDelegate(&delegate);
    }
    void TearDown() override
    {
        kit.joinAll();
        facade.reset();
    }
    static QXDeviceFacts stick(const QString& location, const QString& name)
    {
        QXDeviceFacts f = ScriptedRegistry::usb(location, 0x0AF0, 0x6600, name);
        ScriptedRegistry::addPorts(f, {{"ttyUSB0", 0}, {"ttyUSB1", 2}});
        return f;
    }
    void plugAndIdentify(const QXDeviceFacts& f)
    {
        registry->plug(f);
        clock.advance(Millis(1000));
    }
    // Runs the event loop until the condition holds (kit threads report asynchronously).
    bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return done();
    }
};

}  // namespace

TEST_F(FacadeTest, DefaultDeviceRules)
{
    EXPECT_EQ(facade->device(0), nullptr);
    EXPECT_EQ(facade->defaultDevice(), nullptr);
    facade->start();
    EXPECT_TRUE(queue.isRunning());   // the queue starts with the facade
    plugAndIdentify(stick("1-1", "First"));
    ASSERT_EQ(facade->deviceCount(), 1);
    facade->setDefaultDevice(1);   // out of range: unchanged
    EXPECT_EQ(facade->defaultDeviceIndex(), -1);
    facade->setDefaultDevice(0);
    EXPECT_EQ(facade->defaultDevice()->productName(), "First");
    facade->setDefaultDevice(-2);
    EXPECT_EQ(facade->defaultDeviceIndex(), 0);
    facade->setDefaultDevice(-1);
    EXPECT_EQ(facade->defaultDevice(), nullptr);

    plugAndIdentify(stick("1-2", "Second"));
    facade->setDefaultDevice(0);
    facade->deviceInfoDidUpdate(QVariantMap{{"x", 1}});
    registry->unplug(stick("1-1", "First").syspath);   // the default goes: the index stays
    EXPECT_EQ(facade->defaultDevice()->productName(), "Second");
    ASSERT_TRUE(facade->getDeviceInfo().has_value());
    EXPECT_TRUE(facade->getDeviceInfo()->isEmpty());
    registry->unplug(stick("1-2", "Second").syspath);
    EXPECT_EQ(facade->defaultDevice(), nullptr);
    EXPECT_EQ(delegate.events,
              (QStringList{"available First", "available Second", "missing First", "missing Second"}));

    facade->stop();
    EXPECT_EQ(facade->deviceCount(), 0);
    plugAndIdentify(stick("1-3", "Third"));   // still watching, nobody told
    EXPECT_EQ(delegate.events.size(), 4);
}

TEST_F(FacadeTest, ADelegateThatOnlyWantsArrivals)
{
    ArrivalsOnly only;
    facade->setDelegate(&only);
    facade->start();
    plugAndIdentify(stick("1-1", "First"));
    registry->unplug(stick("1-1", "First").syspath);
    EXPECT_EQ(only.arrivals, 1);
}

TEST_F(FacadeTest, GroundInitThroughTheDetectedPortThenNetworkInfoPoll)
{
    modemsim::Sim sim;
    ASSERT_TRUE(sim.start(modemsim::scenario("hsdpa-stick.json"))) << sim.error();
    // The stick's application port (interface 2) is the simulator's modem port.
    kit.mapPort("ttyUSB1", QString::fromStdString(sim.path("modem")));
    kit.setNetworkInfo({{"OperatorID", "26202"}});
    facade->start();
    plugAndIdentify(stick("1-1", "Stick"));
    facade->setDefaultDevice(0);
    facade->devicesChanged();
    ASSERT_TRUE(waitFor([&] { return delegate.events.contains("netinfo 26202 Stick"); })) << delegate.events.join(", ").toStdString();
    EXPECT_FALSE(delegate.offMainThread);
    // The ground init ran on the NetworkQuery port and the modem took every command.
    EXPECT_EQ(kit.calls().mid(0, 2), (QStringList{"groundInit 5083 ttyUSB1", "deviceInfo 5083 ttyUSB1"}));
    const QStringList replies = kit.groundInitReplies();
    ASSERT_EQ(replies.size(), 6) << replies.join("\n").toStdString();
    EXPECT_TRUE(replies[0].startsWith("ATE1;V1 -> "));
    EXPECT_TRUE(replies[3].contains("+CPIN: READY"));
    EXPECT_TRUE(replies[5].contains("+CREG: 0,1"));
    const auto received = sim.received("modem");
    EXPECT_NE(std::find(received.begin(), received.end(), "AT+CMEE=1"), received.end());
    EXPECT_NE(std::find(received.begin(), received.end(), "AT&F"), received.end());
    EXPECT_TRUE(delegate.events.contains("recognized Stick"));
    ASSERT_TRUE(waitFor([&] { return facade->getDeviceInfo().has_value(); }));
    EXPECT_EQ(facade->getDeviceInfo()->value(qxgsm::devinfo::FirmwareVersion).toString(), "11.117");

    // The poll: 5 s later the next request, on the facade's own thread and timer.
    EXPECT_TRUE(facade->isNetInfoPollScheduled());
    EXPECT_EQ(kit.networkInfoRequests(), 1);
    clock.advance(Millis(5000));
    EXPECT_EQ(kit.networkInfoRequests(), 2);
    ASSERT_TRUE(waitFor([&] { return delegate.events.count("netinfo 26202 Stick") == 2; }));
    // Switched off while a request is in flight: its answer schedules no further request.
    clock.advance(Millis(5000));
    EXPECT_EQ(kit.networkInfoRequests(), 3);
    facade->setAutorepeatNetInfo(false);
    ASSERT_TRUE(waitFor([&] { return delegate.events.count("netinfo 26202 Stick") == 3; }));
    EXPECT_FALSE(facade->isNetInfoPollScheduled());
    clock.advance(Millis(10000));
    EXPECT_EQ(kit.networkInfoRequests(), 3);
}

TEST_F(FacadeTest, KitEventsAreHandledOnTheFacadeThread)
{
    facade->start();
    plugAndIdentify(stick("1-1", "Stick"));
    facade->setDefaultDevice(0);
    int quits = 0;
    facade->setQuitHandler([&] { ++quits; });
    struct Event {
        qxgsm::QXGsmStatusEvents event;
        QVariantList values;
    };
    const Event events[] = {
        {qxgsm::QXGsmEventTimeout, {}}, {qxgsm::QXGsmEventError, {}}, {qxgsm::QXGsmEventSimNotFound, {}},
        {qxgsm::QXGsmEventHome, {}},    {qxgsm::QXGsmEventMustQuit, {}},
    };
    std::thread kitThread([&] {
        for (const Event& e : events)
            QXDeviceObserver::groundInitListener(e.event, facade.get(), e.values);
        // Network information with a count other than one is ignored.
        QXDeviceObserver::gsmGetNetworkInfoListener(qxgsm::QXGsmEventFinished, facade.get(), {});
        QXDeviceObserver::gsmGetNetworkInfoListener(qxgsm::QXGsmEventFinished, facade.get(), {QVariantMap{}, QVariantMap{}});
        QXDeviceObserver::gsmGetNetworkInfoListener(qxgsm::QXGsmEventDeviceBusy, facade.get(), {});
    });
    kitThread.join();
    EXPECT_TRUE(delegate.events.filter("error").isEmpty());   // nothing ran on the kit thread
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.events.filter("error"), (QStringList{"error 11", "error 12", "error 18"}));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(delegate.offMainThread);
    EXPECT_FALSE(facade->getNetInfo().has_value());
    EXPECT_FALSE(facade->isNetInfoPollScheduled());
}

TEST_F(FacadeTest, NoDefaultDeviceOrNoQueryPortStartsNothing)
{
    facade->start();
    facade->devicesChanged();
    facade->fireGetNetInfo();
    QXDeviceFacts f = ScriptedRegistry::usb("1-1", 0x0421, 0x043A, "Nokia");   // model 15093: one port
    ScriptedRegistry::addPorts(f, {{"ttyACM0", 1}});
    plugAndIdentify(f);
    facade->setDefaultDevice(0);
    facade->devicesChanged();
    EXPECT_EQ(kit.calls(), (QStringList{"groundInit 15093 ttyACM0", "deviceInfo 15093 ttyACM0"}));
    // A device whose ports lack "NetworkQuery" hands the kit nothing.
    auto bare = std::make_shared<QXUSBDevice>();
    bare->addInterface(QXSerialInterface::portWithCapabilities({"DataTransport"}, "/dev/ttyUSB5"));
    facade->noteDeviceBecameAvailable(bare);
    facade->setDefaultDevice(1);
    facade->devicesChanged();
    facade->executeInBackground(queue);
    EXPECT_EQ(kit.calls().size(), 2);
}
