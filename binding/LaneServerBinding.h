#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include "Connection.h"
#include "LaneFrames.h"
#include "LaneTls.h"

class QTimer;

namespace zelvo {

class LaneLink;
class LaneServerUnit;
class SessionBinding;
class TransferLink;
class TransferSession;

// Ties the server's lanes to the legacy connections they belong to and
// hands them to the session.
//
// A lane is read by its LaneLink, which reads its hello once (the first
// frame) and keeps what follows unread until the lane is tied; the hello
// names the client's end of a legacy connection.  It is tied to the legacy connection
// from that address and port; where the address in the hello is not the
// failing that (a NAT or a forwarding proxy rewrote it), to the one legacy
// connection from the lane's own address that has no lane yet.
// A lane is never tied to a legacy connection from another address than
// its own: anyone who can guess a client's port could otherwise take over
// its files.  While no legacy connection fits, or several do, the lane
// waits (up to TieLimitMs from its start) and is then closed.
//
// Once tied, the server's hello goes out first (naming the legacy
// connection as the server sees it), the session takes the lane
// (addLane) into the legacy connection's peer, and every byte that came on
// it, the hello included.  The peer keeps the pair: when either connection
// closes, or the lane breaks, it closes both.
//
// A client of ours opens its lane together with its legacy connection, so
// while a lane from a new legacy client's address is in its handshake or
// waiting to be tied, the session holds its sends (no file begins; one
// under way to another client finishes there): files queued for the client
// go over its lane, folders whole, rather than flat over the legacy wire
// just before the lane is tied.  A lane that comes up to HoldGraceMs after its
// legacy connection still counts.  The hold ends when the lane is tied or
// fails, or at HoldLimitMs.  A legacy-only peer opens no lane and is never
// held.
class LaneServerBinding : public QObject {
    Q_OBJECT
public:
    static constexpr int TieLimitMs = 2000;
    // --lane-only: a legacy client without a lane this long is closed.
    static constexpr int LaneOnlyLimitMs = 3000;
    static constexpr int HoldGraceMs = 300;
    static constexpr int HoldLimitMs = LaneTls::HandshakeTimeoutMs + TieLimitMs;

    // legacy: the binding of the legacy unit to the same session.
    LaneServerBinding(TransferSession &session, SessionBinding &legacy, LaneServerUnit &unit, QString cutOffText,
                      QObject *parent = nullptr);
    ~LaneServerBinding() override;

    // Closes legacy clients that have no lane within LaneOnlyLimitMs.
    void setLaneOnly(bool laneOnly) { m_laneOnly = laneOnly; }

Q_SIGNALS:
    void laneTied(zelvo::Connection *legacy, zelvo::Connection *lane, const QSslCertificate &clientCertificate);
    // A lane could not be tied (or broke the hello) and was closed; peer is
    // its "address:port".
    void laneDropped(const QString &peer, const QString &reason);
    // --lane-only: a legacy client that had no lane in time was closed.
    void legacyClosed(zelvo::Connection *legacy);

private:
    struct Waiting {
        Connection *lane = nullptr;
        QSslCertificate certificate;
        LaneLink *link = nullptr; // owned here until the session takes it
        qsizetype bytes = 0;      // came so far
        QTimer *limit = nullptr;
    };
    struct Hold {
        QPointer<Connection> legacy;
        QTimer *limit = nullptr;
    };

    void onLaneEntered(Connection *lane, const QSslCertificate &certificate);
    void onLaneArrived(Connection *lane, const QByteArray &bytes);
    void onLaneLeft(Connection *lane);
    void onLegacyEntered(Connection *legacy);
    void onLegacyLeft(Connection *legacy);
    // Ties every waiting lane that now has exactly one legacy connection.
    void tieWaiting();
    Connection *legacyFor(const Waiting &waiting) const;
    void tie(qsizetype waitingIndex, Connection *legacy);
    void drop(Connection *lane, const QString &reason);
    // A waiting lane leaves the list; its limit and its link go.
    void forgetWaiting(qsizetype index);
    qsizetype waitingIndex(Connection *lane) const;
    // Whether the session's peer of legacy has its lane.
    bool hasLane(Connection *legacy) const;
    void hold(Connection *legacy);
    // Ends the holds whose reason is gone and tells the session whether
    // any is left.
    void reviewHolds();
    bool lanePendingFrom(const QHostAddress &address) const;

    TransferSession &m_session;
    LaneServerUnit &m_unit;
    QString m_cutOffText;
    bool m_laneOnly = false;
    QList<Connection *> m_legacy; // in the session, in the order they came
    QList<Waiting> m_waiting;
    QList<Hold> m_holds;
    QElapsedTimer m_clock;
    QHash<Connection *, qint64> m_enteredMs; // by m_clock
};

} // namespace zelvo
