/*
 * Parses --allow networks into address and prefix-length pairs and matches peers against them.
 * add() refuses shorthand IPv4 and scoped IPv6 text and folds IPv4-mapped IPv6 networks into IPv4
 * ones. allows() unmaps the peer the same way, so a peer and a network are compared in the same
 * family. An empty list lets every peer through.
 */
#include "AddressFilter.h"

#include <QtEndian>

namespace zelvo {

namespace {

constexpr int MappedPrefixBits = 96; // ::ffff:0:0/96 holds the IPv4-mapped addresses

// The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d);
// the address itself otherwise.
QHostAddress unmapped(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // The ::ffff:0:0/96 prefix is bytes 0 to 9 zero and bytes 10 and 11 0xff. The last four bytes,
    // read big-endian, are the IPv4 address.
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return address;
    }
    if (bytes[10] != 0xff || bytes[11] != 0xff)
        return address;
    return QHostAddress(qFromBigEndian<quint32>(bytes.c + 12));
}

// QHostAddress also reads inet_aton's shorthand ("10.1" is 10.0.0.1,
// "192.168" a /16): an IPv4 network must be written with all four parts.
bool isWrittenInFull(const QString &addressText, const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return addressText.count(QLatin1Char('.')) == 3;
    // An IPv6 address with a scope id, such as fe80::1%eth0, is refused. Any other protocol,
    // including a null address, is not written in full.
    return address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty();
}

} // namespace

bool AddressFilter::add(const QString &cidrOrAddress, QString *error)
{
    const QString text = cidrOrAddress.trimmed();
    // The text before the first slash is checked on its own, so shorthand in front of a prefix or
    // mask is caught too.
    const QString addressText = text.section(QLatin1Char('/'), 0, 0);
    const QHostAddress address(addressText);
    // A prefix of -1 marks text that was not accepted. parseSubnet also returns -1 for a bad
    // prefix or mask.
    QPair<QHostAddress, int> network(QHostAddress(), -1);
    if (!address.isNull() && isWrittenInFull(addressText, address)) {
        if (text.contains(QLatin1Char('/')))
            network = QHostAddress::parseSubnet(text);
        else
            network = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
    }
    if (network.second < 0) {
        if (error)
            *error = QStringLiteral("无法识别的网络：") + cidrOrAddress;
        return false;
    }
    if (network.first.protocol() == QAbstractSocket::IPv6Protocol && network.second >= MappedPrefixBits) {
        const QHostAddress v4 = unmapped(network.first);
        if (v4.protocol() == QAbstractSocket::IPv4Protocol)
            network = {v4, network.second - MappedPrefixBits};
    }
    m_networks.append(network);
    return true;
}

bool AddressFilter::allows(const QHostAddress &peer) const
{
    if (m_networks.isEmpty())
        return true;
    const QHostAddress address = unmapped(peer);
    for (const auto &network : m_networks) {
        if (address.isInSubnet(network.first, network.second))
            return true;
    }
    return false;
}

bool AddressFilter::isEmpty() const
{
    return m_networks.isEmpty();
}

} // namespace zelvo
