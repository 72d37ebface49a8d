// The SMS user interface in the started application core: the SMS controller over the core's
// machine and icon loader, the icon loader's table, and the new-SMS bubble that hears the relay.
#include "app_fixture.h"

#include "device/CVLDeviceActionMachine.h"
#include "device/CVLSMSController.h"
#include "windows/MyIconLoader.h"
#include "windows/NotifyWindow.h"
#include "windows/QXCVLController.h"
#include "app/QXCVLManager.h"

#include "qxsms/QXSMSController.h"
#include "qxsms/QXStatusNotifyHandler.h"

#include "corvilo/clock.h"

#include <testsupport/log.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QMouseEvent>

using namespace std::chrono_literals;
using namespace cvl;

namespace {

TEST(IconLoader, ServesTheModuleFilesByIdentifier)
{
    // Set before the loader is built. The value is the parent of the module's resource folder,
    // because the loader is asked for images by folder name, here "SMS".
    qputenv("CORVILO_SHARE_DIR", QByteArray(SMS_RESOURCES_DIR "/.."));
    MyIconLoader loader;
    const std::pair<const char*, const char*> files[] = {
        {"SMS_Toolbar_Forward", "SMS_Forward.tiff"}, {"SMS_Toolbar_Send", "SMS_Forward.tiff"},
        {"SMS_Sent", "SMS_Forward.tiff"},            {"SMS_Drafts", "SMS_Draft.tiff"},
        {"SMS_Delete", "SMS_Delete.tiff"},           {"kMain_ToolbarIdentifier_SMS", "SMS_Open.tiff"},
    };
    // Checks the table alone, without opening a file. Several identifiers may share one file, as
    // forward, send and sent do.
    for (const auto& [id, file] : files)
        EXPECT_EQ(MyIconLoader::fileForIdentifier(id), file) << id;
    // A size of 32 by 32 proves that the file was found and decoded, since a missing image would
    // be null and have no size.
    for (const char* id : {"SMS_Toolbar_Get", "SMS_Inbox", "SMS_Folder", "SMS_Toolbar_Adressbook"})
        EXPECT_EQ(loader.imageForIdentifer(id, "SMS").size(), QSize(32, 32)) << id;

    QStringList lines;
    {
        testsupport::CapturedLog log;
        // Two kinds of null image: the search field is known to have none and stays silent, while
        // an unknown identifier is logged.
        EXPECT_TRUE(loader.imageForIdentifer("SMS_Toolbar_SearchField", "SMS").isNull());
        EXPECT_TRUE(log.lines.isEmpty());
        EXPECT_TRUE(loader.imageForIdentifer("SMS_Nothing", "SMS").isNull());
        lines = log.lines;
    }
    EXPECT_EQ(lines, QStringList{"cannot understand SMS_Nothing"});
    // The environment belongs to the whole process, so a leftover value would reach the tests that
    // run after this one.
    qunsetenv("CORVILO_SHARE_DIR");
}

TEST(NotifyWindow, TheFirstTimeBitCounts)
{
    // 0x60 has two bits set, 0x20 and 0x40, yet gives a single duration of 1. 0x83 is 131 in
    // decimal, the value sent to the bubble further down, and gives 10 seconds. 0x1 and 0x2000
    // give 0.
    const std::pair<unsigned, int> cases[] = {{0x83, 10}, {0x60, 1}, {0x1, 0}, {0x1000, 300}, {0x2000, 0}};
    for (const auto& [attributes, seconds] : cases)
        EXPECT_EQ(NotifyWindow::displaySeconds(attributes), seconds) << attributes;
}

// Runs a complete core on a private message bus with a fake clock, so waits of many seconds pass
// at once when a test advances the clock.
class SmsCore : public apptest::AppRoot {
protected:
    void SetUp() override
    {
        AppRoot::SetUp();
        qunsetenv("CVL_ID");
        addSignalInfo();
        // QFile::copy does not create folders, so the target has to exist before the loop.
        QDir().mkpath(share + "/SMS");
        for (const QString& f : QDir(QStringLiteral(SMS_RESOURCES_DIR)).entryList(QDir::Files))
            QFile::copy(QStringLiteral(SMS_RESOURCES_DIR "/") + f, share + "/SMS/" + f);
        bus = std::make_unique<testsupport::PrivateBus>();
        // An empty address means that the bus did not start. The ASSERT then skips the test body,
        // but TearDown still runs, which is fine because resetting an empty pointer does nothing.
        ASSERT_FALSE(bus->address().isEmpty());
        QXCVLManagerEnvironment environment =
            apptest::testEnvironment(QDBusConnection::connectToBus(bus->address(), QStringLiteral("sms-core")), &clock);
        core = std::make_unique<QXCVLManager>(environment);
        controller = std::make_unique<QXCVLController>(core.get(), &clock);
        // The core is initialised first and is then given the controller, which was itself built
        // with a pointer to the core.
        ASSERT_TRUE(core->init());
        ASSERT_TRUE(core->initApp(controller.get()));
    }
    void TearDown() override
    {
        // The core goes first, while the controller it was given in initApp() still exists. Left
        // to the members' own destruction, the order would be the reverse.
        core.reset();
        controller.reset();
        // Qt keeps connections by name and would hand the old one out again, so the name must be
        // released here for the next test to reach its own bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("sms-core"));
        bus.reset();
        AppRoot::TearDown();
    }

    // Declared first and so destroyed last, because the core's environment and the controller hold
    // its address.
    corvilo::FakeClock clock;
    std::unique_ptr<testsupport::PrivateBus> bus;
    std::unique_ptr<QXCVLManager> core;
    std::unique_ptr<QXCVLController> controller;
};

TEST_F(SmsCore, StartUpConfiguresTheSMSControllerOverTheCoresMachineAndIcons)
{
    auto* sms = dynamic_cast<CVLSMSController*>(core->getSMSController());
    ASSERT_NE(sms, nullptr);
    // The cast gives both sides the same base type, so the comparison tells whether they are one
    // object.
    EXPECT_EQ(sms->sms().actionMachine(), static_cast<::DeviceActionMachine*>(core->actionMachine()));
    EXPECT_EQ(sms->sms().iconLoader(), static_cast<::IconLoaderProtocol*>(core->iconLoader()));
    EXPECT_FALSE(sms->sms().isBackgroundMode());
    EXPECT_TRUE(sms->sms().notificationsEnabled());
    EXPECT_EQ(sms->deviceFamily(), "hv");
    EXPECT_FALSE(sms->sms().isStarted());
    // The SMS windows' images come from the application's "SMS" folder.
    EXPECT_EQ(sms->sms().imageForIdentifer("SMS_Toolbar_New").size(), QSize(32, 32));

    // Started, the SMS controller reads through the core's machine 15 s later.
    const QXDevicePtr device = std::make_shared<QXUSBDevice>();
    core->actionMachine()->setDevice(device);
    sms->startUp();
    EXPECT_TRUE(sms->sms().isStarted());
    EXPECT_EQ(sms->sms().actionMachine()->device(), device);
    // Starting queues nothing yet; the read appears once the clock has moved by 15 seconds.
    EXPECT_EQ(core->actionMachine()->queueLength(), 0);
    clock.advance(15s);
    EXPECT_TRUE(core->actionMachine()->findFirst(QStringLiteral("QXSMSAsyncCallbackProvider")));
    sms->shutDown();
    EXPECT_FALSE(sms->isStarted());
}

TEST_F(SmsCore, TheNewSMSBubbleHearsTheRelay)
{
    NotifySMSWindow* bubble = core->smsNotifyWindow();
    ASSERT_NE(bubble, nullptr);
    EXPECT_FALSE(bubble->isShown());
    const QDateTime sent(QDate(2026, 12, 17), QTime(18, 30, 5));
    // The date travels as seconds since the start of 2001 in UTC. secsTo() allows for the time
    // zones, so the local time in "sent" can be compared with it directly.
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().messageSMSNotification(
        {{"StatusMsg", "Komm heim"},
         {"StatusTimed", 131u},
         {"StatusSMSNumber", "+4917012345"},
         {"StatusSMSDate", double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(sent))}});
    ASSERT_TRUE(bubble->isShown());
    // Top right of the screen, 48 points lower than a plain bubble.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last pixel inside the rectangle on both sides, so equal values mean
    // flush with the edge.
    EXPECT_EQ(bubble->geometry().right(), visible.right());
    EXPECT_EQ(bubble->geometry().top(), visible.top() + 48);
    EXPECT_EQ(bubble->findChild<QLabel*>("number")->text(), "+4917012345");
    EXPECT_EQ(bubble->findChild<QLabel*>("msgField")->text(), "Komm heim");
    EXPECT_EQ(bubble->findChild<QLabel*>("date")->text(), NotifySMSWindow::formatDate(sent));
    // One second is enough for the bubble to become fully opaque.
    clock.advance(1s);
    EXPECT_DOUBLE_EQ(bubble->alpha(), 1.0);
    apptest::saveArtifact(bubble, QStringLiteral("sms-bubble"));
    // 131: closes after 10 s (checked every 0.5 s), then fades out.
    clock.advance(8s);
    EXPECT_TRUE(bubble->isShown());
    // Nine seconds had passed at the check above, so the bubble was still up. This makes it
    // eleven, past the limit of ten, and the extra second after it lets the fade finish.
    clock.advance(2s);
    clock.advance(1s);
    EXPECT_FALSE(bubble->isShown());

    // A click on a bubble that opens the SMS window and closes on a click.
    int opened = 0;
    // The lambda refers to a local of this test, so the bubble must not be clicked after the test
    // body ends.
    bubble->setActivateSMSApplication([&] { ++opened; });
    bubble->sendMessageSMS("Noch da?", QDateTime(), "+4917012345", 0x3);
    clock.advance(1s);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Delivered directly to the bubble, without needing the mouse or the window system.
    QCoreApplication::sendEvent(bubble, &click);
    // The action follows the click with a delay: not yet after 100 ms, but done by 150 ms.
    clock.advance(100ms);
    EXPECT_EQ(opened, 0);
    clock.advance(50ms);
    EXPECT_EQ(opened, 1);
    clock.advance(1s);
    EXPECT_FALSE(bubble->isShown());
}

}  // namespace
