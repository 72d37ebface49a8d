// The dock icon (window and tray icon) and the logo's frames. Nothing animates them yet.
#pragma once

#include <QStringList>

class QLabel;

namespace cvl {

class QXDockIconManager {
public:
    virtual ~QXDockIconManager() = default;
    virtual void stopAnimation() {}
    virtual void setBlocked(bool blocked) { m_blocked = blocked; }
    bool isBlocked() const { return m_blocked; }

private:
    bool m_blocked = false;
};

// Holds the logo view's frames.
class QXIconViewManager {
public:
    explicit QXIconViewManager(QLabel* view) : m_view(view) {}
    virtual ~QXIconViewManager() = default;
    void setFrames(const QStringList& imageNames, int restingFrame)
    {
        m_frames = imageNames;
        m_resting = restingFrame;
    }
    const QStringList& frames() const { return m_frames; }
    int restingFrame() const { return m_resting; }
    QLabel* view() const { return m_view; }

private:
    QLabel* m_view;
    QStringList m_frames;
    int m_resting = 0;
};

}  // namespace cvl
