// The SMS user interface's device reads on the application's action machine, against the modem
// simulator: they wait behind the application's own actions and fill the mailboxes.
#include "device_fixture.h"

#include "device/CVLDeviceActionMachine.h"
#include "QXDevice.h"
#include "testdata.h"

#include "qxsms/QXSMSController.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An application action that holds the device until told to end.
struct HoldingAction : cvl::CVLDeviceAction {
    int startAction() override
    {
        ++starts;
        return 0;
    }
    QString className() const override { return QStringLiteral("HoldingAction"); }
    int starts = 0;
};

class SmsOnMachine : public devtest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        qputenv("XDG_DATA_HOME", (root.path() + "/home").toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("XDG_DATA_HOME");
        DeviceTest::TearDown();
    }
    void startWithInboxMessage(const char* text)
    {
        using namespace smskit::test;
        QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(modemsim::stickOnTtyUSB0())).object();
        QJsonObject sms = o["sms"].toObject();
        sms["messages"] = QJsonArray{QJsonObject{{"storage", "SM"},
                                                 {"index", 1},
                                                 {"status", "REC UNREAD"},
                                                 {"pdu", QString::fromStdString(deliverPdu(septetsOf(text), "62103121436500"))}}};
        o["sms"] = sms;
        ASSERT_TRUE(sim.startJson(QJsonDocument(o).toJson().toStdString())) << sim.error();
    }
};

TEST_F(SmsOnMachine, ReadsWaitForTheRunningActionThenFillTheInbox)
{
    startWithInboxMessage("Komm heim");
    cvl::CVLDeviceActionMachine machine(&clock);
    // Device detection names "/dev/ttyUSB0"; in the root that node is the simulator's port.
    ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(sim.path("modem")), root.path() + "/dev/ttyUSB0"));
    auto device = std::make_shared<QXUSBDevice>();
    device->addInterface(QXSerialInterface::portWithCapabilities({"SMS"}, QStringLiteral("/dev/ttyUSB0")));
    machine.setDevice(device);

    QXSMSController sms(clock);
    sms.setActionMachine(&machine);
    sms.setBackgroundMode(false);
    sms.setDeviceFamily(QStringLiteral("hv"));
    EXPECT_EQ(sms.actionMachine()->device(), device);

    auto holder = std::make_shared<HoldingAction>();
    machine.addAction(holder);
    sms.startUp();
    const QXMailboxPtr inbox = sms.mailboxManager().mailboxAtIndex(0);
    ASSERT_TRUE(inbox);
    // 15 s on: the read is queued behind the running action and does not start.
    ASSERT_TRUE(settle([&] { return clock.monotonic() >= corvilo::Millis(16000); }, 50));
    EXPECT_EQ(holder->starts, 1);
    EXPECT_EQ(machine.queueLength(), 2);
    EXPECT_TRUE(inbox->messages().isEmpty());
    EXPECT_TRUE(received("modem").filter("CMGL").isEmpty());

    holder->endAction(0);
    ASSERT_TRUE(settle([&] { return !inbox->messages().isEmpty() && machine.queueLength() == 0; }, 20));
    EXPECT_EQ(inbox->messageAtIndex(0)->message(), "Komm heim");
    EXPECT_FALSE(received("modem").filter("CMGL").isEmpty());
    EXPECT_FALSE(machine.isRunning());
    sms.shutDown();
}

TEST_F(SmsOnMachine, AnAbortStopsAQueuedRead)
{
    startWithInboxMessage("x");
    cvl::CVLDeviceActionMachine machine(&clock);
    QXSMSController sms(clock);
    sms.setActionMachine(&machine);
    sms.setBackgroundMode(false);
    sms.startUp();
    auto holder = std::make_shared<HoldingAction>();
    machine.addAction(holder);
    sms.getSMS();
    EXPECT_EQ(machine.queueLength(), 2);
    machine.abortAll();
    EXPECT_EQ(machine.queueLength(), 0);
    // The stopped read asks nothing more of the machine.
    ASSERT_TRUE(settle([&] { return clock.monotonic() >= corvilo::Millis(1000); }, 50));
    EXPECT_EQ(machine.queueLength(), 0);
    EXPECT_FALSE(machine.isRunning());
    sms.shutDown();
}

}  // namespace
