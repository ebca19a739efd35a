/*
 * Counts the bytes a session sends back and reports nothing pending, so the session sees no
 * backlog on this link.
 */
#include "FloodLink.h"

#include <QByteArray>

namespace zelvo::bench {

bool FloodLink::send(const QByteArray &bytes)
{
    sent += bytes.size();
    return true;
}

qint64 FloodLink::bytesPending() const
{
    return 0;
}

qint64 FloodLink::kernelPending() const
{
    return 0;
}

} // namespace zelvo::bench
