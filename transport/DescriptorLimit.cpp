/*
 * Reads and raises RLIMIT_NOFILE through getrlimit and setrlimit, and turns a descriptor count
 * into a client count. shown() maps RLIM_INFINITY, and any value too large for qint64, to the
 * largest qint64.
 */
#include "DescriptorLimit.h"

#include <algorithm>
#include <limits>
#include <sys/resource.h>

namespace zelvo {

namespace {

qint64 shown(rlim_t limit)
{
    if (limit == RLIM_INFINITY || limit > rlim_t(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(limit);
}

} // namespace

qint64 DescriptorLimit::raiseToHard()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur == limit.rlim_max)
        return shown(limit.rlim_cur);
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // Refused (say, a hard limit above what the kernel now takes): the old
    // soft limit stays.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return shown(before);
    return shown(limit.rlim_cur);
}

qint64 DescriptorLimit::current()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    return shown(limit.rlim_cur);
}

int DescriptorLimit::clientsWithin(qint64 limit)
{
    constexpr qint64 UsualLimit = 1024;
    if (limit < 0)
        limit = UsualLimit;
    // Example: the usual 1024 gives (1024 - 64) / 4 = 240 clients. A limit of 67 or less clamps to
    // 1, and one of 4160 or more to 1024.
    return int(std::clamp<qint64>((limit - Reserve) / PerClient, 1, MaxClients));
}

} // namespace zelvo
