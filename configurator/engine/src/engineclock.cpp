#include "cvl/engineclock.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace cvl {
namespace {

double& scaleSlot()
{
    static double scale = [] {
        const char* env = std::getenv("CVL_TIME_SCALE");
        const double v = env ? std::atof(env) : 0.0;
        return v > 0.0 ? v : 1.0;
    }();
    return scale;
}

}  // namespace

double EngineClock::timeScale()
{
    return scaleSlot();
}

void EngineClock::setTimeScale(double scale)
{
    scaleSlot() = scale > 0.0 ? scale : 1.0;
}

corvilo::Millis EngineClock::scaled(double milliseconds)
{
    const double real = std::max(0.0, milliseconds) * timeScale();
    return corvilo::Millis(static_cast<int64_t>(std::llround(real)));
}

void EngineClock::wait(double seconds)
{
    const double real = std::max(0.0, seconds) * 1e6 * timeScale();
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(real)));
}

double EngineClock::microseconds()
{
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(since.nsecsElapsed()) / 1000.0;
}

klTimer::klTimer(int periodMs, int mode) : m_timer(corvilo::Clock::system().createTimer()), m_period(periodMs)
{
    m_timer->setCallback([this] { fired(); });
    setMode(mode);
}

klTimer::~klTimer() = default;

void klTimer::setMode(int mode)
{
    if (mode == 0) {
        m_mode = 0;
        m_timer->stop();
        return;
    }
    if (mode == m_mode && m_timer->isActive())
        return;
    m_mode = mode == 1 ? 1 : 2;
    arm();
}

void klTimer::setPeriod(int periodMs)
{
    m_period = periodMs;
    if (m_mode != 0)
        arm();
}

void klTimer::Reset()
{
    if (m_mode != 0)
        arm();
}

void klTimer::Action()
{
    if (m_action)
        m_action();
}

void klTimer::arm()
{
    m_timer->start(EngineClock::scaled(m_period), m_mode == 2);
}

void klTimer::fired()
{
    if (m_mode == 1) {
        m_mode = 0;
        m_timer->stop();
    }
    Action();
}

}  // namespace cvl
