#pragma once

#include <QtGlobal>

namespace zelvo::bench {

// Resident memory figures of the running process, from /proc/self/status.
class ProcessMemory {
public:
    // Peak resident set size (VmHWM) in KiB; -1 when the system does not say.
    static qint64 peakResidentKiB();
    // Sets the peak back to what is resident now (/proc/self/clear_refs),
    // so a later reading gives the peak of what ran in between; false when
    // the system does not allow it.
    static bool resetPeak();
};

} // namespace zelvo::bench
