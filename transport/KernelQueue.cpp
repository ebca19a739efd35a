#include "KernelQueue.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace zelvo {

qint64 KernelQueue::outgoing(qintptr descriptor)
{
    if (descriptor < 0)
        return 0;
    int queued = 0;
    if (::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

} // namespace zelvo
