#include "QXControls/QXLevelIndicator.h"

#include "controls_test_support.h"

#include "corvilo/plist.h"
#include "testsupport/thrown.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A share folder of the test's own, with or without an edition repository.
class LevelIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("CORVILO_ROOT", QFile::encodeName(tmp.path()));
        qputenv("CORVILO_SHARE_DIR", QFile::encodeName(tmp.path()));
    }
    void TearDown() override
    {
        qunsetenv("CORVILO_SHARE_DIR");
        qunsetenv("CORVILO_ROOT");
    }

    void shipSkin(const QVariantMap& skin) const
    {
        const QVariantMap repo{{QStringLiteral("corvilo"), QVariantMap{{QStringLiteral("Skin"), skin}}}};
        ASSERT_TRUE(corvilo::plist::writeFile(tmp.path() + QStringLiteral("/corvilo_app_repository.plist"), repo));
    }

    // Draws the whole view into an image, as an exposure does.
    static QImage drawn(QXLevelIndicator& v)
    {
        QImage img(v.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        v.drawRect(p, v.rect());
        return img;
    }

    static QList<unsigned> indices(const QList<QXLevelIndicator::Bar>& bars)
    {
        QList<unsigned> out;
        for (const auto& b : bars)
            out.append(b.index);
        return out;
    }

    static int litCount(const QList<QXLevelIndicator::Bar>& bars)
    {
        return int(std::count_if(bars.begin(), bars.end(), [](const auto& b) { return b.lit; }));
    }

    QTemporaryDir tmp;
};

QList<unsigned> range(unsigned from, unsigned to)
{
    QList<unsigned> out;
    for (unsigned i = from; i <= to; ++i)
        out.append(i);
    return out;
}

}  // namespace

TEST_F(LevelIndicatorTest, BarWidthsByScaleType)
{
    QXLevelIndicator v(QRect(0, 0, 200, 30));
    ASSERT_FALSE(v.greyImage().isNull());      // the library's GIF images
    ASSERT_FALSE(v.selectedImage().isNull());  // the default, without a repository
    v.setMaxValue(20);
    v.setMinSpaceBetweenBars(5);
    v.setScaleType(QXLevelIndicator::ScaleStretch);
    // (200 - 19 * 5) / 20 = 5.25, cut to 5.
    EXPECT_EQ(v.barSize(0, QSize(200, 30)), QSize(5, 30));
    // Too narrow for the gaps: the smallest bar width.
    EXPECT_EQ(v.barSize(0, QSize(50, 30)), QSize(10, 30));

    // From the image's aspect (10 x 30): a third of the height, at least minBarWidth.
    v.setScaleType(QXLevelIndicator::ScaleAspect);
    EXPECT_EQ(v.barSize(0, QSize(200, 60)), QSize(20, 60));
    EXPECT_EQ(v.barSize(0, QSize(200, 15)), QSize(10, 15));

    // Rating: from half to full height; without stretching 0.75 H x aspect, no floor.
    v.setStyle(QXLevelIndicator::StyleRating);
    v.setMaxValue(5);
    EXPECT_EQ(v.barSize(0, QSize(200, 40)), QSize(10, 20));
    EXPECT_EQ(v.barSize(2, QSize(200, 40)), QSize(10, 30));
    EXPECT_EQ(v.barSize(4, QSize(200, 40)), QSize(10, 40));
    EXPECT_EQ(v.barSize(0, QSize(200, 12)), QSize(3, 6));
    // A single rating bar is full height.
    v.setMaxValue(1);
    EXPECT_EQ(v.barSize(0, QSize(200, 40)).height(), 40);
}

TEST_F(LevelIndicatorTest, ValueChangeRepaintsOnlyTheBarsBetween)
{
    QXLevelIndicator v(QRect(0, 0, 200, 20));
    v.setMaxValue(20);
    v.setMinSpaceBetweenBars(5);
    v.setScaleType(QXLevelIndicator::ScaleStretch);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));

    v.setValue(3);
    v.setValue(7);
    EXPECT_EQ(indices(v.lastDrawnBars()), range(3, 7));
    EXPECT_EQ(litCount(v.lastDrawnBars()), 4);  // bars 3 to 6
    v.setValue(3);
    EXPECT_EQ(indices(v.lastDrawnBars()), range(3, 7));
    EXPECT_EQ(litCount(v.lastDrawnBars()), 0);
    v.setValue(3);
    EXPECT_EQ(indices(v.lastDrawnBars()), range(0, 19));
    // Values beyond the bars are limited to the last bar.
    v.setValue(30);
    EXPECT_EQ(indices(v.lastDrawnBars()), range(3, 19));
    // Every other redraw paints every bar.
    v.repaint();
    EXPECT_EQ(indices(v.lastDrawnBars()), range(0, 19));
}

TEST_F(LevelIndicatorTest, ValueDecidesTheLitBars)
{
    QXLevelIndicator v(QRect(0, 0, 200, 20));
    v.setMaxValue(20);
    v.setMinSpaceBetweenBars(5);
    v.setScaleType(QXLevelIndicator::ScaleStretch);
    const struct {
        unsigned value;
        int lit;
    } rows[] = {{0, 0}, {1, 1}, {19, 19}, {20, 20}, {25, 20}};
    for (const auto& row : rows) {
        v.setValue(row.value);
        drawn(v);
        EXPECT_EQ(v.lastDrawnBars().size(), 20);
        EXPECT_EQ(litCount(v.lastDrawnBars()), row.lit) << row.value;
    }
    // Lit bars from the left, standing in their slots.
    v.setValue(5);
    drawn(v);
    EXPECT_TRUE(v.lastDrawnBars()[4].lit);
    EXPECT_FALSE(v.lastDrawnBars()[5].lit);
    EXPECT_EQ(v.lastDrawnBars()[1].rect, QRect(10, 0, 5, 20));
}

TEST_F(LevelIndicatorTest, RatingBarsRiseFromTheBottomEdge)
{
    QXLevelIndicator v(QRect(0, 0, 100, 40));
    v.setMaxValue(5);
    v.setStyle(QXLevelIndicator::StyleRating);
    v.setValue(5);
    const QImage img = drawn(v);
    ASSERT_EQ(v.lastDrawnBars().size(), 5);
    for (const auto& bar : v.lastDrawnBars())
        EXPECT_EQ(bar.rect.bottom(), 39) << bar.index;
    EXPECT_EQ(v.lastDrawnBars().first().rect.top(), 20);
    EXPECT_EQ(v.lastDrawnBars().last().rect.top(), 0);
    saveArtifact(v, QStringLiteral("level-indicator-rating"));
}

TEST_F(LevelIndicatorTest, WrongScaleTypeAndStyle)
{
    QXLevelIndicator v(QRect(0, 0, 100, 20));
    v.setScaleType(3);
    EXPECT_EQ(testsupport::thrownText([&] { drawn(v); }), "Incorrect scale type for level indicator");
    // A paint event reports it and survives.
    EXPECT_FALSE(v.grab().isNull());

    // Any other style paints red in place of bars.
    v.setStyle(3);
    const QImage img = drawn(v);
    EXPECT_EQ(img.pixelColor(50, 10), QColor(Qt::red));
    EXPECT_TRUE(v.lastDrawnBars().isEmpty());
}

TEST_F(LevelIndicatorTest, SkinChoosesTheLitImage)
{
    // A skin naming an image of the library.
    shipSkin({{QStringLiteral("LevelIndicator"),
               QVariantMap{{QStringLiteral("ImageName"), QStringLiteral("AquaGreyTransparent300.gif")}}}});
    EXPECT_EQ(QXLevelIndicator::selectedImageName(), QStringLiteral("AquaGreyTransparent300.gif"));
    {
        QXLevelIndicator v(QRect(0, 0, 100, 30));
        EXPECT_EQ(v.selectedImage().toImage(), v.greyImage().toImage());
    }

    // An image the library lacks: lit bars are invisible.
    shipSkin({{QStringLiteral("LevelIndicator"),
               QVariantMap{{QStringLiteral("ImageName"), QStringLiteral("Missing.gif")}}}});
    QXLevelIndicator missing(QRect(0, 0, 100, 30));
    EXPECT_TRUE(missing.selectedImage().isNull());
    missing.setMaxValue(4);
    missing.setValue(2);
    const QImage img = drawn(missing);
    EXPECT_EQ(qAlpha(img.pixel(5, 15)), 0);    // lit bar 0
    EXPECT_GT(qAlpha(img.pixel(38, 15)), 0);   // grey bar 3

    // A repository without the value: the default image.
    shipSkin({});
    EXPECT_EQ(QXLevelIndicator::selectedImageName(), QLatin1String(QXLevelIndicator::kDefaultSelectedImage));
}

TEST_F(LevelIndicatorTest, ScreenshotOfSignalBars)
{
    QXLevelIndicator v(QRect(0, 0, 120, 24));
    v.setMaxValue(5);
    v.setValue(3);
    saveArtifact(v, QStringLiteral("level-indicator-discrete"));
}
