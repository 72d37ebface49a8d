/*
 * Finds the application's images by name and drives two users of them: the application icon,
 * mirrored to the tray, and a label that cycles through frames. Both managers put off reading
 * their images until the frames are first asked for, through a lookup that callers can replace.
 * Changes to the application icon go through one setter, which keeps the window icon, the tray
 * icon and the remembered icon in step. The label's frames are held as two parallel lists, images
 * and names, which are changed together.
 */
#include "QXDockIconManager.h"

#include "QXControls/QXDrawing.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <utility>

namespace cvl {

namespace {

// False without an application object as well as for a plain QCoreApplication; pixmaps and the
// window icon need a QGuiApplication, so callers here return early.
bool haveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QFont statusFont()
{
    QFont font;
    font.setBold(true);
    font.setPointSizeF(14.0);
    return font;
}

}  // namespace

QPixmap applicationNamedImage(const QString& name, const QString& resourcesDir)
{
    if (name.isEmpty() || !haveGui())
        return {};
    // The program's own images are read once (the logo's frames, the window and the application
    // icon share them).
    const QPixmap own = qxcontrols::builtInImage(QStringLiteral(":/Corvilo/images/") + name);
    if (!own.isNull())
        return own;
    // A name that climbs out of the folder is no image of the application.
    if (resourcesDir.isEmpty() || name.contains(u'/') || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    return qxcontrols::imageAtBase(QDir(resourcesDir).filePath(name));
}

// Without a GUI the lookup is dropped, so frames() stays empty and the saved icon null.
QXDockIconManager::QXDockIconManager(ImageLookup lookup)
{
    if (!haveGui())
        return;
    if (!lookup)
        lookup = [](const QString& name) { return applicationNamedImage(name); };
    m_mainStaticAppIcon = QGuiApplication::windowIcon();
    m_icon = m_mainStaticAppIcon;
    m_lookup = std::move(lookup);
}

const QList<QPixmap>& QXDockIconManager::frames() const
{
    if (m_lookup) {
        // Taking the lookup out of the member makes this a one-time read: later calls return the
        // same list, even when it came out empty.
        const ImageLookup lookup = std::exchange(m_lookup, nullptr);
        for (const QString& name : frameNames()) {
            const QPixmap frame = lookup(name);
            if (frame.isNull())
                break;  // the list ends before the first missing image
            m_frames.append(frame);
        }
    }
    return m_frames;
}

QXDockIconManager::~QXDockIconManager() = default;

QStringList QXDockIconManager::frameNames()
{
    QStringList names;
    // Up and back down without repeating either end, so the sequence loops smoothly: after the
    // last 2 comes 1 again.
    for (int n : {1, 2, 3, 4, 5, 4, 3, 2})
        names.append(QStringLiteral("cvl_dock_icon_frame%1").arg(n));
    return names;
}

QIcon QXDockIconManager::productIcon()
{
    return QIcon(applicationNamedImage(QStringLiteral("cvl_dock_icon_frame1")));
}

void QXDockIconManager::setApplicationIcon(const QIcon& icon)
{
    // Remembered even without a GUI or tray, because attachTray starts the tray with this icon.
    m_icon = icon;
    if (!haveGui())
        return;
    QGuiApplication::setWindowIcon(icon);
    if (m_tray)
        m_tray->setIcon(icon);
}

void QXDockIconManager::startAnimation()
{
    if (m_blocked)
        return;
    if (isAllFramesAvailable())
        stopAnimation();
    else
        setApplicationIcon(m_mainStaticAppIcon);
}

void QXDockIconManager::stopAnimation()
{
    m_updateDockIconTimer.reset();
    // The saved icon comes back and the index rewinds, so the next updateDockIcon shows the first
    // frame.
    setApplicationIcon(m_mainStaticAppIcon);
    m_curFrame = 0;
}

void QXDockIconManager::updateDockIcon()
{
    if (frames().isEmpty())
        return;
    // The index wraps at the list's end: with eight frames, 7 is followed by 0. The frames() call
    // above has already filled m_frames.
    setApplicationIcon(QIcon(m_frames.at(m_curFrame % m_frames.size())));
    m_curFrame = (m_curFrame + 1) % static_cast<int>(m_frames.size());
}

QPointF QXDockIconManager::statusTextOrigin(const QString& text)
{
    // A text 40 wide and 20 high starts at x = (128 - 40) / 2 = 44 and y = (128 - 20) / 2 + 14 =
    // 68; one 148 wide starts at x = -10.
    const QSizeF s = QFontMetricsF(statusFont()).size(Qt::TextSingleLine, text);
    // 14 points below the centre.
    return QPointF((kPictureSize - s.width()) / 2, (kPictureSize - s.height()) / 2 + 14);
}

QImage QXDockIconManager::statusPicture(const QIcon& base, const QString& text)
{
    QImage picture(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    if (!base.isNull()) {
        // Source copies the icon's pixels with their alpha; SourceOver is then restored so that
        // the text blends onto the icon.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, base.pixmap(kPictureSize, kPictureSize));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setFont(statusFont());
    painter.setPen(Qt::black);
    const QPointF origin = statusTextOrigin(text);
    const QSizeF s = QFontMetricsF(statusFont()).size(Qt::TextSingleLine, text);
    painter.drawText(QRectF(origin, s), Qt::TextSingleLine, text);
    return picture;
}

void QXDockIconManager::updateDockIconTitle(const QString& text, int /*state*/)
{
    if (m_blocked || !haveGui())
        return;
    // Drawn on the saved icon, not the one shown now, so successive texts replace each other
    // instead of piling up.
    setApplicationIcon(QIcon(QPixmap::fromImage(statusPicture(m_mainStaticAppIcon, text))));
}

bool QXDockIconManager::attachTray(std::function<QMenu*()> menu, std::function<void()> reopen)
{
    if (!haveGui() || !QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray = std::make_unique<QSystemTrayIcon>(m_icon);
    if (menu) {
        if (QMenu* m = menu()) {
            m_tray->setContextMenu(m);
            // The menu function runs again before each opening, but its result is dropped: only
            // changes to the menu set above become visible. With the tray icon as context, the
            // connection ends when the tray icon is destroyed.
            QObject::connect(m, &QMenu::aboutToShow, m_tray.get(), [menu] { menu(); });
        }
    }
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, m_tray.get(),
                     [reopen](QSystemTrayIcon::ActivationReason reason) {
                         if (reopen && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick))
                             reopen();
                     });
    m_tray->show();
    return true;
}

QXIconViewManager::QXIconViewManager(QLabel* view, ImageLookup lookup) : m_view(view), m_lookup(std::move(lookup))
{
    if (!m_lookup)
        m_lookup = [](const QString& name) { return applicationNamedImage(name); };
}

QXIconViewManager::~QXIconViewManager() = default;

void QXIconViewManager::insertNamed(const QPixmap& image, int index, const QString& name) const
{
    // An index equal to the size appends; a null image or an index outside 0 to size changes
    // neither list, which keeps images and names aligned.
    if (image.isNull() || index < 0 || index > m_images.size())
        return;
    m_images.insert(index, image);
    m_names.insert(index, name);
}

void QXIconViewManager::readFrames() const
{
    // The pending names are emptied first, so each is looked up once, whether or not it has an
    // image.
    const QStringList names = std::exchange(m_unread, {});
    for (const QString& name : names)
        insertNamed(m_lookup(name), static_cast<int>(m_images.size()), name);
}

void QXIconViewManager::addImage(const QPixmap& image)
{
    // Pending names are read first so that frames given earlier keep their place before this
    // image.
    readFrames();
    if (m_enabled)
        insertNamed(image, static_cast<int>(m_images.size()), QString());
}

void QXIconViewManager::insertImage(const QPixmap& image, int index)
{
    readFrames();
    if (m_enabled)
        insertNamed(image, index, QString());
}

void QXIconViewManager::removeObjectAtIndex(int index)
{
    readFrames();
    if (!m_enabled || index < 0 || index >= m_images.size())
        return;
    m_images.removeAt(index);
    m_names.removeAt(index);
}

void QXIconViewManager::setFrames(const QStringList& imageNames, int defaultIndex)
{
    // Names are only queued here, and not at all while disabled; the default index is set either
    // way.
    if (m_enabled)
        m_unread += imageNames;
    m_defaultIndex = defaultIndex;
}

void QXIconViewManager::displayIcon()
{
    readFrames();
    if (m_images.isEmpty())
        return;
    // A frame index of -1 (the default index when none was set) starts at the first frame.
    const int count = static_cast<int>(m_images.size());
    // An index left past the end, say after a removal, also falls back to 0. With three frames, -1
    // shows frame 0 and leaves 1; 2 shows the last and leaves 0.
    const int shown = m_curFrame >= 0 && m_curFrame < count ? m_curFrame : 0;
    if (m_view)
        m_view->setPixmap(m_images.at(shown));
    m_curFrame = (shown + 1) % count;
}

void QXIconViewManager::setAnimates(bool on)
{
    if (!m_enabled)
        return;
    readFrames();
    if (on) {
        if (!isAnimating()) {
            m_displayIconTimer = std::make_unique<QTimer>();
            // The default 5 frames a second give 200 ms. A rate of 0 or less counts as 1 (1000
            // ms), and one above 1000 would divide to 0, so it is raised to 1 ms.
            m_displayIconTimer->setInterval(std::max(1, 1000 / std::max(1, m_fps)));
            QObject::connect(m_displayIconTimer.get(), &QTimer::timeout, [this] { displayIcon(); });
            m_displayIconTimer->start();
        }
    } else {
        m_displayIconTimer.reset();
        if (m_view && m_defaultIndex >= 0 && m_defaultIndex < m_images.size())
            m_view->setPixmap(m_images.at(m_defaultIndex));
    }
    // Set on both starting and stopping, so the first tick shows the default frame. Switching on
    // while already animating keeps the timer but rewinds to that frame.
    m_curFrame = m_defaultIndex;
}

void QXIconViewManager::setHidden(bool hidden)
{
    if (m_view)
        m_view->setHidden(hidden);
}

// The view pointer clears itself when the label is destroyed; from then on the logo counts as
// hidden.
bool QXIconViewManager::isHidden() const { return m_view ? m_view->isHidden() : true; }

}  // namespace cvl
