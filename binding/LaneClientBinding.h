#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <memory>

#include "Connection.h"

class QTimer;

namespace zelvo {

class LaneClientUnit;
class LaneLink;
class SessionBinding;
class TransferLink;
class TransferSession;

// The client's lane beside its legacy connection.  start() is called
// together with the legacy connect: the lane unit connects to the lane
// port, and the session holds its sends until the lane's outcome is known,
// so that nothing goes out on the legacy wire to a server whose identity
// changed.  A server known to have no lane (recorded so when its last
// connection came up without one, or announcing none on the network while
// no certificate is recorded for it) is not held for: its sends start at
// once on the legacy wire and the lane is tried beside them, taken when it
// comes (files from then on go over it).  Once both connections are up, the client's hello names its end
// of the legacy connection; the lane counts as up when the server's hello
// comes back within HelloLimitMs of the handshake (the lane unit bounds the
// connect and the handshake).  The lane's LaneLink reads the hello, once,
// and keeps what follows it; then the session takes the lane (addLane)
// and reads what came after the hello.
// Anything else (refused, no answer, a failed handshake, no hello in time)
// leaves the legacy connection alone, as without a lane; but while the
// record of servers cannot be read, no server can be judged, so the sends
// stay held whatever becomes of the lane (recordDamaged()).
//
// Once up, the session's peer of the legacy connection has the lane: either
// connection closing closes both, as does the lane breaking.
class LaneClientBinding : public QObject {
    Q_OBJECT
public:
    static constexpr int HelloLimitMs = 5000;

    enum class State { Off, Trying, Up, Down, IdentityChanged, RecordDamaged };

    // legacy: the binding of the legacy unit to the same session.
    // trustFolder: where the lane unit records servers (to tell a known
    // lane server that now answers without one).
    LaneClientBinding(TransferSession &session, SessionBinding &legacy, LaneClientUnit &unit, QString trustFolder,
                      QString cutOffText, QObject *parent = nullptr);
    ~LaneClientBinding() override;

    // Starts the lane to address:port (the legacy port + 1).
    // announcedLaneless: the server was picked from those found on the
    // network, and its announcement names no lane.
    void start(const QString &address, quint16 port, bool announcedLaneless = false);
    // Stops the attempt or closes the lane, without any signal; the sends
    // are no longer held.
    void stop();
    // Ends a lane that is up the graceful way: a close frame (Done), then
    // the connection closes once all of it has gone out.  Its close then
    // goes as any close of the lane (the legacy connection with it).
    // False when no lane is up.
    bool finish();

    State state() const { return m_state; }
    // Whether the session's sends wait for the lane's outcome now.
    bool holdsSends() const { return m_holding; }
    Connection *lane() const;
    QSslCertificate serverCertificate() const { return m_serverCertificate; }

Q_SIGNALS:
    void laneUp(zelvo::Connection *lane, const QSslCertificate &serverCertificate);
    // No lane; files go over the legacy connection.  knownServer: the server
    // had a lane before (recorded by its fingerprint), so its lane missing
    // now may mean a blocked port or another program.
    void laneDown(const QString &reason, bool knownServer);
    // The server presents another certificate than the one recorded: the
    // sends stay held; its owner closes the legacy connection.
    void identityChanged(const QByteArray &recorded, const QByteArray &presented);
    // The record of servers cannot be read or is damaged (error names the
    // file): the sends stay held; its owner closes the legacy connection.
    void recordDamaged(const QString &error);

private:
    void onEstablished(Connection *lane, const QSslCertificate &serverCertificate);
    void onLaneArrived(const QByteArray &bytes);
    void onLaneClosed();
    void onLegacyEntered(Connection *legacy);
    void onLegacyLeft(Connection *legacy);
    void sendHello();
    // Stops the lane's attempt, or closes a lane not yet up: its timer,
    // its connection and what was read of it go.
    void closeAttempt();
    void down(const QString &reason);
    // The record of servers cannot be read: the attempt ends, the sends
    // stay held.
    void refuseDamaged(const QString &error);
    void release();
    // The legacy connection came up and the lane did not: recorded, unless
    // a certificate is recorded for the server.
    void recordLaneless();

    TransferSession &m_session;
    LaneClientUnit &m_unit;
    QString m_trustFolder;
    QString m_cutOffText;
    QTimer *m_limit;
    State m_state = State::Off;
    QString m_serverKey;
    QPointer<Connection> m_legacy;
    QPointer<Connection> m_lane;
    QSslCertificate m_serverCertificate;
    // Reads the lane until the session takes it.
    std::unique_ptr<LaneLink> m_laneLink;
    bool m_helloSent = false;
    bool m_holding = false;
    bool m_lanelessToRecord = false; // once the legacy connection is up
};

} // namespace zelvo
