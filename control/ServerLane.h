#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>

#include "Connection.h"
#include "ServerRunOptions.h"

namespace zelvo {

class LaneServerBinding;
class LaneServerUnit;
class SessionBinding;
class TcpServerUnit;
class TransferSession;

// The server's lane, for its window and its run without one alike: the
// installation's identity, the lane unit on the legacy port + 1 under the
// legacy unit's rules (--listen, --allow, its client cap), and the binding
// that ties each lane to its legacy client.  Off with --no-lane, or when
// the identity cannot be had or the port is taken; the legacy port works
// as before then.  With port 0 the system's choice of legacy port is taken
// only when the port after it is free as well.
class ServerLane : public QObject {
    Q_OBJECT
public:
    ServerLane(TransferSession &session, SessionBinding &legacy, ServerRunOptions options, QString cutOffText,
               QObject *parent = nullptr);
    ~ServerLane() override;

    // Makes the legacy unit listen, and the lane on the port after it.
    // False when the legacy unit cannot listen (its errorString() says
    // why).  The lane may stay off all the same: isListening() tells,
    // problem() says why (empty with --no-lane).
    bool listen(TcpServerUnit &legacy);
    bool isListening() const;
    quint16 port() const;
    QString problem() const { return m_problem; }

    // The pairing code of a legacy client's lane; empty when it has none.
    QString pairingCode(Connection *legacy) const;

Q_SIGNALS:
    void laneTied(zelvo::Connection *legacy, const QString &pairingCode);
    // --lane-only: a legacy client that had no lane in time was closed.
    void legacyClosed(zelvo::Connection *legacy);

private:
    // Sets up the identity, the unit and the binding; false (with
    // m_problem) when the lane stays off.
    bool prepare(const TcpServerUnit &legacy);
    // Listens on the port after the legacy unit's; with port 0 the legacy
    // unit moves to another port of the system's choice until that works.
    bool listenBeside(TcpServerUnit &legacy);

    TransferSession &m_session;
    SessionBinding &m_legacy;
    ServerRunOptions m_options;
    QString m_cutOffText;
    QSslCertificate m_own;
    LaneServerUnit *m_unit = nullptr;
    LaneServerBinding *m_binding = nullptr;
    QString m_problem;
};

} // namespace zelvo
