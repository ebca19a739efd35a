/*
 * Starts the encrypted lane beside the legacy TCP server and reports on it. start() loads or
 * creates the lane identity, builds a LaneServerUnit on the legacy port plus one with the run's
 * listen address, allowed networks and client cap, ties it to the session through a
 * LaneServerBinding, and only then listens. Any failure leaves its reason for problem reporting in
 * m_problem. The binding's laneTied is passed on with a pairing code made from this server's and
 * the client's certificates. isListening, port and pairingCode answer false, 0 or empty until
 * start has built the unit and binding.
 */
#include "ServerLane.h"

#include <QHostAddress>

#include "AddressFilter.h"
#include "LaneIdentity.h"
#include "LaneServerBinding.h"
#include "LaneServerUnit.h"
#include "PairingCode.h"
#include "TcpServerUnit.h"

namespace zelvo {

ServerLane::ServerLane(TransferSession &session, SessionBinding &legacy, ServerOptions options, QString cutOffText,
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

bool ServerLane::start(const TcpServerUnit &legacy)
{
    if (!m_options.lane)
        return false;
    // The lane takes the next port, e.g. 19730 gives 19731; 65535 has no next port in a quint16,
    // so no lane is started.
    if (legacy.port() == 65535) {
        m_problem = tr("no port after %1 for the lane").arg(legacy.port());
        return false;
    }
    LaneIdentity identity;
    if (!identity.loadOrCreate(LaneIdentity::defaultFolder())) {
        m_problem = identity.errorString();
        return false;
    }
    // Kept so that every later pairing code pairs this same certificate with the client's.
    m_own = identity.certificate();
    m_unit = new LaneServerUnit(identity.certificate(), identity.privateKey(), quint16(legacy.port() + 1), this);
    if (!m_options.listenAddress.isEmpty())
        m_unit->setListenAddress(QHostAddress(m_options.listenAddress));
    AddressFilter allowed;
    m_options.peerFilter(allowed);
    m_unit->setAllowedPeers(allowed);
    m_unit->setClientCap(legacy.clientCap());
    // Made after the unit because it holds a reference to it; the destructor deletes it first.
    m_binding = new LaneServerBinding(m_session, m_legacy, *m_unit, m_cutOffText, this);
    m_binding->setLaneOnly(m_options.laneOnly);
    connect(m_binding, &LaneServerBinding::laneTied, this,
            [this](Connection *legacyConnection, Connection *, const QSslCertificate &client) {
                Q_EMIT laneTied(legacyConnection, PairingCode::of(m_own, client));
            });
    connect(m_binding, &LaneServerBinding::legacyClosed, this, &ServerLane::legacyClosed);
    // Listening comes last, after both connections exist, so no tied lane can go unreported.
    if (!m_unit->listen()) {
        m_problem = m_unit->errorString();
        return false;
    }
    return true;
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
    if (!m_binding)
        return {};
    const QSslCertificate client = m_binding->certificateOf(legacy);
    // A null certificate means no lane is tied to that connection, so no code is shown.
    return client.isNull() ? QString() : PairingCode::of(m_own, client);
}

} // namespace zelvo
