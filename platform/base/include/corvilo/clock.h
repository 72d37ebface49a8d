// Time and timers behind one interface, so that time limits, waits and watchdogs can be
// tested without sleeping: production code takes a Clock&, tests pass a FakeClock.
#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace corvilo {

using Millis = std::chrono::milliseconds;

// Seconds since 2001-01-01 00:00:00 UTC, the epoch of stored absolute times.
constexpr int64_t kAbsoluteEpochOffset = 978307200;  // Unix time of 2001-01-01
double toAbsoluteTime(const QDateTime& t);
QDateTime fromAbsoluteTime(double seconds);

class Timer {
public:
    virtual ~Timer() = default;
    // (Re)starts the timer; the callback runs on the owner's event loop after each interval.
    virtual void start(Millis interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setCallback(std::function<void()> cb) { m_callback = std::move(cb); }

protected:
    void fire()
    {
        if (m_callback)
            m_callback();
    }

private:
    std::function<void()> m_callback;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary start.
    virtual Millis monotonic() const = 0;
    // Wall-clock time.
    virtual QDateTime now() const = 0;
    double absoluteNow() const { return toAbsoluteTime(now()); }
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // The real clock (QTimer on the calling thread's event loop).
    static Clock& system();
};

// A clock that moves only when told. Timers fire in due order during advance().
class FakeClock : public Clock {
public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;

    Millis monotonic() const override { return m_mono; }
    QDateTime now() const override { return m_wallStart.addMSecs(m_mono.count() + m_wallShift); }
    std::unique_ptr<Timer> createTimer() override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(Millis by);
    // Changes the wall clock only (a user setting the date); monotonic time is unchanged.
    void shiftWallClock(Millis by) { m_wallShift += by.count(); }
    int activeTimers() const { return static_cast<int>(m_due.size()); }

private:
    class FakeTimer;
    friend class FakeTimer;
    void schedule(FakeTimer* t, Millis at);
    void unschedule(FakeTimer* t);

    QDateTime m_wallStart;
    Millis m_mono{0};
    int64_t m_wallShift = 0;
    uint64_t m_seq = 0;
    // (due time, sequence) -> timer
    std::map<std::pair<Millis, uint64_t>, FakeTimer*> m_due;
};

}  // namespace corvilo
