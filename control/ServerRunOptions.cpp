/*
 * Turns the server's run options into settings of a TCP server unit: the allowed networks are
 * gathered into an address filter, which applyTo() sets on the unit together with any listen
 * address.
 */
#include "ServerRunOptions.h"

#include <QHostAddress>

#include <utility>

#include "AddressFilter.h"
#include "TcpServerUnit.h"

namespace zelvo {

bool ServerRunOptions::peerFilter(AddressFilter &filter, QString *error) const
{
    bool allAdded = true;
    for (const QString &network : allowedNetworks) {
        QString problem;
        if (!filter.add(network, &problem) && std::exchange(allAdded, false) && error)
            *error = problem;
    }
    return allAdded;
}

void ServerRunOptions::applyTo(TcpServerUnit &unit) const
{
    if (!listenAddress.isEmpty())
        unit.setListenAddress(QHostAddress(listenAddress));
    AddressFilter allowed;
    peerFilter(allowed);
    unit.setAllowedPeers(allowed);
}

} // namespace zelvo
