/*
 * Supplies time and timers behind the Clock and Timer interfaces, once on top of Qt and once
 * driven by hand. A started FakeTimer is filed in the clock's m_due under its due time; advance()
 * takes the entries in order, moves the monotonic time to each and fires it. Two functions convert
 * between QDateTime and seconds counted from the epoch set by kAbsoluteEpochOffset.
 */
#include "corvilo/clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace corvilo {

double toAbsoluteTime(const QDateTime& t)
{
    // Milliseconds become the fraction: 1500 ms after the Unix epoch gives 1.5 minus the offset.
    return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0 - static_cast<double>(kAbsoluteEpochOffset);
}

QDateTime fromAbsoluteTime(double seconds)
{
    const auto ms = static_cast<qint64>((seconds + static_cast<double>(kAbsoluteEpochOffset)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

namespace {

class QtTimer final : public Timer {
public:
    QtTimer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }
    void start(Millis interval, bool repeating) override
    {
        m_timer.setSingleShot(!repeating);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(static_cast<int>(std::max<int64_t>(0, interval.count())));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    Millis monotonic() const override { return Millis(m_elapsed.elapsed()); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }

private:
    QElapsedTimer m_elapsed;
};

}  // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

class FakeClock::FakeTimer final : public Timer {
public:
    explicit FakeTimer(FakeClock* clock) : m_clock(clock) {}
    ~FakeTimer() override
    {
        if (m_clock)
            m_clock->unschedule(this);
    }
    void start(Millis interval, bool repeating) override
    {
        if (!m_clock)
            return;
        // Drops the pending entry first, so a restarted timer has one entry in m_due, not two.
        m_clock->unschedule(this);
        m_interval = std::max(interval, Millis(0));
        m_repeating = repeating;
        m_active = true;
        m_clock->schedule(this, m_clock->m_mono + m_interval);
    }
    void stop() override
    {
        m_active = false;
        if (m_clock)
            m_clock->unschedule(this);
    }
    bool isActive() const override { return m_active; }

    void due()
    {
        // Filed again before fire(), so that the handler can stop or restart the timer. The least
        // step of 1 ms keeps a repeating timer of interval 0 from holding advance() in its loop
        // forever.
        if (m_repeating)
            m_clock->schedule(this, m_clock->m_mono + std::max(m_interval, Millis(1)));
        else
            m_active = false;
        fire();
    }
    void detach() { m_clock = nullptr; m_active = false; }

private:
    FakeClock* m_clock;
    Millis m_interval{0};
    bool m_repeating = false;
    bool m_active = false;
};

FakeClock::FakeClock(const QDateTime& start) : m_wallStart(start) {}

FakeClock::~FakeClock()
{
    for (auto& [key, timer] : m_due)
        timer->detach();
}

std::unique_ptr<Timer> FakeClock::createTimer()
{
    return std::make_unique<FakeTimer>(this);
}

void FakeClock::schedule(FakeTimer* t, Millis at)
{
    // The sequence number tells apart timers due at the same moment and fires them in the order
    // they were scheduled.
    m_due.emplace(std::make_pair(at, m_seq++), t);
}

void FakeClock::unschedule(FakeTimer* t)
{
    for (auto it = m_due.begin(); it != m_due.end();) {
        if (it->second == t)
            it = m_due.erase(it);
        else
            ++it;
    }
}

void FakeClock::advance(Millis by)
{
    const Millis target = m_mono + by;
    // Looks up the first entry anew each round, as a handler may change m_due. With a repeating
    // 100 ms timer started at 0, advance(250 ms) fires at 100 and 200, leaves an entry at 300 and
    // ends at 250.
    while (!m_due.empty() && m_due.begin()->first.first <= target) {
        auto it = m_due.begin();
        FakeTimer* t = it->second;
        m_mono = std::max(m_mono, it->first.first);
        m_due.erase(it);
        t->due();
    }
    m_mono = target;
}

}  // namespace corvilo
