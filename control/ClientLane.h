#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>

#include "LaneClientBinding.h"

namespace zelvo {

class LaneClientUnit;
class SessionBinding;
class TransferSession;

// The client's lane, for its window and its run without one alike: the
// installation's identity, the lane unit, and the binding that starts the
// lane together with each legacy connect (to the server's port + 1).  Off
// with --no-lane: the legacy connection works as before then.  A lane that
// is wanted but whose identity cannot be had (unsafe mode, unusable
// contents, cannot be made) is no reason to send in clear text: problem()
// says why, and the client must not connect at all.
class ClientLane : public QObject {
    Q_OBJECT
public:
    ClientLane(TransferSession &session, SessionBinding &legacy, bool wanted, const QString &cutOffText,
               QObject *parent = nullptr);
    ~ClientLane() override;

    // Where the identity and the record of servers are kept.
    static QString folder();
    // Forgets the key recorded for the server at address (every port);
    // the number of records removed, -1 (with *error) when the record
    // cannot be written.
    static int forget(const QString &address, QString *error = nullptr);

    // Called with every legacy connect to address:legacyPort.
    // announcedLaneless: the server was picked from those found on the
    // network and announces no lane (see LaneClientBinding::start()).
    void start(const QString &address, quint16 legacyPort, bool announcedLaneless = false);
    void stop();

    bool isOn() const { return m_binding != nullptr; }
    // Why the lane is wanted and cannot be had: the client connects to no
    // server then.  Empty when the lane is on or not wanted.
    QString problem() const { return m_problem; }
    LaneClientBinding::State state() const;
    // Whether sends wait for the lane's outcome now.
    bool holdsSends() const { return m_binding && m_binding->holdsSends(); }
    // The pairing code while the lane is up; empty otherwise.
    QString pairingCode() const;
    // Ends the lane, if one is up, the graceful way (see
    // LaneClientBinding::finish()); false without one.
    bool finish();

Q_SIGNALS:
    void laneUp(const QString &pairingCode);
    void laneDown(const QString &reason, bool knownServer);
    void identityChanged(const QByteArray &recorded, const QByteArray &presented);
    // The record of servers cannot be read (error names the file); nothing
    // was sent, and the owner closes the legacy connection.
    void recordDamaged(const QString &error);

private:
    QSslCertificate m_own;
    LaneClientUnit *m_unit = nullptr;
    LaneClientBinding *m_binding = nullptr;
    QString m_problem;
};

} // namespace zelvo
