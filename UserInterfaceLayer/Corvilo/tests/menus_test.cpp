// The menus: profile items with their titles and states, choosing and removing profiles, the
// items' enabling by operations, the dock item and the GPS item.
#include "menu_fixture.h"

#include "corvilo/paths.h"

#include <testsupport/pump.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

using namespace cvl;
using apptest::ProfileFields;

namespace {

class Menus : public apptest::MenuRoot {};

// The usual default profile. Its device id stays at 15330, the model without a GPS item.
const ProfileFields kHome{QStringLiteral("home"), QStringLiteral("Tessaro"), QStringLiteral("TR620"), QStringLiteral("UMTS"),
                        QStringLiteral("ttyUSB1"), QStringLiteral("262011111111111")};

}  // namespace

TEST_F(Menus, ProfileItemsAreTitledNumberedAndFollowTheStore)
{
    // The names are chosen for their order: the store lists by name, so home, p2, p3 and p4 become
    // the items 2005 to 2008.
    addProfile(kHome, true);
    // The same title three times; the third one sits on another device that is not ready.
    addProfile({QStringLiteral("p2"), QStringLiteral("Tessaro"), QStringLiteral("TR620"), QStringLiteral("UMTS"),
                QStringLiteral("ttyUSB1"), QStringLiteral("262011111111111")});
    addProfile({QStringLiteral("p3"), QStringLiteral("Tessaro"), QStringLiteral("TR620"), QStringLiteral("UMTS"),
                QStringLiteral("ttyUSB7"), QString()});
    addProfile({QStringLiteral("p4"), QStringLiteral("Other"), QStringLiteral("TR620"), QStringLiteral("EDGE/GPRS"),
                QStringLiteral("ttyUSB1"), QStringLiteral("262019999999999")});
    ASSERT_NO_FATAL_FAILURE(start());
    realMenus.updateMainMenu();

    const QMap<int, QString> items = profileItems();
    // A title is built from home provider, modem and protocol. Three profiles share one and are
    // told apart by a running SIM number; p4's title occurs once and gets none.
    EXPECT_EQ(items.value(2005), QStringLiteral("Tessaro / TR620 (UMTS) - SIM #1"));
    EXPECT_EQ(items.value(2006), QStringLiteral("Tessaro / TR620 (UMTS) - SIM #2"));
    EXPECT_EQ(items.value(2007), QStringLiteral("Tessaro / TR620 (UMTS) - SIM #3"));
    EXPECT_EQ(items.value(2008), QStringLiteral("Other / TR620 (EDGE/GPRS)"));
    EXPECT_EQ(items.value(2501), QStringLiteral("Remove All"));
    EXPECT_TRUE(items.contains(2500));
    EXPECT_FALSE(item(2501)->isEnabled()) << "created disabled";

    // The default is checked and enabled; the same device with the same IMSI is usable, with
    // another IMSI not; another device only when the kit reports it ready.
    EXPECT_TRUE(item(2005)->isChecked());
    // Measured against the default's ttyUSB1 and IMSI: p2 matches in both, p3 sits on ttyUSB7, and
    // p4 has the right device but another IMSI.
    EXPECT_TRUE(item(2005)->isEnabled());
    EXPECT_TRUE(item(2006)->isEnabled());
    EXPECT_FALSE(item(2006)->isChecked());
    EXPECT_FALSE(item(2007)->isEnabled());
    EXPECT_FALSE(item(2008)->isEnabled());
    // Replaces the readiness question with a fixed answer for p3's device; the menu is then
    // updated so that the answer counts.
    realMenus.setDeviceReadyQuery([](const QString& device) { return device == QLatin1String("ttyUSB7"); });
    realMenus.updateMainMenu();
    EXPECT_TRUE(item(2007)->isEnabled());
    apptest::saveArtifact(controller->getMainWindow(), QStringLiteral("menus-main-window"));

    // A shorter list leaves no items behind.
    auto* store = qxnetworker::QXCVLProfilesManager::getInstance();
    for (const char* name : {"p3", "p4"}) {
        qxnetworker::QXCVLProfileHolder p(store->open(QLatin1String(name)));
        ASSERT_TRUE(store->remove(p.get()));
    }
    realMenus.updateMainMenu();
    // Tags 2007 and 2008 must be gone, while the two items of the "Remove All" block stay.
    EXPECT_EQ(profileItems().keys(), (QList<int>{2005, 2006, 2500, 2501}));
    // home and p2 still share their title, so the number stays as well.
    EXPECT_EQ(profileItems().value(2005), QStringLiteral("Tessaro / TR620 (UMTS) - SIM #1"));
}

TEST_F(Menus, WithoutAStoreThereAreNoProfileItemsAndRemoveAllEmptiesTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(start());
    realMenus.updateMainMenu();
    // Without profiles even the "Remove All" block is missing, not merely disabled.
    EXPECT_TRUE(profileItems().isEmpty());
    EXPECT_NE(item(2001), nullptr) << "the window file's own item stays";

    addProfile(kHome, true);
    realMenus.updateMainMenu();
    ASSERT_EQ(profileItems().keys(), (QList<int>{2005, 2500, 2501}));
    // The item is created disabled, and Qt ignores trigger() on a disabled action.
    item(2501)->setEnabled(true);
    // The item asks first; Cancel (the default) keeps every profile.
    const auto question = [] {
        // The menu manager creates the box, so it is looked up by object name among all widgets.
        // Visibility counts because a closed box may exist until its deletion is processed.
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() == QStringLiteral("removeAllProfilesQuestion") && w->isVisible())
                return qobject_cast<QMessageBox*>(w);
        }
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<QMessageBox*>(nullptr);
    };
    // Clicks the button with this text and waits for the box to disappear. The result is false if
    // there is no box, no such button, or the box stays open.
    const auto answer = [&](const QString& title) {
        QMessageBox* box = question();
        if (!box)
            return false;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == title) {
                b->click();
                return testsupport::pumpUntil([&] { return question() == nullptr; });
            }
        }
        return false;
    };
    // start() and the menu work may have led to updates already, so Cancel is checked against this
    // count, not against zero.
    const qsizetype updates = core->calls.count(QStringLiteral("updateApp"));
    // trigger() returns with the question still open; the answer is handled later, through the
    // event loop.
    item(2501)->trigger();
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text(), QStringLiteral("Remove all connection profiles?"));
    EXPECT_EQ(question()->defaultButton()->text(), QStringLiteral("Cancel"));
    apptest::saveArtifact(question(), QStringLiteral("remove-all-profiles-question"));
    ASSERT_TRUE(answer(QStringLiteral("Cancel")));
    EXPECT_EQ(profileItems().keys(), (QList<int>{2005, 2500, 2501}));
    // The store is checked besides the menu, since an unchanged menu alone would not prove that
    // the profiles survived.
    EXPECT_EQ(qxnetworker::QXCVLProfilesManager::getInstance()->findAndCopyAll().size(), 1);
    EXPECT_EQ(core->calls.count(QStringLiteral("updateApp")), updates);

    item(2501)->trigger();
    ASSERT_TRUE(answer(QStringLiteral("Remove All")));
    EXPECT_TRUE(profileItems().isEmpty());
    EXPECT_TRUE(qxnetworker::QXCVLProfilesManager::getInstance()->findAndCopyAll().isEmpty());
    EXPECT_TRUE(core->calls.contains(QStringLiteral("updateApp")));
}

TEST_F(Menus, ChoosingAProfileMakesItTheDefaultAndRewritesTheTransmissionMode)
{
    addProfile({QStringLiteral("gprs"), QStringLiteral("Tessaro"), QStringLiteral("TR620"), QStringLiteral("EDGE/GPRS"),
                QStringLiteral("ttyUSB1"), kHome.imsi},
               true);
    // Same device and IMSI as the default, which is what makes this item enabled and selectable
    // further down.
    addProfile(kHome);
    const QString settings = corvilo::paths::configuratorSettingsFile();
    QDir().mkpath(QFileInfo(settings).path());
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Lines end in a bare carriage return. The rewrite has to keep that form and every other
    // entry: the comparison at the end differs in Status2 alone, 19 before and 18 after.
    file.write("[HSCSD]\rStatus1=LEER\rStatus2=19\r[Settings]\rAutoinit=0\r");
    file.close();
    ASSERT_NO_FATAL_FAILURE(start());
    realMenus.updateMainMenu();
    QAction* gprs = item(2005);  // the store lists by name
    QAction* umts = item(2006);
    // The item's data holds the profile name, which stays unique where titles repeat.
    ASSERT_EQ(gprs->data().toString(), QStringLiteral("gprs"));
    ASSERT_TRUE(umts->isEnabled());
    core->calls.clear();

    // Triggering a checkable action outside an exclusive group clears its mark, so the menu must
    // see to it that the current default stays checked.
    gprs->trigger();  // the checked one
    EXPECT_TRUE(gprs->isChecked());
    EXPECT_EQ(defaultProfile(), QStringLiteral("gprs"));
    EXPECT_TRUE(core->calls.isEmpty()) << "no update cycle";

    umts->trigger();
    EXPECT_EQ(defaultProfile(), QStringLiteral("home"));
    EXPECT_TRUE(umts->isChecked());
    EXPECT_FALSE(gprs->isChecked());
    EXPECT_EQ(realMenus.defProfileMenuItem(), umts);
    // value(0) yields an empty string if nothing was recorded, so a missing update fails the
    // comparison and does not crash.
    EXPECT_EQ(core->calls.value(0), QStringLiteral("updateApp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[HSCSD]\rStatus1=LEER\rStatus2=18\r[Settings]\rAutoinit=0\r"));
}

TEST_F(Menus, OperationsDisableAndEnableTheirItems)
{
    addProfile(kHome, true);
    ASSERT_NO_FATAL_FAILURE(start());
    realMenus.updateMainMenu();
    auto enabled = [this](int tag) { return item(tag)->isEnabled(); };

    // A connection (5) starts; the device initialisation (8) ends in between: only the profile
    // items come back.
    realMenus.changeMenuStatusForStartedOperation(5, 0);
    // Operation 5 disables items in all the menus sampled here, the profile items 2001 and 2501
    // among them.
    for (int tag : {1001, 2001, 2501, 3001})
        EXPECT_FALSE(enabled(tag)) << tag;
    realMenus.changeMenuStatusForTerminatedOperation(8, 0);
    EXPECT_TRUE(enabled(2001));
    EXPECT_TRUE(enabled(2501));
    EXPECT_FALSE(enabled(1001));
    EXPECT_FALSE(enabled(3001));
    // Operation 5 is still remembered after 8 has ended; that is why 1001 and 3001 had to stay
    // disabled. Its own end clears the memory.
    EXPECT_EQ(realMenus.previousOper(), 5u);
    realMenus.changeMenuStatusForTerminatedOperation(5, 0);
    EXPECT_TRUE(enabled(1001));
    EXPECT_TRUE(enabled(3001));
    EXPECT_EQ(realMenus.previousOper(), QXCVLMenuManager::kNoOperation);

    // A sheet that ends while the core is not ready leaves the profile items disabled.
    core->goToState(CVL_GROUND_INIT);
    realMenus.changeMenuStatusForStartedOperation(0, 0);
    realMenus.changeMenuStatusForTerminatedOperation(0, 0);
    EXPECT_TRUE(enabled(1001));
    EXPECT_FALSE(enabled(2001));
    EXPECT_FALSE(enabled(2501));
    core->goToState(CVL_DISCONNECTED);
    // The same start and end as before, now with the core disconnected, gives the profile items
    // back: the core's state decides.
    realMenus.changeMenuStatusForStartedOperation(0, 0);
    realMenus.changeMenuStatusForTerminatedOperation(0, 0);
    EXPECT_TRUE(enabled(2001));

    // Operation 10 touches only the profile items.
    realMenus.changeMenuStatusForStartedOperation(10, 0);
    EXPECT_FALSE(enabled(2001));
    // Contrast with operation 5, which disabled 1001 too.
    EXPECT_TRUE(enabled(1001));
}

TEST_F(Menus, TheDockItemFollowsTheState)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QMenu* dock = controller->applicationDockMenu();
    // Fetched once and used for all rows, so the menu has to update this same action and not
    // replace it.
    QAction* connect = QXCVLMenuManager::itemWithTag(dock, QXCVLMenuManager::kDockConnectItem);
    ASSERT_NE(connect, nullptr);
    // While configuring or in ground initialisation the item reads "Disconnect" but cannot be
    // used. The last row repeats the first to show that title and enabling both come back from
    // there.
    const struct {
        int state;
        const char* title;
        bool enabled;
    } rows[] = {{CVL_DISCONNECTED, "Connect", true},   {CVL_CONNECTING, "Stop Connecting", true},
                {CVL_CONNECTED, "Disconnect", true},    {CVL_CONFIGURING, "Disconnect", false},
                {CVL_GROUND_INIT, "Disconnect", false}, {CVL_DISCONNECTED, "Connect", true}};
    for (const auto& row : rows) {
        core->goToState(row.state);
        // Called for its effect: asking for the dock menu brings its item up to date with the new
        // state.
        controller->applicationDockMenu();
        EXPECT_EQ(connect->text(), QLatin1String(row.title)) << row.state;
        EXPECT_EQ(connect->isEnabled(), row.enabled) << row.state;
    }
}

TEST_F(Menus, TheGPSItemBelongsToTheGPSModelsWithAReceiver)
{
    // The update item is gone: the edition's update feature is off.
    addProfile({QStringLiteral("gps"), QStringLiteral("Tessaro"), QStringLiteral("TR620g"), QStringLiteral("UMTS"),
                QStringLiteral("ttyUSB1"), QString(), 15329},
               true);
    // The item needs both a GPS model, here device id 15329, and a controller that reports a
    // receiver, which the argument switches on.
    ASSERT_NO_FATAL_FAILURE(start(true));
    EXPECT_EQ(item(QXCVLMenuManager::kUpdateItem), nullptr);
    realMenus.updateMainMenu();
    QAction* gps = item(QXCVLMenuManager::kGPSItem);
    ASSERT_NE(gps, nullptr);
    QMenu* appMenu = item(QXCVLMenuManager::kAppMenu)->menu();
    EXPECT_EQ(appMenu->actions().indexOf(gps), 2);
    EXPECT_EQ(gps->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    EXPECT_TRUE(gps->isEnabled());
    gps->trigger();
    ASSERT_EQ(core->fakeGPS()->shown.size(), 1u);
    // The window is requested with the device id and the port of the default profile.
    EXPECT_EQ(core->fakeGPS()->shown[0], (std::pair<unsigned, QString>(15329, QStringLiteral("ttyUSB1"))));
    // A second update must find the existing item and not insert another.
    realMenus.updateMainMenu();
    EXPECT_EQ(appMenu->actions().count(gps), 1) << "made once";

    // Without a receiver the GPS item and the GPS help go.
    core->fakeGPS()->hasGPS = false;
    realMenus.updateMainMenu();
    // Looked up by tag again, since the pointer from before may no longer be valid once the item
    // is removed.
    EXPECT_EQ(item(QXCVLMenuManager::kGPSItem), nullptr);
    EXPECT_EQ(item(QXCVLMenuManager::kGPSHelpItem), nullptr);
}

TEST_F(Menus, OtherModelsHaveNoGPSItem)
{
    addProfile(kHome, true);  // 15330 has no receiver
    // The receiver is reported as present, so the model alone keeps the item away.
    ASSERT_NO_FATAL_FAILURE(start(true));
    realMenus.updateMainMenu();
    EXPECT_EQ(item(QXCVLMenuManager::kGPSItem), nullptr);
    EXPECT_FALSE(realMenus.isGPS());
    // The SMS items follow the device's presence.
    EXPECT_FALSE(item(QXCVLMenuManager::kSMSItem)->isEnabled());
    // Presence changes without a new profile or connection; the next menu update alone has to
    // enable both SMS items.
    core->setPresent(true);
    realMenus.updateMainMenu();
    EXPECT_TRUE(item(QXCVLMenuManager::kSMSItem)->isEnabled());
    EXPECT_TRUE(item(QXCVLMenuManager::kNewSMSItem)->isEnabled());
}
