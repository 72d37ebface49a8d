// The drawing helpers and the window frame.
#include "QXControls/QXDrawing.h"
#include "QXControls/QXWindow.h"

#include "controls_test_support.h"

#include <testsupport/mapped.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// qInstallMessageHandler takes a plain function pointer, which can carry no captures, so the
// collected texts live in a global. A test must clear it before use.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages.append(text); }

}  // namespace

TEST(DrawingTest, RoundRectRadiusIsAtMostHalfTheShorterSide)
{
    const QRectF rect(0, 0, 20, 10);
    // The shorter side is 10, so 50 is cut to 5, while 3 is below the limit and stays.
    EXPECT_DOUBLE_EQ(qxcontrols::roundRectRadius(rect, 50), 5);
    EXPECT_DOUBLE_EQ(qxcontrols::roundRectRadius(rect, 3), 3);
    // A capsule: its short sides are half circles.
    const QPainterPath capsule = qxcontrols::bezierPathWithRoundRectInRect(rect, 50);
    EXPECT_EQ(capsule.boundingRect(), rect);
    // The left half circle has its centre at (5, 5) and radius 5. The point (0.6, 0.6) is about
    // 6.2 away and lies outside; (0.5, 5) is 4.5 away and lies inside.
    EXPECT_FALSE(capsule.contains(QPointF(0.6, 0.6)));
    EXPECT_FALSE(capsule.contains(QPointF(19.4, 9.4)));
    EXPECT_TRUE(capsule.contains(QPointF(0.5, 5)));
    EXPECT_TRUE(capsule.contains(QPointF(10, 0.5)));
}

TEST(DrawingTest, GradientPointsByAngleAndAWrongAngleOnlyWarns)
{
    const QRectF r(10, 20, 100, 30);
    struct Case {
        double angle;
        QLineF points;
    };
    // Angle 0 runs along x from 10 to 110 and angle 90 along y from 20 to 50; -90 is the same line
    // with its ends swapped. The lines touch the rectangle's left or top edge, not its middle.
    for (const Case& c : {Case{0, QLineF(10, 20, 110, 20)}, Case{90, QLineF(10, 20, 10, 50)},
                          Case{-90, QLineF(10, 50, 10, 20)}})
        EXPECT_EQ(*QXGradient::pointsFor(r, c.angle), c.points) << c.angle;

    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QXGradient gradient(Qt::red, Qt::blue);
    g_messages.clear();
    // The checks made while the handler is installed are EXPECTs on purpose: a failing ASSERT
    // would return from the test before the previous handler is put back.
    const auto previous = qInstallMessageHandler(collect);
    {
        QPainter painter(&image);
        EXPECT_FALSE(gradient.fillRect(painter, QRectF(0, 0, 40, 40), 45));
        EXPECT_FALSE(gradient.fillPath(painter, qxcontrols::bezierPathWithRoundRectInRect(QRectF(0, 0, 40, 40), 4), 45));
    }
    qInstallMessageHandler(previous);
    // The exact list shows one warning for each refused call and no other message in between.
    EXPECT_EQ(g_messages, QStringList({QStringLiteral("Warning! Wrong angle"), QStringLiteral("Warning! Wrong angle")}));
    // Steps of 13 sample 0, 13, 26 and 39, so the four corners of the 40 x 40 image are among the
    // 16 points.
    for (int y = 0; y < 40; y += 13)
        for (int x = 0; x < 40; x += 13)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));

    QPainter painter(&image);
    EXPECT_TRUE(gradient.fillRect(painter, QRectF(0, 0, 40, 40), 90));
    // This painter lives until the end of the test, so painting is finished explicitly before the
    // pixels are read; above, the closing brace did that.
    painter.end();
    EXPECT_GT(qRed(image.pixel(20, 0)), qBlue(image.pixel(20, 0)));   // start colour at the y edge
    EXPECT_GT(qBlue(image.pixel(20, 39)), qRed(image.pixel(20, 39)));
}

TEST(DrawingTest, LibraryImageIsLoadedOnceAndMissingOnesAreNull)
{
    const QPixmap first = qxcontrols::frameworkImageNamed(QStringLiteral("HUDCloseButton"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(13, 13));  // a TIFF, found without its extension
    // Copies of a pixmap share its cacheKey and a newly loaded one gets another, so equal keys
    // show that the second call reused the first image.
    EXPECT_EQ(qxcontrols::frameworkImageNamed(QStringLiteral("HUDCloseButton")).cacheKey(), first.cacheKey());
    EXPECT_TRUE(qxcontrols::frameworkImageNamed(QStringLiteral("NoSuchImage")).isNull());
}

TEST(DrawingTest, ImageFilesAreReadByTheirSuffixOrElseByTheirContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(7, 5, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const struct {
        const char* name;
        bool write;
        QSize size;
    } cases[] = {
        {"plain.png", true, {7, 5}},
        {"misnamed.tiff", true, {7, 5}},  // PNG bytes: read by content
        {"nosuffix", true, {7, 5}},
        {"missing.png", false, {0, 0}},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.write) {
            // The format is named because save would otherwise go by the suffix: misnamed.tiff
            // would not hold PNG bytes, and nosuffix would give it nothing to choose by.
            ASSERT_TRUE(picture.save(path, "PNG"));
        }
        // A null image has the size 0 x 0, so the missing file fits into the same comparison.
        EXPECT_EQ(qxcontrols::imageFromFile(path).size(), c.size) << c.name;
    }
    EXPECT_EQ(qxcontrols::imageFromFile(QStringLiteral(":/QXControls/HUDCloseButton.tiff")).size(), QSize(13, 13));
}

// Reading a PNG loads no image plug-in (a plain QPixmap of the file loads every one installed).
TEST(DrawingTest, ReadingAPngLoadsNoImagePlugIn)
{
    // In this style the child process starts the test program afresh and runs just this test. With
    // a plain fork it would inherit plug-ins that earlier tests had loaded, and the check would
    // fail for their sake.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto readPngThenExit = [] {
        // One blue pixel, written without Qt's image writers.
        static const char png[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x60\x60\xf8\xff\x1f\x00\x03\x02\x01\xff\xe6\x77\x0b\xae\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        QFile file(path);
        // The - 1 drops the zero that ends the string literal. The length must come from sizeof,
        // since the data has zero bytes inside where strlen would stop.
        const bool written = file.open(QIODevice::WriteOnly) && file.write(png, sizeof png - 1) == sizeof png - 1;
        file.close();
        const bool read = written && qxcontrols::imageFromFile(path).size() == QSize(1, 1);
        // Asked after the read, so that a plug-in loaded by it is already mapped.
        const bool plugIn = testsupport::isMapped("/imageformats/");
        // The verdict leaves the child as its exit code: 0 needs both a 1 x 1 image and no mapped
        // plug-in.
        std::_Exit(read && !plugIn ? 0 : 1);
    };
    EXPECT_EXIT(readPngThenExit(), ::testing::ExitedWithCode(0), "");
}

TEST(WindowFrameTest, ToolbarAddsItsHeightToTheTitleBar)
{
    QXWindow window;
    window.setWindowTitle(QStringLiteral("Corvilo"));
    window.resize(300, 200);
    window.show();
    EXPECT_EQ(window.titleBarHeight(), 22);
    EXPECT_EQ(window.bottomBarHeight(), 30);
    // The content gets what the title bar leaves, 200 - 22 = 178. The 30 of the bottom bar are not
    // taken off.
    EXPECT_EQ(window.contentView()->geometry(), QRect(0, 22, 300, 178));
    EXPECT_EQ(window.contentRectForFrameRect(QRect(0, 0, 300, 200)), QRect(0, 0, 300, 178));

    auto* toolbar = new QLabel(QStringLiteral("toolbar"));
    toolbar->setFixedHeight(34);
    window.setToolbar(toolbar);
    EXPECT_EQ(window.titleBarHeight(), 22 + 34);
    EXPECT_EQ(toolbar->geometry(), QRect(0, 22, 300, 34));
    // With the toolbar the bar is 22 + 34 = 56 high, which leaves 200 - 56 = 144.
    EXPECT_EQ(window.contentView()->geometry(), QRect(0, 56, 300, 144));
    EXPECT_EQ(window.contentRectForFrameRect(QRect(0, 0, 300, 200)), QRect(0, 0, 300, 144));
    // The inverse of the line above: the 56 are added back to 144.
    EXPECT_EQ(window.frameRectForContentRect(QRect(0, 0, 300, 144)), QRect(0, 0, 300, 200));
    saveArtifact(window, QStringLiteral("qxwindow_with_toolbar"));

    toolbar->hide();
    // Hiding the toolbar is enough to give its height back; no second call of setToolbar is
    // needed.
    EXPECT_EQ(window.titleBarHeight(), 22);
    EXPECT_EQ(window.contentView()->geometry(), QRect(0, 22, 300, 178));
    window.setTitleBarHeight(30);
    EXPECT_EQ(window.contentView()->geometry().top(), 30);
}

TEST(WindowFrameTest, FrameBarsFromTopToBottom)
{
    QImage image(100, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QXFrame().drawRect(painter, QRectF(0, 0, 100, 80), 22, QString(), true, true);
    }
    // One channel is enough for grey colours. Column 50 is the middle of the image, away from the
    // rounded corners.
    const auto grey = [&](int y) { return qRed(image.pixel(50, y)); };
    EXPECT_EQ(grey(0), 222);             // top edge of the title bar
    EXPECT_EQ(grey(21), 102);            // its bottom line, grey 0.4
    EXPECT_EQ(grey(40), 224);            // the body
    // The bottom bar starts at 80 - 30 = 50.
    EXPECT_EQ(grey(50), 102);            // top line of the bottom bar
    EXPECT_EQ(grey(51), 226);            // its highlight
    EXPECT_EQ(grey(79), 65);             // the bottom line
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // a rounded corner
}
