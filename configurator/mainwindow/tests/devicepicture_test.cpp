// The logo canvas's picture: the kind of the identified device, drawn.
#include "mainwindow_fixture.h"

#include "cvl/devicepicture.h"

#include <QImage>
#include <QSet>

namespace cvl::testing {
namespace {

class DevicePictureTest : public MainWindowFixture {};

// The share of pixels that are drawn, and the number of colours among them.
std::pair<double, int> coverage(const QImage& image)
{
    int drawn = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 0) {
                ++drawn;
                colours.insert(pixel);
            }
        }
    return {double(drawn) / (image.width() * image.height()), int(colours.size())};
}

TEST(DeviceKind, TheNameDecidesBeforeTheFamily)
{
    const struct {
        const char* name;
        int family;
        DeviceKind kind;
    } cases[] = {
        {"HUAWEI E220 HSDPA USB MODEM", 29, DeviceKind::UsbStick},
        {"huawei e172 usb stick", 0, DeviceKind::UsbStick},
        {"Sierra Wireless AirCard 881", 17, DeviceKind::PcCard},
        {"BandLuxe C100 HSDPA ExpressCard", 0, DeviceKind::PcCard},
        {"Sierra Wireless AC850", 17, DeviceKind::PcCard},
        {"Ardeno Korvane EDGE", 10, DeviceKind::PcCard},
        {"Nokia 6230", 0, DeviceKind::Phone},
        {"Motorola V3", 4, DeviceKind::Phone},
        {"Samsung SGH-D600", 0, DeviceKind::Phone},
        {"BenQ-Siemens S68", 0, DeviceKind::Phone},
        {"Halvik TR620", 13, DeviceKind::UsbStick},
        {"", 29, DeviceKind::None},
        {"  ", 10, DeviceKind::None},
    };
    for (const auto& t : cases)
        EXPECT_EQ(deviceKindOf(QString::fromLatin1(t.name), t.family), t.kind) << t.name;
}

TEST(DevicePicture, EachKindIsADrawingOfItsOwn)
{
    QList<QImage> pictures;
    for (DeviceKind kind : {DeviceKind::None, DeviceKind::UsbStick, DeviceKind::PcCard, DeviceKind::Phone}) {
        const QImage picture = devicePicture(kind);
        ASSERT_EQ(picture.size(), QSize(70, 68));
        const auto [share, colours] = coverage(picture);
        EXPECT_GT(share, 0.08) << int(kind) << ": something is drawn";
        EXPECT_LT(share, 0.9) << int(kind) << ": on a clear ground";
        EXPECT_GT(colours, 8) << int(kind) << ": shaded, not a flat patch";
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << int(kind);
        pictures.append(picture);
    }
    EXPECT_EQ(devicePicture(DeviceKind::Phone, QSize(140, 136)).size(), QSize(140, 136));
}

TEST_F(DevicePictureTest, TheLogoCanvasShowsTheEmblemThenTheIdentifiedKind)
{
    show();
    RuntimeControl& canvas = c("CanvasMainLogo");
    EXPECT_EQ(canvas.Backdrop(), devicePicture(DeviceKind::None));
    screenshot(*window().widget(), QStringLiteral("fenster6-device-none"));
    const struct {
        const char* name;
        int family;
        DeviceKind kind;
        const char* shot;
    } cases[] = {
        {"HUAWEI E220 HSDPA USB MODEM", 29, DeviceKind::UsbStick, "fenster6-device-stick"},
        {"Sierra Wireless AirCard 881", 17, DeviceKind::PcCard, "fenster6-device-card"},
        {"Nokia 6230", 0, DeviceKind::Phone, "fenster6-device-phone"},
    };
    // In turn, as when a device is identified again.
    for (const auto& t : cases) {
        window().setDevicePicture(QString::fromLatin1(t.name), t.family);
        EXPECT_EQ(canvas.Backdrop(), devicePicture(t.kind)) << t.name;
        screenshot(*window().widget(), QString::fromLatin1(t.shot));
    }
}

TEST_F(DevicePictureTest, ADistributorsLogoStays)
{
    show();
    RuntimeControl& canvas = c("CanvasMainLogo");
    QImage logo(70, 68, QImage::Format_RGB32);
    logo.fill(Qt::red);
    canvas.setBackdrop(logo);
    window().setDevicePicture(QStringLiteral("HUAWEI E220 HSDPA USB MODEM"), 29);
    EXPECT_EQ(canvas.Backdrop(), logo);
}

}  // namespace
}  // namespace cvl::testing
