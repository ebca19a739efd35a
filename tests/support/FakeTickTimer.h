#pragma once

#include "TickTimer.h"
#include "VirtualClock.h"

namespace zelvo::test {

// A timer unit that ticks in virtual time: the same interval changes
// nothing, a different one restarts it from now, 0 stops it.
class FakeTickTimer : public TickTimer {
public:
    explicit FakeTickTimer(VirtualClock &clock) : m_clock(clock) {}
    ~FakeTickTimer() override { stop(); }

    void setInterval(int ms) override
    {
        if (ms == m_interval)
            return;
        stop();
        m_interval = ms > 0 ? ms : 0;
        if (m_interval > 0)
            schedule();
    }
    int interval() const override { return m_interval; }
    int ticks() const { return m_ticks; }

private:
    void stop()
    {
        if (m_pending)
            m_clock.cancel(m_pending);
        m_pending = 0;
    }

    void schedule()
    {
        m_pending = m_clock.callAfter(m_interval, [this]() {
            m_pending = 0;
            // The next tick is due one interval on; the handler may change
            // the interval, which replaces it.
            schedule();
            ++m_ticks;
            fireTick();
        });
    }

    VirtualClock &m_clock;
    int m_interval = 0;
    int m_pending = 0;
    int m_ticks = 0;
};

} // namespace zelvo::test
