#pragma once

#include <QStringList>

#include "RunOptions.h"

namespace zelvo {

class AddressFilter;
class TcpServerUnit;

// What the server's run takes from outside, with a window or without one:
// the run's settings (the port is the one the TCP server unit listens on,
// 0: any free port) and the networks clients may come from.
struct ServerRunOptions : settings::RunOptions {
    // Networks clients may come from ("192.168.1.0/24", "10.0.0.5"); empty:
    // every client is taken.
    QStringList allowedNetworks;
    // --lane-only: a legacy client without a lane within 3 s is closed.
    bool laneOnly = false;
    // Announce the server on the local network (DNS-SD through Avahi).
    bool announce = true;

    // Adds the allowed networks to filter; false, with *error for the first
    // text that is no network, when one is not (the others are added).
    bool peerFilter(AddressFilter &filter, QString *error = nullptr) const;
    // Listens on the local address asked for, if any, and takes clients
    // from the allowed networks only (checked with the command line).
    void applyTo(TcpServerUnit &unit) const;
};

} // namespace zelvo
