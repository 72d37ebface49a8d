// The main window's plug-in area: two surfaces of plug-in views, one shown at a time, switched at
// once or with the card-flip transition.
#pragma once

#include "windows/QXAnimation.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace qxnetworker {
class QXCVLAbstractPlugin;
}

namespace cvl {

class QXCVLPluginLocator;
class QXCVLPluginsContainerView;
class QXPlaneRotateTransitionFilter;

inline constexpr const char kSurface1[] = "pluginscontainer.Surface1";
inline constexpr const char kSurface2[] = "pluginscontainer.Surface2";

class QXCVLPluginsContainerManager {
public:
    using Plugin = qxnetworker::QXCVLAbstractPlugin;

    // Becomes the view's manager.
    explicit QXCVLPluginsContainerManager(QXCVLPluginsContainerView* view);

    void configure(QXCVLPluginLocator* locator) { m_pluginsLocator = locator; }
    // Asked before an animated switch (the application core's rule); none: always allowed.
    void setSwitchPolicy(std::function<bool()> allowed) { m_switchAllowed = std::move(allowed); }
    bool isSwitchAllowed() const { return !m_switchAllowed || m_switchAllowed(); }

    void dropPlugin(Plugin* plugin, int surface);
    void removePlugin(Plugin* plugin, int surface);

    void switchToSurface(int surface, bool update);
    void changeSurfaceWithUpdate(bool update);
    void startSwitchingToSurface(int surface);
    // The key of the surface that a switch would show.
    QString testChangeSurface() const;

    void packSurfaceWithTitle(const QString& key, QWidget* view);
    void clearContainer();
    void updatePluginsConnectedToSurfaceWithTitle(const QString& key);
    void updateSurfacePlugins();
    void animate() {}

    int currentSurface() const { return m_currSurface; }
    QXCVLPluginsContainerView* containerView() const { return m_containerView; }

private:
    static QString keyOf(int surface);

    QXCVLPluginsContainerView* m_containerView;
    QXCVLPluginLocator* m_pluginsLocator = nullptr;
    int m_currSurface = 0;
    std::function<bool()> m_switchAllowed;
};

// The switch animation: redraws its view at every progress.
class QXPluginsViewAnimation : public QXAnimation {
public:
    using QXAnimation::QXAnimation;
    void setCurrentProgress(double progress) override;
};

class QXCVLPluginsContainerView : public QWidget {
    Q_OBJECT
public:
    explicit QXCVLPluginsContainerView(QWidget* parent = nullptr);
    ~QXCVLPluginsContainerView() override;

    void setContainerManager(QXCVLPluginsContainerManager* manager) { m_containerManager = manager; }
    QXCVLPluginsContainerManager* containerManager() const { return m_containerManager; }

    // The animated switch; an error of the transition ends only the animation.
    void switchContent();
    QImage backupContent();
    QImage backupFinalContent();
    void setHiddenAll(bool hidden);
    bool isAnimating() const { return m_animation != nullptr; }
    // Scales what the area shows by (sx, sy), on top of any earlier scale: the plug-in views grow
    // with a wider window.
    void scaleUnitSquareToSize(double sx, double sy);
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    // Puts a plug-in view naturalX points from the left edge (unscaled), its bottom on the area's
    // bottom edge, at its own size times the area's scale.
    void placePluginView(QWidget* view, int naturalX);

    // One frame of the running switch: the filter draws it, the view shows it.
    void renderTransitionFrame();
    // The filter of the running switch (none between switches).
    QXPlaneRotateTransitionFilter* transitionFilter() const { return m_transitionFilter.get(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QXCVLPluginsContainerManager* m_containerManager = nullptr;
    std::unique_ptr<QXPlaneRotateTransitionFilter> m_transitionFilter;
    std::unique_ptr<QXPluginsViewAnimation> m_animation;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};

}  // namespace cvl
