// An animation that sets its progress frame by frame and blocks its caller until the last frame.
#pragma once

#include <chrono>
#include <functional>

namespace cvl {

class QXAnimation {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Waits until a point in time (tests replace it so that nothing sleeps).
    using Sleeper = std::function<void(TimePoint until)>;

    // 20 frames a second, progress 0, not animating.
    explicit QXAnimation(double seconds);
    virtual ~QXAnimation() = default;

    // Runs every frame and returns after the last one.
    void startAnimation();
    // Clears the animating flag; a running animation still runs to its end.
    void stopAnimation() { m_isAnimating = false; }

    virtual void setCurrentProgress(double progress) { m_progressValue = progress; }
    double currentProgress() const { return m_progressValue; }
    // The progress itself (no easing curve).
    double currentValue() const { return m_progressValue; }

    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    double frameRate() const { return m_fps; }
    void setFrameRate(double fps) { m_fps = fps; }
    void* delegate() const { return m_delegate; }
    void setDelegate(void* delegate) { m_delegate = delegate; }
    bool isAnimating() const { return m_isAnimating; }

    // The waiting of every animation of the process; an empty sleeper restores the real one.
    static void setSleeper(Sleeper sleeper);

private:
    void animateWithBlocking();

    double m_duration;
    double m_fps = 20.0;
    void* m_delegate = nullptr;
    double m_progressValue = 0.0;
    bool m_isAnimating = false;
};

}  // namespace cvl
