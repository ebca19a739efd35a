/*
 * Forwards send and both pending counts to the referenced TcpClientUnit, which must outlive this
 * link.
 */
#include "ClientLink.h"

#include "TcpClientUnit.h"

namespace zelvo {

ClientLink::ClientLink(TcpClientUnit &unit)
    : m_unit(unit)
{
}

bool ClientLink::send(const QByteArray &bytes)
{
    return m_unit.send(bytes);
}

qint64 ClientLink::bytesPending() const
{
    return m_unit.bytesPending();
}

qint64 ClientLink::kernelPending() const
{
    return m_unit.kernelPending();
}

} // namespace zelvo
