/*
 * Each tick of a precise repeating timer calls sample(), which keeps the largest monotonic time
 * between consecutive samples; start() resets both values, so the first gap counts from start()
 * itself.
 */
#include "LoopGapMeter.h"

#include "MonotonicClock.h"

namespace zelvo::bench {

LoopGapMeter::LoopGapMeter(int intervalMs, QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { sample(); });
}

void LoopGapMeter::start()
{
    m_last = MonotonicClock::micros();
    m_maxGap = 0;
    m_timer.start();
}

void LoopGapMeter::stop()
{
    if (!m_timer.isActive())
        return;
    sample();
    m_timer.stop();
}

void LoopGapMeter::sample()
{
    const qint64 now = MonotonicClock::micros();
    m_maxGap = qMax(m_maxGap, now - m_last);
    m_last = now;
}

} // namespace zelvo::bench
