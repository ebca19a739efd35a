#pragma once

#include <QtGlobal>

namespace zelvo::bench {

// Resident memory figures of the running process, from /proc/self/status.
class ProcessMemory {
public:
    // Peak resident set size (VmHWM) in KiB; -1 when the system does not say.
    static qint64 peakResidentKiB();
};

} // namespace zelvo::bench
