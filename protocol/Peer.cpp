/*
 * Holds one peer's connections: the legacy link given at construction, and a lane attached with
 * its key and two sides, later handed back as parts. incoming() maps a link to its receive state,
 * and close() aborts both links once, then emits closed().
 */
#include "Peer.h"

#include "LaneLink.h"
#include "LaneReceiver.h"
#include "LaneSender.h"
#include "TransferLink.h"

namespace zelvo {

Peer::Peer(TransferLink &legacy, const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent), m_legacy(legacy), m_address(address), m_port(port)
{
}

Peer::~Peer() = default;

bool Peer::isLane(const TransferLink *link) const
{
    // m_lane is checked first, because without a lane there is no link to compare.
    return m_lane && link == &m_lane->link();
}

void Peer::attachLane(std::unique_ptr<LaneLink> lane, const QByteArray &key, std::unique_ptr<LaneReceiver> inbound,
                      std::unique_ptr<LaneSender> outbound)
{
    m_lane = std::move(lane);
    m_laneOut = std::move(outbound);
    m_key = key;
    m_laneIn = Incoming{std::move(inbound), 0};
}

Peer::Lane Peer::detachLane()
{
    // The pairing code goes with the lane, but m_key and m_approval stay as they were.
    m_pairingCode.clear();
    Lane lane;
    lane.link = std::move(m_lane);
    lane.outbound = std::move(m_laneOut);
    lane.incoming = std::exchange(m_laneIn, Incoming{});
    return lane;
}

Peer::Incoming *Peer::incoming(const TransferLink *link)
{
    if (link == &m_legacy)
        return &m_legacyIn;
    if (isLane(link))
        return &m_laneIn;
    return nullptr;
}

Peer::Wire Peer::wireFor(bool legacyRunGoing) const
{
    return m_lane && m_approval == Approval::Approved && !legacyRunGoing ? Wire::Lane : Wire::Legacy;
}

void Peer::close()
{
    // Later calls return here, so closed() is emitted only once.
    if (m_closed)
        return;
    m_closed = true;
    if (m_lane)
        m_lane->link().abort();
    m_legacy.abort();
    Q_EMIT closed();
}

} // namespace zelvo
