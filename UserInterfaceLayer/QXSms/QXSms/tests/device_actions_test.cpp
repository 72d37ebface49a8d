// The SMS device actions against the modem simulator, run by a machine with the application's
// engine rules: one action at a time, started 0.1 s after it is queued.
#include "qxsms/QXMessageDeviceCommunicator.h"
#include "qxsms/QXStatusNotifyHandler.h"

#include "QXDevice.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "testdata.h"
#include "testsupport/application.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"
#include "testsupport/testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <modemsim/fixture.h>

#include <gtest/gtest.h>

namespace {

// The application's action machine as the SMS user interface relies on it.
class TestMachine : public DeviceActionMachine {
public:
    bool addAction(DeviceActionProtocol* action) override
    {
        m_queue.append(action);
        QTimer::singleShot(100, &m_context, [this] { engine(); });
        return true;
    }
    bool removeAction(DeviceActionProtocol* action) override
    {
        m_queue.removeOne(action);
        m_busy = false;
        QTimer::singleShot(0, &m_context, [this] { engine(); });
        return true;
    }
    std::shared_ptr<QXDevice> device() const override { return m_device; }

    void engine()
    {
        if (m_queue.isEmpty() || m_busy)
            return;
        m_busy = true;
        DeviceActionProtocol* action = m_queue.first();
        const int code = action->startAction();
        codes.append(code);
        if (code == 704514 || code == 704516 || code == 44033)
            action->endAction(code);
    }
    bool idle() const { return m_queue.isEmpty() && !m_busy; }

    std::shared_ptr<QXDevice> m_device;
    QList<int> codes;

private:
    QObject m_context;
    QList<DeviceActionProtocol*> m_queue;
    bool m_busy = false;
};

class Host : public QXSMSActionHost, public QXMailboxManagerOwner {
public:
    Host() : manager(this) {}
    bool isStarted() const override { return true; }
    DeviceActionMachine* actionMachine() const override { return const_cast<TestMachine*>(&machine); }
    IconLoaderProtocol* iconLoader() const override { return nullptr; }
    QXMailboxManager& mailboxManager() override { return manager; }
    void setDeviceInteractionFeedback(const QString& text) override { feedback << text; }
    void saveAll() override { manager.storeSMSToApplicationSupportFolder(); }
    void refreshGUI() override { ++refreshes; }
    bool notificationsEnabled() const override { return notices; }

    TestMachine machine;
    QXMailboxManager manager;
    QStringList feedback;
    int refreshes = 0;
    bool notices = true;
};

QJsonObject stored(const std::string& pdu, int index, const char* status)
{
    return {{"storage", "SM"}, {"index", index}, {"status", status}, {"pdu", QString::fromStdString(pdu)}};
}

std::string part(const char* text, int number, int count = 3)
{
    using namespace smskit::test;
    return deliverPdu(septetsOf(text), "62103121436500", 17, count, number);
}

std::string single(const char* text, const char* scts = "62103121436500")
{
    using namespace smskit::test;
    return deliverPdu(septetsOf(text), scts);
}

// A draft without a recipient: SUBMIT, destination of no digits, text "hi".
const char* const kDraftWithoutAddress = "0001000081000002E834";

class DeviceActions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication("qxsms_device_action_tests");
        s_bus = new testsupport::PrivateBus;
        s_poster = new QXDistributedNotificationCenter(s_bus->peer("poster"));
        s_listener = new QXDistributedNotificationCenter(s_bus->peer("listener"));
        QXDefaultStatusNotifyHandler::createDefaultStatusNotifyHandler(QString(), s_poster);
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
        s_listener->addObserver(this, "MessageSMS_Notification", QString(),
                                [this](const QString&, const QString&, const QVariantMap& info) { notices << info; });
        host.manager.loadSMSFromApplicationSupportFolder();
    }
    void TearDown() override
    {
        s_listener->removeObserver(this);
        communicator.reset();
    }

    // The device's SMS port is the simulator's pty, or the name given (found below the root).
    void start(const QJsonArray& messages, const QString& portPath = QString())
    {
        QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(modemsim::stickOnTtyUSB0())).object();
        QJsonObject sms = o["sms"].toObject();
        sms["messages"] = messages;
        o["sms"] = sms;
        ASSERT_TRUE(sim.startJson(QJsonDocument(o).toJson().toStdString())) << sim.error();
        auto device = std::make_shared<QXUSBDevice>();
        device->addInterface(QXSerialInterface::portWithCapabilities(
            {"SMS"}, portPath.isEmpty() ? QString::fromStdString(sim.path("modem")) : portPath));
        host.machine.m_device = device;
        communicator = std::make_unique<QXMessageDeviceCommunicator>(host, clock);
        communicator->setDeviceFamily("hv");
    }
    // Runs until the machine is idle again after `codes` starts.
    void runUntilIdle(int starts)
    {
        ASSERT_TRUE(testsupport::pumpUntil([&] { return host.machine.codes.size() >= starts && host.machine.idle(); },
                                           60000));
        testsupport::pumpUntil([] { return false; }, 50);
    }
    QXMailboxPtr box(int i) { return host.manager.mailboxAtIndex(i); }
    int storedOnDevice()
    {
        const std::string state = sim.control("state");
        return std::stoi(state.substr(state.find("stored=") + 7));
    }
    QStringList sentCommands()
    {
        QStringList out;
        for (const auto& line : sim.received("modem"))
            if (line.rfind("AT+CMGS", 0) == 0)
                out << QString::fromStdString(line);
        return out;
    }

    static inline testsupport::PrivateBus* s_bus = nullptr;
    static inline QXDistributedNotificationCenter* s_poster = nullptr;
    static inline QXDistributedNotificationCenter* s_listener = nullptr;
    QTemporaryDir m_home;
    Host host;
    corvilo::FakeClock clock;
    modemsim::Sim sim;
    std::unique_ptr<QXMessageDeviceCommunicator> communicator;
    QList<QVariantMap> notices;
};

TEST_F(DeviceActions, ReadFilesTheListsOnceAndTellsOtherProcessesOfNewMessages)
{
    const QJsonArray sentPdus = testsupport::testdataArray("sms-pdus.json");
    start({stored(single("hello"), 1, "REC UNREAD"),
           stored(sentPdus.at(17).toObject().value("pdu").toString().toStdString(), 2, "STO SENT"),
           stored(kDraftWithoutAddress, 3, "STO UNSENT")});
    communicator->startReceiving();
    runUntilIdle(1);
    EXPECT_EQ(host.machine.codes, QList<int>{0});
    ASSERT_EQ(box(0)->messages().size(), 1);
    EXPECT_EQ(box(0)->messageAtIndex(0)->message(), "hello");
    EXPECT_EQ(box(0)->messageAtIndex(0)->number(), "+4917612345678");
    ASSERT_EQ(box(1)->messages().size(), 1);
    EXPECT_EQ(box(1)->messageAtIndex(0)->message(), "Timestamp validity test");
    ASSERT_EQ(box(3)->messages().size(), 1);
    EXPECT_EQ(box(3)->messageAtIndex(0)->message(), "hi");
    EXPECT_TRUE(box(2)->messages().isEmpty());
    EXPECT_TRUE(host.feedback.contains("Messages read"));

    // A message arrives; the next read adds only it.
    ASSERT_TRUE(sim.deliverSms(single("second", "62103121536500")));
    communicator->startReceiving();
    runUntilIdle(2);
    EXPECT_EQ(box(0)->messages().size(), 2);
    EXPECT_EQ(box(1)->messages().size(), 1);
    EXPECT_EQ(box(3)->messages().size(), 1);

    ASSERT_TRUE(testsupport::pumpUntil([&] { return notices.size() >= 2; }));
    testsupport::pumpUntil([] { return false; }, 200);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].value("StatusMsg").toString(), "hello");
    EXPECT_EQ(notices[0].value("StatusTimed").toUInt(), 131u);
    EXPECT_EQ(notices[0].value("StatusSMSNumber").toString(), "+4917612345678");
    EXPECT_EQ(notices[1].value("StatusMsg").toString(), "second");

    // What was read is in the store.
    QXMailboxManager reread(nullptr);
    reread.loadSMSFromApplicationSupportFolder();
    EXPECT_EQ(reread.mailboxAtIndex(0)->messages().size(), 2);
}

TEST_F(DeviceActions, AMissingPartIsFilledAndChangedIndexesAreTaken)
{
    host.notices = false;
    start({stored(part("one ", 1), 4, "REC READ"), stored(part("three", 3), 6, "REC READ"),
           stored(single("plain"), 7, "REC READ")});
    communicator->startReceiving();
    runUntilIdle(1);
    ASSERT_EQ(box(0)->messages().size(), 2);
    const QXMessagePtr partial = box(0)->messageAtIndex(0)->isPartOfMessage() ? box(0)->messageAtIndex(0)
                                                                               : box(0)->messageAtIndex(1);
    ASSERT_TRUE(partial->isPartOfMessage()) << partial->message().toStdString();
    const QXMessagePtr plain = partial == box(0)->messageAtIndex(0) ? box(0)->messageAtIndex(1) : box(0)->messageAtIndex(0);
    plain->updateIndexTo("99");

    ASSERT_TRUE(sim.deliverSms(part("two ", 2)));
    communicator->startReceiving();
    runUntilIdle(2);
    ASSERT_EQ(box(0)->messages().size(), 2);
    EXPECT_EQ(partial->message(), "one two three");
    EXPECT_EQ(plain->messageDict().value("memIndexes").toString(), "7");
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(DeviceActions, TheMessagePortIsOpenedBelowTheSystemRoot)
{
    // Device detection names "/dev/ttyUSB3"; in a root that node is <root>/dev/ttyUSB3.
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
    qputenv("CORVILO_ROOT", root.path().toUtf8());
    start({stored(single("hello"), 1, "REC UNREAD")}, "/dev/ttyUSB3");
    ASSERT_TRUE(QFile::link(QString::fromStdString(sim.path("modem")), root.path() + "/dev/ttyUSB3"));
    communicator->startReceiving();
    runUntilIdle(1);
    qunsetenv("CORVILO_ROOT");
    ASSERT_EQ(box(0)->messages().size(), 1);
    EXPECT_EQ(box(0)->messageAtIndex(0)->message(), "hello");
    EXPECT_TRUE(host.feedback.contains("Messages read"));
}

TEST_F(DeviceActions, ReceiversAreServedTwoAtATimeAndAFailingNumberMovesToTheEnd)
{
    start({});
    struct Case {
        QStringList receivers;
        int sentAtOnce;
        QStringList leftAfterFirstPass;
    };
    const Case cases[] = {
        {{"+491701", "+491702"}, 1, {"+491702"}},
        {{"+491701", "+491702", "+491703"}, 2, {"+491703"}},
        {{"12x", "+491704"}, 1, {"12x"}},
    };
    int starts = 0;
    int sent = 0;
    for (const auto& c : cases) {
        auto message = QXMessage::smsWithMessage("hi", c.receivers, false, clock.now());
        box(1)->addMessage(message);
        communicator->startSendingMessage(message, 1);
        runUntilIdle(++starts);
        sent += c.sentAtOnce;
        EXPECT_EQ(sentCommands().size(), sent) << c.receivers.join(',').toStdString();
        EXPECT_EQ(message->numbersLeft(), c.leftAfterFirstPass);
        EXPECT_EQ(box(1)->messages().last(), message);
        // Only a failed attempt marks the message as not sent, with the reason.
        if (c.leftAfterFirstPass.first() == "12x")
            EXPECT_TRUE(message->sendError().startsWith("Sending failed - ")) << message->sendError().toStdString();
        else
            EXPECT_FALSE(message->sendFailed());

        if (c.leftAfterFirstPass.first() == "12x") {
            // The bad number stays; moving the message out of the Outbox stops the retries.
            clock.advance(std::chrono::seconds(30));
            runUntilIdle(++starts);
            EXPECT_EQ(message->numbersLeft(), QStringList{"12x"});
            host.manager.moveMessages({message}, box(4));
            clock.advance(std::chrono::seconds(30));
            testsupport::pumpUntil([] { return false; }, 300);
            EXPECT_EQ(host.machine.codes.size(), starts);
            continue;
        }
        // The rest goes 30 s later; the message then moves to Sent with a new date.
        const QDateTime before = message->date();
        clock.advance(std::chrono::seconds(29));
        testsupport::pumpUntil([] { return false; }, 300);
        EXPECT_EQ(host.machine.codes.size(), starts);
        clock.advance(std::chrono::seconds(1));
        runUntilIdle(++starts);
        EXPECT_EQ(sentCommands().size(), ++sent);
        EXPECT_TRUE(message->numbersLeft().isEmpty());
        EXPECT_EQ(box(2)->messages().last(), message);
        EXPECT_FALSE(box(1)->messages().contains(message));
        EXPECT_GT(message->date(), before);
    }
}

TEST_F(DeviceActions, ATrashedMessageLeavesTheDevice)
{
    start({stored(single("one"), 1, "REC READ"), stored(single("two", "62103121536500"), 2, "REC READ")});
    communicator->startReceiving();
    runUntilIdle(1);
    ASSERT_EQ(box(0)->messages().size(), 2);
    ASSERT_EQ(storedOnDevice(), 2);
    const QXMessagePtr gone = box(0)->messageAtIndex(0);
    host.manager.moveMessages({gone}, box(4));
    communicator->startDeletingMessages({gone});
    runUntilIdle(2);
    EXPECT_EQ(host.machine.codes.last(), 0);
    EXPECT_EQ(storedOnDevice(), 1);
    EXPECT_FALSE(gone->isOnDevice());
    EXPECT_TRUE(box(0)->messageAtIndex(0)->isOnDevice());

    // Nothing left on the device for it: the next delete ends at once.
    communicator->startDeletingMessages({gone});
    runUntilIdle(3);
    EXPECT_EQ(host.machine.codes.last(), 704514);
    EXPECT_EQ(storedOnDevice(), 1);
}

TEST_F(DeviceActions, WithoutADeviceActionsEndAtOnce)
{
    start({});
    host.machine.m_device.reset();
    auto message = QXMessage::smsWithMessage("hi", {"+491701"}, false, clock.now());
    box(1)->addMessage(message);
    communicator->startReceiving();
    communicator->startSendingMessage(message, 1);
    communicator->startDeletingMessages({message});
    runUntilIdle(3);
    EXPECT_EQ(host.machine.codes, (QList<int>{44033, 704514, 704514}));
    EXPECT_TRUE(sim.received("modem").empty());

    // A message read from the device's sent list has nobody left to send to.
    host.machine.m_device = std::make_shared<QXUSBDevice>();
    auto fromDevice = QXMessage::smsFromDeviceDict({{"number", "+491701"}, {"message", "x"}, {"memory", "SM"}});
    box(1)->addMessage(fromDevice);
    communicator->startSendingMessage(fromDevice, 1);
    runUntilIdle(4);
    EXPECT_EQ(host.machine.codes.last(), 704514);
    EXPECT_EQ(box(1)->messages().last(), fromDevice);
}

}  // namespace
