// The device controller: its AT command table and key paths, the reply parsers, device arrival
// and removal, and the core's operations on the simulated Halvik modem.
#include "device_fixture.h"

#include "device/CVLDeviceActionMachine.h"
#include "device/QXCVLDeviceController.h"

#include "testsupport/testdata.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

using corvilo::Millis;
using cvl::QXCVLDeviceController;
using devtest::DeviceTest;
using devtest::Heard;
namespace key = cvl::devicekey;

TEST(DeviceTableTest, KeyPathsResolveLinks)
{
    // The two Init expectations share one list, while the Reset2G entry below spells its first
    // command "AT&F" instead of "at&f". Spelling matters, because the parser picks its handler by
    // the command text it is given.
    const QVariantMap commands = QXCVLDeviceController::get("15330/ATCommands").toMap();
    EXPECT_EQ(commands.size(), 11);
    EXPECT_EQ(commands.value("Init").toStringList(), (QStringList{"at&f", "ATV1E1", "at+cgsn", "at+cgmr"}));
    struct Case {
        const char* path;
        QVariant expected;
    } cases[] = {
        {"5110/ATCommands/Reset2G", QStringList{"AT&F", "ATV1E1+cfun=5"}},
        {"15329/ATCommands/Init", QStringList{"at&f", "ATV1E1", "at+cgsn", "at+cgmr"}},
        {"15329/ATCommands/SetNet", QStringList{"at+cops=1,2,'%@'"}},
        {"15330/PortEnding/1", 4},
        {"5110/Name", QString("Halvik TR620g")},
        {"15330/Protocols/3G/Tag", 0},
        {"15330/ATCommands/Missing", QVariant()},
        {"15330/Nothing/Init", QVariant()},
        {"15330/Name/Deeper", QVariant()},   // a path through a string
        {"5106/ATCommands", QVariant()},
        {"", QVariant()},
        {"/", QVariant()},
    };
    // A missing key, a path that goes on below a plain string, a model without an entry and an
    // empty path all give an invalid QVariant, so callers can tell "not there" from a real value
    // such as the 0 of Protocols/3G/Tag.
    for (const Case& c : cases)
        EXPECT_EQ(QXCVLDeviceController::get(c.path), c.expected) << c.path;
    // A link that leads back to itself is given up, not followed for ever.
    const QVariantMap loop{{"a", "__link__ = a"}};
    EXPECT_FALSE(QXCVLDeviceController::get(loop, "a", loop).isValid());
}

TEST(DeviceTableTest, HalvikModelNumbers)
{
    // Being a Halvik does not imply having a command table: 5106 is accepted here, yet
    // "5106/ATCommands" resolves to nothing in the test above.
    for (unsigned n : {5106u, 5110u, 5113u, 5119u, 15329u, 15330u})
        EXPECT_TRUE(cvl::isHalvikDevice(n)) << n;
    // 15331 lies just past the highest accepted number, and 4294967295 is what -1 becomes as a
    // 32-bit unsigned value.
    for (unsigned n : {0u, 5083u, 5111u, 15331u, 4294967295u})
        EXPECT_FALSE(cvl::isHalvikDevice(n)) << n;
    EXPECT_EQ(QXCVLDeviceController::nameMappingTable(),
              (QVariantMap{{"15330", "Halvik TR620"}, {"15329", "Halvik TR620g"}}));
}

// Feeds reply lines straight into a command's parser, without port, simulator or action machine.
// The parser writes what it finds into the shared info, and the tests read it back from there.
struct ParserTest : ::testing::Test {
    // Must stay declared before command, whose initialiser takes this pointer; members are
    // initialised in declaration order.
    cvl::CVLDeviceInfoPtr info = std::make_shared<cvl::CVLDeviceInfo>();
    std::shared_ptr<cvl::DeviceCommand> command = cvl::DeviceCommand::withDevice(info, QStringList{}, {});
    void feed(const char* cmd, const QString& line) { command->parser({QString::fromLatin1(cmd), line}); }
    QVariantMap networks() const { return info->value(key::AvailableNetworks).toMap(); }
};

TEST_F(ParserTest, NetworkListsKeepAvailableAndCurrentNetworks)
{
    // The first field of a group is the status, the fourth becomes the key and the fifth the "act"
    // value. Status 2 (26202) and 1 (20801) are kept, status 3 (26203) is dropped, and neither the
    // empty group nor the two trailing number lists add an entry.
    feed("at+cops=?", "+COPS: (2,\"Brennvik\",\"BV\",\"26202\",2),(1,\"20801\",\"20801\",\"20801\",0),"
                      "(3,\"Forbidden\",\"F\",\"26203\",2),,(0,1,2,3,4),(0,1,2)");
    EXPECT_EQ(networks(), (QVariantMap{{"26202", QVariantMap{{"oper", "Brennvik"}, {"act", "2"}}},
                                        {"20801", QVariantMap{{"oper", "20801"}, {"act", "0"}}}}));
    // Without this the result of the first line would still be there, and the validity check below
    // would pass even if the parser had stored nothing.
    info->remove(key::AvailableNetworks);
    feed("at+cops=?", "OK?");               // not a list: an empty result all the same
    EXPECT_TRUE(info->value(key::AvailableNetworks).isValid());
    EXPECT_TRUE(networks().isEmpty());
    feed("at+cops=?", "+COPS: ");
    feed("at+cops=?", "+COPS: (1,\"A\",\"A\",\"1\"");   // a group cut short ends the parse
    EXPECT_TRUE(networks().isEmpty());
}

// Every network list and memory reply of the collected device replies: no crash; the lists whose
// groups all have five fields give their available and current networks.
TEST_F(ParserTest, RecordedRepliesOfRealDevices)
{
    const QJsonArray rows = testsupport::testdataArray(QStringLiteral("at-replies.json"));
    // Only used to count well-formed groups. A name holding a comma or a quote does not match, so
    // the count then differs from the expected one and that row is parsed but not compared.
    const QRegularExpression group(R"re(\((\d),"[^",]*","[^",]*","(\d+)",(\d)\))re");
    int lists = 0, checked = 0, memory = 0;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        const QString command = row["command"].toString().toUpper();
        const QString reply = row["reply"].toString();
        // One info serves all rows, so the results of the previous reply have to go first.
        info->values.clear();
        if (command == "AT+COPS=?") {
            ++lists;
            for (const QString& line : reply.split(QRegularExpression("[\r\n]+")))
                feed("at+cops=?", line);
            const QJsonArray expected = row["expected"].toObject()["networks"].toArray();
            int groups = 0;
            // The match iterator is advanced in the loop header; the matches themselves are not
            // needed, only their number.
            for (auto it = group.globalMatch(reply); it.hasNext(); it.next())
                ++groups;
            if (groups == 0 || groups != expected.size())
                continue;
            QStringList want;
            for (const QJsonValue& n : expected) {
                const QString status = n.toObject()["status"].toString();
                if (status == "current" || status == "available")
                    want << n.toObject()["numeric"].toString();
            }
            // The parsed networks are a map keyed by the numeric id, so a network listed once for
            // each access technology appears there once. QVariantMap::keys() is in ascending
            // order, hence the sort before comparing.
            want.removeDuplicates();
            want.sort();
            EXPECT_EQ(networks().keys(), want) << reply.toStdString();
            ++checked;
        } else if (command == "AT+CPMS?") {
            ++memory;
            for (const QString& line : reply.split(QRegularExpression("[\r\n]+")))
                feed("at+cpms?", line);
            const QVariantMap usage = info->value(key::MemoryUsage).toMap();
            // An empty result is allowed, as a reply may describe another storage; what must not
            // happen is usage reported under a type other than "ME".
            if (!usage.isEmpty()) {
                EXPECT_EQ(usage.value("type"), "ME") << reply.toStdString();
            }
        }
    }
    // These guard against a test that passes without testing: an empty data file, or lists that
    // were all skipped by the count check, would otherwise go unnoticed.
    EXPECT_GT(lists, 0);
    EXPECT_GT(checked, 0);
    EXPECT_GT(memory, 0);
}

// In the accepted line "ME" is the third storage triple, giving used 5 and max 100. A lone "ME"
// triple is too short to count, and bare commas or another command's reply leave the usage unset.
TEST_F(ParserTest, MemoryUsageOnlyForTheMeStorage)
{
    struct Case {
        const char* line;
        QVariantMap expected;
    } cases[] = {
        {"+CPMS: \"SM\",3,30,\"SM\",3,30,\"ME\",5,100", {{"type", "ME"}, {"used", "5"}, {"max", "100"}}},
        {"+CPMS: \"SM\",3,30,\"SM\",3,30,\"SM\",3,30", {}},
        {"+CPMS: \"ME\",5,100", {}},
        {"+CPMS: ,,,,,,,,", {}},
        {"+CMGL: 1,0,,20", {}},
    };
    for (const Case& c : cases) {
        // The first case stores a usage map; left in place, it would make the following cases
        // fail.
        info->values.clear();
        feed("at+cpms?", c.line);
        EXPECT_EQ(info->value(key::MemoryUsage).toMap(), c.expected) << c.line;
    }
}

TEST_F(ParserTest, IdentityStatusAndOperatorNameLines)
{
    // Has to come before the lines with network ids: the operator names and the country suffix
    // checked below are looked up by id, not contained in the replies.
    cvl::ConfigurationDataStore::setDatabasePath(QStringLiteral(NETWORKS_DB));
    feed("at+cgsn", "356789012345675");
    feed("at+cgmr", "R1A029");
    feed("AT&F", "ignored");                          // no parser for the reset lists' spelling
    // The home operator id is taken from the front of this number: 262021234567890 gives 26202.
    feed("at+cimi", "262021234567890");
    feed("at+cops?", "+COPS: 0,2,\"20801\",2");
    feed("at+copn", "+COPN: \"26202\",\"Brennvik\"");
    // One field only, so there is no name to pair with the id and the map of names keeps its
    // single entry.
    feed("at+copn", "+COPN: \"1\"");
    EXPECT_EQ(info->value(key::ImeiNumber), "356789012345675");
    EXPECT_EQ(info->value(key::DeviceRevision), "R1A029");
    EXPECT_EQ(info->value(key::SimNumber), "262021234567890");
    EXPECT_EQ(info->value(key::HomeOperatorId), "26202");
    EXPECT_TRUE(info->value(key::HomeOperatorName).toString().endsWith(" (Germany)"));
    EXPECT_EQ(info->value(key::OperatorId), "20801");
    EXPECT_TRUE(info->value(key::OperatorName).toString().endsWith(" (France)"));
    EXPECT_EQ(info->value(key::OperatorNames).toMap(), (QVariantMap{{"26202", "Brennvik"}}));
    // Eight is exactly the number of keys checked above, which shows that the "AT&F" line and the
    // short +COPN line stored nothing extra.
    EXPECT_EQ(info->values.size(), 8);
    // An IMSI of no known network asks for a manual choice.
    feed("at+cimi", "999991234567890");
    EXPECT_EQ(info->value(key::HomeOperatorName), "Please choose manually !");
}

// What the core heard.
struct Core : cvl::QXCVLDeviceCore {
    // Keeps the info as well, so a test can inspect what the initialisation list filled in. The
    // missing and network callbacks leave last untouched.
    void noteDeviceBecameAvailable2(const cvl::CVLDeviceInfoPtr& d) override { events << "available"; last = d; }
    void noteDeviceBecameMissing2(const QXUSBDevicePtr&) override { events << "missing"; }
    void setNetworks(const cvl::CVLDeviceInfoPtr&) override { events << "networks"; }
    void setNetworkFinished(const cvl::CVLDeviceInfoPtr&) override { events << "network set"; }
    void memoryUsageForDevice(const cvl::CVLDeviceInfoPtr& d) override
    {
        events << "memory";
        last = d;
    }
    // One list for all callbacks, so that comparing it checks the order and the number of reports
    // together.
    QStringList events;
    cvl::CVLDeviceInfoPtr last;
};

// Wires a real controller and action machine to the fixture's kit and clock, with a recording core
// in place of the real one. Tests drive the controller and wait with settle until the queue has
// been worked off.
struct DeviceControllerTest : DeviceTest {
    void SetUp() override
    {
        // The base set-up runs before the controller is built on the kit and clock of the fixture.
        DeviceTest::SetUp();
        cvl::QXCVLDeviceControllerEnvironment env;
        env.kit = &kit;
        env.clock = &clock;
        controller = std::make_unique<QXCVLDeviceController>(env);
        controller->setActionMachine(&machine);
        controller->setCore(&core);
    }
    // A device of that model on the simulator's two ports (interfaces 1 and 3).
    static QXUSBDevicePtr device(int model)
    {
        auto d = std::make_shared<QXUSBDevice>();
        d->setTessaroID(model);
        d->setProductName(QStringLiteral("Halvik %1").arg(model));
        d->addInterface(QXSerialInterface::portWithCapabilities({"DataTransport"}, "/dev/ttyUSB1"));
        d->addInterface(QXSerialInterface::portWithCapabilities({"SMS"}, "/dev/ttyUSB3"));
        return d;
    }
    // A report can arrive before the rest of the work is done, so tests wait for this too before
    // they compare the commands received or start the next step.
    bool idle() { return machine.queueLength() == 0; }

    cvl::CVLDeviceActionMachine machine{&clock};
    Core core;
    // Declared last and therefore destroyed first, while the machine and core it holds pointers to
    // still exist.
    std::unique_ptr<QXCVLDeviceController> controller;
};

TEST_F(DeviceControllerTest, ArrivalRunsTheInitialisationListAndReportsTheDevice)
{
    ASSERT_TRUE(startSim()) << sim.error();
    for (int model : {15330, 15329, 5110}) {
        // Each model starts with an empty list, so the wait below cannot be satisfied by the
        // previous model's report.
        core.events.clear();
        const QXUSBDevicePtr d = device(model);
        controller->noteDeviceBecameAvailable(d);
        ASSERT_TRUE(settle([&] { return !core.events.isEmpty(); })) << model;
        ASSERT_EQ(core.events, QStringList{"available"});
        const cvl::CVLDeviceInfoPtr& info = core.last;
        EXPECT_EQ(info->value(key::DeviceQXID), QString::number(model));
        EXPECT_EQ(info->value(key::DevicePath), "/dev/ttyUSB1");
        EXPECT_EQ(info->value(key::DeviceMsgPath), "/dev/ttyUSB3");
        EXPECT_EQ(info->value(key::ImeiNumber), "356789012345675");
        EXPECT_EQ(info->value(key::DeviceRevision), "R1A029");
        EXPECT_EQ(info->value(key::Properties).toMap().value("Name"), model == 15330 ? "Halvik TR620" : "Halvik TR620g");
        EXPECT_EQ(info->device, d);
        EXPECT_EQ(info->controller, controller.get());
        EXPECT_TRUE(info->stateEngine);
        EXPECT_EQ(controller->getRevisionForCurrentDevice(), "R1A029");
        controller->noteDeviceBecameMissing(d);
        // Checked without settling: removal reaches the core within the call itself.
        EXPECT_EQ(core.events, (QStringList{"available", "missing"}));
        // Lets the queue run empty before the next model is announced, so that the lists of two
        // devices do not mix.
        settle([&] { return idle(); });
    }
    // The first four commands belong to the first model, 15330. Initialisation goes only to the
    // message port; the data port receives nothing.
    EXPECT_EQ(received("msg").mid(0, 4), (QStringList{"at&f", "ATV1E1", "at+cgsn", "at+cgmr"}));
    EXPECT_TRUE(received("data").isEmpty());
}

TEST_F(DeviceControllerTest, PortsThatGoWhileTheDeviceStaysAreReportedAndTakenUpAgainWhenBack)
{
    ASSERT_TRUE(startSim()) << sim.error();
    const QXUSBDevicePtr d = device(15330);
    controller->noteDeviceBecameAvailable(d);
    ASSERT_TRUE(settle([&] { return core.events == QStringList{"available"} && idle(); }));
    // Waits until the total number of events reaches the given count and returns how much of the
    // fixture's clock that took, which makes it comparable with the port watch interval.
    const auto watchFor = [&](const char* port, int events) {
        const corvilo::Millis from = clock.monotonic();
        EXPECT_TRUE(settle([&] { return core.events.size() == events; }, 20)) << port;
        return clock.monotonic() - from;
    };
    // Ports that stay are never reported.
    clock.advance(Millis(5 * cvl::QXCVLDeviceController::kPortWatchMs));
    EXPECT_EQ(core.events, QStringList{"available"});

    for (const char* port : {"msg", "data"}) {
        SCOPED_TRACE(port);
        const int before = int(core.events.size());
        ASSERT_TRUE(sim.dropPort(port));
        // The loss must be noticed within two watch intervals.
        EXPECT_LE(watchFor(port, before + 1), Millis(2 * cvl::QXCVLDeviceController::kPortWatchMs));
        EXPECT_EQ(core.events.last(), "missing");
        EXPECT_TRUE(controller->portsLost(d));
        // Asked for ttyUSB3 in both rounds: losing either port makes the device give up both
        // names.
        EXPECT_TRUE(controller->portNamesOwning(QStringLiteral("ttyUSB3")).isEmpty());
        // Back: the device is taken up as at plug-in, with its initialisation list.
        ASSERT_TRUE(sim.returnPort(port));
        watchFor(port, before + 2);
        ASSERT_EQ(core.events.last(), "available");
        EXPECT_EQ(core.last->device, d);
        EXPECT_EQ(core.last->value(key::ImeiNumber), "356789012345675");
        EXPECT_FALSE(controller->portsLost(d));
        settle([&] { return idle(); });
    }
    // Once for the first arrival and once for each of the two returned ports.
    EXPECT_EQ(received("msg").count("at+cgsn"), 3);

    // Unplugged while its ports are lost: it stays gone when a port of that name comes back.
    ASSERT_TRUE(sim.dropPort("msg"));
    // Five events exist by now (available, then missing and available for each port), so this loss
    // is the sixth.
    watchFor("msg", 6);
    controller->noteDeviceBecameMissing(d);
    ASSERT_TRUE(sim.returnPort("msg"));
    clock.advance(Millis(3 * cvl::QXCVLDeviceController::kPortWatchMs));
    settle([&] { return idle(); });
    // The last two "missing" entries are the lost port and then the unplugging, which is reported
    // although the loss already was. No "available" follows, and the count below shows that no new
    // initialisation was sent either.
    EXPECT_EQ(core.events, (QStringList{"available", "missing", "available", "missing", "available", "missing", "missing"}));
    EXPECT_EQ(received("msg").count("at+cgsn"), 3);
}

TEST_F(DeviceControllerTest, UnknownModelsAndFailedInitialisationAreNotReported)
{
    // Makes the revision query, the last command of the Init list, fail, so the commands before it
    // have already been answered.
    ASSERT_TRUE(startSim("halvik-tr620.json", QJsonArray{QJsonObject{{"command", "+CGMR"}, {"kind", "error"}}}))
        << sim.error();
    controller->noteDeviceBecameAvailable(device(5106));   // a Halvik, but not in the table
    clock.advance(Millis(1000));
    // Without a table entry there is no list to send, so nothing is even queued.
    EXPECT_EQ(machine.queueLength(), 0);
    Heard failed(cvl::kDeviceErrorNotification);
    controller->noteDeviceBecameAvailable(device(15330));
    ASSERT_TRUE(settle([&] { return !failed.messages.isEmpty() && idle(); }));
    // Covers both devices: a failed initialisation is announced by the error notification only,
    // and the core never hears of the device.
    EXPECT_TRUE(core.events.isEmpty());
}

TEST_F(DeviceControllerTest, OperationsSendTheirListsAndReportResults)
{
    ASSERT_TRUE(startSim()) << sim.error();
    const cvl::CVLDeviceInfoPtr info = deviceInfo("5110");
    // Set by hand because this info did not come from an arrival, where the controller fills it
    // in.
    info->controller = controller.get();
    Heard reset(cvl::kDeviceResetNotification);
    // A memory request and a reset at once: each callback is its own and both arrive.
    controller->memoryUsageForDevice(info);
    controller->resetDevice(info, "2G", true);
    ASSERT_TRUE(settle([&] { return reset.messages.size() == 1 && idle(); }));
    EXPECT_EQ(core.events, QStringList{"memory"});
    EXPECT_EQ(info->value(key::MemoryUsage).toMap(), (QVariantMap{{"type", "ME"}, {"used", "1"}, {"max", "100"}}));
    EXPECT_EQ(received("msg"), (QStringList{"at+cpms?", "AT&F", "ATV1E1+cfun=5"}));

    // The model number in the info selects the command table, so from here on the lists of 15330
    // are used with the same info.
    info->setValue(key::DeviceQXID, "15330");
    controller->resetDevice(info, "3G", true);
    controller->setAutomaticNetwork(info, "Auto");
    controller->searchNetworks(info);
    controller->setNetwork("20801", info);
    controller->command("AT+CGSMS=1", info);
    ASSERT_TRUE(settle([&] { return core.events.size() == 4 && idle(); }));
    // The raw command and the reset add no core event; the reset is announced by its notification.
    // "network set" appears twice, for the automatic and for the manual choice.
    EXPECT_EQ(core.events, (QStringList{"memory", "network set", "networks", "network set"}));
    EXPECT_EQ(reset.messages.size(), 2);
    // Skips the three commands checked above. The lists go out in the order of the calls and are
    // not interleaved, and the chosen network id arrives in double quotes.
    EXPECT_EQ(received("msg").mid(3), (QStringList{"AT&F", "ATV1E1+cfun=6", "at+cops=0,2", "at+cfun=4", "at+cfun=1",
                                                   "at+cops=?", "at+cops=1,2,\"20801\"", "AT+CGSMS=1"}));
    EXPECT_TRUE(info->value(key::AvailableNetworks).toMap().contains("26202"));
}

TEST_F(DeviceControllerTest, ResetAndNetworkChoiceEndingInAnErrorStillReachTheCore)
{
    // Every +CFUN command fails, which hits both the reset list and the automatic network list,
    // hence the two error notifications awaited below.
    ASSERT_TRUE(startSim("halvik-tr620.json", QJsonArray{QJsonObject{{"match", "\\+CFUN=.*"}, {"kind", "error"}}}))
        << sim.error();
    const cvl::CVLDeviceInfoPtr info = deviceInfo();
    info->controller = controller.get();
    Heard reset(cvl::kDeviceResetNotification), failed(cvl::kDeviceErrorNotification);
    controller->resetDevice(info, "Auto", true);
    controller->setAutomaticNetwork(info, "2G");
    controller->memoryUsageForDevice(info);
    ASSERT_TRUE(settle([&] { return failed.messages.size() == 2 && idle(); }));
    EXPECT_EQ(reset.messages.size(), 1);
    // The memory request queued last is still answered, so a failed list does not block the ones
    // behind it.
    EXPECT_EQ(core.events, (QStringList{"network set", "memory"}));
}

}  // namespace
