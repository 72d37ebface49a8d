// The edition's skin applied to the main window from the application repository.
#include "app_fixture.h"

#include "windows/QXCVLController.h"
#include "windows/QXCVLSkinProvider.h"
#include "core/QXCVLStrings.h"
#include "windows/QXDockIconManager.h"

#include "corvilo/clock.h"
#include "corvilo/plist.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

using namespace cvl;

namespace {

// A test writes its images and skin values into the share folder first and builds the controller
// afterwards, since the skin is already applied when the controller has been constructed. A later
// skin() call is meant for the next controller.
class Skins : public apptest::AppRoot {
protected:
    // The edition's repository with these main-window skin values.
    void skin(const QVariantMap& mainWindow)
    {
        // value() hands out copies, so each changed map has to be put back into the one around it,
        // from the inside out: MainWindow into Skin, Skin into corvilo, corvilo into the
        // repository. Leaving out one step would lose the change.
        QVariantMap repository = corvilo::plist::readFile(QStringLiteral(APP_REPOSITORY_FILE))->toMap();
        QVariantMap corvilo = repository.value("corvilo").toMap();
        QVariantMap skinMap = corvilo.value("Skin").toMap();
        // Replaces the whole MainWindow map instead of merging, so skin({}) means a main window
        // without any skin values.
        skinMap.insert("MainWindow", mainWindow);
        corvilo.insert("Skin", skinMap);
        repository.insert("corvilo", corvilo);
        ASSERT_TRUE(corvilo::plist::writeFile(share + QStringLiteral("/corvilo_app_repository.plist"), repository));
    }
    void image(const QString& name, QColor colour, QSize size = QSize(40, 20))
    {
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(colour);
        // The file format follows from the extension in the name, so callers have to include one.
        ASSERT_TRUE(picture.save(QDir(share).filePath(name)));
    }
    // An empty name leaves its key out altogether, which is a different case from naming a file
    // that does not exist.
    static QVariantMap button(const QString& connect, const QString& disconnect)
    {
        QVariantMap b{{"FontSize", 15}};
        if (!connect.isEmpty())
            b.insert("Connect", QVariantMap{{"Background", QVariantMap{{"ResourceName", connect}}}});
        if (!disconnect.isEmpty())
            b.insert("Disconnect", QVariantMap{{"Background", QVariantMap{{"ResourceName", disconnect}}}});
        return b;
    }
    // One pixel is enough because the test images are filled with a single colour. They are 40 by
    // 20 like the size asked for, so no scaling blurs the value.
    static QRgb iconColour(QPushButton* b) { return b->icon().pixmap(QSize(40, 20)).toImage().pixel(4, 4); }
    QLabel* label(QXCVLController& c, const char* name) { return c.getMainWindow()->findChild<QLabel*>(name); }

    corvilo::FakeClock clock;
};

}  // namespace

TEST_F(Skins, ConnectButtonImagesOnlyWhereTheFilesExist)
{
    image(QStringLiteral("disconnect.png"), Qt::green);
    // Covers two ways to have no image: the connect image is named but has no file, while
    // disconnect.png exists but is not named.
    skin({{"[Dis]Connect Button", button(QStringLiteral("missing.png"), QString())}});
    {
        // The block ends this controller before the skin is rewritten and the next one is built.
        QXCVLController controller(nullptr, &clock);
        QPushButton* connect = controller.getConnectButton();
        EXPECT_TRUE(connect->icon().isNull());  // as the window file made it
        EXPECT_FALSE(connect->isFlat());
        QXCVLSkinProvider::defaultProvider().updateDisconnectButton(&controller);
        EXPECT_TRUE(connect->icon().isNull());  // no disconnect image named either
    }

    image(QStringLiteral("connect.png"), Qt::red);
    skin({{"[Dis]Connect Button", button(QStringLiteral("connect.png"), QStringLiteral("disconnect.png"))}});
    QXCVLController controller(nullptr, &clock);
    QPushButton* connect = controller.getConnectButton();
    EXPECT_TRUE(connect->isFlat());
    EXPECT_TRUE(connect->font().bold());
    EXPECT_EQ(connect->font().pointSize(), 15);
    EXPECT_EQ(iconColour(connect), qRgb(255, 0, 0));
    QXCVLSkinProvider::defaultProvider().updateDisconnectButton(&controller);
    EXPECT_EQ(iconColour(connect), qRgb(0, 255, 0));
    // Switching back must bring the red image again, so the update works in both directions.
    QXCVLSkinProvider::defaultProvider().updateConnectButton(&controller);
    EXPECT_EQ(iconColour(connect), qRgb(255, 0, 0));
}

TEST_F(Skins, ResourceFileNamesStayInTheResourcesFolder)
{
    image(QStringLiteral("connect.png"), Qt::red);
    QDir().mkpath(tmp.path() + QStringLiteral("/outside"));
    QImage evil(4, 4, QImage::Format_ARGB32);
    evil.fill(Qt::green);
    // The green image is really written, so the test has a file outside the share folder to point
    // at.
    ASSERT_TRUE(evil.save(tmp.path() + QStringLiteral("/outside/evil.png")));
    skin({{"[Dis]Connect Button", button(QStringLiteral("connect.png"), QStringLiteral("../outside/evil.png"))}});
    QXCVLController controller(nullptr, &clock);
    QXCVLSkinProvider::defaultProvider().updateDisconnectButton(&controller);
    // The button shows red from the start and stays red after the update; green would mean that
    // the outside file had been loaded.
    EXPECT_EQ(iconColour(controller.getConnectButton()), qRgb(255, 0, 0));
}

TEST_F(Skins, HiddenApplicationLogoWithAndWithoutTheEditionsLogo)
{
    skin({{"ApplicationLogoImageView", QVariantMap{{"Hidden", true}}}});
    {
        QXCVLController controller(nullptr, &clock);
        EXPECT_FALSE(controller.logoManager()->isEnabled());
        // isHidden() reports an explicit hide. isVisible() would be false for every child here,
        // because the window has not been shown.
        EXPECT_TRUE(label(controller, "cvlLogoImageView")->isHidden());
    }
    image(QStringLiteral("oem_logo.png"), Qt::blue);
    skin({{"ApplicationLogoImageView", QVariantMap{{"Hidden", true}}},
          {"CVLOEMLogo", QVariantMap{{"ResourceName", "oem_logo"}}}});
    QXCVLController controller(nullptr, &clock);
    controller.getMainWindow()->show();
    EXPECT_FALSE(controller.logoManager()->isEnabled());
    // The same Hidden value as above now leaves this view in place, because the edition brings its
    // own logo. The logo manager stays off in both cases.
    EXPECT_FALSE(label(controller, "cvlLogoImageView")->isHidden());
    QLabel* oem = label(controller, "cvlOEMLogoImageView");
    EXPECT_FALSE(oem->isHidden());
    EXPECT_TRUE(oem->isEnabled());
    EXPECT_TRUE(oem->hasScaledContents());
    EXPECT_EQ(oem->pixmap().toImage().pixel(1, 1), qRgb(0, 0, 255));
}

TEST_F(Skins, BackgroundTitleLogoAndButtons)
{
    image(QStringLiteral("background.png"), QColor(30, 60, 90), QSize(10, 10));
    image(QStringLiteral("title_logo.png"), Qt::yellow);
    // Resource names may come without extension: "background" finds background.png.
    skin({{"Background", QVariantMap{{"ResourceName", "background"}}},
          {"CVLTitleLogo", QVariantMap{{"ResourceName", "title_logo"}}},
          {"Title", "Corvilo Blue"},
          {"Preferences Button", QVariantMap{{"Hidden", true}}}});
    QXCVLController controller(nullptr, &clock);
    QWidget* window = controller.getMainWindow();
    const QBrush brush = window->palette().brush(QPalette::Window);
    // The 10 by 10 image has been scaled to the window, one pixel taller than the window itself.
    EXPECT_EQ(brush.texture().size(), QSize(window->width(), window->height() + 1));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvilo Blue"));
    EXPECT_FALSE(label(controller, "cvlTitleLogoImageView")->pixmap().isNull());
    // The skin key "Preferences Button" governs the change-profile button.
    EXPECT_TRUE(controller.getChangeProfileButton()->isHidden());
    window->show();
    apptest::saveArtifact(window, QStringLiteral("skinned_main_window"));

    // Without these keys: no title logo, the button with its tool tip.
    skin({});
    // Built after the skin was emptied, so it shows the unskinned state while the first controller
    // still exists.
    QXCVLController plain(nullptr, &clock);
    EXPECT_TRUE(label(plain, "cvlTitleLogoImageView")->pixmap().isNull());
    EXPECT_FALSE(plain.getChangeProfileButton()->isHidden());
    EXPECT_EQ(plain.getChangeProfileButton()->toolTip(), L("Change profile..."));
}
