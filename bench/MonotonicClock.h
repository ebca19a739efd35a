#pragma once

#include <QtGlobal>
#include <ctime>

namespace zelvo::bench {

// Microseconds on the system's monotonic clock.  Every process of a run
// reads the same clock, so a time taken in the sending process and one
// taken in the receiving process can be subtracted.
class MonotonicClock {
public:
    static qint64 micros()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000 + qint64(ts.tv_nsec) / 1000;
    }

    // Microseconds of CPU time the calling thread has used.
    static qint64 threadCpuMicros()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000 + qint64(ts.tv_nsec) / 1000;
    }
};

} // namespace zelvo::bench
