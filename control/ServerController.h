#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "Connection.h"
#include "Peer.h"
#include "ProgramController.h"
#include "ServerRunOptions.h"

namespace zelvo {

class ServerLane;
class SessionBinding;
class TcpServerUnit;
class TransferLink;

// The server program without its looks: the listen unit (服务器1) bound to
// the session, the lane on the port after it under the same rules, and the
// announcement on the local network.  Every client that enters gets a
// receive state of its own and becomes the destination of the next file
// (the newest client still connected); a file under way finishes to the
// client it began with.  Its window and its run without one are views of
// it: they tell its states and reasons in their own words.
class ServerController : public ProgramController {
    Q_OBJECT
public:
    enum class ListenState {
        NotYet,    // listen() has not been called
        Listening, // the legacy port is bound (the lane may be off: see laneListening())
        PortTaken  // the legacy port could not be bound
    };
    Q_ENUM(ListenState)

    // cutOffText: what a file cut off by a client that left is reported
    // as, followed by its name.
    ServerController(const ServerRunOptions &options, const QString &cutOffText, QObject *parent = nullptr);
    ~ServerController() override;

    // Binds the legacy port and the lane's port after it.  False when the
    // legacy port cannot be bound (listenError() says why).
    bool listen();
    ListenState listenState() const { return m_listenState; }
    // The port really bound, and why the last listen failed.
    quint16 port() const;
    QString listenError() const;

    bool laneListening() const;
    quint16 lanePort() const;
    // Why the lane is off; empty when it listens or was switched off.
    QString laneProblem() const;
    // The pairing code of a client's lane; empty when it has none.

    // Announces the server on the local network, when asked to and
    // listening: announced() tells the name once it is done.
    void announce();

    // The client every send goes to; nullptr when there is none.
    Peer *destination() const { return m_destination; }

Q_SIGNALS:
    void clientEntering(zelvo::Connection *client);
    void clientLeaving(zelvo::Connection *client);
    // Sends go to client from now on; nullptr: there is no client.
    void destinationChanged(zelvo::Peer *peer);
    void laneTied(zelvo::Connection *client, const QString &pairingCode);
    // --lane-only: a legacy client that had no lane in time was closed.
    void legacyClosed(zelvo::Connection *client);
    void announced(const QString &name);
    void withdrawn();

private:
    void onDestinationChanged(Peer *peer);

    ServerRunOptions m_options;
    TcpServerUnit *m_server = nullptr; // a child: goes after the session
    std::unique_ptr<SessionBinding> m_binding;
    std::unique_ptr<ServerLane> m_lane; // goes before the binding it uses
    ListenState m_listenState = ListenState::NotYet;
    QPointer<Peer> m_destination;
};

} // namespace zelvo
