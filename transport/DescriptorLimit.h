#pragma once

#include <QtGlobal>

namespace zelvo {

// The process's limit of open file descriptors (RLIMIT_NOFILE).  Every
// client connection, every file being received and every folder walk holds
// one, and the usual soft limit of 1024 is far below what the hard limit
// allows.  Limits are shown as qint64; "no limit" as the largest qint64.
class DescriptorLimit {
public:
    // Raises the soft limit to the hard limit; meant for start-up.  Returns
    // the soft limit in force afterwards: the old one when it cannot be
    // raised.
    static qint64 raiseToHard();
    // The soft limit in force now; -1 when it cannot be read.
    static qint64 current();
};

} // namespace zelvo
