#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

namespace zelvo {

// The server's rule of which peers it takes on (--allow NETWORK, given any
// number of times).  With no network added every peer is allowed; with
// some, a peer must lie in one of them.
class AddressFilter {
public:
    // Adds a network: "192.168.1.0/24", "10.0.0.0/255.0.0.0", a single
    // address "10.0.0.5", or the same in IPv6 ("fd00::/8", "::1").  An
    // IPv4-mapped IPv6 network ("::ffff:10.0.0.0/104") is kept as its IPv4
    // network.  Shorthand forms such as "10.1" or "192.168" are refused,
    // since they read as other addresses than they seem to.  False, with
    // *error set, when the text is not such a network; the rule is then
    // unchanged.
    bool add(const QString &cidrOrAddress, QString *error = nullptr);

    // Whether the peer may connect.  An IPv4-mapped IPv6 peer
    // ("::ffff:192.168.1.5", as a dual-stack socket reports it) is judged as
    // its IPv4 address.
    bool allows(const QHostAddress &peer) const;

    bool isEmpty() const;

private:
    QList<QPair<QHostAddress, int>> m_networks;
};

} // namespace zelvo
