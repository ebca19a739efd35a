#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "LaneClientBinding.h"
#include "ProgramController.h"
#include "TcpClientUnit.h"

namespace zelvo {

class ClientLane;
class Connection;
class SessionBinding;

// The client program without its looks: the connect unit (客户1) bound to
// the session, and the lane that goes with every connect to the server's
// port + 1.  A connect that fails stops the lane; a server whose identity
// is not the one recorded for its address is left at once, before anything
// is sent to it.  Its window and its run without one are views of it: they
// tell its states and reasons in their own words.
class ClientController : public ProgramController {
    Q_OBJECT
public:
    enum class ConnectionState {
        NotConnected,   // never connected, the connect failed or the server left
        Connecting,     // a connect is under way
        Connected,      // the connection is up
        IdentityRefused, // the server is not the one recorded: left, nothing sent
        RecordDamaged    // the record of servers cannot be read: left, nothing sent
    };
    Q_ENUM(ConnectionState)
    // Why the last connect failed.
    using Failure = TcpClientUnit::Failure;
    using LaneState = LaneClientBinding::State;

    // cutOffText: what a file cut off by a lost connection is reported as,
    // followed by its name.
    ClientController(const settings::RunOptions &options, const QString &cutOffText, QObject *parent = nullptr);
    ~ClientController() override;

    // Forgets the key recorded for the server at address (every port); the
    // number of records removed, -1 (with *error) when the record cannot
    // be written.
    static int forgetServer(const QString &address, QString *error = nullptr);

    // Leaves any earlier connection silently and connects to
    // address:port, the lane beside it.  announcedLaneless: the server
    // was found on the network announcing no lane, so sends do not wait
    // for one.
    void connectTo(const QString &address, quint16 port, bool announcedLaneless = false);

    ConnectionState connectionState() const;
    // The server tried last, as "address:port".
    QString serverText() const;
    Failure failure() const;
    // The system's words for a failure of kind Other; may be empty.
    QString failureDetail() const;

    LaneState laneState() const;
    // Why the lane is off from the start (its identity could not be had);
    // empty when it is on or was switched off.
    QString laneProblem() const;
    // Whether sends wait for the lane's outcome now.
    bool laneHoldsSends() const;
    // The pairing code while the lane is up; empty otherwise.
    QString pairingCode() const;
    // Ends the lane, if one is up, the graceful way; false without one.
    bool finishLane();

Q_SIGNALS:
    // The connection is made (before the session takes it).
    void connected();
    void connectFailed(zelvo::ClientController::Failure failure);
    // Around the session's taking and giving up the connection.
    void entering(zelvo::Connection *connection);
    void entered(zelvo::Connection *connection);
    void leaving(zelvo::Connection *connection);
    void left(zelvo::Connection *connection);
    void laneUp(const QString &pairingCode);
    // No lane; files go over the legacy connection.  knownServer: the
    // server had a lane before.
    void laneDown(const QString &reason, bool knownServer);
    // The server presented another certificate than the one recorded: the
    // connection is already left, nothing was sent.
    void identityRefused(const QByteArray &recorded, const QByteArray &presented);
    // The record of servers cannot be read (error names the file), so no
    // server can be judged: the connection is already left, nothing was
    // sent.
    void recordDamaged(const QString &error);

private:
    void onIdentityChanged(const QByteArray &recorded, const QByteArray &presented);
    void onRecordDamaged(const QString &error);

    TcpClientUnit *m_tcp = nullptr; // a child: goes after the session
    std::unique_ptr<SessionBinding> m_binding;
    std::unique_ptr<ClientLane> m_lane; // goes before the binding it uses
    // Why the last server was left before anything was sent to it;
    // NotConnected: it was not.
    ConnectionState m_refusal = ConnectionState::NotConnected;
};

} // namespace zelvo
