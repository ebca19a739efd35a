#pragma once

#include <QTimer>

#include <functional>

#include "ClockAlarm.h"

namespace zelvo {

// The alarm of a running program: one precise single-shot QTimer on the
// calling thread's event loop, set again for every call.
class QtClockAlarm : public ClockAlarm {
public:
    explicit QtClockAlarm(std::function<void()> fn);

    void start(int ms) override;
    void stop() override;

private:
    QTimer m_timer;
    std::function<void()> m_fn;
};

} // namespace zelvo
