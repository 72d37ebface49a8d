// Image filters with named input values, and the card-flip transition: the start picture on a
// plane that turns about its horizontal axis through 180 degrees, backing slightly away from the
// viewer and returning, with the final picture on its back. Drawn with QPainter through a
// perspective QTransform.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariant>
#include <QWidget>

#include <memory>


namespace cvl {

class QXImageFilter : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QXImageFilter() = default;

    // A new filter of the named class. Throws "Undefined image filter" for an unknown name and
    // "Unsupported filter. Wrong filter type" for a class that is no filter.
    static std::unique_ptr<QXImageFilter> filterWithName(const QString& className);

    void setValue(const QVariant& value, const QString& key) { m_properties.insert(key, value); }
    QVariant valueForKey(const QString& key) const { return m_properties.value(key); }

    // Throws "[QXImageFilter render] should be overrided by child class".
    virtual void render();

private:
    QHash<QString, QVariant> m_properties;
};

class QXPlaneRotateTransitionFilter : public QXImageFilter {
    Q_OBJECT
public:
    struct Vector {
        double x = 0, y = 0, z = 0;
    };
    struct Camera {
        Vector viewPos, viewDir, viewUp, rotPoint;
        double aperture = 0;
        int viewWidth = 0, viewHeight = 0;
        double mainZPos = 0;
    };
    struct FrameParams {
        double angle;  // degrees
        double depth;  // offset of the camera
    };

    Q_INVOKABLE QXPlaneRotateTransitionFilter() = default;
    ~QXPlaneRotateTransitionFilter() override;

    // Draws the frame of "inputTime" into outputImage() (the size of "inputImage").
    void render() override;
    const QImage& outputImage() const { return m_output; }

    // The output view: "filterOutputView", else one made offscreen in the size of "inputImage".
    QWidget* getView();
    void setupOpenGL();
    void resetCamera();
    void resetCameraWithZPos(double z);
    void reshape();
    // Throws "Fatal error. Invalid filter parameter: inputTime." without "inputTime".
    FrameParams getFrameParams() const;
    static FrameParams frameParamsAt(double t);
    // The power-of-two size a texture of an image of that size gets; throws "Invalid texture size."
    // (exception name "NSExpeption") above 1024 on a side.
    static QSize textureSizeFor(const QSizeF& imageSize);
    QImage scaleTextureImage(const QImage& image) const;
    void clear();

    const Camera& camera() const { return m_camera; }
    double shapeWidth() const { return m_shapeWidth; }

private:
    QImage inputImage(const char* key) const;
    // Screen position of a point of the plane (plane coordinates, before the turn).
    QPointF project(double x, double y, double angleDegrees) const;

    bool m_setUp = false;
    double m_shapeSize = 0;
    double m_shapeWidth = 0, m_shapeHeight = 0;
    QSizeF m_inSize;
    Camera m_camera;
    QImage m_front, m_back, m_output;
    std::unique_ptr<QWidget> m_ownView;
};

}  // namespace cvl
