#include "ServerLane.h"

#include <QHostAddress>
#include <QTcpServer>

#include <map>
#include <memory>

#include "AddressFilter.h"
#include "LaneIdentity.h"
#include "LaneServerBinding.h"
#include "LaneServerUnit.h"
#include "LaneTls.h"
#include "Peer.h"
#include "TransferSession.h"
#include "PairingCode.h"
#include "TcpServerUnit.h"

namespace zelvo {

ServerLane::ServerLane(TransferSession &session, SessionBinding &legacy, ServerRunOptions options, QString cutOffText,
                       QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_legacy(legacy)
    , m_options(std::move(options))
    , m_cutOffText(std::move(cutOffText))
{
}

ServerLane::~ServerLane()
{
    // The binding stops listening to the unit before the unit goes.
    delete m_binding;
    delete m_unit;
}

bool ServerLane::listen(TcpServerUnit &legacy)
{
    if (!legacy.listen())
        return false;
    if (prepare(legacy))
        listenBeside(legacy);
    return legacy.isListening();
}

bool ServerLane::prepare(const TcpServerUnit &legacy)
{
    if (!m_options.lane)
        return false;
    LaneIdentity identity;
    if (!identity.loadOrCreate(LaneIdentity::defaultFolder())) {
        m_problem = identity.errorString();
        return false;
    }
    m_own = identity.certificate();
    m_unit = new LaneServerUnit(identity.certificate(), identity.privateKey(), 0, this);
    if (!m_options.listenAddress.isEmpty())
        m_unit->setListenAddress(QHostAddress(m_options.listenAddress));
    AddressFilter allowed;
    m_options.peerFilter(allowed);
    m_unit->setAllowedPeers(allowed);
    m_unit->setClientCap(legacy.clientCap());
    m_binding = new LaneServerBinding(m_session, m_legacy, *m_unit, m_cutOffText, this);
    m_binding->setLaneOnly(m_options.laneOnly);
    connect(m_binding, &LaneServerBinding::laneTied, this,
            [this](Connection *legacyConnection, Connection *, const QSslCertificate &client) {
                const QString code = PairingCode::of(m_own, client);
                if (Peer *peer = m_session.peerOf(legacyConnection))
                    peer->setPairingCode(code);
                Q_EMIT laneTied(legacyConnection, code);
            });
    connect(m_binding, &LaneServerBinding::legacyClosed, this, &ServerLane::legacyClosed);
    return true;
}

bool ServerLane::listenBeside(TcpServerUnit &legacy)
{
    // Another program may hold the port after the one the system chose (a
    // connection going out, which the system places on the even ports that
    // follow the odd ones it offers for listening).  The legacy port is
    // chosen again then; the ports found wanting stay held meanwhile, so
    // that the system does not offer them once more, but each is let go
    // when it is the lane's turn to try it.
    constexpr int Attempts = 64;
    std::map<quint16, std::unique_ptr<QTcpServer>> wanting;
    for (int attempt = 1;; ++attempt) {
        const quint16 port = legacy.port();
        const quint16 lanePort = LaneTls::portAfter(port);
        if (lanePort == 0) {
            m_problem = tr("no port after %1 for the lane").arg(port);
        } else {
            wanting.erase(lanePort);
            m_unit->setPort(lanePort);
            if (m_unit->listen()) {
                m_problem.clear();
                return true;
            }
            m_problem = tr("cannot listen on port %1: %2").arg(lanePort).arg(m_unit->errorString());
        }
        if (legacy.requestedPort() != 0 || attempt == Attempts)
            return false;
        legacy.stopListening();
        auto held = std::make_unique<QTcpServer>();
        const QHostAddress address = legacy.listenAddress();
        if (held->listen(address.isNull() ? QHostAddress(QHostAddress::Any) : address, port))
            wanting[port] = std::move(held);
        if (!legacy.listen())
            return false;
    }
}

bool ServerLane::isListening() const
{
    return m_unit && m_unit->isListening();
}

quint16 ServerLane::port() const
{
    return m_unit ? m_unit->port() : 0;
}

QString ServerLane::pairingCode(Connection *legacy) const
{
    const Peer *const peer = m_session.peerOf(legacy);
    return peer ? peer->pairingCode() : QString();
}

} // namespace zelvo
