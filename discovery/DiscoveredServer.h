#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

namespace zelvo::discovery {

// A server found on the local network: its instance name, where it
// listens, and what its TXT entries say.
struct DiscoveredServer {
    QString name;
    QHostAddress address;
    quint16 port = 0;
    QString version; // empty when not announced
    quint16 lanePort = 0; // 0: no encrypted lane announced

    // The address as typed in the address box (IPv6 without brackets).
    QString addressText() const { return address.toString(); }
};

} // namespace zelvo::discovery
