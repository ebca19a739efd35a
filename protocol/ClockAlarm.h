#pragma once

namespace zelvo {

// One call scheduled again and again through the same object: a caller that
// pauses between many small steps (the fast pump, tens of thousands of
// times per file) sets one alarm over and over instead of scheduling a new
// call each time.  The function it calls is fixed when the clock makes it.
class ClockAlarm {
public:
    virtual ~ClockAlarm() = default; // a pending call is dropped
    // Calls the function once, ms milliseconds from now, from the event
    // loop; an alarm already set is set anew.  The function may start the
    // alarm again.
    virtual void start(int ms) = 0;
    // Drops a pending call; nothing when none is set.
    virtual void stop() = 0;
};

} // namespace zelvo
