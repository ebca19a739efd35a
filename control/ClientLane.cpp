/*
 * Builds the client's lane only when it is wanted and the installation's identity can be loaded or
 * made; otherwise it stays off, and when the identity failed m_problem holds why. The unit and
 * binding are made from that identity and folder, and the binding's signals are passed on, laneUp
 * turned into the pairing code of the own and the server certificate. start() maps each legacy
 * connect to the lane port after it, and stop, state, finish and pairingCode defer to the binding,
 * answering as off when there is none.
 */
#include "ClientLane.h"

#include "LaneClientUnit.h"
#include "LaneIdentity.h"
#include "LaneTls.h"
#include "PairingCode.h"
#include "PeerTrustStore.h"

namespace zelvo {

ClientLane::ClientLane(TransferSession &session, SessionBinding &legacy, bool wanted, const QString &cutOffText,
                       QObject *parent)
    : QObject(parent)
{
    if (!wanted)
        return;
    LaneIdentity identity;
    // On failure m_unit and m_binding stay null, so isOn() is false and problem() is not empty,
    // which ClientController::connectTo takes as a reason to connect to nothing.
    if (!identity.loadOrCreate(folder())) {
        m_problem = identity.errorString();
        return;
    }
    // Kept so pairingCode() can be worked out later, after the identity object has gone with the
    // constructor.
    m_own = identity.certificate();
    m_unit = new LaneClientUnit(identity.certificate(), identity.privateKey(), folder(), this);
    m_binding = new LaneClientBinding(session, legacy, *m_unit, folder(), cutOffText, this);
    connect(m_binding, &LaneClientBinding::laneUp, this,
            [this](Connection *, const QSslCertificate &server) { Q_EMIT laneUp(PairingCode::of(m_own, server)); });
    connect(m_binding, &LaneClientBinding::laneDown, this, &ClientLane::laneDown);
    connect(m_binding, &LaneClientBinding::identityChanged, this, &ClientLane::identityChanged);
    connect(m_binding, &LaneClientBinding::recordDamaged, this, &ClientLane::recordDamaged);
}

ClientLane::~ClientLane()
{
    // The binding lets go of the session's lane before the unit closes it.
    delete m_binding;
    delete m_unit;
}

QString ClientLane::folder()
{
    return LaneIdentity::defaultFolder();
}

int ClientLane::forget(const QString &address, QString *error)
{
    PeerTrustStore store(folder());
    const int removed = store.forget(address);
    if (removed < 0 && error)
        *error = store.errorString();
    return removed;
}

void ClientLane::start(const QString &address, quint16 legacyPort, bool announcedLaneless)
{
    if (!m_binding)
        return;
    const quint16 lanePort = LaneTls::portAfter(legacyPort);
    // With no lane port to try, the binding is stopped so no lane of an earlier connect stays
    // running.
    if (lanePort == 0) {
        m_binding->stop();
        return;
    }
    m_binding->start(address, lanePort, announcedLaneless);
}

void ClientLane::stop()
{
    if (m_binding)
        m_binding->stop();
}

LaneClientBinding::State ClientLane::state() const
{
    return m_binding ? m_binding->state() : LaneClientBinding::State::Off;
}

QString ClientLane::pairingCode() const
{
    // Only an Up lane has a server certificate to pair with.
    if (!m_binding || m_binding->state() != LaneClientBinding::State::Up)
        return {};
    return PairingCode::of(m_own, m_binding->serverCertificate());
}

bool ClientLane::finish()
{
    return m_binding && m_binding->finish();
}

} // namespace zelvo
