#include "ServerLink.h"

#include "TcpServerUnit.h"

namespace zelvo {

ServerLink::ServerLink(TcpServerUnit &unit, const QString &destination)
    : m_unit(unit)
    , m_destination(destination)
{
}

// The destination is read anew each time: it follows the client that
// connected last.
bool ServerLink::send(const QByteArray &bytes)
{
    return m_unit.send(m_destination, bytes);
}

qint64 ServerLink::bytesPending() const
{
    return m_unit.bytesPending(m_destination);
}

qint64 ServerLink::kernelPending() const
{
    return m_unit.kernelPending(m_destination);
}

} // namespace zelvo
