// The card-flip transition: frame parameters, texture sizes, what a frame shows, the filter
// factory, and the blocking animation's progress steps.
#include "windows/QXAnimation.h"
#include "core/QXCVLException.h"
#include "Filters/QXPlaneRotateTransitionFilter.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <string>
#include <vector>

using namespace cvl;

namespace {

std::pair<std::string, std::string> thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const QXNamedException& e) {
        return {e.name(), e.text()};
    }
    return {};
}

// Left half `left`, right half `right`, and a top band `top` (to see which way is up).
QImage picture(int w, int h, QColor left, QColor right, QColor top)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, left);
    p.fillRect(w / 2, 0, w - w / 2, h, right);
    p.fillRect(0, 0, w, h / 8, top);
    return img;
}

}  // namespace

TEST(PlaneRotate, FrameParameters)
{
    struct Row {
        double t, angle, depth;
    };
    for (const Row& r : {Row{0.0, 0.0, 0.0}, Row{0.1, 18.0, -0.14705882352941175}, Row{0.17, 30.6, -0.25},
                         Row{0.5, 90.0, -0.25}, Row{0.89, 160.2, -0.25}, Row{1.0, 180.0, 0.0}}) {
        SCOPED_TRACE(r.t);
        const auto p = QXPlaneRotateTransitionFilter::frameParamsAt(r.t);
        EXPECT_NEAR(p.angle, r.angle, 1e-9);
        EXPECT_NEAR(p.depth, r.depth, 1e-9);
    }
    QXPlaneRotateTransitionFilter filter;
    EXPECT_EQ(thrown([&] { filter.getFrameParams(); }).second, "Fatal error. Invalid filter parameter: inputTime.");
}

TEST(PlaneRotate, TextureSizes)
{
    EXPECT_EQ(QXPlaneRotateTransitionFilter::textureSizeFor(QSizeF(300, 100)), QSize(512, 128));
    EXPECT_EQ(QXPlaneRotateTransitionFilter::textureSizeFor(QSizeF(100, 200)), QSize(128, 256));
    EXPECT_EQ(QXPlaneRotateTransitionFilter::textureSizeFor(QSizeF(420, 150)), QSize(512, 256));
    EXPECT_EQ(QXPlaneRotateTransitionFilter::textureSizeFor(QSizeF(1024, 1024)), QSize(1024, 1024));
    const auto e = thrown([] { QXPlaneRotateTransitionFilter::textureSizeFor(QSizeF(2000, 100)); });
    EXPECT_EQ(e.first, "NSExpeption");
    EXPECT_EQ(e.second, "Invalid texture size.");
}

TEST(PlaneRotate, FramesShowFrontFlatEdgeOnThenBackUpright)
{
    QXPlaneRotateTransitionFilter filter;
    filter.setValue(picture(300, 100, Qt::red, Qt::blue, Qt::black), QStringLiteral("inputImage"));
    filter.setValue(picture(300, 100, Qt::green, Qt::yellow, Qt::white), QStringLiteral("finalImage"));

    filter.setValue(0.0, QStringLiteral("inputTime"));
    filter.render();
    QImage out = filter.outputImage();
    ASSERT_EQ(out.size(), QSize(300, 100));
    EXPECT_EQ(filter.camera().viewPos.z, -1.5);
    EXPECT_EQ(out.pixelColor(100, 60).rgb(), QColor(Qt::red).rgb());  // not mirrored
    EXPECT_EQ(out.pixelColor(200, 60).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(out.pixelColor(150, 8).rgb(), QColor(Qt::black).rgb());  // top stays on top

    filter.setValue(0.5, QStringLiteral("inputTime"));
    filter.render();
    EXPECT_EQ(qAlpha(filter.outputImage().pixel(150, 20)), 0);  // edge-on: nothing but the edge
    EXPECT_DOUBLE_EQ(filter.camera().viewPos.z, -1.75);

    filter.setValue(1.0, QStringLiteral("inputTime"));
    filter.render();
    out = filter.outputImage();
    EXPECT_EQ(out.pixelColor(100, 60).rgb(), QColor(Qt::green).rgb());
    EXPECT_EQ(out.pixelColor(200, 60).rgb(), QColor(Qt::yellow).rgb());
    EXPECT_EQ(out.pixelColor(150, 8).rgb(), QColor(Qt::white).rgb());
    // Flat again, the picture a little smaller than the view (the camera's aperture).
    EXPECT_EQ(qAlpha(out.pixel(1, 50)), 0);
}

TEST(PlaneRotate, FilterFactory)
{
    auto made = QXImageFilter::filterWithName(QStringLiteral("cvl::QXPlaneRotateTransitionFilter"));
    ASSERT_NE(dynamic_cast<QXPlaneRotateTransitionFilter*>(made.get()), nullptr);
    EXPECT_EQ(thrown([] { QXImageFilter::filterWithName(QStringLiteral("NoSuchFilter")); }).second,
              "Undefined image filter");
    EXPECT_EQ(thrown([] { QXImageFilter::filterWithName(QStringLiteral("QObject")); }).second,
              "Unsupported filter. Wrong filter type");
    QXImageFilter base;
    EXPECT_EQ(thrown([&] { base.render(); }).second, "[QXImageFilter render] should be overrided by child class");
    QXPlaneRotateTransitionFilter unconfigured;
    unconfigured.setValue(0.0, QStringLiteral("inputTime"));
    EXPECT_EQ(thrown([&] { unconfigured.render(); }).second, "Filter not configured. Value for input image does not exists");
}

namespace {

struct Recording : QXAnimation {
    using QXAnimation::QXAnimation;
    std::vector<double> seen;
    void setCurrentProgress(double p) override
    {
        QXAnimation::setCurrentProgress(p);
        seen.push_back(p);
    }
};

}  // namespace

TEST(PlaneRotate, AnimationSteps)
{
    std::vector<QXAnimation::TimePoint> waits;
    QXAnimation::setSleeper([&](QXAnimation::TimePoint until) { waits.push_back(until); });
    Recording a(1.0);
    EXPECT_EQ(a.frameRate(), 20.0);
    a.startAnimation();
    ASSERT_EQ(a.seen.size(), 20u);
    EXPECT_DOUBLE_EQ(a.seen.front(), 0.05);
    EXPECT_DOUBLE_EQ(a.seen[9], 0.5);
    EXPECT_EQ(a.seen.back(), 1.0);
    EXPECT_FALSE(a.isAnimating());
    EXPECT_EQ(waits.size(), 20u);

    Recording none(1.0);
    none.setFrameRate(0);
    none.startAnimation();
    EXPECT_TRUE(none.seen.empty());
    Recording negative(-1.0);
    negative.startAnimation();
    EXPECT_TRUE(negative.seen.empty());
    QXAnimation::setSleeper(nullptr);
}
