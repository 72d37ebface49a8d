/*
 * Decides which plug-in views stand in the area and plays the transition between two sets of them.
 * A surface is no widget of its own: each plug-in carries a property per surface, and packing a
 * surface moves the marked plug-ins' views into the area. For a transition the view takes pictures
 * of both surfaces, has the manager switch for real, and paints filter frames while the real views
 * are hidden. Manager and view point to each other without ownership.
 */
#include "QXCVLPluginsContainer.h"

#include "QXCVLPluginLocator.h"
#include "Filters/QXPlaneRotateTransitionFilter.h"

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <exception>

namespace cvl {
namespace {

const QString kYes = QStringLiteral("yes");
// A plug-in view's own size and place in the area before any scaling.
constexpr char kNaturalSize[] = "cvlNaturalSize";
// Set only by placePluginView(), so its presence also tells placed plug-in views from other
// children.
constexpr char kNaturalX[] = "cvlNaturalX";

}  // namespace

QXCVLPluginsContainerManager::QXCVLPluginsContainerManager(QXCVLPluginsContainerView* view) : m_containerView(view)
{
    if (view)
        view->setContainerManager(this);
}

QString QXCVLPluginsContainerManager::keyOf(int surface)
{
    // Any number but 1 and 2 gives an empty key, which switchToSurface() takes to mean that
    // nothing is shown yet.
    return surface == 1 ? QLatin1String(kSurface1) : surface == 2 ? QLatin1String(kSurface2) : QString();
}

void QXCVLPluginsContainerManager::dropPlugin(Plugin* plugin, int surface)
{
    // Only marks the plug-in; its view appears when the surface is packed the next time.
    if (plugin && (surface == 1 || surface == 2))
        plugin->setProperty(keyOf(surface), kYes);
}

void QXCVLPluginsContainerManager::removePlugin(Plugin* plugin, int surface)
{
    if (plugin && (surface == 1 || surface == 2))
        plugin->setProperty(keyOf(surface), QStringLiteral("no"));
}

QString QXCVLPluginsContainerManager::testChangeSurface() const
{
    // Must agree with changeSurfaceWithUpdate(): from the initial 0 both choose surface 1,
    // otherwise the transition would end on a picture of the wrong surface.
    return m_currSurface == 1 ? QLatin1String(kSurface2) : QLatin1String(kSurface1);
}

void QXCVLPluginsContainerManager::packSurfaceWithTitle(const QString& key, QWidget* view)
{
    if (!m_pluginsLocator || !view)
        return;
    // Side by side from the left edge, bottoms aligned on the area's bottom edge.
    int x = 0;
    for (Plugin* p : m_pluginsLocator->plugins()) {
        if (p->getProperty(key).toString() != kYes)
            continue;
        QWidget* main = p->getMainView();
        if (!main)
            continue;
        main->setParent(view);
        if (auto* container = qobject_cast<QXCVLPluginsContainerView*>(view)) {
            container->placePluginView(main, x);
            // Advances by the unscaled width, since placePluginView() applies the scale itself.
            // Views 200 and 150 wide get x 0 and 200; at scale 1.5 the second one stands at 300.
            x += main->property(kNaturalSize).toSize().width();
        } else {
            main->move(x, view->height() - main->height());
            x += main->width();
        }
        // setParent() hides a widget, so it has to be shown again after the move.
        main->show();
    }
}

void QXCVLPluginsContainerManager::clearContainer()
{
    if (!m_containerView)
        return;
    // The views belong to their plug-ins; they only leave the area.
    const QList<QWidget*> children = m_containerView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        w->hide();
        w->setParent(nullptr);
    }
}

void QXCVLPluginsContainerManager::updatePluginsConnectedToSurfaceWithTitle(const QString& key)
{
    if (!m_pluginsLocator)
        return;
    const QList<Plugin*> all = m_pluginsLocator->plugins();
    for (Plugin* p : all) {
        if (p->getProperty(key).toString() == kYes)
            p->update();
    }
}

void QXCVLPluginsContainerManager::switchToSurface(int surface, bool update)
{
    const QString oldKey = keyOf(m_currSurface);
    m_currSurface = surface;
    // On the first switch the old surface is 0 and its key empty, so there is nothing to clear.
    if (!oldKey.isEmpty())
        clearContainer();
    packSurfaceWithTitle(keyOf(surface), m_containerView);
    if (update)
        updatePluginsConnectedToSurfaceWithTitle(keyOf(surface));
}

void QXCVLPluginsContainerManager::changeSurfaceWithUpdate(bool update)
{
    switchToSurface(m_currSurface == 1 ? 2 : 1, update);
}

void QXCVLPluginsContainerManager::startSwitchingToSurface(int surface)
{
    if (surface != m_currSurface && m_containerView)
        m_containerView->switchContent();
}

void QXCVLPluginsContainerManager::updateSurfacePlugins()
{
    if (m_currSurface == 1 || m_currSurface == 2)
        updatePluginsConnectedToSurfaceWithTitle(keyOf(m_currSurface));
}

void QXPluginsViewAnimation::setCurrentProgress(double progress)
{
    // The base class takes the progress first, because the frame drawn next reads the animation's
    // current value.
    QXAnimation::setCurrentProgress(progress);
    // The cast is unchecked: the delegate must be a QXCVLPluginsContainerView, as switchContent()
    // sets it.
    if (auto* view = static_cast<QXCVLPluginsContainerView*>(delegate()))
        view->renderTransitionFrame();
}

QXCVLPluginsContainerView::QXCVLPluginsContainerView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QXCVLPluginsContainerView::~QXCVLPluginsContainerView() = default;

void QXCVLPluginsContainerView::scaleUnitSquareToSize(double sx, double sy)
{
    // A zero factor would stay in the product for good, as later factors only multiply it.
    if (sx <= 0 || sy <= 0)
        return;
    m_scaleX *= sx;
    m_scaleY *= sy;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->property(kNaturalX).isValid())
            placePluginView(w, w->property(kNaturalX).toInt());
}

void QXCVLPluginsContainerView::placePluginView(QWidget* view, int naturalX)
{
    // The natural size is recorded at the first placement and reused, so repeated scaling does not
    // add up rounding errors. A 200 x 100 view at naturalX 30, with scale 1.5 in an area 400 high,
    // becomes 300 x 150 at x 45, y 250.
    QSize natural = view->property(kNaturalSize).toSize();
    if (!natural.isValid()) {
        natural = view->size();
        view->setProperty(kNaturalSize, natural);
    }
    view->setProperty(kNaturalX, naturalX);
    const QSize size(int(std::lround(natural.width() * m_scaleX)), int(std::lround(natural.height() * m_scaleY)));
    // The second test covers a return to scale 1: the size then equals the natural one, but the
    // limits fixed for the earlier scale still have to be replaced.
    if (size != natural || view->size() != natural) {
        view->setMinimumSize(size);
        view->setMaximumSize(size);
    }
    view->setGeometry(int(std::lround(naturalX * m_scaleX)), height() - size.height(), size.width(), size.height());
}

void QXCVLPluginsContainerView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    switchContent();
}

void QXCVLPluginsContainerView::switchContent()
{
    // m_animation is set for the whole transition, so a click handled while it runs starts no
    // second one.
    if (!m_containerManager || m_animation || !m_containerManager->isSwitchAllowed())
        return;
    // The current picture must come first: backupFinalContent() takes views out of this area if
    // their plug-in is marked for both surfaces.
    const QImage start = backupContent();
    const QImage final = backupFinalContent();
    m_transitionFilter = std::make_unique<QXPlaneRotateTransitionFilter>();
    m_transitionFilter->setValue(start, QStringLiteral("inputImage"));
    m_transitionFilter->setValue(final, QStringLiteral("finalImage"));
    m_transitionFilter->setValue(QVariant::fromValue<QWidget*>(this), QStringLiteral("filterOutputView"));
    m_animation = std::make_unique<QXPluginsViewAnimation>(1.0);
    m_animation->setDelegate(this);
    // No update of the plug-ins yet; updateSurfacePlugins() does that at the end, when their views
    // are visible again.
    m_containerManager->changeSurfaceWithUpdate(false);
    // Child widgets are painted over their parent and would cover the frames drawn by
    // paintEvent().
    setHiddenAll(true);
    try {
        m_animation->startAnimation();
    } catch (const std::exception& e) {
        // Only the animation ends: the switch itself completes below.
        qWarning().noquote() << "Transition failed:" << e.what();
    }
    setHiddenAll(false);
    // Until this reset isAnimating() is true and paintEvent() still draws frames; the update()
    // below then clears the last one.
    m_animation.reset();
    m_transitionFilter.reset();
    update();
    m_containerManager->updateSurfacePlugins();
}

void QXCVLPluginsContainerView::renderTransitionFrame()
{
    if (!m_animation || !m_transitionFilter)
        return;
    m_transitionFilter->setValue(m_animation->currentValue(), QStringLiteral("inputTime"));
    m_transitionFilter->render();  // an error here ends the animation (switchContent)
    // repaint() draws at once, whereas update() would wait for the event loop and could merge
    // several frames.
    repaint();
}

void QXCVLPluginsContainerView::paintEvent(QPaintEvent*)
{
    if (!m_animation || !m_transitionFilter || m_transitionFilter->outputImage().isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), m_transitionFilter->outputImage());
}

QImage QXCVLPluginsContainerView::backupContent()
{
    return grab(rect()).toImage();
}

QImage QXCVLPluginsContainerView::backupFinalContent()
{
    QWidget offscreen;
    offscreen.setAttribute(Qt::WA_DontShowOnScreen);
    // The same size as the area, so that views aligned to the bottom edge land at the same height
    // in the picture.
    offscreen.resize(size());
    if (m_containerManager)
        m_containerManager->packSurfaceWithTitle(m_containerManager->testChangeSurface(), &offscreen);
    offscreen.show();
    const QImage image = offscreen.grab(offscreen.rect()).toImage();
    // The views leave the offscreen area before it goes (they belong to their plug-ins).
    for (QWidget* w : offscreen.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->setParent(nullptr);
    }
    return image;
}

void QXCVLPluginsContainerView::setHiddenAll(bool hidden)
{
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->setVisible(!hidden);
}

}  // namespace cvl
