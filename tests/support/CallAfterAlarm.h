#pragma once

#include <functional>

#include "Clock.h"
#include "ClockAlarm.h"

namespace zelvo::test {

// An alarm made of the clock's own single calls: each start schedules one
// with callAfter, so it falls due in the clock's order exactly as a call
// scheduled at that moment would.
class CallAfterAlarm : public ClockAlarm {
public:
    CallAfterAlarm(Clock &clock, std::function<void()> fn) : m_clock(clock), m_fn(std::move(fn)) {}
    ~CallAfterAlarm() override { stop(); }

    void start(int ms) override
    {
        stop();
        m_pending = m_clock.callAfter(ms, [this] {
            m_pending = 0;
            m_fn();
        });
    }
    void stop() override
    {
        if (m_pending)
            m_clock.cancel(m_pending);
        m_pending = 0;
    }

private:
    Clock &m_clock;
    std::function<void()> m_fn;
    int m_pending = 0; // the scheduled call; 0: none
};

} // namespace zelvo::test
