#pragma once

#include <functional>

#include <QtGlobal>

namespace zelvo {

// Schedules the pauses between messages without blocking the event loop.
class Clock {
public:
    virtual ~Clock() = default;
    // Calls fn once, ms milliseconds from now, from the event loop.
    // Returns an id for cancel().
    virtual int callAfter(int ms, std::function<void()> fn) = 0;
    virtual void cancel(int id) = 0;
    // Milliseconds on a monotonic scale.
    virtual qint64 nowMs() const = 0;
};

} // namespace zelvo
