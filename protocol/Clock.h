#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

namespace zelvo {

class ClockAlarm;

// Schedules the pauses between messages without blocking the event loop.
class Clock {
public:
    virtual ~Clock() = default;
    // Calls fn once, ms milliseconds from now, from the event loop.
    // Returns an id for cancel().
    virtual int callAfter(int ms, std::function<void()> fn) = 0;
    virtual void cancel(int id) = 0;
    // An alarm that calls fn each time it is started and falls due, on
    // this clock's time.  It must not outlive the clock.
    virtual std::unique_ptr<ClockAlarm> makeAlarm(std::function<void()> fn) = 0;
    // Milliseconds on a monotonic scale.
    virtual qint64 nowMs() const = 0;
};

} // namespace zelvo
