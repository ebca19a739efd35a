/*
 * Reads and resets the process's peak resident size through its own /proc files. A missing file or
 * field gives -1 or false instead of an error.
 */
#include "ProcessMemory.h"

#include <fstream>
#include <string>

namespace zelvo::bench {

qint64 ProcessMemory::peakResidentKiB()
{
    // Lines look like "VmHWM:\t   23456 kB".
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) != 0)
            continue;
        try {
            // std::stoll skips the spaces after the colon and stops at " kB", so the example line
            // yields 23456.
            return qint64(std::stoll(line.substr(6)));
        } catch (...) {
            return -1;
        }
    }
    return -1;
}

bool ProcessMemory::resetPeak()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}

} // namespace zelvo::bench
