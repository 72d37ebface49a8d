/*
 * Runs the facade against a scripted registry, a fake clock and a fake GSM kit, and checks what
 * its delegate hears. Plugging a stick and advancing the clock takes it through the monitor into
 * the facade's device list; devicesChanged() then starts kit work for the default device. Kit
 * callbacks come from other threads and take effect only once the Qt event loop runs, so tests
 * either wait with waitFor() or process events themselves. One test replaces the fake with a real
 * kit talking to a simulated modem.
 */
#include "FakeGsmKit.h"
#include "QXDeviceObserver.h"
#include "Recorder.h"
#include "ScriptedRegistry.h"
#include "SimKit.h"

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
        // Sticky: one call from another thread sets it for the rest of the test, so a single check
        // at the end covers the events before it.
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

// Members are destroyed in reverse order, so the facade goes before the center, kit and queue that
// it only points to. QCoreApplication keeps a reference to argc and the argv pointer, which is why
// these are members declared ahead of it.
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
        // Kit callbacks carry the raw facade pointer as their context, so outstanding kit work
        // must end before the facade is destroyed.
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
        // Measured in real time because the kit's threads run in it. The fake clock stands still
        // meanwhile, so no poll falls due while a test waits. The final call of done() still
        // accepts a condition met at the last moment.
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
    // Only -1 clears the choice; other values outside 0 to deviceCount() - 1 are ignored, so with
    // one device both 1 and -2 leave the index alone.
    facade->setDefaultDevice(-2);
    EXPECT_EQ(facade->defaultDeviceIndex(), 0);
    facade->setDefaultDevice(-1);
    EXPECT_EQ(facade->defaultDevice(), nullptr);

    plugAndIdentify(stick("1-2", "Second"));
    facade->setDefaultDevice(0);
    facade->deviceInfoDidUpdate(QVariantMap{{"x", 1}});
    registry->unplug(stick("1-1", "First").syspath);   // the default goes: the index stays
    // Removing First shifts Second from position 1 to 0, where the unchanged index now finds it.
    // The stored information belonged to First and is replaced by an empty map, which isn't the
    // same as having no value.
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
    // The removal reaches the base class's own body for that callback, so a delegate may leave out
    // what it doesn't need.
    registry->unplug(stick("1-1", "First").syspath);
    EXPECT_EQ(only.arrivals, 1);
}

TEST_F(FacadeTest, GroundInitThroughTheDetectedPortThenNetworkInfoPoll)
{
    // The real kit; the stick's application port (interface 2, ttyUSB1) is the simulator's modem.
    SimKit real;
    ASSERT_TRUE(real.start("hsdpa-stick.json", "ttyUSB1")) << real.sim.error();
    facade->setGsmKit(real.kit.get());
    facade->start();
    plugAndIdentify(stick("1-1", "Stick"));
    facade->setDefaultDevice(0);
    facade->devicesChanged();
    const auto netinfos = [&] { return delegate.events.count("netinfo 26202 Stick"); };
    ASSERT_TRUE(waitFor([&] { return netinfos() == 1; }, 30000)) << delegate.events.join(", ").toStdString();
    EXPECT_EQ(delegate.events, (QStringList{"available Stick", "recognized Stick", "netinfo 26202 Stick"}));
    EXPECT_FALSE(delegate.offMainThread);
    // The whole ground init went through the detected port, in order (the device information
    // request shares the port and may come in between).
    const std::vector<std::string> groundInit{"ATE1;V1", "AT&F", "AT+CMEE=1", "AT+CPIN?", "AT+CFUN=1", "AT+CREG?", "AT+COPS?"};
    const auto received = real.sim.received("modem");
    // Each search starts at the previous hit, so other commands in between are skipped, but one
    // that came too early isn't found. Starting on the hit itself is harmless because the seven
    // commands differ.
    auto at = received.begin();
    for (const std::string& command : groundInit) {
        at = std::find(at, received.end(), command);
        ASSERT_NE(at, received.end()) << command << " missing or out of order";
    }
    ASSERT_TRUE(waitFor([&] { return facade->getDeviceInfo().has_value(); }, 30000));
    EXPECT_EQ(facade->getDeviceInfo()->value(qxgsm::devinfo::FirmwareVersion).toString(), "11.117.10.02.00");
    EXPECT_EQ(facade->getDeviceInfo()->value(qxgsm::devinfo::DeviceId).toInt(), 5084);
    ASSERT_TRUE(facade->getNetInfo().has_value());
    EXPECT_EQ(facade->getNetInfo()->value(qxgsm::netinfo::NetworkStatus).toInt(), qxgsm::QXGsmNetworkHome);
    EXPECT_EQ(facade->getNetInfo()->value(qxgsm::netinfo::SimNumber).toString(), "262021234567890");

    // The poll: 5 s later the next request, on the facade's own thread and timer.
    EXPECT_TRUE(facade->isNetInfoPollScheduled());
    // One AT+CSQ goes out per network information request, which makes its count the number of
    // requests that reached the modem.
    EXPECT_EQ(real.received("AT+CSQ"), 1);
    clock.advance(Millis(5000));
    ASSERT_TRUE(waitFor([&] { return netinfos() == 2; }, 30000));
    EXPECT_EQ(real.received("AT+CSQ"), 2);
    // Switched off while a request is in flight (its answer is handled only by the event loop):
    // that answer schedules no further request.
    clock.advance(Millis(5000));
    facade->setAutorepeatNetInfo(false);
    ASSERT_TRUE(waitFor([&] { return netinfos() == 3; }, 30000));
    EXPECT_FALSE(facade->isNetInfoPollScheduled());
    // Twice the poll interval, so a poll left behind would have come due by now.
    clock.advance(Millis(10000));
    EXPECT_EQ(queue.pendingTasks(), 0);
    // Once every operation of the kit has ended: three requests reached the modem, no more.
    facade->setGsmKit(nullptr);
    // The facade has already let go of this kit, so it isn't left with a dangling pointer. The
    // count below is final only after the kit is gone, when no operation can still send.
    real.kit.reset();
    EXPECT_EQ(real.received("AT+CSQ"), 3);
}

TEST_F(FacadeTest, TheProcessWideFacadeAndMonitorRunTheProcessKit)
{
    // Compares addresses: both singletons and the monitor inside the facade must share this one
    // kit.
    qxgsm::QXGsmKit* const processKit = &qxgsm::QXGsmKit::instance();
    EXPECT_EQ(QXDeviceObserver::getInstance().gsmKit(), processKit);
    EXPECT_EQ(QXDeviceObserver::getInstance().deviceMonitor().gsmKit(), processKit);
    EXPECT_EQ(QXDeviceMonitor::getInstance().gsmKit(), processKit);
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
    // A real second thread calls the static listeners with the facade as context. Joining it
    // before the event loop runs separates the two halves: the calls may only queue work, and the
    // errors appear after processEvents().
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
    // Neither the wrong counts nor DeviceBusy may store anything or start the poll.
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
    // The list is exact: the two calls made without a default device left no trace, and the single
    // port serves both requests, ground init first.
    EXPECT_EQ(kit.calls(), (QStringList{"groundInit 15093 ttyACM0", "deviceInfo 15093 ttyACM0"}));
    // A device whose ports lack "NetworkQuery" hands the kit nothing.
    auto bare = std::make_shared<QXUSBDevice>();
    bare->addInterface(QXSerialInterface::portWithCapabilities({"DataTransport"}, "/dev/ttyUSB5"));
    // Handed to the facade directly, past registry and monitor, it lands at index 1 after the
    // Nokia. The count of 2 at the end shows that neither devicesChanged() nor
    // executeInBackground() reached the kit.
    facade->noteDeviceBecameAvailable(bare);
    facade->setDefaultDevice(1);
    facade->devicesChanged();
    facade->executeInBackground(queue);
    EXPECT_EQ(kit.calls().size(), 2);
}
