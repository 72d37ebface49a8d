#include "QXPlaneRotateTransitionFilter.h"

#include "core/QXCVLException.h"

#include <QMetaType>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <QWidget>

#include <cmath>

namespace cvl {
namespace {

constexpr int kTextureSides[] = {32, 64, 128, 256, 512, 1024};
constexpr double kPi = 3.14159265358979323846;

void registerFilters()
{
    static const bool once = [] {
        qRegisterMetaType<QXImageFilter*>();
        qRegisterMetaType<QXPlaneRotateTransitionFilter*>();
        return true;
    }();
    (void)once;
}

}  // namespace

std::unique_ptr<QXImageFilter> QXImageFilter::filterWithName(const QString& className)
{
    registerFilters();
    const QMetaType type = QMetaType::fromName((className + QLatin1Char('*')).toUtf8());
    const QMetaObject* meta = type.isValid() ? type.metaObject() : nullptr;
    if (!meta)
        CVL_RAISE("NSException", "Undefined image filter");
    if (!meta->inherits(&QXImageFilter::staticMetaObject))
        CVL_RAISE("NSException", "Unsupported filter. Wrong filter type");
    QObject* made = meta->newInstance();
    if (!made)
        CVL_RAISE("NSException", "Undefined image filter");
    return std::unique_ptr<QXImageFilter>(static_cast<QXImageFilter*>(made));
}

void QXImageFilter::render()
{
    CVL_RAISE("NSException", "[QXImageFilter render] should be overrided by child class");
}

QXPlaneRotateTransitionFilter::~QXPlaneRotateTransitionFilter() { clear(); }

void QXPlaneRotateTransitionFilter::clear()
{
    m_front = QImage();
    m_back = QImage();
    m_setUp = false;
}

QImage QXPlaneRotateTransitionFilter::inputImage(const char* key) const
{
    const QVariant v = valueForKey(QLatin1String(key));
    if (v.canConvert<QImage>())
        return v.value<QImage>();
    if (v.canConvert<QPixmap>())
        return v.value<QPixmap>().toImage();
    return QImage();
}

QWidget* QXPlaneRotateTransitionFilter::getView()
{
    if (auto* view = valueForKey(QStringLiteral("filterOutputView")).value<QWidget*>())
        return view;
    const QImage input = inputImage("inputImage");
    if (input.isNull())
        CVL_RAISE("NSException", "Filter not configured. Value for input image does not exists");
    m_inSize = input.size();
    m_ownView = std::make_unique<QWidget>();
    m_ownView->setAttribute(Qt::WA_DontShowOnScreen);
    m_ownView->setGeometry(0, 0, input.width(), input.height());
    m_ownView->show();
    setValue(QVariant::fromValue<QWidget*>(m_ownView.get()), QStringLiteral("filterOffScreenWindow"));
    setValue(QVariant::fromValue<QWidget*>(m_ownView.get()), QStringLiteral("filterOutputView"));
    return m_ownView.get();
}

void QXPlaneRotateTransitionFilter::setupOpenGL()
{
    m_shapeSize = 1.0;
    const QImage input = inputImage("inputImage");
    if (input.isNull())
        CVL_RAISE("NSException", "Filter not configured. Value for input image does not exists");
    m_inSize = input.size();
    m_shapeHeight = 1.0;
    m_shapeWidth = m_inSize.width() / m_inSize.height();
    resetCamera();
    m_front = scaleTextureImage(input);
    const QImage final = inputImage("finalImage");
    m_back = final.isNull() ? QImage() : scaleTextureImage(final);
    m_setUp = true;
}

void QXPlaneRotateTransitionFilter::resetCamera()
{
    m_camera.aperture = 40.0;
    m_camera.rotPoint = {0, 0, 0};
    const double z = m_shapeWidth / -2.0;
    m_camera.viewPos = {0, 0, z};
    m_camera.mainZPos = z;
    m_camera.viewDir = {0, 0, -z};
    m_camera.viewUp = {0, 1, 0};
    m_camera.viewWidth = 0;
    m_camera.viewHeight = 0;
}

void QXPlaneRotateTransitionFilter::resetCameraWithZPos(double z)
{
    m_camera.viewPos.z = z;
    m_camera.viewDir.z = -z;
    m_camera.viewWidth = 0;
    m_camera.viewHeight = 0;
}

void QXPlaneRotateTransitionFilter::reshape()
{
    const int w = int(m_inSize.width());
    const int h = int(m_inSize.height());
    if (m_camera.viewWidth == w && m_camera.viewHeight == h)
        return;
    m_camera.viewWidth = w;
    m_camera.viewHeight = h;
}

QXPlaneRotateTransitionFilter::FrameParams QXPlaneRotateTransitionFilter::frameParamsAt(double t)
{
    double d;
    if (t < 0.17)
        d = t * -1.4705882352941175;
    else if (t <= 0.89)
        d = -0.25;
    else
        d = -((t - 0.89) * -2.272727272727273 + 0.25);
    return {180.0 * t, d};
}

QXPlaneRotateTransitionFilter::FrameParams QXPlaneRotateTransitionFilter::getFrameParams() const
{
    const QVariant t = valueForKey(QStringLiteral("inputTime"));
    bool ok = false;
    const double time = t.toDouble(&ok);
    if (!t.isValid() || !ok)
        CVL_RAISE("NSException", "Fatal error. Invalid filter parameter: inputTime.");
    return frameParamsAt(time);
}

QSize QXPlaneRotateTransitionFilter::textureSizeFor(const QSizeF& imageSize)
{
    const double aspect = imageSize.width() / imageSize.height();
    double best = 100.0;
    QSize chosen;
    for (int w : kTextureSides) {
        if (w < imageSize.width())
            continue;
        for (int h : kTextureSides) {
            if (h < imageSize.height())
                continue;
            const double diff = std::fabs(aspect - double(w) / double(h));
            if (diff < best) {
                best = diff;
                chosen = QSize(w, h);
            }
        }
    }
    if (!chosen.isValid())
        CVL_RAISE("NSExpeption", "Invalid texture size.");
    return chosen;
}

QImage QXPlaneRotateTransitionFilter::scaleTextureImage(const QImage& image) const
{
    const QSize size = textureSizeFor(image.size());
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QPointF QXPlaneRotateTransitionFilter::project(double x, double y, double angleDegrees) const
{
    // Turn about the x axis through the plane's centre.
    const double a = angleDegrees * kPi / 180.0;
    const double lx = x - m_shapeWidth / 2.0;
    const double ly = y - m_shapeHeight / 2.0;
    const double wx = lx, wy = ly * std::cos(a), wz = ly * std::sin(a);
    // The camera looks along +z with y up, so its right is -x.
    const double cx = -(wx - m_camera.viewPos.x);
    const double cy = wy - m_camera.viewPos.y;
    const double cz = wz - m_camera.viewPos.z;
    const double aspect = double(m_camera.viewWidth) / double(m_camera.viewHeight);
    const double fovy = (aspect > 1 ? m_camera.aperture : m_camera.aperture / aspect) * kPi / 180.0;
    const double f = 1.0 / std::tan(fovy / 2.0);
    const double nx = f / aspect * cx / cz;
    const double ny = f * cy / cz;
    return {(nx + 1.0) / 2.0 * m_camera.viewWidth, (1.0 - ny) / 2.0 * m_camera.viewHeight};
}

void QXPlaneRotateTransitionFilter::render()
{
    if (!m_setUp)
        setupOpenGL();
    const FrameParams p = getFrameParams();
    resetCameraWithZPos(p.depth + m_camera.mainZPos);
    reshape();

    m_output = QImage(m_camera.viewWidth, m_camera.viewHeight, QImage::Format_ARGB32_Premultiplied);
    m_output.fill(QColor(255, 255, 255, 0));

    const bool front = p.angle < 90.0;
    const QImage& texture = front ? m_front : m_back;
    if (texture.isNull())
        return;
    const double W = m_shapeWidth, H = m_shapeHeight;
    // Near plane: nothing of the plane may come closer to the camera.
    const double nearPlane = std::max(0.1, -0.2 * m_shapeSize - m_camera.viewPos.z);
    const double a = p.angle * kPi / 180.0;
    const double closest = -H / 2.0 * std::fabs(std::sin(a)) - m_camera.viewPos.z;
    if (closest < nearPlane)
        return;
    // Image corners top-left, top-right, bottom-right, bottom-left -> plane corners.
    QPolygonF quad;
    if (front)
        quad << project(W, H, p.angle) << project(0, H, p.angle) << project(0, 0, p.angle) << project(W, 0, p.angle);
    else
        quad << project(W, 0, p.angle) << project(0, 0, p.angle) << project(0, H, p.angle) << project(W, H, p.angle);
    const QRectF src(0, 0, texture.width(), texture.height());
    QTransform transform;
    QPolygonF corners;
    corners << src.topLeft() << src.topRight() << src.bottomRight() << src.bottomLeft();
    if (!QTransform::quadToQuad(corners, quad, transform))
        return;  // edge-on
    QPainter painter(&m_output);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(transform);
    painter.drawImage(src, texture);
}

}  // namespace cvl
