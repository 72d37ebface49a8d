/*
 * Drives the QXSystemConfiguration singleton through the NetCoreTest fixture and checks it against
 * two stores: the live store with its State: and Setup: keys, and the preferences file, which is
 * edited under a lock inside nested sessions. A change in the live store is held until a dispatch,
 * made by hand or by the event loop, turns it into handler callbacks. Edits of the preferences
 * stay in the session until a commit, so the tests compare the session's view with what is read
 * back from the file. The singleton outlives each test, so handlers and sources put into it have
 * to be taken out again.
 */
#include "fixture.h"

#include "QXNetCore/QXPrefsSession.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"
#include "corvilo/sysconfig/consoleuser.h"

#include <QCoreApplication>
#include <QFileInfo>

using corvilo::QXException;

namespace {

// Callbacks are stored as short names in the order they arrive, so comparing one vector checks
// which fired, how often and in what order.
class RecordingHandler : public QXNetCfgHandler {
public:
    void fireConfigChanged() override { calls.push_back("config"); }
    void fireIfChanged(QXIfNet** ref) override
    {
        calls.push_back("if");
        // The dispatch passes no interface list here, so a handler has to cope with a null ref.
        EXPECT_EQ(ref, nullptr);
    }
    void fireIfStatusChanged(QXIfNet** ref) override
    {
        calls.push_back("status");
        EXPECT_EQ(ref, nullptr);
    }
    std::vector<std::string> calls;
};

// Turns a throw into its text so that a message can be compared like any value. The text for the
// case without a throw matches no expected message, so a missing throw fails the comparison and
// shows up in its output.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const QXException& e) {
        return e.text();
    }
    return "<nothing thrown>";
}

}  // namespace

using QXSystemConfigurationTest = NetCoreTest;

TEST_F(QXSystemConfigurationTest, DispatchFollowsTheKeyTable)
{
    // The rows fix three rules. The callbacks run in the order config, status, if, whatever the
    // order of the keys: the fourth row names the global State key first and still gets "if" last.
    // Several keys of one kind give a single call, as the two State keys of the sixth row do. A
    // key that equals neither global IPv4 key falls through to status, as the lower-case one does.
    struct Row {
        QStringList keys;
        std::vector<std::string> calls;
    } rows[] = {
        {{"Setup:/Network/Global/IPv4", "State:/Network/Interface"}, {"config", "status"}},
        {{"State:/Network/Service/S1/PPP/Status"}, {"status"}},
        {{"State:/Network/Global/IPv4"}, {"if"}},
        {{"State:/Network/Global/IPv4", "State:/Network/Interface", "Setup:/Network/Global/IPv4"}, {"config", "status", "if"}},
        {{"State:/Network/Service"}, {"status"}},
        {{"State:/Network/Interface/eth0/Link", "State:/Network/Service/S1/IPv4"}, {"status"}},
        {{"setup:/network/global/ipv4"}, {"status"}},  // comparison is exact
    };
    for (const Row& r : rows) {
        // A new handler for each row keeps calls from carrying over into the next comparison.
        RecordingHandler h;
        sc->setNetEventsHandler(&h);
        sc->updateConfig(r.keys);
        EXPECT_EQ(h.calls, r.calls) << r.keys.join(",").toStdString();
    }
    // The last row's handler is already destroyed, so the pointer must be cleared before
    // updateConfig runs again.
    sc->setNetEventsHandler(nullptr);
    sc->updateConfig({"Setup:/Network/Global/IPv4"});  // without a handler nothing happens
}

TEST_F(QXSystemConfigurationTest, StoreChangesReachTheHandlerOnlyForMonitoredKeys)
{
    RecordingHandler h;
    sc->setNetEventsHandler(&h);
    auto& store = sc->liveStore();
    store.setValue("State:/Network/Service/S1/PPP/Status", QVariantMap{{"Status", 8}});
    store.setValue("State:/Network/Service/S1/PPP", QVariantMap{{"InterfaceName", "ppp0"}});  // not monitored
    // Both writes go out in one dispatch, and the monitored PPP/Status key accounts for the one
    // "status" call.
    sc->dispatchPendingChanges();
    EXPECT_EQ(h.calls, std::vector<std::string>{"status"});

    h.calls.clear();
    // This write stands alone, so any callback could only come from an unmonitored key; in the
    // batch above a status call was due anyway.
    store.setValue("State:/Other/Key", 1);
    sc->dispatchPendingChanges();
    EXPECT_TRUE(h.calls.empty());

    // Through the event loop of the thread that made the singleton.
    int argc = 1;
    // QCoreApplication keeps references to argc and argv, so these locals are declared before it
    // and outlive it.
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    store.setValue("State:/Network/Global/IPv4", QVariantMap{{"Router", "10.0.0.1"}});
    // setValue only queues the notice; the callback runs when events are processed, so a writer is
    // not re-entered from inside its own write.
    EXPECT_TRUE(h.calls.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(h.calls, std::vector<std::string>{"if"});

    // The kernel's interfaces feed the store; their keys are monitored.
    h.calls.clear();
    ASSERT_TRUE(sc->startKernelFeed()) << sc->lastErrorString().toStdString();
    // Read before any events run: starting the feed has already put the interface list into the
    // store, and only the callback waits for the loop.
    EXPECT_FALSE(store.value("State:/Network/Interface").toMap().value("Interfaces").toList().isEmpty());
    QCoreApplication::processEvents();
    ASSERT_FALSE(h.calls.empty());
    // Only the first call is compared, because the machine's own interfaces decide what else is
    // reported.
    EXPECT_EQ(h.calls.front(), "status");
    sc->setNetEventsHandler(nullptr);
}

TEST_F(QXSystemConfigurationTest, NestedSessionsKeepTheLockUntilTheOutermostClose)
{
    EXPECT_FALSE(sc->commit());  // no session: nothing stored
    EXPECT_FALSE(QFile::exists(corvilo::sysconfig::Preferences::defaultFile()));

    // The depth goes to 1 and then 2. Each close returns the depth that is left, so the first
    // gives 1 and keeps the lock, and the second gives 0 and frees it.
    sc->open();
    sc->open();
    EXPECT_EQ(sc->close(), 1);
    EXPECT_TRUE(sc->isOpen());
    EXPECT_FALSE(lockIsFree());
    EXPECT_EQ(sc->close(), 0);
    EXPECT_FALSE(sc->isOpen());
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ(sc->close(), 0);  // an extra close does not go below zero

    {
        QXPrefsSession guard(sc);
        EXPECT_EQ(sc->getOpenDepth(), 1);
        try {
            // The inner guard raises the depth to 2. The throw unwinds it before the catch block
            // is entered, so the depth is back at 1 and the outer session still stands.
            QXPrefsSession inner(sc);
            QX_THROW("failure inside a change");
        } catch (const QXException&) {
        }
        EXPECT_EQ(sc->getOpenDepth(), 1);
    }
    EXPECT_EQ(sc->getOpenDepth(), 0);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(QXSystemConfigurationTest, DamagedPreferencesRefuseTheSessionAndKeepTheFile)
{
    const QString file = corvilo::sysconfig::Preferences::defaultFile();
    ASSERT_TRUE(corvilo::paths::makeDirectory(QFileInfo(file).path()));
    ASSERT_TRUE(corvilo::plist::writeFileAtomically(file, "not a property list", 0600));
    EXPECT_EQ(thrownText([&] { sc->open(); }),
              "open: Error initiate access to the per-system set of configuration preferences");
    // A refused open must leave no trace in the depth, or a later open would be taken for a nested
    // one and the lock would never be released in step.
    EXPECT_EQ(sc->getOpenDepth(), 0);
    EXPECT_FALSE(sc->isOpen());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the bytes shows that the failed open did not replace unreadable content with an
    // empty set.
    EXPECT_EQ(f.readAll(), "not a property list");
    // TearDown tries the lock under this same root, so the damaged file is removed before that.
    QFile::remove(file);
}

TEST_F(QXSystemConfigurationTest, ServiceValuesAndOrderInThePreferences)
{
    // writeServices takes the preferences lock itself, so it has to finish before the session
    // opens and holds that lock.
    writeServices({{"A", modemService("ttyA")}});
    QXPrefsSession session(sc);
    EXPECT_EQ(QXSystemConfiguration::createPathForServiceValue("A"), "/NetworkServices/A");
    EXPECT_EQ(QXSystemConfiguration::createPathForServiceValue("A", "PPP"), "/NetworkServices/A/PPP");
    // An empty id, a parent step, or a slash in the id or the entity would make the path point
    // somewhere other than one service's own section, so each is refused with a throw.
    for (const auto& [id, entity] : std::vector<std::pair<QString, QString>>{{"", ""}, {"../Sets", ""}, {"A/B", ""}, {"A", "x/y"}})
        EXPECT_EQ(thrownText([&] { QXSystemConfiguration::createPathForServiceValue(id, entity); }),
                  "Error build path to subsection of service configuration");

    EXPECT_EQ(sc->scGetServiceValueWithPathComponents("A", "Interface", "DeviceName"), "ttyA");
    // Reading something absent gives an invalid value and does not throw, whether a key, a section
    // or the whole service is missing.
    EXPECT_FALSE(sc->scGetServiceValueWithPathComponents("A", "Modem", "X").isValid());
    EXPECT_FALSE(sc->scGetServiceValueWithPathComponents("Missing").isValid());

    testing::internal::CaptureStderr();
    // An invalid value is refused and reported on stderr; it is not a way to delete the entry.
    EXPECT_FALSE(sc->scSetServiceValueWithPathComponents("A", "PPP", "AuthName", QVariant()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid service value\n");
    EXPECT_FALSE(sc->scSetServiceValueWithPathComponents("A", "Modem", "ConnectionScript", "x"));  // no Modem section
    // modemService supplies a PPP section, so a new key can be added to it; the next line reads it
    // back from the open session without a commit.
    EXPECT_TRUE(sc->scSetServiceValueWithPathComponents("A", "PPP", "AuthName", "user"));
    EXPECT_EQ(sc->scGetServiceValueWithPathComponents("A", "PPP", "AuthName"), "user");

    EXPECT_EQ(sc->scCopyServicesOrder(), QStringList{"A"});
    // The order may name a service that does not exist: B has no entry under NetworkServices, yet
    // it is stored and returned.
    EXPECT_TRUE(sc->scChangeServicesOrder({"B", "A"}));
    EXPECT_EQ(sc->scCopyServicesOrder(), (QStringList{"B", "A"}));
    sc->scAddLinkToService("B");
    // Lookup by path follows the link to /NetworkServices/B, where nothing is stored, and so finds
    // no value. The raw content read next shows that the link itself was written.
    EXPECT_FALSE(session.preferences()->value("/Sets/0/Network/Service/B/Interface"));
    EXPECT_EQ(session.preferences()->content().value("Sets").toMap().value("0").toMap().value("Network").toMap()
                  .value("Service").toMap().value("B").toMap().value("__LINK__"),
              "/NetworkServices/B");
    EXPECT_EQ(thrownText([&] { sc->scAddLinkToService("x/y"); }), "Error build service path");

    // A set without its global IPv4 dictionary.
    ASSERT_TRUE(session.preferences()->remove("/Sets/0/Network/Global/IPv4"));
    // Without the dictionary, reading the order gives an empty list, while changing it throws
    // instead of building the missing subtree.
    EXPECT_TRUE(sc->scCopyServicesOrder().isEmpty());
    EXPECT_EQ(thrownText([&] { sc->scChangeServicesOrder({"A"}); }),
              "Error get preferences subtree from the system configuration");
    // The file still holds the order from writeServices, since the new order and the removal above
    // exist only in the session.
    EXPECT_EQ(committedOrder(), QStringList{"A"});  // nothing committed
}

TEST_F(QXSystemConfigurationTest, ServiceOrderFromTheLiveStore)
{
    EXPECT_TRUE(sc->copyServicesOrderFromDynamicStore().isEmpty());  // the seed of a fresh root
    writeServices({{"A", modemService("ttyA")}, {"B", modemService("ttyB")}});
    // writeServices also applies the preferences to the live store, which is how the order gets
    // there.
    EXPECT_EQ(sc->copyServicesOrderFromDynamicStore(), (QStringList{"A", "B"}));
    // Here the key exists but lacks the order array; after the clear below the key itself is gone.
    // The two cases have different messages.
    sc->liveStore().setValue("Setup:/Network/Global/IPv4", QVariantMap{{"Other", 1}});
    EXPECT_EQ(thrownText([&] { sc->copyServicesOrderFromDynamicStore(); }), "Error get array of apple network services");
    sc->liveStore().clear();
    EXPECT_EQ(thrownText([&] { sc->copyServicesOrderFromDynamicStore(); }),
              "Error get system config value: 'Setup:/Network/Global/IPv4'");
    // Unlike the service order, a plain read of a missing key answers with an invalid value
    // instead of a throw.
    EXPECT_FALSE(sc->copyValueForKeyPathFromDynamicStore("State:/Nothing").isValid());
    EXPECT_FALSE(sc->setValueForKeyPathInDynamicStore("State:/X", QVariant()));
}

TEST_F(QXSystemConfigurationTest, ConsoleUser)
{
    sc->setConsoleUserSource(std::make_unique<corvilo::sysconfig::FixedConsoleUser>(std::nullopt));
    // 77 is a marker: with nobody at the console the out parameter must keep the caller's value,
    // so uid is still 77 afterwards.
    uid_t uid = 77;
    EXPECT_TRUE(sc->copyConsoleUsernameRefFromDynamicStore(&uid).isNull());
    EXPECT_TRUE(sc->copyConsoleUsernameFromDynamicStore().isNull());
    EXPECT_EQ(uid, 77u);
    sc->setConsoleUserSource(std::make_unique<corvilo::sysconfig::FixedConsoleUser>(
        corvilo::sysconfig::ConsoleUser{"alice", 1001, 1002}));
    gid_t gid = 0;
    EXPECT_EQ(sc->copyConsoleUsernameFromDynamicStore(&uid, &gid), "alice");
    EXPECT_EQ(uid, 1001u);
    EXPECT_EQ(gid, 1002u);
    // The source stays in the singleton, so without this line later tests would still see alice.
    sc->setConsoleUserSource(corvilo::sysconfig::ConsoleUserSource::fromEnvironment());
}

TEST_F(QXSystemConfigurationTest, TemplatesAreResources)
{
    const QVariantMap modem = QXSystemConfiguration::copyResourcePropertyList("serial-modem.xml").toMap();
    EXPECT_EQ(modem.value("Interface").toMap().value("Type"), "PPP");
    // The type is checked, not the content, so a section may be empty but must be a dictionary.
    for (const char* section : {"Interface", "Modem", "PPP", "IPv4", "DNS"})
        EXPECT_EQ(modem.value(section).typeId(), QMetaType::QVariantMap) << section;
    const QVariantMap eth = QXSystemConfiguration::copyResourcePropertyList("ethernet.plist").toMap();
    EXPECT_EQ(eth.value("Interface").toMap().value("Type"), "Ethernet");

    EXPECT_EQ(thrownText([] { QXSystemConfiguration::copyResourceData("missing.xml"); }), "Resource not found in the bundle");
    // The plain name ethernet.plist was found just above; behind a path with a parent step it must
    // be refused, so that names cannot leave the bundle's folder.
    EXPECT_EQ(thrownText([] { QXSystemConfiguration::copyResourceData("../org.corvilo.QXNetCore/ethernet.plist"); }),
              "Resource not found in the bundle");
    EXPECT_EQ(thrownText([] { QXSystemConfiguration::copyResourceDataFromBundle("org.example.none", "ethernet.plist"); }),
              "Error get resource data. Bundle is unavailable");
    // Whatever the failed parse prints to stderr is captured and dropped, to keep it out of the
    // test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(thrownText([] { QXSystemConfiguration::copyPropertyListFromData("<plist><dict><key>"); }),
              "Error create property list from XML Data");
    testing::internal::GetCapturedStderr();
}
