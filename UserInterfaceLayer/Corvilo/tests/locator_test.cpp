// The plug-in host over real plug-in files: duplicates, slot folders, service lookups, status
// relays, timed delivery, and the surfaces' layout.
#include "app_fixture.h"

#include "core/QXCVLException.h"
#include "plugins/QXCVLPluginLocator.h"
#include "plugins/QXCVLPluginsContainer.h"

#include "corvilo/clock.h"

#include <QApplication>

using namespace cvl;
using apptest::pluginLog;

namespace {

// Base fixture for the plug-in host tests. The test plug-in's file name carries its set-up: the
// tests below rely on the twelve digits ending the UUID, on o for its place in the order, s for
// the service it offers and w for its view's width.
class PluginHost : public apptest::AppRoot {
protected:
    // Names come in the order plugins() keeps, so comparing the result with a list checks the
    // order as well as the set.
    QStringList loadedNames(QXCVLPluginLocator& locator)
    {
        QStringList names;
        for (auto* p : locator.plugins())
            names << p->objectName();
        return names;
    }
};

}  // namespace

TEST_F(PluginHost, FoldersSlotsAndDuplicates)
{
    addTestPlugin(QStringLiteral("b-00000000000B-o2-s4-w0.so"));
    addTestPlugin(QStringLiteral("a-00000000000A-o1-s4-w0.so"));
    // Slot10 and Slot2 tell numeric from text order: as text Slot10 would come first, but k from
    // Slot2 must precede j from Slot10.
    addTestPlugin(QStringLiteral("Slot10/j-00000000000C-o0-s4-w0.so"));
    addTestPlugin(QStringLiteral("Slot2/k-00000000000D-o0-s4-w0.so"));
    addTestPlugin(QStringLiteral("Slot1/l-00000000000E-o0-s4-w0.so"));
    addTestPlugin(QStringLiteral("Slot1/Slot1/m-00000000000F-o0-s4-w0.so"));
    // Three folders that load() passes over: slot number 0, no number at all, and a number without
    // the word Slot. Their files still count among the available ones below.
    addTestPlugin(QStringLiteral("Slot0/skipped-000000000010-o0-s4-w0.so"));
    addTestPlugin(QStringLiteral("SlotX/skipped-000000000011-o0-s4-w0.so"));
    addTestPlugin(QStringLiteral("Other3/skipped-000000000012-o0-s4-w0.so"));
    // The same UUID again, later in processing order: not loaded.
    addTestPlugin(QStringLiteral("Slot2/z-00000000000A-o0-s4-w0.so"));

    QXCVLPluginLocator locator;
    locator.addPlugInsLocation(plugins);
    ASSERT_TRUE(locator.load());
    // The folder outranks the o number: a (o1) and b (o2) lie in the root and come before l, m, k
    // and j, which are all o0. A slot nested in a slot follows its parent's own files, so m stands
    // between l and k.
    EXPECT_EQ(loadedNames(locator),
              (QStringList{"a-00000000000A-o1-s4-w0.so", "b-00000000000B-o2-s4-w0.so", "l-00000000000E-o0-s4-w0.so",
                           "m-00000000000F-o0-s4-w0.so", "k-00000000000D-o0-s4-w0.so", "j-00000000000C-o0-s4-w0.so"}));
    // Two files claim this UUID. The root's one is processed before Slot2, so a holds it and z is
    // left out.
    EXPECT_EQ(locator.getPluginByUUID(QStringLiteral("00000000-0000-4000-8000-00000000000A"))->objectName(),
              QStringLiteral("a-00000000000A-o1-s4-w0.so"));
    // The further lookups: every plug-in file below the folder, in order, none registered.
    EXPECT_EQ(locator.getAvailablePlugInsPaths().size(), 10);
    // Ten files are the six loaded ones, the three in passed-over folders and the duplicate z. The
    // last is b, which has the highest o number of the ten, although the loaded list has it
    // second.
    const auto available = locator.loadAvailablePlugIns();
    ASSERT_EQ(available.size(), 10);
    EXPECT_EQ(available.last()->objectName(), QStringLiteral("b-00000000000B-o2-s4-w0.so"));
    // Still six: loading the available files must not add to the registered list.
    EXPECT_EQ(locator.plugins().size(), 6);
    // The name is given without its suffix, and a plug-in that is already registered comes back as
    // the same object, not as a second instance.
    auto* byName = locator.loadPlugInByName(QStringLiteral("a-00000000000A-o1-s4-w0"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, locator.plugins().first());
    // A name with a folder part gives null, even though its last part names a loaded plug-in.
    EXPECT_EQ(locator.loadPlugInByName(QStringLiteral("../plugins/a-00000000000A-o1-s4-w0")), nullptr);
    EXPECT_EQ(QXCVLPluginLocator::getPluginsStoragePaths().first(), plugins);
    EXPECT_EQ(QXCVLPluginLocator::slotNumber(QStringLiteral("Slot10")), 10);
    // Text before the word Slot, a space after it and letters behind the digits are all tolerated;
    // without digits the number is 0.
    EXPECT_EQ(QXCVLPluginLocator::slotNumber(QStringLiteral("MySlot 7b")), 7);
    EXPECT_EQ(QXCVLPluginLocator::slotNumber(QStringLiteral("Slot")), 0);
}

TEST_F(PluginHost, EmptyFolderLoadsNothing)
{
    QXCVLPluginLocator locator;
    locator.addPlugInsLocation(plugins);
    // load() reports whether something was loaded, so an empty folder and a locator without a
    // location both give false.
    EXPECT_FALSE(locator.load());
    QXCVLPluginLocator nowhere;
    EXPECT_FALSE(nowhere.load());
}

TEST_F(PluginHost, ServiceLookup)
{
    addTestPlugin(QStringLiteral("a-000000000021-o1-s4-w0.so"));
    addTestPlugin(QStringLiteral("b-000000000022-o2-s3-w0.so"));
    addTestPlugin(QStringLiteral("c-000000000023-o3-s3-w0.so"));
    QXCVLPluginLocator locator;
    locator.addPlugInsLocation(plugins);
    ASSERT_TRUE(locator.load());
    // b and c both offer service 3; the earlier one in the order, b with o2, answers.
    EXPECT_EQ(locator.getPluginByService(3)->objectName(), QStringLiteral("b-000000000022-o2-s3-w0.so"));
    // A service that no plug-in offers ends in an exception, not in null. The catch block is
    // written out because the name and the text are both compared.
    try {
        locator.getPluginByService(9);
        FAIL() << "no exception";
    } catch (const QXNamedException& e) {
        EXPECT_EQ(e.name(), "QXCVLPluginLocatorException");
        EXPECT_EQ(e.text(), "Service not supported by CVL plugins");
    }
}

TEST_F(PluginHost, StatusRelaysAndTimedDelivery)
{
    // arg() fills every %1 with the same number, so i = 3 gives p3-000000000033-o3-s4-w0.so and
    // the o numbers fix the delivery order p1 to p5.
    for (int i = 1; i <= 5; ++i)
        addTestPlugin(QStringLiteral("p%1-00000000003%1-o%1-s4-w0.so").arg(i));
    corvilo::FakeClock clock;
    QXCVLPluginLocator locator(&clock);
    locator.addPlugInsLocation(plugins);
    ASSERT_TRUE(locator.load());
    auto* sender = locator.plugins().at(1);

    // A relayed message reaches every plug-in but its sender, which is named as sender.
    locator.sendStatusToAllPlugins(&QXCVLCommProtocol::statusDidChange, 3, sender);
    // Read without moving the clock: status relays are delivered inside the call.
    QStringList log = pluginLog();
    EXPECT_EQ(log.size(), 4);
    // The search text includes "did" because p2's bare name does occur in the log, as the sender
    // at the end of the other four entries.
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("p2-000000000032-o2-s4-w0.so did")));
    EXPECT_TRUE(log.first().endsWith(QStringLiteral("did 3 p2-000000000032-o2-s4-w0.so")));
    // The core's own announcement names the locator.
    apptest::clearPluginLog();
    locator.sendStatusToAllPlugins(&QXCVLCommProtocol::statusWillChange, 8);
    log = pluginLog();
    // No sender was passed, so nobody is left out and all five get it.
    EXPECT_EQ(log.size(), 5);
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("will 8 QXCVLPluginLocator")));

    // Timed delivery: 0.1 s apart in delivery order; the call returns at once.
    apptest::clearPluginLog();
    locator.sendMessageToAllPlugins(&QXCVLPlugInProtocol::update, false);
    // The started flag already reads true while all five deliveries are still waiting for the
    // clock.
    EXPECT_TRUE(locator.pluginsStarted());
    EXPECT_TRUE(pluginLog().isEmpty());
    // Each round stops 1 ms short of the next delivery and then completes it: p1 at 100 ms, p2 at
    // 200 ms, up to p5 at 500 ms. One message per step shows that they are not sent in a bunch.
    for (int i = 1; i <= 5; ++i) {
        clock.advance(corvilo::Millis(99));
        EXPECT_EQ(pluginLog().size(), i - 1);
        clock.advance(corvilo::Millis(1));
        ASSERT_EQ(pluginLog().size(), i);
        EXPECT_EQ(pluginLog().last(), QStringLiteral("p%1-00000000003%1-o%1-s4-w0.so update").arg(i));
    }
    // At once.
    apptest::clearPluginLog();
    locator.sendMessageToAllPlugins(&QXCVLPlugInProtocol::stop, true);
    EXPECT_EQ(pluginLog().size(), 5);
    EXPECT_FALSE(locator.pluginsStarted());
}

TEST_F(PluginHost, SurfaceLayoutAndSwitches)
{
    addTestPlugin(QStringLiteral("a-000000000041-o1-s4-w100.so"));
    addTestPlugin(QStringLiteral("b-000000000042-o2-s4-w120.so"));
    addTestPlugin(QStringLiteral("c-000000000043-o3-s4-w0.so"));  // no view
    addTestPlugin(QStringLiteral("d-000000000044-o4-s4-w80.so"));
    addTestPlugin(QStringLiteral("e-000000000045-o5-s4-w60.so"));  // surface 2 only
    QXCVLPluginLocator locator;
    locator.addPlugInsLocation(plugins);
    ASSERT_TRUE(locator.load());
    // Declared after the locator and therefore destroyed before it. A Qt parent deletes its
    // children, so a plug-in view still inside the window would go with it while its plug-in lives
    // on; hence the clearing at the end.
    QWidget window;
    window.resize(440, 200);
    auto* view = new QXCVLPluginsContainerView(&window);
    view->setGeometry(10, 10, 420, 150);
    QXCVLPluginsContainerManager manager(view);
    EXPECT_EQ(view->containerManager(), &manager);
    manager.configure(&locator);
    const auto& all = locator.plugins();
    for (int i = 0; i < 4; ++i)
        manager.dropPlugin(all[i], 1);
    // a is now on both surfaces, while e is on surface 2 alone.
    manager.dropPlugin(all[0], 2);
    manager.dropPlugin(all[4], 2);
    manager.dropPlugin(all[4], 3);  // no such surface
    // Membership is kept as a property of the plug-in, one per surface; a surface that does not
    // exist must leave no property behind.
    EXPECT_FALSE(all[4]->getProperty(QStringLiteral("pluginscontainer.Surface3")).isValid());

    manager.switchToSurface(1, false);
    window.show();
    EXPECT_EQ(all[0]->getMainView()->parentWidget(), view);
    EXPECT_EQ(all[0]->getMainView()->x(), 0);
    // Views are placed side by side by width: b starts after a's 100, and d at 100 + 120 = 220,
    // since c has no view and takes no room.
    EXPECT_EQ(all[1]->getMainView()->x(), 100);
    EXPECT_EQ(all[3]->getMainView()->x(), 220);
    EXPECT_EQ(all[0]->getMainView()->y(), view->height() - all[0]->getMainView()->height());  // bottoms aligned
    EXPECT_EQ(all[4]->getMainView()->parentWidget(), nullptr);
    EXPECT_TRUE(pluginLog().isEmpty());  // no update asked
    // Names the surface a change would lead to; the change below then goes there, from 1 to 2.
    EXPECT_EQ(manager.testChangeSurface(), QStringLiteral("pluginscontainer.Surface2"));
    apptest::saveArtifact(&window, QStringLiteral("surface-1"));

    // The plug-in on both surfaces appears after every switch; only the new surface is updated.
    manager.changeSurfaceWithUpdate(true);
    EXPECT_EQ(manager.currentSurface(), 2);
    EXPECT_EQ(all[0]->getMainView()->parentWidget(), view);
    EXPECT_EQ(all[4]->getMainView()->parentWidget(), view);
    // On surface 2 e follows a's 100, although it was dropped fifth in the plug-in order.
    EXPECT_EQ(all[4]->getMainView()->x(), 100);
    EXPECT_EQ(all[1]->getMainView()->parentWidget(), nullptr);
    EXPECT_EQ(pluginLog(), (QStringList{"a-000000000041-o1-s4-w100.so update", "e-000000000045-o5-s4-w60.so update"}));
    // Switching away and back lays surface 2 out anew without a, so e moves from 100 to 0.
    manager.removePlugin(all[0], 2);
    manager.switchToSurface(1, false);
    manager.switchToSurface(2, false);
    EXPECT_EQ(all[0]->getMainView()->parentWidget(), nullptr);
    EXPECT_EQ(all[4]->getMainView()->x(), 0);
    // The views belong to the plug-ins, not to the window.
    manager.clearContainer();
}

TEST_F(PluginHost, AnimatedSwitchUpdatesTheNewSurfaceOnceAndSurvivesAFailingTransition)
{
    addTestPlugin(QStringLiteral("a-000000000051-o1-s4-w100.so"));
    addTestPlugin(QStringLiteral("b-000000000052-o2-s4-w100.so"));
    QXCVLPluginLocator locator;
    locator.addPlugInsLocation(plugins);
    ASSERT_TRUE(locator.load());
    QWidget window;
    window.resize(440, 200);
    auto* view = new QXCVLPluginsContainerView(&window);
    view->setGeometry(10, 10, 420, 150);
    QXCVLPluginsContainerManager manager(view);
    manager.configure(&locator);
    // One plug-in on each surface, so the log shows which surface was updated.
    manager.dropPlugin(locator.plugins()[0], 1);
    manager.dropPlugin(locator.plugins()[1], 2);
    manager.switchToSurface(1, false);
    window.show();

    bool allowed = false;
    // The policy reads the local variable by reference, so changing the variable changes the
    // answer for the next switch.
    manager.setSwitchPolicy([&] { return allowed; });
    manager.startSwitchingToSurface(2);
    EXPECT_EQ(manager.currentSurface(), 1);  // refused
    allowed = true;
    manager.startSwitchingToSurface(1);  // already there
    EXPECT_EQ(manager.currentSurface(), 1);
    // Neither the refused switch nor the one to the current surface ran any step of the animation.
    EXPECT_EQ(sleeps, 0);

    manager.startSwitchingToSurface(2);
    EXPECT_EQ(manager.currentSurface(), 2);
    // The whole transition, with its 20 pauses, runs inside the call: surface, animation flag and
    // update log are final when it returns.
    EXPECT_EQ(sleeps, 20);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(pluginLog(), QStringList{"b-000000000052-o2-s4-w100.so update"});

    // A view too wide for a texture: the transition fails, the switch still completes.
    apptest::clearPluginLog();
    view->resize(2000, 150);
    // Takes no target: from surface 2 it goes back to 1. The failing transition must cost neither
    // the single update nor the view's visibility.
    view->switchContent();
    EXPECT_EQ(manager.currentSurface(), 1);
    EXPECT_EQ(pluginLog(), QStringList{"a-000000000051-o1-s4-w100.so update"});
    EXPECT_TRUE(locator.plugins()[0]->getMainView()->isVisible());
}
