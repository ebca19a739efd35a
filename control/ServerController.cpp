#include "ServerController.h"

#include <QCoreApplication>
#include <QHostAddress>

#include "ServerLane.h"
#include "ServiceAnnouncer.h"
#include "SessionBinding.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"

namespace zelvo {

ServerController::ServerController(const ServerRunOptions &options, const QString &cutOffText, QObject *parent)
    : ProgramController(options, parent)
    , m_options(options)
    , m_server(new TcpServerUnit(options.port, this))
{
    m_server->setObjectName(QStringLiteral("服务器1"));
    // A client that enters gets a receive state of its own and becomes the
    // destination of the next file; a file still coming from a client that
    // left is given up; when it was the destination, the newest client
    // left takes its place.
    m_binding = std::make_unique<SessionBinding>(session(), *m_server, cutOffText);
    m_options.applyTo(*m_server);
    // The lane listens on the port after 服务器1's, under the same rules.
    m_lane = std::make_unique<ServerLane>(session(), *m_binding, m_options, cutOffText);
    connect(m_binding.get(), &SessionBinding::entering, this, &ServerController::clientEntering);
    connect(m_binding.get(), &SessionBinding::leaving, this, &ServerController::clientLeaving);
    connect(m_lane.get(), &ServerLane::laneTied, this, &ServerController::laneTied);
    connect(m_lane.get(), &ServerLane::legacyClosed, this, &ServerController::legacyClosed);
    connect(&session(), &TransferSession::destinationChanged, this, &ServerController::onDestinationChanged);
}

ServerController::~ServerController()
{
    // No event of the unit reaches the views while the lane, the binding
    // and the session go (the session holds a connection); the unit goes
    // last, as a child.
    m_server->disconnect(this);
    session().disconnect(this);
    m_lane.reset();
    m_binding.reset();
}

bool ServerController::listen()
{
    const bool listening = m_lane->listen(*m_server);
    m_listenState = listening ? ListenState::Listening : ListenState::PortTaken;
    return listening;
}

quint16 ServerController::port() const
{
    return m_server->port();
}

QString ServerController::listenError() const
{
    return m_server->errorString();
}

bool ServerController::laneListening() const
{
    return m_lane->isListening();
}

quint16 ServerController::lanePort() const
{
    return m_lane->port();
}

QString ServerController::laneProblem() const
{
    return m_lane->problem();
}

void ServerController::announce()
{
    if (!m_options.announce || m_listenState != ListenState::Listening)
        return;
    auto *const announcer = new discovery::ServiceAnnouncer(m_server->port(), QHostAddress(m_options.listenAddress),
                                                            QCoreApplication::applicationVersion(), this);
    announcer->setLanePort(m_lane->isListening() ? m_lane->port() : 0);
    connect(announcer, &discovery::ServiceAnnouncer::announced, this, &ServerController::announced);
    connect(announcer, &discovery::ServiceAnnouncer::withdrawn, this, &ServerController::withdrawn);
    announcer->start();
}

void ServerController::onDestinationChanged(Peer *peer)
{
    m_destination = peer;
    Q_EMIT destinationChanged(m_destination);
}

} // namespace zelvo
