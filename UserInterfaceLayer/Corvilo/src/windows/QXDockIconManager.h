// The application's icon (the window icon and, where a system tray exists, the tray icon) and
// the logo's animation in the main window.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace cvl {

// One of the application's named images: its own ":/Corvilo/images/" first, then the file of
// that name (with or without an image extension) in the given folder; null when neither exists.
QPixmap applicationNamedImage(const QString& name, const QString& resourcesDir = QString());

class QXDockIconManager {
public:
    using ImageLookup = std::function<QPixmap(const QString&)>;
    static constexpr int kPictureSize = 128;

    // Keeps the application's icon as it is now and finds the frames by their names.
    explicit QXDockIconManager(ImageLookup lookup = {});
    virtual ~QXDockIconManager();

    // The eight frame names in showing order.
    static QStringList frameNames();
    // The product's image: the application's window and tray icon.
    static QIcon productIcon();
    bool isAllFramesAvailable() const { return frames().size() > 1; }
    // Read at the first use (the animation), not at start-up.
    const QList<QPixmap>& frames() const;
    int curFrame() const { return m_curFrame; }
    QIcon mainStaticAppIcon() const { return m_mainStaticAppIcon; }
    // The icon shown now.
    QIcon applicationIcon() const { return m_icon; }

    virtual void startAnimation();
    virtual void stopAnimation();
    void updateDockIcon();
    // The saved icon with the text written on it 14 points below the centre (state unused).
    void updateDockIconTitle(const QString& text, int state);
    virtual void setBlocked(bool blocked) { m_blocked = blocked; }
    bool isBlocked() const { return m_blocked; }

    // The status picture and where its text begins (left of 0 for a text wider than the picture).
    static QImage statusPicture(const QIcon& base, const QString& text);
    static QPointF statusTextOrigin(const QString& text);

    // Shows the icon in the system tray when there is one: its menu is the given one (asked
    // again before it opens), its click calls reopen. False without a tray.
    bool attachTray(std::function<QMenu*()> menu, std::function<void()> reopen);
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

private:
    void setApplicationIcon(const QIcon& icon);

    QIcon m_mainStaticAppIcon;
    QIcon m_icon;
    mutable QList<QPixmap> m_frames;
    mutable ImageLookup m_lookup;  // until the frames are read
    std::unique_ptr<QTimer> m_updateDockIconTimer;  // none unless one is created
    int m_curFrame = 0;
    bool m_blocked = false;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

// Cycles images in one image view (the application logo).
class QXIconViewManager {
public:
    using ImageLookup = std::function<QPixmap(const QString&)>;

    explicit QXIconViewManager(QLabel* view, ImageLookup lookup = {});
    virtual ~QXIconViewManager();

    void addImage(const QPixmap& image);
    void insertImage(const QPixmap& image, int index);
    void removeObjectAtIndex(int index);
    // Adds the named images and sets the index shown at rest. The images are read when the frames
    // are first needed (most windows never animate); a name without an image adds no frame.
    void setFrames(const QStringList& imageNames, int defaultIndex);
    void displayIcon();
    void setAnimates(bool on);
    bool isAnimating() const { return m_displayIconTimer && m_displayIconTimer->isActive(); }
    const QTimer* displayIconTimer() const { return m_displayIconTimer.get(); }

    void setFPS(int fps) { m_fps = fps; }
    int fps() const { return m_fps; }
    void setDefaultIndex(int index) { m_defaultIndex = index; }
    int defaultIndex() const { return m_defaultIndex; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setHidden(bool hidden);
    bool isHidden() const;

    const QList<QPixmap>& images() const
    {
        readFrames();
        return m_images;
    }
    // The names the frames were added under (empty for an image added without one).
    const QStringList& frames() const
    {
        readFrames();
        return m_names;
    }
    int curFrame() const { return m_curFrame; }
    QLabel* view() const { return m_view; }

private:
    void insertNamed(const QPixmap& image, int index, const QString& name) const;
    void readFrames() const;

    QPointer<QLabel> m_view;
    ImageLookup m_lookup;
    int m_defaultIndex = -1;
    // Frames read on first use: the images, their names, and names given but not read yet.
    mutable QList<QPixmap> m_images;
    mutable QStringList m_names;
    mutable QStringList m_unread;
    int m_fps = 5;
    std::unique_ptr<QTimer> m_displayIconTimer;
    int m_curFrame = 0;
    bool m_enabled = true;
};

}  // namespace cvl
