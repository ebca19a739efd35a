#include "Peer.h"

#include "ReceiveActivity.h"
#include "TransferLink.h"

namespace zelvo {

Peer::Peer(TransferLink &legacy, const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent), m_legacy(legacy), m_address(address), m_port(port)
{
}

Peer::~Peer() = default;

void Peer::attachLane(TransferLink &lane, const QByteArray &key, std::unique_ptr<ReceiveActivity> receiver)
{
    m_lane = &lane;
    m_key = key;
    m_laneIn = Incoming{std::move(receiver), 0};
}

Peer::Incoming Peer::detachLane()
{
    m_lane = nullptr;
    m_pairingCode.clear();
    return std::exchange(m_laneIn, Incoming{});
}

Peer::Incoming *Peer::incoming(const TransferLink *link)
{
    if (link == &m_legacy)
        return &m_legacyIn;
    if (link && link == m_lane)
        return &m_laneIn;
    return nullptr;
}

Peer::Wire Peer::wireFor(bool legacyRunGoing) const
{
    return m_lane && m_approval == Approval::Approved && !legacyRunGoing ? Wire::Lane : Wire::Legacy;
}

void Peer::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_lane)
        m_lane->abort();
    m_legacy.abort();
    Q_EMIT closed();
}

} // namespace zelvo
