/*
 * Applies the listen address to a TCP unit, only when one was given.
 */
#include "ClientOptions.h"

#include <QHostAddress>

#include "TcpClientUnit.h"

namespace zelvo {

void ClientOptions::applyTo(TcpClientUnit &unit) const
{
    if (!listenAddress.isEmpty())
        unit.setLocalAddress(QHostAddress(listenAddress));
}

} // namespace zelvo
