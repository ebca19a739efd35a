#pragma once

#include <QtGlobal>

namespace zelvo::bench {

// The process's peak resident memory, in KiB.  The peak can be set back to
// what is resident now (Linux: /proc/self/clear_refs), so a later reading
// gives the peak of what ran in between.
class PeakMemory {
public:
    // Sets the peak back to the resident size; false when the system
    // does not allow it (the peak then counts from the process's start).
    static bool reset();
    // VmHWM from /proc/self/status, else getrusage's ru_maxrss; -1 when
    // neither says.
    static qint64 peakKiB();
};

} // namespace zelvo::bench
