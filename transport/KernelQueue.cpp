/*
 * Linux-only queries: SIOCOUTQ gives one socket's send queue, and /proc/sys/net/core/rmem_max
 * gives the receive-buffer ceiling. Both answer 0 on any failure.
 */
#include "KernelQueue.h"

#include <QFile>
#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace zelvo {

qint64 KernelQueue::outgoing(qintptr descriptor)
{
    if (descriptor < 0)
        return 0;
    int queued = 0;
    // A negative count is treated like a failed call.
    if (::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

qint64 KernelQueue::largestReceiveBuffer()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
    if (!limit.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 bytes = limit.readAll().trimmed().toLongLong(&ok);
    return ok ? bytes : 0;
}

} // namespace zelvo
