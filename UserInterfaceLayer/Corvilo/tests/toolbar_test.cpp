// The main window's toolbar variant: the window sized by the edition with its views scaled, item
// sizes from the images, the GPS item at index 3 and the SMS button's enabling.
#include "app_fixture.h"

#include "windows/QXCVLController.h"
#include "windows/QXCVLMenuManager.h"
#include "plugins/QXCVLPluginsContainer.h"

#include "QXControls/QXToolbarButton.h"
#include "corvilo/clock.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QToolBar>

using namespace cvl;

namespace {

// The tests flip this answer between calls of updateToolbar().
struct GPSMenus : apptest::RecordingMenus {
    bool gps = false;
    bool isGPS() override { return gps; }
};

class Toolbar : public apptest::AppRoot {
protected:
    // The menus and the images are in place before the controller is built, so it cannot meet
    // other ones.
    void SetUp() override
    {
        AppRoot::SetUp();
        cvl::QXCVLMenuManager::setInstance(&gpsMenus);
        QDir().mkpath(share + QStringLiteral("/MainWindow"));
        // The three pictures differ in shape: twice as wide as high, square but above 32 points,
        // and exactly 32 by 32.
        image(QStringLiteral("SMS_Open.tiff"), QSize(64, 32));
        image(QStringLiteral("Web_Open.tiff"), QSize(48, 48));
        image(QStringLiteral("GPS_Open.tiff"), QSize(32, 32));
        controller = std::make_unique<QXCVLController>(nullptr, &clock);
    }
    void image(const QString& file, QSize size)
    {
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        // A failed ASSERT leaves only this helper, but as a fatal failure during SetUp() it still
        // keeps the test body from running.
        ASSERT_TRUE(picture.save(share + QStringLiteral("/MainWindow/") + file));
    }
    // The names come in the order of the toolbar's actions, so comparing lists checks positions as
    // well as presence.
    QStringList identifiers() const
    {
        QStringList ids;
        for (QAction* a : controller->getToolbar()->actions())
            ids << a->objectName();
        return ids;
    }
    // Gives null for an unknown identifier, and the tests use the result unchecked.
    QXToolbarButton* button(const char* id) const
    {
        return controller->getToolbar()->findChild<QXToolbarButton*>(QLatin1String(id));
    }

    // The controller holds a pointer to the clock. Members are destroyed in reverse order, so it
    // has to stay declared after the clock and the menus.
    corvilo::FakeClock clock;
    GPSMenus gpsMenus;
    std::unique_ptr<QXCVLController> controller;
};

TEST_F(Toolbar, WindowTakesTheEditionSizeAndItsViewsScaleWithTheWidth)
{
    QWidget* window = controller->getMainWindow();
    // A width of 400 against the expected 440 makes the factor 1.1. The height grows only from 260
    // to 280, so the checks below also show that heights follow the width's factor.
    window->setFixedSize(400, 260);
    // A plug-in view in the plug-in area, bottom-aligned after a first one 100 points wide.
    auto* area = window->findChild<QXCVLPluginsContainerView*>();
    ASSERT_TRUE(area);
    QWidget plugin;
    plugin.setFixedSize(120, 80);
    plugin.setParent(area);
    area->placePluginView(&plugin, 100);
    // The geometries are taken before setupToolbar() moves anything. The toolbar view and the menu
    // bar are left out because they are not scaled with the rest.
    std::vector<std::pair<QWidget*, QRect>> before;
    for (QObject* child : window->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w != controller->getToolbarView() && w->objectName() != "mainMenu")
            before.push_back({w, w->geometry()});
    controller->setupToolbar();
    EXPECT_EQ(window->size(), QSize(440, 280));
    EXPECT_FLOAT_EQ(controller->resizeFactorWidth(), 1.1f);
    // The toolbar sits below the window's own menu bar, the views below the toolbar.
    const int menu = controller->getToolbar()->y();
    EXPECT_EQ(menu, controller->getMainMenu()->isNativeMenuBar() ? 0 : controller->getMainMenu()->height());
    const int top = menu + controller->getToolbar()->height();
    for (const auto& [w, r] : before) {
        const QRect now = w->geometry();
        EXPECT_EQ(now.x(), qRound(r.x() * 1.1)) << w->objectName().toStdString();
        // The old position counts from the bottom of the menu bar, the new one from the bottom of
        // the toolbar. A view 100 points below the menu bar must end up 110 points below the
        // toolbar.
        EXPECT_EQ(now.y() - top, qRound((r.y() - menu) * 1.1)) << w->objectName().toStdString();
        EXPECT_EQ(now.width(), qRound(r.width() * 1.1)) << w->objectName().toStdString();
        EXPECT_EQ(now.height(), qRound(r.height() * 1.1)) << w->objectName().toStdString();
    }
    // The plug-in area's contents scale with it; the window keeps its size.
    EXPECT_DOUBLE_EQ(area->scaleX(), 1.1f);
    // The float 1.1f widened to double is not the double 1.1, so this holds only for a scale that
    // went through a float.
    EXPECT_DOUBLE_EQ(area->scaleY(), 1.1f);
    // The offset 100 becomes 110 and the size 120 by 80 becomes 132 by 88. Bottom alignment puts
    // the top edge 88 points above the area's lower edge.
    EXPECT_EQ(plugin.geometry(), QRect(110, area->height() - 88, 132, 88));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(controller->getToolbar()->objectName(), QStringLiteral("CVL MainWindow Toolbar"));
    EXPECT_EQ(identifiers(), QXCVLController::toolbarDefaultItemIdentifiers());
    // The view lives on the test's stack, so it is taken back from the area that became its
    // parent.
    plugin.setParent(nullptr);
    window->show();
    apptest::saveArtifact(window, QStringLiteral("main_window_toolbar"));
}

TEST_F(Toolbar, ItemsKeepTheImagesAspectAtThirtyTwoPointsHigh)
{
    controller->setupToolbar();
    controller->getMainWindow()->show();
    apptest::saveArtifact(controller->getMainWindow(), QStringLiteral("main_window_toolbar_edition_size"));
    EXPECT_EQ(button("kMain_ToolbarIdentifier_SMS")->size(), QSize(64, 32));
    // The 48 by 48 picture is scaled down to 32 points high, while the SMS picture already has
    // that height and keeps its width of 64.
    EXPECT_EQ(button("kMain_ToolbarIdentifier_Web")->size(), QSize(32, 32));
    EXPECT_EQ(button("kMain_ToolbarIdentifier_Help")->size(), QSize(32, 32));  // no image file
    EXPECT_FALSE(button("kMain_ToolbarIdentifier_OEMLogo")->isEnabled());
    EXPECT_TRUE(button("kMain_ToolbarIdentifier_SMS")->isEnabled());
    controller->disableSMS();
    EXPECT_FALSE(button("kMain_ToolbarIdentifier_SMS")->isEnabled());
    controller->enableSMS();
    EXPECT_TRUE(button("kMain_ToolbarIdentifier_SMS")->isEnabled());
}

TEST_F(Toolbar, GPSItemComesAndGoesAtIndexThree)
{
    controller->setupToolbar();
    // setupToolbar() put the GPS item in while the flag was still false; the flag shows its effect
    // through updateToolbar().
    gpsMenus.gps = true;
    controller->updateToolbar();  // present already: nothing changes
    EXPECT_EQ(identifiers(), QXCVLController::toolbarDefaultItemIdentifiers());
    gpsMenus.gps = false;
    controller->updateToolbar();
    QStringList without = QXCVLController::toolbarDefaultItemIdentifiers();
    without.removeAt(3);
    EXPECT_EQ(identifiers(), without);
    // A second update with the same answer must not remove whatever item has moved up to index 3.
    controller->updateToolbar();
    EXPECT_EQ(identifiers(), without);
    gpsMenus.gps = true;
    controller->updateToolbar();
    EXPECT_EQ(identifiers(), QXCVLController::toolbarDefaultItemIdentifiers());
    // The item put back is sized from its image again, like those made by setupToolbar().
    EXPECT_EQ(button("kMain_ToolbarIdentifier_GPS")->size(), QSize(32, 32));
}

}  // namespace
