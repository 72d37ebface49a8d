/*
 * Runs an animation synchronously: startAnimation works out the frame count, reports progress
 * through the virtual setCurrentProgress and waits after each frame. The waiting goes through one
 * process-wide sleeper, or the real clock when that is empty.
 */
#include "QXAnimation.h"

#include <cmath>
#include <limits>
#include <thread>

namespace cvl {
namespace {

QXAnimation::Sleeper& sleeper()
{
    static QXAnimation::Sleeper s;
    return s;
}

}  // namespace

QXAnimation::QXAnimation(double seconds) : m_duration(seconds) {}

void QXAnimation::setSleeper(Sleeper s) { sleeper() = std::move(s); }

void QXAnimation::startAnimation()
{
    m_isAnimating = true;
    animateWithBlocking();
    m_isAnimating = false;
}

void QXAnimation::animateWithBlocking()
{
    const double total = m_duration * m_fps;
    unsigned frames = 0;
    // A zero, negative, infinite or NaN total gives no frames and leaves the progress untouched.
    // The upper limit matters because converting a larger double to unsigned is undefined.
    if (total > 0 && std::isfinite(total))
        frames = total >= double(std::numeric_limits<unsigned>::max()) ? std::numeric_limits<unsigned>::max()
                                                                        : unsigned(total);
    if (frames == 0)
        return;
    const double step = 1.0 / total;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_duration / total));
    for (unsigned i = 1; i <= frames; ++i) {
        const TimePoint until = std::chrono::steady_clock::now() + interval;
        // The last frame is set to exactly 1.0: 0.13 s at 20 frames a second is 2.6, so two frames
        // show about 0.38 and 1.0.
        setCurrentProgress(i == frames ? 1.0 : i * step);
        // The work done while setting the progress counts against the interval.
        if (sleeper())
            sleeper()(until);
        else
            std::this_thread::sleep_until(until);
    }
}

}  // namespace cvl
