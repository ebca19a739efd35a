#include "ClientController.h"

#include <QHostAddress>

#include "ClientLane.h"
#include "RunOptions.h"
#include "SessionBinding.h"

namespace zelvo {

ClientController::ClientController(const settings::RunOptions &options, const QString &cutOffText,
                                   QObject *parent)
    : ProgramController(options, parent)
    , m_tcp(new TcpClientUnit(this))
{
    m_tcp->setObjectName(QStringLiteral("客户1"));
    if (!options.listenAddress.isEmpty())
        m_tcp->setLocalAddress(QHostAddress(options.listenAddress));
    // A file cut off by a lost connection goes out again from its start,
    // since the server has seen nothing of it on the next connection.
    m_binding = std::make_unique<SessionBinding>(session(), *m_tcp, cutOffText);
    m_lane = std::make_unique<ClientLane>(session(), *m_binding, options.lane, cutOffText);
    connect(m_tcp, &TcpClientUnit::connected, this, &ClientController::connected);
    connect(m_tcp, &TcpClientUnit::connectFailed, this, [this] {
        m_lane->stop();
        Q_EMIT connectFailed(m_tcp->failure());
    });
    connect(m_binding.get(), &SessionBinding::entering, this, &ClientController::entering);
    connect(m_binding.get(), &SessionBinding::entered, this, &ClientController::entered);
    connect(m_binding.get(), &SessionBinding::leaving, this, &ClientController::leaving);
    connect(m_binding.get(), &SessionBinding::left, this, &ClientController::left);
    connect(m_lane.get(), &ClientLane::laneUp, this, &ClientController::laneUp);
    connect(m_lane.get(), &ClientLane::laneDown, this, &ClientController::laneDown);
    connect(m_lane.get(), &ClientLane::identityChanged, this, &ClientController::onIdentityChanged);
    connect(m_lane.get(), &ClientLane::recordDamaged, this, &ClientController::onRecordDamaged);
}

ClientController::~ClientController()
{
    // No event of the unit reaches the views while the lane, the binding
    // and the session go; the unit goes last, as a child.
    m_tcp->disconnect(this);
    m_lane.reset();
    m_binding.reset();
}

int ClientController::forgetServer(const QString &address, QString *error)
{
    return ClientLane::forget(address, error);
}

void ClientController::connectTo(const QString &address, quint16 port, bool announcedLaneless)
{
    // A lane that is wanted and cannot be had is no reason to send in
    // clear text: no connect.
    if (!m_lane->problem().isEmpty())
        return;
    m_refusal = ConnectionState::NotConnected;
    m_binding->removeAll();
    m_tcp->connectToServer(address, port);
    m_lane->start(address, port, announcedLaneless);
}

ClientController::ConnectionState ClientController::connectionState() const
{
    if (m_refusal != ConnectionState::NotConnected)
        return m_refusal;
    if (m_tcp->isConnecting())
        return ConnectionState::Connecting;
    return m_tcp->isConnected() ? ConnectionState::Connected : ConnectionState::NotConnected;
}

QString ClientController::serverText() const
{
    return m_tcp->serverText();
}

ClientController::Failure ClientController::failure() const
{
    return m_tcp->failure();
}

QString ClientController::failureDetail() const
{
    return m_tcp->failureText();
}

ClientController::LaneState ClientController::laneState() const
{
    return m_lane->state();
}

QString ClientController::laneProblem() const
{
    return m_lane->problem();
}

bool ClientController::laneHoldsSends() const
{
    return m_lane->holdsSends();
}

QString ClientController::pairingCode() const
{
    return m_lane->pairingCode();
}

bool ClientController::finishLane()
{
    return m_lane->finish();
}

// Not the server recorded for this address: nothing goes to it, and the
// legacy connection is closed before anything was sent on it.
void ClientController::onIdentityChanged(const QByteArray &recorded, const QByteArray &presented)
{
    m_refusal = ConnectionState::IdentityRefused;
    m_binding->removeAll();
    m_tcp->disconnectFromServer();
    Q_EMIT identityRefused(recorded, presented);
}

void ClientController::onRecordDamaged(const QString &error)
{
    m_refusal = ConnectionState::RecordDamaged;
    m_binding->removeAll();
    m_tcp->disconnectFromServer();
    Q_EMIT recordDamaged(error);
}

} // namespace zelvo
