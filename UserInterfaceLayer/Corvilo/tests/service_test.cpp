// The application's bus service with a started core on a private bus: the profile hand-over as a
// sender calls it, the configurator's error, the unimplemented client registration and the
// requests that depend on the application state.
#include "app_fixture.h"

#include "windows/QXCVLController.h"
#include "services/QXCVLExternalCommService.h"
#include "app/QXCVLManager.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "corvilo/clock.h"

#include <testsupport/pump.h>

#include <QDBusInterface>
#include <QDBusPendingReply>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

using namespace cvl;

namespace {

// Takes the place of the core and turns the two actions a request can start into counters. A test
// can then tell that a request got through without a connection being made or a dialog opening.
class CountingCore : public QXCVLManager {
public:
    using QXCVLManager::QXCVLManager;
    int processes = 0;
    int configDialogs = 0;
    void process() override { ++processes; }
    void configDialog() override { ++configDialogs; }
};

// Qt keeps bus connections by name, and asking for a known name returns the old connection.
// Counting up gives each test a new one on its own bus.
int g_serviceBus = 0;

// Runs the application's service and its caller in one process, joined by a private bus. SetUp()
// builds the core and the controller, start() brings the service up and connects the caller, and
// call() sends a request as another program would. Tests that change the edition's settings do so
// between SetUp() and start().
class AppService : public apptest::AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        // A CVL_ID inherited from the environment the tests are started in must not influence
        // them.
        qunsetenv("CVL_ID");
        addSignalInfo();
        bus = std::make_unique<testsupport::PrivateBus>();
        ASSERT_FALSE(bus->address().isEmpty());
        connectionName = QStringLiteral("service-%1").arg(++g_serviceBus);
        // The core gets its own named connection to the private bus, and the fake clock in place
        // of real time.
        QXCVLManagerEnvironment environment =
            apptest::testEnvironment(QDBusConnection::connectToBus(bus->address(), connectionName), &clock);
        core = std::make_unique<CountingCore>(environment);
        controller = std::make_unique<QXCVLController>(core.get(), &clock);
    }
    void TearDown() override
    {
        // Closing one sheet can let another one come up, so sheets are deleted, and events
        // handled, until none is left for the next test.
        while (QWidget* s = QXCVLSheetsManager::getInstance().currentSheet()) {
            delete s;
            QCoreApplication::processEvents();
        }
        // initApp() gave the core the controller's bare pointer, so the core is destroyed while
        // the controller still exists.
        core.reset();
        controller.reset();
        // Both connections are removed by name before the bus they belong to is shut down.
        QDBusConnection::disconnectFromBus(connectionName);
        QDBusConnection::disconnectFromBus(connectionName + QStringLiteral("-peer"));
        bus.reset();
        qxnetworker::QXCVLProfilesManager::release(qxnetworker::QXCVLProfilesManager::getInstance());
        AppRoot::TearDown();
    }
    // Kept apart from SetUp() so that a test can rewrite the repository file first. The ASSERTs
    // return from this method alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void start()
    {
        ASSERT_TRUE(core->init());
        ASSERT_TRUE(core->initApp(controller.get()));
        // The caller has a connection of its own, so its requests pass through the bus daemon like
        // those of a foreign process.
        peer = bus->peer(connectionName + QStringLiteral("-peer"));
        ASSERT_TRUE(peer.isConnected());
    }
    // Calls a method of one of the service's interfaces and waits for its answer.
    QDBusMessage call(const char* interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.corvilo.QXCVLProfileModulName_sorvelat"),
                                                        QStringLiteral("/org/corvilo/QXCVLProfileModulName_sorvelat"),
                                                        QLatin1String(interface), method);
        m.setArguments(args);
        // The service answers on this same thread. A blocking call would keep the event loop from
        // running and the answer could not be produced, so the call is sent asynchronously and the
        // loop is pumped until it has finished.
        QDBusPendingCall pending = peer.asyncCall(m);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    // Builds the arguments of addProfileName. D-Bus matches them by position and type, so neither
    // the order nor the unsigned suffixes may change; the values that tests vary are the
    // parameters.
    static QVariantList handOver(const QString& deviceName, const QString& protocol, const QString& imsi,
                                 uint deviceId)
    {
        // The first argument doesn't end up as the profile's name: the stored name is made from
        // the device, the subscriber number and the protocol.
        return {QStringLiteral("ignored"), QStringLiteral("Tessaro Net"), deviceName, protocol,
                QStringLiteral("ann"), QStringLiteral("s3cret"), QStringLiteral("10.0.0.1,10.0.0.2"),
                QStringLiteral("*99#"), 7200u, 1900u, QStringLiteral("TR620"), QStringLiteral("AT&F"),
                QStringLiteral("AT+CGDCONT?"), deviceId, QStringLiteral("AT+CGDCONT=1,\"IP\",\"web\""),
                QStringLiteral("26201"), false, QStringLiteral("Home Net"), QStringLiteral("26202"),
                QStringLiteral("0123"), true, imsi, QStringLiteral("356938035643809")};
    }
    static constexpr char kProfileInterface[] = "org.corvilo.QXCVL_TlvmComunicationProtokol";
    static constexpr char kCommInterface[] = "org.corvilo.QXCVLExternalCommProtocol";

    // Declared first and so destroyed last: the core's environment and the controller both keep
    // its address.
    corvilo::FakeClock clock;
    std::unique_ptr<testsupport::PrivateBus> bus;
    QString connectionName;
    // QDBusConnection has no default constructor; this one is a placeholder that isn't connected
    // until start() replaces it.
    QDBusConnection peer{QString()};
    std::unique_ptr<CountingCore> core;
    std::unique_ptr<QXCVLController> controller;
};

// Null when no sheet is up, and also when the current sheet isn't a message box.
QMessageBox* sheet() { return qobject_cast<QMessageBox*>(QXCVLSheetsManager::getInstance().currentSheet()); }

}  // namespace

TEST_F(AppService, HandOverStoresTheValuesAsTheyComeAsTheDefaultProfile)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QDBusMessage reply = call(kProfileInterface, QStringLiteral("addProfileName"),
                                    handOver(QStringLiteral("ttyUSB1"), QStringLiteral("HSDPA/UMTS/EDGE/GPRS"),
                                             QStringLiteral("262011234567890"), 15330));
    // Stops here on an error reply and prints its text, since the checks below would say nothing
    // about the cause.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), QStringLiteral("b"));
    EXPECT_TRUE(reply.arguments().value(0).toBool());

    // open() without a name gives the default profile, so this shows both that the profile was
    // stored and that it became the default.
    qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
    // The name is "_", the device, "_", the subscriber number, "_" and the protocol, with each "/"
    // turned into "_". The protocol field itself keeps its slashes, as checked further down.
    EXPECT_EQ(p->getProfileName(), QStringLiteral("_ttyUSB1_262011234567890_HSDPA_UMTS_EDGE_GPRS"));
    EXPECT_EQ(p->getNetwork(), QStringLiteral("Tessaro Net"));
    // No detected modem owns ttyUSB1: both names stay as given.
    EXPECT_EQ(p->getDeviceName(), QStringLiteral("ttyUSB1"));
    EXPECT_EQ(p->getMonitorDeviceName(), QStringLiteral("ttyUSB1"));
    EXPECT_EQ(p->getProtocol(), QStringLiteral("HSDPA/UMTS/EDGE/GPRS"));
    EXPECT_EQ(p->getAuthName(), QStringLiteral("ann"));
    EXPECT_EQ(p->getAuthPasswd(), QStringLiteral("s3cret"));
    // The two addresses come as one text and are split at the comma.
    EXPECT_EQ(p->getDNSAddrs(), (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(p->getDialNumber(), QStringLiteral("*99#"));
    EXPECT_EQ(p->getMaxDownSpeed(), 7200u);
    EXPECT_EQ(p->getMaxUploadSpeed(), 1900u);
    EXPECT_EQ(p->getModemName(), QStringLiteral("TR620"));
    EXPECT_EQ(p->getCoreInitString(), QStringLiteral("AT&F"));
    EXPECT_EQ(p->getConnectInitString(), QStringLiteral("AT+CGDCONT?"));
    EXPECT_EQ(p->getDeviceId(), 15330u);
    EXPECT_EQ(p->getGPRSSetupString(), QStringLiteral("AT+CGDCONT=1,\"IP\",\"web\""));
    EXPECT_EQ(p->getOperatorID(), QStringLiteral("26201"));
    EXPECT_FALSE(p->getRoamingSituation());
    EXPECT_EQ(p->getHomeProviderName(), QStringLiteral("Home Net"));
    EXPECT_EQ(p->getHomeOperatorID(), QStringLiteral("26202"));
    EXPECT_EQ(p->getPinNumber(), QStringLiteral("0123"));  // the leading zero stays
    EXPECT_TRUE(p->getManualSelectedNetwork());
    EXPECT_EQ(p->getIMSINumber(), QStringLiteral("262011234567890"));
    EXPECT_EQ(p->getIMEINumber(), QStringLiteral("356938035643809"));
    EXPECT_TRUE(p->getRevision().isEmpty());  // no device
    EXPECT_EQ(p->getMTU(), 0u);               // no hook configured
}

TEST_F(AppService, ProfileNamesFromDeviceIdentityAndTechnologies)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Without a subscriber number the modem's name, TR620, takes its place. A slash at the end of
    // the protocol is replaced as well, so "UMTS/" leaves a trailing "_".
    struct Row {
        QString device, protocol, imsi, name;
    } rows[] = {
        {"ttyUSB1", "HSDPA/UMTS/EDGE/GPRS", "", "_ttyUSB1_TR620_HSDPA_UMTS_EDGE_GPRS"},
        {"ttyACM0", "GPRS", "001010000000001", "_ttyACM0_001010000000001_GPRS"},
        {"ttyUSB3", "UMTS/", "9", "_ttyUSB3_9_UMTS_"},
    };
    for (const Row& row : rows) {
        const QDBusMessage reply =
            call(kProfileInterface, QStringLiteral("addProfileName"), handOver(row.device, row.protocol, row.imsi, 5000));
        EXPECT_TRUE(reply.arguments().value(0).toBool()) << row.name.toStdString();
        // Opened anew on each round, because every hand-over makes its own profile the default
        // one.
        qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
        EXPECT_EQ(p->getProfileName(), row.name);
    }
}

TEST_F(AppService, NewProfileHookAndSingleConfigurationEdition)
{
    // The edition names the TR310 hook for new profiles and keeps one configuration.
    const QString file = share + QStringLiteral("/corvilo_app_repository.plist");
    // The edition's settings are changed in the test's own file, and before start(), so that the
    // core comes up with them.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    // Fills the empty hook name; the part in brackets is put back through \1, so everything around
    // it stays as it was. A pattern that finds nothing changes nothing and reports nothing, which
    // would surface only in the name and MTU checks at the end.
    text.replace(QRegularExpression(QStringLiteral("(<key>CreateNewProfile</key>\\s*<dict>\\s*<key>Hook</key>\\s*)<string></string>")),
                 QStringLiteral("\\1<string>Tune</string>"));
    text.replace(QRegularExpression(QStringLiteral("<key>Hooks</key>\\s*<dict/>")),
                 QStringLiteral("<key>Hooks</key><dict><key>Tune</key><dict><key>ClassName</key>"
                                "<string>QXCVLHalvikTR310TuneConnProfile</string></dict></dict>"));
    text.replace(QRegularExpression(QStringLiteral("(<key>IsSingleKonfigurationEdition</key>\\s*)<false/>")),
                 QStringLiteral("\\1<true/>"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    // Closed before the start, so that the whole text is on disk when the file is read.
    f.close();
    ASSERT_NO_FATAL_FAILURE(start());
    const QDBusMessage reply = call(kProfileInterface, QStringLiteral("addProfileName"),
                                    handOver(QStringLiteral("ttyUSB0"), QStringLiteral("UMTS"), QString(), 5106));
    EXPECT_TRUE(reply.arguments().value(0).toBool());
    qxnetworker::QXCVLProfileHolder p(qxnetworker::QXCVLProfilesManager::getInstance()->open());
    // With a single configuration the name is fixed. The same arguments would otherwise have given
    // "_ttyUSB0_TR620_UMTS".
    EXPECT_EQ(p->getProfileName(), QStringLiteral("SINGLE_KONFIG_NAME"));
    // The hand-over carries no MTU, and without a hook the profile has 0; so 1498 shows that the
    // hook has run.
    EXPECT_EQ(p->getMTU(), 1498u);
}

TEST_F(AppService, StoreErrorAnswersNoAndShowsTheRepositorySheet)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // A device name with "/" makes a name the store refuses.
    const QDBusMessage reply = call(kProfileInterface, QStringLiteral("addProfileName"),
                                    handOver(QStringLiteral("usb/1"), QStringLiteral("GPRS"), QString(), 5000));
    // A refusal by the store is a normal reply that carries false, not a D-Bus error.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(reply.arguments().value(0).toBool());
    // Has to stop the test on failure, since the sheet is used in the next checks.
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->text(), QStringLiteral("QXCVLSheetsManager: CVL Profile Management error"));
    EXPECT_FALSE(sheet()->informativeText().isEmpty());
    // The refused profile must leave nothing behind.
    EXPECT_FALSE(qxnetworker::QXCVLProfilesManager::getInstance()->isProfileExists());
}

TEST_F(AppService, ConfiguratorErrorAndClientRegistration)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The code is sent as an unsigned number beside the text; the sheet shows the text.
    QDBusMessage reply = call(kProfileInterface, QStringLiteral("sendLastErrorCode"), {77u, QStringLiteral("no SIM")});
    // True means here that the report was taken in, not that anything succeeded.
    EXPECT_TRUE(reply.arguments().value(0).toBool());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->informativeText(), QStringLiteral("Error Create/Update new CVL Profile: no SIM"));
    apptest::saveArtifact(sheet(), QStringLiteral("service-configurator-error"));

    reply = call(kProfileInterface, QStringLiteral("registerClient"), {QStringLiteral(":1.5"), QStringLiteral("menu")});
    // The two registration calls exist on the interface but answer with a D-Bus error, so a caller
    // gets a definite refusal and needn't wait for a time-out.
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QLatin1String(kNSExceptionError));
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("registerClient not implemented and not used"));
    reply = call(kProfileInterface, QStringLiteral("unregisterClientWithName"), {QStringLiteral("menu")});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("unregisterClientWithName not implemented and not used"));
}

TEST_F(AppService, InvokeRequestsFollowTheState)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // An empty "later" means that the kept request isn't checked for that state; it doesn't say
    // that there is none.
    struct Row {
        int state;
        int processes;  // run at once
        QByteArray later;
    } rows[] = {
        {CVL_CONNECTED, 1, ""},  {CVL_DISCONNECTED, 1, ""}, {CVL_CONNECTING, 1, ""}, {CVL_DISCONNECTING, 1, ""},
        {CVL_CONFIGURING, 0, ""}, {CVL_CONNECT_INIT, 0, ""}, {CVL_GROUND_INIT, 0, "process"},
    };
    for (const Row& row : rows) {
        // The count is cleared for each state, so the expected number is that of a single request.
        core->processes = 0;
        core->goToState(row.state);
        const QDBusMessage reply = call(kCommInterface, QStringLiteral("invokeProcess"));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        // Four states run the request at once. While configuring, or during either of the two
        // initialisations, it is answered but not run, and in CVL_GROUND_INIT it is kept as
        // "process" for afterwards.
        EXPECT_EQ(core->processes, row.processes) << row.state;
        if (!row.later.isEmpty()) {
            EXPECT_EQ(core->postUpdateSelector(), row.later);
        }
    }

    // The configuration request is one-way: it runs in state 2, is dropped in 3, waits otherwise.
    QDBusMessage oneWay = QDBusMessage::createMethodCall(QStringLiteral("org.corvilo.QXCVLProfileModulName_sorvelat"),
                                                         QStringLiteral("/org/corvilo/QXCVLProfileModulName_sorvelat"),
                                                         QLatin1String(kCommInterface), QStringLiteral("invokeConfiguration"));
    // The message must reach the running service; the bus is told not to launch one for it.
    oneWay.setAutoStartService(false);
    for (const auto& [state, runs, later] : {std::tuple{CVL_DISCONNECTED, 1, QByteArray()},
                                            std::tuple{CVL_CONFIGURING, 0, QByteArray()},
                                            std::tuple{CVL_CONNECTED, 0, QByteArrayLiteral("configDialog")}}) {
        core->configDialogs = 0;
        core->goToState(state);
        QDBusMessage m = oneWay;
        // send() reports no more than that the message went out. Since no answer follows, the test
        // needs another way to know when the request has been handled.
        ASSERT_TRUE(peer.send(m));
        // A call after it on the same connection is answered after it ran.
        call(kCommInterface, QStringLiteral("cvlIsBusy"));
        // When connected the count stays 0, as when configuring, but there the request is kept as
        // "configDialog" and may still run.
        EXPECT_EQ(core->configDialogs, runs) << state;
        if (!later.isEmpty()) {
            EXPECT_EQ(core->postUpdateSelector(), later);
        }
    }
    const QDBusMessage introspect = call("org.freedesktop.DBus.Introspectable", QStringLiteral("Introspect"));
    const QString xml = introspect.arguments().value(0).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("org.corvilo.QXCVL_TlvmComunicationProtokol")));
    // The annotation in the description tells callers that invokeConfiguration sends no reply.
    EXPECT_TRUE(xml.contains(QStringLiteral("org.freedesktop.DBus.Method.NoReply"))) << xml.toStdString();
}

// The kit's ground-initialisation events as the core meets them on the main thread.
using AppKitEvents = AppService;

namespace {
// Moves the fake clock on by 1.5 seconds before reading the label, so a text that appears with a
// delay is there without any real waiting.
QString shownStatus(QXCVLController& controller, corvilo::FakeClock& clock)
{
    clock.advance(corvilo::Millis(1500));
    return controller.statusTextField()->text();
}
}  // namespace

TEST_F(AppKitEvents, GroundInitStatusTextsAndTheReadyState)
{
    ASSERT_NO_FATAL_FAILURE(start());
    core->goToState(CVL_GROUND_INIT);
    struct Row {
        int event;
        const char* status;
    } rows[] = {
        {1, "Initializing device..."}, {14, "Accessing SIM Card..."}, {2, "Antenna is on"},
        {3, "Searching network... ()"},  // no profile: no mode
        {5, "At home"}, {4, "In roaming"}, {9, "Error! Network not found"},
    };
    // The events run one after the other on the same core, and each must change the text alone:
    // the state stays at ground initialisation until event 10.
    for (const Row& row : rows) {
        core->gsmInitDeviceStatusChanged(row.event, QVariant());
        EXPECT_EQ(shownStatus(*controller, clock), QLatin1String(row.status)) << row.event;
        EXPECT_EQ(core->currentState(), CVL_GROUND_INIT) << row.event;
    }
    core->gsmInitDeviceStatusChanged(10, QVariant());
    EXPECT_EQ(shownStatus(*controller, clock), QStringLiteral("Ready"));
    EXPECT_EQ(core->currentState(), CVL_DISCONNECTED);
    // Gives a queued connect the chance to run; without this the count could be 0 merely because
    // the event loop had no turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(core->processes, 0);  // no automatic connect asked for
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(AppKitEvents, ReadyWithAutomaticConnectConnectsOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Set in the shared storage and not written to the file; the core reads the same instance.
    qxnetworker::QXCVLPreferencesStorage::getInstance()->setValue(true, QStringLiteral("AutomaticalyConnect"));
    // Both events report a ready device, and each finds the core in ground initialisation again,
    // so each could ask for a connect.
    for (int event : {7, 10}) {
        core->goToState(CVL_GROUND_INIT);
        core->gsmInitDeviceStatusChanged(event, QVariant());
    }
    // The connect doesn't happen inside the event call but from the event loop, which has its
    // first turn here, after both events.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return core->processes > 0; }));
    // One more turn lets a second connect show itself before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(core->processes, 1);
    // The run carried out the kept request: a later network information in the ready state
    // does not connect a second time.
    EXPECT_TRUE(core->postUpdateSelector().isEmpty());
}

TEST_F(AppKitEvents, ErrorSheetsAndTheTerminatedMark)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Deleting a null pointer does nothing, so this also works when no sheet is up.
    auto dismiss = [] {
        delete QXCVLSheetsManager::getInstance().currentSheet();
        QCoreApplication::processEvents();
    };
    core->gsmInitDeviceStatusChanged(11, QVariant());
    EXPECT_EQ(shownStatus(*controller, clock), QStringLiteral("Ground initialization timeout."));
    ASSERT_NE(sheet(), nullptr);
    apptest::saveArtifact(sheet(), QStringLiteral("ground-init-timeout"));
    // The first sheet has to be gone, or the later check for "no sheet" would find this one.
    dismiss();

    core->gsmInitDeviceStatusChanged(20, QVariant());  // the kit asks the application to quit
    core->gsmInitDeviceStatusChanged(12, QVariant());
    EXPECT_EQ(shownStatus(*controller, clock), QStringLiteral("Undefined error"));
    // Event 12 sets the status text but brings up no sheet, unlike event 11 before it and event 18
    // below.
    EXPECT_EQ(sheet(), nullptr);
    core->gsmInitDeviceStatusChanged(16, QVariant(qulonglong(42)));
    // The mark belongs to the class and not to one core; event 16 with the number 42 must leave it
    // unset.
    EXPECT_FALSE(QXCVLManager::terminatedMark());
    core->gsmInitDeviceStatusChanged(18, QVariant());
    EXPECT_EQ(shownStatus(*controller, clock), QStringLiteral("SIM not found"));
    EXPECT_NE(sheet(), nullptr);
}
