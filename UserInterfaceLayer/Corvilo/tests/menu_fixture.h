// A started core with its main window and the real menu manager on a private bus, profiles in
// the user's store, and stand-ins for the programs the core starts.
#pragma once

#include "app_fixture.h"

#include "windows/QXCVLController.h"
#include "app/QXCVLManager.h"
#include "windows/QXCVLMenuManager.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXConnectionManager/QXConnectionManager.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "corvilo/clock.h"

#include <testsupport/private_bus.h>
#include <testsupport/pump.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace apptest {

// Records requests for the GPS window instead of opening one, and reports a receiver according to
// hasGPS.
class FakeGPS : public cvl::QXGPSWindowController {
public:
    FakeGPS() : QXGPSWindowController(std::make_shared<QXDeviceGpsPorts>(), qxgsm::QXGsmKit::instance()) {}
    bool hasGPS = false;
    std::vector<std::pair<unsigned, QString>> shown;
    bool hasGPSDevice() const override { return hasGPS; }
    void showGPSWindowFor(uint32_t id, const QString& port, QWidget*, bool) override { shown.push_back({id, port}); }
};

// The real core with its calls recorded and its update and GPS parts made by the fixture's own
// factories.
class MenuCore : public cvl::QXCVLManager {
public:
    using QXCVLManager::QXCVLManager;
    QStringList calls;  // "process", "updateApp"
    bool gps = false;
    QString revision;
    // Does not call the base class: a connected core just goes to the disconnected state, and in
    // other states the call is merely recorded.
    void process() override
    {
        calls << QStringLiteral("process");
        if (isConnected())
            goToState(cvl::CVL_DISCONNECTED);
    }
    // Recorded and then carried out, so the real update cycle still runs.
    void updateApp() override
    {
        calls << QStringLiteral("updateApp");
        QXCVLManager::updateApp();
    }
    QString getRevisionForCurrentDevice() override { return revision; }
    void setPresent(bool present) { setDevicePresent(present); }
    // The unchecked cast holds because createGPSWindowController() below makes nothing but a
    // FakeGPS.
    FakeGPS* fakeGPS() const { return static_cast<FakeGPS*>(getGPSWindowController()); }

    // The update framework the core makes at start-up; none by default (no update service in tests).
    std::function<std::unique_ptr<QXUpdateFramework>()> makeUpdateFramework;

protected:
    std::unique_ptr<QXUpdateFramework> createUpdateFramework() override
    {
        return makeUpdateFramework ? makeUpdateFramework() : nullptr;
    }
    std::unique_ptr<cvl::QXGPSWindowController> createGPSWindowController() override
    {
        auto made = std::make_unique<FakeGPS>();
        // Copied once at creation; a test that changes the receiver later must set
        // fakeGPS()->hasGPS.
        made->hasGPS = gps;
        return made;
    }
};

// Filled by position. deviceId comes last and may be left out, which gives 15330.
struct ProfileFields {
    QString name, home, modem, protocol, device, imsi;
    std::uint32_t deviceId = 15330;
};

inline int g_menuBus = 0;

class MenuRoot : public AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        // Code that asks for the shared menu manager now gets this fixture's own object, the one
        // the tests inspect.
        cvl::QXCVLMenuManager::setInstance(&realMenus);
        qunsetenv("CVL_ID");
        addSignalInfo();
        procRoot = tmp.path() + QStringLiteral("/proc");
        QDir().mkpath(procRoot);
        bus = std::make_unique<testsupport::PrivateBus>();
        ASSERT_FALSE(bus->address().isEmpty());
        // Qt keeps D-Bus connections by name for the whole process, so each test takes a new one:
        // menus-1, menus-2 and so on.
        connectionName = QStringLiteral("menus-%1").arg(++g_menuBus);
        // The process's session bus is the private one too: nothing tries to start a bus.
        setEnv("DBUS_SESSION_BUS_ADDRESS", bus->address());
    }
    void TearDown() override
    {
        // Events run after each deletion, so a sheet that becomes current in its place is met by
        // the next pass.
        while (QWidget* s = cvl::QXCVLSheetsManager::getInstance().currentSheet()) {
            delete s;
            QCoreApplication::processEvents();
        }
        // Core and controller go before the bus connection the core was given, and the connection
        // before the bus itself.
        core.reset();
        controller.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        bus.reset();
        // The process's connection holds a profile of this test's store.
        if (auto* connections = qxcvlmanager::QXConnectionManager::getInstance(0))
            connections->removeConnection(connections->getConnection());
        qxnetworker::QXCVLProfilesManager::release(qxnetworker::QXCVLProfilesManager::getInstance());
        for (const char* name : {"CORVILO_CONFIGURATOR", "DBUS_SESSION_BUS_ADDRESS"})
            qunsetenv(name);
        AppRoot::TearDown();
    }
    // Makes and starts the core; gps: what the GPS window controller reports.
    void start(bool gps = false)
    {
        cvl::QXCVLManagerEnvironment environment =
            apptest::testEnvironment(QDBusConnection::connectToBus(bus->address(), connectionName), &clock);
        environment.procRoot = procRoot;
        // Exit and termination requests are noted down; carrying them out would end the test
        // process.
        environment.exitProcess = [this](int status) { exits.push_back(status); };
        environment.terminateApplication = [this] { ++terminations; };
        core = std::make_unique<MenuCore>(environment);
        // Must be set before init() and initApp(), as the factories read these fields when the
        // core creates its parts.
        core->gps = gps;
        core->makeUpdateFramework = updateFramework;
        controller = std::make_unique<cvl::QXCVLController>(core.get(), &clock);
        // A failed ASSERT leaves just this function, so callers wrap start() in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_TRUE(core->init());
        ASSERT_TRUE(core->initApp(controller.get()));
        // Drops what start-up itself recorded, so tests see their own calls.
        core->calls.clear();
    }
    // Writes straight to the store and needs no core, so profiles can be in place before start().
    // The network name is derived: home "Tessaro" gives "Tessaro Net".
    static void addProfile(const ProfileFields& p, bool makeDefault = false)
    {
        auto* store = qxnetworker::QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder profile(store->open(p.name));
        profile->setNetwork(p.home + QStringLiteral(" Net"));
        profile->setHomeProviderName(p.home);
        profile->setModemName(p.modem);
        profile->setProtocol(p.protocol);
        profile->setDeviceName(p.device);
        profile->setMonitorDeviceName(p.device);
        profile->setIMSINumber(p.imsi);
        profile->setDeviceId(p.deviceId);
        if (makeDefault)
            store->setDefault(profile.get());
    }
    static QString defaultProfile() { return qxnetworker::QXCVLProfilesManager::getInstance()->copyDefaultProfileName(); }
    QAction* item(int tag) const { return realMenus.itemWithTag(tag); }
    // The item is used without a null check, so the menus must exist, that is, after start().
    QMenu* profilesMenu() const { return item(cvl::QXCVLMenuManager::kProfilesMenu)->menu(); }
    // Profile items and the "Remove All" block, as tag -> title.
    QMap<int, QString> profileItems() const
    {
        QMap<int, QString> items;
        for (QAction* a : profilesMenu()->actions()) {
            const int tag = cvl::QXCVLMenuManager::tagOf(a);
            // Lower tags, such as the window's own item 2001, are left out; the map returns the
            // rest sorted by tag.
            if (tag >= cvl::QXCVLMenuManager::kFirstProfileItem)
                items.insert(tag, a->text());
        }
        return items;
    }

    cvl::QXCVLMenuManager realMenus;
    corvilo::FakeClock clock;
    QString procRoot;
    std::unique_ptr<testsupport::PrivateBus> bus;
    QString connectionName;
    std::unique_ptr<MenuCore> core;
    // Handed to the core in start(); setting it later has no effect on that core.
    std::function<std::unique_ptr<QXUpdateFramework>()> updateFramework;
    std::unique_ptr<cvl::QXCVLController> controller;
    std::vector<int> exits;
    int terminations = 0;
};

}  // namespace apptest
