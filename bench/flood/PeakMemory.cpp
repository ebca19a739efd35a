/*
 * Reads and resets the process's peak resident memory, using Linux /proc files with getrusage as a
 * fallback.
 */
#include "PeakMemory.h"

#include <fstream>
#include <string>
#include <sys/resource.h>

namespace zelvo::bench {

bool PeakMemory::reset()
{
    std::ofstream refs("/proc/self/clear_refs");
    // Writing 5 to clear_refs makes the kernel set the peak resident size back to the current
    // resident size.
    refs << "5";
    refs.flush();
    return bool(refs);
}

qint64 PeakMemory::peakKiB()
{
    // Lines look like "VmHWM:\t   23456 kB".
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) != 0)
            continue;
        try {
            // The 6 characters of "VmHWM:" are skipped; stoll skips the tab and spaces and stops
            // before " kB".
            return qint64(std::stoll(line.substr(6)));
        } catch (...) {
            // A line stoll cannot parse ends the search, so getrusage answers instead.
            break;
        }
    }
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        return qint64(usage.ru_maxrss);
    return -1;
}

} // namespace zelvo::bench
