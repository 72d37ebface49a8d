#include "QXCustomControls/QXGraphicActivity.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

void saveArtifact(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(CORVILO_TEST_ARTIFACTS "/controls");
    QDir().mkpath(dir);
    EXPECT_TRUE(widget.grab().save(dir + u'/' + name + QStringLiteral(".png")));
}

QList<QPointF> points(const QPainterPath& path)
{
    QList<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
    return out;
}

}  // namespace

TEST(GraphicActivityTest, SeriesKeepHalfTheWidthInValues)
{
    QXGraphicActivity g(QRect(0, 0, 200, 41));
    EXPECT_EQ(g.countTics(), 100u);
    for (int i = 0; i < 100; ++i)
        g.addGraphicActivityValue1(float(i), float(1000 + i));
    EXPECT_EQ(g.graphic1().size(), 100);
    g.addGraphicActivityValue1(100, 1100);
    ASSERT_EQ(g.graphic1().size(), 100);
    ASSERT_EQ(g.graphic2().size(), 100);
    EXPECT_EQ(g.graphic1().first(), 1.0f);
    EXPECT_EQ(g.graphic1().last(), 100.0f);
    EXPECT_EQ(g.graphic2().first(), 1001.0f);

    // Only series 1 and 2 exist.
    g.continueGraphic(3, 5);
    g.continueGraphic(0, 5);
    EXPECT_EQ(g.graphic1().last(), 100.0f);
    EXPECT_EQ(g.graphic2().last(), 1100.0f);

    // A view made without a frame takes its first width.
    QXGraphicActivity fromForm;
    fromForm.resize(50, 20);
    fromForm.continueGraphic(1, 1);
    fromForm.resize(300, 20);
    EXPECT_EQ(fromForm.countTics(), 25u);
}

TEST(GraphicActivityTest, MirroredSeriesLieOnEitherSideOfTheCentreLine)
{
    const auto layout = QXGraphicActivity::mirroredLayout(QSize(200, 41));
    EXPECT_EQ(41 - layout.centreY, 20);  // 20 from the bottom edge
    // Series 2 from 21 to 40 above the bottom, series 1 from 0 to 19.
    EXPECT_EQ(layout.series2, QRectF(0, 1, 200, 19));
    EXPECT_EQ(layout.series1, QRectF(0, 22, 200, 19));

    const QList<float> values{0, 5, 10};
    // Series 2 rises from the line: its largest value touches the top of its area.
    EXPECT_EQ(points(QXGraphicActivity::bezierPathForArray(values, layout.series2, false)),
              (QList<QPointF>{{0, 20}, {2, 10.5}, {4, 1}}));
    // Series 1 hangs from the line: its largest value touches the bottom of its area.
    EXPECT_EQ(points(QXGraphicActivity::bezierPathForArray(values, layout.series1, true)),
              (QList<QPointF>{{0, 22}, {2, 31.5}, {4, 41}}));
    for (const QPointF& p : points(QXGraphicActivity::bezierPathForArray(values, layout.series2, false)))
        EXPECT_LT(p.y(), layout.centreY);
    for (const QPointF& p : points(QXGraphicActivity::bezierPathForArray(values, layout.series1, true)))
        EXPECT_GT(p.y(), layout.centreY);

    // A series of zeros (or below) lies flat on its base line.
    EXPECT_EQ(points(QXGraphicActivity::bezierPathForArray({0, 0}, layout.series2, false)),
              (QList<QPointF>{{0, 20}, {2, 20}}));
    EXPECT_EQ(points(QXGraphicActivity::bezierPathForArray({-3, 0}, layout.series1, true)),
              (QList<QPointF>{{0, 22}, {2, 22}}));
    EXPECT_EQ(QXGraphicActivity::getMaxFrom({-3, -1}), 0.0f);
    EXPECT_TRUE(QXGraphicActivity::bezierPathForArray({}, layout.series1, true).isEmpty());
}

TEST(GraphicActivityTest, ResetLeavesTheBackground)
{
    QXGraphicActivity g(QRect(0, 0, 120, 41));
    EXPECT_EQ(g.getViewMode(), QXGraphicActivity::ModeMirrored);
    for (int i = 0; i < 60; ++i)
        g.addGraphicActivityValue1(float((i * 7) % 13), float((i * 5) % 11));
    saveArtifact(g, QStringLiteral("activity-graph-mirrored"));
    g.setViewMode(QXGraphicActivity::ModeOverlaid);
    saveArtifact(g, QStringLiteral("activity-graph-overlaid"));

    // Other modes draw only the background; so does an empty graph.
    g.setViewMode(7);
    const QImage background = g.grab().toImage();
    g.reset();
    EXPECT_TRUE(g.graphic1().isEmpty());
    EXPECT_TRUE(g.graphic2().isEmpty());
    g.setViewMode(QXGraphicActivity::ModeOverlaid);
    const QImage img = g.grab().toImage();
    EXPECT_EQ(img, background);
    EXPECT_EQ(img.pixelColor(5, 5), QColor(247, 247, 247));
    EXPECT_EQ(img.pixelColor(110, 35), QColor(247, 247, 247));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
