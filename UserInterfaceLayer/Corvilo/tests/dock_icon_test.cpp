// The application icon with its frames and status pictures, and the logo's frames.
#include "windows/QXDockIconManager.h"

#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace cvl;

namespace {

// Each call paints a new pixmap, so two results differ in cacheKey() even when the colour is the
// same. The tests use this to tell which picture or icon is in place without comparing pixels.
QPixmap filled(QColor colour, int size = 16)
{
    QPixmap p(size, size);
    p.fill(colour);
    return p;
}

// Frame images that exist for the first `count` numbers only.
QXDockIconManager::ImageLookup framesUpTo(int count)
{
    // The last character of the name is the frame number. With count 2, names ending in 1 and 2
    // give a picture and one ending in 3 gives a null pixmap, which stands for a missing image. A
    // name without a final digit reads as 0 and is found.
    return [count](const QString& name) {
        const int n = name.right(1).toInt();
        return n <= count ? filled(QColor::fromHsv(n * 40, 200, 200)) : QPixmap();
    };
}

// Puts a known icon on the application before a manager is built and keeps a copy of it; copies of
// a QIcon share the cacheKey(), so "restored" can be checked by key. The destructor clears the
// window icon, which is global to the process, for the next test.
struct SavedIcon {
    QIcon icon = QIcon(filled(Qt::darkBlue, 128));
    SavedIcon() { QGuiApplication::setWindowIcon(icon); }
    ~SavedIcon() { QGuiApplication::setWindowIcon(QIcon()); }
};

}  // namespace

TEST(DockIconManager, FramesEndBeforeTheFirstMissingImage)
{
    SavedIcon saved;
    QXDockIconManager two(framesUpTo(2));
    // Frames 1 and 2 are found and 3 is not, so two frames remain.
    EXPECT_EQ(two.frames().size(), 2);
    EXPECT_TRUE(two.isAllFramesAvailable());
    two.updateDockIcon();
    two.updateDockIcon();
    EXPECT_EQ(two.curFrame(), 0);  // wrapped after the last frame

    // The icon is set again so that the second manager starts from the known one, whatever the
    // first left behind.
    QGuiApplication::setWindowIcon(saved.icon);
    QXDockIconManager one(framesUpTo(1));
    EXPECT_EQ(one.frames().size(), 1);
    // One frame is too few to count as available, while two were enough above.
    EXPECT_FALSE(one.isAllFramesAvailable());
    one.updateDockIconTitle(QStringLiteral("Disconnecting"), 0);
    // The title is drawn into a new picture, so the window icon is no longer the saved one.
    EXPECT_NE(QGuiApplication::windowIcon().cacheKey(), saved.icon.cacheKey());
    // With a single frame there is nothing to animate, and the start puts the saved icon back
    // instead.
    one.startAnimation();
    EXPECT_EQ(one.applicationIcon().cacheKey(), saved.icon.cacheKey());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), saved.icon.cacheKey());

    // The shipped frames: all eight.
    QXDockIconManager shipped;
    EXPECT_EQ(shipped.frames().size(), 8);
    // Index 5 holds frame4, so the names do not simply count up with their position.
    EXPECT_EQ(QXDockIconManager::frameNames().at(5), QStringLiteral("cvl_dock_icon_frame4"));
}

TEST(DockIconManager, BlockedKeepsTheIconButStopRestores)
{
    SavedIcon saved;
    QXDockIconManager manager(framesUpTo(8));
    manager.updateDockIcon();
    EXPECT_NE(manager.applicationIcon().cacheKey(), saved.icon.cacheKey());
    // Blocking freezes whatever is shown at that moment, here a frame and not the saved icon.
    // Neither a new title nor a start of the animation may replace it.
    manager.setBlocked(true);
    const qint64 frame = manager.applicationIcon().cacheKey();
    manager.updateDockIconTitle(QStringLiteral("Connected"), 1);
    manager.startAnimation();
    EXPECT_EQ(manager.applicationIcon().cacheKey(), frame);
    // Stopping works even while blocked: the saved icon returns and the frame index goes back to
    // 0.
    manager.stopAnimation();
    EXPECT_EQ(manager.applicationIcon().cacheKey(), saved.icon.cacheKey());
    EXPECT_EQ(manager.curFrame(), 0);
}

TEST(DockIconManager, StatusPictureWritesBelowTheCentre)
{
    const QPointF origin = QXDockIconManager::statusTextOrigin(QStringLiteral("Connected"));
    EXPECT_GT(origin.x(), 0);
    // The picture is 128 pixels high and y grows downwards, so the text has to start below y = 50.
    EXPECT_GT(origin.y(), 128 / 2.0 - 14);
    const QString wide(60, QLatin1Char('W'));
    EXPECT_LT(QXDockIconManager::statusTextOrigin(wide).x(), 0);  // starts left of the edge, cut off
    const QImage picture = QXDockIconManager::statusPicture(QIcon(filled(Qt::white, 128)), wide);
    EXPECT_EQ(picture.size(), QSize(128, 128));
    // The pixel near the upper left corner stays white, because even an overlong text is drawn
    // further down.
    EXPECT_EQ(picture.pixel(2, 2), qRgb(255, 255, 255));
}

TEST(IconViewManager, NamedFramesAreReadWhenFirstNeeded)
{
    QLabel view;
    // Records each lookup in order, which shows both when the images are read and how often.
    QStringList looked;
    QXIconViewManager manager(&view, [&looked](const QString& name) {
        looked << name;
        return name == QLatin1String("missing") ? QPixmap() : filled(name == QLatin1String("a") ? Qt::red : Qt::blue);
    });
    manager.setFrames({QStringLiteral("a"), QStringLiteral("missing"), QStringLiteral("b")}, 0);
    EXPECT_TRUE(looked.isEmpty());
    manager.displayIcon();
    // The first display looks up the whole list at once, the name without an image included.
    EXPECT_EQ(looked, (QStringList{"a", "missing", "b"}));
    EXPECT_EQ(view.pixmap().toImage().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(manager.frames(), (QStringList{"a", "b"}));  // a name without an image adds no frame
    manager.addImage(filled(Qt::green));
    EXPECT_EQ(manager.images().size(), 3);
    EXPECT_EQ(looked.size(), 3);  // each read once
}

TEST(IconViewManager, FramesAnimationAndDisabling)
{
    QLabel view;
    // The picture the label had before the manager took it over; it comes back when the animation
    // stops while no default index is set.
    const QPixmap designed = filled(Qt::gray);
    view.setPixmap(designed);
    QXIconViewManager manager(&view);
    manager.addImage(filled(Qt::red));
    manager.addImage(QPixmap());  // no image: not added
    manager.insertImage(filled(Qt::green), 1);
    manager.insertImage(filled(Qt::blue), 2);  // at the count: appended
    manager.insertImage(filled(Qt::black), 9);
    // Red is added, the null pixmap is skipped, green goes in at 1, blue at 2, and index 9 lies
    // past the end and is refused, which leaves red, green, blue.
    ASSERT_EQ(manager.images().size(), 3);
    EXPECT_EQ(manager.images().at(2).toImage().pixel(0, 0), qRgb(0, 0, 255));

    manager.setAnimates(true);
    const QTimer* timer = manager.displayIconTimer();
    // A second start keeps the running timer rather than making another one.
    manager.setAnimates(true);
    EXPECT_EQ(manager.displayIconTimer(), timer);
    EXPECT_EQ(timer->interval(), 200);
    manager.setAnimates(false);
    EXPECT_FALSE(manager.isAnimating());
    EXPECT_EQ(view.pixmap().cacheKey(), designed.cacheKey());  // default index -1
    manager.displayIcon();  // from index -1: the first frame
    EXPECT_EQ(view.pixmap().toImage().pixel(0, 0), qRgb(255, 0, 0));

    manager.setDefaultIndex(1);
    // Stopping shows the default image even when no animation was running; index 1 is green.
    manager.setAnimates(false);
    EXPECT_EQ(view.pixmap().toImage().pixel(0, 0), qRgb(0, 255, 0));

    manager.setEnabled(false);
    manager.removeObjectAtIndex(0);
    manager.addImage(filled(Qt::white));
    manager.setAnimates(true);
    EXPECT_EQ(manager.images().size(), 3);
    EXPECT_FALSE(manager.isAnimating());
    // Hiding still reaches the label while the manager is disabled.
    manager.setHidden(true);
    EXPECT_TRUE(view.isHidden());
}
