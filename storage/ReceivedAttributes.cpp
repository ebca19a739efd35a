/*
 * Reads the process umask once and caches it for every later call.
 */
#include "ReceivedAttributes.h"

#include <sys/stat.h>

namespace zelvo {

mode_t ReceivedAttributes::umask()
{
    static const mode_t mask = [] {
        // umask returns the old mask only by replacing it, so zero is set briefly and then
        // restored.
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

} // namespace zelvo
